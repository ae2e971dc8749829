// A fault plan for the length of a scope: a failed expectation never leaves
// faults armed for the next test.
#pragma once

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
