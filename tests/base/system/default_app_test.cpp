// Default applications: the entry GIO names for a type, its Exec line as an
// argument vector, and the program started from it.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QByteArray>
#include <QUrl>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/files/fs_helpers.h"
#include "base/system/default_app.h"
#include "base/system/process.h"
#include "tests/common/temp_dir.h"
#include "tests/common/wait.h"

namespace {

// A fixture desktop: programs on PATH that record their arguments, entries
// that name them, and the user's mimeapps.list choosing among them.
class Default_app_desktop : public ::testing::Test {
protected:
    void SetUp() override {
        old_path_ = getenv("PATH");
        setenv("PATH", (bin_.Path() + ":" + old_path_).c_str(), 1);
        Program("recorder", out_ / "recorder.args");
        Program("other", out_ / "other.args");
        // The terminal emulator records its own arguments, then runs its "-e" command.
        bin_.Write("xterm",
                   "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > " + out_ / "terminal.args" +
                       "\nshift\nexec \"$@\"\n");
        chmod((bin_ / "xterm").c_str(), 0755);
        Entry("kx-recorder.desktop", "Recorder", "recorder --name %c %f", false);
        Entry("kx-other.desktop", "Other", "other %U", false);
        Entry("kx-in-terminal.desktop", "Console thing", "recorder %f", true);
    }
    void TearDown() override {
        setenv("PATH", old_path_.c_str(), 1);
        unlink(Mimeapps().c_str());
    }

    // PATH holds the test's programs only, and a shell.
    void Only_our_programs() const {
        symlink("/bin/sh", (bin_ / "sh").c_str());
        setenv("PATH", bin_.Path().c_str(), 1);
    }
    static std::string Mimeapps() { return std::string(getenv("XDG_CONFIG_HOME")) + "/mimeapps.list"; }
    static std::string Applications() { return std::string(getenv("XDG_DATA_HOME")) + "/applications"; }

