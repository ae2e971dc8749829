// Jobs: the one way file work leaves the window's thread.
//
// A job is a body over plain values (texts, numbers, structs of them; never
// an object handle, since an object belongs to one thread) that runs on a
// small pool of worker threads. It reports through typed results, each with
// the Os_error of the step that made it; the owner takes them on its own tick
// within a time budget, so a burst of results never makes a long tick.
//
// Lanes keep a stuck mount from stopping the rest: the jobs of a path that
// may block (May_block: network, FUSE, autofs, removable, unknown) run one at
// a time on the lane of that path's mount. A job stuck in the kernel holds
// only its lane: jobs on other lanes go on, a new job on the stuck mount
// waits behind it, and the program's exit never waits for it. Jobs on the
// local lane run side by side.
//
//   struct Probe { std::string path; int64_t size = 0; };
//   Job<Probe> job = Job<Probe>::Start(Job_lane_of_path(folder), [folder](Job_context<Probe>& c) {
//       for (const std::string& name : names) {
//           if (!c.Go_on()) return;                 // waits while paused; false once cancelled
//           struct stat st{};
//           if (kx_os::Fstatat(AT_FDCWD, folder + "/" + name, &st, 0) != 0)
//               c.Post({name}, Os_error_now("stat", folder + "/" + name));
//           else
//               c.Post({name, st.st_size});
//           c.Progress_add(0, 1);
//       }
//   });
//   // The owner's tick (the owner's thread only):
//   Job_budget budget(20);
//   job.Drain(budget, [&](Job_result<Probe>& r) { r.error.Failed() ? Show(r.error) : Add(r.value); });
//   if (job.Is_finished()) ...;                     // body ended and every result taken
//   job.Request_stop();                             // cancel; Request_pause(true) to pause
//
// Asking the user: the body calls Ask(question), which waits until the owner
// answers (Has_question / Question / Answer on its tick) or cancels the job;
// a cancelled question answers kJob_cancelled and the body ends without
// doing the step it asked about.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/system/os_error.h"
#include "base/threads/native_thread.h"

// Where a job runs. Jobs of one serial lane run one after another, in the
// order they were started; local jobs run side by side.
struct Job_lane {
    std::string key;  // "" for the local lane
    bool serial = false;
};
// Work that reaches no file system that may block (known local, CPU only).
Job_lane Job_lane_local();
// The lane for work on `path`: its mount's serial lane when the path may
// block, else the local lane. Decided from the mount table alone.
Job_lane Job_lane_of_path(std::string_view path);
// A serial lane of its own, for work that must not overlap itself.
Job_lane Job_lane_named(std::string_view name);

// A question a job puts to the user, and waits on.
struct Job_question {
    int kind = 0;                    // the asker's own code (a name conflict, a failed delete ...)
    std::string text;                // what to show
    std::vector<std::string> paths;  // the items it is about
    Os_error error;                  // the failure it is about, if any
};
// Ask's answer when the job was cancelled instead of answered.
constexpr int kJob_cancelled = -1;

// One result: the body's value and the failure of its step (code 0: none).
template <class R>
struct Job_result {
    R value{};
    Os_error error;
};

// The clock of drain budgets, in milliseconds; tests set their own (nullptr
// restores the steady clock).
int64_t Job_clock_ms();
void Job_clock_set(int64_t (*clock)());

// A tick's time for taking results: shared by every Drain of one tick.
class Job_budget {
public:
    explicit Job_budget(double ms) : end_(Job_clock_ms() + static_cast<int64_t>(ms)) {}
    bool Spent() const { return Job_clock_ms() >= end_; }

private:
    int64_t end_;
};

namespace kx_jobs {

enum class State : int { Queued, Running, Ended };

// What the owner's handle, the body's context and the pool share. Not API:
// use Job<R> and Job_context<R>.
class Core {
public:
    virtual ~Core() = default;
    virtual void Run_body() = 0;

    Thread_control control;
    Job_lane lane;
    std::atomic<State> state{State::Queued};
    std::mutex m;                     // guards the fields below and the typed results
    std::condition_variable cv;       // pause, question and end
    bool asking = false;
    bool answered = false;
    int answer = 0;
    Job_question question;
    Os_error failure;                 // what ended the body by an exception
};

// Runs the job on the pool (a new job's state is Queued).
void Submit(std::shared_ptr<Core> core);
// Stop, on the control channel: a queued job ends at once without running.
void Request_stop(const std::shared_ptr<Core>& core);
void Request_pause(Core& core, bool pause);
bool Go_on(Core& core);
int Ask(Core& core, Job_question question);
bool Wait_ended(Core& core, int64_t timeout_ms);

}  // namespace kx_jobs

