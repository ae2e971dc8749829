// The folder view's file commands on a recording window: what a delete asks
// and hands over, where copies and moves go, named targets, links, the
// rename hand-over and the tab highlight of the target submenus.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/settings/config.h"
#include "base/text/field_escape.h"
#include "content/settings_root.h"
#include "draw/paint_tabs.h"
#include "gui/screen.h"
#include "panel/directory.h"
#include "panel/file_commands.h"
#include "tests/common/temp_dir.h"
#include "tests/common/wait.h"
#include "tests/panel/recording_host.h"

namespace file_commands_tests {

using Names = std::vector<std::string>;

// A folder view of `folder` on a recording window whose questions are
// answered by `yes`; items are set by hand.
struct File_view {
    // The host is built on the screen, so the screen has to be declared before it; members are
    // initialised in declaration order.
    Ref<C_Screen> screen = Make<C_Screen>();
    Ref<Recording_host> host = Make<Recording_host>(screen);
    Ref<C_Directory> view = Make<C_Directory>();
    // Builds three parallel lists: Visible holds positions in Names, and Items gets one blank
    // record per name. Reading the count before appending makes entry k of Visible equal k, so
    // every name is shown in the given order.
    explicit File_view(const Names& names, const std::string& folder = "/data/") {
        // In quiet mode the question texts collect in quiet_texts, and preset_answer stands in for
        // the user's reply.
        screen->quiet = 1;
        view->Path = Str(folder);
        for (const std::string& name : names) {
            view->Visible.Append(view->Names.Count());
            view->Names.Append(Str(name));
            view->Items.Append(File_info_rec());
        }
        view->Main_window = host;
    }
    // Disposes in the reverse order of dependence: the view refers to the host, and the host was
    // made on the screen.
    ~File_view() {
        Ref_dispose_now(view);
        Ref_dispose_now(host);
        Ref_dispose_now(screen);
    }
    // Replaces the selection. Names must be spelled as in the view, folders with their trailing
    // "/", because each one is looked up by its text.
    void Select(const Names& names) {
        view->Selected.Clear();
        for (const std::string& n : names) view->Select_item(view->Position_of(Str(n)));
    }
    // Runs one command and returns the window calls it caused. Calls and questions are cleared
    // first, so each result covers this run alone, while answers set on the host, such as
    // targets_chosen or link_answer, stay in force for later runs.
    std::vector<std::string> Run(const char* id, bool yes = true) {
        screen->preset_answer = yes ? 1 : 0;
        screen->quiet_texts.Clear();
        host->calls.clear();
        view->Run_command(Str(id));
        return host->calls;
    }
    // A link command, then the refresh tick's taking of its job's answer.
    std::vector<std::string> Run_link(const char* id) {
        // The calls returned here are dropped because the job's answer may still add more; the
        // full list is read after the answers are taken.
        Run(id);
        // Waiting for both jobs lets one helper serve MAKE_LINK and GOTO_LINK alike.
        kx_test::Wait_until([&] { return view->Link_make_job.Is_ended() && view->Link_target_job.Is_ended(); });
        view->Take_link_answers();
        return host->calls;
    }
    // Gives the questions of the latest Run only, in the order they were asked.
    std::vector<std::string> Questions() {
        std::vector<std::string> out;
        for (const Str& q : screen->quiet_texts) out.push_back(q.Text());
        return out;
    }
};

// One name is called a directory or a file by its trailing "/", while several are only counted:
// "a", "b/" and "c" become "Total 3 objects".
TEST(File_commands, Delete_modes_give_their_kind_and_question) {
    struct Row {
        const char* mode;
        Names names;
        // The same mark later shows up in the recorded call, as the "*" in "Delete_items *
        // /data/|b".
        const char* kind;
        const char* question;  // "" asks nothing
    } const rows[] = {
        {"RECYCLE", {"a.txt"}, "", ""},
        {"PERMANENT_DEL_NO_ASK", {"a.txt", "b/"}, "*", ""},
        {"UNFINISHED", {"a.txt"}, "@", ""},
        {"PERMANENT_DEL", {"sub/"}, "*", "Directory sub/ will be deleted PERMANENTLY! Are you sure?"},
        {"PERMANENT_DEL", {"a.txt"}, "*", "File a.txt will be deleted PERMANENTLY! Are you sure?"},
        {"PERMANENT_DEL", {"a", "b/", "c"}, "*", "Total 3 objects will be deleted PERMANENTLY! Are you sure?"},
        {"EMPTY", {"a/", "b/"}, "?", "Total 2 objects will be deleted PERMANENTLY! Are you sure?"},
        {"NULLIFY", {"a.txt"}, "-", "File (1) will be nullified. Are you sure?"},
        {"NULLIFY", {"a.txt", "b.txt"}, "-", "Files (2) will be nullified. Are you sure?"},
        {"WIPE", {"a.txt"}, "#",
         "File a.txt will be WIPED and deleted PERMANENTLY.\r\n\r\n(WARNING: Wiping does not garantee that files "
         "could not be restored using some special equipment!)\r\n\r\n Are you sure?"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.mode);
        DynAStr names;
        for (const std::string& n : r.names) names.Append(Str(n));
        EXPECT_EQ(kx_file_commands::Delete_kind(r.mode).Text(), r.kind);
        EXPECT_EQ(kx_file_commands::Delete_question(r.mode, names).Text(), r.question);
    }
}

TEST(File_commands, A_delete_answered_no_hands_nothing_and_marks_nothing) {
    File_view f({"a", "b", "c"});
    f.Select({"b"});
    EXPECT_EQ(f.Run("PERMANENT_DEL", false), Names{});
    EXPECT_EQ(f.Questions(), Names{"File b will be deleted PERMANENTLY! Are you sure?"});
    // Masks out the one flag, so other attribute bits cannot affect the check. Position 1 is "b",
    // the selected item.
    EXPECT_EQ(f.view->Items.Get(1).attributes & C_Directory::kAttr_deleted_here, 0);
    EXPECT_EQ(f.Run("PERMANENT_DEL", true), Names{"Delete_items * /data/|b"});
    EXPECT_NE(f.view->Items.Get(1).attributes & C_Directory::kAttr_deleted_here, 0);
    EXPECT_EQ(f.view->Items.Get(0).attributes & C_Directory::kAttr_deleted_here, 0);
    // The recycle bin asks nothing.
    f.Select({"a", "c"});
    // The preset answer is no, yet the items are handed over, which shows that nothing was asked.
    // The two spaces surround the empty kind of a recycle delete.
    EXPECT_EQ(f.Run("RECYCLE", false), Names{"Delete_items  /data/|a|c"});
    EXPECT_EQ(f.Questions(), Names{});
}

TEST(File_commands, Unfinished_and_empty_folder_deletes_ask_first) {
    File_view f({"a/", "b"});
    f.Select({"a/"});
    EXPECT_EQ(f.Run("DEL_UNFINISHED", false), Names{});
    // The table above gives the "@" kind no question text, so the one counted here comes from the
    // command itself.
    EXPECT_EQ(f.Questions().size(), 1u);
    EXPECT_EQ(f.Run("DEL_UNFINISHED", true), Names{"Delete_items @ /data/|a/"});
    // The empty-folder delete asks its own question, then the permanent one.
    EXPECT_EQ(f.Run("DEL_EMPTY_SUBIRS", true), Names{"Delete_items ? /data/|a/"});
    // The one preset yes answers both questions, so both texts are recorded in the order asked.
    EXPECT_EQ(f.Questions(), (Names{"Empty subdirectories will be deleted (recursively). Continue?",
                                    "Directory a/ will be deleted PERMANENTLY! Are you sure?"}));
}

TEST(File_commands, Copies_ask_about_missing_folders_and_rename_into_their_own) {
    Temp_dir t;
    const std::string here = t.Path() + "/", there = t.Path() + "/there/", gone = t.Path() + "/gone";
    // Writing a file into it makes the "there" folder exist; "gone" is never created and serves as
    // the missing target.
    t.Write("there/.keep", "");
    File_view f({"a", "b/"}, here);
    f.Select({"a", "b/"});
    // The positions matter below: 0 is an existing folder, 1 a missing one and 2 the view's own
    // folder.
    f.host->menu_paths = {there, gone, here};
    // "COPY k" names the window's menu path k.
    EXPECT_EQ(f.Run("COPY 0"), Names{"Queue_copy_move COPY|" + here + "a|" + here + "b/ >|" + there});
    EXPECT_EQ(f.Questions(), Names{});
    EXPECT_EQ(f.Run("COPY 1", false), Names{});
    EXPECT_EQ(f.Questions(), Names{"Directory/disk not present. Try again ?\r\n[" + gone + "]"});
    EXPECT_EQ(f.Run("COPY 1", true), Names{"Queue_copy_move COPY|" + here + "a|" + here + "b/ >|" + gone});
    // The target equals the view's own path, where the copies would meet their sources' names, so
    // the task carries RenameSource.
    EXPECT_EQ(f.Run("COPY 2"), Names{"Queue_copy_move COPY|" + here + "a|" + here + "b/ >|" + here + " RenameSource"});
    // A move presets nothing and checks no folder, its own neither.
    EXPECT_EQ(f.Run("MOVE 1", false), Names{"Queue_copy_move MOVE|" + here + "a|" + here + "b/ >|" + gone});
    EXPECT_EQ(f.Run("MOVE 2"), Names{"Queue_copy_move MOVE|" + here + "a|" + here + "b/ >|" + here});
    EXPECT_EQ(f.Questions(), Names{});
    // Two folders, one missing: one question, one task with both.
    f.host->targets_ok = true;
    f.host->targets_chosen.Clear();
    for (const std::string& d : {there, gone}) f.host->targets_chosen.Append(Str(d));
    EXPECT_EQ(f.Run("COPY_TO_SEL", true),
              (Names{"Ask_targets COPY", "Queue_copy_move COPY|" + here + "a|" + here + "b/ >|" + there + "|" + gone}));
    EXPECT_EQ(f.Questions().size(), 1u);
}

TEST(File_commands, The_target_dialogs_answer_starts_paused_and_cancel_does_nothing) {
    File_view f({"a"});
    f.Select({"a"});
    // targets_ok has not been set yet, so this is the cancelled dialog: it is opened and no task
    // follows.
    EXPECT_EQ(f.Run("MOVE_TO_SEL"), Names{"Ask_targets MOVE"});
    f.host->targets_ok = true;
    // This entry is a marker and not a folder. Alone it leaves the target list empty, and the task
    // is still queued, with "paused" at its end.
    f.host->targets_chosen.Append(Str("<<PAUSED>>"));
    EXPECT_EQ(f.Run("COPY_TO_SEL"), (Names{"Ask_targets COPY", "Queue_copy_move COPY|/data/a > paused"}));
    f.host->targets_chosen.Insert(0, Str("/m1/"));
    f.host->targets_chosen.Insert(1, Str("/m2/"));
    // The choice is now /m1/, /m2/ and the marker. A move takes only the first folder, so /m2/ is
    // left out while the pause still applies.
    EXPECT_EQ(f.Run("MOVE_TO_SEL"), (Names{"Ask_targets MOVE", "Queue_copy_move MOVE|/data/a >|/m1/ paused"}));
}

TEST(File_commands, Named_targets_are_read_by_position_and_decoded) {
    // These keys live in the shared settings and not in the fixture, so they outlast the test
    // unless they are deleted at its end.
    const Ref<C_Config> copies = C_Config::Open_write(Str(kSettings_root), false, Str("COPY_TARGETS"));
    const Ref<C_Config> moves = C_Config::Open_write(Str(kSettings_root), false, Str("MOVE_TARGETS"));
    // Each folder in a stored value is ended by a double quote, so this value holds two folders.
    copies->Write_str(Str("two"), Str("/m1/\"/m2/\""));
    moves->Write_str(Str("first"), Str("/nothing/\"\""));
    // A folder holding a double quote is stored as an escaped field.
    moves->Write_str(Str("second"), Str(Field_encode("/q\"uote/", "\"") + "\"/other/\""));
    File_view f({"a"});
    f.Select({"a"});
    EXPECT_EQ(f.Run("PERMANENT_COPY 0", true), Names{"Queue_copy_move COPY|/data/a >|/m1/|/m2/"});
    EXPECT_EQ(f.Questions().size(), 2u) << "each missing folder is asked about";
    // Position 1 is "second". Its first field decodes to a folder with a quote in its name, and
    // /other/ is dropped because a move has one target.
    EXPECT_EQ(f.Run("PERMANENT_MOVE 1"), Names{"Queue_copy_move MOVE|/data/a >|/q\"uote/"});
    // The text "+0_0" is read as position 0, which is "first"; its empty second field adds no
    // target.
    EXPECT_EQ(f.Run("PERMANENT_MOVE +0_0"), Names{"Queue_copy_move MOVE|/data/a >|/nothing/"});
    EXPECT_EQ(f.Run("PERMANENT_MOVE 7"), Names{}) << "no target at that position";
    // A sign is kept and trailing text ignored, so "-1x" gives -1; text without a leading number
    // gives 0, the first target.
    EXPECT_EQ(kx_file_commands::Target_index("-1x"), -1);
    EXPECT_EQ(kx_file_commands::Target_index("abc"), 0);
    C_Config::Open_write(Str(kSettings_root), false, Str())->Delete_key(Str("COPY_TARGETS"));
    C_Config::Open_write(Str(kSettings_root), false, Str())->Delete_key(Str("MOVE_TARGETS"));
}

TEST(File_commands, Links_are_named_before_the_extension_and_followed_to_their_folder) {
    struct Row {
        const char* item;
        const char* link;
    } const rows[] = {{"build.sh", "build (link).sh"}, {"archive.tar.gz", "archive.tar (link).gz"},
                      {"src/", "src (link)"}, {".bashrc", ".bashrc (link)"}, {"README", "README (link)"}};
    // The last dot starts the extension, so "archive.tar.gz" splits before ".gz". A leading dot
    // does not count, and a folder loses its "/".
    for (const Row& r : rows) EXPECT_EQ(kx_file_commands::Link_name(r.item).Text(), r.link) << r.item;

    File_view f({"build.sh", "src/"});
    f.Select({"src/"});
    EXPECT_EQ(f.Run_link("MAKE_LINK"), Names{"Create_link /data/src (link) > /data/src"});
    EXPECT_EQ(f.view->Pending_selection.Get(0).Text(), "src (link)");
    // A taken name is selected as it stands and said to be taken; another failure is shown.
    f.host->link_answer = Os_error{EEXIST, "symlink", "/data/src (link)", ""};
    f.view->Pending_selection.Clear();
    const Names taken = f.Run_link("MAKE_LINK");
    // Stops the test here if the count is wrong, since the next line indexes the second call.
    ASSERT_EQ(taken.size(), 2u);
    EXPECT_EQ(taken[1], "Status_message No link made: the name is taken (/data/src (link)) 8");
    EXPECT_EQ(f.view->Pending_selection.Get(0).Text(), "src (link)");
    f.host->link_answer = Os_error{EACCES, "symlink", "/data/src (link)", ""};
    f.view->Pending_selection.Clear();
    // rfind with position 0 is a starts-with test; the rest of the message is left open.
    EXPECT_EQ(f.Run_link("MAKE_LINK").back().rfind("Status_message symlink", 0), 0u);
    EXPECT_EQ(f.view->Pending_selection.Count(), 0);

    f.Select({"build.sh"});
    EXPECT_EQ(f.Run_link("GOTO_LINK"), Names{"Link_target /data/build.sh"}) << "no link: nothing opens";
    f.host->link_target = Str("/opt/tools/build.sh");
    // Only the folder part of the link's target is opened: /opt/tools/build.sh gives /opt/tools/.
    EXPECT_EQ(f.Run_link("GOTO_LINK"), (Names{"Link_target /data/build.sh", "Open_path_in_tab /opt/tools/ near"}));
}

TEST(File_commands, Rename_takes_the_lowest_1000_of_the_selection_after_asking) {
    Names names;
    // Starting at 10000 gives every name five digits, so text order and number order agree for
    // f10000 to f11000.
    for (int i = 0; i < 1001; ++i) names.push_back("f" + std::to_string(10000 + i));
    File_view f(names);
    EXPECT_EQ(f.Run("RENAME"), Names{"Show_message There are no items selected to rename."});
    f.view->Selected.Clear();
    // Selects from the bottom up. Taking the first 1000 in order of selection would give f11000
    // down to f10001, so the expected f10000..f10999 proves that the lowest positions are used.
    for (int64_t p = 1000; p >= 0; --p) f.view->Select_item(p);
    EXPECT_EQ(f.Run("RENAME", false), Names{});
    EXPECT_EQ(f.Questions(), Names{"Too many files are selected. Rename first 1000 files only ?"});
    EXPECT_EQ(f.Run("RENAME", true), (Names{"Open_rename_dialog /data/ 1000 f10000..f10999"}));
}

TEST(File_commands, Hovered_copy_targets_highlight_the_tabs_on_that_folder) {
    File_view f({"a"}, "/data/");
    const Ref<C_Directory> other = Make<C_Directory>();
    other->Path = Str("/other");
    f.host->tabs = Make<C_Paint_tabs>();
    // The view stands in tabs 0 and 2 with the other folder between them, so one target can match
    // more than one tab.
    for (const Ref<C_Directory>& v : {f.view, other, f.view}) {
        f.host->tabs->Captions.Append(v->Path);
        f.host->tabs->Objects.Append(v);
        f.host->tabs->Marks.Append(0);
    }
    f.host->menu_paths = {"/data/", "/other/"};
    // Writes the marks as one digit per tab, so "101" means the first and third are highlighted.
    auto marks = [&] {
        std::string m;
        for (int64_t k = 0; k < f.host->tabs->Marks.Count(); ++k) m += char('0' + f.host->tabs->Marks.Get(k));
        return m;
    };
    f.view->Hover_command(Str("COPY 1"));
    EXPECT_EQ(marks(), "010") << "a tab path without its \"/\" matches too";
    f.view->Hover_command(Str("MOVE 0"));
    EXPECT_EQ(marks(), "101");
    // This command names no folder, so hovering it removes the marks left by the previous one.
    f.view->Hover_command(Str("COPY_TO_SEL"));
    EXPECT_EQ(marks(), "000");
    // Sets marks again so that the command run next has something to clear.
    f.view->Hover_command(Str("COPY 0"));
    f.Run("SEL_NO");
    EXPECT_EQ(marks(), "000") << "any command clears them";
    // The fixture's destructor disposes neither the tabs nor the second view, so both are released
    // here.
    Ref_dispose_now(f.host->tabs);
    Ref_dispose_now(other);
}

}  // namespace file_commands_tests
