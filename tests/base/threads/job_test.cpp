#include "base/threads/job.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>

#include "base/system/os_calls.h"
#include "base/system/volumes.h"
#include "tests/common/temp_dir.h"
#include "runtime/exceptions.h"
#include "tests/common/wait.h"

namespace {

// Only stops a test that has truly hung: a busy machine with two cores never
// decides a test by it.
constexpr int64_t kEnd_wait_ms = kx_test::kHang_guard_ms;

// A gate a body waits on, standing for a call stuck in the kernel.
class Gate {
public:
    void Open() {
        std::lock_guard<std::mutex> l(m_);
        open_ = true;
        cv_.notify_all();
    }
    void Wait() {
        std::unique_lock<std::mutex> l(m_);
        entered_ = true;
        cv_.notify_all();
        cv_.wait(l, [&] { return open_; });
    }
    void Wait_entered() {
        std::unique_lock<std::mutex> l(m_);
        cv_.wait_for(l, std::chrono::milliseconds(kEnd_wait_ms), [&] { return entered_; });
    }

private:
    std::mutex m_;
    std::condition_variable cv_;
    bool open_ = false;
    bool entered_ = false;
};

// The drain budget's clock: each read moves it on by a step the test sets.
std::atomic<int64_t> g_now{0};
std::atomic<int64_t> g_step{0};
int64_t Test_clock() { return g_now.fetch_add(g_step.load()); }

struct Clock_scope {
    explicit Clock_scope(int64_t step) {
        g_step = step;
        Job_clock_set(&Test_clock);
    }
    ~Clock_scope() { Job_clock_set(nullptr); }
};

template <class R>
void Wait_question(const Job<R>& job) {
    kx_test::Wait_until([&] { return job.Has_question() || job.Is_ended(); });
    ASSERT_TRUE(job.Has_question());
}

}  // namespace

// Results come in posting order with their errors; a drain stops when its
// budget is spent and the next one goes on where it stopped.
TEST(Job, ResultsInOrderWithinTheBudget) {
    Job<int> job = Job<int>::Start(Job_lane_local(), [](Job_context<int>& c) {
        for (int i = 0; i < 10; ++i) c.Post(i, i == 3 ? Os_error{ENOENT, "stat", "/x/3"} : Os_error());
    });
    ASSERT_TRUE(job.Wait_ended(kEnd_wait_ms));
    EXPECT_FALSE(job.Is_finished());  // results wait

    Clock_scope clock(10);  // every look at the clock spends 10 ms
    std::vector<int> got;
    {
        const Job_budget budget(15);  // a look at the clock after each result: the second spends it
        EXPECT_EQ(job.Drain(budget, [&](Job_result<int>& r) { got.push_back(r.value); }), 2);
    }
    g_step = 0;
    const Job_budget wide(1000);
    job.Drain(wide, [&](Job_result<int>& r) {
        got.push_back(r.value);
        if (r.value == 3) {
            EXPECT_EQ(r.error.code, ENOENT);
            EXPECT_EQ(r.error.path, "/x/3");
        } else {
            EXPECT_FALSE(r.error.Failed());
        }
    });
    EXPECT_EQ(got, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
    EXPECT_TRUE(job.Is_finished());
    EXPECT_TRUE(Job<int>().Is_finished());  // an empty handle has nothing to wait for
}

// Taken while the body still posts, results keep their order and none is
// lost or taken twice; many jobs started at once all run and end.
TEST(Job, ResultsKeepOrderWhileTakenAndBurstsAllRun) {
    constexpr int kPosts = 20000;
    Job<int> poster = Job<int>::Start(Job_lane_local(), [](Job_context<int>& c) {
        for (int i = 0; i < kPosts; ++i) c.Post(i);
    });
    int next = 0;
    bool in_order = true;
    const Job_budget budget(1e12);
    while (!poster.Is_finished()) {
        poster.Drain(budget, [&](Job_result<int>& r) { in_order = in_order && r.value == next++; });
        std::this_thread::yield();
    }
    EXPECT_TRUE(in_order);
    EXPECT_EQ(next, kPosts);

    // Local jobs and three serial lanes at once; each lane keeps its order.
    std::vector<Job<int>> jobs;
    std::atomic<int> lane_seen[3] = {};
    std::atomic<int> out_of_order{0};
    for (int i = 0; i < 3000; ++i) {
        const int lane = i % 4;
        if (lane == 3) {
            jobs.push_back(Job<int>::Start(Job_lane_local(), [i](Job_context<int>& c) { c.Post(i); }));
        } else {
            const int nth = i / 4;
            jobs.push_back(Job<int>::Start(Job_lane_named("burst" + std::to_string(lane)), [&, lane, nth, i](Job_context<int>& c) {
                if (lane_seen[lane].fetch_add(1) != nth) ++out_of_order;
                c.Post(i);
            }));
        }
    }
    for (size_t i = 0; i < jobs.size(); ++i) {
        ASSERT_TRUE(jobs[i].Wait_ended(kEnd_wait_ms)) << i;
        const auto got = jobs[i].Take_all();
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].value, static_cast<int>(i));
    }
    EXPECT_EQ(out_of_order, 0);

    // Handles let go at once: the workers drop the last share of each job.
    std::atomic<int> ran{0};
    for (int i = 0; i < 2000; ++i) (void)Job<int>::Start(Job_lane_local(), [&ran](Job_context<int>& c) {
        c.Post(1);
        ++ran;
    });
    kx_test::Wait_until([&] { return ran >= 2000; });
    EXPECT_EQ(ran, 2000);
    EXPECT_TRUE(Jobs_cancel_all(kEnd_wait_ms));  // every one of them has ended and let go
}

