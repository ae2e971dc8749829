// Jobs on a real slow mount (the tests' FUSE file system): the mount table
// sees it come, its jobs hold only its lane, and the process ends while one
// of them hangs in the kernel.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <thread>
#include <vector>

#include "base/system/default_app.h"
#include "base/system/os_calls.h"
#include "base/system/volumes.h"
#include "base/threads/job.h"
#include "tests/common/fault_plan.h"
#include "tests/common/slow_mount.h"
#include "tests/common/temp_dir.h"
#include "tests/common/wait.h"

extern char** environ;

namespace {

constexpr int64_t kLong_ms = 20000;  // reached only when a test fails
constexpr int kHung_ms = 120000;     // a server that does not answer within any test

// The process's main thread has exited (a zombie, or reaped already).
bool Leader_ended(pid_t pid) {
    FILE* f = fopen(("/proc/" + std::to_string(pid) + "/stat").c_str(), "r");
    if (!f) return true;
    char state = '?';
    const int got = fscanf(f, "%*d (%*[^)]) %c", &state);
    fclose(f);
    return got == 1 && (state == 'Z' || state == 'X');
}

Job<int> Stat_job(const std::string& path) {
    return Job<int>::Start(Job_lane_of_path(path), [path](Job_context<int>& c) {
        struct stat st {};
        if (kx_os::Fstatat(AT_FDCWD, path, &st, 0) != 0)
            c.Post(0, Os_error_now("stat", path));
        else
            c.Post(static_cast<int>(st.st_size));
    });
}

}  // namespace

TEST(Job_slow_mount, A_hung_mount_holds_its_lane_alone) {
    Temp_dir backing;
    backing.Write("a.txt", "12345");
    Slow_mount m(backing.Path());
    if (!m.Available()) GTEST_SKIP() << m.Why_not();
    // A new mount is seen without asking for it (mountinfo says it changed).
    EXPECT_TRUE(May_block(m.Path() + "/a.txt"));
    EXPECT_EQ(Mount_point_of(m.Path() + "/a.txt"), m.Path());
    EXPECT_FALSE(May_block(backing.Path()));

    m.Set_wait(kHung_ms);
    Job<int> hung = Stat_job(m.Path() + "/a.txt");
    Job<int> behind = Stat_job(m.Path() + "/a.txt");
    Job<int> local = Stat_job(backing / "a.txt");
    ASSERT_TRUE(local.Wait_ended(kLong_ms));
    EXPECT_EQ(local.Take_all().at(0).value, 5);
    EXPECT_FALSE(hung.Is_ended());
    EXPECT_FALSE(behind.Is_running());

    // The server answers again: the lane goes on in order.
    m.Set_wait(0);
    ASSERT_TRUE(hung.Wait_ended(kLong_ms));
    ASSERT_TRUE(behind.Wait_ended(kLong_ms));
    EXPECT_EQ(hung.Take_all().at(0).value, 5);
    EXPECT_EQ(behind.Take_all().at(0).value, 5);
}

// A link on the local disk into the mount: its jobs take the mount's lane,
// so a hung server reached through the link holds only that lane too.
TEST(Job_slow_mount, A_link_into_the_mount_takes_its_lane) {
    Temp_dir backing;
    backing.Write("a.txt", "12345");
    Slow_mount m(backing.Path());
    if (!m.Available()) GTEST_SKIP() << m.Why_not();
    Temp_dir home;
    ASSERT_EQ(symlink(m.Path().c_str(), (home / "nas").c_str()), 0);
    EXPECT_TRUE(May_block(home / "nas"));
    EXPECT_EQ(Mount_point_of(home / "nas/a.txt"), m.Path());
    const Job_lane lane = Job_lane_of_path(home / "nas/a.txt");
    EXPECT_TRUE(lane.serial);
    EXPECT_EQ(lane.key, Job_lane_of_path(m.Path()).key);
    // A copy from there to a local folder, or back, takes the mount's lane too.
    EXPECT_EQ(Job_lane_of_paths(home / "nas/a.txt", backing / "b.txt").key, lane.key);
    EXPECT_EQ(Job_lane_of_paths(backing / "a.txt", home / "nas/b.txt").key, lane.key);
    EXPECT_FALSE(Job_lane_of_paths(backing / "a.txt", home / "b.txt").serial);

    m.Set_wait(kHung_ms);
    Job<int> hung = Stat_job(home / "nas/a.txt");
    Job<int> behind = Stat_job(m.Path() + "/a.txt");
    Job<int> local = Stat_job(backing / "a.txt");
    ASSERT_TRUE(local.Wait_ended(kLong_ms));
    EXPECT_FALSE(behind.Is_running());
    m.Set_wait(0);
    ASSERT_TRUE(hung.Wait_ended(kLong_ms));
    ASSERT_TRUE(behind.Wait_ended(kLong_ms));
    EXPECT_EQ(hung.Take_all().at(0).value, 5);
}

