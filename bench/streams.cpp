// File stream throughput: 100 MB written and read through C_File_stream with
// a 1 MiB buffer, next to a plain read()/write() loop of the same buffer size.
// Both read the file from the page cache, so the figures compare the stream
// layer's own cost. Also: line reading of a UTF-8 text through a file stream.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "base/streams/file_stream.h"
#include "runtime/runtime.h"

namespace {

constexpr int64_t kFile_size = 100 * 1000 * 1000;
constexpr int64_t kBuffer = 1 << 20;

std::string g_dir;

std::string Path(const char* name) { return g_dir + "/" + name; }

void Report(benchmark::State& state, int64_t bytes_per_iteration) {
    const double bytes = static_cast<double>(bytes_per_iteration) * static_cast<double>(state.iterations());
    state.SetBytesProcessed(static_cast<int64_t>(bytes));
    state.counters["MB/s"] = benchmark::Counter(bytes / 1e6, benchmark::Counter::kIsRate);
}

DynAByte Filled_buffer() {
    DynAByte b;
    b.Set_length(kBuffer);
    for (int64_t i = 0; i < kBuffer; ++i) b.Set(i, static_cast<uint8_t>(i * 13));
    return b;
}

void BM_File_stream_write(benchmark::State& state) {
    DynAByte buffer = Filled_buffer();
    for (auto _ : state) {
        auto s = C_File_stream::Open_write(Path("stream.bin"), false);
        for (int64_t done = 0; done < kFile_size; done += kBuffer) {
            const int64_t n = std::min(kBuffer, kFile_size - done);
            if (s->Write_bytes(n == kBuffer ? buffer : buffer.Slice(nullptr, 0, n - 1)) != n)
                state.SkipWithError("short write");
        }
        s->Close();
    }
    Report(state, kFile_size);
}

void BM_Plain_write(benchmark::State& state) {
    std::string buffer(kBuffer, 'x');
    for (auto _ : state) {
        const int fd = ::open(Path("plain.bin").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        for (int64_t done = 0; done < kFile_size; done += kBuffer) {
            const size_t n = static_cast<size_t>(std::min(kBuffer, kFile_size - done));
            if (::write(fd, buffer.data(), n) != static_cast<ssize_t>(n)) state.SkipWithError("short write");
        }
        ::close(fd);
    }
    Report(state, kFile_size);
}

void BM_File_stream_read(benchmark::State& state) {
    DynAByte buffer;
    buffer.Set_length(kBuffer);
    for (auto _ : state) {
        auto s = C_File_stream::Open_read(Path("stream.bin"));
        int64_t total = 0;
        for (int64_t n; (n = s->Read_into(buffer)) > 0;) total += n;
        if (total != kFile_size) state.SkipWithError("short read");
        s->Close();
    }
    Report(state, kFile_size);
}

void BM_Plain_read(benchmark::State& state) {
    std::string buffer(kBuffer, '\0');
    for (auto _ : state) {
        const int fd = ::open(Path("plain.bin").c_str(), O_RDONLY | O_CLOEXEC);
        int64_t total = 0;
        for (ssize_t n; (n = ::read(fd, buffer.data(), buffer.size())) > 0;) total += n;
        if (total != kFile_size) state.SkipWithError("short read");
        ::close(fd);
    }
    Report(state, kFile_size);
}

// 10 MB of UTF-8 lines of 60 characters (some Cyrillic) read with Read_line.
void BM_File_stream_read_lines(benchmark::State& state) {
    const std::string path = Path("lines.txt");
    std::string line = "Строка текста for the line reader, with some words ";
    while (line.size() < 80) line += "x";
    std::string text;
    while (text.size() < 10 * 1000 * 1000) text += line + "\r\n";
    {
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        (void)!::write(fd, text.data(), text.size());
        ::close(fd);
    }
    for (auto _ : state) {
        auto s = C_File_stream::Open_read(path);
        s->Set_encoding(Text_encoding::UTF8);
        int64_t lines = 0;
        while (!s->End_of_text()) {
            benchmark::DoNotOptimize(s->Read_line());
            ++lines;
        }
        state.counters["lines"] = static_cast<double>(lines);
    }
    Report(state, static_cast<int64_t>(text.size()));
}

BENCHMARK(BM_File_stream_write)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_Plain_write)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_File_stream_read)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_Plain_read)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_File_stream_read_lines)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    Runtime_init();
    const char* tmp = std::getenv("TMPDIR");
    std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/kestrel-bench-XXXXXX";
    if (!::mkdtemp(tmpl.data())) return 1;
    g_dir = tmpl;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ec;
    std::filesystem::remove_all(g_dir, ec);
    return 0;
}
