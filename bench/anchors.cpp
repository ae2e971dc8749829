// Whole-program anchors: build/bench_tools beside the system program that
// does the same work on the same generated data, both run as fresh processes
// and timed here, in turn (ours first in even pairs, the anchor first in odd
// ones), and the median of the per-pair ratios ours / anchor printed for each.
// Each anchor does what ours does and no more: sizes are summed by `du -sb`,
// a listing with sizes is `find -printf`, a copy is a plain `cp` (ours copies
// with copy_file_range, which a plain cp uses too).
//
//   build/bench_anchors [--benchmark_filter=...]
//
// KX_ANCHOR_PAIRS (15) pairs per figure; KX_ANCHOR_FILES (100000) files in the
// tree; KX_ANCHOR_COPY_MB (1024) size of the copied file; KX_ANCHOR_LINES
// (1000000) lines to sort; KX_ANCHOR_GREP_FILES (300) files in the text search's
// tree; KX_ANCHOR_DUPES (20000) files in the duplicates tree. The duplicate
// finder is timed beside jdupes and fdupes when they are installed
// (bench/anchors.sh installs them). Each pair's data is made before its first
// run, so a filtered run makes only what it times; everything is made under a
// temporary folder and removed at the end; the tools' settings and logs stay
// in it too.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "bench/paired.h"

namespace {

int64_t Env_int(const char* name, int64_t fallback) {
    const char* v = std::getenv(name);
    return v && *v ? std::atoll(v) : fallback;
}

struct Data {
    kx_bench::Temp_folder work;
    std::string tools;
    std::string tree, small, big, lines, grep_tree, dupes;
};

Data& The_data() {
    static Data d;
    return d;
}

void Make_tree(const std::string& root, int64_t files) {
    const int64_t per = files / 1000 + 1;  // sub-folders of 100 files per top folder
    for (int64_t d = 0; d * 100 < files; ++d) {
        const std::string top = root + "/d" + std::to_string(d / per);
        const std::string sub = top + "/s" + std::to_string(d);
        ::mkdir(top.c_str(), 0755);
        ::mkdir(sub.c_str(), 0755);
        for (int64_t i = 0; i < 100; ++i)
            kx_bench::Write_file(sub + "/f" + std::to_string(i) + ".txt",
                                 std::string(static_cast<size_t>((d + i) % 97), ' '));
    }
}

void Make_big(const std::string& path, int64_t mb) {
    std::mt19937_64 rng(1);
    std::string block(1 << 20, '\0');
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return;
    for (int64_t m = 0; m < mb; ++m) {
        for (size_t i = 0; i + 8 <= block.size(); i += 8) {
            const uint64_t r = rng();
            std::memcpy(&block[i], &r, 8);
        }
        std::fwrite(block.data(), 1, block.size(), f);
    }
    std::fclose(f);
}

void Make_lines(const std::string& path, int64_t n) {
    std::mt19937 rng(1);
    std::string text;
    char line[96];
    for (int64_t i = 0; i < n; ++i) {
        const int len = std::snprintf(line, sizeof line, "line %u of the text to sort %llx\n",
                                      static_cast<unsigned>(rng() % 1000000000u), static_cast<unsigned long long>(i));
        text.append(line, static_cast<size_t>(len));
    }
    text += "the last line holds the needle\n";  // both sides read every line before they find it
    kx_bench::Write_file(path, text);
}

// The find window's text search reads files up to 1,000,000 bytes and leaves
// larger ones out, so its pair searches a tree of files below that size
// (100 KB to 990 KB of lines) in 10 folders. The word is on the last line of
// two files in three (in mixed case in some: both sides match case-blind);
// the others hold only words near it. Every file is read to its end by both.
void Make_grep_tree(const std::string& root, int64_t files) {
    std::mt19937 rng(3);
    for (int64_t i = 0; i < files; ++i) {
        const std::string folder = root + "/g" + std::to_string(i % 10);
        std::filesystem::create_directories(folder);
        const size_t size = 100000 + static_cast<size_t>(rng() % 890000);
        std::string text;
        text.reserve(size + 64);
        char line[96];
        while (text.size() < size) {
            const int len = std::snprintf(line, sizeof line, "line %u of a log, a needl and a neddle\n",
                                          static_cast<unsigned>(rng() % 1000000000u));
            text.append(line, static_cast<size_t>(len));
        }
        if (i % 3 != 2) text += i % 5 == 0 ? "the NeedLe at the end\n" : "the needle at the end\n";
        kx_bench::Write_file(folder + "/log" + std::to_string(i) + ".txt", text);
    }
}

// Files of many sizes: a third are copies of another file somewhere else in
// the tree; one in twenty shares its size and first 4 KiB with the others of
// its kind and differs only at its end.
void Make_dupes(const std::string& root, int64_t files) {
    std::mt19937_64 rng(7);
    std::vector<std::string> made;
    for (int64_t i = 0; i < files; ++i) {
        const std::string folder = root + "/g" + std::to_string(i % 50) + "/h" + std::to_string(i % 7);
        std::filesystem::create_directories(folder);
        const std::string path = folder + "/f" + std::to_string(i) + ".dat";
        if (i % 3 == 2 && !made.empty()) {
            std::filesystem::copy_file(made[static_cast<size_t>(rng() % made.size())], path);
            continue;
        }
        const uint64_t r = rng();
        std::string data(i % 20 == 0 ? 6000 : 100 + r % 40000, 'd');
        std::memcpy(&data[data.size() - 8], &r, 8);
        kx_bench::Write_file(path, data);
        made.push_back(path);
    }
}

bool Installed(const char* program) {
    const std::string cmd = std::string("command -v ") + program + " >/dev/null 2>&1";
    return std::system(cmd.c_str()) == 0;
}

void Start(const char* argv0) {
    Data& d = The_data();
    const std::string here = std::filesystem::path(std::filesystem::canonical("/proc/self/exe")).parent_path();
    d.tools = here + "/bench_tools";
    if (::access(d.tools.c_str(), X_OK) != 0) {
        std::fprintf(stderr, "%s: no %s: build it first\n", argv0, d.tools.c_str());
        std::exit(1);
    }
    const std::string home = d.work / "home";
    std::filesystem::create_directories(home + "/run");
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home + "/.config").c_str(), 1);
    setenv("XDG_DATA_HOME", (home + "/.local/share").c_str(), 1);
    setenv("XDG_CACHE_HOME", (home + "/.cache").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (home + "/run").c_str(), 1);
    setenv("LC_ALL", "C", 1);  // sort and grep by bytes, as ours do
    d.tree = d.work / "tree";
    d.small = d.work / "small";
    d.big = d.work / "big.bin";
    d.lines = d.work / "lines.txt";
    d.grep_tree = d.work / "grep";
    d.dupes = d.work / "dupes";
}