// A link that led to a local folder when the lane was chosen and leads into
// the mount when the job runs: the worker's look before the body finds the
// mount, and the job runs on the mount's lane, not on a local worker. A
// hung server reached that way holds only the mount's lane: a job behind it
// there waits, and local work goes on.
TEST(Job_slow_mount, A_link_changed_after_the_start_moves_the_job_to_the_mount) {
    Temp_dir backing;
    backing.Write("a.txt", "12345");
    Slow_mount m(backing.Path());
    if (!m.Available()) GTEST_SKIP() << m.Why_not();
    Temp_dir home;
    home.Write("here/a.txt", "123");
    ASSERT_EQ(symlink((home / "here").c_str(), (home / "nas").c_str()), 0);
    // Chosen while the link leads to the local folder: a stat, and a copy
    // from a local file through the link.
    const Job_lane stat_lane = Job_lane_of_path(home / "nas/a.txt");
    const Job_lane copy_lane = Job_lane_of_paths(backing / "a.txt", home / "nas/b.txt");
    ASSERT_FALSE(stat_lane.serial);
    ASSERT_FALSE(copy_lane.serial);
    ASSERT_EQ(unlink((home / "nas").c_str()), 0);
    ASSERT_EQ(symlink(m.Path().c_str(), (home / "nas").c_str()), 0);

    m.Set_wait(kHung_ms);
    const std::string through_link = home / "nas/a.txt";
    Job<int> hung = Job<int>::Start(stat_lane, [through_link](Job_context<int>& c) {
        struct stat st {};
        c.Post(kx_os::Fstatat(AT_FDCWD, through_link, &st, 0) == 0 ? static_cast<int>(st.st_size) : -1);
    });
    kx_test::Wait_until([&] { return hung.Is_running(); });
    ASSERT_TRUE(hung.Is_running());
    Job<int> copy = Job<int>::Start(copy_lane, [](Job_context<int>& c) { c.Post(1); });
    Job<int> behind = Stat_job(m.Path() + "/a.txt");
    Job<int> local = Stat_job(backing / "a.txt");
    ASSERT_TRUE(local.Wait_ended(kLong_ms));
    EXPECT_EQ(local.Take_all().at(0).value, 5);
    EXPECT_FALSE(copy.Is_running());
    EXPECT_FALSE(copy.Is_ended());
    EXPECT_FALSE(behind.Is_running());
    EXPECT_FALSE(behind.Is_ended());

    m.Set_wait(0);
    ASSERT_TRUE(hung.Wait_ended(kLong_ms));
    ASSERT_TRUE(copy.Wait_ended(kLong_ms));
    ASSERT_TRUE(behind.Wait_ended(kLong_ms));
    EXPECT_EQ(hung.Take_all().at(0).value, 5);  // the mount's file, not the local folder's
    EXPECT_EQ(behind.Take_all().at(0).value, 5);
}

// Jobs that were thought local and hang on the mount (a link changed after
// their lane was chosen) each hold a worker; once they have hung a while
// they no longer count, and a local job started behind them still runs.
TEST(Job_slow_mount, Local_jobs_held_in_the_kernel_leave_a_worker_for_others) {
    Temp_dir backing;
    backing.Write("a.txt", "12345");
    Slow_mount m(backing.Path());
    if (!m.Available()) GTEST_SKIP() << m.Why_not();
    m.Set_wait(kHung_ms);
    // More than the pool's usual size on any machine (at most 8).
    std::vector<Job<int>> held;
    for (int i = 0; i < 9; ++i) {
        const std::string path = m.Path() + "/a.txt";
        held.push_back(Job<int>::Start(Job_lane_local(), [path](Job_context<int>& c) {
            struct stat st {};
            c.Post(kx_os::Fstatat(AT_FDCWD, path, &st, 0));
        }));
    }
    Job<int> local = Stat_job(backing / "a.txt");
    EXPECT_TRUE(local.Wait_ended(kLong_ms));
    m.Set_wait(0);
    for (Job<int>& j : held) EXPECT_TRUE(j.Wait_ended(kLong_ms));
}

