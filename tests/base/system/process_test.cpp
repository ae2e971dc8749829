#include "base/system/process.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "runtime/exceptions.h"
#include "tests/common/temp_dir.h"
#include "tests/common/wait.h"

namespace {

// A name that a shell would split, expand, run and read as an option.
std::string Hostile_name(const Temp_dir& dir) {
    return "-n a  b \"c\" $(touch " + dir.Path() + "/pwned) `touch " + dir.Path() + "/pwned2`; 'q' \\x";
}

bool Wait_for_file(const std::string& path) {
    return kx_test::Wait_until([&] { return std::filesystem::exists(path); });
}

// A program that writes each of its arguments on a line of `out` (atomically,
// so the test never reads half a file).
std::string Write_probe(const Temp_dir& dir, const std::string& name, const std::string& out) {
    const std::string path = dir.Write(name,
                                       "#!/bin/sh\n"
                                       "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" + out + ".part'\n"
                                       "mv '" + out + ".part' '" + out + "'\n");
    chmod(path.c_str(), 0755);
    return path;
}

DynAStr Strs(std::initializer_list<const char*> items) {
    DynAStr a;
    for (const char* s : items) a.Append(Str(s));
    return a;
}

}  // namespace

TEST(ArgsSplit, QuotingRules) {
    struct Case {
        const char* text;
        std::initializer_list<const char*> args;
    } cases[] = {
        {"", {}},
        {"  a\tb \n c ", {"a", "b", "c"}},
        {"\"a b\" 'c d'", {"a b", "c d"}},
        {"\"\" ''", {"", ""}},
        {"x\"y z\"'w'", {"xy zw"}},
        {R"("say \"hi\" \\ \n")", {R"(say "hi" \ \n)"}},
        {R"('a\b' a\ b c\d)", {R"(a\b)", "a b", R"(c\d)"}},
        {"$(rm -rf /) ; | > *", {"$(rm", "-rf", "/)", ";", "|", ">", "*"}},
        {"\"unclosed", {"unclosed"}},
    };
    for (const auto& c : cases) {
        const DynAStr got = Args_split(c.text);
        const DynAStr want = Strs(c.args);
        ASSERT_EQ(got.Count(), want.Count()) << c.text;
        for (int64_t i = 0; i < want.Count(); ++i) EXPECT_EQ(got.Get(i), want.Get(i)) << c.text;
    }
}

TEST(ArgsSplit, QuoteRoundTripKeepsEveryArgumentWhole) {
    Temp_dir dir;
    const DynAStr args = Strs({"plain", "", "a b", "it's", "\"q\"", "back\\slash\\", "$(x) `y` ; | & > <",
                               "-rf", "line\nend", "tab\there", "ünï cödé"});
    DynAStr with_hostile = args.Clone();
    with_hostile.Append(Str(Hostile_name(dir)));
    const DynAStr back = Args_split(Args_join(with_hostile).View());
    ASSERT_EQ(back.Count(), with_hostile.Count());
    for (int64_t i = 0; i < back.Count(); ++i) EXPECT_EQ(back.Get(i), with_hostile.Get(i));
    EXPECT_EQ(Arg_quote("simple/path-1.txt"), "simple/path-1.txt");
}

TEST(RunCaptureOutput, FlagsSelectStreams) {
    EXPECT_EQ(Run_capture_output("/bin/echo", "hi", kCapture_stdout), "hi\n");
    EXPECT_EQ(Run_capture_output("echo", "hi", kCapture_stdout), "hi\n");  // found on PATH
    EXPECT_EQ(Run_capture_output("/bin/echo", "hi", kCapture_stderr), "");
    EXPECT_EQ(Run_capture_output("/bin/echo", "hi", 8), "");
    EXPECT_EQ(Run_capture_output("/bin/echo", "hi", 0), "");
    EXPECT_EQ(Run_capture_output("/no/such/program", "x", 1), "");
    EXPECT_EQ(Run_capture_output("", "", 1), "");

    Temp_dir dir;
    const std::string both = dir.Write("both.sh", "#!/bin/sh\nprintf out\nprintf err >&2\n");
    chmod(both.c_str(), 0755);
    EXPECT_EQ(Run_capture_output(both, "", kCapture_stderr), "err");
    EXPECT_EQ(Run_capture_output(both, "", kCapture_stdout | kCapture_stderr), "outerr");
}

