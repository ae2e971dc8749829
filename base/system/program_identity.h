// What a program word turns out to be: the file it starts, found the way
// exec finds it (PATH, then every symbolic link on the way, /etc/alternatives
// among them), known by the names it goes by there. A program is read by
// what it is, not by the name someone wrote ("ksh" may be mksh,
// x-terminal-emulator some terminal).
#pragma once

#include <string>
#include <string_view>
#include <vector>

struct Program_identity {
    // The last names on the way: the written one first, then each link's
    // target, the file's own last. Only the written one when nothing was found.
    std::vector<std::string> names;
    bool listed_shell = false;  // /etc/shells lists one of them
    bool unseen = false;        // a path on the way may block and was not looked at
};

// `may_wait`: the lookup runs in a job. Without it (the window's thread) a
// path that may block (May_block) is not touched: the answer is `unseen`.
Program_identity Identify_program(std::string_view program, bool may_wait);

// The first program of `candidates` that PATH finds ("" when none), with the
// same care for paths that may block.
std::string Find_program_of(const std::vector<std::string>& candidates, bool may_wait);
