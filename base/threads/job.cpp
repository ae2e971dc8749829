#include "base/threads/job.h"

#include <fcntl.h>
#include <linux/futex.h>
#include <pthread.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstring>
#include <condition_variable>
#include <ctime>
#include <map>
#include <memory>
#include <new>
#include <set>
#include <thread>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif

#include "base/system/held_call.h"
#include "base/system/os_calls.h"
#include "base/system/volumes.h"
#include "runtime/exceptions.h"

using kx_jobs::Asked;
using kx_jobs::Core;
using kx_jobs::Place;
using kx_jobs::State;

namespace kx_jobs {
class Core_list;
}
using kx_jobs::Core_list;

// What a job says to its owner beyond results, rarely: under g_asked_m.
struct kx_jobs::Asked {
    bool asking = false;
    bool answered = false;
    int answer = 0;
    Job_question question;
    Os_error failure;  // what ended the body by an exception
};

void kx_jobs::Core::Drop_asked() noexcept { delete asked.load(std::memory_order_relaxed); }

// Jobs in a queue of the pool, linked through their own cores (a job is in
// one queue at most), so queueing one takes no memory. Under the pool's lock.
class kx_jobs::Core_list {
public:
    bool empty() const { return !head_; }
    size_t size() const { return size_; }
    Core* front() const { return head_; }
    void push_back(Core* c, kx_jobs::Place place) {
        c->place = place;
        c->prev = tail_;
        c->next = nullptr;
        (tail_ ? tail_->next : head_) = c;
        tail_ = c;
        ++size_;
    }
    Core* pop_front() {
        Core* c = head_;
        remove(c);
        return c;
    }
    // Puts `c` before `at`, a job in this list (nullptr: at the end).
    void insert_before(Core* at, Core* c, kx_jobs::Place place) {
        if (!at) {
            push_back(c, place);
            return;
        }
        c->place = place;
        c->next = at;
        c->prev = at->prev;
        (at->prev ? at->prev->next : head_) = c;
        at->prev = c;
        ++size_;
    }
    // `c` is in this list.
    void remove(Core* c) {
        (c->prev ? c->prev->next : head_) = c->next;
        (c->next ? c->next->prev : tail_) = c->prev;
        c->prev = c->next = nullptr;
        c->place = Place::None;
        --size_;
    }
    // Empties the list into `out`, in order.
    template <class Out>
    void take_all(Out& out) {
        while (!empty()) out.push_back(pop_front());
    }

private:
    Core* head_ = nullptr;
    Core* tail_ = nullptr;
    size_t size_ = 0;
};

// A serial lane with a job ready or running; the jobs behind it wait here.
struct kx_jobs::Lane_record {
    std::string key;
    Core_list waiting;       // in start order, a user's actions first
    Core* holder = nullptr;  // the job running on it
    Core* lent_to = nullptr; // the user's action the holder lets run before its next call
};

// A worker thread: its calls through the seam, watched by the pool, and the
// job it runs (under the pool's lock).
struct kx_jobs::Worker {
    kx_os::Call_watch watch;
    Core* job = nullptr;
    void* pool = nullptr;
};

namespace {

// The one lock of every job's questions and failures: they are rare, and a
// job's state stays small without a lock of its own.
std::mutex g_asked_m;

// Under g_asked_m: the job's record, made when first needed.
kx_jobs::Asked& Asked_of(Core& core) {
    kx_jobs::Asked* a = core.asked.load(std::memory_order_relaxed);
    if (!a) {
        a = new kx_jobs::Asked();
        core.asked.store(a, std::memory_order_release);
    }
    return *a;
}

// Wakes whoever waits on the job, after a change it may wait for. Ordered
// with Wait_for's count: either the waiter sees the change, or this sees
// the waiter.
void Signal(Core& core) {
    if (core.waiters.load(std::memory_order_seq_cst) == 0) return;
    core.signal.fetch_add(1, std::memory_order_seq_cst);
    syscall(SYS_futex, reinterpret_cast<uint32_t*>(&core.signal), FUTEX_WAKE_PRIVATE, INT_MAX, nullptr, nullptr, 0);
}

// Waits until done() (looked at again after every signal), at most
// timeout_ms (-1: no limit). Answers done().
template <class Done>
bool Wait_for(Core& core, Done done, int64_t timeout_ms) {
    if (done()) return true;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    core.waiters.fetch_add(1, std::memory_order_seq_cst);
    bool ok = false;
    while (true) {
        const uint32_t seen = core.signal.load(std::memory_order_seq_cst);
        if (done()) {
            ok = true;
            break;
        }
        timespec left{};
        timespec* limit = nullptr;
        if (timeout_ms >= 0) {
            const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(until - std::chrono::steady_clock::now()).count();
            if (ns <= 0) break;
            left.tv_sec = static_cast<time_t>(ns / 1000000000);
            left.tv_nsec = static_cast<long>(ns % 1000000000);
            limit = &left;
        }
        syscall(SYS_futex, reinterpret_cast<uint32_t*>(&core.signal), FUTEX_WAIT_PRIVATE, seen, limit, nullptr, 0);
    }
    core.waiters.fetch_sub(1, std::memory_order_seq_cst);
    return ok;
}

// Idle workers beyond the base count leave after this long without work.
constexpr auto kIdle_exit = std::chrono::seconds(10);
// A worker out of work looks for more this long before it sleeps: jobs
// started in a row then find it awake, and their starts wake no thread.
constexpr auto kSpin = std::chrono::microseconds(50);

// A job asleep in the kernel on one file call this long (by the job clock)
// is held: its mounts stall, and a local one's worker no longer counts
// toward the pool's size. The watcher looks this often (steady time).
constexpr int64_t kHeld_ms = 250;
constexpr auto kWatch_every = std::chrono::milliseconds(100);

// The serial lane of the mount a path reaches (the path itself when no
// mount holds it). The mount's device is in the key: a mount made at the
// point of a hung one lazily unmounted must not queue behind the calls still
// held there.
std::string Mount_lane_key(std::string_view path, const Str& mount) {
    if (mount.Empty()) return "mount:" + std::string(path);
    return "mount:" + mount.Text() + "\t" + Mount_at_point_identity(mount.View());
}

int64_t Steady_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
std::atomic<int64_t (*)()> g_clock{&Steady_ms};

inline void Cpu_relax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
}

