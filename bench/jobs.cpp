// The job layer's own cost: 100,000 small jobs started, run and their results
// taken, beside the plainest way to do the same (one std::thread fed by a
// locked queue, its answers sent back through another), and beside the same
// thread and queue giving each job a handle of its own to wait on (a
// std::future), as every job here has.
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "base/threads/job.h"
#include "bench/paired.h"

namespace {

constexpr int kJobs = 100000;

int64_t g_sink = 0;

void Ours() {
    std::vector<Job<int64_t>> jobs;
    jobs.reserve(kJobs);
    for (int i = 0; i < kJobs; ++i)
        jobs.push_back(Job<int64_t>::Start(Job_lane_local(), [i](Job_context<int64_t>& c) { c.Post(int64_t(i) * 3); }));
    int64_t sum = 0;
    const Job_budget budget(1e12);
    for (Job<int64_t>& j : jobs) {
        j.Wait_ended(60000);
        j.Drain(budget, [&](Job_result<int64_t>& r) { sum += r.value; });
    }
    g_sink += sum;
}

// An anchor's worker: takes tasks until closing; `run` gets each with the
// queue's lock held, and unlocks around the task itself.
template <class Task, class Run>
void Serve(std::mutex& m, std::condition_variable& work_cv, std::deque<Task>& work, const bool& closing, Run run) {
    std::unique_lock<std::mutex> l(m);
    while (true) {
        work_cv.wait(l, [&] { return closing || !work.empty(); });
        if (work.empty()) return;
        Task task = std::move(work.front());
        work.pop_front();
        run(task, l);
    }
}

// A worker thread, a locked queue of closures in and one of answers out.
void Anchor() {
    std::mutex m;
    std::condition_variable work_cv, done_cv;
    std::deque<std::function<int64_t()>> work;
    std::deque<int64_t> answers;
    bool closing = false;
    std::thread worker([&] {
        Serve(m, work_cv, work, closing, [&](std::function<int64_t()>& f, std::unique_lock<std::mutex>& l) {
            l.unlock();
            const int64_t v = f();
            l.lock();
            answers.push_back(v);
            done_cv.notify_one();
        });
    });
    for (int i = 0; i < kJobs; ++i) {
        std::lock_guard<std::mutex> l(m);
        work.push_back([i] { return int64_t(i) * 3; });
        work_cv.notify_one();
    }
    int64_t sum = 0;
    int taken = 0;
    {
        std::unique_lock<std::mutex> l(m);
        while (taken < kJobs) {
            done_cv.wait(l, [&] { return !answers.empty(); });
            while (!answers.empty()) {
                sum += answers.front();
                answers.pop_front();
                ++taken;
            }
        }
        closing = true;
        work_cv.notify_one();
    }
    worker.join();
    g_sink += sum;
}

// The same worker and queue; each job's answer comes through its own future.
void Anchor_futures() {
    std::mutex m;
    std::condition_variable work_cv;
    std::deque<std::packaged_task<int64_t()>> work;
    bool closing = false;
    std::thread worker([&] {
        Serve(m, work_cv, work, closing, [](std::packaged_task<int64_t()>& task, std::unique_lock<std::mutex>& l) {
            l.unlock();
            task();
            l.lock();
        });
    });
    std::vector<std::future<int64_t>> futures;
    futures.reserve(kJobs);
    for (int i = 0; i < kJobs; ++i) {
        std::packaged_task<int64_t()> task([i] { return int64_t(i) * 3; });
        futures.push_back(task.get_future());
        std::lock_guard<std::mutex> l(m);
        work.push_back(std::move(task));
        work_cv.notify_one();
    }
    int64_t sum = 0;
    for (std::future<int64_t>& f : futures) sum += f.get();
    {
        std::lock_guard<std::mutex> l(m);
        closing = true;
        work_cv.notify_one();
    }
    worker.join();
    g_sink += sum;
}

const bool kAdded = [] {
    kx_bench::Add({.name = "Jobs/100000 round trips vs std::thread+locked queue", .ours = Ours, .anchor = Anchor,
                   .target = 1.5, .pairs = 9});
    kx_bench::Add({.name = "Jobs/100000 round trips vs the same with futures", .ours = Ours, .anchor = Anchor_futures,
                   .target = 1.5, .pairs = 9});
    return true;
}();

}  // namespace

int main(int argc, char** argv) { return kx_bench::Main(argc, argv); }