// Each set of data is made once, before the first pair that reads it.
void Made(const std::string& what, const std::function<void()>& make) {
    static std::vector<std::string> done;
    if (std::find(done.begin(), done.end(), what) != done.end()) return;
    done.push_back(what);
    std::printf("making %s in %s ...\n", what.c_str(), The_data().work.Path().c_str());
    std::fflush(stdout);
    make();
    ::sync();
}

void Need_tree() {
    Made("the tree", [] {
        ::mkdir(The_data().tree.c_str(), 0755);
        Make_tree(The_data().tree, Env_int("KX_ANCHOR_FILES", 100000));
    });
}
void Need_small() {
    Made("10,000 small files", [] {
        const std::string& small = The_data().small;
        ::mkdir(small.c_str(), 0755);
        for (int i = 0; i < 10000; ++i)
            kx_bench::Write_file(small + "/f" + std::to_string(i), "small file " + std::to_string(i) + "\n");
    });
}
void Need_big() { Made("the big file", [] { Make_big(The_data().big, Env_int("KX_ANCHOR_COPY_MB", 1024)); }); }
void Need_lines() { Made("the lines", [] { Make_lines(The_data().lines, Env_int("KX_ANCHOR_LINES", 1000000)); }); }
void Need_grep_tree() {
    Made("the text search's tree", [] { Make_grep_tree(The_data().grep_tree, Env_int("KX_ANCHOR_GREP_FILES", 300)); });
}
void Need_dupes() { Made("the duplicates", [] { Make_dupes(The_data().dupes, Env_int("KX_ANCHOR_DUPES", 20000)); }); }

// The paths a run printed, one a line, sorted, with "//" made "/".
std::vector<std::string> Paths_in(const std::string& file) {
    std::vector<std::string> out;
    if (FILE* f = std::fopen(file.c_str(), "r")) {
        char line[8192];
        while (std::fgets(line, sizeof line, f)) {
            std::string p(line);
            while (!p.empty() && p.back() == '\n') p.pop_back();
            for (size_t at; (at = p.find("//")) != std::string::npos;) p.erase(at, 1);
            if (!p.empty()) out.push_back(p);
        }
        std::fclose(f);
    }
    std::sort(out.begin(), out.end());
    return out;
}

using Args = std::vector<std::string>;

