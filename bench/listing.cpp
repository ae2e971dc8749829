// A listing of a 100,000-file folder with a 3,000-line ".hidden" against the
// same listing without one. Both folders are made once at run time in a
// temporary folder; the two listings run in turn, several rounds, and the
// median of the per-round time ratios is reported (1 would be free).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "base/files/files.h"
#include "runtime/runtime.h"

namespace {

std::string g_root;

void Make_folder(const std::string& folder, bool with_hidden) {
    std::filesystem::create_directories(folder);
    for (int i = 0; i < 100000; ++i) {
        const int fd = open((folder + "/file" + std::to_string(i) + ".txt").c_str(), O_WRONLY | O_CREAT, 0644);
        if (fd >= 0) close(fd);
    }
    if (!with_hidden) return;
    std::string list;
    for (int i = 0; i < 3000; ++i) list += "file" + std::to_string(i * 31) + ".txt\n";  // spread over the folder
    const int fd = open((folder + "/.hidden").c_str(), O_WRONLY | O_CREAT, 0644);
    if (fd < 0 || write(fd, list.data(), list.size()) != static_cast<ssize_t>(list.size())) std::exit(1);
    close(fd);
}

double Seconds_to_list(const std::string& folder, int64_t& hidden) {
    DynAStr names;
    DynARec<File_info_rec> infos;
    const auto t0 = std::chrono::steady_clock::now();
    Dir_list_with_info(Str(folder), names, infos);
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    hidden = 0;
    for (const File_info_rec& r : infos) hidden += (r.attributes & kAttr_hidden) != 0;
    return s;
}

void BM_listing_with_hidden_list_against_without(benchmark::State& state) {
    std::vector<double> ratios;
    int64_t hidden = 0, none = 0;
    for (auto _ : state) {
        const double plain = Seconds_to_list(g_root + "/plain", none);
        const double with = Seconds_to_list(g_root + "/hidden", hidden);
        ratios.push_back(with / plain);
        state.SetIterationTime(with);
    }
    std::sort(ratios.begin(), ratios.end());
    state.counters["with/without"] = ratios.empty() ? 0 : ratios[ratios.size() / 2];
    state.counters["hidden_entries"] = static_cast<double>(hidden);  // 3,000 plus ".hidden" itself
}

BENCHMARK(BM_listing_with_hidden_list_against_without)->Iterations(9)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    Runtime_init();
    const char* tmp = getenv("TMPDIR");
    std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/kestrel-bench-XXXXXX";
    if (!mkdtemp(tmpl.data())) return 1;
    g_root = tmpl;
    Make_folder(g_root + "/plain", false);
    Make_folder(g_root + "/hidden", true);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ec;
    std::filesystem::remove_all(g_root, ec);
    return 0;
}
