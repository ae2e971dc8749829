// Kestrel's own data files (the settings database, the journal, the alerts,
// the sessions, the colour scheme, a language file) that turn out damaged or
// unreadable. The reader keeps the file as it is and notes it here, from any
// thread; the main window takes the notes and tells the user, once per file
// and problem.
#pragma once

#include <string>
#include <string_view>
#include <vector>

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
// Why the file can't be read: the system's reason for a failed open, else
// that its content could not be read; "" when there is no such file.
std::string Unreadable_reason(const std::string& file);
