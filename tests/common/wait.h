// Waiting in tests for what a worker thread or a child process does, which a
// settable clock can't hasten. The wait ends on the answer itself; its guard
// only stops a run that would otherwise hang, and lies far beyond what a
// busy machine with two cores needs, so load never decides a test.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <thread>

namespace kx_test {

inline constexpr std::chrono::seconds kHang_guard{180};
// The same, for the waits that take milliseconds (a job's end).
inline constexpr int64_t kHang_guard_ms = 180000;

// Calls `step` (a tick of the window, say) until `done` answers true, pausing
// a millisecond between steps so the worker gets the processor. Answers
// whether `done` came before the guard.
inline bool Wait_until(const std::function<bool()>& done, const std::function<void()>& step = {},
                       std::chrono::seconds guard = kHang_guard) {
    const auto end = std::chrono::steady_clock::now() + guard;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return done();
        if (step) step();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// For a loop that checks something after every step of its own: whether the
// guard has passed since `start`.
inline bool Past_guard(std::chrono::steady_clock::time_point start, std::chrono::seconds guard = kHang_guard) {
    return std::chrono::steady_clock::now() - start > guard;
}

}  // namespace kx_test