// A job on the local lane for a local folder follows a link there onto the
// mount, which hangs: the stall is charged to the mount the call reached,
// so the local folder stays local and another local job runs beside it.
TEST(Job_slow_mount, A_held_call_stalls_the_mount_it_reached_not_the_folder_it_began_in) {
    Temp_dir backing;
    backing.Write("a.txt", "12345");
    Slow_mount m(backing.Path());
    if (!m.Available()) GTEST_SKIP() << m.Why_not();
    Temp_dir local;
    local.Write("b.txt", "1");
    ASSERT_EQ(symlink((m.Path() + "/a.txt").c_str(), (local / "far").c_str()), 0);
    const std::string folder = local.Path() + "/";
    ASSERT_FALSE(May_block(folder));
    m.Set_wait(kHung_ms);
    Job<int> held = Job<int>::Start(Job_lane_of_path(folder), [far = folder + "far"](Job_context<int>& c) {
        struct stat st {};
        c.Post(kx_os::Fstatat(AT_FDCWD, far, &st, 0));
    });
    // The pool's watcher tells the held call after a while in the kernel.
    for (const auto start = std::chrono::steady_clock::now(); !Mount_stalled(m.Path());) {
        ASSERT_FALSE(kx_test::Past_guard(start)) << "the stall went elsewhere";
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_FALSE(May_block(folder)) << "the local folder is not stalled";
    EXPECT_FALSE(Mount_stalled(Mount_point_of(folder).View()));
    Job<int> beside = Stat_job(folder + "b.txt");
    EXPECT_TRUE(beside.Wait_ended(kLong_ms));
    m.Set_wait(0);
    EXPECT_TRUE(held.Wait_ended(kLong_ms));
}

namespace {

// Two slow mounts: B holds the file, and A (may block as well) holds a link
// "far" to B's root, so a path whose text runs over A leads onto B.
struct Two_mounts {
    Temp_dir backing_a, backing_b;
    std::unique_ptr<Slow_mount> a, b;
    Two_mounts() {
        backing_b.Write("f", "12345");
        backing_b.Write("g", "12345");
        b = std::make_unique<Slow_mount>(backing_b.Path());
        if (b->Available() && symlink(b->Path().c_str(), (backing_a / "far").c_str()) != 0) std::abort();
        a = std::make_unique<Slow_mount>(backing_a.Path());
    }
    bool Available() const { return a->Available() && b->Available(); }
    std::string Why_not() const { return a->Available() ? b->Why_not() : a->Why_not(); }
};

// Waits for the pool's watcher to tell the held call; false when it never did.
bool Stall_seen(const std::string& mount) {
    return kx_test::Wait_until([&] { return Mount_stalled(mount); });
}

}  // namespace

// A call held on B by a descriptor (a read of a file opened through A's
// link, a look relative to a folder opened there) stalls B alone: the
// watcher asks procfs where the descriptor is, not the path's text. Local
// work goes on beside it, and the stall ends once B answers.
TEST(Job_slow_mount, A_held_call_on_a_descriptor_stalls_the_mount_it_is_on_not_the_one_its_path_began_on) {
    Two_mounts m;
    if (!m.Available()) GTEST_SKIP() << m.Why_not();
    const std::string through_a = m.a->Path() + "/far";
    ASSERT_EQ(Mount_point_of(through_a + "/f"), m.a->Path()) << "the text alone points at A";
    struct Row {
        const char* what;
        int fd;
        std::function<int(int)> call;
    };
    const Row rows[] = {
        {"a read of a file opened there", ::open((through_a + "/f").c_str(), O_RDONLY | O_CLOEXEC),
         [](int fd) {
             char buf[8];
             return static_cast<int>(kx_os::Read(fd, buf, sizeof buf));
         }},
        {"a look relative to a folder opened there", ::open(through_a.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC),
         [](int fd) {
             struct stat st {};
             // A name not looked at yet: the kernel asks B for it.
             return kx_os::Fstatat(fd, "g", &st, AT_SYMLINK_NOFOLLOW) == 0 ? static_cast<int>(st.st_size) : -1;
         }},
    };
    Temp_dir local;
    local.Write("b.txt", "1");
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        ASSERT_GE(row.fd, 0);
        m.b->Set_wait(kHung_ms);
        Job<int> held = Job<int>::Start(Job_lane_of_path(through_a + "/f"),
                                        [fd = row.fd, call = row.call](Job_context<int>& c) { c.Post(call(fd)); });
        ASSERT_TRUE(Stall_seen(m.b->Path())) << "the stall went elsewhere";
        EXPECT_FALSE(Mount_stalled(m.a->Path()));
        EXPECT_FALSE(May_block(local.Path()));
        Job<int> beside = Stat_job(local / "b.txt");
        EXPECT_TRUE(beside.Wait_ended(kLong_ms));
        m.b->Set_wait(0);
        ASSERT_TRUE(held.Wait_ended(kLong_ms));
        EXPECT_EQ(held.Take_all().at(0).value, 5);
        EXPECT_TRUE(kx_test::Wait_until([&] { return !Mount_stalled(m.b->Path()); })) << "B answers again";
        ::close(row.fd);
    }
}

