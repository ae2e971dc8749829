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
// (1000000) lines to sort; KX_ANCHOR_DUPES (20000) files in the duplicates
// tree. The duplicate finder is timed beside jdupes and fdupes when they are
// installed (bench/anchors.sh installs them). Everything is made under a temporary folder and
// removed at the end; the tools' settings and logs stay in it too.
#include <sys/stat.h>
#include <unistd.h>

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
    std::string tree, small, big, lines, dupes;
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

void Make_data(const char* argv0) {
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
    std::printf("making the data in %s ...\n", d.work.Path().c_str());
    std::fflush(stdout);
    d.tree = d.work / "tree";
    ::mkdir(d.tree.c_str(), 0755);
    Make_tree(d.tree, Env_int("KX_ANCHOR_FILES", 100000));
    d.small = d.work / "small";
    ::mkdir(d.small.c_str(), 0755);
    for (int i = 0; i < 10000; ++i)
        kx_bench::Write_file(d.small + "/f" + std::to_string(i), "small file " + std::to_string(i) + "\n");
    d.big = d.work / "big.bin";
    Make_big(d.big, Env_int("KX_ANCHOR_COPY_MB", 1024));
    d.lines = d.work / "lines.txt";
    Make_lines(d.lines, Env_int("KX_ANCHOR_LINES", 1000000));
    d.dupes = d.work / "dupes";
    Make_dupes(d.dupes, Env_int("KX_ANCHOR_DUPES", 20000));
    ::sync();
}

using Args = std::vector<std::string>;

// With `then_sync` each side's time includes a sync after it: a copy is
// done when its data is on the disk, not when the page cache holds it.
void Add_pair(const std::string& name, std::function<Args()> ours, std::function<Args()> anchor,
              std::function<void()> prepare = nullptr, double target = 0, bool then_sync = false,
              const char* out = "/dev/null") {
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
                       }});
}

void Remove(const std::string& path) {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
}

}  // namespace

int main(int argc, char** argv) {
    Make_data(argv[0]);
    const Data& d = The_data();
    const std::string copy_a = d.work / "copy.a", copy_b = d.work / "copy.b";
    const std::string small_a = d.work / "small.a", small_b = d.work / "small.b";
    const std::string grep_out = d.work / "grep.out";
    Add_pair("totals / du -sb", [&] { return Args{d.tools, "totals", d.tree}; },
             [&] { return Args{"du", "-sb", d.tree}; });
    // Finding files by name is measured by bench/find_compare.cpp, through the find window's own engine.
    Add_pair("list 10,000 files with sizes / find -printf", [&] { return Args{d.tools, "list", d.small}; },
             [&] { return Args{"find", d.small, "-mindepth", "1", "-maxdepth", "1", "-printf", "%s %f\n"}; });
    Add_pair("sort lines / LC_ALL=C sort", [&] { return Args{d.tools, "sort", d.lines, d.work / "sorted.a"}; },
             [&] { return Args{"sort", d.lines, "-o", d.work / "sorted.b"}; });
    // The find window's text search over one file of a million lines, the word on its last line.
    Add_pair("find text in a file / grep -il -F", [&] { return Args{d.tools, "grep", "needle", d.lines}; },
             [&] { return Args{"grep", "-il", "-F", "needle", d.lines}; }, nullptr, 0, false, grep_out.c_str());
    Add_pair("File_copy of a big file + sync / cp + sync", [&] { return Args{d.tools, "copy", d.big, copy_a}; },
             [&] { return Args{"cp", d.big, copy_b}; }, [=] { Remove(copy_a), Remove(copy_b); }, 1.05, true);
    Add_pair("File_copy 10,000 small files + sync / cp -r + sync",
             [&] { return Args{d.tools, "copy-files", d.small, small_a}; },
             [&] { return Args{"cp", "-r", d.small, small_b}; }, [=] { Remove(small_a), Remove(small_b); }, 1.2, true);
    // Both read every file of a size group that could be equal, as ours does; -q keeps jdupes' progress off.
    if (Installed("jdupes"))
        Add_pair("duplicates / jdupes -r", [&] { return Args{d.tools, "dupes", d.dupes}; },
                 [&] { return Args{"jdupes", "-r", "-q", d.dupes}; });
    if (Installed("fdupes"))
        Add_pair("duplicates / fdupes -r", [&] { return Args{d.tools, "dupes", d.dupes}; },
                 [&] { return Args{"fdupes", "-r", "-q", d.dupes}; });
    return kx_bench::Main(argc, argv);
}
