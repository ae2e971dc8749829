#include "base/threads/job.h"

#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <thread>

#include "base/system/volumes.h"
#include "runtime/exceptions.h"

using kx_jobs::Core;
using kx_jobs::State;

namespace {

// Idle workers beyond the base count leave after this long without work.
constexpr auto kIdle_exit = std::chrono::seconds(10);

int64_t Steady_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
std::atomic<int64_t (*)()> g_clock{&Steady_ms};

struct Lane {
    bool busy = false;                              // a job of the lane is ready or running
    std::deque<std::shared_ptr<Core>> waiting;      // behind it, in start order
};

// The pool. Made once and never destroyed: a worker stuck in the kernel at
// exit still refers to it, and the process ends around it.
class Pool {
public:
    Pool() {
        const unsigned hw = std::thread::hardware_concurrency();
        base_ = std::clamp<int64_t>(hw == 0 ? 2 : hw, 2, 8);
    }

    void Submit(std::shared_ptr<Core> core) {
        std::unique_lock<std::mutex> l(m_);
        ++active_;
        if (core->lane.serial) {
            Lane& lane = lanes_[core->lane.key];
            if (lane.busy) {
                lane.waiting.push_back(std::move(core));
                return;
            }
            lane.busy = true;
        }
        Make_ready(std::move(core));
    }

    // A queued job leaves the queue and ends without running.
    void Cancel_queued(const std::shared_ptr<Core>& core) {
        std::unique_lock<std::mutex> l(m_);
        if (core->state.load() != State::Queued) return;
        const bool serial = core->lane.serial;
        if (Remove(ready_, core)) {
            // It held its lane: the next job of the lane may start.
            if (serial) Next_of_lane(core->lane.key);
        } else {
            auto lane = lanes_.find(core->lane.key);
            if (!serial || lane == lanes_.end() || !Remove(lane->second.waiting, core)) return;
        }
        if (--active_ == 0) idle_cv_.notify_all();
        l.unlock();
        End(*core);
    }

    // A job waiting for the user holds its worker as long as a stuck one.
    void Note_asking(int64_t delta) {
        std::lock_guard<std::mutex> l(m_);
        asking_ += delta;
    }

    bool Cancel_all(int64_t wait_ms) {
        std::vector<std::shared_ptr<Core>> queued;
        std::vector<std::shared_ptr<Core>> running;
        {
            std::lock_guard<std::mutex> l(m_);
            for (auto& c : ready_) queued.push_back(c);
            for (auto& [key, lane] : lanes_)
                for (auto& c : lane.waiting) queued.push_back(c);
            running = running_;
        }
        for (auto& c : queued) kx_jobs::Request_stop(c);
        for (auto& c : running) kx_jobs::Request_stop(c);
        // The jobs that started meanwhile were asked too: their cores were
        // in one of the lists when they were taken.
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms);
        std::unique_lock<std::mutex> l(m_);
        return idle_cv_.wait_until(l, until, [&] { return active_ == 0; });
    }

    int64_t Active() {
        std::lock_guard<std::mutex> l(m_);
        return active_;
    }
    int64_t Workers() {
        std::lock_guard<std::mutex> l(m_);
        return workers_;
    }

private:
    static bool Remove(std::deque<std::shared_ptr<Core>>& q, const std::shared_ptr<Core>& core) {
        const auto at = std::find(q.begin(), q.end(), core);
        if (at == q.end()) return false;
        q.erase(at);
        return true;
    }

    // Under m_: the job may start now. A worker is made when none is idle,
    // up to the base count plus one per running serial job and per job
    // waiting for an answer (each may wait long, and must not starve the
    // other lanes).
    void Make_ready(std::shared_ptr<Core> core) {
        ready_.push_back(std::move(core));
        if (idle_ > 0) {
            work_cv_.notify_one();
            return;
        }
        if (workers_ < base_ + running_serial_ + asking_ && static_cast<int64_t>(ready_.size()) > starting_) Spawn();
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
        pthread_attr_destroy(&attr);
    }

    static void* Thread_main(void* self) {
        static_cast<Pool*>(self)->Work();
        return nullptr;
    }

    void Work() {
        std::unique_lock<std::mutex> l(m_);
        --starting_;
        while (true) {
            if (ready_.empty()) {
                ++idle_;
                const bool woke = work_cv_.wait_for(l, kIdle_exit, [&] { return !ready_.empty(); });
                --idle_;
                if (!woke && workers_ > base_) {
                    --workers_;
                    return;
                }
                if (!woke) continue;
            }
            std::shared_ptr<Core> core = std::move(ready_.front());
            ready_.pop_front();
            const bool serial = core->lane.serial;
            if (serial) ++running_serial_;
            running_.push_back(core);
            core->state.store(State::Running, std::memory_order_release);
            // A job cancelled while it waited ends here without its body.
            const bool run = !core->control.stop.load();
            l.unlock();
            if (run) Run(*core);
            End(*core);
            l.lock();
            Remove_running(core);
            if (serial) {
                --running_serial_;
                Next_of_lane(core->lane.key);
            }
            if (--active_ == 0) idle_cv_.notify_all();
        }
    }

    // Under m_: the lane's next job is ready, or the lane is free.
    void Next_of_lane(const std::string& key) {
        auto it = lanes_.find(key);
        if (it == lanes_.end()) return;
        Lane& lane = it->second;
        if (lane.waiting.empty()) {
            lanes_.erase(it);
            return;
        }
        std::shared_ptr<Core> next = std::move(lane.waiting.front());
        lane.waiting.pop_front();
        Make_ready(std::move(next));
    }