// Calls on descriptors, relative to folders and with two names, by a job
// thought local, each held on the mount: each stalls the mount it acts on
// (a copy from a local file stalls the mount it writes to, not the local one).
TEST(Job_slow_mount, Held_calls_of_every_shape_stall_the_mount_they_act_on) {
    Temp_dir backing;
    for (const char* name : {"x", "y", "out"}) backing.Write(name, "12345");
    Slow_mount m(backing.Path(), "", true, true);
    if (!m.Available()) GTEST_SKIP() << m.Why_not();
    Temp_dir local;
    const std::string source = local.Write("in", "12345");
    const int folder = ::open(m.Path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const int out = ::open((m.Path() + "/out").c_str(), O_WRONLY | O_CLOEXEC);
    const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_TRUE(folder >= 0 && out >= 0 && in >= 0);
    const std::pair<const char*, std::function<int()>> rows[] = {
        {"a file system look by descriptor", [&] {
             struct statfs st {};
             return kx_os::Fstatfs(out, &st);
         }},
        {"a truncation by descriptor", [&] { return kx_os::Ftruncate(out, 0); }},
        {"a removal in a folder opened there", [&] { return kx_os::Unlinkat(folder, "x", 0); }},
        {"a folder made in a folder opened there", [&] { return kx_os::Mkdirat(folder, "d", 0755); }},
        {"a rename in a folder opened there", [&] { return kx_os::Renameat2(folder, "y", folder, "z", 0); }},
        {"a copy from a local file into a file there", [&] {
             off_t at = 0;
             return static_cast<int>(kx_os::Sendfile(out, 0, in, &at, 5));
         }},
    };
    for (const auto& [what, call] : rows) {
        SCOPED_TRACE(what);
        m.Set_wait(kHung_ms);
        Job<int> held = Job<int>::Start(Job_lane_local(), [call = call](Job_context<int>& c) { c.Post(call()); });
        ASSERT_TRUE(Stall_seen(m.Path())) << "the held call went unseen";
        EXPECT_FALSE(Mount_stalled(Mount_point_of(local.Path()).View()));
        m.Set_wait(0);
        ASSERT_TRUE(held.Wait_ended(kLong_ms));
        EXPECT_GE(held.Take_all().at(0).value, 0);
        ASSERT_TRUE(kx_test::Wait_until([&] { return !Mount_stalled(m.Path()); }));
    }
    for (const int fd : {folder, out, in}) ::close(fd);
}

// A call held on the hung mount through a local link, the link then removed
// or swapped for a local entry (renameat2 RENAME_EXCHANGE) while the call
// waits: the caches now lead the path elsewhere, but the call is still held
// where it went. The mount stays stalled and the local one never is, on the
// watcher's looks after the change.
TEST(Job_slow_mount, A_link_removed_or_swapped_while_a_call_waits_past_it_never_stalls_the_local_mount) {
    Temp_dir backing;
    Slow_mount m(backing.Path());
    if (!m.Available()) GTEST_SKIP() << m.Why_not();
    Temp_dir local;
    const std::string local_mount = Mount_point_of(local.Path()).Text();
    struct Row {
        const char* what;
        bool through_folder;  // the link is a folder on the way, else the path's end
        bool swapped;         // else removed
    };
    const Row rows[] = {
        {"a link at the end, removed", false, false},
        {"a link at the end, swapped for a local file", false, true},
        {"a link to a folder on the way, removed", true, false},
        {"a link to a folder on the way, swapped for a local folder", true, true},
    };
    int n = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const std::string tag = std::to_string(++n);
        backing.Write("d" + tag + "/f", "12345");
        backing.Write("f" + tag, "12345");
        const std::string link = local / ("far" + tag);
        const std::string target = row.through_folder ? m.Path() + "/d" + tag : m.Path() + "/f" + tag;
        ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
        m.Set_wait(kHung_ms);
        Job<int> held = Stat_job(row.through_folder ? link + "/f" : link);
        ASSERT_TRUE(Stall_seen(m.Path()));
        if (!row.swapped) {
            ASSERT_EQ(::unlink(link.c_str()), 0);
        } else {
            const std::string other = row.through_folder ? local / ("dir" + tag) : local.Write("file" + tag, "1");
            if (row.through_folder) std::filesystem::create_directories(other);
            ASSERT_EQ(kx_os::Renameat2(AT_FDCWD, other, AT_FDCWD, link, RENAME_EXCHANGE), 0);
        }
        const int64_t rounds = Jobs_watch_rounds();
        ASSERT_TRUE(kx_test::Wait_until([&] { return Jobs_watch_rounds() >= rounds + 2; }));
        EXPECT_FALSE(Mount_stalled(local_mount)) << "the local mount was charged";
        EXPECT_FALSE(May_block(local.Path()));
        EXPECT_TRUE(Mount_stalled(m.Path())) << "the call is still held there";
        m.Set_wait(0);
        ASSERT_TRUE(held.Wait_ended(kLong_ms));
        ASSERT_TRUE(kx_test::Wait_until([&] { return !Mount_stalled(m.Path()); }));
    }
}

