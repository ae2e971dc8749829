// A local link turned onto the tests' hung FUSE mount while the window's
// answers for the paths below it ("local: the window may look") are held.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "base/system/volumes.h"
#include "base/threads/job.h"
#include "tests/common/slow_mount.h"
#include "tests/common/wait.h"

// The mount's wait once the link is turned: it hangs for the length of a test.
inline constexpr int kTurned_hung_ms = 120000;

inline int64_t g_turned_clock_ms = 0;
inline int64_t Turned_clock_ms() { return g_turned_clock_ms; }

// The held answers for `paths` are taken while `far` is local; the job clock
// stands (a held answer is walked again only once it is a second old), `far`
// is turned onto the mount, and the mount hangs. Any change of the mount
// table drops held answers, and the tests beside this one mount and unmount
// their own: the link is turned back and the answers taken again then.
class Turned_link {
public:
    Turned_link(const Slow_mount& m, const std::string& far, const std::vector<std::string>& paths)
        : m_(m), paths_(paths) {
        // The clock stands first: on a loaded machine the answers would
        // otherwise age past their second before it stood.
        g_turned_clock_ms = Job_clock_ms();
        Job_clock_set(&Turned_clock_ms);
        std::error_code ec;
        const std::filesystem::path near = std::filesystem::read_symlink(far, ec);
        if (ec) return;
        for (const std::string& p : paths_) May_block_keep(p);
        for (int attempt = 0; attempt < 50 && !Ready(); ++attempt) {
            if (attempt > 0) {
                m_.Set_wait(0);
                if (unlink(far.c_str()) != 0 || symlink(near.c_str(), far.c_str()) != 0) return;
                // The answers walked while turned stand until their second
                // is over: the clock moves on one, and a job walks them again.
                g_turned_clock_ms += 1001;
            }
            held_ = kx_test::Wait_until([&] {
                bool local = true;
                for (const std::string& p : paths_) local = !May_block(p) && local;
                return local;
            });
            if (!held_) return;  // not local even before the turn
            m_.Set_wait(kTurned_hung_ms);
            turned_ = unlink(far.c_str()) == 0 && symlink(m_.Path().c_str(), far.c_str()) == 0;
            if (!turned_) return;
            for (const std::string& p : paths_) held_ = held_ && !May_block(p);
        }
    }
    ~Turned_link() {
        Job_clock_set(nullptr);
        for (const std::string& p : paths_) May_block_let_go(p);
    }
    Turned_link(const Turned_link&) = delete;
    Turned_link& operator=(const Turned_link&) = delete;
    // The link turned, and every held answer still says "local".
    bool Ready() const { return turned_ && held_; }
    // Asked after a step: the answers held through it (once dropped, an
    // answer is walked past the turned link and says "may block").
    bool Still_held() const {
        bool held = Ready();
        for (const std::string& p : paths_) held = held && !May_block(p);
        return held;
    }

private:
    const Slow_mount& m_;
    std::vector<std::string> paths_;
    bool turned_ = false;
    bool held_ = true;
};
