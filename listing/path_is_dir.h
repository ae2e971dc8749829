// The folder check: whether a path is an existing folder, without ever
// blocking the caller on a slow file system and without following a link on
// the caller's thread. A path on a known local file system with no link on it
// is walked at once with lstat; one through a link, or one that may block,
// is checked by a job on its lane, which the caller waits for at most about 11 ms (a late
// answer counts as "not a folder" now, and is the answer for that path for a
// few seconds after it came). Only one check per mount that may block is in
// flight (per path for local ones): while one runs, other checks on that
// mount answer false at once.
#pragma once

#include "base/threads/job.h"
#include "runtime/object.h"
#include "runtime/str.h"

KX_DECLARE(C_Path_is_dir)

class C_Path_is_dir : public QX9_object {
    KX_CLASS(C_Path_is_dir)
public:
    static bool Path_is_dir(const Str& path);
    // Whether the answer is had at once, without a job (a local path with no
    // link on it), and then whether it names a folder.
    static bool Known_now(const Str& path, bool& is_dir);
    // The look alone, as a job on the path's lane that answers once, for a
    // window that polls it and keeps its last answer while the next runs.
    static Job<bool> Look_in_job(const Str& path);
    // The same check: there are no mapped drives to reconnect on Linux.
    static bool Path_is_dir_reconnect(const Str& path);

    // Tests: the probe the job runs (nullptr: the folder test itself).
    using Probe = bool (*)(const Str& path);
    static void Set_probe_for_test(Probe probe);
    // Checks in flight, over all mounts.
    static int In_flight();
    // Tests: forgets the late answers.
    static void Forget_answers();
};
