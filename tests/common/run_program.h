// Test helpers that run a system program: whether it is installed, and
// running it in a folder from an argument vector until it ends.
#pragma once

#include <unistd.h>

#include <initializer_list>
#include <string>

#include "base/system/process.h"

// The program is on the search path.
inline bool Have(const char* program) { return !Program_find(program).Empty(); }

// Runs the program (argv[0]) in the folder, waits for it (at most 6 s) and
// answers its exit code.
inline int Run_in(const std::string& folder, std::initializer_list<std::string> argv) {
    DynAStr args;
    for (auto it = argv.begin() + 1; it != argv.end(); ++it) args.Append(Str(*it));
    Ref<C_Process> p = C_Process::Start_args(Str(*argv.begin()), args, false, Str(folder));
    for (int i = 0; i < 3000 && !p->Is_finished(); ++i) usleep(2000);
    return p->Exit_code();
}
