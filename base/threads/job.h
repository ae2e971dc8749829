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
// local lane run side by side. A local job started for a path looks again on
// its worker, before its body, where the path leads: when that is a mount
// that may block by now (a link changed, a mount appeared), the job moves to
// that mount's lane. A job held in the kernel on a file call beyond a short
// time (by the job clock) marks the mounts its call may be waiting in as
// stalled (Held_call_mounts: its descriptors' mounts, its paths as the
// kernel's caches resolve them): they may block (May_block) until their
// calls answer again, so later jobs there take the mount's serial lane. A held local job stops counting toward the
// pool's size, so other work still finds a worker, up to a ceiling of
// threads. A user's action (Job_lane_user_first) goes ahead of other work
// queued on its mount's lane, and the job running there lets it go first at
// its next file call.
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
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/system/os_error.h"
#include "base/threads/native_thread.h"

// Where a job runs. Jobs of one serial lane run one after another, in the
// order they were started; local jobs run side by side.
struct Job_lane {
    std::string key;  // "" for the local lane
    bool serial = false;
    // The paths a local lane was chosen for: the worker looks again where
    // they lead before the body runs.
    std::vector<std::string> paths;
    // The mounts its paths reached when it was chosen: a job held in the
    // kernel there stalls them.
    std::vector<std::string> mounts;
    // A user's action waiting for its answer (a delete, a preview, a
    // search): ahead of other work on its serial lane.
    bool first = false;
    // Work the user waits on that runs long (the first listing of a folder
    // entered): queued ahead of other work as a user's action is, yet it
    // lets a user's action go first at its next file call, as other work does.
    bool ahead = false;
};
// Work that reaches no file system that may block (known local, CPU only).
inline Job_lane Job_lane_local() { return Job_lane{}; }
// The lane for work on `path`: its mount's serial lane when the path may
// block, else the local lane. Decided from the mount table alone (and the
// links on local mounts), so the window may ask it. A local job for the path
// looks again on its worker before its body runs: when the path leads to a
// mount that may block by then (a link changed, a mount appeared), the job
// moves to that mount's lane instead of running on the local worker.
Job_lane Job_lane_of_path(std::string_view path);
// The lane for work that reads `from` and writes `to` (a copy): either end
// that may block makes the job serial on its mount's lane; two such ends on
// different mounts share a lane of the pair. A local job looks again at both
// ends on its worker, as above.
Job_lane Job_lane_of_paths(std::string_view from, std::string_view to);
// A serial lane of its own, for work that must not overlap itself.
Job_lane Job_lane_named(std::string_view name);
// The lane, for a user's action: on a mount's serial lane it goes ahead of
// the work queued there (a folder's re-listing), and the job running there
// lets it run at its next file call, going on after it.
inline Job_lane Job_lane_user_first(Job_lane lane) {
    lane.first = true;
    return lane;
}
// The lane, for long work the user waits on: ahead of the work queued on its
// mount's serial lane, behind the user's actions there, and lending the lane
// to those that come while it runs.
inline Job_lane Job_lane_ahead(Job_lane lane) {
    lane.ahead = true;
    return lane;
}
// The most worker threads the pool makes, however many jobs are held.
constexpr int64_t kJobs_worker_ceiling = 64;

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

struct Lane_record;  // the pool's record of a busy serial lane
struct Asked;        // a job's question, answer and failure, made when first needed
struct Worker;       // a worker thread's record

// Where a local job's paths lead, and the mounts they reached (Job_lane).
struct Reach {
    std::vector<std::string> paths;
    std::vector<std::string> mounts;
};

// Where the pool keeps a job (under the pool's lock).
enum class Place : uint8_t { None, Ready, Lane_waiting, Running };

// What the owner's handle, the body's context and the pool share. Not API:
// use Job<R> and Job_context<R>. Kept small and made in one block with the
// body and the first result: a job costs little more than its body. Waits
// (pause, question, end) sleep on `signal`, which every change they wait for
// moves on; what is rare (questions, failures) lies in `asked`. Its holders
// (the owner's handles and the pool while the job is queued or running) are
// counted in it, and the last one to let go gives it back.
class Core {
public:
    Core() = default;
    Core(const Core&) = delete;
    Core& operator=(const Core&) = delete;
    virtual ~Core() {
        if (asked.load(std::memory_order_relaxed)) Drop_asked();  // most jobs never asked
        delete reach;
    }
    // Runs the body on the calling thread (a core made without one has none).
    virtual void Run_body() {}
    // Ends the core's life once no one holds it: destroys it and gives its
    // memory back (a core made by Job::Start lies in a kept block).
    virtual void Destroy() noexcept { delete this; }

