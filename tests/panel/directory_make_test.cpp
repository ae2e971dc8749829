// The folder view's commands that make a folder or file, open a terminal in
// its folder, and pick the open-with key of a selection.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <stdio.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "base/threads/job.h"
#include "gui/screen.h"
#include "panel/directory.h"
#include "tests/common/temp_dir.h"
#include "tests/panel/recording_host.h"
#include "tests/common/wait.h"

namespace make_commands_tests {

// A folder view of a real folder on a recording window; items set by hand.
struct Made_view {
    Ref<C_Screen> screen = Make<C_Screen>();
    Ref<Recording_host> host = Make<Recording_host>(screen);
    Ref<C_Directory> view = Make<C_Directory>();
    Temp_dir dir;
    Made_view() {
        // Path ends in a slash here and in the tests that set it by hand, and names are appended
        // to it as they stand.
        view->Path = Str(dir.Path() + "/");
        view->Main_window = host;
    }
    ~Made_view() {
        // This body runs before the members' own destructors, so the temporary folder still exists
        // while the view, then its host, then the screen are disposed of, the reverse of the order
        // they were made in.
        Ref_dispose_now(view);
        Ref_dispose_now(host);
        Ref_dispose_now(screen);
    }
    void Add(const std::string& name) {
        // Visible holds indexes into Names, so the index is taken before the name goes in: the
        // first Add appends 0, the second 1. Names and Items must grow together, and nothing is
        // written to the disk.
        view->Visible.Append(view->Names.Count());
        view->Names.Append(Str(name));
        view->Items.Append(File_info_rec());
    }
};

// PATH and TERMINAL for the length of a scope: the programs looked up are
// the stand-ins of one folder.
struct Path_scope {
    // getenv gives null for an unset variable, which a std::string can't be made from. These
    // initializers run before the constructor's body, so they still see the old values.
    std::string old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
    std::string old_terminal = std::getenv("TERMINAL") ? std::getenv("TERMINAL") : "";
    explicit Path_scope(const std::string& bin) {
        // PATH is replaced, not extended, so a terminal or pkexec installed on the machine can't
        // be found and change the result. TERMINAL goes too, as it could name the tester's own.
        setenv("PATH", bin.c_str(), 1);
        unsetenv("TERMINAL");
    }
    ~Path_scope() {
        setenv("PATH", old_path.c_str(), 1);
        // A TERMINAL that was unset or empty before simply stays unset.
        if (!old_terminal.empty()) setenv("TERMINAL", old_terminal.c_str(), 1);
    }
};

// A file that doesn't come in time gives "(none)", so the caller's comparison fails with a
// readable text instead of a read of a missing file.
std::string Wait_for(const std::string& path) {
    kx_test::Wait_until([&] { return std::filesystem::exists(path); });
    return std::filesystem::exists(path) ? Read_file(path) : std::string("(none)");
}

// A stand-in that writes its working folder and arguments, one a line.
void Stand_in(const Temp_dir& dir, const std::string& name, const std::string& out) {
    const std::string path = dir.Write("bin/" + name, "#!/bin/sh\n{ pwd; for a in \"$@\"; do printf '%s\\n' \"$a\"; done; } > \"" +
                                                           out + ".tmp\"\n/bin/mv \"" + out + ".tmp\" \"" + out + "\"\n");
    chmod(path.c_str(), 0755);
}

TEST(Directory_console, Starts_the_terminal_in_the_folder_and_a_root_shell_only_with_shift) {
    Temp_dir tools;
    const std::string out = tools / "terminal.out";
    Stand_in(tools, "x-terminal-emulator", out);
    Stand_in(tools, "pkexec", tools / "pkexec.out");
    Path_scope path(tools / "bin");
    const std::string own = std::filesystem::current_path();
    for (const bool shift : {false, true}) {
        SCOPED_TRACE(shift ? "with Shift" : "without Shift");
        Made_view v;
        // The blank in the name shows whether the folder reaches the terminal in one piece.
        std::filesystem::create_directory(v.dir / "a b");
        v.view->Path = Str(v.dir / "a b/");
        v.host->key_info.shift = shift ? 1 : 0;
        // Both passes share this file: left over from the first, it would end the second wait at
        // once with the old text.
        std::filesystem::remove(out);
        v.view->Run_command(Str("CONSOLE"));
        const std::string seen = Wait_for(out);
        // The view's path ends in a slash but pwd prints none, so the expected line has none
        // either.
        const std::string expected = v.dir / "a b" + "\n";
        // With Shift the text is compared up to and including "--keep-cwd\n", which is 11
        // characters long; what follows it is left open. If it is missing, rfind gives npos, npos
        // + 11 wraps to 10, and the 10 characters left can't match.
        if (shift)
            EXPECT_EQ(seen.substr(0, seen.rfind("--keep-cwd\n") + 11), expected + "-e\n" + tools / "bin/pkexec\n--keep-cwd\n");
        else
            EXPECT_EQ(seen, expected);
        EXPECT_EQ(std::string(std::filesystem::current_path()), own) << "our own folder never changes";
        EXPECT_FALSE(std::filesystem::exists(tools / "pkexec.out")) << "pkexec runs inside the terminal";
    }
}

TEST(Directory_console, Says_what_is_missing) {
    Temp_dir tools;
    // The folder stays empty for the first command, so no terminal can be found.
    std::filesystem::create_directory(tools / "bin");
    Path_scope path(tools / "bin");
    Made_view v;
    v.view->Run_command(Str("CONSOLE"));
    // Now a terminal is there but pkexec is not, and Shift asks for the root shell: the message
    // must name pkexec, and the terminal must not start without it.
    Stand_in(tools, "xterm", tools / "xterm.out");
    v.host->key_info.shift = 1;
    v.view->Run_command(Str("CONSOLE"));
    ASSERT_EQ(v.host->calls.size(), 2u);
    EXPECT_TRUE(v.host->calls[0].starts_with("Status_message No terminal emulator found")) << v.host->calls[0];
    EXPECT_TRUE(v.host->calls[1].starts_with("Status_message pkexec is not installed")) << v.host->calls[1];
    EXPECT_FALSE(std::filesystem::exists(tools / "xterm.out"));
}

TEST(Directory_make, A_new_folder_is_selected_and_made_in_the_other_panel_too) {
    struct Case {
        const char* what;
        const char* answer;      // what the dialog made ("" cancelled)
        bool make_file;
        bool present_there;      // the other folder holds the name already
        bool mirrored;
    } const cases[] = {
        {"a folder", "new one", false, false, true},
        {"a folder the other panel has", "new one", false, true, false},
        {"a file", "notes.txt", true, false, false},
        {"a cancelled dialog", "", false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Made_view v;
        Temp_dir other_dir;
        const Ref<C_Directory> other = Make<C_Directory>();
        other->Path = Str(other_dir.Path() + "/");
        v.view->Other_panel = other;
        // The name is taken by a file, not a folder, so making the folder there can't succeed and
        // the file must keep its text.
        if (c.present_there) other_dir.Write("new one", "a file of that name");
        v.host->make_answer = Str(c.answer);
        v.view->Run_command(Str(c.make_file ? "MKFILE" : "MKDIR"));
        // A folder is awaited with a slash at its end, a file without: "new one/" but "notes.txt".
        const std::string name = std::string(c.answer) + (c.make_file ? "" : "/");
        EXPECT_EQ(v.host->calls.at(0), "Run_make_dir_dialog " + v.dir.Path() + "/" + (c.make_file ? " file" : " folder"));
        // After a cancelled dialog nothing may follow: no second call to the window and no name
        // waiting to be selected.
        if (*c.answer == 0) {
            EXPECT_EQ(v.host->calls.size(), 1u);
            EXPECT_EQ(v.view->Pending_selection.Count(), 0);
        } else {
            ASSERT_EQ(v.view->Pending_selection.Count(), 1);
            EXPECT_EQ(v.view->Pending_selection.Get(0), name);
        }
        EXPECT_EQ(std::filesystem::is_directory(other_dir / "new one"), c.mirrored);
        // Asked of the window's job, which makes it with its journal line first.
        const bool asked = std::find(v.host->calls.begin(), v.host->calls.end(),
                                     "Make_folder_recorded " + other_dir / "new one") != v.host->calls.end();
        // The request goes out for both folder cases, even where the name is taken: the view
        // doesn't check the other folder first, and only the outcome on the disk differs.
        EXPECT_EQ(asked, *c.answer != 0 && !c.make_file);
        if (c.present_there) {
            EXPECT_EQ(Read_file(other_dir / "new one"), "a file of that name");
        }
        // Made_view disposes of its own objects only, so the second panel is the test's to dispose
        // of.
        Ref_dispose_now(other);
    }
}

// The other panel's copy of a new folder is made by the window's recorded
// job (its journal line first), never on the window's thread: the window
// neither walks that folder nor writes a line itself, so a folder swapped
// for a link meanwhile can't turn a walk of the window's.
TEST(Directory_make, The_other_panels_new_folder_is_handed_to_the_recorded_job) {
    Made_view v;
    Temp_dir other_dir;
    std::filesystem::create_directories(other_dir / "a");
    const Ref<C_Directory> other = Make<C_Directory>();
    other->Path = Str(other_dir / "a/");
    v.view->Other_panel = other;
    for (int i = 0; i < 3; ++i) {
        v.host->make_answer = Str("n" + std::to_string(i));
        v.view->Run_command(Str("MKDIR"));
    }
    // The folders may be made on another thread, so the disk is looked at only when no job is
    // left.
    kx_test::Wait_until([] { return Jobs_active() == 0; });
    int handed = 0;
    for (const std::string& call : v.host->calls) {
        // The prefix ends in the slash, so what remains of the call is the bare name, such as
        // "n0".
        const std::string prefix = "Make_folder_recorded " + other_dir / "a/";
        if (!call.starts_with(prefix)) continue;
        ++handed;
        EXPECT_TRUE(std::filesystem::is_directory(other_dir / ("a/" + call.substr(prefix.size())))) << call;
    }
    // Without this count the loop would pass even if no call had matched.
    EXPECT_EQ(handed, 3);
    Ref_dispose_now(other);
}

TEST(Directory_open_with, The_key_is_the_selections_common_lower_case_extension) {
    // A name ending in a slash is a folder. One folder alone gives a backslash, files without an
    // extension give an empty key, and differing extensions, or a folder with anything else, give
    // "*". Only the last extension counts (a.tar.GZ gives gz), a leading dot starts none
    // (.profile), jpg and jpeg differ, and lower case covers letters beyond ASCII.
    struct Case {
        std::vector<std::string> selected;
        const char* key;
    } const cases[] = {
        {{"a.JPG", "b.jpg"}, "jpg"},
        {{"a.jpg", "b.png"}, "*"},
        {{"Album/"}, "\\"},
        {{"Album/", "a.jpg"}, "*"},
        {{"a.jpg", "Album/"}, "*"},
        {{"Album/", "More/"}, "*"},
        {{"README", "Album/"}, "*"},
        {{"README", "LICENSE"}, ""},
        {{"a.tar.GZ"}, "gz"},
        {{"a.jpg", "b.JPEG", "c.jpg"}, "*"},
        {{"README", ".profile"}, ""},
        {{"a.ÄRZ", "b.ärz", "c.Ärz"}, "ärz"},
        {{"a.ärz", "b.arz"}, "*"},
    };
    for (const Case& c : cases) {
        Made_view v;
        for (const std::string& n : c.selected) {
            v.Add(n);
            // Add puts each name at the end, so its index is the count less one.
            v.view->Select_item(v.view->Names.Count() - 1);
        }
        EXPECT_EQ(v.view->Open_with_key(), c.key) << c.selected[0] << " " << c.selected.back();
    }
}

TEST(Directory_commands_reach, My_computer_opens_a_computer_tab) {
    Made_view v;
    v.view->Run_command(Str("MYCOMP"));
    // The whole list is compared, so any further call to the window would fail the test too.
    EXPECT_EQ(v.host->calls, std::vector<std::string>{"Open_computer_tab"});
}

}  // namespace make_commands_tests