// The processors this process may run on (its affinity, not the machine's).
int64_t Usable_cpus() {
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0) return CPU_COUNT(&set);
    const unsigned hw = std::thread::hardware_concurrency();
    return hw == 0 ? 2 : hw;
}

// The descriptor is a pipe or a socket: a read there waits on another
// program, not on a disk.
bool Fd_is_stream(int fd) {
    char target[64];
    const ssize_t n = ::readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), target, sizeof target - 1);
    if (n <= 0) return false;
    const std::string_view t(target, static_cast<size_t>(n));
    return t.starts_with("pipe:") || t.starts_with("socket:");
}

// Which of a lane's jobs are a user's actions that go ahead of other work.
bool Lane_lends(const std::string& key) { return key.starts_with("mount:"); }

// The thread is asleep (in the kernel, waiting), not on or ready for a
// processor. Read from procfs directly: a look of the pool's, none of the
// jobs' own file calls.
bool Thread_sleeps(int32_t tid) {
    const std::string file = "/proc/self/task/" + std::to_string(tid) + "/stat";
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char buf[512];
    const ssize_t n = ::read(fd, buf, sizeof buf - 1);
    ::close(fd);
    if (n <= 0) return false;
    buf[n] = 0;
    const char* close_paren = strrchr(buf, ')');  // the name may hold blanks and parentheses
    if (!close_paren || close_paren[1] != ' ') return false;
    const char state = close_paren[2];
    return state == 'S' || state == 'D';
}

// ---------------------------------------------------------------------------
// Blocks for job states: free lists by size, a few on each thread and the
// rest shared.

constexpr size_t kBlock_step = 64;
constexpr size_t kBlock_classes = 16;  // up to 1 KiB; larger states come from the heap each time
constexpr size_t kBlock_local_max = 128;
constexpr size_t kBlock_batch = 64;    // moved between a thread's lists and the shared ones at once

// A kept block is out of bounds for AddressSanitizer until taken again, so a
// stale use of an ended job's state is still reported.
#if defined(__SANITIZE_ADDRESS__)
#define KX_BLOCK_KEPT(block, bytes) ASAN_POISON_MEMORY_REGION(block, bytes)
#define KX_BLOCK_TAKEN(block, bytes) ASAN_UNPOISON_MEMORY_REGION(block, bytes)
#else
#define KX_BLOCK_KEPT(block, bytes) ((void)(block), (void)(bytes))
#define KX_BLOCK_TAKEN(block, bytes) ((void)(block), (void)(bytes))
#endif

// Free blocks of one size. Their addresses are kept beside them, not in
// them: taking one reads no cold memory.
struct Block_list {
    std::vector<void*> blocks;
    size_t count() const { return blocks.size(); }
    // Moves up to n blocks to `to`.
    void Move(Block_list& to, size_t n) {
        n = std::min(n, blocks.size());
        to.blocks.insert(to.blocks.end(), blocks.end() - static_cast<std::ptrdiff_t>(n), blocks.end());
        blocks.resize(blocks.size() - n);
    }
};

class Shared_blocks {
public:
    void Give(size_t c, Block_list& from, size_t n) {
        std::lock_guard<std::mutex> l(m_);
        from.Move(lists_[c], n);
        counts_[c].store(lists_[c].count(), std::memory_order_relaxed);
    }
    void Take(size_t c, Block_list& to, size_t n) {
        // A burst of new jobs finds none kept here, and takes no lock to see it
        // (a stale look only means a block from the heap).
        if (counts_[c].load(std::memory_order_relaxed) == 0) return;
        std::lock_guard<std::mutex> l(m_);
        lists_[c].Move(to, n);
        counts_[c].store(lists_[c].count(), std::memory_order_relaxed);
    }
    void Trim() {
        Block_list all[kBlock_classes];
        {
            std::lock_guard<std::mutex> l(m_);
            for (size_t c = 0; c < kBlock_classes; ++c) {
                std::swap(all[c], lists_[c]);
                counts_[c].store(0, std::memory_order_relaxed);
            }
        }
        for (size_t c = 0; c < kBlock_classes; ++c) {
            for (void* block : all[c].blocks) {
                KX_BLOCK_TAKEN(block, (c + 1) * kBlock_step);
                ::operator delete(block);
            }
        }
    }

private:
    std::mutex m_;
    Block_list lists_[kBlock_classes];
    std::atomic<size_t> counts_[kBlock_classes] = {};  // lists_[c].count(), for a look without the lock
};

Shared_blocks& The_shared_blocks() {
    static Shared_blocks* blocks = new Shared_blocks();  // never destroyed: threads give theirs back at their end
    return *blocks;
}

// Set once this thread's lists are gone (its end): a job state dropped
// later (a static at exit) goes straight back to the heap.
thread_local bool t_blocks_gone = false;

struct Thread_blocks;
// This thread's lists, reached without the check that a thread_local with a
// destructor costs at every use: set at the first use, cleared at the end.
thread_local Thread_blocks* t_mine = nullptr;