    void Remove_running(const std::shared_ptr<Core>& core) {
        const auto at = std::find(running_.begin(), running_.end(), core);
        if (at != running_.end()) {
            *at = std::move(running_.back());
            running_.pop_back();
        }
    }

    static void Run(Core& core) {
        // The outermost guarded call of the worker: whatever the body raises
        // ends this job alone and is kept for the owner.
        try {
            Depth_guard depth;
            core.Run_body();
        } catch (const Os_exception& e) {
            Error_log_add(e);
            std::lock_guard<std::mutex> l(core.m);
            core.failure = e.Error();
        } catch (const std::exception& e) {
            Error_log_add(e);
            std::lock_guard<std::mutex> l(core.m);
            core.failure = Os_error{-1, "job", std::string(), e.what()};
        }
    }

public:
    static void End(Core& core) {
        std::lock_guard<std::mutex> l(core.m);
        core.asking = false;
        core.state.store(State::Ended, std::memory_order_release);
        core.cv.notify_all();
    }

private:
    std::mutex m_;
    std::condition_variable work_cv_;
    std::condition_variable idle_cv_;
    std::deque<std::shared_ptr<Core>> ready_;
    std::map<std::string, Lane> lanes_;
    std::vector<std::shared_ptr<Core>> running_;
    int64_t base_ = 2;
    int64_t workers_ = 0;
    int64_t starting_ = 0;   // made, not yet waiting for work
    int64_t idle_ = 0;
    int64_t running_serial_ = 0;
    int64_t asking_ = 0;
    int64_t active_ = 0;
};

Pool& The_pool() {
    static Pool* pool = new Pool();  // never destroyed; see Pool
    return *pool;
}

}  // namespace

// ---------------------------------------------------------------------------
// Lanes and the clock

Job_lane Job_lane_local() { return Job_lane{}; }

Job_lane Job_lane_of_path(std::string_view path) {
    if (!May_block(path)) return Job_lane_local();
    const Str mount = Mount_point_of(path);
    return Job_lane{"mount:" + (mount.Empty() ? std::string(path) : mount.Text()), true};
}

Job_lane Job_lane_named(std::string_view name) { return Job_lane{"named:" + std::string(name), true}; }

int64_t Job_clock_ms() { return g_clock.load(std::memory_order_relaxed)(); }
void Job_clock_set(int64_t (*clock)()) { g_clock.store(clock ? clock : &Steady_ms); }

// ---------------------------------------------------------------------------
// The control channel and questions

void kx_jobs::Submit(std::shared_ptr<Core> core) { The_pool().Submit(std::move(core)); }

void kx_jobs::Request_stop(const std::shared_ptr<Core>& core) {
    core->control.stop.store(true);
    {
        std::lock_guard<std::mutex> l(core->m);
        core->cv.notify_all();
    }
    The_pool().Cancel_queued(core);
}

void kx_jobs::Request_pause(Core& core, bool pause) {
    core.control.pause.store(pause);
    std::lock_guard<std::mutex> l(core.m);
    core.cv.notify_all();
}

bool kx_jobs::Go_on(Core& core) {
    if (core.control.pause.load()) {
        std::unique_lock<std::mutex> l(core.m);
        core.cv.wait(l, [&] { return !core.control.pause.load() || core.control.stop.load(); });
    }
    return !core.control.stop.load();
}

int kx_jobs::Ask(Core& core, Job_question question) {
    std::unique_lock<std::mutex> l(core.m);
    if (core.control.stop.load()) return kJob_cancelled;
    core.question = std::move(question);
    core.asking = true;
    core.answered = false;
    The_pool().Note_asking(1);
    core.cv.wait(l, [&] { return core.answered || core.control.stop.load(); });
    The_pool().Note_asking(-1);
    core.asking = false;
    // A cancel wins over an answer that came with it: the job ends either way.
    return core.control.stop.load() ? kJob_cancelled : core.answer;
}

bool kx_jobs::Wait_ended(Core& core, int64_t timeout_ms) {
    std::unique_lock<std::mutex> l(core.m);
    return core.cv.wait_for(l, std::chrono::milliseconds(timeout_ms),
                            [&] { return core.state.load() == State::Ended; });
}

Os_error Job_handle::Failure() const {
    if (!core_) return Os_error();
    std::lock_guard<std::mutex> l(core_->m);
    return core_->failure;
}

bool Job_handle::Has_question() const {
    if (!core_) return false;
    std::lock_guard<std::mutex> l(core_->m);
    return core_->asking && !core_->answered;
}

Job_question Job_handle::Question() const {
    if (!core_) return Job_question();
    std::lock_guard<std::mutex> l(core_->m);
    return core_->asking ? core_->question : Job_question();
}

void Job_handle::Answer(int answer) const {
    if (!core_) return;
    std::lock_guard<std::mutex> l(core_->m);
    if (!core_->asking || core_->answered) return;
    core_->answer = answer;
    core_->answered = true;
    core_->cv.notify_all();
}

int64_t Jobs_active() { return The_pool().Active(); }
int64_t Jobs_worker_count() { return The_pool().Workers(); }
bool Jobs_cancel_all(int64_t wait_ms) { return The_pool().Cancel_all(wait_ms); }