    void Program(const std::string& name, const std::string& record) const {
        bin_.Write(name, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > " + record + "\n");
        chmod((bin_ / name).c_str(), 0755);
    }
    static void Entry(const std::string& id, const std::string& name, const std::string& exec, bool terminal) {
        ASSERT_TRUE(Make_parent_folders(Applications() + "/" + id).Ok());
        Write_text(Applications() + "/" + id, "[Desktop Entry]\nType=Application\nName=" + name + "\nExec=" + exec +
                                                  "\nTerminal=" + (terminal ? "true" : "false") + "\n");
    }
    static void Choose(const std::string& type, const std::string& id) {
        Write_text(Mimeapps(), "[Default Applications]\n" + type + "=" + id + "\n");
    }
    static void Write_text(const std::string& path, const std::string& text) {
        FILE* f = fopen(path.c_str(), "w");
        ASSERT_NE(f, nullptr);
        fputs(text.c_str(), f);
        fclose(f);
    }
    // GIO hears of changed files through its own monitors, a moment later.
    static std::string Default_id_when(const std::string& type, const std::string& wanted) {
        Desktop_app app;
        kx_test::Wait_until([&] {
            app = Desktop_app();
            return Default_app_for_type(type, app) && app.id == wanted;
        });
        return app.id;
    }
    static std::vector<std::string> Lines(const std::string& path) {
        std::vector<std::string> lines;
        const std::string text = Read_small_file(path);
        for (size_t at = 0; at < text.size();) {
            const size_t end = text.find('\n', at);
            lines.push_back(text.substr(at, end - at));
            at = end == std::string::npos ? text.size() : end + 1;
        }
        return lines;
    }
    // Opens the files with the entry as the launcher does, and waits for
    // every program it started.
    void Open(const Desktop_app& app, const std::vector<std::string>& files) const {
        std::string error;
        const std::vector<int64_t> pids = Desktop_app_launch(app, files, out_.Path(), error);
        ASSERT_FALSE(pids.empty()) << error;
        for (const int64_t pid : pids) {
            const Ref<C_Process> p = C_Process::Adopt(pid);
            kx_test::Wait_until([&] { return p->Is_finished(); });
            EXPECT_TRUE(p->Is_finished());
        }
    }
    Desktop_app Default_for(const std::string& file, const std::string& type, const std::string& id) const {
        Choose(type, id);
        EXPECT_EQ(Default_id_when(type, id), id);
        Desktop_app app;
        EXPECT_TRUE(Default_app_for_file(file, app));
        return app;
    }

    Temp_dir bin_;
    Temp_dir out_;
    std::string old_path_;
};

TEST_F(Default_app_desktop, The_chosen_entry_starts_with_the_document) {
    const std::string doc = out_.Write("notes -x.txt", "plain words\n");
    const Desktop_app app = Default_for(doc, "text/plain", "kx-recorder.desktop");
    EXPECT_EQ(app.executable, "recorder");
    Open(app, {doc});
    EXPECT_EQ(Lines(out_ / "recorder.args"), (std::vector<std::string>{"--name", "Recorder", doc}));

    // Choosing another entry is seen without a restart.
    Open(Default_for(doc, "text/plain", "kx-other.desktop"), {doc});
    EXPECT_EQ(Lines(out_ / "other.args"), std::vector<std::string>{doc});

    // No entry for a type, no application; nor for a file that can't be read,
    // nor for an entry whose program is not installed.
    Desktop_app none;
    EXPECT_FALSE(Default_app_for_type("application/x-kx-nothing-knows-this", none));
    EXPECT_FALSE(Default_app_for_file(out_ / "missing.txt", none));
    Entry("kx-stale.desktop", "Stale", "kx-not-installed %f", false);
    Choose("text/plain", "kx-stale.desktop");
    bool found = true;
    kx_test::Wait_until([&] { return !found; }, [&] { found = Default_app_for_file(doc, none); });
    EXPECT_FALSE(found);
}

std::vector<std::string> Nul_separated(const std::string& text) {
    std::vector<std::string> got;
    for (size_t at = 0, end; (end = text.find('\0', at)) != std::string::npos; at = end + 1)
        got.push_back(text.substr(at, end - at));
    return got;
}

// The terminal is the test's own: PATH holds no other program (a terminal
// the machine has installed would be chosen before it).
TEST_F(Default_app_desktop, A_terminal_entry_runs_in_a_terminal_emulator) {
    Only_our_programs();
    const std::string doc = out_.Write("a.txt", "x\n");
    Open(Default_for(doc, "text/plain", "kx-in-terminal.desktop"), {doc});
    EXPECT_EQ(Lines(out_ / "terminal.args"), (std::vector<std::string>{"-e", "recorder", doc}));
    EXPECT_EQ(Lines(out_ / "recorder.args"), std::vector<std::string>{doc});
}

// A terminal entry runs in a terminal that gives the program its words as
// they are (xterm), where any name reaches the program whole; a terminal
// that joins them into one shell line (terminator, as x-terminal-emulator)
// takes plain names only, and a hostile one starts nothing and is named.
TEST_F(Default_app_desktop, A_terminal_entry_keeps_each_word_or_takes_plain_names) {
    Only_our_programs();
    const std::string got_file = out_ / "rec.args";
    bin_.Write("rec", "#!/bin/sh\nprintf '%s\\0' \"$@\" > '" + got_file + "'\n");
    chmod((bin_ / "rec").c_str(), 0755);
    const Temp_dir docs;
    const std::string hostile = docs.Write("$(touch PWNED)x.txt", "x\n");
    const std::string plain = docs.Write("plain_1.txt", "x\n");
    const auto entry = [](const std::string& id, const std::string& exec) {
        Write_text(Applications() + "/" + id, "[Desktop Entry]\nType=Application\nName=T\nExec=" + exec +
                                                  "\nTerminal=true\n");
        Desktop_app app;
        app.entry_path = Applications() + "/" + id;
        return app;
    };
    const Desktop_app script = entry("kx-term-script.desktop", "sh -c 'rec \"%f\"'");
    const Desktop_app words = entry("kx-term-words.desktop", "rec %f");
    const auto open = [&](const Desktop_app& app, const std::string& file, std::string& error) {
        unlink(got_file.c_str());
        for (const int64_t pid : Desktop_app_launch(app, {file}, out_.Path(), error)) {
            const Ref<C_Process> p = C_Process::Adopt(pid);
            kx_test::Wait_until([&] { return p->Is_finished(); });
        }
        return Nul_separated(Read_small_file(got_file));
    };
    std::string error;
    for (const Desktop_app& app : {script, words}) {
        EXPECT_EQ(open(app, hostile, error), std::vector<std::string>{hostile});
        EXPECT_EQ(error, "");
    }
    // Only terminator's x-terminal-emulator is left.
    unlink((bin_ / "xterm").c_str());
    const std::string terminator = bin_.Write("terminator", "#!/bin/sh\nwhile [ $# -gt 0 ]; do case $1 in -x|-e) shift; "
                                                            "break;; *) shift;; esac; done\nexec sh -c \"$*\"\n");
    chmod(terminator.c_str(), 0755);
    symlink(terminator.c_str(), (bin_ / "x-terminal-emulator").c_str());
    for (const Desktop_app& app : {script, words}) {
        error.clear();
        EXPECT_TRUE(open(app, hostile, error).empty());
        EXPECT_NE(error.find(hostile), std::string::npos) << error;
        EXPECT_NE(error.find("rec "), std::string::npos) << error;  // the Exec line
    }
    error.clear();
    EXPECT_EQ(open(words, plain, error), std::vector<std::string>{plain});
    EXPECT_EQ(error, "");
    EXPECT_FALSE(std::filesystem::exists(docs / "PWNED"));
    EXPECT_FALSE(std::filesystem::exists(out_ / "PWNED"));
}

// Entries whose Exec line puts a field code where a shell reads it as code:
// each program gets every name whole and no name runs, whatever quotes or
// shell options the entry has; a line whose text no known shell reads
// starts nothing and says which name and which line.
TEST_F(Default_app_desktop, Script_entries_get_names_as_parameters_never_as_code) {
    const std::string got_file = out_ / "rec.args";
    bin_.Write("rec", "#!/bin/sh\nprintf '%s\\0' \"$@\" >> '" + got_file + "'\n");
    chmod((bin_ / "rec").c_str(), 0755);
    const Temp_dir docs;
    std::string long_name = "$(touch PWNED)";
    long_name += std::string(251 - long_name.size(), 'x') + ".txt";
    std::vector<std::string> files, names;
    for (const std::string& name : {std::string("$(touch PWNED)x.txt"), std::string("`touch PWNED`.txt"),
                                    std::string("q'u\"o.txt"), std::string("new\nline.txt"), std::string("-n.txt"),
                                    std::string("a b;touch PWNED.txt"), std::string("c && touch PWNED.txt"),
                                    std::string("%f%F.txt"), std::string("bad\xff.txt"), long_name}) {
        files.push_back(docs.Write(name, "words\n"));
        names.push_back(name);
    }
    const std::string entry = Applications() + "/kx-script.desktop";
    const auto each = [&](const std::function<std::vector<std::string>(const std::string&)>& one) {
        return [one, this, &files] {
            std::vector<std::string> v;
            for (const std::string& f : files)
                for (const std::string& a : one(f)) v.push_back(a);
            return v;
        };
    };
    const auto paths = each([](const std::string& f) { return std::vector<std::string>{f}; });
    const auto base_names = [&] { return names; };
    struct Case {
        const char* exec;
        std::function<std::vector<std::string>()> expected;
    };
    const Case cases[] = {
        {"sh -c \"rec %f\"", paths},
        {"sh -c 'rec \"%f\" x'", paths},
        {"sh -c 'rec %F'", paths},
        {"bash -ec \"rec '%U'\"", paths},
        {"env dash -c 'rec %u' zero", paths},
        {"sh -ce 'rec %F'", paths},
        {"bash -c -e 'rec \"%F\"'", paths},
        {"dash -c -- 'rec %F'", paths},
        {"bash -o pipefail -c 'rec %F'", paths},
        {"sh -c 'rec \"%n\"'", base_names},
        {"sh -c 'rec \"$(basename \"%f\")\"'", base_names},
        {"sh -c 'rec %k \"%c\" %f'",
         each([&](const std::string& f) { return std::vector<std::string>{entry, "Script", f}; })},
        // Values of ours never reach "$@": the user's own parameters stay as they are.
        {"sh -c 'rec --class \"%c\" \"$@\"' sh %F",
         [&] {
             std::vector<std::string> v{"--class", "Script"};
             v.insert(v.end(), files.begin(), files.end());
             return v;
         }},
        {"env -u HOME timeout -s KILL 60 sh -c 'rec %F'", paths},
        {"sh +c 'rec %F'", paths},
        // An escaped code: GIO would put the name's quotes after the backslash.
        {"rec \\%f", paths},
        // No script: the file would have been the script; now it is the
        // program, which a text file can't be.
        {"sh -c", [] { return std::vector<std::string>(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.exec);
        unlink(got_file.c_str());
        Entry("kx-script.desktop", "Script", c.exec, false);
        Desktop_app app;
        app.entry_path = entry;
        Open(app, files);
        std::vector<std::string> got;
        for (std::string& arg : Nul_separated(Read_small_file(got_file)))
            if (arg != "x") got.push_back(arg.starts_with("file://") ? QUrl::fromEncoded(QByteArray::fromStdString(arg)).toLocalFile().toStdString() : arg);
        std::vector<std::string> expected = c.expected();
        std::sort(got.begin(), got.end());  // one program per file runs at once
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(got, expected);
        EXPECT_FALSE(std::filesystem::exists(out_ / "PWNED"));
        EXPECT_FALSE(std::filesystem::exists(docs / "PWNED"));
    }
    // Text that no known shell reads starts nothing and names the file and
    // the line; so does a quote left open, which GIO can't read at all.
    for (const char* program : {"gnome-terminal", "python3"}) {
        bin_.Write(program, "#!/bin/sh\nexec sh -c \"$2\"\n");
        chmod((bin_ / program).c_str(), 0755);
    }
    // xterm runs a lone word through a shell when it is no program; env -S,
    // flock -c and an option word holding a code hand theirs to a shell too.
    // A line break beside other text ("--input=" + the name) may start a
    // line of its own: that file starts none of the others either.
    for (const char* exec : {"gnome-terminal -e \"sh -c 'rec %f'\"", "python3 -c \"print('%f')\"", "sh -c 'rec %f",
                             "xterm -e %f", "env -S 'sh -c' %f", "sh -c%i", "flock /tmp/kx-lock -c %f",
                             "sh -c 'rec \"$1\" %f' sh --input=%f"}) {
        SCOPED_TRACE(exec);
        unlink(got_file.c_str());
        Entry("kx-script.desktop", "Script", exec, false);
        Desktop_app app;
        app.entry_path = entry;
        std::string error;
        EXPECT_TRUE(Desktop_app_launch(app, files, out_.Path(), error).empty());
        EXPECT_NE(error, "");
        if (std::string_view(exec) != "sh -c 'rec %f") {  // a quote left open: GIO can't read it
            EXPECT_NE(error.find(exec), std::string::npos) << error;
            EXPECT_NE(error.find(std::string_view(exec).ends_with("--input=%f") ? files[3] : files[0]), std::string::npos)
                << error;
        }
        EXPECT_FALSE(std::filesystem::exists(got_file));
        EXPECT_FALSE(std::filesystem::exists(out_ / "PWNED"));
        EXPECT_FALSE(std::filesystem::exists(docs / "PWNED"));
    }
}

// Exec lines as Debian's desktop applications ship them (a few made-up
// scripts after them): for a plain name each program gets exactly what it
// gets when GIO alone starts the entry (`gio launch`, which reads the entry
// without its file name, so %k is left to the test above).
TEST_F(Default_app_desktop, Exec_lines_give_a_plain_name_what_gio_alone_gives) {
    const char* const lines[] = {
        "evince %U", "eog %U", "gedit %U", "file-roller %U", "libreoffice --writer %U",
        "/usr/lib/firefox-esr/firefox-esr %u", "gimp-2.10 %U", "/usr/bin/vlc --started-from-file %U",
        "mpv --player-operation-mode=pseudo-gui -- %U", "emacs %F", "vim %F", "inkscape %F",
        "env UBUNTU_MENUPROXY=0 audacity %F", "geany %F", "mousepad %U", "ristretto %U", "kate -b %U", "okular %U",
        "gwenview %U", "dolphin %u", "feh --start-at %u", "zathura %U", "wine start /unix %f", "totem %U",
        "transmission-gtk %U", "ebook-viewer --detach %F", "xpdf %f", "mupdf %f", "gvim -f %F", "atril %U",
        "engrampa %U", "xarchiver %f", "gthumb %U", "/usr/bin/thunderbird %u", "/usr/bin/chromium %U",
        "display-im6.q16 %f", "yelp %u", "kcharselect -qwindowtitle %c", "kdf -qwindowtitle %c %i",
        "ark --badge %U", "shotwell %U", "gnome-disk-image-mounter %U", "qpdfview --unique %F", "htop",
        "sh /usr/share/kx/run.sh -sync %f",
        "sh -c 'rec \"%f\"'", "bash -c \"rec %F\"", "sh -c 'rec \"$(basename \"%f\")\" %i \"%c\"'",
        "sh -c 'rec --class \"%c\" \"$@\"' sh %F", "sh -c 'rec %i \"$@\" \"$#\"' sh %F", "xterm -e rec %f",
    };
    const std::string doc = out_.Write("plain-doc_1.txt", "words\n");
    // Each program records its own name and its arguments in its working
    // folder, the entry's Path: one folder per line, so all run at once.
    std::vector<std::string> entries, folders;
    for (const char* line : lines) {
        std::string exec = line;
        const std::string program = exec.substr(0, exec.find(' '));
        const std::string name = program.substr(program.rfind('/') + 1);
        if (program.starts_with('/')) exec = bin_ / name + exec.substr(program.size());
        if (exec.starts_with("sh /")) exec = "sh " + bin_ / "run.sh" + exec.substr(exec.find(" -sync"));
        for (const std::string& stub : {name, std::string("rec"), std::string("audacity"), std::string("run.sh")}) {
            if (stub == "sh" || stub == "bash" || stub == "env") continue;
            bin_.Write(stub, "#!/bin/sh\nprintf '%s\\0' " + stub + " \"$@\" > got.tmp\nmv got.tmp got\n");
            chmod((bin_ / stub).c_str(), 0755);
        }
        const size_t n = entries.size();
        folders.push_back(out_ / ("line" + std::to_string(n)));
        ASSERT_TRUE(Make_parent_folders(folders.back() + "/x").Ok());
        entries.push_back(Applications() + "/kx-debian-" + std::to_string(n) + ".desktop");
        Write_text(entries.back(), "[Desktop Entry]\nType=Application\nName=Debian-app\nIcon=kx-icon\nPath=" +
                                       folders.back() + "\nExec=" + exec + "\n");
    }
    const auto recorded = [&](size_t n) {
        const std::string got = folders[n] + "/got";
        kx_test::Wait_until([&] { return std::filesystem::exists(got); });
        std::vector<std::string> args = Nul_separated(Read_small_file(got));
        unlink(got.c_str());
        return args;
    };
    std::vector<std::vector<std::string>> by_gio;
    for (const std::string& entry : entries) {
        DynAStr gio_args;
        for (const std::string& a : {std::string("launch"), entry, doc}) gio_args.Append(Str(a));
        ASSERT_NE(C_Process::Start_args(Str("gio"), gio_args, false)->process_id, 0);
    }
    for (size_t n = 0; n < entries.size(); ++n) by_gio.push_back(recorded(n));
    for (const std::string& entry : entries) {
        Desktop_app app;
        app.entry_path = entry;
        std::string error;
        for (const int64_t pid : Desktop_app_launch(app, {doc}, out_.Path(), error)) C_Process::Adopt(pid);
        EXPECT_EQ(error, "") << entry;
    }
    for (size_t n = 0; n < entries.size(); ++n) {
        SCOPED_TRACE(lines[n]);
        EXPECT_FALSE(by_gio[n].empty());
        EXPECT_EQ(recorded(n), by_gio[n]);
    }
}

}  // namespace