    Thread_control control;
    std::atomic<State> state{State::Queued};
    std::atomic<uint32_t> signal{0};   // moved on by a change while anyone waits
    std::atomic<int32_t> waiters{0};   // threads waiting on signal
    std::atomic<int32_t> holders{0};   // handles, and the pool's share while it has the job
    std::atomic<Asked*> asked{nullptr};
    // A job's paths, for its worker's look before the body, and the mounts
    // they reach (set by the start; the mounts read under the pool's lock).
    Reach* reach = nullptr;
    bool first = false;                // a user's action (Job_lane::first), or work ahead (Job_lane::ahead)
    bool ahead = false;                // Job_lane::ahead: queued as `first`, lends as other work
    // The pool's, under its lock: the lane, and the queue the job is in
    // (`next` also links the stack of local jobs just started, written by
    // the starter before the job is published there).
    Lane_record* lane = nullptr;       // for a job of a serial lane
    int64_t run_since_ms = 0;          // while it runs: when it began, and on which thread
    int32_t run_tid = 0;
    Worker* worker = nullptr;          // while it runs
    uint64_t seen_call = 0;            // the watcher's: the call it last saw, since when (job clock)
    int64_t seen_since_ms = 0;
    Core* prev = nullptr;
    Core* next = nullptr;
    Place place = Place::None;

private:
    void Drop_asked() noexcept;
};

// One more holder of a held core.
inline void Hold(Core* core) { core->holders.fetch_add(1, std::memory_order_relaxed); }
// A holder lets go; the last one ends the core.
inline void Let_go(Core* core) {
    if (core->holders.fetch_sub(1, std::memory_order_acq_rel) == 1) core->Destroy();
}

// A counted share of a core (empty, or one of its holders).
class Core_ref {
public:
    Core_ref() = default;
    // Takes over a share the caller holds already.
    static Core_ref Adopt(Core* core) {
        Core_ref r;
        r.core_ = core;
        return r;
    }
    Core_ref(const Core_ref& o) : core_(o.core_) {
        if (core_) Hold(core_);
    }
    Core_ref(Core_ref&& o) noexcept : core_(std::exchange(o.core_, nullptr)) {}
    Core_ref& operator=(const Core_ref& o) {
        Core_ref(o).Swap(*this);
        return *this;
    }
    Core_ref& operator=(Core_ref&& o) noexcept {
        Core_ref(std::move(o)).Swap(*this);
        return *this;
    }
    ~Core_ref() {
        if (core_) Let_go(core_);
    }
    void Swap(Core_ref& o) noexcept { std::swap(core_, o.core_); }
    Core* get() const { return core_; }
    Core* operator->() const { return core_; }
    Core& operator*() const { return *core_; }
    explicit operator bool() const { return core_ != nullptr; }

private:
    Core* core_ = nullptr;
};

// Runs the job on the lane's part of the pool (a new job's state is Queued).
// The caller gives the pool its share of the core (a holder counted already).
void Submit(Core* core, const Job_lane& lane);
// Stop, on the control channel: a queued job ends at once without running.
void Request_stop(Core& core);
void Request_pause(Core& core, bool pause);
bool Go_on(Core& core);
int Ask(Core& core, Job_question question);
bool Wait_ended(Core& core, int64_t timeout_ms);

// Memory for job states. The blocks of ended jobs serve the next ones, so a
// burst of jobs takes no fresh pages each time (the heap gives a freed top
// back to the system, and taking it again faults in every page). Kept while
// jobs come; given back once the pool has been idle a while.
void* Block_take(size_t bytes);
void Block_give(void* block, size_t bytes) noexcept;
// Gives every kept block back (the pool does when idle; tests).
void Block_trim();

// Results posted and not yet taken, oldest first. One thread posts (the
// body's) and one takes (the owner's), without a lock: each result is
// published by its chunk's count. The first chunk holds one result in place
// (most jobs post one); later chunks grow, and the taker frees each it has
// emptied.
template <class T>
class Result_queue {
    static_assert(alignof(T) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__, "a result needs no wider alignment than new gives");
    struct Chunk {
        std::atomic<Chunk*> next{nullptr};
        std::atomic<size_t> filled{0};  // cells written; the poster's release
        size_t capacity = 1;
        T* cells = nullptr;
    };

public:
    Result_queue() { first_.cells = reinterpret_cast<T*>(first_slot_); }
    Result_queue(const Result_queue&) = delete;
    Result_queue& operator=(const Result_queue&) = delete;
    ~Result_queue() {
        for (Chunk* c = head_; c;) {
            const size_t filled = c->filled.load(std::memory_order_acquire);
            for (size_t i = c == head_ ? head_at_ : 0; i < filled; ++i) c->cells[i].~T();
            Chunk* next = c->next.load(std::memory_order_acquire);
            if (c != &first_) Free(c);
            c = next;
        }
    }