TEST(RunCaptureOutput, WaitsForTheEndAndKeepsEveryByte) {
    Temp_dir dir;
    // Without capture (and with flags that capture nothing) the call returns
    // only after the program ended.
    for (int flags : {0, 8, 24}) {
        const std::string mark = dir / ("done" + std::to_string(flags));
        const std::string slow = dir.Write("slow.sh", "#!/bin/sh\nsleep 0.2\n: > \"$1\"\n");
        chmod(slow.c_str(), 0755);
        Run_capture_output(slow, Arg_quote(mark), flags);
        EXPECT_TRUE(std::filesystem::exists(mark)) << flags;
    }
    // Zero bytes and output longer than one read chunk come back whole.
    const std::string big(5000, 'x');
    const Str got = Run_capture_output("/usr/bin/printf", Arg_quote("a\\0b" + big), 1);
    EXPECT_EQ(got.Text(), std::string("a\0b", 3) + big);
}

TEST(CProcess, SleepRunsUntilTerminated) {
    Ref<C_Process> p = C_Process::Start("sleep", "30", false);
    ASSERT_NE(p->process_id, 0);
    EXPECT_FALSE(p->Is_finished());
    p->Terminate();
    bool finished = false;
    kx_test::Wait_until([&] { return finished; }, [&] { finished = p->Is_finished(); });
    EXPECT_TRUE(finished);
    EXPECT_EQ(p->Exit_code(), -1);  // ended by a signal
    p->Terminate();                 // after the end: nothing, and no reused pid reached
    EXPECT_TRUE(p->Is_finished());
}

TEST(CProcess, NullAndFailedStartsAreFinished) {
    Ref<C_Process> none;
    EXPECT_TRUE(none->Is_finished());
    none->Terminate();
    Ref<C_Process> failed = C_Process::Start("/no/such/program", "", false);
    EXPECT_EQ(failed->process_id, 0);
    EXPECT_TRUE(failed->Is_finished());
    failed->Terminate();
    EXPECT_EQ(Run_program_shell("/no/such/program", "", true, false), 0);
}

TEST(CProcess, ExitCodeAfterANormalEnd) {
    Ref<C_Process> p = C_Process::Start("sh", "-c 'exit 7'", false);
    kx_test::Wait_until([&] { return p->Is_finished(); });
    EXPECT_TRUE(p->Is_finished());
    EXPECT_EQ(p->Exit_code(), 7);
}

// One hostile name through every routine reaches the program as one argument,
// and nothing of it runs.
TEST(RunProgram, HostileNameArrivesWholeEverywhere) {
    Temp_dir dir;
    const std::string name = Hostile_name(dir);
    const Str quoted = Arg_quote(name);
    EXPECT_EQ(Run_capture_output("/usr/bin/printf", Str("'%s|' ") + quoted, 1).Text(), name + "|");
    EXPECT_EQ(Run_capture_output_args("printf", Strs({"%s|", name.c_str()}), 1).Text(), name + "|");

    int n = 0;
    auto expect_one_arg = [&](auto start) {
        const std::string out = dir / ("out" + std::to_string(++n));
        const std::string probe = Write_probe(dir, "probe" + std::to_string(n), out);
        start(Str(probe));
        ASSERT_TRUE(Wait_for_file(out)) << n;
        EXPECT_EQ(Read_file(out), name + "\n") << n;
    };
    expect_one_arg([&](const Str& p) { Run_program(p, quoted); });
    expect_one_arg([&](const Str& p) { Run_program_hidden(p, quoted); });
    expect_one_arg([&](const Str& p) { EXPECT_GT(Run_program_shell(p, quoted, true, false), 0); });
    expect_one_arg([&](const Str& p) { Run_program_args(p, Strs({name.c_str()})); });
    expect_one_arg([&](const Str& p) { C_Process::Start(p, quoted, false); });
    expect_one_arg([&](const Str& p) { C_Process::Start_args(p, Strs({name.c_str()}), false); });
    expect_one_arg([&](const Str& p) { Run_capture_output(p, quoted, 0); });

    EXPECT_FALSE(std::filesystem::exists(dir / "pwned"));
    EXPECT_FALSE(std::filesystem::exists(dir / "pwned2"));
}