struct Thread_blocks {
    Block_list lists[kBlock_classes];
    ~Thread_blocks() {
        t_blocks_gone = true;
        t_mine = nullptr;
        for (size_t c = 0; c < kBlock_classes; ++c) {
            try {
                The_shared_blocks().Give(c, lists[c], lists[c].count());
            } catch (const std::bad_alloc&) {
                for (void* block : lists[c].blocks) {
                    KX_BLOCK_TAKEN(block, (c + 1) * kBlock_step);
                    ::operator delete(block);
                }
            }
        }
    }
};
thread_local Thread_blocks t_blocks;

// The lists of class c on this thread; nullptr once the thread's lists are gone.
inline Block_list* Mine(size_t c) {
    Thread_blocks* m = t_mine;
    if (!m) [[unlikely]] {
        if (t_blocks_gone) return nullptr;
        m = t_mine = &t_blocks;
    }
    return &m->lists[c];
}

// The pool. Made once and never destroyed: a worker stuck in the kernel at
// exit still refers to it, and the process ends around it. It holds a share
// of every job from its start until the job has ended and left its queues.
class Pool {
public:
    Pool() : cpus_(Usable_cpus()), base_(std::clamp<int64_t>(cpus_, 2, 8)) {}

    void Submit(Core* core, const Job_lane& lane) {
        core->first = lane.first || lane.ahead;
        core->ahead = lane.ahead && !lane.first;
        // Its paths go along for the worker's look, its mounts for the
        // watcher; without the memory for them, the job runs where it was
        // started, and stalls nothing.
        if (!lane.paths.empty() || !lane.mounts.empty()) {
            try {
                core->reach = new kx_jobs::Reach{lane.serial ? std::vector<std::string>() : lane.paths, lane.mounts};
            } catch (const std::bad_alloc&) {
            }
        }
        if (lane.serial) {
            Submit_serial(core, lane);
            return;
        }
        // A local job goes on the incoming stack without the lock.
        active_.fetch_add(1, std::memory_order_relaxed);
        Core* head = incoming_.load(std::memory_order_relaxed);
        do {
            core->next = head;
        } while (!incoming_.compare_exchange_weak(head, core, std::memory_order_seq_cst, std::memory_order_relaxed));
        // No wake is needed while a worker looks for work, or while every
        // worker is busy and no other may be made: each looks at the stack
        // again before it sleeps, after counting itself (so either it sees
        // this job, or this sees it counted).
        if (searching_.load(std::memory_order_seq_cst) > 0) return;
        if (sleepers_.load(std::memory_order_seq_cst) == 0 && !room_.load(std::memory_order_seq_cst)) return;
        Wake_for_started();
    }

    // A queued job leaves the queue and ends without running.
    void Cancel_queued(Core& core) {
        if (core.state.load() != State::Queued) return;
        std::unique_lock<std::mutex> l(m_);
        Collect();
        // Where it is, looked at under the lock: a worker may have taken it
        // meanwhile, or run it to its end and freed its lane's record.
        if (core.place == Place::Ready) {
            Remove_ready(&core);
            // It held its lane (or was lent it): the lane goes on.
            if (core.lane) Lane_done(&core);
        } else if (core.place == Place::Lane_waiting) {
            core.lane->waiting.remove(&core);
        } else {
            return;  // taken by a worker meanwhile, which sees the stop
        }
        core.lane = nullptr;  // out of every queue, and its record may be gone
        if (active_.fetch_sub(1) == 1) idle_cv_.notify_all();
        Unlock_and_wake(l);
        End(core);
        kx_jobs::Let_go(&core);  // the pool's share; the caller holds its own
    }

    // A job waiting for the user holds its worker as long as a stuck one.
    void Note_asking(int64_t delta) {
        std::unique_lock<std::mutex> l(m_);
        asking_ += delta;
        Update_room();
        if (delta > 0) Wake_for_work();
        Unlock_and_wake(l);
    }

    bool Cancel_all(int64_t wait_ms) {
        // Every queued job leaves its queue at once, and ends without running.
        std::vector<Core*> queued;    // with the pool's shares
        std::vector<Core*> running;   // with a share each, taken here
        {
            std::lock_guard<std::mutex> l(m_);
            Collect();
            for (auto& [key, lane] : lanes_) lane.waiting.take_all(queued);
            for (Core* c = ready_.front(); c; c = c->next) {
                if (!c->lane) continue;
                if (c->lane->lent_to == c) {
                    c->lane->lent_to = nullptr;  // its holder, running, goes on
                    lend_cv_.notify_all();
                } else {
                    lanes_.erase(c->lane->key);  // it held its lane, and nothing waits behind it now
                }
            }
            ready_.take_all(queued);
            lane_free_cv_.notify_all();
            ready_count_.store(0, std::memory_order_relaxed);
            for (Core* c : queued) c->lane = nullptr;  // out of every queue: a cancel finds it in none
            active_.fetch_sub(static_cast<int64_t>(queued.size()));
            running.reserve(running_.size());
            for (Core* c = running_.front(); c; c = c->next) {
                kx_jobs::Hold(c);
                running.push_back(c);
            }
        }
        for (Core* c : queued) {
            c->control.stop.store(true);
            End(*c);
            kx_jobs::Let_go(c);
        }
        for (Core* c : running) {
            kx_jobs::Request_stop(*c);
            kx_jobs::Let_go(c);
        }
        // The jobs that started meanwhile were asked too: their cores were
        // in one of the lists when they were taken.
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms);
        std::unique_lock<std::mutex> l(m_);
        return idle_cv_.wait_until(l, until, [&] { return active_ == 0; });
    }

    bool Finish_lane(const std::string& key, int64_t wait_ms) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms);
        std::unique_lock<std::mutex> l(m_);
        return lane_free_cv_.wait_until(l, until, [&] { return lanes_.find(key) == lanes_.end(); });
    }

    int64_t Active() { return active_.load(); }
    int64_t Watch_rounds() const { return watch_rounds_.load(std::memory_order_acquire); }
    int64_t Workers() {
        std::lock_guard<std::mutex> l(m_);
        return workers_;
    }

    static void End(Core& core) {
        core.state.store(State::Ended, std::memory_order_seq_cst);
        Signal(core);
    }