// Copies of a handle name one job, which lives while any of them does; a
// take that throws uses up its own result only.
TEST(Job, HandlesShareTheJobAndATakeThatThrowsUsesOneResult) {
    Gate gate;
    Job<std::string> kept;
    {
        Job<std::string> first = Job<std::string>::Start(Job_lane_local(), [&](Job_context<std::string>& c) {
            gate.Wait();
            for (int i = 0; i < 3; ++i) c.Post(std::string(40, char('a' + i)));  // texts past the short-string size
        });
        Job<std::string> copy = first;
        copy = copy;  // NOLINT: self-assignment keeps the job
        kept = copy;
        Job<std::string> moved = std::move(copy);
        EXPECT_TRUE(copy.Is_finished());  // NOLINT: a moved-from handle names no job
        EXPECT_TRUE(copy.Take_all().empty());  // NOLINT
        moved = Job<std::string>();
        EXPECT_FALSE(kept.Is_ended());
    }  // every handle but `kept` is gone while the job still runs
    gate.Open();
    ASSERT_TRUE(kept.Wait_ended(kEnd_wait_ms));
    const Job_budget budget(1e12);
    std::vector<std::string> got;
    EXPECT_THROW(kept.Drain(budget, [&](Job_result<std::string>& r) {
        if (r.value[0] == 'a') throw std::runtime_error("refused");
        got.push_back(r.value);
    }), std::runtime_error);
    kept.Drain(budget, [&](Job_result<std::string>& r) { got.push_back(std::move(r.value)); });
    EXPECT_EQ(got, (std::vector<std::string>{std::string(40, 'b'), std::string(40, 'c')}));
    EXPECT_TRUE(kept.Is_finished());
}

// Jobs started from several threads at once, in bursts that let the
// workers run dry and go back to sleep in between: every one is run, once,
// without waiting for a later start to wake a worker.
TEST(Job, StartsFromManyThreadsAllRun) {
    constexpr int kThreads = 4;
    constexpr int kRounds = 200;
    constexpr int kBurst = 5;
    std::atomic<int> ran{0};
    std::atomic<int> stuck{0};
    std::vector<std::thread> starters;
    for (int t = 0; t < kThreads; ++t) {
        starters.emplace_back([&, t] {
            for (int round = 0; round < kRounds; ++round) {
                std::vector<Job<int>> burst;
                for (int i = 0; i < kBurst; ++i) burst.push_back(Job<int>::Start(Job_lane_local(), [&, t](Job_context<int>& c) {
                    ++ran;
                    c.Post(t);
                }));
                // A lost wake leaves a job queued until a later start: its wait runs out.
                for (auto& j : burst) {
                    if (!j.Wait_ended(kEnd_wait_ms)) ++stuck;
                    if (j.Take_all().size() != 1) ++stuck;
                }
                if (round % 16 == 0) std::this_thread::sleep_for(std::chrono::microseconds(200));  // the workers fall asleep
            }
        });
    }
    for (auto& t : starters) t.join();
    EXPECT_EQ(stuck, 0);
    EXPECT_EQ(ran, kThreads * kRounds * kBurst);
}

