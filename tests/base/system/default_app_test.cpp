// Default applications: the entry GIO names for a type, its Exec line as an
// argument vector, and the program started from it.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "base/files/fs_helpers.h"
#include "base/system/default_app.h"
#include "base/system/process.h"
#include "tests/common/temp_dir.h"

namespace {

TEST(Default_app, Exec_lines_become_argument_vectors_with_the_file_whole) {
    const std::string file = "/d/a \"b\" $(c).txt";
    Desktop_app eog;
    eog.name = "Image Viewer";
    eog.icon = "eog";
    eog.entry_path = "/usr/share/applications/org.gnome.eog.desktop";
    Desktop_app bare;  // no icon, no name
    struct Case {
        const char* exec;
        const Desktop_app* app;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"gedit %U", &bare, {"gedit", file}},
        {"eog --new-instance %f %i --class=%c %k", &eog,
         {"eog", "--new-instance", file, "--icon", "eog", "--class=Image Viewer",
          "/usr/share/applications/org.gnome.eog.desktop"}},
        {"eog %i %f", &bare, {"eog", file}},  // no icon: %i gives nothing
        {"\"/opt/my app/bin\" --file=%f 100%% %d %n", &bare, {"/opt/my app/bin", "--file=" + file, "100%"}},
        {"sh -c \"echo \\\"\\$x\\\"\" %F", &bare, {"sh", "-c", "echo \"$x\"", file}},
        {"viewer", &bare, {"viewer", file}},  // no code: the file is appended
        {"", &bare, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.exec);
        Desktop_app app = *c.app;
        app.exec = c.exec;
        EXPECT_EQ(Desktop_exec_argv(app, file), c.expected);
    }
}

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
        bin_.Write("x-terminal-emulator",
                   "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > " + out_ / "terminal.args" +
                       "\nshift\nexec \"$@\"\n");
        chmod((bin_ / "x-terminal-emulator").c_str(), 0755);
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
    static void Run(const std::vector<std::string>& argv) {
        ASSERT_FALSE(argv.empty());
        DynAStr args;
        for (size_t i = 1; i < argv.size(); ++i) args.Append(Str(argv[i]));
        EXPECT_EQ(Run_wait_exit_code(Str(argv[0]), args), 0);
    }

    Temp_dir bin_;
    Temp_dir out_;
    std::string old_path_;
};

TEST_F(Default_app_desktop, The_chosen_entry_starts_with_the_document) {
    Choose("text/plain", "kx-recorder.desktop");
    ASSERT_EQ(Default_id_when("text/plain", "kx-recorder.desktop"), "kx-recorder.desktop");
    const std::string doc = out_.Write("notes -x.txt", "plain words\n");
    const std::vector<std::string> argv = Default_app_command(doc);
    ASSERT_EQ(argv.size(), 4u);
    EXPECT_EQ(argv[0], bin_ / "recorder");  // found on PATH, started by its path
    Run(argv);
    EXPECT_EQ(Lines(out_ / "recorder.args"), (std::vector<std::string>{"--name", "Recorder", doc}));

    // Choosing another entry is seen without a restart.
    Choose("text/plain", "kx-other.desktop");
    ASSERT_EQ(Default_id_when("text/plain", "kx-other.desktop"), "kx-other.desktop");
    Run(Default_app_command(doc));
    EXPECT_EQ(Lines(out_ / "other.args"), std::vector<std::string>{doc});

    // No entry for a type, no command; nor for a file that can't be read.
    Desktop_app none;
    EXPECT_FALSE(Default_app_for_type("application/x-kx-nothing-knows-this", none));
    EXPECT_TRUE(Default_app_command(out_ / "missing.txt").empty());
}

TEST_F(Default_app_desktop, A_terminal_entry_runs_in_the_terminal_emulator) {
    Choose("text/plain", "kx-in-terminal.desktop");
    ASSERT_EQ(Default_id_when("text/plain", "kx-in-terminal.desktop"), "kx-in-terminal.desktop");
    const std::string doc = out_.Write("a.txt", "x\n");
    const std::vector<std::string> argv = Default_app_command(doc);
    ASSERT_FALSE(argv.empty());
    EXPECT_EQ(argv[0], bin_ / "x-terminal-emulator");
    Run(argv);
    EXPECT_EQ(Lines(out_ / "terminal.args"), (std::vector<std::string>{"-e", bin_ / "recorder", doc}));
    EXPECT_EQ(Lines(out_ / "recorder.args"), std::vector<std::string>{doc});
}

}  // namespace