private:
    // Apart from the start's common path, which then saves no registers.
    [[gnu::noinline]] void Wake_for_started() {
        std::unique_lock<std::mutex> l(m_);
        Wake_for_work();
        Unlock_and_wake(l);
    }

    // A job of a serial lane: ready when the lane is free, else behind its jobs.
    [[gnu::noinline]] void Submit_serial(Core* core, const Job_lane& lane) {
        std::unique_lock<std::mutex> l(m_);
        if (!Queue_on_lane(core, lane.key)) {
            l.unlock();
            End(*core);  // never queued: it ends as a cancelled one does
            kx_jobs::Let_go(core);
            throw std::bad_alloc();
        }
        active_.fetch_add(1, std::memory_order_relaxed);
        Unlock_and_wake(l);
    }

    // Under m_: the job joins the serial lane of `key`, ready when the lane is
    // free, else behind its jobs. False when there is no memory for the lane.
    bool Queue_on_lane(Core* core, const std::string& key) {
        kx_jobs::Lane_record* record = nullptr;
        bool made = false;
        try {
            auto [at, fresh] = lanes_.try_emplace(key);
            record = &at->second;
            made = fresh;
            if (made) record->key = key;
        } catch (const std::bad_alloc&) {
            if (made) lanes_.erase(key);
            return false;
        }
        core->lane = record;
        if (made) {
            Make_ready(core);
        } else if (!core->first) {
            record->waiting.push_back(core, Place::Lane_waiting);
        } else {
            // Behind the user's actions queued before it, ahead of other work.
            Core* before = record->waiting.front();
            while (before && before->first) before = before->next;
            record->waiting.insert_before(before, core, Place::Lane_waiting);
            Ask_turn(record);
        }
        return true;
    }

    // A user's action keeps its lane to its end; other work (and work
    // ahead) lends it to the user's actions waiting there.
    static bool Keeps_lane(const Core& job) { return job.first && !job.ahead; }

    // Under m_: the holder of the lane, when it runs other work, lets the
    // first of the user's actions waiting there go before its next call.
    static void Ask_turn(kx_jobs::Lane_record* lane) {
        Core* holder = lane->holder;
        if (!holder || Keeps_lane(*holder) || lane->lent_to || !holder->worker || !Lane_lends(lane->key)) return;
        if (lane->waiting.empty() || !lane->waiting.front()->first) return;
        holder->worker->watch.turn_wanted.store(true, std::memory_order_release);
    }

    // On a worker, at its next call through the seam: lends its lane to the
    // user's actions waiting there, one after another, and goes on after them.
    static void Give_turn(kx_os::Call_watch* watch) {
        watch->turn_wanted.store(false, std::memory_order_relaxed);
        auto* worker = static_cast<kx_jobs::Worker*>(watch->owner);
        Pool& pool = *static_cast<Pool*>(worker->pool);
        std::unique_lock<std::mutex> l(pool.m_);
        Core* const job = worker->job;
        kx_jobs::Lane_record* const lane = job ? job->lane : nullptr;
        if (!lane || lane->holder != job || Keeps_lane(*job)) {
            pool.Unlock_and_wake(l);
            return;
        }
        while (!job->control.stop.load() && !lane->lent_to && !lane->waiting.empty() && lane->waiting.front()->first) {
            Core* const turn = lane->waiting.pop_front();
            lane->lent_to = turn;
            pool.Make_ready(turn);
            pool.Unlock_and_wake(l);
            l.lock();
            pool.lend_cv_.wait(l, [&] { return lane->lent_to != turn; });
        }
        pool.Unlock_and_wake(l);
    }

    // On the worker, out of the lock, before a local job's body: the serial
    // lane its paths lead to now, when one reaches a mount that may block (a
    // link changed or a mount appeared since its start chose the lane). Its
    // look may wait on what the start's walk could not foresee; the job is
    // among the running ones meanwhile, so the watcher counts it as stuck.
    // `mounts` gets the mounts that may block it reached.
    static bool Lane_reached(const std::vector<std::string>& paths, std::string& key, std::vector<std::string>& mounts) {
        key.clear();
        try {
            for (const std::string& path : paths) {
                Str mount;
                if (!Blocking_mount_reached(path, mount)) continue;
                if (!mount.Empty()) mounts.push_back(mount.Text());
                const std::string lane = Mount_lane_key(path, mount);
                if (key == lane) continue;
                // Two ends on different mounts share a lane of the pair, as the start makes it.
                key += key.empty() ? lane : "\n" + lane;
            }
        } catch (...) {
            key.clear();  // the look failed (no memory): the job runs where it was started
        }
        return !key.empty();
    }

    // Under m_: the job may start now.
    void Make_ready(Core* core) {
        ready_.push_back(core, Place::Ready);
        ready_count_.store(ready_.size(), std::memory_order_relaxed);
        Wake_for_work();
    }
    void Remove_ready(Core* core) {
        ready_.remove(core);
        ready_count_.store(ready_.size(), std::memory_order_relaxed);
    }

    // Under m_: the jobs on the incoming stack join the ready ones, oldest
    // first. The look is ordered after the caller's change of the counts a
    // starter reads (searching_, sleepers_, room_).
    void Collect() {
        if (!incoming_.load(std::memory_order_seq_cst)) return;
        Core* c = incoming_.exchange(nullptr, std::memory_order_seq_cst);
        Core* oldest_first = nullptr;
        while (c) {
            Core* const next = c->next;
            c->next = oldest_first;
            oldest_first = c;
            c = next;
        }
        while (oldest_first) {
            Core* const next = oldest_first->next;
            ready_.push_back(oldest_first, Place::Ready);
            oldest_first = next;
        }
        ready_count_.store(ready_.size(), std::memory_order_relaxed);
    }
    // Under m_: the ready jobs, the incoming ones among them, are none.
    bool No_ready() {
        Collect();
        return ready_.empty();
    }

    // Under m_: how many workers the pool may have now.
    int64_t Limit() const { return std::min(kJobs_worker_ceiling, base_ + running_serial_ + asking_ + stuck_); }
    // Under m_, after a change of the worker count or its limit.
    void Update_room() { room_.store(workers_ < Limit(), std::memory_order_seq_cst); }

    // The watcher: while jobs run, looks every kWatch_every for jobs held in
    // the kernel on one file call for kHeld_ms. Their mounts stall (their
    // later jobs take the mount's lane) until no job is held there, and a
    // held local job lets a worker be made in its place (a hung mount reached
    // through a path thought local would else take every worker, one job at
    // a time). Waits on a lock, a child or a user's answer are no file call.
    static void* Watch_main(void* self) {
        static_cast<Pool*>(self)->Watch();
        return nullptr;
    }
    void Watch() {
        std::unique_lock<std::mutex> l(m_);
        // What each held call was charged so far, by its worker's watch and
        // the call's own mark: kept while the call is held.
        using Call_key = std::pair<const kx_os::Call_watch*, uint64_t>;
        std::map<Call_key, std::vector<std::string>> charged;
        while (true) {
            watch_cv_.wait(l, [&] { return !running_.empty() || !stalled_.empty(); });
            watch_cv_.wait_for(l, kWatch_every);
            const int64_t now = Job_clock_ms();
            int64_t stuck = 0;
            // Each held job: what its call showed (read while its worker is
            // sure to be there), and the mounts it was started for.
            struct Held_call {
                Call_key key;
                kx_os::Call_seen seen;
                std::vector<std::string> mounts;
            };
            std::vector<Held_call> held;
            for (Core* c = running_.front(); c; c = c->next) {
                if (!Held(*c, now)) continue;
                if (!c->lane) ++stuck;
                held.push_back({Call_key(&c->worker->watch, c->seen_call), kx_os::Call_watch_seen(c->worker->watch),
                                c->reach ? c->reach->mounts : std::vector<std::string>()});
            }
            std::erase_if(charged, [&](const auto& e) {
                return std::none_of(held.begin(), held.end(), [&](const Held_call& h) { return h.key == e.first; });
            });
            std::set<std::string> stalled;
            if (!held.empty()) {
                // A stall is charged to the mounts the held call may be in
                // (a local folder's link leads onto a hung mount): the local
                // mount it was started for stays local, so other local work
                // goes on. Found outside the lock: the look walks local links.
                Unlock_and_wake(l);
                for (const Held_call& h : held) {
                    std::vector<std::string>& before = charged[h.key];
                    const std::vector<std::string> reached = Held_call_mounts(h.seen, before);
                    if (!reached.empty()) before = reached;
                    stalled.insert(before.empty() ? h.mounts.begin() : before.begin(),
                                   before.empty() ? h.mounts.end() : before.end());
                }
                l.lock();
            }
            if (stalled != stalled_) {
                std::vector<std::pair<std::string, bool>> marks;
                for (const std::string& m : stalled)
                    if (!stalled_.count(m)) marks.emplace_back(m, true);
                for (const std::string& m : stalled_)
                    if (!stalled.count(m)) marks.emplace_back(m, false);
                stalled_.swap(stalled);
                Unlock_and_wake(l);
                for (const auto& [mount, on] : marks) Mount_stalled_set(mount, on);
                l.lock();
            }
            watch_rounds_.fetch_add(1, std::memory_order_release);
            if (stuck == stuck_) continue;
            stuck_ = stuck;
            Update_room();
            Wake_for_work();
            Unlock_and_wake(l);
            l.lock();
        }
    }
    // Under m_: the job has been in one file call through the seam for
    // kHeld_ms, asleep in the kernel.
    static bool Held(Core& c, int64_t now) {
        if (!c.worker) return false;
        const kx_os::Call_watch& w = c.worker->watch;
        const uint64_t call = w.state.load(std::memory_order_acquire);
        const kx_os::Call kind = kx_os::Call_watch_kind(call);
        if (call != c.seen_call) {
            c.seen_call = call;
            c.seen_since_ms = now;
            return false;
        }
        if (kind == kx_os::Call::Count || kind == kx_os::Call::Lock || now - c.seen_since_ms < kHeld_ms) return false;
        const int fd = w.fd.load(std::memory_order_relaxed);
        return (fd < 0 || !Fd_is_stream(fd)) && Thread_sleeps(c.run_tid);
    }
    // Under m_: the watcher runs from the first job on.
    void Start_watch() {
        if (watching_) return;
        pthread_attr_t attr;
        pthread_attr_init(&attr);
        pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
        pthread_t t;
        watching_ = pthread_create(&t, &attr, &Pool::Watch_main, this) == 0;
        pthread_attr_destroy(&attr);
    }

    // Under m_: a worker for the ready jobs. None is woken while one looks
    // for work or was woken already (it wakes the next when it finds more
    // work than it takes). A worker is made when none is idle, up to the
    // base count plus one per running serial job and per job waiting for an
    // answer (each may wait long, and must not starve the other lanes).
    void Wake_for_work() {
        if (No_ready() || searching_.load(std::memory_order_relaxed) > 0 || waking_ > 0) return;
        if (sleepers_.load(std::memory_order_relaxed) > waking_) {
            ++waking_;
            ++to_notify_;
            return;
        }
        if (workers_ < Limit() && static_cast<int64_t>(ready_.size()) > starting_) Spawn();
    }

    // Leaves the lock, then sends the wakes decided under it (a worker woken
    // inside would only wait for the lock).
    void Unlock_and_wake(std::unique_lock<std::mutex>& l) {
        int64_t n = to_notify_;
        to_notify_ = 0;
        l.unlock();
        for (; n > 0; --n) work_cv_.notify_one();
    }

    void Spawn() {
        pthread_attr_t attr;
        pthread_attr_init(&attr);
        pthread_attr_setstacksize(&attr, static_cast<size_t>(kThread_stack_size));
        pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
        pthread_t t;
        ++workers_;
        ++starting_;
        if (pthread_create(&t, &attr, &Pool::Thread_main, this) != 0) {
            // No thread to be had: the jobs wait for a worker that has one.
            --workers_;
            --starting_;
        }
        Update_room();
        pthread_attr_destroy(&attr);
    }

    static void* Thread_main(void* self) {
        static_cast<Pool*>(self)->Work();
        return nullptr;
    }

    // Out of the lock: whether work came within the spin time.
    bool Spin_for_work() {
        const auto until = std::chrono::steady_clock::now() + kSpin;
        while (true) {
            for (int i = 0; i < 64; ++i) {
                if (ready_count_.load(std::memory_order_relaxed) > 0 || incoming_.load(std::memory_order_relaxed)) return true;
                Cpu_relax();
            }
            if (std::chrono::steady_clock::now() >= until) return false;
        }
    }

    // Under m_ (held through the call): waits until a job is ready. False
    // when this worker should leave instead.
    bool Wait_for_work(std::unique_lock<std::mutex>& l) {
        bool spun = false;
        while (No_ready()) {
            // A spinner takes a processor: only while one is left over for
            // the running jobs and the thread that starts them.
            if (!spun && searching_.load(std::memory_order_relaxed) == 0 &&
                static_cast<int64_t>(running_.size()) + 1 < cpus_) {
                spun = true;
                searching_.fetch_add(1, std::memory_order_seq_cst);
                Unlock_and_wake(l);
                Spin_for_work();
                l.lock();
                searching_.fetch_sub(1, std::memory_order_seq_cst);
                continue;  // and looks again, after it no longer counts
            }
            if (to_notify_ > 0) {
                Unlock_and_wake(l);
                l.lock();
                continue;
            }
            // Counted before the last look: a job started from here on wakes it.
            sleepers_.fetch_add(1, std::memory_order_seq_cst);
            if (!No_ready()) {
                sleepers_.fetch_sub(1, std::memory_order_seq_cst);
                break;
            }
            const bool timed_out = work_cv_.wait_for(l, kIdle_exit) == std::cv_status::timeout;
            sleepers_.fetch_sub(1, std::memory_order_seq_cst);
            if (waking_ > 0) --waking_;
            if (timed_out && No_ready()) {
                if (workers_ > base_) {
                    --workers_;
                    Update_room();
                    Wake_for_work();  // the room it leaves may serve a job that came meanwhile
                    return false;
                }
                // No job for a while: the kept blocks go back to the heap.
                Unlock_and_wake(l);
                kx_jobs::Block_trim();
                l.lock();
            }
        }
        return true;
    }

    void Work() {
        kx_jobs::Worker worker;
        worker.pool = this;
        worker.watch.owner = &worker;
        worker.watch.on_turn = &Pool::Give_turn;
        kx_os::Call_watch_here(&worker.watch);
        std::unique_lock<std::mutex> l(m_);
        --starting_;
        while (Wait_for_work(l)) {
            Core* const job = ready_.front();
            Remove_ready(job);
            if (job->lane) {
                ++running_serial_;
                Update_room();
                // A lane lent to a user's action keeps its holder.
                if (job->lane->lent_to != job) job->lane->holder = job;
            }
            // More work than this worker takes: the next idle one comes.
            Wake_for_work();
            if (running_.empty()) watch_cv_.notify_one();
            job->run_since_ms = Steady_ms();
            job->run_tid = static_cast<int32_t>(gettid());
            job->worker = &worker;
            job->seen_call = 0;
            worker.job = job;
            running_.push_back(job, Place::Running);
            if (job->lane) Ask_turn(job->lane);
            Start_watch();
            Unlock_and_wake(l);
            if (job->reach && !job->lane && !job->reach->paths.empty()) {
                std::string key;
                std::vector<std::string> mounts;
                if (!job->control.stop.load() && Lane_reached(job->reach->paths, key, mounts)) {
                    l.lock();
                    // Held there, it stalls those mounts, not the local ones it was started for.
                    job->reach->mounts.swap(mounts);
                    // A cancel that came meanwhile saw it running: it ends below.
                    if (!job->control.stop.load()) {
                        running_.remove(job);
                        job->worker = nullptr;
                        worker.job = nullptr;
                        if (Queue_on_lane(job, key)) continue;  // the lane's worker runs it
                        job->worker = &worker;
                        worker.job = job;
                        running_.push_back(job, Place::Running);
                    }
                    Unlock_and_wake(l);
                }
            }
            // Out of every queue now, so a cancel no longer looks for it.
            job->state.store(State::Running, std::memory_order_release);
            // A job cancelled while it waited ends here without its body.
            const bool run = !job->control.stop.load();
            if (run) Run(*job);
            End(*job);
            l.lock();
            running_.remove(job);
            job->worker = nullptr;
            worker.job = nullptr;
            worker.watch.turn_wanted.store(false, std::memory_order_relaxed);
            if (job->lane) {
                --running_serial_;
                Update_room();
                Lane_done(job);
                job->lane = nullptr;  // the record may be gone now
            }
            if (active_.fetch_sub(1) == 1) idle_cv_.notify_all();
            // Out of every list: the pool lets go. When that was the last
            // share, the job's state goes out of the lock.
            if (job->holders.fetch_sub(1, std::memory_order_acq_rel) == 1) {
                Unlock_and_wake(l);
                job->Destroy();
                l.lock();
            }
        }
        Unlock_and_wake(l);
        kx_os::Call_watch_here(nullptr);
    }

    // Under m_: a job of the lane ended (or left it, cancelled while ready).
    // A lent lane goes back to its holder; else the next job is ready, or
    // the lane is free.
    void Lane_done(Core* job) {
        kx_jobs::Lane_record* const lane = job->lane;
        if (lane->lent_to == job) {
            lane->lent_to = nullptr;
            lend_cv_.notify_all();
            return;
        }
        if (lane->holder == job) lane->holder = nullptr;
        Next_of_lane(lane);
    }

    // Under m_: the lane's next job is ready, or the lane is free.
    void Next_of_lane(kx_jobs::Lane_record* lane) {
        if (lane->waiting.empty()) {
            lanes_.erase(lane->key);
            lane_free_cv_.notify_all();
            return;
        }
        Make_ready(lane->waiting.pop_front());
    }

    static void Run(Core& core) {
        // The outermost guarded call of the worker: whatever the body raises
        // ends this job alone and is kept for the owner.
        try {
            Depth_guard depth;
            core.Run_body();
        } catch (const Os_exception& e) {
            Error_log_add(e);
            std::lock_guard<std::mutex> l(g_asked_m);
            Asked_of(core).failure = e.Error();
        } catch (const std::exception& e) {
            Error_log_add(e);
            std::lock_guard<std::mutex> l(g_asked_m);
            Asked_of(core).failure = Os_error{-1, "job", std::string(), e.what()};
        }
    }

    std::mutex m_;
    std::condition_variable work_cv_;
    std::condition_variable idle_cv_;
    std::condition_variable lane_free_cv_;  // a serial lane became free
    std::condition_variable lend_cv_;       // a lane lent to a user's action came back
    Core_list ready_;
    std::atomic<size_t> ready_count_{0};  // ready_.size(), for a spinning worker's look without the lock
    std::map<std::string, kx_jobs::Lane_record> lanes_;  // the busy serial lanes
    Core_list running_;
    const int64_t cpus_;  // processors this process may run on
    const int64_t base_;
    int64_t workers_ = 0;
    int64_t starting_ = 0;  // made, not yet waiting for work
    // Read by starters without the lock; changed under it.
    std::atomic<Core*> incoming_{nullptr};   // local jobs started, newest first
    std::atomic<int64_t> sleepers_{0};       // asleep (or about to be), waiting for work
    std::atomic<int64_t> searching_{0};      // out of work, looking for more before it sleeps
    std::atomic<bool> room_{true};           // workers_ is below its limit: another may be made
    std::atomic<int64_t> active_{0};
    std::atomic<int64_t> watch_rounds_{0};  // the watcher's looks ended, its marks set
    int64_t waking_ = 0;    // woken, not yet back in the lock
    int64_t to_notify_ = 0; // wakes decided under the lock, sent after it
    int64_t running_serial_ = 0;
    int64_t asking_ = 0;
    int64_t stuck_ = 0;       // local jobs held in the kernel, at the watcher's last look
    std::set<std::string> stalled_;  // the mounts the watcher marked stalled
    bool watching_ = false;
    std::condition_variable watch_cv_;
};

