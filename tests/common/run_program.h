// Test helpers that run a system program: whether it is installed, and
// running it in a folder from an argument vector until it ends.
#pragma once

#include <initializer_list>
#include <string>

#include "base/system/process.h"
#include "tests/common/wait.h"

// The program is on the search path.
inline bool Have(const char* program) { return !Program_find(program).Empty(); }

// Runs the program (argv[0]) in the folder, waits for it to end and answers
// its exit code.
inline int Run_in(const std::string& folder, std::initializer_list<std::string> argv) {
    DynAStr args;
    for (auto it = argv.begin() + 1; it != argv.end(); ++it) args.Append(Str(*it));
    Ref<C_Process> p = C_Process::Start_args(Str(*argv.begin()), args, false, Str(folder));
    kx_test::Wait_until([&] { return p->Is_finished(); });
    return p->Exit_code();
}