// A look by a path that follows A's link: what lies past the link on A is
// not in the kernel's caches (A's links are read from its server each
// time), so the watcher can't tell which mount the call waits in and
// charges every mount that may block, B among them; the local folders
// stay local.
TEST(Job_slow_mount, A_held_call_past_a_link_on_a_mount_that_may_block_stalls_every_mount_it_may_reach) {
    Two_mounts m;
    if (!m.Available()) GTEST_SKIP() << m.Why_not();
    Temp_dir local;
    local.Write("b.txt", "1");
    m.b->Set_wait(kHung_ms);
    Job<int> held = Stat_job(m.a->Path() + "/far/f");
    ASSERT_TRUE(Stall_seen(m.b->Path()));
    EXPECT_FALSE(May_block(local.Path()));
    EXPECT_FALSE(Mount_stalled(Mount_point_of(local.Path()).View()));
    m.b->Set_wait(0);
    ASSERT_TRUE(held.Wait_ended(kLong_ms));
    EXPECT_EQ(held.Take_all().at(0).value, 5);
}

// Qt reads the file that File_mime_type looks at through a device over the
// seam: a read held on the hung mount is a held call like any other.
TEST(Job_slow_mount, A_type_look_held_in_its_read_stalls_the_mount) {
    Temp_dir backing;
    backing.Write("page.html", "<!DOCTYPE html><html><body>x</body></html>");
    Slow_mount m(backing.Path());
    if (!m.Available()) GTEST_SKIP() << m.Why_not();
    // The mount hangs right before the first read: the open and look before it answered.
    kx_os::Fault hang{};
    hang.call = kx_os::Call::Read;
    hang.action = kx_os::Fault::Before;
    hang.in_path = m.Path();
    std::atomic<bool> hung{false};
    hang.before = [&m, &hung] {
        m.Set_wait(kHung_ms);
        hung = true;
    };
    const Fault_plan_scope plan({hang});
    const std::string file = m.Path() + "/page.html";
    Job<std::string> look = Job<std::string>::Start(Job_lane_local(), [file](Job_context<std::string>& c) {
        c.Post(File_mime_type(file));
    });
    // A look before the read that was slow on a busy machine may stall the
    // mount first: the server answers again only once the read has begun.
    const bool seen = kx_test::Wait_until([&] { return hung && Mount_stalled(m.Path()); });
    m.Set_wait(0);
    ASSERT_TRUE(look.Wait_ended(kLong_ms));
    EXPECT_TRUE(seen) << "the held read went unseen";
    EXPECT_EQ(look.Take_all().at(0).value, "text/html");
}