// The owner's side of any job (results aside). A default-made handle names no
// job: it answers "finished" and ignores requests.
class Job_handle {
public:
    bool Is_null() const { return !core_; }
    void Request_stop() const {
        if (core_) kx_jobs::Request_stop(core_);
    }
    bool Stop_requested() const { return core_ && core_->control.stop.load(); }
    void Request_pause(bool pause) const {
        if (core_) kx_jobs::Request_pause(*core_, pause);
    }
    bool Pause_requested() const { return core_ && core_->control.pause.load(); }
    // Counters 0..3, by the job's own convention (done, total, ...).
    int64_t Progress(int32_t counter) const {
        return core_ && counter >= 0 && counter < kThread_progress_counters ? core_->control.progress[counter].load() : 0;
    }
    // The body returned (or the job was cancelled before it began).
    bool Is_ended() const { return !core_ || core_->state.load(std::memory_order_acquire) == kx_jobs::State::Ended; }
    bool Is_running() const { return core_ && core_->state.load() == kx_jobs::State::Running; }
    // What ended the body by an exception (code 0 when it returned).
    Os_error Failure() const;
    // A question waits for its answer.
    bool Has_question() const;
    Job_question Question() const;
    // Answers the waiting question; nothing happens when none waits.
    void Answer(int answer) const;
    // Waits for the end, at most timeout_ms: for tests, benchmarks and other
    // jobs; the window's thread only for a look of a few milliseconds (the
    // folder check). Answers Is_ended().
    bool Wait_ended(int64_t timeout_ms) const { return !core_ || kx_jobs::Wait_ended(*core_, timeout_ms); }

protected:
    std::shared_ptr<kx_jobs::Core> core_;
};

template <class R>
class Job_context;

namespace kx_jobs {

template <class R>
class Typed_core : public Core {
public:
    std::function<void(Job_context<R>&)> body;
    std::deque<Job_result<R>> results;  // posted, not yet moved to the owner (under m)
    std::deque<Job_result<R>> taken;    // the owner's: moved out, not yet drained
    void Run_body() override;
};

}  // namespace kx_jobs

// The body's side: the control channel, progress, results and questions.
class Job_context_base {
public:
    bool Stop_requested() const { return core_.control.stop.load(std::memory_order_relaxed); }
    bool Pause_requested() const { return core_.control.pause.load(std::memory_order_relaxed); }
    // Between steps: waits while the job is paused; false once it is
    // cancelled, and the body should return without starting another step.
    bool Go_on() { return kx_jobs::Go_on(core_); }
    void Progress_set(int32_t counter, int64_t value) {
        if (counter >= 0 && counter < kThread_progress_counters) core_.control.progress[counter].store(value);
    }
    void Progress_add(int32_t counter, int64_t delta) {
        if (counter >= 0 && counter < kThread_progress_counters) core_.control.progress[counter].fetch_add(delta);
    }
    // Puts the question to the owner and waits for the answer; kJob_cancelled
    // when the job is cancelled first.
    int Ask(Job_question question) { return kx_jobs::Ask(core_, std::move(question)); }

protected:
    explicit Job_context_base(kx_jobs::Core& core) : core_(core) {}
    kx_jobs::Core& core_;
};

template <class R>
class Job_context : public Job_context_base {
public:
    explicit Job_context(kx_jobs::Typed_core<R>& core) : Job_context_base(core), typed_(core) {}
    void Post(R value, Os_error error = Os_error()) {
        std::lock_guard<std::mutex> l(typed_.m);
        typed_.results.push_back(Job_result<R>{std::move(value), std::move(error)});
    }

private:
    kx_jobs::Typed_core<R>& typed_;
};

template <class R>
void kx_jobs::Typed_core<R>::Run_body() {
    Job_context<R> context(*this);
    body(context);
    body = nullptr;  // what it took along goes with the run, on this thread
}

// The owner's handle on a job with results of type R. Copies name the same
// job; results are taken on one thread, the owner's.
template <class R>
class Job : public Job_handle {
public:
    Job() = default;
    // Starts the body on the lane (it may run before Start returns).
    static Job Start(const Job_lane& lane, std::function<void(Job_context<R>&)> body) {
        auto core = std::make_shared<kx_jobs::Typed_core<R>>();
        core->lane = lane;
        core->body = std::move(body);
        Job job;
        job.core_ = core;
        job.typed_ = core.get();
        kx_jobs::Submit(std::move(core));
        return job;
    }
    // Hands results to `take`, in the order they were posted, until none is
    // left or the budget is spent (at least one is taken when any waits).
    // Answers how many were taken.
    template <class Take>
    int64_t Drain(const Job_budget& budget, Take&& take) {
        if (!typed_) return 0;
        int64_t n = 0;
        while (true) {
            if (typed_->taken.empty()) {
                std::lock_guard<std::mutex> l(typed_->m);
                typed_->taken.swap(typed_->results);
            }
            if (typed_->taken.empty()) return n;
            Job_result<R> r = std::move(typed_->taken.front());
            typed_->taken.pop_front();
            ++n;
            take(r);
            if (budget.Spent()) return n;
        }
    }
    // Every result, without a budget (tests and jobs that wait for jobs).
    std::vector<Job_result<R>> Take_all() {
        std::vector<Job_result<R>> all;
        Drain(Job_budget(1e12), [&](Job_result<R>& r) { all.push_back(std::move(r)); });
        return all;
    }
    // Ended, and every result taken.
    bool Is_finished() {
        if (!typed_) return true;
        if (!Is_ended() || !typed_->taken.empty()) return false;
        std::lock_guard<std::mutex> l(typed_->m);
        return typed_->results.empty();
    }

private:
    kx_jobs::Typed_core<R>* typed_ = nullptr;  // core_, typed
};

// Jobs in the pool: queued or running.
int64_t Jobs_active();
// Worker threads in the pool (idle ones included).
int64_t Jobs_worker_count();
// Cancels every job (queued ones end at once, running ones are asked to stop
// and their questions answered kJob_cancelled) and waits at most wait_ms for
// the running ones to end. Answers true when none is left; a job stuck in the
// kernel is left behind, and the program exits without it.
bool Jobs_cancel_all(int64_t wait_ms);