    // The poster's.
    void push_back(T value) { emplace_back(std::move(value)); }
    // The poster's: the result is made in its slot, from `args` as braces take them.
    template <class... Args>
    void emplace_back(Args&&... args) {
        Chunk* t = tail_;
        const size_t filled = t->filled.load(std::memory_order_relaxed);
        if (filled < t->capacity) {
            new (&t->cells[filled]) T{std::forward<Args>(args)...};
            t->filled.store(filled + 1, std::memory_order_release);
            return;
        }
        Chunk* c = Make(std::min<size_t>(t->capacity * 4, 1024));
        try {
            new (&c->cells[0]) T{std::forward<Args>(args)...};
        } catch (...) {
            Free(c);
            throw;
        }
        c->filled.store(1, std::memory_order_relaxed);
        t->next.store(c, std::memory_order_release);  // from here the taker may free t
        tail_ = c;
    }

    // The taker's, when a result waits (!empty()): hands the oldest to
    // `take` in its slot (no copy, no move), then drops it, also when `take`
    // throws.
    template <class Take>
    void Take_front(Take&& take) {
        while (head_at_ == head_->capacity) {
            Chunk* next = head_->next.load(std::memory_order_acquire);
            if (head_ != &first_) Free(head_);
            head_ = next;
            head_at_ = 0;
        }
        struct Drop {
            T& slot;
            size_t& at;
            ~Drop() {
                slot.~T();
                ++at;
            }
        } drop{head_->cells[head_at_], head_at_};
        take(drop.slot);
    }
    // The taker's: no result waits.
    bool empty() const {
        if (head_at_ < head_->filled.load(std::memory_order_acquire)) return false;
        return head_at_ < head_->capacity || !head_->next.load(std::memory_order_acquire);
    }

    // Reading in place, while nobody posts or takes (tests).
    class const_iterator {
    public:
        const_iterator(const Chunk* c, size_t i) : c_(c), i_(i) { Settle(); }
        const T& operator*() const { return c_->cells[i_]; }
        const T* operator->() const { return &c_->cells[i_]; }
        const_iterator& operator++() {
            ++i_;
            Settle();
            return *this;
        }
        bool operator==(const const_iterator& o) const { return c_ == o.c_ && i_ == o.i_; }

    private:
        void Settle() {
            while (c_ && i_ == c_->filled.load() && c_->next.load()) {
                c_ = c_->next.load();
                i_ = 0;
            }
        }
        const Chunk* c_;
        size_t i_;
    };
    const_iterator begin() const { return const_iterator(head_, head_at_); }
    const_iterator end() const { return const_iterator(tail_, tail_->filled.load()); }
    size_t size() const {
        size_t n = 0;
        for (auto it = begin(); it != end(); ++it) ++n;
        return n;
    }

private:
    static Chunk* Make(size_t capacity) {
        void* block = ::operator new(Slots_at() + capacity * sizeof(T));
        auto* c = new (block) Chunk;
        c->capacity = capacity;
        c->cells = reinterpret_cast<T*>(static_cast<char*>(block) + Slots_at());
        return c;
    }
    static constexpr size_t Slots_at() { return (sizeof(Chunk) + alignof(T) - 1) / alignof(T) * alignof(T); }
    static void Free(Chunk* c) {
        c->~Chunk();
        ::operator delete(c);
    }

    Chunk first_;
    alignas(T) unsigned char first_slot_[sizeof(T)];
    Chunk* tail_ = &first_;  // the poster's
    Chunk* head_ = &first_;  // the taker's
    size_t head_at_ = 0;     // the taker's: the next slot of head_
};

}  // namespace kx_jobs