Pool* g_pool = nullptr;
std::once_flag g_pool_once;

// A forked child has only the thread that forked: the pool's workers, and
// the jobs they ran, stayed with the parent. The child makes a pool of its
// own at its first job (the old one is left as it was, unused). The handler
// itself only marks it: a child forked from a threaded process may not
// allocate before it calls exec (another thread may have held the
// allocator's lock, as when a library forks a helper program).
std::atomic<bool> g_pool_forked{false};
void Pool_after_fork() { g_pool_forked.store(true, std::memory_order_relaxed); }

inline Pool& The_pool() {
    std::call_once(g_pool_once, [] {
        g_pool = new Pool();  // never destroyed; see Pool
        pthread_atfork(nullptr, nullptr, &Pool_after_fork);
    });
    if (g_pool_forked.load(std::memory_order_relaxed)) [[unlikely]] {
        // Only the forking thread runs in the child yet: no other caller here.
        g_pool_forked.store(false, std::memory_order_relaxed);
        g_pool = new Pool();
    }
    return *g_pool;
}

}  // namespace

// ---------------------------------------------------------------------------
// Blocks for job states

void* kx_jobs::Block_take(size_t bytes) {
    const size_t c = (bytes + kBlock_step - 1) / kBlock_step - 1;
    if (c >= kBlock_classes) return ::operator new(bytes);
    // Always the class's whole size: another thread may keep it for another state.
    Block_list* list = Mine(c);
    if (!list) return ::operator new((c + 1) * kBlock_step);
    std::vector<void*>& mine = list->blocks;
    if (mine.empty()) The_shared_blocks().Take(c, *list, kBlock_batch);
    if (mine.empty()) return ::operator new((c + 1) * kBlock_step);
    void* block = mine.back();
    mine.pop_back();
    KX_BLOCK_TAKEN(block, (c + 1) * kBlock_step);
    return block;
}

