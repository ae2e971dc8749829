// Paired benchmarks: every claim of speed is measured against an anchor (the
// standard library, libc or a system program) on the same data in the same
// run. The two sides alternate (ours first in even pairs, the anchor first in
// odd ones), so a drift of the machine's speed hits both alike, and the figure
// quoted is the median of the per-pair ratios ours / anchor.
//
//   kx_bench::Add({.name = "Read_line/getline", .ours = ..., .anchor = ..., .target = 2});
//   int main(int argc, char** argv) { return kx_bench::Main(argc, argv); }
//
// Each pair is one Google Benchmark iteration with a manual time (ours), and
// the ratio shows as the counters "ratio" (median), "ratio_min" and
// "ratio_max". After the run a table lists every paired figure beside its
// target. Only bench/ programs include this header.
#pragma once

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace kx_bench {

struct Paired {
    std::string name;
    std::function<void()> ours;
    std::function<void()> anchor;
    double target = 0;              // goal for the median ratio; 0: none
    int pairs = 15;                 // interleaved pairs counted
    std::function<void()> prepare;  // untimed, before every run of either side
    bool warm_up = true;            // one untimed run of each side first
    std::function<void()> setup;    // once, before the first run (only when this pair runs)
    // In place of `ours` timed from outside: a run that answers its own time in
    // seconds (a program that reports how long its operation took, its start left out).
    std::function<double()> ours_seconds;
    // The same for the anchor (a figure that is not a wall time, such as processor time).
    std::function<double()> anchor_seconds;
};

struct Figure {
    std::string name;
    double ratio = 0, ratio_min = 0, ratio_max = 0;
    double ours_ms = 0, anchor_ms = 0, target = 0;
    int pairs = 0;
};

inline std::vector<Figure>& Figures() {
    static std::vector<Figure> figures;
    return figures;
}

inline double Median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

inline double Seconds_of(const std::function<void()>& prepare, const std::function<void()>& run) {
    if (prepare) prepare();
    const auto t0 = std::chrono::steady_clock::now();
    run();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

inline double Ours_seconds(const Paired& p) {
    if (!p.ours_seconds) return Seconds_of(p.prepare, p.ours);
    if (p.prepare) p.prepare();
    return p.ours_seconds();
}

inline double Anchor_seconds(const Paired& p) {
    if (!p.anchor_seconds) return Seconds_of(p.prepare, p.anchor);
    if (p.prepare) p.prepare();
    return p.anchor_seconds();
}

inline void Run_pairs(benchmark::State& state, const Paired& p) {
    if (p.setup) p.setup();
    if (p.warm_up) {
        Ours_seconds(p);
        Anchor_seconds(p);
    }
    std::vector<double> ratios, ours, anchor;
    for (auto _ : state) {
        double a, b;
        if (ratios.size() % 2 == 0) {
            a = Ours_seconds(p);
            b = Anchor_seconds(p);
        } else {
            b = Anchor_seconds(p);
            a = Ours_seconds(p);
        }
        state.SetIterationTime(a);
        ours.push_back(a);
        anchor.push_back(b);
        ratios.push_back(b > 0 ? a / b : 0);
    }
    Figure f{p.name, Median(ratios), *std::min_element(ratios.begin(), ratios.end()),
             *std::max_element(ratios.begin(), ratios.end()), Median(ours) * 1e3, Median(anchor) * 1e3,
             p.target, static_cast<int>(ratios.size())};
    state.counters["ratio"] = f.ratio;
    state.counters["ratio_min"] = f.ratio_min;
    state.counters["ratio_max"] = f.ratio_max;
    state.counters["anchor_ms"] = f.anchor_ms;
    if (p.target > 0) state.counters["target"] = p.target;
    Figures().push_back(f);
}

inline void Add(Paired p) {
    const int pairs = p.pairs;
    const std::string name = p.name;
    benchmark::RegisterBenchmark(name.c_str(), [p = std::move(p)](benchmark::State& st) { Run_pairs(st, p); })
        ->Iterations(pairs)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
}

// A ratio for the table: two decimals, four for a small one (a share of a
// processor) so that it does not read as 0.
inline std::string Ratio_text(double v) {
    char text[32];
    std::snprintf(text, sizeof text, v != 0 && v < 0.1 ? "%.4f" : "%.2f", v);
    return text;
}

inline void Print_figures() {
    if (Figures().empty()) return;
    std::printf("\nPaired medians (ours / anchor, interleaved):\n");
    std::printf("%-50s %7s %7s %7s %10s %10s %7s\n", "pair", "ratio", "min", "max", "ours ms", "anchor ms",
                "target");
    for (const Figure& f : Figures()) {
        const std::string target = f.target > 0 ? Ratio_text(f.target) : "-";
        std::printf("%-50s %7s %7s %7s %10.2f %10.2f %7s%s\n", f.name.c_str(), Ratio_text(f.ratio).c_str(),
                    Ratio_text(f.ratio_min).c_str(), Ratio_text(f.ratio_max).c_str(), f.ours_ms, f.anchor_ms,
                    target.c_str(), f.target > 0 && f.ratio > f.target ? "  (above target)" : "");
    }
    std::fflush(stdout);
}

// Runs the registered benchmarks and prints the table of ratios.
inline int Main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    Print_figures();
    return 0;
}

// A fresh folder under TMPDIR (or /tmp), removed by the returned guard.
class Temp_folder {
public:
    Temp_folder() {
        const char* tmp = std::getenv("TMPDIR");
        std::string t = std::string(tmp && *tmp ? tmp : "/tmp") + "/kestrel-bench-XXXXXX";
        if (!::mkdtemp(t.data())) {
            std::perror("mkdtemp");
            std::exit(1);
        }
        path_ = t;
    }
    ~Temp_folder() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    Temp_folder(const Temp_folder&) = delete;
    Temp_folder& operator=(const Temp_folder&) = delete;
    const std::string& Path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// This thread's processor time (ms): on a loaded machine a step's wall time
// also holds the time other programs ran.
inline double Thread_cpu_ms() {
    struct timespec t {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// Runs a program (found on PATH) with its output thrown away (into `out`);
// answers its exit status, or -1 when it could not be started. GNU grep stops
// at its first match when its output is /dev/null, so a grep pair sends both
// sides' output to a regular file.
inline int Run_program(const std::vector<std::string>& args, const char* out = "/dev/null") {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), ::environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return -1;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Writes bytes to a file, replacing it.
inline void Write_file(const std::string& path, const std::string& bytes) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return;
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    ::close(fd);
}

}  // namespace kx_bench
