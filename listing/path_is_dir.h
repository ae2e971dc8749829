// The folder check: whether a path is an existing folder, without ever
// blocking the caller on a slow file system. A path on a local file system is
// tested at once; one on a network or CD file system goes to a worker that the
// caller waits for at most about 11 ms (a late answer counts as "not a
// folder"). Only one check per mount is in flight: while one runs, other
// checks on that mount answer false at once, so a hung mount holds one
// thread, not one per call.
#pragma once

#include "base/threads/thread.h"
#include "runtime/object.h"
#include "runtime/str.h"

KX_DECLARE(C_Path_is_dir)

class C_Path_is_dir : public C_Thread {
    KX_CLASS(C_Path_is_dir)
public:
    Str Path;
    Str Mount;  // the mount point whose in-flight mark this worker clears
    bool Is_dir = false;
    bool Done = false;
    bool Reconnect = false;  // Linux mounts are not reconnected; kept for callers
    KX_FIELDS(C_Thread, Path, Mount)

public:
    static bool Path_is_dir(const Str& path);
    // The same check: there are no mapped drives to reconnect on Linux.
    static bool Path_is_dir_reconnect(const Str& path);
    void Execute() override;

    // Tests: the probe the worker runs (nullptr: the folder test itself).
    using Probe = bool (*)(const Str& path);
    static void Set_probe_for_test(Probe probe);
    // Checks in flight, over all mounts.
    static int In_flight();
};
