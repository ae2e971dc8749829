// File streams beside their anchors on the same files, from the page cache:
// 100 MB written and read through C_File_stream (1 MiB buffer) beside a plain
// write()/read() loop; 10 MB of UTF-8 lines through Read_line beside
// std::getline; the stream Copy of a 1 GiB file beside `cp` as it is
// (KX_BENCH_COPY_MB sets another size). Both copy through copy_file_range:
// the stream's Copy between two file streams, and cp without a reflink
// option where the file system clones nothing.
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "base/streams/file_stream.h"
#include "bench/paired.h"
#include "runtime/runtime.h"

namespace {

// Compares the stream class with direct system calls, std::getline and cp, each pair working on
// files in one temporary folder. The write, read and line functions move the same data by two
// routes, and main binds them to paths and adds them as pairs. Input files are made in a pair's
// setup, while the copy pair also clears its outputs in prepare. The plain loops and Stream_read
// abort on a short count, so a failed run can't pass for a fast one.
constexpr int64_t kFile_size = 100 * 1000 * 1000;
constexpr int64_t kBuffer = 1 << 20;

DynAByte Filled_buffer() {
    DynAByte b;
    b.Set_length(kBuffer);
    // The cast keeps the low byte, so i = 20 stores 260 - 256 = 4. As 13 is odd, each stretch of
    // 256 bytes holds every byte value once.
    for (int64_t i = 0; i < kBuffer; ++i) b.Set(i, static_cast<uint8_t>(i * 13));
    return b;
}

void Stream_write(const std::string& path) {
    // Static, so the buffer is filled in the first call only and later runs time the writing
    // alone.
    static const DynAByte buffer = Filled_buffer();
    auto s = C_File_stream::Open_write(path, false);
    for (int64_t done = 0; done < kFile_size; done += kBuffer) {
        const int64_t n = std::min(kBuffer, kFile_size - done);
        // The file size is no multiple of the buffer: 95 full blocks make 99,614,720 bytes and the
        // last one holds 385,280. Slice takes an inclusive end, hence n - 1.
        s->Write_bytes(n == kBuffer ? buffer : buffer.Slice(nullptr, 0, n - 1));
    }
    s->Close();
}

void Plain_write(const std::string& path) {
    static const std::string buffer(kBuffer, 'x');
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    for (int64_t done = 0; done < kFile_size; done += kBuffer) {
        const size_t n = static_cast<size_t>(std::min(kBuffer, kFile_size - done));
        // A failed open is caught here too: write on descriptor -1 returns -1, which never equals
        // n.
        if (::write(fd, buffer.data(), n) != static_cast<ssize_t>(n)) std::abort();
    }
    ::close(fd);
}

void Stream_read(const std::string& path) {
    DynAByte buffer;
    buffer.Set_length(kBuffer);
    auto s = C_File_stream::Open_read(path);
    int64_t total = 0;
    for (int64_t n; (n = s->Read_into(buffer)) > 0;) total += n;
    if (total != kFile_size) std::abort();
    s->Close();
}

void Plain_read(const std::string& path) {
    std::string buffer(kBuffer, '\0');
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    int64_t total = 0;
    // Both the end of the file (0) and an error (-1) end the loop. The total below tells them
    // apart, since an error leaves it short.
    for (ssize_t n; (n = ::read(fd, buffer.data(), buffer.size())) > 0;) total += n;
    if (total != kFile_size) std::abort();
    ::close(fd);
}

// 10 MB of lines of about 80 bytes (some Cyrillic), ended by CR LF.
std::string Lines_text() {
    // The size is counted in bytes: the 12 Cyrillic letters take two each, so this text has 63
    // bytes and gets 17 of padding. With CR LF a line is 82 bytes, and 121,952 lines pass the 10
    // MB mark.
    std::string line = "Строка текста for the line reader, with some words ";
    while (line.size() < 80) line += "x";
    std::string text;
    while (text.size() < 10 * 1000 * 1000) text += line + "\r\n";
    return text;
}

int64_t g_sink = 0;

void Stream_lines(const std::string& path) {
    auto s = C_File_stream::Open_read(path);
    s->Set_encoding(Text_encoding::UTF8);
    int64_t bytes = 0;
    while (!s->End_of_text()) bytes += s->Read_line().Bytes();
    g_sink += bytes;
}

// std::getline keeps the CR; the line's bytes are counted alike.
void Getline_lines(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::string line;
    int64_t bytes = 0;
    while (std::getline(in, line)) bytes += static_cast<int64_t>(line.size());
    g_sink += bytes;
}

void Stream_copy(const std::string& from, const std::string& to) {
    auto source = C_File_stream::Open_read(from);
    auto target = C_File_stream::Open_write(to, false);
    // The source is handed over as a handle to the base stream type. Both closes belong to the
    // timed run.
    target->Copy_from(Ref<C_Stream>(source));
    target->Close();
    source->Close();
}

void Big_file(const std::string& path, int64_t megabytes) {
    std::string block(1 << 20, '\0');
    // The i / 977 term shifts the pattern by one every 977 bytes, so it doesn't simply repeat
    // every 256.
    for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>(i * 31 + i / 977);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    for (int64_t m = 0; m < megabytes; ++m) {
        // Makes neighbouring blocks differ in their first byte. The value wraps, so block 256
        // equals block 0.
        block[0] = static_cast<char>(m);
        if (::write(fd, block.data(), block.size()) != static_cast<ssize_t>(block.size())) std::abort();
    }
    ::close(fd);
}

}  // namespace

int main(int argc, char** argv) {
    Runtime_init();
    kx_bench::Temp_folder dir;
    const std::string data = dir / "data.bin", out_a = dir / "ours.bin", out_b = dir / "anchor.bin";
    kx_bench::Add({.name = "File_stream write 100 MB / write()",
                   .ours = [=] { Stream_write(out_a); },
                   .anchor = [=] { Plain_write(out_b); },
                   .pairs = 9});
    // The setup writes exactly kFile_size bytes, the total that both readers check.
    kx_bench::Add({.name = "File_stream read 100 MB / read()",
                   .ours = [=] { Stream_read(data); },
                   .anchor = [=] { Plain_read(data); },
                   .pairs = 9,
                   .setup = [=] { Plain_write(data); }});

    const std::string lines = dir / "lines.txt";
    kx_bench::Add({.name = "Read_line 10 MB / std::getline",
                   .ours = [=] { Stream_lines(lines); },
                   .anchor = [=] { Getline_lines(lines); },
                   .target = 2,
                   .setup = [=] { kx_bench::Write_file(lines, Lines_text()); }});

    const char* mb = std::getenv("KX_BENCH_COPY_MB");
    // Unset, zero, negative or non-numeric values give 1024, as atoll answers 0 for text without a
    // leading number.
    const int64_t copy_mb = mb && std::atoll(mb) > 0 ? std::atoll(mb) : 1024;
    const std::string big = dir / "big.bin";
    // Both outputs are unlinked in prepare so that a copy creates its file instead of overwriting
    // an earlier one. The result of unlink is ignored, as the files may not exist yet.
    kx_bench::Add({.name = "stream Copy " + std::to_string(copy_mb) + " MiB / cp (both copy_file_range)",
                   .ours = [=] { Stream_copy(big, out_a); },
                   .anchor = [=] { kx_bench::Run_program({"cp", big, out_b}); },
                   .target = 1.2,
                   .pairs = 7,
                   .prepare = [=] {
                       ::unlink(out_a.c_str());
                       ::unlink(out_b.c_str());
                   },
                   .setup = [=] { Big_file(big, copy_mb); }});
    return kx_bench::Main(argc, argv);
}