// An ended job's block serves the next job of its size.
TEST(Job, EndedStatesServeNewOnes) {
    void* first = kx_jobs::Block_take(300);
    kx_jobs::Block_give(first, 300);
    void* again = kx_jobs::Block_take(290);
    EXPECT_EQ(again, first);
    void* other = kx_jobs::Block_take(100);  // another size: another block
    EXPECT_NE(other, first);
    kx_jobs::Block_give(again, 290);
    kx_jobs::Block_give(other, 100);
    kx_jobs::Block_trim();
    kx_jobs::Block_give(kx_jobs::Block_take(5000), 5000);  // too big to keep

    // Blocks a thread has more of than it keeps go to the others: a thread
    // that ends jobs started on another feeds that one's next starts.
    std::set<void*> given;
    std::thread([&] {
        std::vector<void*> blocks;
        for (int i = 0; i < 300; ++i) blocks.push_back(kx_jobs::Block_take(1000));
        for (void* b : blocks) {
            given.insert(b);
            kx_jobs::Block_give(b, 1000);
        }
    }).join();
    std::vector<void*> taken;  // this thread's own kept blocks come first: at most 129
    for (int i = 0; i < 600; ++i) taken.push_back(kx_jobs::Block_take(1000));
    EXPECT_EQ(std::count_if(taken.begin(), taken.end(), [&](void* b) { return given.count(b) > 0; }), 300);
    for (void* b : taken) kx_jobs::Block_give(b, 1000);
    kx_jobs::Block_trim();
}

// A job stuck on one mount holds its lane alone: other lanes and local jobs
// go on, a second job of the stuck lane waits behind it, and cancelling that
// one ends it at once without running its body.
TEST(Job, StuckLaneHoldsOnlyItself) {
    Gate stuck;
    std::atomic<bool> behind_ran{false};
    const Job_lane lane = Job_lane_named("stuck");
    Job<int> first = Job<int>::Start(lane, [&](Job_context<int>&) { stuck.Wait(); });
    stuck.Wait_entered();
    Job<int> second = Job<int>::Start(lane, [&](Job_context<int>& c) {
        behind_ran = true;
        c.Post(2);
    });
    Job<int> third = Job<int>::Start(lane, [&](Job_context<int>& c) { c.Post(3); });

    Job<int> other = Job<int>::Start(Job_lane_named("other"), [](Job_context<int>& c) { c.Post(1); });
    std::vector<Job<int>> local;
    for (int i = 0; i < 20; ++i) local.push_back(Job<int>::Start(Job_lane_local(), [i](Job_context<int>& c) { c.Post(i); }));
    EXPECT_TRUE(other.Wait_ended(kEnd_wait_ms));
    for (auto& j : local) EXPECT_TRUE(j.Wait_ended(kEnd_wait_ms));
    EXPECT_FALSE(second.Is_ended());
    EXPECT_FALSE(second.Is_running());

    second.Request_stop();
    EXPECT_TRUE(second.Is_ended());  // at once: it never ran
    EXPECT_TRUE(second.Is_finished());

    stuck.Open();
    ASSERT_TRUE(third.Wait_ended(kEnd_wait_ms));
    EXPECT_EQ(third.Take_all().size(), 1u);
    EXPECT_FALSE(behind_ran);
    EXPECT_TRUE(first.Wait_ended(kEnd_wait_ms));
}

// Finishing a lane lets its queued jobs run to their end (the exit's journal
// writes), and answers false while one is held, without cancelling it.
TEST(Job, FinishLaneRunsWhatItQueued) {
    Gate held;
    std::atomic<int> ran{0};
    const Job_lane lane = Job_lane_named("finish");
    Job<int> first = Job<int>::Start(lane, [&](Job_context<int>&) {
        held.Wait();
        ++ran;
    });
    held.Wait_entered();
    std::vector<Job<int>> behind;
    for (int i = 0; i < 5; ++i) behind.push_back(Job<int>::Start(lane, [&](Job_context<int>&) { ++ran; }));
    EXPECT_FALSE(Jobs_finish_lane(lane, 20));
    EXPECT_EQ(ran.load(), 0);
    std::thread opener([&] { held.Open(); });
    EXPECT_TRUE(Jobs_finish_lane(lane, kEnd_wait_ms));
    opener.join();
    EXPECT_EQ(ran.load(), 6);
    EXPECT_TRUE(Jobs_finish_lane(Job_lane_named("never-used"), 0));
}