void kx_jobs::Block_give(void* block, size_t bytes) noexcept {
    const size_t c = (bytes + kBlock_step - 1) / kBlock_step - 1;
    Block_list* list = c < kBlock_classes ? Mine(c) : nullptr;
    if (!list) {
        ::operator delete(block);
        return;
    }
    Block_list& mine = *list;
    try {
        mine.blocks.push_back(block);
        KX_BLOCK_KEPT(block, (c + 1) * kBlock_step);
    } catch (const std::bad_alloc&) {
        ::operator delete(block);  // no room to keep it
        return;
    }
    if (mine.count() > kBlock_local_max) {
        try {
            The_shared_blocks().Give(c, mine, kBlock_batch);
        } catch (const std::bad_alloc&) {
            // They stay here.
        }
    }
}

void kx_jobs::Block_trim() { The_shared_blocks().Trim(); }

// ---------------------------------------------------------------------------
// Lanes and the clock

Job_lane Job_lane_of_path(std::string_view path) {
    Str mount;
    if (!May_block_where(path, mount)) {
        Job_lane local;
        // Only a file-system path is looked at again ("computer:" reaches none).
        if (!path.empty() && path[0] == '/') local.paths.emplace_back(path);
        if (!mount.Empty()) local.mounts.push_back(mount.Text());
        return local;
    }
    Job_lane serial{Mount_lane_key(path, mount), true};
    if (!mount.Empty()) serial.mounts.push_back(mount.Text());
    return serial;
}

