// The folder listing export over a small fixture tree: the lines each option
// gives (columns, indents, quotes, filters, several items), and the window's
// delivery to the clipboard, a file, its messages and its cancel.
#include "tools/catalog_to_text.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "gui/native/clipboard.h"
#include "gui/native/testing/file_dialog_testing.h"
#include "gui/native/testing/synthetic_input.h"
#include "gui/screen.h"
#include "mainwin/kestrel.h"
#include "panel/directory.h"
#include "tests/common/fault_plan.h"
#include "tests/common/temp_dir.h"
#include "tests/mainwin/kestrel_env.h"
#include "tests/common/wait.h"

namespace {

// Gives each test a fresh tree, D with "a b.txt" and sub/x.txt, and a fresh export window. A test
// opens a folder or some of its items, sets options, lists, and compares the lines delivered.
class Catalog : public Shared_kestrel_test {
protected:
    void SetUp() override {
        // The main screen outlives the test, so its collected messages are emptied here and a test
        // that counts them sees its own.
        Screen()->quiet = 1;
        Screen()->quiet_texts.Clear();
        // The blank in "a b.txt" is what calls for quotes, and the lengths 5 and 7 keep the two
        // sizes apart in the listing.
        dir.Write("D/a b.txt", "12345");
        dir.Write("D/sub/x.txt", "1234567");
        w = Make<C_Catalog_to_text>(Screen());
    }
    void TearDown() override {
        // The window is disposed of while quiet still holds, so anything it says on the way out is
        // not shown.
        Ref_dispose_now(w);
        Screen()->quiet = 0;
        C_QX9_form::Process_messages();
    }
    std::string Folder() { return dir.Path() + "/D/"; }
    // Without names the folder itself is listed, with names those entries of it.
    void Open(std::vector<std::string> names = {}) {
        DynAStr n;
        for (const std::string& s : names) n.Append(Str(s));
        w->Open_items(Str(names.empty() ? Folder() : Folder()), n);
    }
    // Lists to the clipboard and answers the lines it got.
    std::vector<std::string> Listed() {
        // Emptied first, so that text left by an earlier listing cannot pass for the result of
        // this one.
        Clipboard_set_text(Str());
        w->Start_listing(true);
        // Finish brings the scan to its delivery within this call, so the clipboard can be read on
        // the next lines.
        w->Finish();
        std::vector<std::string> out;
        const std::string text = Clipboard_get_text().Text();
        size_t from = 0;
        // Splits at CR LF: "D\r\nsub" gives "D" with end 1, then starts at 3, finds no further
        // line end and takes the rest. A line end after the last line would add an empty string,
        // so the comparisons catch that too. An empty clipboard gives no lines at all.
        while (!text.empty()) {
            const size_t end = text.find("\r\n", from);
            out.push_back(text.substr(from, end - from));
            if (end == std::string::npos) break;
            from = end + 2;
        }
        return out;
    }
    // The expected size and date, taken from the file system and put through the program's own
    // formatters, with one tab between them.
    std::string Info(const std::string& rel) {
        const std::string p = dir.Path() + "/D/" + rel;
        struct stat st {};
        stat(p.c_str(), &st);
        return C_Directory::Size_text(static_cast<double>(st.st_size)).Text() + "\t" +
               Date_time_to_text(Date_time_from_unix(st.st_mtim.tv_sec, st.st_mtim.tv_nsec)).Text();
    }