// Cancelling queued jobs at the head, in the middle and at the end of their
// queue (the ready jobs while every worker is busy, and a stuck lane's
// waiting jobs) ends each at once; the rest still all run, a lane's in order.
TEST(Job, CancelAnywhereInAQueue) {
    Gate busy;
    std::atomic<int> ran{0};
    std::vector<int> lane_order;  // the lane's jobs run one at a time
    const Job_lane lane = Job_lane_named("cancel-anywhere");
    Job<int> holder = Job<int>::Start(lane, [&](Job_context<int>&) { busy.Wait(); });
    busy.Wait_entered();
    std::vector<Job<int>> waiting;
    for (int i = 0; i < 5; ++i) waiting.push_back(Job<int>::Start(lane, [&, i](Job_context<int>&) { lane_order.push_back(i); }));
    // Far more local jobs than workers, all held: the later ones stay queued.
    std::vector<Job<int>> local;
    for (int i = 0; i < 60; ++i) local.push_back(Job<int>::Start(Job_lane_local(), [&](Job_context<int>&) {
        busy.Wait();
        ++ran;
    }));
    for (int i : {0, 2, 4}) {
        waiting[i].Request_stop();
        EXPECT_TRUE(waiting[i].Is_ended()) << i;
    }
    for (int i : {40, 59, 58, 50}) {
        ASSERT_FALSE(local[i].Is_running()) << i;
        local[i].Request_stop();
        EXPECT_TRUE(local[i].Is_ended()) << i;
    }
    busy.Open();
    for (auto& j : local) ASSERT_TRUE(j.Wait_ended(kEnd_wait_ms));
    for (auto& j : waiting) ASSERT_TRUE(j.Wait_ended(kEnd_wait_ms));
    EXPECT_EQ(ran, 56);
    EXPECT_EQ(lane_order, (std::vector<int>{1, 3}));
    // The lane is free once its queue is empty.
    Job<int> after = Job<int>::Start(lane, [](Job_context<int>& c) { c.Post(1); });
    ASSERT_TRUE(after.Wait_ended(kEnd_wait_ms));
    EXPECT_EQ(after.Take_all().size(), 1u);
}

// Pause holds the body between steps; a cancel while paused ends it.
TEST(Job, PauseAndCancelBetweenSteps) {
    std::atomic<int> steps{0};
    Gate started;
    Job<int> job = Job<int>::Start(Job_lane_local(), [&](Job_context<int>& c) {
        c.Progress_set(1, 1000);
        while (c.Go_on()) {
            if (steps.fetch_add(1) == 0) started.Wait();
            c.Progress_add(0, 1);
        }
    });
    started.Wait_entered();
    job.Request_pause(true);
    EXPECT_TRUE(job.Pause_requested());
    started.Open();
    // The step under way ends; the next waits for the pause to lift.
    kx_test::Wait_until([&] { return job.Progress(0) >= 1; });
    EXPECT_EQ(job.Progress(1), 1000);
    EXPECT_FALSE(job.Is_ended());
    job.Request_stop();
    ASSERT_TRUE(job.Wait_ended(kEnd_wait_ms));
    EXPECT_EQ(job.Progress(0), 1);
    EXPECT_EQ(job.Progress(7), 0);  // no such counter
}

// A question waits for the owner's answer and the job goes on with it; a
// cancel while it waits ends the job before the step it asked about.
TEST(Job, AskWaitsForTheAnswerOrTheCancel) {
    auto asker = [](Job_context<std::string>& c) {
        c.Post("before");
        const int answer = c.Ask(Job_question{7, "Replace?", {"/a/b"}, Os_error{EEXIST, "rename", "/a/b"}});
        if (answer == kJob_cancelled) return;
        c.Post("answer " + std::to_string(answer));
    };
    Job<std::string> answered = Job<std::string>::Start(Job_lane_local(), asker);
    Wait_question(answered);
    const Job_question q = answered.Question();
    EXPECT_EQ(q.kind, 7);
    EXPECT_EQ(q.text, "Replace?");
    EXPECT_EQ(q.paths, std::vector<std::string>{"/a/b"});
    EXPECT_EQ(q.error.code, EEXIST);
    EXPECT_FALSE(answered.Is_ended());
    answered.Answer(2);
    answered.Answer(3);  // one answer per question
    ASSERT_TRUE(answered.Wait_ended(kEnd_wait_ms));
    std::vector<std::string> got;
    for (auto& r : answered.Take_all()) got.push_back(r.value);
    EXPECT_EQ(got, (std::vector<std::string>{"before", "answer 2"}));
    EXPECT_FALSE(answered.Has_question());

    Job<std::string> cancelled = Job<std::string>::Start(Job_lane_local(), asker);
    Wait_question(cancelled);
    cancelled.Request_stop();
    ASSERT_TRUE(cancelled.Wait_ended(kEnd_wait_ms));
    ASSERT_EQ(cancelled.Take_all().size(), 1u);  // "before" alone
    EXPECT_FALSE(cancelled.Has_question());
}