// A file name is never split, even where its folder is gone and its first
// word names a program; only a command line is.
TEST(RunProgram, OnlyACommandLineIsSplit) {
    Temp_dir dir;
    const std::string whole_out = dir / "whole";
    const std::string first_out = dir / "first";
    Write_probe(dir, "my", first_out);
    const std::string whole = Write_probe(dir, "my prog $(x)", whole_out);

    Run_program(Str(whole), "");
    ASSERT_TRUE(Wait_for_file(whole_out));
    EXPECT_EQ(Read_file(whole_out), "");

    Error_log_clear();
    EXPECT_EQ(Run_program_shell(Str(dir / "my arg"), "", true, false), 0);
    EXPECT_EQ(C_Process::Start(Str(dir / "my arg"), "", false)->process_id, 0);
    EXPECT_EQ(Run_capture_output(Str(dir / "my arg"), "", kCapture_stdout), "");
    EXPECT_NE(Error_log_text().find("not found: " + dir / "my arg"), std::string::npos) << Error_log_text();
    EXPECT_FALSE(std::filesystem::exists(first_out));

    // "my arg" as a command line: "my" starts with the parameter "arg".
    EXPECT_GT(Run_command_line(Str(dir / "my arg"), true, false), 0);
    ASSERT_TRUE(Wait_for_file(first_out));
    EXPECT_EQ(Read_file(first_out), "arg\n");
    // A command line naming an existing file is that file, whole.
    std::filesystem::remove(whole_out);
    C_Process::Start_command_line(Str(whole), false);
    ASSERT_TRUE(Wait_for_file(whole_out));
    EXPECT_EQ(Read_file(whole_out), "");
    EXPECT_EQ(Run_capture_command_line("printf '%s|' 'a b' c", kCapture_stdout), "a b|c|");
}

// Documents open through xdg-open, with the document's absolute path as its
// only argument (a stand-in xdg-open on PATH records it).
TEST(RunProgram, DocumentOpensThroughXdgOpen) {
    Temp_dir dir;
    const std::string out = dir / "opened";
    Write_probe(dir, "bin/xdg-open", out);
    const std::string old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
    setenv("PATH", (dir.Path() + "/bin:" + old_path).c_str(), 1);
    const std::string doc = dir.Write("-odd name $(x).txt", "text");
    const std::string cwd = std::filesystem::current_path();
    std::filesystem::current_path(dir.Path());

    const int64_t pid = Run_program_shell("-odd name $(x).txt", "", true, false);
    std::filesystem::current_path(cwd);
    EXPECT_GT(pid, 0);
    ASSERT_TRUE(Wait_for_file(out));
    EXPECT_EQ(Read_file(out), doc + "\n");

    // Elevation without pkexec starts nothing.
    if (Program_find("pkexec").Empty()) {
        EXPECT_EQ(Run_program_shell(Str(doc), "", true, true), 0);
    }
    setenv("PATH", old_path.c_str(), 1);
}

// Programs nobody waits for, and process objects released while their program
// runs, leave no zombie behind.
TEST(RunProgram, StartedProgramsAreReaped) {
    auto gone = [](int64_t pid) {
        return kx_test::Wait_until([&] { return Read_file("/proc/" + std::to_string(pid) + "/stat").empty(); });
    };
    const int64_t a = Run_program_shell("true", "", false, false);
    ASSERT_GT(a, 0);
    EXPECT_TRUE(gone(a));
    int64_t b = 0;
    {
        Ref<C_Process> p = C_Process::Start("sleep", "0.1", false);
        b = p->process_id;
        ASSERT_GT(b, 0);
    }
    EXPECT_TRUE(gone(b));
}

// Many programs nobody waits for share one reaper: they take no thread each.
TEST(RunProgram, UnwaitedProgramsShareOneReaper) {
    auto threads = [] {
        int n = 0;
        for (const auto& e : std::filesystem::directory_iterator("/proc/self/task")) n += e.is_directory() ? 1 : 0;
        return n;
    };
    // The pool's first workers come with the first reaper, not below: it ends
    // once that program is reaped.
    const int64_t first = Run_program_shell("true", "", false, false);
    kx_test::Wait_until([&] { return Read_file("/proc/" + std::to_string(first) + "/stat").empty(); });
    const int before = threads();
    std::vector<int64_t> pids;
    for (int i = 0; i < 8; ++i) pids.push_back(Run_program_shell("sleep", "0.5", false, false));
    EXPECT_LE(threads(), before + 2);
    for (const int64_t pid : pids) {
        bool gone = false;
        kx_test::Wait_until([&] { return gone; }, [&] {
            gone = Read_file("/proc/" + std::to_string(pid) + "/stat").empty();
        });
        EXPECT_TRUE(gone) << pid;
    }
}

