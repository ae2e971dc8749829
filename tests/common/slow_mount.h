// A slow mount for tests: kx_slow_fs (a FUSE file system that mirrors a
// folder and waits before every call) mounted on a fresh folder. Where FUSE
// can't be had (no /dev/fuse, no permission) Available() is false and says
// why, and the test skips with that message.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "tests/common/temp_dir.h"

class Slow_mount {
public:
    // Mirrors `backing` at a new mount point; nothing waits until Set_wait.
    // With a subtype the mount's type is "fuse." and it ("sshfs": a network mount).
    // Without entry kinds its folders' entries come as DT_UNKNOWN. Writable,
    // it writes through to backing as cloud-drive and phone mounts do:
    // without hard links and without rename flags (RENAME_NOREPLACE).
    explicit Slow_mount(const std::string& backing, const std::string& subtype = "", bool entry_kinds = true,
                        bool writable = false);
    ~Slow_mount();
    Slow_mount(const Slow_mount&) = delete;
    Slow_mount& operator=(const Slow_mount&) = delete;

    bool Available() const { return mounted_; }
    const std::string& Why_not() const { return why_; }
    // The mount point: backing's entries appear below it.
    const std::string& Path() const { return point_; }
    // Every call from now on waits this long (0: none). A wait far beyond the
    // test's length stands for a hung server.
    void Set_wait(int ms) const;
    // How many calls the thread `tid` (the calling thread by default) has
    // made on the mount so far. Each of them waited the mount's wait: a
    // window's thread that made none never waited for the mount.
    int Calls_from(pid_t tid = 0) const;
    // The paths the calls on the mount asked about so far, in their order,
    // as the mount sees them ("/" for its root, "/a.txt" below it).
    std::vector<std::string> Paths_called() const;

private:
    class Temp_dir dir_;  // "class": a function of the same name may be declared
    std::string point_;
    std::string control_;
    pid_t pid_ = -1;
    bool mounted_ = false;
    std::string why_;
};
