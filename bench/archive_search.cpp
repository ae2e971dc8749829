// Text search inside archives: a word searched in 200 small zips by the find
// engine (each archive listed, extracted, searched and removed) beside
// zipgrep (Debian's unzip) on the same files, one archive at a time.
#include <string>
#include <vector>

#include "bench/paired.h"
#include "mainwin/kestrel_find_archives.h"
#include "runtime/runtime.h"
#include "search/find_archives.h"

namespace {

constexpr int kArchives = 200;

// Stopped answers false throughout, so the sink never asks for an early end, and only the row
// count is kept.
class Count_rows : public Find_sink {
public:
    size_t rows = 0;
    void Row(Find_row) override { ++rows; }
    void Status(const std::string&) override {}
    void Failed_archive(const std::string&, const std::string&) override {}
    bool Stopped() override { return false; }
    void Progress(int32_t, int64_t) override {}
};

std::string g_folder;
std::vector<std::string> g_zips;
size_t g_sink = 0;

void Make_archives() {
    g_folder = (std::filesystem::temp_directory_path() / "kx_bench_archive_search").string();
    std::filesystem::remove_all(g_folder);
    // An earlier run's leftovers go first, since zip adds to an archive that already exists.
    std::filesystem::create_directories(g_folder + "/src");
    std::filesystem::create_directories(g_folder + "/zips");
    for (int i = 0; i < kArchives; ++i) {
        // With -j the members are stored without their folders. The archive's path sits at index
        // 3, where g_zips picks it up below.
        std::vector<std::string> args{"zip", "-q", "-j", g_folder + "/zips/a" + std::to_string(i) + ".zip"};
        for (int f = 0; f < 3; ++f) {
            const std::string path = g_folder + "/src/f" + std::to_string(f) + ".txt";
            std::string text;
            // The factor i + f varies the text: archive 2, file 1 counts 0, 3, 6 up to 117.
            for (int line = 0; line < 40; ++line) text += "line " + std::to_string(line * (i + f)) + " of some text\n";
            // The word is in the last archive only: every archive is searched.
            if (i == kArchives - 1 && f == 2) text += "needle\n";
            // The same three source files are overwritten for each archive, so zip has to run
            // before the next round.
            kx_bench::Write_file(path, text);
            args.push_back(path);
        }
        kx_bench::Run_program(args);
        g_zips.push_back(args[3]);
    }
}

}  // namespace

int main(int argc, char** argv) {
    Runtime_init();
    Kestrel_install_archive_search();
    Make_archives();
    Find_criteria c;
    // Only the zips are searched: src/f2.txt still holds the word after the last round and would
    // add a plain match.
    c.folder = g_folder + "/zips";
    c.containing_text = true;
    c.text_pattern = "needle";
    kx_bench::Add({.name = "Search 200 zips/zipgrep",
                   .ours =
                       [&] {
                           Count_rows sink;
                           Find_engine e(c, sink);
                           e.Start_search();
                           g_sink += sink.rows;
                       },
                   .anchor =
                       [&] {
                           // The comparison binds before +=, so a zipgrep that finds the word
                           // (status 0) adds 1 and the others add 0.
                           for (const std::string& z : g_zips) g_sink += kx_bench::Run_program({"zipgrep", "needle", z}) == 0;
                       },
                   .target = 1.5,
                   .pairs = 3});
    const int rc = kx_bench::Main(argc, argv);
    // Removed only after Main, because the timed lambdas read these archives.
    std::filesystem::remove_all(g_folder);
    return rc;
}
