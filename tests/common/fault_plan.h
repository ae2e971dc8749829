// A fault plan for the length of a scope: a failed expectation never leaves
// faults armed for the next test.
#pragma once

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/system/os_calls.h"

struct Fault_plan_scope {
    // Only clears the plan at the end (the test sets it itself, maybe in steps).
    Fault_plan_scope() = default;
    explicit Fault_plan_scope(std::vector<kx_os::Fault> plan) { kx_os::Fault_plan_set(std::move(plan)); }
    ~Fault_plan_scope() { kx_os::Fault_plan_clear(); }
    Fault_plan_scope(const Fault_plan_scope&) = delete;
    Fault_plan_scope& operator=(const Fault_plan_scope&) = delete;
};

// A fault that counts in `seen` every call of a kind whose path holds
// `in_path`, before it is made, and lets it go on.
inline kx_os::Fault Count_calls(kx_os::Call call, std::string in_path, std::atomic<int>& seen) {
    kx_os::Fault f;
    f.call = call;
    f.repeat = true;
    f.action = kx_os::Fault::Before;
    f.in_path = std::move(in_path);
    f.before = [&seen] { ++seen; };
    return f;
}

// A call held in the kernel until the test lets it go, as on a hung mount;
// made on the window's thread, which it never holds.
// A step that waited for such a call would never return, so no clock has to
// show that it didn't wait; the run's hang guard ends a test that does.
class Call_gate {
public:
    Call_gate() = default;
    ~Call_gate() { Release(); }
    Call_gate(const Call_gate&) = delete;
    Call_gate& operator=(const Call_gate&) = delete;

    // The fault that holds the nth call of a kind (every one from it with
    // `repeat`), counting only calls whose path holds `in_path` when given.
    kx_os::Fault Hold(kx_os::Call call, int nth, bool repeat = false, std::string in_path = {}) const {
        kx_os::Fault f;
        f.call = call;
        f.nth = nth;
        f.repeat = repeat;
        f.action = kx_os::Fault::Before;
        f.in_path = std::move(in_path);
        f.before = [s = s_] {
            std::unique_lock<std::mutex> lock(s->m);
            // The window's own thread is never held: a test that held it
            // would hang instead of failing.
            if (std::this_thread::get_id() == s->window_thread) return;
            ++s->held;
            s->changed.notify_all();
            s->changed.wait(lock, [&] { return s->open; });
            --s->held;
        };
        return f;
    }
    // Calls held in the gate now.
    int Held() const {
        std::lock_guard<std::mutex> lock(s_->m);
        return s_->held;
    }
    // Lets every held call, and every later one, go on.
    void Release() {
        std::lock_guard<std::mutex> lock(s_->m);
        s_->open = true;
        s_->changed.notify_all();
    }

private:
    struct State {
        mutable std::mutex m;
        std::condition_variable changed;
        bool open = false;
        int held = 0;
        const std::thread::id window_thread = std::this_thread::get_id();
    };
    std::shared_ptr<State> s_ = std::make_shared<State>();
};
