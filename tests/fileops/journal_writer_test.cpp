#include "fileops/journal_writer.h"
#include "fileops/journal.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/files/data_file_problems.h"
#include "base/files/fs_helpers.h"
#include "base/system/os_calls.h"
#include "tests/base/files/scoped_mount.h"
#include "tests/common/fault_plan.h"
#include "tests/common/fork_child.h"
#include "tests/common/temp_dir.h"
#include "tests/common/wait.h"
#include "tests/fileops/journal_items.h"
#include "tests/common/unprivileged.h"

namespace {

// A log of whole lines, `size` bytes long.
std::string Log_of_size(int64_t size) { return std::string(size_t(size - 2), 'x') + "\r\n"; }

struct Raw_record {
    uint32_t offset = 0, length = 0, check = 0, seconds = 0;
};

uint32_t U32_at(const std::string& b, size_t at) {
    return uint32_t(uint8_t(b[at])) | uint32_t(uint8_t(b[at + 1])) << 8 | uint32_t(uint8_t(b[at + 2])) << 16 |
           uint32_t(uint8_t(b[at + 3])) << 24;
}

std::vector<Raw_record> Records_of(const std::string& index_path) {
    const std::string b = Read_file(index_path);
    std::vector<Raw_record> out;
    for (size_t at = 0; at + 16 <= b.size(); at += 16)
        out.push_back({U32_at(b, at), U32_at(b, at + 4), U32_at(b, at + 8), U32_at(b, at + 12)});
    return out;
}

// "" when every record points at a whole line ending in CR LF whose check
// value matches; else what is wrong. Answers the lines in `lines`.
// A torn tail of the index (a flush that died mid-record) passes only when
// `torn_tail_ok`: readers see whole records, and the next flush drops it.
std::string Check_pair(const std::string& log_path, std::vector<std::string>* lines = nullptr,
                       bool torn_tail_ok = false) {
    const std::string log = Read_file(log_path);
    const std::string index = Read_file(Journal_index_path(Str(log_path)).Text());
    if (index.size() % 16 != 0 && !torn_tail_ok) return "index of " + std::to_string(index.size()) + " bytes";
    int64_t n = 0;
    for (const Raw_record& r : Records_of(Journal_index_path(Str(log_path)).Text())) {
        if (uint64_t(r.offset) + r.length > log.size()) return "record " + std::to_string(n) + " past the end";
        const std::string line = log.substr(r.offset, r.length);
        if (!line.ends_with("\r\n") || line.substr(0, line.size() - 2).find('\n') != std::string::npos)
            return "record " + std::to_string(n) + " is no whole line";
        if (r.offset > 0 && log[r.offset - 1] != '\n') return "record " + std::to_string(n) + " starts mid-line";
        if (uint32_t(C_Journal_writer::Check_value(line, 32)) != r.check)
            return "record " + std::to_string(n) + " check value";
        if (lines) lines->push_back(line);
        ++n;
    }
    return "";
}

std::shared_ptr<Test_journal_writer> Writer_at(const Temp_dir& dir) { return Test_writer_at(dir / "Operations.log"); }

void Queue_numbered(Test_journal_writer& w, const std::string& tag, int count) {
    for (int i = 0; i < count; ++i)
        w.Items.Append(Journal_item(Journal_kind::COPY, "/src/" + tag + "-" + std::to_string(i), "/dst/x"));
}

TEST(JournalWriter, CheckValueTable) {
    const struct {
        std::string bytes;
        int64_t want;
    } cases[] = {
        {"", 0},
        {"abc", 0x123},
        {"abc\r\n", 0x49C},
        {"\xFF", 0xFF},
        // The top bit comes round to bit 0: 0x80000000 rotated is 1.
        {std::string("\x01") + std::string(31, '\0'), 0x80000000},
        {std::string("\x01") + std::string(32, '\0'), 1},
    };
    for (const auto& c : cases) EXPECT_EQ(C_Journal_writer::Check_value(c.bytes, 32), c.want) << c.bytes.size();
}

TEST(JournalWriter, SecondsSince2000Table) {
    const Date_time y2k = Date_time_from_ymd(2000, 1, 1);
    const struct {
        const char* name;
        Date_time time;
        uint32_t stored;
    } cases[] = {
        {"2000-01-01 00:00:00.999", Date_time_add_ms(y2k, 999), 0},
        {"1999-12-31 23:59:59", Date_time_add_seconds(y2k, -1), 0xFFFFFFFFu},
        {"1999-12-31 23:59:59.5 truncates toward zero", Date_time_add_ms(y2k, -500), 0},
        {"2000-01-02", Date_time_add_days(y2k, 1), 86400},
    };
    for (const auto& c : cases) {
        Temp_dir dir;
        auto w = Writer_at(dir);
        w->Items.Append(Journal_item(Journal_kind::COPY, "/a", "", c.time));
        ASSERT_TRUE(w->Flush()) << c.name;
        const auto recs = Records_of(dir / "Operations.index");
        ASSERT_EQ(recs.size(), 1u) << c.name;
        EXPECT_EQ(recs[0].seconds, c.stored) << c.name;
    }
    EXPECT_EQ(Journal_seconds_since_2000(Journal_time_from_seconds(-1)), -1);
}

TEST(JournalWriter, LineBytesTable) {
    const struct {
        const char* name;
        St_journal_item item;
        std::string line;
    } cases[] = {
        {"copy", Journal_item(Journal_kind::COPY, "/a/b.txt", "/c/b.txt"), "'COPY'\"/a/b.txt\"/c/b.txt\r\n"},
        {"no destination", Journal_item(Journal_kind::DELETE, "/a/old.txt", ""), "'DELETE'\"/a/old.txt\r\n"},
        {"permanent delete of two", Journal_item(Journal_kind::DELETE, "/a/x;/a/y", "PERMANENT"),
         "'DELETE'\"/a/x;/a/y\"PERMANENT\r\n"},
        {"folder", Journal_item(Journal_kind::MAKE_DIR, "/a/new/", ""), "'MAKE_DIR'\"/a/new/\r\n"},
        {"non-ASCII", Journal_item(Journal_kind::RENAME, "/d/\xC3\xA9t\xC3\xA9", "/d/\xE6\x97\xA5"),
         "'RENAME'\"/d/\xC3\xA9t\xC3\xA9\"/d/\xE6\x97\xA5\r\n"},
        {"invalid UTF-8 unchanged", Journal_item(Journal_kind::MOVE, "/d/\xFF\xFE", "/e/\xC3"),
         "'MOVE'\"/d/\xFF\xFE\"/e/\xC3\r\n"},
        {"quote escaped", Journal_item(Journal_kind::NEW_FILE, "/d/a\"b", ""), "'NEW_FILE'\"%/d/a%22b\r\n"},
        {"line break escaped", Journal_item(Journal_kind::COPY, "/d/a\r\nb", "/e/f"), "'COPY'\"%/d/a%0D%0Ab\"/e/f\r\n"},
        {"leading percent escaped", Journal_item(Journal_kind::COPY, "%41", "/e"), "'COPY'\"%%2541\"/e\r\n"},
        {"trailing blank escaped", Journal_item(Journal_kind::MOVE, "/a", "/tmp/b "), "'MOVE'\"/a\"%/tmp/b%20\r\n"},
        {"trailing tab escaped", Journal_item(Journal_kind::MOVE, "/a\t", "/b"), "'MOVE'\"%/a%09\"/b\r\n"},
        {"trailing control byte escaped", Journal_item(Journal_kind::RENAME, "/a", "/b\x01"),
         "'RENAME'\"/a\"%/b%01\r\n"},
        {"inner and leading blanks unchanged", Journal_item(Journal_kind::COPY, " /a b", "/c\td"),
         "'COPY'\" /a b\"/c\td\r\n"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Journal_line(c.item), c.line) << c.name;
        const St_journal_item back = Journal_parse_line(c.line);
        EXPECT_EQ(back.Kind, c.item.Kind) << c.name;
        EXPECT_EQ(back.Source, c.item.Source) << c.name;
        EXPECT_EQ(back.Destination, c.item.Destination) << c.name;
    }
    // A line written before such fields were escaped reads back whole too.
    EXPECT_EQ(Journal_parse_line("'MOVE'\"/a\"/tmp/b \r\n").Destination, "/tmp/b ");
    EXPECT_EQ(Journal_parse_line("'SHRED'\"/a\r\n").Kind, Journal_kind::COPY);
    EXPECT_EQ(Journal_parse_line("").Source, "");
}

TEST(JournalWriter, FlushWritesLinesAndRecordsInQueueOrder) {
    Temp_dir dir;
    auto w = Writer_at(dir);
    w->Items.Append(Journal_item(Journal_kind::COPY, "/a/\xC3\xA9", "/b/\xC3\xA9"));
    w->Items.Append(Journal_item(Journal_kind::DELETE, "/a/old", ""));
    ASSERT_TRUE(w->Flush());
    EXPECT_EQ(w->Items.Count(), 0);
    const std::string first = "'COPY'\"/a/\xC3\xA9\"/b/\xC3\xA9\r\n";
    EXPECT_EQ(Read_file(dir / "Operations.log"), first + "'DELETE'\"/a/old\r\n");
    const auto recs = Records_of(dir / "Operations.index");
    ASSERT_EQ(recs.size(), 2u);
    EXPECT_EQ(recs[0].offset, 0u);
    EXPECT_EQ(recs[0].length, first.size()) << "bytes, not characters, CR LF included";
    EXPECT_EQ(recs[1].offset, first.size());
    EXPECT_EQ(recs[1].length, 17u);
    EXPECT_EQ(Check_pair(dir / "Operations.log"), "");
}

TEST(JournalWriter, EmptyQueueTouchesNoFile) {
    Temp_dir dir;
    auto w = Writer_at(dir);
    dir.Write("Operations.log", Log_of_size(1000001));
    // A plan that never fires, only so the seam counts the calls.
    Fault_plan_scope plan({{kx_os::Call::Count, 1}});
    EXPECT_TRUE(w->Flush());
    for (int c = 0; c < static_cast<int>(kx_os::Call::Count); ++c)
        EXPECT_EQ(kx_os::Calls_counted(static_cast<kx_os::Call>(c)), 0) << kx_os::Call_name(kx_os::Call(c));
    EXPECT_FALSE(Entry_exists(dir / "Operations.old.log"));
}

TEST(JournalWriter, SwitchComesPastOneMillionBytes) {
    for (const int64_t size : {int64_t(1000000), int64_t(1000001)}) {
        Temp_dir dir;
        auto w = Writer_at(dir);
        dir.Write("Operations.log", Log_of_size(size));
        dir.Write("Operations.index", "");
        w->Items.Append(Journal_item(Journal_kind::COPY, "/a", "/b"));
        ASSERT_TRUE(w->Flush());
        const bool switched = size > kJournal_switch_size;
        EXPECT_EQ(Entry_exists(dir / "Operations.old.log"), switched) << size;
        EXPECT_EQ(Entry_exists(dir / "Operations.old.index"), switched) << size;
        const auto recs = Records_of(dir / "Operations.index");
        ASSERT_EQ(recs.size(), 1u);
        EXPECT_EQ(recs[0].offset, switched ? 0u : uint32_t(size)) << size;
        EXPECT_EQ(w->Last_error, "");
    }
}

TEST(JournalWriter, OldPairThatCantBeDeletedIsSetAsideUnderAFreeNumber) {
    for (const bool one_taken : {false, true}) {
        Temp_dir dir;
        auto w = Writer_at(dir);
        dir.Write("Operations.log", Log_of_size(1000001));
        dir.Write("Operations.index", "");
        dir.Write("Operations.old.log", "previous");
        dir.Write("Operations.old.index", "");
        if (one_taken) dir.Write("Operations.old.1.log", "taken");
        w->Items.Append(Journal_item(Journal_kind::COPY, "/a", "/b"));
        {
            Fault_plan_scope plan({{kx_os::Call::Unlink, 1, EACCES, kx_os::Fault::Fail, true}});
            ASSERT_TRUE(w->Flush());
        }
        const std::string aside = one_taken ? "Operations.old.2" : "Operations.old.1";
        EXPECT_EQ(Read_file(dir / (aside + ".log")), "previous") << aside;
        EXPECT_TRUE(Entry_exists(dir / (aside + ".index"))) << aside;
        EXPECT_EQ(Read_file(dir / "Operations.old.log").size(), 1000001u);
        EXPECT_EQ(Read_file(dir / "Operations.log"), "'COPY'\"/a\"/b\r\n");
        EXPECT_EQ(C_Journal_writer::Free_name(Str(dir / "Operations.old.log")),
                  Str(dir / (one_taken ? "Operations.old.3.log" : "Operations.old.2.log")));
    }
}

TEST(JournalWriter, SwitchGivenUpKeepsAppendingToTheBigLog) {
    Temp_dir dir;
    auto w = Writer_at(dir);
    dir.Write("Operations.log", Log_of_size(1000001));
    dir.Write("Operations.old.log", "previous");
    w->Items.Append(Journal_item(Journal_kind::COPY, "/a", "/b"));
    {
        Fault_plan_scope plan({{kx_os::Call::Unlink, 1, EACCES, kx_os::Fault::Fail, true},
                               {kx_os::Call::Rename, 1, EACCES, kx_os::Fault::Fail, true}});
        ASSERT_TRUE(w->Flush());
    }
    EXPECT_EQ(w->Last_error, Str("Can not switch log file: can not delete old log file (") +
                                 Str(dir / "Operations.old.log") + ")");
    const auto recs = Records_of(dir / "Operations.index");
    ASSERT_EQ(recs.size(), 1u);
    EXPECT_EQ(recs[0].offset, 1000001u);
}

TEST(JournalWriter, DataFolderThatCantBeMadeGivesNoLogPath) {
    Ref<C_Journal_writer> w = Make<C_Journal_writer>();
    {
        Fault_plan_scope plan({{kx_os::Call::Stat, 1, EACCES, kx_os::Fault::Fail, true},
                               {kx_os::Call::Mkdir, 1, EACCES, kx_os::Fault::Fail, true}});
        EXPECT_EQ(w->Get_log_path(), "");
    }
    EXPECT_TRUE(w->Last_error.View().starts_with("Can not logging: could not create directory "));
    EXPECT_EQ(w->Log_path, "");
    EXPECT_NE(w->Get_log_path(), "") << "the next call tries again";
}

// Two processes and a thread flush at once: the lock and the offsets taken
// under it keep every record on its own whole line.
TEST(JournalWriter, ConcurrentWritersKeepEveryRecordWhole) {
    Temp_dir dir;
    const std::string log = dir / "Operations.log";
    const auto run = [&](const std::string& tag) {
        auto w = std::make_shared<Test_journal_writer>();
        w->Log_path = Str(log);
        w->Lock_wait_ms = 60000;
        for (int round = 0; round < 100; ++round) {
            Queue_numbered(*w, tag + std::to_string(round), 10);
            if (!w->Flush()) return false;
        }
        return true;
    };
    std::vector<pid_t> children;
    for (const char* tag : {"p1-", "p2-"}) {
        const pid_t pid = kx_test::Fork_child();
        ASSERT_GE(pid, 0);
        if (pid == 0) _exit(run(tag) ? 0 : 1);
        children.push_back(pid);
    }
    bool thread_ok = false;
    std::thread worker([&] { thread_ok = run("t-"); });
    EXPECT_TRUE(run("main-"));
    worker.join();
    EXPECT_TRUE(thread_ok);
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    std::vector<std::string> lines;
    EXPECT_EQ(Check_pair(log, &lines), "");
    EXPECT_EQ(lines.size(), 4000u);
}

// Fault injection with the rule "nothing lost": whatever breaks a flush, the
// records read back whole and match their lines, and the next flush appends
// cleanly.
TEST(JournalWriter, ProcessEndingMidFlushLeavesWholeRecords) {
    const struct {
        const char* name;
        std::vector<kx_os::Fault> plan;
    } cases[] = {
        {"before the record", {{kx_os::Call::Write, 2, 0, kx_os::Fault::Exit}}},
        {"mid-line", {{kx_os::Call::Write, 1, 0, kx_os::Fault::Short}, {kx_os::Call::Write, 2, 0, kx_os::Fault::Exit}}},
        {"mid-record", {{kx_os::Call::Write, 2, 0, kx_os::Fault::Short}, {kx_os::Call::Write, 3, 0, kx_os::Fault::Exit}}},
        {"before the fdatasync", {{kx_os::Call::Fsync, 1, 0, kx_os::Fault::Exit}}},
    };
    for (const auto& c : cases) {
        Temp_dir dir;
        auto w = Writer_at(dir);
        Queue_numbered(*w, "before", 3);
        ASSERT_TRUE(w->Flush());
        const int code = Run_in_child([&] {
            auto child = Writer_at(dir);
            Queue_numbered(*child, "lost", 5);
            kx_os::Fault_plan_set(c.plan);
            (void)child->Flush();
        });
        EXPECT_EQ(code, 86) << c.name;
        EXPECT_EQ(Check_pair(dir / "Operations.log", nullptr, true), "") << c.name;
        Queue_numbered(*w, "after", 2);
        ASSERT_TRUE(w->Flush()) << c.name;
        std::vector<std::string> lines;
        EXPECT_EQ(Check_pair(dir / "Operations.log", &lines), "") << c.name;
        ASSERT_GE(lines.size(), 5u) << c.name;
        EXPECT_EQ(lines.front(), "'COPY'\"/src/before-0\"/dst/x\r\n") << c.name;
        EXPECT_EQ(lines.back(), "'COPY'\"/src/after-1\"/dst/x\r\n") << c.name;
    }
}

TEST(JournalWriter, FailedFlushKeepsItsQueueAndRecordsNothingTwice) {
    const struct {
        const char* name;
        std::vector<kx_os::Fault> plan;
        const char* names;  // the file the error names
    } cases[] = {
        {"ENOSPC on the line", {{kx_os::Call::Write, 1, ENOSPC}}, "Operations.log: No space left"},
        {"ENOSPC on the record", {{kx_os::Call::Write, 2, ENOSPC}}, "Operations.index: No space left"},
        {"a short write, then ENOSPC",
         {{kx_os::Call::Write, 1, 0, kx_os::Fault::Short}, {kx_os::Call::Write, 2, ENOSPC}},
         "Operations.log: No space left"},
        {"EIO on the log's fdatasync", {{kx_os::Call::Fsync, 1, EIO}}, "Operations.log: Input/output error"},
        {"EIO on the index's fdatasync", {{kx_os::Call::Fsync, 2, EIO}}, "Operations.index"},
        {"EIO opening the index", {{kx_os::Call::Open, 2, EIO}}, "Operations.index"},
        {"lock refused", {{kx_os::Call::Lock, 1, EIO}}, "Operations.log: Input/output error"},
    };
    for (const auto& c : cases) {
        Temp_dir dir;
        auto w = Writer_at(dir);
        Queue_numbered(*w, "a", 2);
        ASSERT_TRUE(w->Flush());
        Queue_numbered(*w, "b", 3);
        {
            Fault_plan_scope plan(c.plan);
            EXPECT_FALSE(w->Flush()) << c.name;
        }
        EXPECT_NE(w->Last_error.View().find("The journal could not be written: "), std::string_view::npos) << c.name;
        EXPECT_NE(w->Last_error.View().find(c.names), std::string_view::npos) << c.name << ": " << w->Last_error.Text();
        EXPECT_EQ(w->Items.Count(), 3) << c.name;
        std::vector<std::string> lines;
        EXPECT_EQ(Check_pair(dir / "Operations.log", &lines), "") << c.name;
        EXPECT_EQ(lines.size(), 2u) << c.name << ": nothing of the failed flush counts";
        EXPECT_EQ(Read_file(dir / "Operations.log").size(), 2 * lines[0].size()) << c.name;
        EXPECT_FALSE(Entry_exists(dir / "Operations.pending")) << c.name;
        ASSERT_TRUE(w->Flush()) << c.name;
        lines.clear();
        EXPECT_EQ(Check_pair(dir / "Operations.log", &lines), "") << c.name;
        EXPECT_EQ(lines.size(), 5u) << c.name;
    }
}

// Another process keeping the log locked past the wait (hung, or stopped
// mid-flush) costs no line: the flush puts its lines in the pending file,
// and the next flush that gets the lock (the next start's, of nothing) moves
// them into the log ahead of its own, once.
TEST(JournalWriter, LockedLogSendsLinesToThePendingFileUntilALaterFlushTakesThemIn) {
    Temp_dir dir;
    const std::string log = dir / "Operations.log";
    auto w = Writer_at(dir);
    Queue_numbered(*w, "a", 2);
    ASSERT_TRUE(w->Flush());
    const pid_t holder = fork();
    ASSERT_GE(holder, 0);
    if (holder == 0) {
        const int fd = open(log.c_str(), O_RDWR);
        if (fd < 0 || flock(fd, LOCK_EX) != 0) _exit(1);
        pause();
        _exit(0);
    }
    // Until the child holds it.
    ASSERT_TRUE(kx_test::Wait_until([&] {
        const int fd = open(log.c_str(), O_RDWR);
        const bool free = flock(fd, LOCK_EX | LOCK_NB) == 0;
        close(fd);
        return !free;
    }));
    w->Lock_wait_ms = 50;
    Queue_numbered(*w, "b", 3);
    EXPECT_TRUE(w->Flush());
    Queue_numbered(*w, "c", 1);  // a main window's one flush at its close
    EXPECT_TRUE(w->Flush());
    EXPECT_EQ(w->Items.Count(), 0);
    EXPECT_TRUE(Journal_pending_exists(log));
    std::string error;
    EXPECT_TRUE(Journal_append(log, {}, 50, error, true)) << "a sync alone needs no lock";
    std::vector<std::string> lines;
    EXPECT_EQ(Check_pair(log, &lines), "");
    EXPECT_EQ(lines.size(), 2u);
    kill(holder, SIGKILL);
    waitpid(holder, nullptr, 0);

    ASSERT_TRUE(Journal_append(log, {}, 1000, error, true));
    EXPECT_FALSE(Journal_pending_exists(log));
    Queue_numbered(*w, "d", 1);
    ASSERT_TRUE(w->Flush());
    lines.clear();
    EXPECT_EQ(Check_pair(log, &lines), "");
    const std::vector<std::string> expected = {"a-0", "a-1", "b-0", "b-1", "b-2", "c-0", "d-0"};
    ASSERT_EQ(lines.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(lines[i], "'COPY'\"/src/" + expected[i] + "\"/dst/x\r\n");
}

TEST(JournalWriter, TornTailOfTheIndexIsDroppedBeforeAppending) {
    Temp_dir dir;
    auto w = Writer_at(dir);
    Queue_numbered(*w, "a", 2);
    ASSERT_TRUE(w->Flush());
    std::string index = Read_file(dir / "Operations.index");
    // A record for a line that never reached the log, then half a record.
    std::string ghost = index.substr(16, 16);
    ghost[0] = static_cast<char>(0x70);
    dir.Write("Operations.index", index + ghost + "\x01\x02\x03");
    Queue_numbered(*w, "b", 1);
    ASSERT_TRUE(w->Flush());
    std::vector<std::string> lines;
    EXPECT_EQ(Check_pair(dir / "Operations.log", &lines), "");
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[2], "'COPY'\"/src/b-0\"/dst/x\r\n");
}

TEST(JournalWriter, FullVolumeKeepsTheQueue) {
    Temp_dir dir;
    Scoped_mount m = Scoped_mount::Tmpfs(dir / "small");
    if (!m.Ok()) GTEST_SKIP() << m.Why() << "; the seam's ENOSPC cases cover it";
    auto w = std::make_shared<Test_journal_writer>();
    w->Log_path = Str(dir / "small/Operations.log");
    Queue_numbered(*w, "a", 1);
    ASSERT_TRUE(w->Flush());
    // Leave less room than the next flush needs.
    struct statvfs sv {};
    ASSERT_EQ(statvfs((dir / "small").c_str(), &sv), 0);
    const int fd = open((dir / "small/filler").c_str(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(posix_fallocate(fd, 0, off_t(sv.f_bavail * sv.f_frsize)), 0);
    close(fd);
    Queue_numbered(*w, std::string(3000, 'n'), 4);
    EXPECT_FALSE(w->Flush());
    EXPECT_NE(w->Last_error.View().find("The journal could not be written: write " + dir / "small/Operations.log" +
                                        ": No space left on device"),
              std::string_view::npos)
        << w->Last_error.Text();
    EXPECT_EQ(w->Items.Count(), 4);
    EXPECT_EQ(Check_pair(dir / "small/Operations.log"), "");
    ASSERT_EQ(unlink((dir / "small/filler").c_str()), 0);
    ASSERT_TRUE(w->Flush());
    std::vector<std::string> lines;
    EXPECT_EQ(Check_pair(dir / "small/Operations.log", &lines), "");
    EXPECT_EQ(lines.size(), 5u);
}

TEST(JournalWriter, UnwritableLogKeepsTheQueue) {
    Temp_dir dir;
    Hand_over_tree(dir.Path());
    const std::string log = dir / "Operations.log";
    KX_RUN_UNPRIVILEGED([&]() -> std::string {
        auto w = std::make_shared<Test_journal_writer>();
        w->Log_path = Str(log);
        Queue_numbered(*w, "a", 1);
        if (!w->Flush()) return "first flush failed";
        if (chmod(log.c_str(), 0400) != 0) return "chmod failed";
        Queue_numbered(*w, "b", 2);
        if (w->Flush()) return "flushed into a read-only log";
        if (w->Items.Count() != 2) return "queue not kept";
        if (chmod(log.c_str(), 0600) != 0) return "chmod back failed";
        if (!w->Flush()) return "retry failed";
        std::vector<std::string> lines;
        const std::string bad = Check_pair(log, &lines);
        if (!bad.empty()) return bad;
        return lines.size() == 3 ? "" : "lines: " + std::to_string(lines.size());
    });
}

// Something standing at one of the journal's paths that is no file of its
// own takes no line and is never waited on: the flush answers false naming
// it, keeps its queue, leaves the thing as it was, and writes its lines once
// the path holds a file again. Before, the log as a link to /dev/null took
// every line and kept none, and a FIFO or device was opened.
TEST(JournalWriter, SomethingThatIsNoFileAtAJournalPathTakesNoLine) {
    enum class Thing { Fifo, Dev_null, Dev_zero, Link_to_file, Folder };
    const struct {
        Thing thing;
        const char* says;
    } things[] = {
        {Thing::Fifo, "it is a named pipe, not a file"},
        {Thing::Dev_null, "it is a link to a device, not a file"},
        {Thing::Dev_zero, "it is a link to a device, not a file"},
        {Thing::Link_to_file, "it is a link, not a file"},
        {Thing::Folder, "it is a folder, not a file"},
    };
    // The pending file is written only while another writer holds the log.
    for (const char* file : {"Operations.log", "Operations.index", "Operations.pending"}) {
        for (const auto& t : things) {
            const std::string what = std::string(file) + ": " + t.says;
            Temp_dir dir;
            const std::string log = dir / "Operations.log";
            const std::string path = dir / file;
            auto w = Writer_at(dir);
            w->Lock_wait_ms = 20;
            Queue_numbered(*w, "a", 2);
            ASSERT_TRUE(w->Flush()) << what;
            const std::string elsewhere = dir.Write("elsewhere", "kept\r\n");
            std::filesystem::remove(path);
            switch (t.thing) {
                case Thing::Fifo: ASSERT_EQ(mkfifo(path.c_str(), 0600), 0); break;
                case Thing::Dev_null: ASSERT_EQ(symlink("/dev/null", path.c_str()), 0); break;
                case Thing::Dev_zero: ASSERT_EQ(symlink("/dev/zero", path.c_str()), 0); break;
                case Thing::Link_to_file: ASSERT_EQ(symlink(elsewhere.c_str(), path.c_str()), 0); break;
                case Thing::Folder: ASSERT_EQ(mkdir(path.c_str(), 0700), 0); break;
            }
            struct stat before {};
            ASSERT_EQ(lstat(path.c_str(), &before), 0);
            const bool pending = std::string_view(file) == "Operations.pending";
            const int holder = pending ? open(log.c_str(), O_RDWR) : -1;
            if (pending) {
                ASSERT_EQ(flock(holder, LOCK_EX), 0) << what;
            }
            Queue_numbered(*w, "b", 3);
            EXPECT_FALSE(w->Flush()) << what;
            EXPECT_EQ(w->Items.Count(), 3) << what;
            EXPECT_NE(w->Last_error.View().find("The journal could not be written: open " + path + ": " + t.says),
                      std::string_view::npos)
                << what << ": " << w->Last_error.Text();
            if (pending) close(holder);
            struct stat after {};
            ASSERT_EQ(lstat(path.c_str(), &after), 0) << what;
            EXPECT_EQ(after.st_mode, before.st_mode) << what << ": left as it was";
            EXPECT_EQ(Read_file(elsewhere), "kept\r\n") << what;
            // Nothing counted (the thing itself is never read: a FIFO would hold the test).
            if (std::string_view(file) == "Operations.log") {
                EXPECT_EQ(Records_of(dir / "Operations.index").size(), 2u) << what;
            } else if (std::string_view(file) == "Operations.index") {
                EXPECT_EQ(Read_file(log), "'COPY'\"/src/a-0\"/dst/x\r\n'COPY'\"/src/a-1\"/dst/x\r\n") << what;
            } else {
                std::vector<std::string> lines;
                EXPECT_EQ(Check_pair(log, &lines), "") << what;
                EXPECT_EQ(lines.size(), 2u) << what;
            }
            std::filesystem::remove_all(path);
            Data_file_problems_take();
            ASSERT_TRUE(w->Flush()) << what;
            std::vector<std::string> lines;
            EXPECT_EQ(Check_pair(log, &lines), "") << what;
            ASSERT_FALSE(lines.empty()) << what;
            EXPECT_EQ(lines.back(), "'COPY'\"/src/b-2\"/dst/x\r\n") << what << ": nothing lost";
        }
    }
}

// Holds an exclusive flock on each path in a child process until it is ended.
struct Lock_holder {
    pid_t pid = -1;
    explicit Lock_holder(const std::vector<std::string>& paths) {
        std::vector<const char*> names;
        for (const std::string& p : paths) names.push_back(p.c_str());
        int ready[2];
        if (pipe(ready) != 0) return;
        pid = kx_test::Fork_child();
        if (pid == 0) {
            for (const char* name : names) {
                const int fd = open(name, O_RDWR | O_CREAT, 0600);
                if (fd < 0 || flock(fd, LOCK_EX) != 0) _exit(1);
            }
            (void)!write(ready[1], "x", 1);
            pause();
            _exit(0);
        }
        char c = 0;
        if (pid < 0 || read(ready[0], &c, 1) != 1) pid = -1;
        close(ready[0]);
        close(ready[1]);
    }
    ~Lock_holder() {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
};

// Another process holding both the log and the pending file past the wait:
// the append answers false naming both, and nothing of it is anywhere.
TEST(JournalWriter, LogAndPendingFileBothLockedTakeNoLine) {
    Temp_dir dir;
    const std::string log = dir / "Operations.log";
    const std::string pending = dir / "Operations.pending";
    std::string error;
    ASSERT_TRUE(Journal_append(log, {Journal_value{Date_time_now(), Journal_kind::MOVE, "/a", "/b", ""}}, 50, error));
    {
        Lock_holder holder({log, pending});
        ASSERT_GT(holder.pid, 0);
        std::vector<Journal_value> items(3, Journal_value{Date_time_now(), Journal_kind::MOVE, "/s", "/t", ""});
        EXPECT_FALSE(Journal_append(log, items, 50, error));
        EXPECT_EQ(error, "The journal could not be written: " + log + " and " + pending +
                             " are both locked by another process");
        EXPECT_FALSE(Journal_pending_exists(log));
        std::vector<std::string> lines;
        EXPECT_EQ(Check_pair(log, &lines), "");
        EXPECT_EQ(lines.size(), 1u);
    }
    // Only the log held: the pending file takes them, and a full disk there
    // answers false and leaves no record of them.
    Lock_holder holder({log});
    ASSERT_GT(holder.pid, 0);
    const std::vector<Journal_value> items(2, Journal_value{Date_time_now(), Journal_kind::MOVE, "/s", "/t", ""});
    {
        Fault_plan_scope plan({{kx_os::Call::Write, 1, ENOSPC}});
        EXPECT_FALSE(Journal_append(log, items, 50, error));
    }
    EXPECT_NE(error.find("The journal could not be written: write " + pending + ": No space left"), std::string::npos)
        << error;
    EXPECT_FALSE(Journal_pending_exists(log));
    EXPECT_TRUE(Journal_append(log, items, 50, error));
    EXPECT_TRUE(Journal_pending_exists(log));
}

// A writer holds the log's lock only while it writes: another writer that
// comes while the first one syncs appends to the log at once (no wait, no
// pending file), and a reader takes no lock. Before, the lock was held across
// both syncs, so a writer that waited less than a sync took the pending file
// and a slow disk made a batch refuse.
TEST(JournalWriter, NoLockIsHeldAcrossASync) {
    Temp_dir dir;
    const std::string log = dir / "Operations.log";
    const Journal_value first{Date_time_now(), Journal_kind::MOVE, "/s/a", "/t/a", ""};
    const Journal_value second{Date_time_now(), Journal_kind::MOVE, "/s/b", "/t/b", ""};
    std::string error;
    ASSERT_TRUE(Journal_append(log, {first}, 50, error)) << error;
    bool met = false, second_ok = false;
    long reader_locks = -1;
    St_journal_item read;
    kx_os::Fault f;
    f.call = kx_os::Call::Fsync;
    f.action = kx_os::Fault::Before;
    f.before = [&] {
        if (met) return;  // the first sync of the first append
        met = true;
        std::string e;
        second_ok = Journal_append(log, {second}, 0, e, false);
        const long locks = kx_os::Calls_counted_here(kx_os::Call::Lock);
        (void)kx_journal::Read_pair_record(Journal_index_path(Str(log)), Str(log), 2, read);
        reader_locks = kx_os::Calls_counted_here(kx_os::Call::Lock) - locks;
    };
    {
        Fault_plan_scope plan({f});
        ASSERT_TRUE(Journal_append(log, {first}, 50, error)) << error;
    }
    EXPECT_TRUE(met);
    EXPECT_TRUE(second_ok);
    EXPECT_FALSE(Journal_pending_exists(log)) << "the second writer found the log locked through the sync";
    EXPECT_EQ(reader_locks, 0);
    EXPECT_EQ(read.Source, "/s/b");
    std::vector<std::string> lines;
    EXPECT_EQ(Check_pair(log, &lines), "");
    EXPECT_EQ(lines, (std::vector<std::string>{"'MOVE'\"/s/a\"/t/a\r\n", "'MOVE'\"/s/a\"/t/a\r\n",
                                               "'MOVE'\"/s/b\"/t/b\r\n"}));
}

// A process keeping both the log and the pending file (stopped while it held
// them): an append given a wait waits on, says so, and writes once either is
// free; its cancel ends the wait with nothing written.
TEST(JournalWriter, AnAppendWithAWaitOutwaitsAHeldJournalOrIsCancelled) {
    Temp_dir dir;
    const std::string log = dir / "Operations.log";
    const std::string pending = dir / "Operations.pending";
    const std::vector<Journal_value> items(2, Journal_value{Date_time_now(), Journal_kind::COPY, "/s/x", "/t/x", ""});
    std::string error;
    ASSERT_TRUE(Journal_append(log, {items[0]}, 50, error)) << error;
    for (const bool cancel : {true, false}) {
        std::optional<Lock_holder> holder;
        holder.emplace(std::vector<std::string>{log, pending});
        ASSERT_GT(holder->pid, 0);
        std::vector<bool> told;
        int asked = 0;
        Journal_wait wait;
        wait.waiting = [&](bool on) { told.push_back(on); };
        // Cancelled at the fifth look; or the holder ends then, and its locks go.
        wait.go_on = [&] {
            if (++asked == 5 && !cancel) holder.reset();
            return !cancel || asked < 5;
        };
        error.clear();
        const bool ok = Journal_append(log, items, 20, error, true, &wait);
        EXPECT_EQ(ok, !cancel) << error;
        EXPECT_EQ(told, (std::vector<bool>{true, false})) << cancel;
        if (cancel) {
            EXPECT_NE(error.find("both locked by another process"), std::string::npos) << error;
        }
        holder.reset();
        std::vector<std::string> lines;
        EXPECT_EQ(Check_pair(log, &lines), "");
        EXPECT_EQ(lines.size(), cancel ? 1u : 3u) << cancel;
        EXPECT_FALSE(Journal_pending_exists(log));
    }
}

// A pending file of torn, damaged and foreign records besides whole ones:
// the whole ones (the earlier unframed format's too) go into the log in
// their order, every other record goes byte for byte to a side file, and
// one note names the pending file and the side file. Before, a torn record
// went in as a line with a cut destination, and junk as an empty COPY line.
TEST(JournalWriter, PendingRecordsThatAreNoWholeLinesAreSetAsideAndTold) {
    Temp_dir dir;
    const std::string log = dir / "Operations.log";
    const std::string pending = dir / "Operations.pending";
    const Date_time when = Date_time_from_ymd(2024, 5, 6);
    // Records as a writer makes them while another one holds the log.
    auto records_of = [&](const std::vector<std::string>& sources) {
        std::filesystem::remove(pending);
        const int held = open(log.c_str(), O_RDWR | O_CREAT, 0600);
        EXPECT_EQ(flock(held, LOCK_EX), 0);
        std::vector<Journal_value> items;
        for (const std::string& s : sources) items.push_back({when, Journal_kind::MOVE, s, "/T/zz", ""});
        std::string error;
        EXPECT_TRUE(Journal_append(log, items, 0, error)) << error;
        close(held);
        std::vector<std::string> out;
        const std::string text = Read_file(pending);
        for (size_t at = 0; at < text.size();) {
            const size_t end = text.find('\n', at) + 1;
            out.push_back(text.substr(at, end - at));
            at = end;
        }
        std::filesystem::remove(pending);
        return out;
    };
    const std::vector<std::string> rec = records_of({"/S/a", "/S/b", "/S/c", "/S/d", "/S/e"});
    ASSERT_EQ(rec.size(), 5u);
    EXPECT_EQ(rec[0].substr(rec[0].find('\t', rec[0].find('\t') + 1) + 1), "'MOVE'\"/S/a\"/T/zz\r\n");
    std::string damaged = rec[3];
    damaged[damaged.size() - 3] = 'y';  // "/T/zy"
    const std::string torn = rec[1].substr(0, rec[1].size() - 3);  // "/T/z"
    const std::string old_whole = "767000000\t'DELETE'\"/old/a\r\n";
    const std::string old_copy = "767000000\t'COPY'\"/src/f2\"/pend/f2\r\n";
    const std::string old_torn = "767000000\t'MOVE'\"/old/T/zz\"/T/z\n";  // cut, then ended by the next append
    // Earlier-format records that end as lines do but are not whole: a path
    // cut short, one run into the next record, a kind's fields missing.
    const std::string old_cut = "850840585\t'COPY'\"/src/f1\"/pend/oldfor\r\n";
    const std::string old_run_in = "850840585\t'COPY'\"/src/f3\"/pend/f850840590\t'MAKE_DIR'\"/x/\r\n";
    const std::string old_no_target = "850840585\t'MOVE'\"/src/f4\r\n";
    const std::string junk = "Hello\tthere\n";
    const std::string tail = rec[4].substr(0, 9);  // cut mid-record by a crash
    dir.Write("Operations.pending",
              rec[0] + torn + "\n" + rec[2] + junk + old_whole + old_cut + old_copy + old_run_in + old_no_target +
                  old_torn + damaged + tail);
    Data_file_problems_take();

    std::string error;
    ASSERT_TRUE(Journal_append(log, {{when, Journal_kind::COPY, "/new", "/dst", ""}}, 50, error)) << error;
    std::vector<std::string> lines;
    EXPECT_EQ(Check_pair(log, &lines), "");
    const std::vector<std::string> expected = {"'MOVE'\"/S/a\"/T/zz\r\n", "'MOVE'\"/S/c\"/T/zz\r\n",
                                               "'DELETE'\"/old/a\r\n", "'COPY'\"/src/f2\"/pend/f2\r\n",
                                               "'COPY'\"/new\"/dst\r\n"};
    EXPECT_EQ(lines, expected);
    EXPECT_EQ(Read_file(dir / "Operations.pending.bad"),
              torn + "\n" + junk + old_cut + old_run_in + old_no_target + old_torn + damaged + tail + "\n");
    EXPECT_EQ(Read_file(pending), "");
    std::vector<Data_file_problem> told = Data_file_problems_take();
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].file, pending);
    EXPECT_NE(told[0].what.find("8 records"), std::string::npos) << told[0].what;
    EXPECT_NE(told[0].what.find(dir / "Operations.pending.bad"), std::string::npos) << told[0].what;

    // Another one later goes to a side file of its own: the first is kept.
    dir.Write("Operations.pending", junk);
    ASSERT_TRUE(Journal_append(log, {}, 50, error)) << error;
    EXPECT_EQ(Read_file(dir / "Operations.pending.1.bad"), junk);
    EXPECT_NE(Read_file(dir / "Operations.pending.bad"), "");
    told = Data_file_problems_take();
    ASSERT_EQ(told.size(), 1u);
    EXPECT_NE(told[0].what.find("1 record "), std::string::npos) << told[0].what;
    lines.clear();
    EXPECT_EQ(Check_pair(log, &lines), "");
    EXPECT_EQ(lines.size(), expected.size());

    // A side file that can't be made keeps every record where it is.
    dir.Write("Operations.pending", rec[2] + junk);
    {
        Fault_plan_scope plan({{kx_os::Call::Open, 1, EIO, kx_os::Fault::Fail, false, 0, {}, ".bad"}});
        ASSERT_TRUE(Journal_append(log, {}, 50, error)) << error;
    }
    EXPECT_EQ(Read_file(pending), rec[2] + junk);
    lines.clear();
    EXPECT_EQ(Check_pair(log, &lines), "");
    EXPECT_EQ(lines.size(), expected.size());
    told = Data_file_problems_take();
    ASSERT_EQ(told.size(), 1u);
    EXPECT_NE(told[0].what.find("can't be taken in"), std::string::npos) << told[0].what;
}

// A pending file that is no file (a FIFO, a link to /dev/zero) is told and
// never read; the lines of the flush go into the log all the same.
TEST(JournalWriter, PendingFileThatIsNoFileIsToldAndLeft) {
    for (const bool fifo : {true, false}) {
        Temp_dir dir;
        const std::string log = dir / "Operations.log";
        const std::string pending = dir / "Operations.pending";
        ASSERT_EQ(fifo ? mkfifo(pending.c_str(), 0600) : symlink("/dev/zero", pending.c_str()), 0);
        Data_file_problems_take();
        std::string error;
        ASSERT_TRUE(Journal_append(log, {{Date_time_now(), Journal_kind::COPY, "/a", "/b", ""}}, 50, error)) << error;
        std::vector<std::string> lines;
        EXPECT_EQ(Check_pair(log, &lines), "");
        EXPECT_EQ(lines.size(), 1u);
        const std::vector<Data_file_problem> told = Data_file_problems_take();
        ASSERT_EQ(told.size(), 1u) << fifo;
        EXPECT_EQ(told[0].file, pending);
        EXPECT_NE(told[0].what.find(fifo ? "named pipe" : "link to a device"), std::string::npos) << told[0].what;
        struct stat st {};
        ASSERT_EQ(lstat(pending.c_str(), &st), 0);
        EXPECT_TRUE(fifo ? S_ISFIFO(st.st_mode) : S_ISLNK(st.st_mode));
    }
}

// One append of many items costs what one of a single item costs: the opens,
// locks, syncs and writes are per flush, never per line (to the log and to
// the pending file alike).
TEST(JournalWriter, OneAppendCostsTheSameCallsForOneItemAsForThousands) {
    struct Counts {
        long open = 0, lock = 0, fsync = 0, write = 0;
        bool operator==(const Counts&) const = default;
    };
    auto count = [](const std::string& log, size_t n) {
        std::vector<Journal_value> items(n, Journal_value{Date_time_now(), Journal_kind::MOVE, "/s/f", "/t/f", ""});
        Fault_plan_scope plan({kx_os::Fault{kx_os::Call::Look, 1 << 30}});  // a plan, so that calls are counted
        const Counts before{kx_os::Calls_counted_here(kx_os::Call::Open), kx_os::Calls_counted_here(kx_os::Call::Lock),
                            kx_os::Calls_counted_here(kx_os::Call::Fsync), kx_os::Calls_counted_here(kx_os::Call::Write)};
        std::string error;
        EXPECT_TRUE(Journal_append(log, items, 50, error)) << error;
        return Counts{kx_os::Calls_counted_here(kx_os::Call::Open) - before.open,
                      kx_os::Calls_counted_here(kx_os::Call::Lock) - before.lock,
                      kx_os::Calls_counted_here(kx_os::Call::Fsync) - before.fsync,
                      kx_os::Calls_counted_here(kx_os::Call::Write) - before.write};
    };
    Temp_dir dir;
    const std::string log = dir / "Operations.log";
    count(log, 1);  // the pair is made
    const Counts one = count(log, 1);
    const Counts many = count(log, 5000);
    EXPECT_EQ(one, many);
    EXPECT_EQ(many.lock, 2) << "one take of the log's lock and its release before the syncs";
    EXPECT_EQ(many.fsync, 2);
    Lock_holder holder({log});
    ASSERT_GT(holder.pid, 0);
    count(log, 1);  // the pending file is made
    const Counts one_pending = count(log, 1);
    EXPECT_EQ(count(log, 5000), one_pending);
}

}  // namespace
