// Default applications: the entry GIO names for a type, its Exec line as an
// argument vector, and the program started from it.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QByteArray>
#include <QUrl>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "base/files/fs_helpers.h"
#include "base/system/default_app.h"
#include "base/system/process.h"
#include "tests/common/temp_dir.h"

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
        for (int i = 0; i < 500; ++i) {
            app = Desktop_app();
            if (Default_app_for_type(type, app) && app.id == wanted) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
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
            for (int i = 0; i < 1000 && !p->Is_finished(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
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
    for (int i = 0; i < 500 && found; ++i) {
        found = Default_app_for_file(doc, none);
        if (found) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_FALSE(found);
}

TEST_F(Default_app_desktop, A_terminal_entry_runs_in_a_terminal_emulator) {
    const std::string doc = out_.Write("a.txt", "x\n");
    Open(Default_for(doc, "text/plain", "kx-in-terminal.desktop"), {doc});
    EXPECT_EQ(Lines(out_ / "terminal.args"), (std::vector<std::string>{"-e", "recorder", doc}));
    EXPECT_EQ(Lines(out_ / "recorder.args"), std::vector<std::string>{doc});
}

// Entries whose Exec line is a shell script holding the field code: each
// program gets every path whole, and no name runs, whatever quotes the entry
// put around the code.
TEST_F(Default_app_desktop, Script_entries_get_names_as_parameters_never_as_code) {
    const std::string got_file = out_ / "rec.args";
    bin_.Write("rec", "#!/bin/sh\nprintf '%s\\0' \"$@\" >> '" + got_file + "'\n");
    chmod((bin_ / "rec").c_str(), 0755);
    const Temp_dir docs;
    std::vector<std::string> files;
    for (const char* name : {"$(touch PWNED)x.txt", "`touch PWNED`.txt", "q'u\"o.txt", "new\nline.txt", "-n.txt",
                             "a b;touch PWNED.txt"})
        files.push_back(docs.Write(name, "words\n"));
    struct Case {
        const char* exec;
        bool uris;
    };
    const Case cases[] = {
        {"sh -c \"rec %f\"", false},
        {"sh -c 'rec \"%f\" x'", false},
        {"sh -c 'rec %F'", false},
        {"bash -ec \"rec '%U'\"", true},
        {"env dash -c 'rec %u' zero", true},
    };
    // GIO gives a local file's URI as its path, or as a file:// URI.
    const auto path_of = [](const std::string& arg) {
        return arg.starts_with("file://") ? QUrl::fromEncoded(QByteArray::fromStdString(arg)).toLocalFile().toStdString()
                                          : arg;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.exec);
        unlink(got_file.c_str());
        Entry("kx-script.desktop", "Script", c.exec, false);
        Choose("text/plain", "kx-other.desktop");
        ASSERT_EQ(Default_id_when("text/plain", "kx-other.desktop"), "kx-other.desktop");
        Open(Default_for(files[0], "text/plain", "kx-script.desktop"), files);
        std::vector<std::string> got;
        const std::string text = Read_small_file(got_file);
        for (size_t at = 0, end; (end = text.find('\0', at)) != std::string::npos; at = end + 1) {
            std::string arg = text.substr(at, end - at);
            if (arg == "x") continue;
            if (c.uris) arg = path_of(arg);
            got.push_back(arg);
        }
        std::sort(got.begin(), got.end());  // one program per file runs at once
        std::vector<std::string> expected = files;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(got, expected);
        EXPECT_FALSE(std::filesystem::exists(out_ / "PWNED"));
        EXPECT_FALSE(std::filesystem::exists(docs / "PWNED"));
    }
}

}  // namespace
