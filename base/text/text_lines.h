// Reading a text line by line, without copying it.
#pragma once

#include <cstddef>
#include <string_view>

// Reads the line that starts at `at` into `line` and moves `at` past it;
// false once the text is used up. A "\r" before the "\n" goes with it, and a
// final "\n" ends the last line rather than starting an empty one.
//   size_t at = 0; std::string_view line;
//   while (Next_line(text, at, line)) ...
bool Next_line(std::string_view text, size_t& at, std::string_view& line);
