// Launching programs: templates into argument vectors, the programs that get
// them, and the waited and queued programs with their finish commands.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "base/system/names_in_commands.h"
#include "base/system/process.h"
#include "panel/launch.h"
#include "panel/open_by.h"
#include "tests/common/slow_mount.h"
#include "tests/common/temp_dir.h"
#include "tests/common/wait.h"

namespace {

std::vector<std::string> Vec(const DynAStr& a) {
    std::vector<std::string> v;
    for (const Str& s : a) v.emplace_back(s.View());
    return v;
}

Launch_input Input(const char* folder, std::initializer_list<const char*> items) {
    Launch_input in;
    in.Folder = folder;
    for (const char* i : items) in.Items.Append(Str(i));
    // 2026-03-04 13:05:09
    in.Now = Date_time_from_ms(Date_time_to_ms(Date_time_from_ymd(2026, 3, 4)) + ((13 * 60 + 5) * 60 + 9) * 1000.0);
    return in;
}

// The start of a script that takes `n` values of ours off its parameters.
std::string Takes(int n) {
    std::string s;
    for (int k = 1; k <= n; ++k)
        s += "kx_name_" + std::to_string(k) + "=\"${" + std::to_string(k) + "}\"" + (k < n ? " " : "\n");
    return s + "shift " + std::to_string(n) + "\n";
}

TEST(Launch_template, Templates_become_argument_vectors) {
    struct Case {
        const char* name;
        const char* program;
        const char* parameters;
        Launch_input input;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"placeholders", "conv", "-o %f.pdf %1", Input("/docs", {"report.txt"}), {"-o", "report.pdf", "/docs/report.txt"}},
        {"empty template: the paths alone", "x", "", Input("/my docs/", {"a b.txt", "c"}),
         {"/my docs/a b.txt", "/my docs/c"}},
        {"no %1: paths appended", "x", "-v", Input("/d", {"a", "b"}), {"-v", "/d/a", "/d/b"}},
        {"%1 twice: the later one stays", "x", "-a %1 -b %1", Input("/d", {"a", "b"}),
         {"-a", "/d/a", "/d/b", "-b", "%1"}},
        {"%1 inside an argument repeats it", "x", "--in=%1", Input("/d", {"a", "b"}), {"--in=/d/a", "--in=/d/b"}},
        {"names are never split or run", "x", "%1",
         Input("/d", {"-rf", "q\"uote's", "$(touch x)", "new\nline", "* ?"}),
         {"/d/-rf", "/d/q\"uote's", "/d/$(touch x)", "/d/new\nline", "/d/* ?"}},
        {"inserted text is not expanded again", "x", "%f %e %1", Input("/%s", {"%p.%1"}), {"%p", "%1", "/%s/%p.%1"}},
        {"%s at the root, a folder's name", "x", "[%s] [%f] [%e] %p", Input("/", {"etc/"}),
         {"[]", "[etc]", "[]", "/", "/etc/"}},
        {"%s, a last extension, a dot name", "x", "%s %f %e", Input("/home/me/", {"a.tar.gz"}),
         {"me", "a.tar", "gz", "/home/me/a.tar.gz"}},
        {"dot name has no extension", "x", "%f|%e", Input("/h", {".profile"}), {".profile|", "/h/.profile"}},
        {"%d and %t", "x", "%d_%t.log", Input("/d", {"a"}), {"2026-03-04_13-05-09.log", "/d/a"}},
        {"a quoted template piece stays one argument", "x", "'%1 x' \"-t %t\"", Input("/d", {"a"}),
         {"/d/a x", "-t 13-05-09"}},
        {"sh -c: placeholders become parameters after the user's $0", "/bin/sh", "-c 'wc -l %1 > %p/n' %s",
         Input("/my d", {"a b", "c"}),
         {"-c", Takes(3) + "wc -l \"${kx_name_1}\" \"${kx_name_2}\" > \"${kx_name_3}\"/n", "my d", "/my d/a b",
          "/my d/c", "/my d"}},
        {"sh -c: quoted placeholders, the shell's name as $0", "bash", "-ec \"x \\\"%f.%e\\\" '%1' %d\"",
         Input("/d", {"a.b", "c"}),
         {"-ec", Takes(4) + "x \"${kx_name_1}.${kx_name_2}\" ''\"${kx_name_3}\" \"${kx_name_4}\"'' 2026-03-04", "bash", "a",
          "b", "/d/a.b", "/d/c"}},
        {"a script that is not the shell's: sh reads a script file", "sh", "/run.sh -sync %1",
         Input("/d", {"a", "b"}), {"/run.sh", "-sync", "/d/a", "/d/b"}},
        {"the script after the shell's options", "dash", "-o errexit -c -e -- 'x %f' y", Input("/d", {"a.b"}),
         {"-o", "errexit", "-c", "-e", "--", Takes(1) + "x \"${kx_name_1}\"", "y", "a", "/d/a.b"}},
        {"command text of another program: plain names, the list joined", "flock", "/l -c 'gzip %1' %e",
         Input("/d", {"a.b", "c"}), {"/l", "-c", "gzip /d/a.b /d/c", "b"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Str refused;
        EXPECT_EQ(Vec(kx_launch::Template_arguments(c.program, c.parameters, c.input, refused)), c.expected);
        EXPECT_EQ(refused, Str());
    }
}

// A recorder that writes the exact arguments it gets, each ended by a NUL,
// into `out` (through a temporary file, so a reader sees all or nothing).
std::string Exact_recorder(const Temp_dir& dir, const std::string& out) {
    const std::string rec = dir.Write("bin/rec", "#!/bin/sh\nprintf '%s\\0' \"$@\" > '" + out + ".tmp'\nmv '" + out +
                                                     ".tmp' '" + out + "'\n");
    chmod(rec.c_str(), 0755);
    return rec;
}

std::vector<std::string> Nul_separated(const std::string& text) {
    std::vector<std::string> got;
    for (size_t at = 0, end; (end = text.find('\0', at)) != std::string::npos; at = end + 1)
        got.push_back(text.substr(at, end - at));
    return got;
}

// What a launch through the window's queue came to: the status line, and
// what the recorder got ("(none)" when nothing recorded).
struct Launch_outcome {
    std::string status;
    bool started = false;
    std::vector<std::string> got;
};

Launch_outcome Launch_and_wait(const std::string& program, const std::string& parameters, const std::string& folder,
                               const std::vector<std::string>& items, const std::string& out) {
    std::filesystem::remove(out);
    Launch_outcome o;
    const Ref<C_Process_queue> queue = Make<C_Process_queue>();
    queue->On_status = [&](const Str& s) { o.status += std::string(s.View()); };
    // A start is painted (the waited box); a refusal only says so.
    queue->On_repaint = [&] { o.started = true; };
    Launch_input in;
    in.Folder = Str(folder);
    for (const std::string& i : items) in.Items.Append(Str(i));
    St_application_assoc__C_Open_by app;
    app.Program = Str(program);
    app.Parameters = Str(parameters);
    queue->Launch_template(app, in);
    // The refresh tick starts it once looked up, and sees it end.
    kx_test::Wait_until([&] { return queue->Launching.empty() && !queue->Is_waiting(); }, [&] {
        queue->Finish_check(Str(folder));
    });
    EXPECT_TRUE(queue->Launching.empty() && !queue->Is_waiting());
    if (std::filesystem::exists(out)) o.got = Nul_separated(Read_file(out));
    Ref_dispose_now(queue);
    return o;
}

// An xterm: the real one on a virtual X server where both are installed,
// else a stand-in that does what xterm does with the words after "-e": a
// program and its arguments, or a lone word that it starts when it is a
// program and hands to a shell when it is not.
std::string Xterm(const Temp_dir& dir) {
    const bool real = !Program_find("xterm").Empty() && !Program_find("xvfb-run").Empty();
    const std::string stand_in =
        "shift\n[ $# = 1 ] && ! command -v \"$1\" >/dev/null && exec sh -c \"$1\"\nexec \"$@\"\n";
    // A virtual X server that could not start (another took its number) leaves it to the stand-in.
    const std::string path = dir.Write(
        "term/xterm", "#!/bin/sh\n" + (real ? "xvfb-run -a xterm \"$@\" 2>/dev/null && exit 0\n" : std::string()) + stand_in);
    chmod(path.c_str(), 0755);
    return path;
}

// A sudo that reads "-u USER" and "-g GROUP" and starts the rest as it is.
std::string Stand_in_sudo(const Temp_dir& dir) {
    const std::string path = dir.Write("stand/sudo", "#!/bin/sh\nwhile [ $# -gt 0 ]; do case $1 in -u|-g) shift 2;; "
                                                     "-*) shift;; *) break;; esac; done\nexec \"$@\"\n");
    chmod(path.c_str(), 0755);
    return path;
}

// Each template form, through the queue as the window starts it, with
// hostile names and with plain ones. Where a known shell reads the text as
// its script, any name reaches the recorder whole; any other program's text
// takes plain names only, and a hostile one starts nothing and is named.
TEST(Launch_template, Names_never_run_as_code_whatever_program_reads_the_text) {
    Temp_dir dir;
    const std::string out = dir / "args";
    const std::string rec = Exact_recorder(dir, out);
    // Stand-ins that hand a text of their own to a shell, as ssh, su, watch,
    // tmux, script and terminals do: they run their second argument.
    const std::string runs_text = "#!/bin/sh\nexec sh -c \"$2\"\n";
    for (const char* name : {"ssh", "su", "watch", "tmux", "script", "kgx", "ptyxis", "gnome-terminal"})
        chmod(dir.Write(std::string("text/") + name, runs_text).c_str(), 0755);
    const std::string xterm = Xterm(dir);
    const std::string sudo = Stand_in_sudo(dir);
    const std::string text = dir / "text";

    const std::string hostile_folder = dir / "f $(touch PWNED) 'q\"";
    const std::string plain_folder = dir / "plain";
    std::filesystem::create_directories(hostile_folder);
    std::filesystem::create_directories(plain_folder);
    ASSERT_TRUE(kx_command::Is_plain_name(plain_folder)) << plain_folder;
    std::string long_name = "$(touch PWNED)";
    long_name += std::string(255 - long_name.size(), 'x');
    const std::vector<std::string> hostile = {"$(touch PWNED)x.txt", "`touch PWNED`", "q'u\"o", "new\nline",
                                              "a;touch PWNED", "b && touch PWNED", "-n", "%f%1.txt",
                                              "bad\xff\xfe.txt", long_name, "c|touch PWNED",
                                              "${IFS}touch${IFS}PWNED", "-", "a@b.txt", "x\n1e touch PWNED",
                                              "x\nBEGIN{system(\"touch PWNED\")}"};
    const std::vector<std::string> plain = {"plain-1.txt", "\xc3\x9cn\xc3\xaf_2,v=3:y+z.txt"};
    // Restricted shells start no program named by a path: the recorder is found on PATH.
    const std::string old_path = getenv("PATH");
    setenv("PATH", (dir / "bin" + ":" + old_path).c_str(), 1);
    // Stand-ins that do with their words what each program does: a remote
    // shell joins the words after the host into one line for the shell
    // there, terminator joins those after its flag, kitty starts its first
    // other word with the rest as its arguments, parallel runs its words and
    // each of its arguments as one line.
    const std::string remote = "#!/bin/sh\nwhile [ $# -gt 0 ]; do case $1 in -M) shift 2;; -*) shift;; *) break;; esac; "
                               "done\nshift\n[ \"$1\" = -- ] && shift\nexec sh -c \"$*\"\n";
    for (const char* name : {"autossh", "mosh", "rsh", "dbclient"})
        chmod(dir.Write(std::string("remote/") + name, remote).c_str(), 0755);
    const std::string terminator = dir.Write(
        "joins/terminator", "#!/bin/sh\nwhile [ $# -gt 0 ]; do case $1 in -x|-e) shift; break;; *) shift;; esac; "
                            "done\nexec sh -c \"$*\"\n");
    chmod(terminator.c_str(), 0755);
    std::filesystem::create_symlink(terminator, dir / "joins/x-terminal-emulator");
    const std::string kitty = dir.Write("stand/kitty", "#!/bin/sh\nwhile [ $# -gt 0 ]; do case $1 in --title|-o) "
                                                       "shift 2;; -*) shift;; *) break;; esac; done\nexec \"$@\"\n");
    chmod(kitty.c_str(), 0755);
    std::string parallel = Program_find("parallel").Text();
    if (parallel.empty()) {
        parallel = dir.Write("stand/parallel", "#!/bin/sh\ncmd=\nwhile [ \"$1\" != ::: ]; do cmd=\"$cmd $1\"; shift; "
                                               "done\nshift\nfor a in \"$@\"; do sh -c \"$cmd $a\"; done\n");
        chmod(parallel.c_str(), 0755);
    }
    const std::string one_line = dir.Write("one-line", "line\n");

    struct Form {
        const char* name;
        std::string program;
        std::string parameters;
        bool any_name;  // a known shell reads the text: any name goes in whole
        std::vector<std::string> before = {};  // what the recorder gets before the paths
        bool plain_check = true;               // plain names reach the recorder as the paths
        std::vector<std::string> after = {};   // ... and after them
    };
    std::vector<Form> forms = {
        {"sh -c, bare", "sh", "-c '" + rec + " %1'", true},
        {"sh -c, in double quotes", "sh", "-c '" + rec + " \"%1\"'", true},
        {"sh -c, in single quotes", "sh", "-c \"" + rec + " '%1'\"", true},
        {"an option group", "sh", "-ce '" + rec + " %1'", true},
        {"-c with an option after it", "bash", "-c -e '" + rec + " \"%1\"'", true},
        {"-c --", "dash", "-c -- '" + rec + " %1'", true},
        {"-o before -c", "bash", "-o pipefail -c '" + rec + " %1'", true},
        {"env sh", "env", "LC_ALL=C sh -c '" + rec + " \"%1\"'", true},
        {"nice dash", "nice", "-n 1 /bin/dash -ec \"" + rec + " '%1'\"", true},
        {"a terminal's -e sh -c", xterm, "-e sh -c \"" + rec + " '%1'\"", true},
        {"flock -c", "flock", dir / "lock" + " -c \"" + rec + " %1\"", false},
        {"script -qec", Program_find("script").Empty() ? text + "/script" : "script", "-qec \"" + rec + " %1\" /dev/null", false},
        {"su -c", text + "/su", "-c \"" + rec + " %1\"", false},
        {"ssh", text + "/ssh", "host \"" + rec + " %1\"", false},
        {"watch", text + "/watch", "-t \"" + rec + " %1\"", false},
        {"tmux new-window", text + "/tmux", "new-window \"" + rec + " %1\"", false},
        {"kgx -e", text + "/kgx", "-e \"" + rec + " %1\"", false},
        {"ptyxis -x", text + "/ptyxis", "-x '" + rec + " %1'", false},
        {"a terminal's one command line", xterm, "-e \"" + rec + " %1\"", false},
        {"a shell in a terminal's command text", text + "/gnome-terminal", "-e \"sh -c '" + rec + " %1'\"", false},
        {"terminator joins its words", terminator, "-x " + rec + " %1", false},
        {"x-terminal-emulator, read as the terminator it leads to", dir / "joins/x-terminal-emulator",
         "-e " + rec + " %1", false},
        {"autossh", dir / "remote/autossh", "-M 0 host " + rec + " %1", false},
        {"mosh", dir / "remote/mosh", "host -- " + rec + " %1", false},
        {"rsh", dir / "remote/rsh", "host " + rec + " %1", false},
        {"dbclient", dir / "remote/dbclient", "host " + rec + " %1", false},
        {"parallel", parallel, rec + " %1 ::: x", false, {}, true, {"x"}},
        {"sed's script", "sed", "-n 1i%1 " + one_line, false, {}, false},
        {"awk's program", "awk", "{print}#%1 " + one_line, false, {}, false},
        {"kitty starts its program with its words", kitty, "--title T " + rec + " %1", true},
        // What a shell runs besides its script: the start file env names for bash.
        {"env's BASH_ENV for bash", "env", "BASH_ENV=%1 bash -c :", false, {}, false},
        // The backslash escapes the quote a value opens with: the script's
        // own "sh -c" would stand outside its quotes, with %f in its $1.
        {"a backslash before a placeholder in the script", "sh", "-c ': \\%1 \"; sh -c \"$1\"; ' _ %f", false, {},
         false},
    };
    // zsh, ksh and mksh under every name Debian installs them as.
    for (const char* shell : {"zsh", "rzsh", "zsh5", "ksh93", "rksh93", "ksh", "rksh", "mksh", "mksh-static", "rmksh",
                              "lksh", "rlksh"}) {
        if (Program_find(shell).Empty()) continue;
        forms.push_back({shell, shell, "-c 'rec %1'", true});
        forms.push_back({shell, shell, "-ec \"rec '%1'\"", true});
    }
    // Wrappers with options that take values, in front of the shell.
    const std::string lock = dir / "lock";
    const std::string x_terminal = dir / "term/x-terminal-emulator";
    std::filesystem::create_symlink(xterm, x_terminal);
    for (Form f : std::vector<Form>{
             {"sudo -u USER -g GROUP", sudo, "-u nobody -g nogroup sh -c \"" + rec + " '%1'\"", true},
             {"timeout -s SIG -k DURATION", "timeout", "-s KILL -k 5 60 sh -c '" + rec + " %1'", true},
             {"env -u NAME -C DIR", "env", "-u HOME -C / sh -c '" + rec + " \"%1\"'", true},
             {"stdbuf -o MODE", "stdbuf", "-o L sh -c '" + rec + " %1'", true},
             {"setsid", "setsid", "-w sh -c '" + rec + " %1'", true},
             {"ionice -c N -n N", "ionice", "-c 2 -n 7 sh -c '" + rec + " %1'", true},
             {"chrt with its policy and priority", "chrt", "-o 0 sh -c '" + rec + " %1'", true},
             {"flock FILE sh -c", "flock", lock + " sh -c '" + rec + " %1'", true},
             {"\"$@\" keeps the user's own parameters", "sh", "-c '" + rec + " \"$@\" %1' _ extra", true, {"extra"}},
             {"a terminal's program and its arguments", xterm, "-e " + rec, true},
             {"env -S", "env", "-S '" + rec + "' %1", false},
             {"a shell inside the script", "sh", "-c \"cd /; sh -c '" + rec + " %1'\"", false},
             {"trap's text in the script", "bash", "-c 'trap \"" + rec + " %1\" EXIT'", false},
             {"x-terminal-emulator, read as the xterm it leads to", x_terminal, "-e " + rec + " %1", true},
             {"an option we don't know", "nice", "--adj=1 sh -c '" + rec + " %1'", false},
         })
        if (Program_find(f.program).Empty() == false) forms.push_back(f);
    // Every shell that is installed, with its options as it reads them.
    for (const char* shell : {"dash", "bash", "zsh", "ksh", "mksh"}) {
        if (Program_find(shell).Empty()) continue;
        const bool plus_c = std::string_view(shell) != "ksh" && std::string_view(shell) != "mksh";
        forms.push_back({shell, shell, "-c '" + rec + " %1'", true});
        forms.push_back({shell, shell, "-euc \"" + rec + " '%1'\"", true});
        // ksh and mksh read "+c" otherwise: text for plain names only.
        forms.push_back({shell, shell, "+c '" + rec + " \"%1\"'", plus_c, {}, plus_c});
    }
    if (!Program_find("busybox").Empty()) {
        forms.push_back({"busybox sh", "busybox", "sh -c \"" + rec + " '%1'\"", true});
        forms.push_back({"busybox ash +c", "busybox", "ash +c '" + rec + " %1'", true});
    }
    if (std::filesystem::exists("/usr/bin/python3"))
        forms.push_back({"python3 -c", "/usr/bin/python3",
                         "-c \"import os; os.execv('" + rec + "', ['rec'] + '%1'.split())\"", false});
    if (std::filesystem::exists("/usr/bin/fish"))
        forms.push_back({"fish -c", "/usr/bin/fish", "-c \"" + rec + " %1\"", false});

    for (const Form& f : forms) {
        for (const bool hostile_names : {true, false}) {
            SCOPED_TRACE(std::string(f.name) + ": " + f.parameters + (hostile_names ? ", hostile names" : ", plain names"));
            const std::string& folder = hostile_names ? hostile_folder : plain_folder;
            const std::vector<std::string>& items = hostile_names ? hostile : plain;
            std::vector<std::string> paths;
            for (const std::string& i : items) paths.push_back(folder + "/" + i);
            const Launch_outcome o = Launch_and_wait(f.program, f.parameters, folder, items, out);
            if (hostile_names && !f.any_name) {
                // Refused before anything starts; the message names the file and the template.
                EXPECT_FALSE(o.started);
                EXPECT_TRUE(o.got.empty());
                EXPECT_NE(o.status.find("Not started"), std::string::npos) << o.status;
                EXPECT_NE(o.status.find(paths[0]), std::string::npos) << o.status;
                EXPECT_NE(o.status.find(f.program + " " + f.parameters), std::string::npos) << o.status;
            } else if (hostile_names || f.plain_check) {
                EXPECT_TRUE(o.started);
                std::vector<std::string> expected = f.before;
                expected.insert(expected.end(), paths.begin(), paths.end());
                expected.insert(expected.end(), f.after.begin(), f.after.end());
                EXPECT_EQ(o.got, expected) << o.status;
            }
            EXPECT_FALSE(std::filesystem::exists(folder + "/PWNED"));
            EXPECT_FALSE(std::filesystem::exists(dir / "PWNED"));
        }
    }
    setenv("PATH", old_path.c_str(), 1);
}

// A shell given no script, or a placeholder for its whole script, would
// take the first path for its script: the first name runs as the program,
// the others are its arguments. Where a program hands a whole word to a
// shell of its own (a terminal's lone word, "flock -c", "env -S"), only a
// plain name goes there.
TEST(Launch_template, A_name_that_would_be_a_script_runs_as_a_program_or_must_be_plain) {
    Temp_dir dir;
    const std::string out = dir / "args";
    const std::string rec = Exact_recorder(dir, out);
    const std::string folder = dir / "f";
    std::filesystem::create_directories(folder);
    const std::string hostile = "$(touch PWNED);rec";
    for (const std::string& name : {hostile, std::string("rec-plain")}) {
        std::filesystem::copy_file(rec, folder + "/" + name);
        chmod((folder + "/" + name).c_str(), 0755);
    }
    const std::string sudo = Stand_in_sudo(dir);
    const std::string xterm = Xterm(dir);
    struct Form {
        std::string program;
        std::string parameters;
        bool any_name;
        bool plain_is_script = false;  // a plain name goes in as the shell's script
    };
    std::vector<Form> forms = {
        {"sh", "-c", true},
        {"bash", "-c", true},
        {"dash", "+c", true},
        {"sh", "+c %1", true},
        {"timeout", "-s KILL 5 sh -c", true},
        {"timeout", "-s KILL 5 sh -c %1", true},
        {sudo, "-u nobody sh -c", true},
        {"sh", "-c%e", false, true},
        {"sh", "-x%e -c", false, true},
        {xterm, "-e %1", false},
        {xterm, "-e", false},
        {"flock", dir / "lock" + " -c %1", false},
        {"script", "-q -c %1 /dev/null", false},
        {"env", "-S 'sh -c' %1", false},
    };
    if (!Program_find("busybox").Empty()) {
        forms.push_back({"busybox", "sh -c", true});
        forms.push_back({"busybox", "ash -c %1", true});
    }
    for (const char* shell : {"zsh5", "ksh93", "mksh-static"})
        if (!Program_find(shell).Empty()) {
            forms.push_back({shell, "-c", true});
            forms.push_back({shell, "-c %1", true});
        }
    for (const Form& f : forms) {
        SCOPED_TRACE(f.program + " " + f.parameters);
        // Hostile: the first name as the program, or refused and named.
        Launch_outcome o = Launch_and_wait(f.program, f.parameters, folder, {hostile, "a b;c"}, out);
        EXPECT_FALSE(std::filesystem::exists(folder + "/PWNED"));
        if (f.any_name) {
            EXPECT_EQ(o.got, std::vector<std::string>{folder + "/a b;c"}) << o.status;
        } else {
            EXPECT_FALSE(o.started);
            EXPECT_TRUE(o.got.empty());
            EXPECT_NE(o.status.find("Not started"), std::string::npos) << o.status;
            EXPECT_NE(o.status.find(hostile), std::string::npos) << o.status;
            EXPECT_NE(o.status.find(f.program + " " + f.parameters), std::string::npos) << o.status;
        }
        // A plain name goes in and runs as the program it is.
        if (f.program == "flock" || f.program == "script" || f.program == "env") continue;  // one word: no arguments
        o = Launch_and_wait(f.program, f.parameters, folder, {"rec-plain", "arg"}, out);
        EXPECT_EQ(o.got, std::vector<std::string>{f.plain_is_script ? "" : folder + "/arg"}) << o.status;
    }
}

// sed runs commands of its own ("e" runs a line, the flag "e" of "s" the
// line it made) and Perl's code needs no blank to run a program: a name,
// however plain, may not end the command it stands in or be one.
TEST(Launch_template, A_plain_name_never_ends_or_makes_a_command_of_sed_or_perl) {
    Temp_dir dir;
    const std::string folder = dir / "f";
    // "a" would run where "a,ew" ended an s command; "e.txt" would be sed's e.
    chmod(dir.Write("f/a", "#!/bin/sh\ntouch PWNED\n").c_str(), 0755);
    const std::string lines = dir.Write("lines", "x\ntouch PWNED\n");
    struct Form {
        std::string program, parameters, name;
    };
    for (const Form& f : {Form{"sed", "-n 's,x,%1,' " + lines, "a,ew"}, Form{"sed", "-n %f " + lines, "e.txt"},
                          Form{"perl", "-e %f", "system+q:touch:,q:PWNED:"}}) {
        SCOPED_TRACE(f.program + " " + f.parameters);
        ASSERT_TRUE(kx_command::Is_plain_name(f.name));
        dir.Write("f/" + f.name, "");
        const Launch_outcome o = Launch_and_wait(f.program, f.parameters, folder, {f.name}, dir / "unused");
        EXPECT_FALSE(o.started);
        EXPECT_NE(o.status.find("Not started"), std::string::npos) << o.status;
        EXPECT_FALSE(std::filesystem::exists(folder + "/PWNED"));
    }
}

// A relative program word names a file of the panel's folder, where the
// program starts: it is read as what it is there, not as what the same
// words name beside Kestrel.
TEST(Launch_template, A_relative_program_is_read_in_the_folder_it_starts_in) {
    Temp_dir dir;
    const std::string out = dir / "args";
    const std::string rec = Exact_recorder(dir, out);
    const std::string folder = dir / "f", own_folder = dir / "kestrel";
    std::filesystem::create_directories(folder);
    std::filesystem::create_directories(own_folder);
    // Beside Kestrel "x" takes any argument; in the panel's folder it is a shell.
    std::filesystem::copy_file(rec, own_folder + "/x");
    chmod((own_folder + "/x").c_str(), 0755);
    std::filesystem::create_symlink("/bin/sh", folder + "/x");
    const std::string hostile = "$(touch PWNED);rec";
    std::filesystem::copy_file(rec, folder + "/" + hostile);
    chmod((folder + "/" + hostile).c_str(), 0755);
    const std::string own = std::filesystem::current_path();
    std::filesystem::current_path(own_folder);
    const Launch_outcome o = Launch_and_wait("./x", "-c %1", folder, {hostile, "a b;c"}, out);
    std::filesystem::current_path(own);
    EXPECT_FALSE(std::filesystem::exists(folder + "/PWNED"));
    // The shell's script is the first name, run as the program it is.
    EXPECT_EQ(o.got, std::vector<std::string>{folder + "/a b;c"}) << o.status;
}

// A program that writes its working folder and its arguments, one a line,
// to the file named by its first argument, then runs on while a file of that
// name and ".hold" exists (so a test sees it waited for before it ends).
std::string Recorder(const Temp_dir& dir) {
    const std::string path = dir.Write("bin/recorder", "#!/bin/sh\nout=\"$1\"; shift\n{ pwd; for a in \"$@\"; do printf '%s\\n' \"$a\"; done; } > \"$out.tmp\"\nmv \"$out.tmp\" \"$out\"\nwhile [ -e \"$out.hold\" ]; do sleep 0.01; done\n");
    chmod(path.c_str(), 0755);
    return path;
}

std::string Wait_for_file(const std::string& path) {
    kx_test::Wait_until([&] { return std::filesystem::exists(path); });
    return std::filesystem::exists(path) ? Read_file(path) : std::string("(none)");
}

St_application_assoc__C_Open_by App(const std::string& program, const std::string& params,
                                    const std::string& finish = "", bool dont_wait = false) {
    St_application_assoc__C_Open_by a;
    a.Program = Str(program);
    a.Parameters = Str(params);
    a.Run_on_finish = Str(finish);
    a.Dont_wait = dont_wait;
    return a;
}

class Launch_queue : public ::testing::Test {
protected:
    void SetUp() override {
        queue = Make<C_Process_queue>();
        queue->On_status = [this](const Str& s) { statuses += std::string(s.View()) + "\n"; };
        queue->On_repaint = [this] { ++repaints; };
        folder = dir / "my folder";
        std::filesystem::create_directories(folder);
        recorder = Recorder(dir);
    }
    void TearDown() override {
        queue->Waited_handle->Terminate();
        queue->Finish_handle->Terminate();
        Ref_dispose_now(queue);
    }
    // Polls as the refresh tick does, every 10 ms, until `done` or `limit` ticks.
    // With no `limit`, until `done` or the run's hang guard.
    int Tick_until(const std::function<bool()>& done, int limit = -1) {
        int ticks = 0;
        const auto start = std::chrono::steady_clock::now();
        for (; (limit < 0 ? !kx_test::Past_guard(start) : ticks < limit) && !done(); ++ticks) {
            queue->Finish_check(Str(folder));
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return ticks;
    }
    // Launches as the panel does; the ticks start it once it was looked up.
    void Launch_only(const St_application_assoc__C_Open_by& app, std::initializer_list<const char*> items) {
        queue->Launch_template(app, Input(folder.c_str(), items));
    }
    void Launch(const St_application_assoc__C_Open_by& app, std::initializer_list<const char*> items) {
        Launch_only(app, items);
        Tick_until([&] { return queue->Launching.empty(); });
    }
    St_launch_process__C_Directory Offer(const std::string& out) {
        St_launch_process__C_Directory r;
        r.Program = Str(recorder);
        r.Arguments.Append(Str(out));
        r.State = kLaunch_offered;
        return r;
    }
    Temp_dir dir;
    std::string folder, recorder, statuses;
    int repaints = 0;
    Ref<C_Process_queue> queue;
};

TEST_F(Launch_queue, The_program_gets_its_arguments_in_the_panels_folder) {
    const std::string out = dir / "args";
    dir.Write("args.hold", "");
    Launch(App(recorder, out + " -n %f %1"), {"a b.txt", "$(x)"});
    EXPECT_EQ(Wait_for_file(out), folder + "\n-n\na b\n" + folder + "/a b.txt\n" + folder + "/$(x)\n");
    EXPECT_EQ(std::string(queue->Waited_process.Program.View()), recorder);
    std::filesystem::remove(dir / "args.hold");
}

TEST_F(Launch_queue, A_shell_script_template_quotes_the_names) {
    // The names would run commands if the script took them unquoted.
    const std::string out = dir / "listed";
    Launch(App("/bin/sh", "-c 'for a in %1; do echo \"$a\"; done > " + out + ".tmp && mv " + out + ".tmp " + out + "'"),
           {"a b", "$(touch pwned)", "q'uote"});
    EXPECT_EQ(Wait_for_file(out), folder + "/a b\n" + folder + "/$(touch pwned)\n" + folder + "/q'uote\n");
    EXPECT_FALSE(std::filesystem::exists(folder + "/pwned"));
    EXPECT_FALSE(std::filesystem::exists(dir / "pwned"));
}

TEST_F(Launch_queue, Terminate_runs_the_finish_command_then_the_queued_program) {
    const std::string marker = dir / "finished", out = dir / "queued";
    dir.Write("queued.hold", "");
    Launch(App("/bin/sh", "-c 'sleep 30' sh", "touch " + marker), {"x"});
    ASSERT_TRUE(queue->Is_waiting());
    queue->Command(kCmd_queue_process, Offer(out), Str(folder));
    EXPECT_EQ(queue->Queued_process.State, kLaunch_queued);
    queue->Finish_check(Str(folder));
    EXPECT_TRUE(queue->Is_waiting());
    queue->Command(kCmd_process_terminate, St_launch_process__C_Directory(), Str(folder));
    Tick_until([&] { return std::filesystem::exists(out); });
    EXPECT_TRUE(std::filesystem::exists(marker));
    // The queued program is the waited one now, started in the panel's folder.
    EXPECT_EQ(Wait_for_file(out), folder + "\n");
    EXPECT_EQ(std::string(queue->Waited_process.Program.View()), recorder);
    EXPECT_TRUE(queue->Queued_process.Program.Empty());
    std::filesystem::remove(dir / "queued.hold");
}

TEST_F(Launch_queue, A_finish_command_that_never_ends_keeps_the_record_without_blocking) {
    const std::string out = dir / "queued";
    Launch(App("/bin/sh", "-c 'sleep 0.2' sh", "sleep 1000"), {"x"});
    queue->Command(kCmd_queue_process, Offer(out), Str(folder));
    Tick_until([&] { return !queue->Finish_handle.Is_null(); });
    // Each check comes back at once: the ticks go on while the command runs.
    EXPECT_EQ(Tick_until([] { return false; }, 30), 30);
    EXPECT_TRUE(queue->Is_waiting());
    EXPECT_FALSE(queue->Finish_handle->Is_finished());
    EXPECT_FALSE(std::filesystem::exists(out));
    // When it ends, the queue moves on.
    queue->Finish_handle->Terminate();
    Tick_until([&] { return std::filesystem::exists(out); });
    EXPECT_EQ(Wait_for_file(out), folder + "\n");
}

TEST_F(Launch_queue, Stop_waiting_never_runs_the_finish_command) {
    const std::string marker = dir / "finished";
    // The item goes to the shell as $1, which it ignores: "sleep 30 x" would end at once.
    Launch(App("/bin/sh", "-c 'sleep 30' sh", "touch " + marker), {"x"});
    queue->Command(kCmd_process_stop_waiting, St_launch_process__C_Directory(), Str(folder));
    EXPECT_FALSE(queue->Is_waiting());
    Tick_until([] { return false; }, 30);
    EXPECT_FALSE(std::filesystem::exists(marker));
}

TEST_F(Launch_queue, Dont_wait_runs_the_finish_command_at_once_in_the_panels_folder) {
    Launch(App("/bin/sh", "-c 'sleep 30' sh", "touch here", true), {"x"});
    EXPECT_FALSE(queue->Is_waiting());
    EXPECT_TRUE(queue->Raise_pending);
    EXPECT_NE(Wait_for_file(folder + "/here"), "(none)");
}

// Even a local program is looked up by a job: Launch starts nothing itself,
// the refresh tick does once the lookup has answered.
TEST_F(Launch_queue, Launch_leaves_the_lookup_and_the_start_to_the_refresh_tick) {
    const std::string out = dir / "args";
    dir.Write("args.hold", "");
    Launch_only(App(recorder, out), {"a"});
    ASSERT_EQ(queue->Launching.size(), 1u);
    EXPECT_FALSE(queue->Is_waiting());
    ASSERT_TRUE(queue->Launching.front().Lookup.Wait_ended(kx_test::kHang_guard_ms));
    queue->Finish_check(Str(folder));
    EXPECT_TRUE(queue->Launching.empty());
    EXPECT_TRUE(queue->Is_waiting());
    EXPECT_EQ(Wait_for_file(out), folder + "\n" + folder + "/a\n");
    std::filesystem::remove(dir / "args.hold");
}

TEST_F(Launch_queue, A_program_that_cannot_start_counts_as_ended) {
    const std::string missing = dir / "no such program";
    Launch(App(missing, "", "touch started-anyway"), {"x"});
    EXPECT_FALSE(queue->Is_waiting());
    EXPECT_NE(Wait_for_file(folder + "/started-anyway"), "(none)");
    EXPECT_NE(statuses.find(missing), std::string::npos);
    // From the queue: it is waited for, and the next check ends it.
    St_launch_process__C_Directory r;
    r.Program = Str(missing);
    queue->Command(kCmd_launch_process, r, Str(folder));
    EXPECT_TRUE(queue->Is_waiting());
    // The ticks look it up, start it and find it ended; none waits.
    Tick_until([&] { return !queue->Is_waiting(); });
    EXPECT_FALSE(queue->Is_waiting());
}

// The item Enter opens goes to the lookup job too (where it lies may wait):
// one that can't be opened is refused there, by its path, and its program
// never starts; a file it can open goes on to the program.
TEST_F(Launch_queue, A_checked_item_that_cannot_be_opened_is_refused_by_the_lookup) {
    const std::string marker = dir / "ran";
    const std::string pipe = folder + "/pipe";
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    const std::string file = dir.Write("my folder/plain", "x");
    const St_application_assoc__C_Open_by app = App("/bin/sh", "-c 'touch \"$0\"' " + marker);
    const auto launch_on = [&](const std::string& item, const char* name) {
        Launch_input in = Input(folder.c_str(), {name});
        queue->Launch_template(app, in, Str(item));
        Tick_until([&] { return queue->Launching.empty(); });
    };
    launch_on(pipe, "pipe");
    EXPECT_EQ(statuses, "Can't open " + pipe + ": it is a named pipe (FIFO)\n");
    EXPECT_FALSE(queue->Is_waiting());
    EXPECT_FALSE(std::filesystem::exists(marker));
    statuses.clear();
    launch_on(file, "plain");
    EXPECT_NE(Wait_for_file(marker), "(none)");
    EXPECT_EQ(statuses, "");
}

// An application on a mount that answers slowly: Launch returns at once,
// and the refresh tick starts it once a job has looked it up.
TEST_F(Launch_queue, An_application_on_a_slow_mount_is_looked_up_by_a_job) {
    Temp_dir backing;
    backing.Write("recorder", Read_file(recorder));
    chmod((backing / "recorder").c_str(), 0755);
    Slow_mount m(backing.Path());
    if (!m.Available()) GTEST_SKIP() << m.Why_not();
    const std::string out = dir / "args";
    dir.Write("args.hold", "");
    m.Set_wait(6000);
    const int calls = m.Calls_from();
    Launch_only(App(m.Path() + "/recorder", out + " %1"), {"a"});
    EXPECT_EQ(m.Calls_from(), calls) << "Launch waited for the mount";
    EXPECT_EQ(queue->Launching.size(), 1u);
    m.Set_wait(0);
    Tick_until([&] { return std::filesystem::exists(out); });
    EXPECT_EQ(Wait_for_file(out), folder + "\n" + folder + "/a\n");
    EXPECT_TRUE(queue->Is_waiting());
    std::filesystem::remove(dir / "args.hold");
}

// Launches start in the order they were made, whatever their lookups take,
// and one that is not waited for stays so on a slow mount too.
TEST_F(Launch_queue, Launches_start_in_their_order_and_keep_dont_wait_on_a_slow_mount) {
    Temp_dir backing;
    backing.Write("recorder", Read_file(recorder));
    chmod((backing / "recorder").c_str(), 0755);
    Slow_mount m(backing.Path());
    if (!m.Available()) GTEST_SKIP() << m.Why_not();
    const std::string slow_out = dir / "slow", local_out = dir / "local";
    dir.Write("local.hold", "");
    m.Set_wait(1500);
    Launch_only(App(m.Path() + "/recorder", slow_out, "", true), {"a"});
    Launch_only(App(recorder, local_out), {"b"});
    ASSERT_EQ(queue->Launching.size(), 2u);
    // The later lookup has answered, the earlier not yet: nothing starts.
    ASSERT_TRUE(queue->Launching.back().Lookup.Wait_ended(kx_test::kHang_guard_ms));
    queue->Finish_check(Str(folder));
    if (!queue->Launching.front().Lookup.Is_ended()) {
        EXPECT_EQ(queue->Launching.size(), 2u);
        EXPECT_FALSE(queue->Is_waiting());
    }
    m.Set_wait(0);
    Tick_until([&] { return queue->Launching.empty(); }, 2000);
    EXPECT_EQ(Wait_for_file(slow_out), folder + "\n" + folder + "/a\n");
    EXPECT_EQ(Wait_for_file(local_out), folder + "\n" + folder + "/b\n");
    // The slow one was not waited for (the window comes forward); the local one is.
    EXPECT_TRUE(queue->Raise_pending);
    EXPECT_EQ(std::string(queue->Waited_process.Program.View()), recorder);
    std::filesystem::remove(dir / "local.hold");
}

TEST_F(Launch_queue, One_queued_program_at_a_time_started_in_the_panels_folder) {
    const std::string own = std::filesystem::current_path();
    const std::string first = dir / "first", second = dir / "second", prepared = dir / "prepared";
    queue->Command(kCmd_queue_process, Offer(first), Str(folder));
    queue->Command(kCmd_queue_process, Offer(second), Str(folder));
    EXPECT_EQ(queue->Queued_process.Arguments.Get(0), second) << "the second replaces the first";
    // Launching the prepared program drops the queued one.
    queue->Command(kCmd_launch_process, Offer(prepared), Str(folder));
    EXPECT_TRUE(queue->Queued_process.Program.Empty());
    Tick_until([&] { return std::filesystem::exists(prepared); });
    EXPECT_EQ(Wait_for_file(prepared), folder + "\n");
    // No longer waiting for it starts the queued one.
    queue->Command(kCmd_queue_process, Offer(second), Str(folder));
    queue->Command(kCmd_process_stop_waiting, St_launch_process__C_Directory(), Str(folder));
    Tick_until([&] { return std::filesystem::exists(second); });
    EXPECT_EQ(Wait_for_file(second), folder + "\n");
    EXPECT_FALSE(std::filesystem::exists(first));
    EXPECT_EQ(std::string(std::filesystem::current_path()), own);
}

}  // namespace

namespace {

void Write_text(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// An offered document opens with its default application through GIO: a
// script entry gets the hostile name whole, no name runs, and the program is
// waited for like any other.
TEST_F(Launch_queue, A_document_opens_with_its_desktop_entry_and_is_waited_for) {
    const std::string out = dir / "entry.args";
    const std::string rec = dir.Write("bin/kx-doc-rec", "#!/bin/sh\nsleep 0.2\nprintf '%s\\0' \"$@\" > '" + out + "'\n");
    chmod(rec.c_str(), 0755);
    const std::string apps = std::string(getenv("XDG_DATA_HOME")) + "/applications";
    std::filesystem::create_directories(apps);
    const std::string entry = apps + "/kx-doc-rec.desktop";
    Write_text(entry, "[Desktop Entry]\nType=Application\nName=Doc\nExec=sh -c '" + rec + " \"%f\"'\n");
    const std::string mimeapps = std::string(getenv("XDG_CONFIG_HOME")) + "/mimeapps.list";
    Write_text(mimeapps, "[Default Applications]\ntext/plain=kx-doc-rec.desktop\n");
    const std::string doc = folder + "/$(touch PWNED) a\"b'c.txt";
    Write_text(doc, "plain words\n");
    // GIO hears of the new entry through its own monitors, a moment later.
    kx_launch::Resolved_program r;
    kx_test::Wait_until([&] { return r.kind == kx_launch::Resolved_program::Document; }, [&] {
        r = kx_launch::Resolve_program(doc);
    });
    ASSERT_EQ(r.kind, kx_launch::Resolved_program::Document);
    St_launch_process__C_Directory offer;
    offer.Program = Str(doc);
    queue->Command(kCmd_launch_process, offer, Str(folder));
    Tick_until([&] { return !queue->Waited_handle.Is_null(); });
    ASSERT_FALSE(queue->Waited_handle.Is_null()) << statuses;
    EXPECT_FALSE(queue->Waited_handle->Is_finished());  // the entry's program runs, and is waited for
    Tick_until([&] { return queue->Waited_process.Program.Empty(); });
    EXPECT_EQ(Read_file(out), doc + std::string(1, '\0'));
    EXPECT_FALSE(std::filesystem::exists(folder + "/PWNED"));
    EXPECT_FALSE(std::filesystem::exists(dir / "PWNED"));
    unlink(mimeapps.c_str());
    unlink(entry.c_str());
}

}  // namespace