// What a body raises ends that job alone and reaches the owner as its failure.
TEST(Job, FailureOfTheBodyIsKept) {
    Job<int> os = Job<int>::Start(Job_lane_local(), [](Job_context<int>& c) {
        c.Post(1);
        throw Os_exception(Os_error{EIO, "read", "/m/f"});
    });
    Job<int> other = Job<int>::Start(Job_lane_local(), [](Job_context<int>&) { Stop_raise("gave up"); });
    Job<int> fine = Job<int>::Start(Job_lane_local(), [](Job_context<int>& c) { c.Post(1); });
    ASSERT_TRUE(os.Wait_ended(kEnd_wait_ms) && other.Wait_ended(kEnd_wait_ms) && fine.Wait_ended(kEnd_wait_ms));
    EXPECT_EQ(os.Failure().code, EIO);
    EXPECT_EQ(os.Failure().path, "/m/f");
    EXPECT_EQ(os.Take_all().size(), 1u);  // what it posted before stays
    EXPECT_TRUE(other.Failure().Failed());
    EXPECT_NE(other.Failure().Text().find("gave up"), std::string::npos);
    EXPECT_FALSE(fine.Failure().Failed());
}

// Cancelling everything (the program's exit) ends queued jobs at once and
// does not wait for one stuck in the kernel beyond its time.
TEST(Job, CancelAllLeavesAStuckJobBehind) {
    Gate stuck;
    const Job_lane lane = Job_lane_named("exit");
    Job<int> hung = Job<int>::Start(lane, [&](Job_context<int>&) { stuck.Wait(); });
    stuck.Wait_entered();
    Job<int> queued = Job<int>::Start(lane, [](Job_context<int>& c) { c.Post(1); });
    Job<int> polite = Job<int>::Start(Job_lane_local(), [](Job_context<int>& c) {
        while (c.Go_on()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    EXPECT_FALSE(Jobs_cancel_all(50));
    EXPECT_TRUE(queued.Is_ended());
    EXPECT_TRUE(queued.Take_all().empty());
    EXPECT_TRUE(polite.Wait_ended(kEnd_wait_ms));
    EXPECT_FALSE(hung.Is_ended());
    stuck.Open();
    EXPECT_TRUE(hung.Wait_ended(kEnd_wait_ms));
    EXPECT_TRUE(Jobs_cancel_all(kEnd_wait_ms));
    // The lane is free again for the jobs that come after.
    Job<int> after = Job<int>::Start(lane, [](Job_context<int>& c) { c.Post(2); });
    ASSERT_TRUE(after.Wait_ended(kEnd_wait_ms));
    EXPECT_EQ(after.Take_all().size(), 1u);
}

// A path's lane comes from the mount table: the mount's serial lane where it
// may block, the local lane elsewhere.
TEST(Job, LaneOfAPathIsItsMount) {
    Volume_fixture_set(
        "1 0 0:1 / / rw - ext4 /dev/sda1 rw\n"
        "2 1 0:2 / /mnt/slow rw - fuse.sshfs me@host:/ rw\n"
        "3 1 0:3 / /mnt/other rw - nfs4 host:/x rw\n");
    EXPECT_FALSE(Job_lane_of_path("/home/me").serial);
    const Job_lane a = Job_lane_of_path("/mnt/slow/a/b");
    EXPECT_TRUE(a.serial);
    EXPECT_EQ(a.key, Job_lane_of_path("/mnt/slow").key);
    EXPECT_NE(a.key, Job_lane_of_path("/mnt/other/a").key);
    EXPECT_NE(a.key, Job_lane_named("/mnt/slow").key);
    // Work on two paths: either end that may block decides.
    EXPECT_EQ(Job_lane_of_paths("/mnt/slow/a", "/home/me/a").key, a.key);
    EXPECT_EQ(Job_lane_of_paths("/home/me/a", "/mnt/slow/a").key, a.key);
    EXPECT_FALSE(Job_lane_of_paths("/home/me/a", "/home/me/b").serial);
    const Job_lane both = Job_lane_of_paths("/mnt/slow/a", "/mnt/other/a");
    EXPECT_TRUE(both.serial);
    EXPECT_NE(both.key, a.key);
    EXPECT_NE(both.key, Job_lane_of_path("/mnt/other/a").key);
    Volume_fixture_set("");
}

// A local job looks again on its worker where its path leads: a share
// mounted over its folder after the lane was chosen sends the job to the
// share's lane, behind the job that holds it, while local work goes on.
TEST(Job, A_local_job_moves_to_the_lane_of_a_mount_that_appeared) {
    Temp_dir t;
    t.Write("a.txt", "a");
    Volume_fixture_set("1 0 0:1 / / rw - ext4 /dev/sda1 rw\n");
    const Job_lane lane = Job_lane_of_path(t / "a.txt");
    EXPECT_FALSE(lane.serial);
    Volume_fixture_set("1 0 0:1 / / rw - ext4 /dev/sda1 rw\n2 1 0:2 / " + t.Path() + " rw - nfs4 host:/x rw\n");
    Gate stuck;
    Job<int> holder = Job<int>::Start(Job_lane_of_path(t / "b.txt"), [&](Job_context<int>&) { stuck.Wait(); });
    stuck.Wait_entered();
    std::atomic<bool> ran{false};
    Job<int> moved = Job<int>::Start(lane, [&](Job_context<int>& c) {
        ran = true;
        c.Post(1);
    });
    Job<int> local = Job<int>::Start(Job_lane_local(), [](Job_context<int>& c) { c.Post(2); });
    EXPECT_TRUE(local.Wait_ended(kEnd_wait_ms));
    EXPECT_FALSE(moved.Is_running());
    EXPECT_FALSE(ran);
    stuck.Open();
    ASSERT_TRUE(moved.Wait_ended(kEnd_wait_ms));
    EXPECT_EQ(moved.Take_all().size(), 1u);
    EXPECT_TRUE(holder.Wait_ended(kEnd_wait_ms));
    Volume_fixture_set("");
}

// Jobs for local paths stay local after the look: two of one folder run side
// by side (the second opens the gate the first waits on), also through a link.
TEST(Job, Local_jobs_of_a_path_still_run_side_by_side) {
    Temp_dir t;
    t.Write("dir/a.txt", "a");
    ASSERT_EQ(symlink("dir", (t / "link").c_str()), 0);
    Gate gate;
    Job<int> first = Job<int>::Start(Job_lane_of_path(t / "link/a.txt"), [&](Job_context<int>& c) {
        gate.Wait();
        c.Post(1);
    });
    Job<int> second = Job<int>::Start(Job_lane_of_paths(t / "dir/a.txt", t / "dir/new"), [&](Job_context<int>& c) {
        gate.Open();
        c.Post(2);
    });
    EXPECT_TRUE(second.Wait_ended(kEnd_wait_ms));
    gate.Open();  // lets a failing run end
    EXPECT_TRUE(first.Wait_ended(kEnd_wait_ms));
}

// A cancel that races the end of a serial lane's last job: the worker frees
// the lane's record when the job ends, and the cancel must not look at it
// (AddressSanitizer reports the read when the two meet).
TEST(Job, CancelRacingTheEndOfASerialJobIsHarmless) {
    int posted = 0;
    for (int i = 0; i < 3000; ++i) {
        Job<int> job = Job<int>::Start(Job_lane_named("cancel race"), [](Job_context<int>& c) { c.Post(1); });
        if (i % 2 == 1) std::this_thread::yield();
        job.Request_stop();
        ASSERT_TRUE(job.Wait_ended(kEnd_wait_ms));
        posted += static_cast<int>(job.Take_all().size());
    }
    EXPECT_LE(posted, 3000);  // each ran once or not at all
}

namespace {
// Asks until May_block answers `want` for the path while the clock moves on
// (the pool's watcher decides meanwhile).
bool Pool_says_may_block(const std::string& path, bool want) {
    return kx_test::Wait_until([&] { return May_block(path) == want; }, [] { g_now += 50; });
}

// Opens the gate and ends the plan however the test ends, so no worker is left waiting.
struct Hung_device {
    Gate gate;
    ~Hung_device() {
        gate.Open();
        kx_os::Fault_plan_clear();
    }
};
}  // namespace

// The pool table: 300 jobs held in the kernel on one device (the seam's hook
// holds their stats). Past the budget the device stalls: its later jobs queue
// on its lane instead of each taking a thread, a job on another device
// starts, and the threads stay under the ceiling. A job as long in the
// kernel waiting for a lock stalls nothing. Once the device answers every
// job ends and it is local again.
TEST(Job, A_hung_device_holds_its_own_jobs_only) {
    Clock_scope clock(0);  // moved by hand
    Temp_dir disk_a;
    Temp_dir disk_b;
    disk_a.Write("f", "x");
    const std::string locked = disk_b.Write("locked", "x");
    Volume_fixture_set("1 0 8:1 / / rw - ext4 /dev/sda1 rw\n2 1 0:90 / " + disk_b.Path() + " rw - tmpfs tmpfs rw\n");
    const std::string file = disk_a / "f";
    ASSERT_FALSE(May_block(file));
    ASSERT_FALSE(May_block(locked));
    const int lock_fd = open(locked.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(lock_fd, 0);
    ASSERT_EQ(flock(lock_fd, LOCK_EX), 0);
    Job<int> waits_for_lock = Job<int>::Start(Job_lane_of_path(locked), [locked](Job_context<int>& c) {
        const int fd = kx_os::Open(locked, O_RDONLY | O_CLOEXEC);
        c.Post(kx_os::Flock(fd, LOCK_EX));
        kx_os::Close(fd);
    });
    const std::thread::id test_thread = std::this_thread::get_id();
    Hung_device hung;
    std::atomic<int> entered{0};
    kx_os::Fault hold;
    hold.call = kx_os::Call::Stat;
    hold.action = kx_os::Fault::Before;
    hold.repeat = true;
    hold.before = [&] {
        if (std::this_thread::get_id() == test_thread) return;
        ++entered;
        hung.gate.Wait();
    };
    kx_os::Fault_plan_set({hold});
    std::vector<Job<int>> held;
    for (int i = 0; i < 300; ++i) {
        held.push_back(Job<int>::Start(Job_lane_of_path(file), [file](Job_context<int>& c) {
            struct stat st {};
            c.Post(kx_os::Fstatat(AT_FDCWD, file, &st, 0));
        }));
    }
    hung.gate.Wait_entered();
    // Within the budget the device still counts as local.
    EXPECT_FALSE(May_block(file));
    ASSERT_TRUE(Pool_says_may_block(file, true));
    EXPECT_TRUE(Job_lane_of_path(disk_a / "g").serial);
    Job<int> quick = Job<int>::Start(Job_lane_of_path(disk_b / "x"), [](Job_context<int>& c) { c.Post(1); });
    EXPECT_TRUE(quick.Wait_ended(kEnd_wait_ms));
    EXPECT_LT(Jobs_worker_count(), kJobs_worker_ceiling);
    EXPECT_LT(entered.load(), kJobs_worker_ceiling);
    EXPECT_FALSE(waits_for_lock.Is_ended());
    EXPECT_FALSE(May_block(locked));
    hung.gate.Open();
    for (Job<int>& j : held) ASSERT_TRUE(j.Wait_ended(kEnd_wait_ms));
    kx_os::Fault_plan_clear();
    for (Job<int>& j : held) EXPECT_EQ(j.Take_all().at(0).value, 0);
    EXPECT_TRUE(Pool_says_may_block(file, false));
    close(lock_fd);
    EXPECT_TRUE(waits_for_lock.Wait_ended(kEnd_wait_ms));
    Volume_fixture_set("");
}

// On a mount's lane a user's action goes ahead of the work queued there, and
// the job running there (a folder's re-listing) lets it run at its next file
// call, then goes on.
TEST(Job, A_users_action_goes_first_on_a_mounts_lane) {
    Temp_dir t;
    t.Write("f", "x");
    Volume_fixture_set("1 0 8:1 / / rw - ext4 /dev/sda1 rw\n2 1 0:91 / " + t.Path() + " rw - nfs4 host:/x rw\n");
    const std::string file = t / "f";
    const Job_lane lane = Job_lane_of_path(file);
    ASSERT_TRUE(lane.serial);
    std::mutex m;
    std::vector<std::string> order;
    const auto note = [&](const char* what) {
        std::lock_guard<std::mutex> l(m);
        order.emplace_back(what);
    };
    Gate between;
    Job<int> listing = Job<int>::Start(lane, [&](Job_context<int>&) {
        note("listing begins");
        between.Wait();
        struct stat st {};
        (void)kx_os::Fstatat(AT_FDCWD, file, &st, 0);
        note("listing ends");
    });
    between.Wait_entered();
    Job<int> again = Job<int>::Start(lane, [&](Job_context<int>&) { note("listing again"); });
    Job<int> cancelled = Job<int>::Start(Job_lane_user_first(lane), [&](Job_context<int>&) { note("cancelled"); });
    Job<int> remove = Job<int>::Start(Job_lane_user_first(lane), [&](Job_context<int>&) { note("delete"); });
    Job<int> preview = Job<int>::Start(Job_lane_user_first(lane), [&](Job_context<int>&) { note("preview"); });
    cancelled.Request_stop();
    between.Open();
    for (Job<int>* j : {&listing, &again, &cancelled, &remove, &preview}) ASSERT_TRUE(j->Wait_ended(kEnd_wait_ms));
    EXPECT_EQ(order, (std::vector<std::string>{"listing begins", "delete", "preview", "listing ends", "listing again"}));
    // A named lane is one that must not overlap itself: nothing goes first there.
    order.clear();
    Gate held;
    Job<int> first = Job<int>::Start(Job_lane_named("own"), [&](Job_context<int>&) {
        held.Wait();
        struct stat st {};
        (void)kx_os::Fstatat(AT_FDCWD, file, &st, 0);
        note("named ends");
    });
    held.Wait_entered();
    Job<int> user = Job<int>::Start(Job_lane_user_first(Job_lane_named("own")), [&](Job_context<int>&) { note("user"); });
    held.Open();
    ASSERT_TRUE(user.Wait_ended(kEnd_wait_ms));
    EXPECT_EQ(order, (std::vector<std::string>{"named ends", "user"}));
    EXPECT_TRUE(first.Wait_ended(kEnd_wait_ms));
    Volume_fixture_set("");
}

// Work ahead (a folder just entered) is queued before the work already
// waiting on the mount's lane and behind the user's actions there; while it
// runs it lends the lane to a user's action at its next file call.
TEST(Job, Work_ahead_goes_before_queued_work_and_lends_to_a_users_action) {
    Temp_dir t;
    t.Write("f", "x");
    Volume_fixture_set("1 0 8:1 / / rw - ext4 /dev/sda1 rw\n2 1 0:91 / " + t.Path() + " rw - nfs4 host:/x rw\n");
    const std::string file = t / "f";
    const Job_lane lane = Job_lane_of_path(file);
    ASSERT_TRUE(lane.serial);
    std::mutex m;
    std::vector<std::string> order;
    const auto note = [&](const char* what) {
        std::lock_guard<std::mutex> l(m);
        order.emplace_back(what);
    };
    Gate look_held, ahead_held;
    Job<int> look = Job<int>::Start(lane, [&](Job_context<int>&) {
        look_held.Wait();
        note("look");
    });
    look_held.Wait_entered();
    Job<int> left = Job<int>::Start(lane, [&](Job_context<int>&) { note("look left"); });
    Job<int> enter = Job<int>::Start(Job_lane_user_first(lane), [&](Job_context<int>&) { note("enter"); });
    Job<int> listing = Job<int>::Start(Job_lane_ahead(lane), [&](Job_context<int>&) {
        note("listing begins");
        ahead_held.Wait();
        struct stat st {};
        (void)kx_os::Fstatat(AT_FDCWD, file, &st, 0);
        note("listing ends");
    });
    look_held.Open();
    ahead_held.Wait_entered();
    Job<int> preview = Job<int>::Start(Job_lane_user_first(lane), [&](Job_context<int>&) { note("preview"); });
    ahead_held.Open();
    for (Job<int>* j : {&look, &left, &enter, &listing, &preview}) ASSERT_TRUE(j->Wait_ended(kEnd_wait_ms));
    EXPECT_EQ(order, (std::vector<std::string>{"look", "enter", "listing begins", "preview", "listing ends", "look left"}));
    Volume_fixture_set("");
}
