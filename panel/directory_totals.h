// The folder view's kept totals of its rows (see C_Directory::Totals).
#pragma once

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "panel/directory.h"

struct C_Directory::Shown_totals {
    bool valid = false;
    // The names taken in (positions below count), as the prefix check of a
    // later call finds them.
    const std::vector<Str>* names = nullptr;
    const std::vector<File_info_rec>* items = nullptr;
    int64_t count = 0;
    std::string last_name;
    std::string unfinished, mark;  // the options the texts were made with
    std::vector<uint32_t> counted;  // per position: how many of its rows are counted
    // The row list as the last call left it: the same list, length and edit
    // count (and no name since) need no walk of the rows.
    const std::vector<int64_t>* rows_list = nullptr;
    size_t rows_size = 0;
    uint64_t rows_edits = 0;
    int64_t rows = 0;              // rows counted (a row listed twice counts twice)
    int64_t files = 0;             // rows that are not folders (nor of a kind not known yet)
    int64_t unknown = 0;           // rows of links whose kind is not known yet: neither
    double files_size = 0;         // their sizes
    double all_files_size = 0;     // of every name that is not a folder, shown or not
    // The extension column's texts of the counted rows, and how many rows
    // show each; the same texts, longest first.
    std::unordered_map<std::string, int64_t> exts;
    std::set<std::pair<size_t, std::string>, std::greater<>> by_length;
};