// The owner's side of any job (results aside). A default-made handle names no
// job: it answers "finished" and ignores requests.
class Job_handle {
public:
    bool Is_null() const { return !core_; }
    void Request_stop() const {
        if (core_) kx_jobs::Request_stop(*core_);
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
    kx_jobs::Core_ref core_;
};

template <class R>
class Job_context;

namespace kx_jobs {

// A job's shared state with results of type R. Made alone (no body), it lets
// a test run a body on its own thread: Job_context<R> c(core); ... core.results.
template <class R>
class Typed_core : public Core {
public:
    Result_queue<Job_result<R>> results;  // posted by the body, taken by the owner
};

// The core and its body in one allocation.
template <class R, class F>
class Body_core final : public Typed_core<R> {
public:
    explicit Body_core(F&& f) : body_(std::move(f)) {}
    explicit Body_core(const F& f) : body_(f) {}
    void Run_body() override;
    void Destroy() noexcept override {
        this->~Body_core();
        Block_give(this, sizeof(Body_core));
    }

private:
    std::optional<F> body_;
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
    // From the body's thread.
    void Post(R value, Os_error error) { typed_.results.emplace_back(std::move(value), std::move(error)); }
    // Most results carry no failure: theirs is made in place, moving no texts.
    void Post(R value) { typed_.results.emplace_back(std::move(value)); }

private:
    kx_jobs::Typed_core<R>& typed_;
};

template <class R, class F>
void kx_jobs::Body_core<R, F>::Run_body() {
    // What the body took along goes with the run, on this thread, however it ends.
    struct Drop {
        std::optional<F>& body;
        ~Drop() { body.reset(); }
    } drop{body_};
    Job_context<R> context(*this);
    (*body_)(context);
}

// The owner's handle on a job with results of type R. Copies name the same
// job; results are taken on one thread, the owner's.
template <class R>
class Job : public Job_handle {
public:
    Job() = default;
    // Starts the body, a callable taking Job_context<R>&, on the lane (it
    // may run before Start returns).
    template <class F>
    static Job Start(const Job_lane& lane, F&& body) {
        using Made = kx_jobs::Body_core<R, std::decay_t<F>>;
        static_assert(alignof(Made) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__, "a job's state needs no wider alignment than new gives");
        void* block = kx_jobs::Block_take(sizeof(Made));
        Made* core = nullptr;
        try {
            core = new (block) Made(std::forward<F>(body));
        } catch (...) {
            kx_jobs::Block_give(block, sizeof(Made));
            throw;
        }
        core->holders.store(2, std::memory_order_relaxed);  // this handle and the pool
        Job job;
        job.core_ = kx_jobs::Core_ref::Adopt(core);
        kx_jobs::Submit(core, lane);
        return job;
    }
    // Hands results to `take`, in the order they were posted, until none is
    // left or the budget is spent (at least one is taken when any waits).
    // Answers how many were taken.
    template <class Take>
    int64_t Drain(const Job_budget& budget, Take&& take) {
        kx_jobs::Typed_core<R>* const typed = Typed();
        if (!typed) return 0;
        int64_t n = 0;
        // The clock is looked at only when another result waits.
        while (!typed->results.empty()) {
            ++n;
            typed->results.Take_front(take);
            if (typed->results.empty() || budget.Spent()) break;
        }
        return n;
    }
    // Every result, without a budget (tests and jobs that wait for jobs).
    std::vector<Job_result<R>> Take_all() {
        std::vector<Job_result<R>> all;
        Drain(Job_budget(1e12), [&](Job_result<R>& r) { all.push_back(std::move(r)); });
        return all;
    }
    // Ended, and every result taken.
    bool Is_finished() {
        kx_jobs::Typed_core<R>* const typed = Typed();
        return !typed || (Is_ended() && typed->results.empty());
    }

private:
    // The core, typed (nullptr for no job, a moved-from handle too): Start
    // made it as one.
    kx_jobs::Typed_core<R>* Typed() const { return static_cast<kx_jobs::Typed_core<R>*>(core_.get()); }
};

// Jobs in the pool: queued or running.
int64_t Jobs_active();
// Worker threads in the pool (idle ones included).
int64_t Jobs_worker_count();
// The looks the pool's watcher has ended at running jobs, the stalls it
// marked set: two more than now is one made wholly after now.
int64_t Jobs_watch_rounds();
// Cancels every job (queued ones end at once, running ones are asked to stop
// and their questions answered kJob_cancelled) and waits at most wait_ms for
// the running ones to end. Answers true when none is left; a job stuck in the
// kernel is left behind, and the program exits without it.
bool Jobs_cancel_all(int64_t wait_ms);
// Waits at most wait_ms until a serial lane has no job queued or running, so
// work that must not be lost (the journal's writes) ends before the program
// cancels the rest. Answers true when the lane is free.
bool Jobs_finish_lane(const Job_lane& lane, int64_t wait_ms);