    Temp_dir dir;
    Ref<C_Catalog_to_text> w;
};

TEST_F(Catalog, The_default_listing_with_columns_and_folders_first) {
    Open();
    EXPECT_EQ(w->Caption().Text(), "Catalog of " + Folder() + " to text");
    // A folder's size in the listing is the sum of the files below it, here the 7 bytes of x.txt,
    // and not what stat reports for the folder. So Info("sub") is good for its date alone.
    const std::string sub_size = C_Directory::Size_text(7).Text();
    std::string sub_date = Info("sub");
    // Cut from the tab on, so the tab stays in front of the date.
    sub_date = sub_date.substr(sub_date.find('\t'));
    // A file's line has four tabs, its size coming after three of them; a nested folder has
    // <DIRECTORY> and then its size, three tabs in all. The top line ends after <DIRECTORY>.
    const std::vector<std::string> lines = {"D\t<DIRECTORY>", "    \"a b.txt\"\t\t\t" + Info("a b.txt"),
                                            "    sub\t<DIRECTORY>\t" + sub_size + sub_date,
                                            "        x.txt\t\t\t" + Info("sub/x.txt")};
    EXPECT_EQ(Listed(), lines);
    EXPECT_FALSE(w->Is_visible()) << "delivered: the window hides";
    EXPECT_EQ(w->Last_message.Text(), "") << "a quick scan says nothing";

    // Folders first moves sub together with its contents ahead of "a b.txt", which otherwise comes
    // first by name. The second listing also shows that a hidden window can list again.
    w->Dirs1st->Set_checked(true);
    EXPECT_EQ(Listed(), (std::vector<std::string>{lines[0], lines[2], lines[3], lines[1]}));
}

TEST_F(Catalog, Options_change_the_lines) {
    Open();
    w->Compact->Set_checked(true);
    struct Case {
        const char* name;
        bool include_top, recursive, quotations;
        // The index in the What list: 0 takes files and folders, 1 folders, 2 files.
        int64_t what;
        std::vector<std::string> lines;
    };
    // Each level adds four blanks. Without the top level everything moves one level left, so x.txt
    // goes from eight blanks to four. Asking for files alone does not enter sub although Recursive
    // is set, as no folder line would stand above x.txt.
    const std::vector<Case> cases = {
        {"compact", true, true, true, 0, {"D", "    \"a b.txt\"", "    sub", "        x.txt"}},
        {"no top level", false, true, true, 0, {"\"a b.txt\"", "sub", "    x.txt"}},
        {"not recursive", true, false, true, 0, {"D", "    \"a b.txt\"", "    sub"}},
        {"no quotes", true, true, false, 0, {"D", "    a b.txt", "    sub", "        x.txt"}},
        {"only folders", true, true, true, 1, {"D", "    sub"}},
        {"only files: the first level alone", true, true, true, 2, {"D", "    \"a b.txt\""}},
    };
    // One window serves all the cases, so each sets all four options and nothing carries over from
    // the case before.
    for (const Case& c : cases) {
        w->Include_top->Set_checked(c.include_top);
        w->Recursive->Set_checked(c.recursive);
        w->Quotations->Set_checked(c.quotations);
        w->What->Set_item_index(c.what);
        EXPECT_EQ(Listed(), c.lines) << c.name;
    }
}

TEST_F(Catalog, Several_items_are_sorted_and_each_gets_its_line) {
    dir.Write("D/b/in_b", "1");
    dir.Write("D/a/in_a", "1");
    // Given in the wrong order on purpose: the title text keeps "b;a" until a listing has sorted
    // the items, and reads "a;b" afterwards.
    Open({"b", "a"});
    EXPECT_EQ(w->Item_text().Text(), Folder() + "b;a");
    w->Compact->Set_checked(true);
    EXPECT_EQ(Listed(), (std::vector<std::string>{"a", "    in_a", "b", "    in_b"}));
    EXPECT_EQ(w->Item_text().Text(), Folder() + "a;b");
    w->Compact->Set_checked(false);
    w->Include_top->Set_checked(false);
    const std::vector<std::string> lines = Listed();
    // Two folders with a file each make four lines; the index below needs at least one.
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], "a\t<DIRECTORY>") << "the top lines stay whatever the top-level box says";
}

// Folders alone, from a folder that holds one file, with its own line left out, leave zero lines.
// That counts as a failure, so the window stays up for the user to change the options.
TEST_F(Catalog, Nothing_to_list_fails_and_the_window_stays) {
    dir.Write("E/only_file", "1");
    w->Open_items(Str(dir.Path() + "/E/"), DynAStr());
    w->Include_top->Set_checked(false);
    w->What->Set_item_index(1);
    w->Start_listing(true);
    w->Finish();
    EXPECT_EQ(w->Last_message.Text(), "Scanning failed");
    EXPECT_TRUE(w->Is_visible());
}

TEST_F(Catalog, A_slow_scan_reports_its_counts) {
    Open();
    w->Compact->Set_checked(true);
    w->Quiet_ms = -1;  // every scan counts as slow
    const std::vector<std::string> lines = Listed();
    // Every line is counted with a CR LF, and the 2 taken off below is the one that the last line
    // does not get. Here the lines have 1, 13, 7 and 13 characters, which with three line ends
    // makes 40.
    size_t chars = 0;
    for (const std::string& l : lines) chars += l.size() + 2;
    EXPECT_EQ(w->Last_message.Text(), "Scanning finished, results was send to the clipboard (4 lines, " +
                                          std::to_string(chars - 2) + " chars)");
    const DynAStr three = [] {
        DynAStr d;
        for (const char* s : {"123456789012", "1234567890123", "12345678901"}) d.Append(Str(s));
        return d;
    }();
    // 12, 13 and 11 characters and two line ends of 2 make 40: no line end follows the last line.
    EXPECT_EQ(Catalog_text(three).Length(), 40);
}

