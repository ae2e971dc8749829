// The find engine against the system's tools on seeded trees (deep and
// narrow; 100,000 files in one folder; 100,000 small folders; 1,000 folders
// of 100 files): one search by
// name through the real job and the window's kind of drain (20 ms budgets),
// beside `find -iname`; one text search (files up to 1 MB) beside
// `grep -rilF` and `rg -il -F -uuu -j1`. The longest drain is printed. A
// missing rg is skipped, naming its package (Debian "ripgrep").
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

#include "bench/paired.h"
#include "runtime/runtime.h"
#include "search/find_engine.h"

namespace {

double g_longest_drain_ms = 0;
int64_t g_rows = 0;

void Our_search(const Find_criteria& c) {
    Job<Find_record> job = Start_find_job(c);
    int64_t rows = 0;
    for (;;) {
        const auto t0 = std::chrono::steady_clock::now();
        Job_budget budget(20);
        job.Drain(budget, [&](Job_result<Find_record>& r) { rows += r.value.kind == Find_record::kRow; });
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        if (ms > g_longest_drain_ms) g_longest_drain_ms = ms;
        if (job.Is_finished()) break;
        job.Wait_ended(1);
    }
    g_rows = rows;
}

struct Tree {
    kx_bench::Temp_folder dir;
    std::string name;
};

void Seed_deep(const std::string& root) {
    std::string p = root;
    for (int depth = 0; depth < 200; ++depth) {
        p += "/level" + std::to_string(depth);
        std::filesystem::create_directories(p);
        for (int i = 0; i < 20; ++i)
            kx_bench::Write_file(p + "/file" + std::to_string(i) + (i % 4 == 0 ? ".TXT" : ".dat"),
                                 i % 7 == 0 ? "some needle text" : "plain text");
    }
}

void Seed_flat(const std::string& root) {
    std::filesystem::create_directories(root + "/flat");
    for (int i = 0; i < 100000; ++i)
        kx_bench::Write_file(root + "/flat/f" + std::to_string(i) + (i % 10 == 0 ? ".txt" : ".bin"),
                             i % 1000 == 0 ? "needle" : "x");
}

void Seed_many_folders(const std::string& root) {
    for (int i = 0; i < 100000; ++i) {
        const std::string d = root + "/d" + std::to_string(i / 1000) + "/s" + std::to_string(i);
        std::filesystem::create_directories(d);
        kx_bench::Write_file(d + "/a" + (i % 10 == 0 ? std::string(".txt") : std::string(".bin")),
                             i % 1000 == 0 ? "needle" : "x");
    }
}

// 1,000 folders of 100 files each.
void Seed_hundreds(const std::string& root) {
    for (int d = 0; d < 1000; ++d) {
        const std::string folder = root + "/h" + std::to_string(d);
        std::filesystem::create_directories(folder);
        for (int i = 0; i < 100; ++i)
            kx_bench::Write_file(folder + "/g" + std::to_string(i) + (i % 10 == 0 ? ".txt" : ".bin"),
                                 (d * 100 + i) % 1000 == 0 ? "needle" : "x");
    }
}

bool Have(const char* program) { return kx_bench::Run_program({"sh", "-c", std::string("command -v ") + program}) == 0; }

// A tree is made before the first pair that searches it runs, so a filtered
// run makes only the trees it needs.
void Add_tree(const std::string& label, const std::string& root, void (*seed)(const std::string&), int pairs) {
    auto seeded = std::make_shared<bool>(false);
    const auto setup = [seeded, seed, root] {
        if (*seeded) return;
        seed(root);
        *seeded = true;
    };
    Find_criteria names;
    names.folder = root;
    Find_set_name_patterns(names, "*.txt");
    kx_bench::Add({.name = "find names " + label + "/find -iname",
                   .ours = [names] { Our_search(names); },
                   .anchor = [root] { kx_bench::Run_program({"find", root, "-iname", "*.txt"}); },
                   .target = 1.2,
                   .pairs = pairs,
                   .setup = setup});
    Find_criteria text = names;
    Find_set_name_patterns(text, "");
    text.containing_text = true;
    text.text_pattern = "needle";
    kx_bench::Add({.name = "find text " + label + "/grep -rilF",
                   .ours = [text] { Our_search(text); },
                   .anchor = [root] { kx_bench::Run_program({"grep", "-rilF", "needle", root}); },
                   .target = 1.5,
                   .pairs = pairs,
                   .setup = setup});
    if (Have("rg"))
        kx_bench::Add({.name = "find text " + label + "/rg -il -F -uuu -j1",
                       .ours = [text] { Our_search(text); },
                       .anchor = [root] { kx_bench::Run_program({"rg", "-il", "-F", "-uuu", "-j1", "needle", root}); },
                       .pairs = pairs,
                       .setup = setup});
}

}  // namespace

int main(int argc, char** argv) {
    Runtime_init();
    if (!Have("rg")) std::printf("rg not found: the rg pairs are skipped (Debian package \"ripgrep\")\n");
    kx_bench::Temp_folder deep, flat, many, hundreds;
    Add_tree("deep", deep.Path(), Seed_deep, 9);
    Add_tree("100k files", flat.Path(), Seed_flat, 5);
    Add_tree("100k folders", many.Path(), Seed_many_folders, 5);
    Add_tree("1,000 folders of 100 files", hundreds.Path(), Seed_hundreds, 5);
    const int rc = kx_bench::Main(argc, argv);
    std::printf("longest drain of a 20 ms tick: %.2f ms; rows of the last search: %lld\n", g_longest_drain_ms,
                static_cast<long long>(g_rows));
    return rc;
}
