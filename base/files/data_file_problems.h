// Kestrel's own data files (the settings database, the journal, the alerts,
// the sessions, the colour scheme, a language file, the favourites, the
// associations, the ignore list) that turn out damaged or unreadable. The
// reader keeps the file as it is and notes it here, from any thread; the main
// window takes the notes and tells the user, once per file and problem.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/system/os_error.h"

struct Data_file_problem {
    std::string file;  // the full path
    std::string what;  // what is wrong and what Kestrel does about it, a sentence
};

// Notes a problem; the same file with the same text again is not noted twice.
void Data_file_problem_note(std::string_view file, std::string_view what);
// The notes not taken yet, oldest first.
std::vector<Data_file_problem> Data_file_problems_take();
// The message text for a problem.
std::string Data_file_problem_text(const Data_file_problem& p);

// Why the file can't be read, found without opening anything but a regular
// file (opening a FIFO waits for a writer, or releases one; a device may act
// on an open): "" when there is no such file; what stands in its place when
// it is no regular file ("it is a named pipe, not a file"); else the
// system's reason for a failed open, or that its content could not be read.
std::string Unreadable_reason(const std::string& file);

// Notes that a data file can't be read, naming it:
// "<subject> can't be read (<why>). <instead>; the file is left as it is."
// A missing file is no problem and notes nothing.
void Data_file_unreadable_note(const std::string& file, std::string_view subject, std::string_view instead);

// Opens one of Kestrel's data files for reading, never waiting: only a
// regular file is opened (Open_regular_for_reading), through a link too. A
// missing file answers ENOENT and notes nothing; any other failure is noted
// as above. The caller closes the descriptor.
Os_result<int> Data_file_open(const std::string& file, std::string_view subject, std::string_view instead);

// The most a data file read whole by the window may hold: far more than any
// list, scheme or table of texts Kestrel keeps. A larger one is not Kestrel's
// making, and reading it would hold the window and fill its memory.
constexpr int64_t kData_file_max_bytes = int64_t{16} << 20;

// Whether `file` is a regular file larger than that (one status look, which
// follows a link: callers refuse links first).
bool Data_file_oversized(const std::string& file);

// The same, noted when so: "<subject> can't be read (it holds N MB, ...).
// <instead>; the file is left as it is."
bool Data_file_oversized_note(const std::string& file, std::string_view subject, std::string_view instead);