TEST_F(Catalog, To_a_file_or_dropped_when_the_dialog_is_cancelled) {
    Open();
    w->Compact->Set_checked(true);
    File_dialog_seen seen;
    // An empty answer stands for a cancelled dialog. The result is then dropped, but the window
    // stays and is ready for another listing.
    Answer_next_file_dialog(Str(), &seen);
    w->Start_listing(false);
    w->Finish();
    EXPECT_TRUE(w->Is_visible());
    EXPECT_FALSE(w->Scanning());

    const std::string target = dir.Path() + "/out/list.txt";
    // An answer serves one dialog, so the second listing needs its own, set before it starts.
    Answer_next_file_dialog(Str(target), &seen);
    w->Start_listing(false);
    w->Finish();
    // The bytes are compared whole: no byte order mark in front and no line end at the close.
    EXPECT_EQ(Read_file(target), "D\r\n    \"a b.txt\"\r\n    sub\r\n        x.txt");
    EXPECT_FALSE(w->Is_visible());
}

TEST_F(Catalog, Cancel_hides_says_so_and_ends_the_walk) {
    Open();
    {
        // Each folder's opening is held, so the cancel meets the walk in its first folder.
        Fault_plan_scope slow({kx_os::Fault{kx_os::Call::Open, 1, 0, kx_os::Fault::Sleep, true, 300}});
        w->Start_listing(true);
        // On_click tells the buttons apart by event_sender, so it has to be set before the call.
        w->event_sender = w->Cancel_button;
        w->On_click();
        EXPECT_EQ(w->Last_message.Text(), "Scanning cancelled");
        EXPECT_FALSE(w->Scanning());
        EXPECT_FALSE(w->Is_visible());
        // Cancelling returns without waiting for the walk. The thread has to end before Nodes is
        // read below, and before the scope takes the delay away.
        ASSERT_FALSE(w->Worker_thread.Is_null());
        DynAObj<C_Thread> threads;
        threads.Append(w->Worker_thread);
        C_Thread::Wait_all(threads);
    }
    // The walk stopped before the subfolder's file.
    bool deep = false;
    for (int64_t i = 0; i < w->Worker->Nodes.Count(); ++i) deep = deep || w->Worker->Nodes.Get(i).Name == "x.txt";
    EXPECT_FALSE(deep);
    w->Finish();
}

// Names with line ends, tabs, quotes and bytes that are no UTF-8: each
// record stays one line with its name whole, marked as the folder view marks
// it, the same in the file as on the clipboard.
TEST_F(Catalog, Every_name_stays_one_whole_field_on_the_clipboard_and_in_the_file) {
    const std::string folder = dir.Path() + "/E/";
    // A quote in a name is doubled and puts the whole field in quotes, even without a blank:
    // q"uote becomes "q""uote". A line end shows as U+21B5, while a tab and a byte that is no
    // UTF-8 both become U+FFFD.
    for (const char* name : {"new\nline", "tab\there", "say \"hi\" x", "bad\xFF.txt", "q\"uote"}) dir.Write(std::string("E/") + name, "1");
    w->Open_items(Str(folder), DynAStr());
    w->Compact->Set_checked(true);
    std::vector<std::string> lines = Listed();
    // Sorted here so that the order of the listing does not matter. The top line "E" then comes
    // last, because the blanks that indent the others sort before letters.
    std::sort(lines.begin(), lines.end());
    const std::vector<std::string> expected = {"    \"q\"\"uote\"", "    \"say \"\"hi\"\" x\"", "    bad\uFFFD.txt",
                                               "    new\u21B5line", "    tab\uFFFDhere", "E"};
    EXPECT_EQ(lines, expected);
    // Detailed lines keep their columns: four tabs, all after the name.
    w->Compact->Set_checked(false);
    for (const std::string& l : Listed()) {
        // The top line has a single tab; it alone starts with "E", as the others are indented.
        if (l.starts_with("E")) continue;
        EXPECT_EQ(std::count(l.begin(), l.end(), '\t'), 4) << l;
    }
    // Kept before the second listing, so the file is compared with what the same options gave the
    // clipboard.
    const std::string clipboard = Clipboard_get_text().Text();
    const std::string target = dir.Path() + "/out/e.txt";
    File_dialog_seen seen;
    Answer_next_file_dialog(Str(target), &seen);
    w->Start_listing(false);
    w->Finish();
    EXPECT_EQ(Read_file(target), clipboard);
}