// A stand-in xdg-open, first on PATH, that records what it was asked to open.
class Fake_opener {
public:
    explicit Fake_opener(const Temp_dir& dir) : out_(dir / "opened") {
        Write_probe(dir, "bin/xdg-open", out_);
        old_path_ = std::getenv("PATH") ? std::getenv("PATH") : "";
        setenv("PATH", (dir.Path() + "/bin:" + old_path_).c_str(), 1);
    }
    ~Fake_opener() { setenv("PATH", old_path_.c_str(), 1); }
    // What it opened, waiting for it; "" when it never ran.
    std::string Opened() {
        const std::string got = Wait_for_file(out_) ? Read_file(out_) : std::string();
        std::filesystem::remove(out_);
        return got;
    }

private:
    std::string out_;
    std::string old_path_;
};

// On a file system without permissions (exFAT, FAT) every file has an x bit:
// only an ELF file or a "#!" script with the bit is a program.
TEST(RunProgram, OnlyElfFilesAndScriptsWithTheBitRun) {
    Temp_dir dir;
    Fake_opener opener(dir);
    const std::string marker = dir / "ran";
    const std::string photo = dir.Write("stick/photo.jpg", std::string("\xFF\xD8\xFF\xE0\0\x10JFIF\0", 11));
    const std::string notes = dir.Write("stick/notes.txt", "#!/bin/sh\n: > '" + marker + "'\n");
    // Looks like a program to us, not to the kernel: ENOEXEC.
    const std::string broken = dir.Write("stick/broken", std::string("\x7F" "ELF", 4) + std::string(60, 'j'));
    chmod(photo.c_str(), 0755);
    chmod(broken.c_str(), 0755);
    chmod(notes.c_str(), 0644);

    EXPECT_EQ(Program_find(photo), "");
    EXPECT_EQ(Program_find(notes), "");
    EXPECT_EQ(Program_find(broken), Str(broken));
    EXPECT_FALSE(Program_find("sh").Empty());

    EXPECT_GT(Run_program_shell(Str(photo), "", true, false), 0);
    EXPECT_EQ(opener.Opened(), photo + "\n");
    EXPECT_GT(Run_program_shell(Str(notes), "", true, false), 0);
    EXPECT_EQ(opener.Opened(), notes + "\n");
    EXPECT_GT(Run_program_shell(Str(broken), "", true, false), 0);
    EXPECT_EQ(opener.Opened(), broken + "\n");
    EXPECT_FALSE(std::filesystem::exists(marker));

    // The same script with its bit is a program.
    chmod(notes.c_str(), 0755);
    EXPECT_GT(Run_program_shell(Str(notes), "", true, false), 0);
    EXPECT_TRUE(Wait_for_file(marker));
}

// A program that leaves a background job holding the pipe: the call returns
// when the program itself ends, with all it wrote, and the job still runs.
TEST(RunCaptureOutput, EndsWithTheChildNotWithItsBackgroundJobs) {
    Temp_dir dir;
    const std::string pid_file = dir / "job";
    const Str script = Str("echo hi; head -c 300000 /dev/zero | tr '\\0' x; sleep 30 & echo $! > ") +
                       Arg_quote(pid_file);
    DynAStr args;
    args.Append("-c");
    args.Append(script);
    const Str got = Run_capture_output_args("sh", args, kCapture_stdout);
    EXPECT_EQ(got.Text(), "hi\n" + std::string(300000, 'x'));
    const pid_t job = static_cast<pid_t>(std::stol("0" + Read_file(pid_file)));
    ASSERT_GT(job, 0);
    EXPECT_EQ(kill(job, 0), 0) << "the background job had already ended: the call waited for it";
    kill(job, SIGKILL);
}

TEST(RunCaptureOutput, KeepsAtMostTheLimitAndSaysSo) {
    Error_log_clear();
    Run_capture_set_limit(1000);
    const Str got = Run_capture_output("head", "-c 5000 /dev/zero", kCapture_stdout);
    Run_capture_set_limit(int64_t{64} << 20);
    EXPECT_EQ(got.Text(), std::string(1000, '\0'));
    EXPECT_NE(Error_log_text().find("cut at 1000 bytes (4000 more bytes dropped)"), std::string::npos)
        << Error_log_text();
}
