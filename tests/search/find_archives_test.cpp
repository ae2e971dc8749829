// The search inside archives with the real archivers: what is found where,
// the names of the extraction folders and copies, the archiver choices,
// failures, hostile names and members, the budget, FIFOs, Stop and a full disk.
#include "search/find_archives.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include "base/system/process.h"
#include "base/system/sysinfo.h"
#include "mainwin/kestrel_find_archives.h"
#include "tests/common/fault_plan.h"
#include "tests/common/temp_dir.h"

namespace {

// Keeps what a search reports so that a test can compare it afterwards. `failed` and `programs`
// grow together, so index i of both describes the same archive. Stopped() answers false, so a
// search with this sink is never ended early.
class Collect : public Find_sink {
public:
    std::vector<std::string> rows, failed, programs;
    void Row(Find_row row) override { rows.push_back(row.name); }
    void Status(const std::string&) override {}
    void Failed_archive(const std::string& path, const std::string& program) override {
        // Keeps the part after the last slash, so /t/in/one.zip becomes one.zip. Without a slash,
        // rfind gives npos, npos + 1 wraps to 0 and the whole path is kept.
        failed.push_back(path.substr(path.rfind('/') + 1));
        programs.push_back(program);
    }
    bool Stopped() override { return false; }
    void Progress(int32_t, int64_t) override {}
};

// Runs a program in a folder and waits for it.
void Run_in(const std::string& dir, const std::vector<std::string>& argv) {
    DynAStr args;
    for (size_t i = 1; i < argv.size(); ++i) args.Append(Str(argv[i]));
    Ref<C_Process> p = C_Process::Start_args(Str(argv[0]), args, false, Str(dir));
    // A fatal assertion leaves this helper alone, not the test that called it. The failure is
    // recorded and the test goes on with whatever the program left behind.
    ASSERT_NE(p->process_id, 0) << argv[0];
    while (!p->Is_finished()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(p->Exit_code(), 0) << argv[0] << " " << (argv.size() > 1 ? argv[1] : "");
}

// Zips the files of `dir` (relative names) into `archive`.
void Zip(const std::string& dir, const std::string& archive, const std::vector<std::string>& names) {
    // zip updates an archive that already exists, so a second call with the same `archive` adds to
    // it. -r takes in folders with their contents, and -X leaves out extra file attributes.
    std::vector<std::string> argv{"zip", "-q", "-X", "-r", archive};
    argv.insert(argv.end(), names.begin(), names.end());
    Run_in(dir, argv);
}

std::vector<std::string> Private_names() {
    std::vector<std::string> n = Names_in(Private_temp_dir().Text());
    // A folder is listed in no fixed order. Sorting lets SetUp and TearDown compare their two
    // lists as they are.
    std::sort(n.begin(), n.end());
    return n;
}

// A script that writes its arguments, one a line, to `log` and then runs `real`.
std::string Logging_program(const class Temp_dir& d, const std::string& name, const std::string& real, const std::string& log) {
    // printf repeats its format for each argument, which gives one line per argument, even for one
    // that holds spaces. The log is appended to, so a test that looks at a single search unlinks
    // it first. exec puts the real program in the shell's place, so its exit code reaches the
    // search unchanged.
    const std::string path = d.Write("bin/" + name, "#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" + log + "'\nexec " + real + " \"$@\"\n");
    chmod(path.c_str(), 0755);
    return path;
}

class Find_archives : public ::testing::Test {
protected:
    // The word `class` is needed because a function of the same name, called further down as
    // Temp_dir().Text(), hides the type.
    class Temp_dir d;
    Find_criteria c;
    std::vector<std::string> private_before;

    void SetUp() override {
        Kestrel_install_archive_search();
        c.folder = d / "in";
        mkdir(c.folder.c_str(), 0700);
        c.containing_text = true;
        // Taken before the test searches for anything. TearDown expects exactly this list again,
        // so a test that puts something into the private folder must remove it itself.
        private_before = Private_names();
    }
    void TearDown() override {
        // The budget is set through a free function and outlives the fixture, so a test that
        // lowered it would otherwise limit the tests after it.
        Find_archives_set_budget(Find_archive_budget{});
        EXPECT_EQ(Private_names(), private_before) << "every extraction and copy is removed";
    }
    // Each call uses a new engine and sink but the same `c`, so programs and choices set by a test
    // stay in force for its later searches. Rows are sorted here; `failed` stays in the order of
    // arrival, and tests expecting several failures sort it or look up single names.
    Collect Search(const std::string& word) {
        c.text_pattern = word;
        Collect sink;
        Find_engine e(c, sink);
        e.Start_search();
        std::sort(sink.rows.begin(), sink.rows.end());
        return sink;
    }
    // An office document from parts: name, text.
    void Office(const std::string& name, const std::vector<std::pair<std::string, std::string>>& parts) {
        // The loose parts lie beside `in`, not inside it. In the searched folder they would be
        // found as plain files and hide whether the document itself was opened.
        const std::string src = d / ("parts_" + name);
        std::vector<std::string> names;
        for (const auto& [part, text] : parts) {
            d.Write("parts_" + name + "/" + part, text);
            names.push_back(part);
        }
        Zip(src, d / ("in/" + name), names);
    }
};

using Rows = std::vector<std::string>;

}  // namespace

TEST_F(Find_archives, Found_in_archives_documents_and_nested_archives) {
    d.Write("src/a.txt", "the needle is here");
    d.Write("src/plain.txt", "nothing");
    Zip(d / "src", d / "in/one.zip", {"a.txt"});
    // inner.zip has to exist in src before the next line packs it. The word then lies two archives
    // deep in outer.zip, whose other member does not hold it.
    Zip(d / "src", d / "src/inner.zip", {"a.txt"});
    Zip(d / "src", d / "in/outer.zip", {"plain.txt", "inner.zip"});
    // -v1m asks for volumes of one megabyte. The content fits in one, so the sole result is
    // data.zip.001, a name that does not end in .zip.
    Run_in(d / "src", {"7z", "a", "-bd", "-v1m", d / "in/data.zip", "a.txt", "-tzip"});  // data.zip.001
    Run_in(d / "src", {"7z", "a", "-bd", d / "in/seven.7z", "a.txt"});
    Office("report.docx", {{"[Content_Types].xml", "<Types/>"},
                           {"word/document.xml", "<w:t>needle</w:t>"},
                           {"word/header1.xml", "<w:t>heading</w:t>"}});
    Office("book.xlsx", {{"xl/sharedStrings.xml", "<t>needle</t><t>shared</t>"},
                         {"xl/worksheets/sheet1.xml", "<c t=\"s\"><v>0</v></c>"}});
    // The tags split the word into "nee" and "dle". As markup is not removed before matching,
    // "needle" misses this document while "whole", which stands in one run, finds it.
    Office("text.odt", {{"mimetype", "application/vnd.oasis.opendocument.text"},
                        {"content.xml", "<text:p>nee<text:span>dle</text:span> whole</text:p>"}});
    Office("~$lock.docx", {{"word/document.xml", "needle"}});

    EXPECT_EQ(Search("needle").rows, (Rows{"data.zip.001", "one.zip", "outer.zip", "report.docx", "seven.7z"}))
        << "only the content part of a docx and the sheets of an xlsx are searched; a lock file never";
    EXPECT_TRUE(Search("heading").rows.empty()) << "a docx's header part is not searched";
    EXPECT_TRUE(Search("shared").rows.empty());
    EXPECT_EQ(Search("whole").rows, (Rows{"text.odt"}));
    EXPECT_EQ(Search("<v>0</v>").rows, (Rows{"book.xlsx"})) << "the markup is searched as it stands";
}

TEST_F(Find_archives, Folder_and_copy_names_and_the_choices_that_run_7z) {
    const std::string log = d / "log";
    Office("My report.docx", {{"word/document.xml", "needle"}});
    c.archiver_programs["zip"] = Logging_program(d, "unzip", "/usr/bin/unzip", log);
    EXPECT_EQ(Search("needle").rows, (Rows{"My report.docx"}));
    std::string args = Read_file(log);
    const std::string temp = Private_temp_dir().Text();
    // The log shows both names derived from "My report.docx": the copy is MyDOCX.zip and the
    // extraction folder is My/, each without the part after the space. The newline in the sought
    // text makes sure the argument ends there.
    EXPECT_NE(args.find(temp + "MyDOCX.zip\n"), std::string::npos) << args;
    EXPECT_NE(args.find("-d\n" + temp + "My/\n"), std::string::npos) << args;
    // The next takes My1 while My exists.
    ASSERT_EQ(mkdir((temp + "My").c_str(), 0700), 0);
    unlink(log.c_str());
    EXPECT_EQ(Search("needle").rows, (Rows{"My report.docx"}));
    // Removed before the check that follows, so TearDown finds the private folder as it was even
    // if that check fails.
    rmdir((temp + "My").c_str());
    EXPECT_NE(Read_file(log).find("-d\n" + temp + "My1/\n"), std::string::npos) << Read_file(log);

    // "Use 7z" and "Use rar" for zip archives both run the 7z program.
    c.archiver_programs["zip"] = "/no/such/unzip";
    c.archiver_programs["7z"] = Logging_program(d, "7z", "/usr/bin/7z", log);
    for (const char* choice : {"7z", "rar"}) {
        unlink(log.c_str());
        c.archiver_choices["zip"] = choice;
        EXPECT_EQ(Search("needle").rows, (Rows{"My report.docx"})) << choice;
        EXPECT_NE(Read_file(log).find("x\n-y\n"), std::string::npos) << choice;
    }
}

TEST_F(Find_archives, A_missing_archiver_is_named_and_a_damaged_archive_listed) {
    d.Write("in/broken.zip", "not a zip at all");
    Collect r = Search("needle");
    EXPECT_EQ(r.failed, (Rows{"broken.zip"}));
    // An empty program means that the archiver ran and the archive was at fault. When the archiver
    // itself cannot be started, its configured path is reported instead, as the second search
    // shows.
    EXPECT_EQ(r.programs, (Rows{""}));
    c.archiver_programs["zip"] = "/no/such/unzip";
    r = Search("needle");
    EXPECT_EQ(r.failed, (Rows{"broken.zip"}));
    EXPECT_EQ(r.programs, (Rows{"/no/such/unzip"}));
}

TEST_F(Find_archives, Hostile_names_are_whole_arguments) {
    d.Write("src/a.txt", "needle");
    // Besides shell syntax, the names hold what the archivers treat specially: unzip reads
    // brackets and stars as a pattern, 7z reads @list as a list file, and a leading dash looks
    // like an option.
    const Rows names{"q\"uote.zip", "semi;colon.zip", "$(touch PWNED).zip", "`touch PWNED`.zip", "-dash.zip",
                     "[ab].zip", "star*.zip", "@list.zip"};
    // Each archive is made under a plain name and then renamed, so zip never sees the hostile one.
    // The rename also takes x.zip away, so the next round starts a new archive and does not add to
    // the old one.
    for (const std::string& n : names) Zip(d / "src", d / "src/x.zip", {"a.txt"}), rename((d / "src/x.zip").c_str(), (d / ("in/" + n)).c_str());
    Rows expected = names;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(Search("needle").rows, expected);
    for (const char* choice : {"", "7z"}) {
        c.archiver_choices["zip"] = choice;
        EXPECT_EQ(Search("needle").rows, expected) << choice;
    }
    // A shell that evaluated $(touch PWNED) would leave the file in its working folder. The three
    // checks cover the searched folder, the test's own folder and the private one.
    EXPECT_NE(access((d / "in/PWNED").c_str(), F_OK), 0);
    EXPECT_NE(access("PWNED", F_OK), 0);
    EXPECT_NE(access((Private_temp_dir().Text() + "PWNED").c_str(), F_OK), 0);
}

TEST_F(Find_archives, Members_that_leave_the_folder_or_link_are_refused) {
    d.Write("src/needle.txt", "needle");
    ASSERT_EQ(symlink("/etc", (d / "src/link").c_str()), 0);
    // --symlinks stores the link itself, not what it points to. needle.txt beside it is an
    // ordinary member holding the word, so an empty result shows that the whole archive is refused
    // and not just the link.
    Zip(d / "src", d / "in/link.zip", {"--symlinks", "link", "needle.txt"});
    // Python-free hostile names: 7-Zip stores what it is given after "-spf".
    d.Write("deep/src/x/needle.txt", "needle");
    // Run from inside x, ../x/needle.txt names the existing file, so 7z can pack it while the
    // stored member name keeps its leading dots.
    Run_in(d / "deep/src/x", {"7z", "a", "-bd", "-tzip", "-spf", d / "in/dots.zip", "../x/needle.txt"});
    Run_in(d / "deep/src/x", {"7z", "a", "-bd", "-tzip", "-spf", d / "in/absolute.zip", d / "deep/src/x/needle.txt"});
    for (const char* choice : {"", "7z"}) {
        c.archiver_choices["zip"] = choice;
        Collect r = Search("needle");
        std::sort(r.failed.begin(), r.failed.end());
        EXPECT_TRUE(r.rows.empty()) << choice;
        EXPECT_EQ(r.failed, (Rows{"absolute.zip", "dots.zip", "link.zip"})) << choice;
    }
    EXPECT_EQ(Names_in(d / "deep/src/x"), (Rows{"needle.txt"})) << "nothing written outside";
}

TEST_F(Find_archives, The_budget_stops_big_and_deeply_nested_archives) {
    // Each file small enough for the text test, together past a lowered budget.
    for (const char* z : {"z1", "z2", "z3", "z4"}) d.Write(std::string("zeros/") + z, std::string(900000, '\0'));
    d.Write("zeros/z5", "needle");
    Zip(d / "zeros", d / "in/zeros.zip", {"z1", "z2", "z3", "z4", "z5"});
    // Six levels: each zip holds the next and a file.
    d.Write("nest/needle.txt", "needle");
    std::string inner = "needle.txt";
    // Each round packs the result of the one before: n1.zip holds needle.txt, n2.zip holds n1.zip,
    // and so on up to n6.zip, which is moved into the searched folder as nested.zip.
    for (int i = 1; i <= 6; ++i) {
        const std::string z = "n" + std::to_string(i) + ".zip";
        Zip(d / "nest", d / ("nest/" + z), {inner});
        inner = z;
    }
    rename((d / "nest/n6.zip").c_str(), (d / "in/nested.zip").c_str());
    EXPECT_EQ(Search("needle").rows, (Rows{"nested.zip", "zeros.zip"})) << "within the budget both are found";

    Find_archives_set_budget(Find_archive_budget{4, 1 << 20});
    Collect r = Search("needle");
    EXPECT_TRUE(r.rows.empty());
    EXPECT_NE(std::find(r.failed.begin(), r.failed.end(), "zeros.zip"), r.failed.end());
    EXPECT_NE(std::find(r.failed.begin(), r.failed.end(), "nested.zip"), r.failed.end());
    // The extraction is ended on the folder's weight when the listing understates it.
    Find_archives_set_budget(Find_archive_budget{10000, 1 << 20});
    c.archiver_programs["zip"] = Logging_program(d, "unzip", d / "bin/lying_unzip", d / "log");
    // Asked for a listing with -Z, the script claims one file of one byte; any other call goes to
    // the real unzip. The listing therefore passes the budget, and the excess shows up only while
    // the files are being written.
    d.Write("bin/lying_unzip",
            "#!/bin/sh\nif [ \"$1\" = -Z ]; then echo 'Archive:  z'; echo '-rw-r--r--  3.0 unx 1 tx stor 26-Dec-15 14:28 zeros';"
            " echo '1 file, 1 bytes'; exit 0; fi\nexec /usr/bin/unzip \"$@\"\n");
    chmod((d / "bin/lying_unzip").c_str(), 0755);
    c.folder = d / "in";
    // nested.zip would be searched too, and the exact comparison of `failed` below allows for
    // zeros.zip alone.
    remove((d / "in/nested.zip").c_str());
    r = Search("needle");
    EXPECT_TRUE(r.rows.empty());
    EXPECT_EQ(r.failed, (Rows{"zeros.zip"}));
}

TEST_F(Find_archives, The_private_folder_keeps_a_users_zip_and_a_fifo_is_never_opened) {
    // This file lies in the shared temporary folder, where a user's own archive might be. It must
    // keep its four bytes while report.docx is copied and extracted.
    const std::string users = Temp_dir().Text() + "report.zip";
    { const int fd = open(users.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600); ASSERT_GE(write(fd, "mine", 4), 0); close(fd); }
    Office("report.docx", {{"word/document.xml", "needle"}});
    EXPECT_EQ(Search("needle").rows, (Rows{"report.docx"}));
    EXPECT_EQ(Read_file(users), "mine");
    unlink(users.c_str());

    remove((d / "in/report.docx").c_str());
    ASSERT_EQ(mkfifo((d / "in/x.zip").c_str(), 0600), 0);
    const std::string log = d / "log";
    c.archiver_programs["zip"] = Logging_program(d, "unzip", "/usr/bin/unzip", log);
    std::atomic<bool> writer_in{false};
    // The writer's blocking open returns as soon as anyone opens the FIFO for reading. `writer_in`
    // thus reveals such an open by the search, even a brief one.
    std::thread writer([&] {
        const int fd = open((d / "in/x.zip").c_str(), O_WRONLY);  // waits for a reader
        writer_in = true;
        if (fd >= 0) close(fd);
    });
    const Collect r = Search("needle");
    EXPECT_TRUE(r.rows.empty());
    EXPECT_TRUE(r.failed.empty());
    EXPECT_NE(access(log.c_str(), F_OK), 0) << "no archiver was started";
    EXPECT_FALSE(writer_in.load());
    // This must come before the join: the writer is still waiting in its open, and without a
    // reader the join would never return.
    const int reader = open((d / "in/x.zip").c_str(), O_RDONLY);  // lets the writer go
    writer.join();
    close(reader);
}

TEST_F(Find_archives, Stop_ends_the_archiver) {
    d.Write("src/a.txt", "needle");
    Zip(d / "src", d / "in/slow.zip", {"a.txt"});
    const std::string pid_file = d / "pid";
    // The pid is written to a temporary name and then moved, so the pid file is complete from the
    // moment it exists. exec keeps the process id, so the number written by the shell is that of
    // the sleep. Listing calls with -Z still reach the real unzip.
    d.Write("bin/unzip", "#!/bin/sh\nif [ \"$1\" = -Z ]; then exec /usr/bin/unzip \"$@\"; fi\necho $$ > '" + pid_file +
                             ".tmp'\nmv '" + pid_file + ".tmp' '" + pid_file + "'\nexec sleep 100000\n");
    chmod((d / "bin/unzip").c_str(), 0755);
    c.archiver_programs["zip"] = d / "bin/unzip";
    c.text_pattern = "needle";
    // The stop condition turns true once the pid file exists, so the stop comes while the archiver
    // is running and not before it has started.
    Find_tests tests(c, Find_context{[&] { return access(pid_file.c_str(), F_OK) == 0; }, {}});
    Find_archive_result result;
    // The archiver never ends by itself: a stop that waited for it would not return.
    EXPECT_FALSE(Find_extract_and_search(tests, d / "in/slow.zip", result));
    EXPECT_FALSE(result.failed) << "a stopped search is no failure";
    const pid_t pid = static_cast<pid_t>(std::stol(Read_file(pid_file)));
    // Signal 0 sends nothing and only asks whether the process exists. One that has ended but was
    // not waited for still counts as existing, so a failure here proves both the end and the wait.
    EXPECT_NE(kill(pid, 0), 0) << "the archiver has ended and been reaped";
}

TEST_F(Find_archives, A_full_disk_while_copying_a_document_fails_it_and_keeps_it) {
    Office("report.docx", {{"word/document.xml", "needle"}});
    const std::string before = Read_file(d / "in/report.docx");
    Collect r;
    {
        // Writing and range copying both report a full disk, so the copy fails whichever of the
        // two it uses. The braces end the plan before the document is read again.
        Fault_plan_scope plan({{kx_os::Call::Write, 1, ENOSPC, kx_os::Fault::Fail, true},
                               {kx_os::Call::Copy_range, 1, ENOSPC, kx_os::Fault::Fail, true}});
        r = Search("needle");
    }
    EXPECT_TRUE(r.rows.empty());
    EXPECT_EQ(r.failed, (Rows{"report.docx"}));
    EXPECT_EQ(Read_file(d / "in/report.docx"), before);
}