Job_lane Job_lane_of_paths(std::string_view from, std::string_view to) {
    Job_lane a = Job_lane_of_path(from);
    Job_lane b = Job_lane_of_path(to);
    if (!a.serial && !b.serial) {
        a.paths.insert(a.paths.end(), b.paths.begin(), b.paths.end());
        for (std::string& m : b.mounts)
            if (std::find(a.mounts.begin(), a.mounts.end(), m) == a.mounts.end()) a.mounts.push_back(std::move(m));
        return a;
    }
    if (!a.serial || a.key == b.key) return b;
    if (!b.serial) return a;
    return Job_lane{a.key + "\n" + b.key, true};
}

Job_lane Job_lane_named(std::string_view name) { return Job_lane{"named:" + std::string(name), true}; }

int64_t Job_clock_ms() { return g_clock.load(std::memory_order_relaxed)(); }
void Job_clock_set(int64_t (*clock)()) { g_clock.store(clock ? clock : &Steady_ms); }

// ---------------------------------------------------------------------------
// The control channel and questions

void kx_jobs::Submit(Core* core, const Job_lane& lane) { The_pool().Submit(core, lane); }

void kx_jobs::Request_stop(Core& core) {
    core.control.stop.store(true, std::memory_order_seq_cst);
    Signal(core);
    The_pool().Cancel_queued(core);
}

