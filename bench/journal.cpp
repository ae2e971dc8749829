// The operations journal: a flush of 1,000 items (lock, offsets under it,
// lines, records, fdatasync of both files) beside a plain write of the same
// bytes and one fdatasync; and one screen of a 100,000-record journal read
// through its index (one seek in the index and one in the log per row) beside
// formatting the same rows' texts from memory.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bench/paired.h"
#include "fileops/journal.h"
#include "fileops/journal_writer.h"
#include "runtime/object.h"

namespace {

constexpr int kItems = 1000;
constexpr int64_t kRecords = 100000;
constexpr int kScreen = 40;  // rows of one screen

std::string Folder() {
    static const std::string dir = [] {
        char templ[] = "/tmp/kx_bench_journal_XXXXXX";
        return std::string(mkdtemp(templ));
    }();
    return dir;
}

St_journal_item Item(int i) {
    St_journal_item it;
    it.Time = Date_time_from_ymd(2026, 12, 1);
    it.Kind = Journal_kind::COPY;
    it.Source = Str("/home/user/Pictures/2026/holiday/IMG_" + std::to_string(10000 + i) + ".jpg");
    it.Destination = Str("/media/backup/Pictures/2026/holiday/IMG_" + std::to_string(10000 + i) + ".jpg");
    return it;
}

Journal_value Value(int i) {
    const St_journal_item it = Item(i);
    return Journal_value{it.Time, it.Kind, it.Source.Text(), it.Destination.Text(), ""};
}

// `count` lines in one synced append, as the gate of the acts writes a batch.
void Append(const std::string& log, int64_t count) {
    std::vector<Journal_value> values;
    values.reserve(size_t(count));
    for (int64_t i = 0; i < count; ++i) values.push_back(Value(int(i)));
    std::string error;
    if (!Journal_append(log, values, 1000, error)) std::abort();
}

void Flush_ours() {
    const std::string log = Folder() + "/flush/Operations.log";
    std::remove(log.c_str());
    std::remove((Folder() + "/flush/Operations.index").c_str());
    Append(log, kItems);
}

void Flush_anchor() {
    std::string bytes;
    for (int i = 0; i < kItems; ++i) bytes += Journal_line(Item(i)) + std::string(16, 'r');
    const std::string path = Folder() + "/flush/plain";
    const int fd = open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0600);
    if (fd < 0 || write(fd, bytes.data(), bytes.size()) != ssize_t(bytes.size()) || fdatasync(fd) != 0) std::abort();
    close(fd);
}

Ref<C_Journal>& Big_view() {
    static Ref<C_Journal> view;
    return view;
}

void Make_big_journal() {
    mkdir((Folder() + "/big").c_str(), 0700);
    const std::string log = Folder() + "/big/Operations.log";
    Append(log, kRecords);
    Big_view() = Make<C_Journal>();
    Big_view()->Own_writer = Make<C_Journal_writer>();
    Big_view()->Own_writer->Log_path = Str(log);
    Big_view()->Refresh_tick();
}

int64_t g_screen_top = 0;

void Screen_ours() {
    // A new screen each run, so the cache never answers it.
    g_screen_top = (g_screen_top + 997 * kScreen) % (kRecords - kScreen);
    int64_t sum = 0;
    for (int64_t r = g_screen_top; r < g_screen_top + kScreen; ++r)
        sum += kx_journal::Row_cells(r, Big_view()->Record_item(r)).Get(2).Bytes();
    benchmark::DoNotOptimize(sum);
}

void Screen_anchor() {
    int64_t sum = 0;
    for (int64_t r = g_screen_top; r < g_screen_top + kScreen; ++r)
        sum += kx_journal::Row_cells(r, Item(int(r))).Get(2).Bytes();
    benchmark::DoNotOptimize(sum);
}

}  // namespace

int main(int argc, char** argv) {
    Runtime_init();
    mkdir((Folder() + "/flush").c_str(), 0700);
    kx_bench::Add({.name = "Journal_flush_1000/write_fdatasync", .ours = Flush_ours, .anchor = Flush_anchor});
    kx_bench::Add({.name = "Journal_screen_of_100000/rows_from_memory",
                   .ours = Screen_ours,
                   .anchor = Screen_anchor,
                   .setup = Make_big_journal});
    const int rc = kx_bench::Main(argc, argv);
    Big_view() = Ref<C_Journal>();
    return rc;
}