// The pool's mark on a mount lasts while that mount does. One file system
// mounted twice stalls at both points; once the point the mark was charged
// to is gone, the other answers again, also when the pool's unmark comes
// later (it names a point no longer there). And a mount made after a marked
// one went is not stalled, though the kernel may hand it the freed device
// number.
TEST(Job_slow_mount, A_stall_mark_ends_with_the_mount_it_was_charged_to) {
    Temp_dir backing;
    backing.Write("a.txt", "12345");
    auto first = std::make_unique<Slow_mount>(backing.Path());
    if (!first->Available()) GTEST_SKIP() << first->Why_not();
    Temp_dir second;
    if (mount(first->Path().c_str(), second.Path().c_str(), nullptr, MS_BIND, nullptr) != 0)
        GTEST_SKIP() << "no bind mount here: " << strerror(errno);
    Mount_stalled_set(second.Path(), true);
    EXPECT_TRUE(Mount_stalled(first->Path())) << "the same file system";
    ASSERT_EQ(umount2(second.Path().c_str(), MNT_DETACH), 0);
    EXPECT_FALSE(Mount_stalled(first->Path()));
    Mount_stalled_set(second.Path(), false);
    EXPECT_FALSE(Mount_stalled(first->Path()));

    const std::string gone = first->Path();
    Mount_stalled_set(gone, true);
    ASSERT_TRUE(Mount_stalled(gone));
    first.reset();
    Slow_mount next(backing.Path());
    ASSERT_TRUE(next.Available()) << next.Why_not();
    EXPECT_FALSE(Mount_stalled(next.Path()));
    Mount_stalled_set(gone, false);
    EXPECT_FALSE(Mount_stalled(next.Path()));
}

// The child's half of the next test: a job hangs on the mount, and the
// program ends as the program does (cancel everything, then exit).
TEST(Job_slow_mount, Child_exits_with_a_hung_job) {
    const char* path = getenv("KX_HUNG_PATH");
    if (!path) GTEST_SKIP() << "run by Exit_does_not_wait_for_a_hung_job";
    Job<int> hung = Stat_job(path);
    while (!hung.Is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_FALSE(Jobs_cancel_all(300));
    fflush(nullptr);
    exit(0);  // the way out of main: static destructors, atexit hooks
}

TEST(Job_slow_mount, Exit_does_not_wait_for_a_hung_job) {
    Temp_dir backing;
    backing.Write("a.txt", "12345");
    Slow_mount m(backing.Path());
    if (!m.Available()) GTEST_SKIP() << m.Why_not();
    m.Set_wait(kHung_ms);
    std::string hung_path = "KX_HUNG_PATH=" + m.Path() + "/a.txt";
    std::string self = "/proc/self/exe";
    std::string filter = "--gtest_filter=Job_slow_mount.Child_exits_with_a_hung_job";
    char* argv[] = {self.data(), filter.data(), nullptr};
    // The leak check at exit stops every thread first, and can't stop one
    // stuck in the kernel: the child runs without it.
    std::string no_leak_check = "ASAN_OPTIONS=detect_leaks=0";
    std::vector<char*> env;
    for (char** e = environ; *e; ++e) {
        const std::string_view v(*e);
        if (!v.starts_with("GTEST_SHARD_INDEX=") && !v.starts_with("GTEST_TOTAL_SHARDS=") && !v.starts_with("ASAN_OPTIONS="))
            env.push_back(*e);
    }
    env.push_back(no_leak_check.data());
    env.push_back(hung_path.data());
    env.push_back(nullptr);
    pid_t pid = -1;
    ASSERT_EQ(posix_spawn(&pid, "/proc/self/exe", nullptr, nullptr, argv, env.data()), 0);
    // The child is done long before the server would answer. Its thread in
    // the kernel can't be killed until the server answers (the FUSE request
    // was sent), so the process lingers as a zombie until then: what counts
    // is that the program's own thread has ended.
    bool ended = false;
    kx_test::Wait_until([&] { return ended; }, [&] { ended = Leader_ended(pid); });
    m.Set_wait(0);
    int status = -1;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(ended) << "the child waited for its hung job";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}
