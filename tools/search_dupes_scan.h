// The duplicate finder's search, without any window: it walks folders for
// files, sorts them so that candidates stand next to each other, and groups
// them in one of three modes. It runs in a job (the window's Run_search);
// the hooks are its only ways out: whether to go on (pause and cancel),
// progress, and each finished group.
//
// Only regular files of size > 0 take part. No symbolic link is followed or
// listed, and a file met twice (the same folder given in two writings, a
// folder inside another given one, hard links) is taken once, so a file is
// never reported as a duplicate of itself.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace kx_dupes {

// Search modes: the index of the window's mode box.
enum Mode : int {
    kSame_content = 0,       // equal size and equal content
    kSame_name_differ = 1,   // equal name (case ignored), content differs from the group's first
    kSame_size_differ = 2,   // equal size, content differs from the group's first
};

// One candidate file. `quick` is 0 until computed; `group` is 0 while in no
// group (the search's own marks, not the window's group numbers).
struct File {
    std::string path;
    int64_t size = 0;
    int64_t quick = 0;
    int64_t group = 0;
};

struct Hooks {
    // Called often: waits while paused, answers false once the search is to end.
    std::function<bool()> go_on = [] { return true; };
    // The grouping phase's progress, 0..100; never moves back.
    std::function<void(int64_t)> progress = [](int64_t) {};
    // A finished group, sorted by size, folder and name.
    std::function<void(std::vector<File>&&)> group = [](std::vector<File>&&) {};
    // Folders that are never entered (the trash), each ending with "/".
    std::vector<std::string> skip_folders;
};

// What a whole search found (for callers without hooks: tests, benchmarks).
struct Search_outcome {
    bool stopped = false;
    std::vector<std::vector<File>> groups;
};

// The name after the last "/", and the folder part up to and including it.
std::string_view Name_of(std::string_view path);
std::string_view Dir_of(std::string_view path);

// The quick value of a file: the first min(size, 4096) bytes rotated into a
// 32-bit value, sign-extended; -1 for 0 and for a file that can't be read.
int64_t File_quick_value(const std::string& path);

// Whether the two files hold the same bytes: false when their sizes differ
// now, and on any read problem (which goes to the debug output).
bool Same_content(const std::string& a, const std::string& b);

// Whether the folder (ending with "/") is a trash folder that the search
// leaves out: a volume's ".Trash" or ".Trash-<uid>", or one of `skip`.
bool Is_skipped_folder(const std::string& folder, const std::vector<std::string>& skip);

// Appends the folder and every folder below it (pre-order, no links
// followed), each ending with "/", leaving out folders the list holds already
// and skipped folders with all below them. Answers false when stopped.
bool Collect_folders(std::vector<std::string>& list, const std::string& folder, const Hooks& hooks);

// The sort of the candidates: by size (then folder, stem, name in lower
// case), or by name alone (stem, then name); ties keep their order.
void Sort_files(std::vector<File>& files, bool by_name);

// Runs a whole search over the folders (texts as the user gave them).
// Answers false when stopped through go_on.
bool Run_search(const std::vector<std::string>& folders, int mode, const Hooks& hooks);

// Runs a search and keeps its groups.
Search_outcome Search(const std::vector<std::string>& folders, int mode);

}  // namespace kx_dupes
