// The seam's call log (base/system/os_calls.h): the calls that write, sync,
// rename or remove, in the order they were made on any thread, for tests
// that check that order as strace would.
#pragma once

#include <string>
#include <vector>

namespace kx_os {

// A descriptor is shown as the path it is open on (/proc/self/fd).
struct Logged_call {
    std::string call;  // "write", "copy_file_range", "fsync", "fdatasync", "rename", "unlink", "link", "rmdir" ...
    std::string path;  // the path, or the descriptor's
    std::string to;    // a rename's or link's new name
};
void Call_log_start();                   // clears the log and starts it
std::vector<Logged_call> Call_log_take();  // stops it and answers what it holds

}  // namespace kx_os