void kx_jobs::Request_pause(Core& core, bool pause) {
    core.control.pause.store(pause, std::memory_order_seq_cst);
    Signal(core);
}

bool kx_jobs::Go_on(Core& core) {
    if (core.control.pause.load())
        Wait_for(core, [&] { return !core.control.pause.load() || core.control.stop.load(); }, -1);
    return !core.control.stop.load();
}

int kx_jobs::Ask(Core& core, Job_question question) {
    if (core.control.stop.load()) return kJob_cancelled;
    {
        std::lock_guard<std::mutex> l(g_asked_m);
        Asked& a = Asked_of(core);
        a.question = std::move(question);
        a.asking = true;
        a.answered = false;
    }
    // Counted while it waits: a job waiting for the user holds its worker.
    The_pool().Note_asking(1);
    Wait_for(core, [&] {
        if (core.control.stop.load()) return true;
        std::lock_guard<std::mutex> l(g_asked_m);
        return Asked_of(core).answered;
    }, -1);
    The_pool().Note_asking(-1);
    std::lock_guard<std::mutex> l(g_asked_m);
    Asked& a = Asked_of(core);
    a.asking = false;
    // A cancel wins over an answer that came with it: the job ends either way.
    return core.control.stop.load() ? kJob_cancelled : a.answer;
}

bool kx_jobs::Wait_ended(Core& core, int64_t timeout_ms) {
    // A job about to end is looked at a little before sleeping on it.
    for (int i = 0; i < 256; ++i) {
        if (core.state.load(std::memory_order_acquire) == State::Ended) return true;
        Cpu_relax();
    }
    return Wait_for(core, [&] { return core.state.load(std::memory_order_seq_cst) == State::Ended; }, std::max<int64_t>(timeout_ms, 0));
}

Os_error Job_handle::Failure() const {
    if (!core_ || !core_->asked.load(std::memory_order_acquire)) return Os_error();
    std::lock_guard<std::mutex> l(g_asked_m);
    return Asked_of(*core_).failure;
}

bool Job_handle::Has_question() const {
    if (!core_ || !core_->asked.load(std::memory_order_acquire)) return false;
    std::lock_guard<std::mutex> l(g_asked_m);
    const Asked& a = Asked_of(*core_);
    return a.asking && !a.answered;
}

Job_question Job_handle::Question() const {
    if (!core_ || !core_->asked.load(std::memory_order_acquire)) return Job_question();
    std::lock_guard<std::mutex> l(g_asked_m);
    const Asked& a = Asked_of(*core_);
    return a.asking ? a.question : Job_question();
}

void Job_handle::Answer(int answer) const {
    if (!core_ || !core_->asked.load(std::memory_order_acquire)) return;
    {
        std::lock_guard<std::mutex> l(g_asked_m);
        Asked& a = Asked_of(*core_);
        if (!a.asking || a.answered) return;
        a.answer = answer;
        a.answered = true;
    }
    Signal(*core_);
}

int64_t Jobs_active() { return The_pool().Active(); }
int64_t Jobs_worker_count() { return The_pool().Workers(); }
int64_t Jobs_watch_rounds() { return The_pool().Watch_rounds(); }
bool Jobs_cancel_all(int64_t wait_ms) { return The_pool().Cancel_all(wait_ms); }
bool Jobs_finish_lane(const Job_lane& lane, int64_t wait_ms) { return The_pool().Finish_lane(lane.key, wait_ms); }