// From the folder view's menu in the real window, delivered by the export
// window's own timer: links, a dangling one too, are marked as the folder
// view marks them, and listed without their targets.
TEST_F(Catalog, Links_are_marked_as_the_folder_view_marks_them) {
    const std::string folder = dir.Path() + "/L/";
    dir.Write("L/file.txt", "12345");
    dir.Write("L/sub/inner.txt", "1");
    ASSERT_EQ(symlink("file.txt", (folder + "to_file").c_str()), 0);
    ASSERT_EQ(symlink("sub", (folder + "to_sub").c_str()), 0);
    ASSERT_EQ(symlink("nowhere", (folder + "dangling").c_str()), 0);
    C_Kestrel& k = W();
    k.Open_folder(Str(folder), false, 0);
    Settle_listings(k);
    // The command goes through the main window, which creates the export window and keeps it in
    // Catalog_window.
    k.Pending_command = Str("LISTCAT");
    k.Run_pending_command();
    const Ref<C_Catalog_to_text> window = k.Catalog_window;
    ASSERT_FALSE(window.Is_null());
    ASSERT_TRUE(window->Is_visible());
    EXPECT_EQ(window->Item_text().Text(), folder);
    Clipboard_set_text(Str());
    for (const bool compact : {false, true}) {
        SCOPED_TRACE(compact ? "compact" : "detailed");
        window->Compact->Set_checked(compact);
        // Each delivery hides the window, so it must be shown again before the second round can
        // click its button.
        window->Show();
        Clipboard_set_text(Str());
        const St_rect b = window->To_clipboard_button->Bounds();
        Input_click(window->native_handle, window->To_clipboard_button->native_handle, b.width / 2, b.height / 2, 1);
        // Finish is not called here: pumping messages lets the window's timer deliver, and the
        // text in the emptied clipboard is the sign that it did.
        kx_test::Wait_until([&] { return !Clipboard_get_text().Empty(); }, [&] { C_QX9_form::Process_messages(); });
        std::vector<std::string> names;
        std::stringstream text(Clipboard_get_text().Text());
        for (std::string line; std::getline(text, line);) {
            // getline splits at the line feed and leaves the carriage return behind.
            if (!line.empty() && line.back() == '\r') line.pop_back();
            names.push_back(line.substr(0, line.find('\t')));  // the name, with its mark
            // A link is a file's line: its own size and date, its target not followed.
            if (!compact && line.find("\u2192") != std::string::npos) {
                EXPECT_EQ(std::count(line.begin(), line.end(), '\t'), 4) << line;
            }
        }
        // to_sub has no lines below it although sub has inner.txt: the walk does not enter a link.
        // The dangling link is listed like the others.
        EXPECT_EQ(names, (std::vector<std::string>{"L", "    dangling \u2192", "    file.txt", "    sub", "        inner.txt",
                                                   "    to_file \u2192", "    to_sub \u2192"}));
    }
    // The main window would go on holding a disposed window, so the reference is cleared as well.
    Ref_dispose_now(k.Catalog_window);
    k.Catalog_window = Ref<C_Catalog_to_text>();
}

// With no scan running there is nothing to report: the button hides the window and leaves out
// "Scanning cancelled".
TEST_F(Catalog, Cancel_before_a_scan_says_nothing) {
    Open();
    w->event_sender = w->Cancel_button;
    w->On_click();
    EXPECT_EQ(w->Last_message.Text(), "");
    EXPECT_EQ(Screen()->quiet_texts.Count(), 0);
    EXPECT_FALSE(w->Is_visible());
}

TEST_F(Catalog, Render_tool_window) {
    Open();
    // The picture is taken before Finish, because delivery hides the window.
    w->Start_listing(true);
    C_QX9_form::Process_messages();
    std::filesystem::create_directories(KX_RENDER_DIR);
    EXPECT_TRUE(C_QX9_form::Grab_to_png(w->native_handle, Str(std::string(KX_RENDER_DIR "/") + "catalog_to_text.png")));
    w->Finish();
}

}  // namespace