// With `then_sync` each side's time includes a sync after it: a copy is
// done when its data is on the disk, not when the page cache holds it.
void Add_pair(const std::string& name, std::function<Args()> ours, std::function<Args()> anchor,
              std::function<void()> setup, std::function<void()> prepare = nullptr, double target = 0,
              bool then_sync = false, const char* out = "/dev/null") {
    kx_bench::Add({.name = name,
                   .ours =
                       [ours, then_sync, out] {
                           kx_bench::Run_program(ours(), out);
                           if (then_sync) ::sync();
                       },
                   .anchor =
                       [anchor, then_sync, out] {
                           kx_bench::Run_program(anchor(), out);
                           if (then_sync) ::sync();
                       },
                   .target = target,
                   .pairs = static_cast<int>(Env_int("KX_ANCHOR_PAIRS", 15)),
                   .prepare =
                       [prepare, then_sync] {
                           if (prepare) prepare();
                           if (then_sync) ::sync();  // neither side pays for the other's writes
                       },
                   .setup = setup});
}

void Remove(const std::string& path) {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
}

}  // namespace

int main(int argc, char** argv) {
    Start(argv[0]);
    const Data& d = The_data();
    const std::string copy_a = d.work / "copy.a", copy_b = d.work / "copy.b";
    const std::string small_a = d.work / "small.a", small_b = d.work / "small.b";
    const std::string grep_out = d.work / "grep.out";
    Add_pair("totals / du -sb", [&] { return Args{d.tools, "totals", d.tree}; },
             [&] { return Args{"du", "-sb", d.tree}; }, Need_tree);
    // Finding files by name is measured by bench/find_compare.cpp, through the find window's own engine.
    Add_pair("list 10,000 files with sizes / find -printf", [&] { return Args{d.tools, "list", d.small}; },
             [&] { return Args{"find", d.small, "-mindepth", "1", "-maxdepth", "1", "-printf", "%s %f\n"}; },
             Need_small);
    Add_pair("sort lines / LC_ALL=C sort", [&] { return Args{d.tools, "sort", d.lines, d.work / "sorted.a"}; },
             [&] { return Args{"sort", d.lines, "-o", d.work / "sorted.b"}; }, Need_lines);
    // The find window's text search over a tree of files it searches (each
    // under 1,000,000 bytes), beside grep as a user types it. Both sides'
    // output goes to a regular file (GNU grep stops early into /dev/null),
    // and before the first pair both must have found the same files.
    Add_pair("find text in 300 files under 1 MB / grep -rilF",
             [&] { return Args{d.tools, "grep-tree", "needle", d.grep_tree}; },
             [&] { return Args{"grep", "-rilF", "needle", d.grep_tree}; },
             [&] {
                 Need_grep_tree();
                 const std::string a = d.work / "grep.ours", b = d.work / "grep.anchor";
                 kx_bench::Run_program({d.tools, "grep-tree", "needle", d.grep_tree}, a.c_str());
                 kx_bench::Run_program({"grep", "-rilF", "needle", d.grep_tree}, b.c_str());
                 const std::vector<std::string> ours = Paths_in(a), anchor = Paths_in(b);
                 if (ours != anchor || ours.empty()) {
                     std::fprintf(stderr, "find text: bench_tools found %zu files, grep %zu: not the same work\n",
                                  ours.size(), anchor.size());
                     std::exit(1);
                 }
                 std::printf("find text: both found the same %zu files\n", ours.size());
             },
             nullptr, 1.5, false, grep_out.c_str());
    Add_pair("File_copy of a big file + sync / cp + sync", [&] { return Args{d.tools, "copy", d.big, copy_a}; },
             [&] { return Args{"cp", d.big, copy_b}; }, Need_big, [=] { Remove(copy_a), Remove(copy_b); }, 1.05,
             true);
    Add_pair("File_copy 10,000 small files + sync / cp -r + sync",
             [&] { return Args{d.tools, "copy-files", d.small, small_a}; },
             [&] { return Args{"cp", "-r", d.small, small_b}; }, Need_small, [=] { Remove(small_a), Remove(small_b); },
             1.2, true);
    // Both read every file of a size group that could be equal, as ours does; -q keeps jdupes' progress off.
    if (Installed("jdupes"))
        Add_pair("duplicates / jdupes -r", [&] { return Args{d.tools, "dupes", d.dupes}; },
                 [&] { return Args{"jdupes", "-r", "-q", d.dupes}; }, Need_dupes);
    if (Installed("fdupes"))
        Add_pair("duplicates / fdupes -r", [&] { return Args{d.tools, "dupes", d.dupes}; },
                 [&] { return Args{"fdupes", "-r", "-q", d.dupes}; }, Need_dupes);
    return kx_bench::Main(argc, argv);
}
