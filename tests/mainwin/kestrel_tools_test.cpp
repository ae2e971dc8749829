// Archiver settings, the tool-window launchers and the dialog commands, with
// stand-in windows that answer preset choices.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "base/files/files.h"
#include "base/settings/config.h"
#include "base/system/sysinfo.h"
#include "base/system/volumes.h"
#include "dialogs/dialog_file.h"
#include "gui/native/testing/native_testing.h"
#include "mainwin/kestrel.h"
#include "monitor/monitor_files_changing.h"
#include "preview/preview.h"
#include "preview/preview_config.h"
#include "preview/setup_zip.h"
#include "tools/catalog_to_text.h"
#include "tools/search_dupes.h"
#include "tools/show_tree.h"
#include "tests/common/fault_plan.h"
#include "tests/common/temp_dir.h"
#include "tests/mainwin/kestrel_env.h"

namespace {

// Exercises archiver settings, tool-window launchers and dialog commands on the main window that
// W() returns, with Screen() supplying preset answers to file choosers and questions and recording
// the texts shown. Dialogs that block are answered by timers armed beforehand. Previews, archivers
// and configuration sections keep their contents between steps, so the fixture empties them before
// a test, and several tests put back what they changed. Clearing the in-memory archiver list also
// forces the next lookup to read the configuration again.
void Clear_section(const char* section) {
    Ref<C_Config> c = C_Config::Open_write(Str("Kestrel"), false, Str(section));
    DynAStr names;
    c->Value_names(names);
    for (const Str& n : names) c->Delete_value(n);
}

// The installed language file of that name, made with the bytes; answers its path.
std::string Install_language_file(const char* name, const char* bytes) {
    // The data folder is created first, since opening the file would fail without it. A slash is
    // added just when the path lacks one, so both /x and /x/ give /x/Mine.lng. If the file cannot
    // be opened the path is still returned, and the callers' content checks then fail.
    const std::string data = Program_user_data_dir().Text();
    Dir_create(Str(data));
    const std::string target = data + (data.back() == '/' ? "" : "/") + name;
    FILE* f = fopen(target.c_str(), "wb");
    if (f) {
        fputs(bytes, f);
        fclose(f);
    }
    return target;
}

// Puts the window and screen into a known state for these tests: no stored archiver or ffmpeg
// settings, no cached previews, no recorded texts, and a preset answer of 0, which means No.
// TearDown switches the preset chooser off again so that it does not answer for anyone else.
class Tools : public Shared_kestrel_test {
protected:
    void SetUp() override {
        Clear_section("ZIP");
        Clear_section("FFMPEG");
        W().Archivers.Clear();
        W().Previews.Clear();
        Screen()->quiet_texts.Clear();
        Screen()->preset_chooser = 0;
        Screen()->preset_answer = 0;
    }
    void TearDown() override {
        Screen()->preset_chooser = 0;
        W().Previews.Clear();
    }
    std::string Program(const char* type, bool quote) { return W().Archiver_program(Str(type), quote).Text(); }
    void Add_preview(Ref<C_Preview> p, const char* path) {
        // The path serves here as a label by which Preview_paths reports the survivors; no such
        // file is created.
        p->Path = Str(path);
        W().Previews.Append(p);
    }
    std::string Preview_paths() {
        // Joins the paths in list order, each followed by a blank, so one string comparison checks
        // which previews are left and in what order.
        std::string out;
        for (const Ref<C_Preview>& p : W().Previews) out += p->Path.Text() + " ";
        return out;
    }

    class Temp_dir dir_;  // sysinfo.h has a routine of the same name
};

TEST_F(Tools, without_a_zip_section_each_type_runs_its_default_program) {
    // The list is empty after SetUp, so this first lookup loads it, and with no stored values the
    // defaults come into force.
    EXPECT_EQ(Program("zip", true), "unzip");
    EXPECT_EQ(Program("7z", true), "7z");
    EXPECT_EQ(Program("rar", false), "unrar");
    EXPECT_EQ(Program("tar", true), "");
    EXPECT_EQ(W().Archivers.Count(), 4);
    EXPECT_EQ(W().Archiver_index(Str("rar")), 2);
    EXPECT_EQ(W().Archiver_index(Str("ZIP")), -1) << "types are compared exactly";
    EXPECT_EQ(W().Archiver_open_choice(Str("zip")).Text(), "");
    W().Set_archiver(Str("arj"), Str("arj"), Str("path"));  // unknown: nothing changes
    EXPECT_EQ(W().Archivers.Count(), 4);
    EXPECT_EQ(Program("arj", true), "");
}

TEST_F(Tools, programs_with_blanks_are_quoted_only_on_request_and_survive_a_save) {
    W().Set_archiver(Str("zip"), Str("/opt/my zip/unzip"), Str("path"));
    // The value contains a quote character, so the lookup rejects it and falls back to the
    // default, 7z. The choice given with it, rar, is kept all the same, as the check after the
    // reload shows.
    W().Set_archiver(Str("7z"), Str("\"/opt/7z\""), Str("rar"));  // a stored quote is never run
    W().Set_archiver(Str("tar"), Str("\"tar"), Str("7z"));
    EXPECT_EQ(Program("zip", true), "\"/opt/my zip/unzip\"");
    EXPECT_EQ(Program("zip", false), "/opt/my zip/unzip");
    EXPECT_EQ(Program("7z", true), "7z");
    EXPECT_EQ(Program("tar", false), "\"tar") << "tar has no default to fall back to";

    W().Save_archiver_settings();
    // Without this the next lookups would be answered from memory and would say nothing about what
    // was saved.
    W().Archivers.Clear();
    EXPECT_EQ(Program("zip", false), "/opt/my zip/unzip");
    EXPECT_EQ(W().Archiver_open_choice(Str("zip")).Text(), "path");
    EXPECT_EQ(W().Archiver_open_choice(Str("7z")).Text(), "rar");
    Ref<C_Config> c = C_Config::Open_read(Str("Kestrel"), false, Str("ZIP"));
    DynAStr names;
    c->Value_names(names);
    // Four types with two values each, the program and its open choice, make eight.
    EXPECT_EQ(names.Count(), 8);
    // A type that was not set is saved as an empty text, not as its default program unrar, so the
    // default still applies on the next load.
    EXPECT_EQ(c->Read_str(Str("Rar")).Text(), "");
}

TEST_F(Tools, a_choice_without_its_program_value_is_ignored_on_load) {
    Ref<C_Config> c = C_Config::Open_write(Str("Kestrel"), false, Str("ZIP"));
    // A choice is stored for zip with no program value beside it, so loading ignores the choice.
    // For rar the program value exists but is empty, and its choice counts: the presence of the
    // value decides, not its content.
    c->Write_str(Str("ZIP_open"), Str("7z"));
    c->Write_str(Str("Rar"), Str(""));
    c->Write_str(Str("RAR_open"), Str("7z"));
    EXPECT_EQ(W().Archiver_open_choice(Str("zip")).Text(), "");
    EXPECT_EQ(W().Archiver_open_choice(Str("rar")).Text(), "7z");
}

TEST_F(Tools, launchers_make_each_window_once_and_hand_it_their_arguments_whole) {
    W().Open_dupes();
    const Ref<C_Search_dupes> dupes = W().Dupes_window;
    W().Open_dupes();
    ASSERT_FALSE(dupes.Is_null());
    EXPECT_EQ(W().Dupes_window.Get(), dupes.Get());
    EXPECT_TRUE(dupes->Is_visible());
    // Opening the window put the current tab's folder into the list, as the next check shows.
    ASSERT_EQ(dupes->Folders().Count(), 1) << "the second opening adds no path";
    EXPECT_EQ(dupes->Folders().Get(0).Text(), W().Current_content()->Get_path().Text());
    Ref_dispose_now(W().Dupes_window);

    DynAStr names;
    // The semicolon would split this name in two if the names were handed over as one joined text.
    names.Append(Str("a;b.txt"));
    W().Open_catalog_to_text(Str("/data/"), names);
    const Ref<C_Catalog_to_text> catalog = W().Catalog_window;
    names.Append(Str("c d"));
    W().Open_catalog_to_text(Str("/data/"), names);
    EXPECT_EQ(W().Catalog_window.Get(), catalog.Get());
    // The second opening replaces the list of the first. Appending would have left three names,
    // with a;b.txt twice.
    ASSERT_EQ(catalog->Names.Count(), 2);
    EXPECT_EQ(catalog->Names.Get(0).Text(), "a;b.txt") << "a name is kept whole";
    EXPECT_EQ(catalog->Names.Get(1).Text(), "c d");
    Ref_dispose_now(W().Catalog_window);

    // The tree view is the real window: one window, showing the folder asked last.
    dir_.Write("x/a.txt", "1");
    dir_.Write("y/b.txt", "22");
    W().Open_tree_view(Str(dir_.Path() + "/x/"));
    const Ref<C_Show_tree> tree = W().Tree_window;
    W().Open_tree_view(Str(dir_.Path() + "/y/"));
    ASSERT_FALSE(tree.Is_null());
    EXPECT_EQ(W().Tree_window.Get(), tree.Get());
    EXPECT_TRUE(tree->Is_visible());
    // The second folder was added as another tree in the same window and became the current one,
    // index 1.
    EXPECT_EQ(tree->Trees.Count(), 2);
    EXPECT_EQ(tree->Current, 1);
    // A shown window is held by the toolkit until it is disposed.
    Ref_dispose_now(W().Tree_window);
    W().Tree_window = Ref<C_Show_tree>();

    // Following the selection must not create the attributes window as a side effect.
    W().Sync_attributes_window();  // not made here: nothing to follow
    EXPECT_EQ(W().Attributes_window.Is_null(), true);
}

TEST_F(Tools, the_archiver_setup_drops_only_the_cached_archive_listings) {
    Add_preview(Make<C_Preview_zip>(), "a.zip");
    Add_preview(Make<C_Preview_text>(), "b.txt");
    Add_preview(Make<C_Preview_zip>(), "c.7z");
    int closed = 0;
    const auto run_and_close = [&] {
        // The setup window blocks until closed, so the closer is armed before it opens. Adding up
        // the successful closes shows that both runs really opened a modal window.
        const Testing_timer closer(50, [&] { closed += Testing_close_modal() ? 1 : 0; });
        W().Open_archiver_setup();
    };
    run_and_close();
    const Ref<C_Setup_zip> first = W().Setup_zip_window;
    run_and_close();
    EXPECT_EQ(W().Setup_zip_window.Get(), first.Get());  // made once, kept
    EXPECT_EQ(closed, 2);
    // The text preview stood between two archive ones, so this also shows that removing entries
    // from the list skips no neighbour.
    EXPECT_EQ(Preview_paths(), "b.txt ");
}

TEST_F(Tools, apply_lang_file_asks_with_both_files_and_replaces_the_old_one_whole) {
    const std::string target = Install_language_file("Mine.lng", "old one");
    // The times are set after the files are written, because writing would change them. Two
    // distinct dates let the question text show which file each date belongs to.
    File_set_modified_time(Str(target), Date_time_from_ymd(2001, 2, 3));
    const std::string chosen = dir_.Write("Mine.lng", "  [{Kestrel}]  \r\nTabs_cnt=Tabs\t\r\n");
    File_set_modified_time(Str(chosen), Date_time_from_ymd(2024, 5, 6));

    Screen()->preset_chooser = 1;
    Screen()->preset_chooser_answer = Str(chosen);
    Screen()->preset_answer = 0;  // No: nothing changes, not handed on
    EXPECT_FALSE(W().Dialog_command(Str("APPLY_LANG_FILE")));
    EXPECT_EQ(Read_file(target), "old one");
    ASSERT_EQ(Screen()->quiet_texts.Count(), 1);
    const std::string q = Screen()->quiet_texts.Get(0).Text();
    const std::string old_date = Date_time_to_text(Date_time_from_ymd(2001, 2, 3)).Text();
    const std::string new_date = Date_time_to_text(Date_time_from_ymd(2024, 5, 6)).Text();
    // A search that starts and must match at position 0 means the question begins with this text.
    // The installed file is described first, the one being loaded after it.
    EXPECT_EQ(q.rfind("File already exists. Overwrite it ?\r\nOld file size was modified on " + old_date + " and has size ", 0), 0u) << q;
    EXPECT_NE(q.find(",\r\nloading file was modified on " + new_date + " and has size "), std::string::npos) << q;

    // A write that fails keeps the installed file whole, and says so.
    Screen()->preset_answer = 1;
    Screen()->quiet_texts.Clear();
    {
        // Makes the first write fail as on a full disk. The plan ends with the block, so the same
        // command can succeed further down.
        Fault_plan_scope faults({{kx_os::Call::Write, 1, ENOSPC}});
        EXPECT_FALSE(W().Dialog_command(Str("APPLY_LANG_FILE")));
    }
    EXPECT_EQ(Read_file(target), "old one");
    // The overwrite question comes first and the failure report after it, so the report is looked
    // for in the last text.
    ASSERT_GE(Screen()->quiet_texts.Count(), 2);
    EXPECT_NE(Screen()->quiet_texts.Get(Screen()->quiet_texts.Count() - 1).Text().find("Could not write"), std::string::npos);

    // Blanks around the header go; the translation keeps the tab it ends with. Nothing goes to the trash.
    EXPECT_TRUE(W().Dialog_command(Str("APPLY_LANG_FILE")));
    // The header line loses its surrounding blanks, while the tab after Tabs is part of the
    // translation and must survive; trimming every line alike would lose it.
    EXPECT_EQ(Read_file(target), "[{Kestrel}]\r\nTabs_cnt=Tabs\t\r\n");
    EXPECT_FALSE(std::filesystem::exists(Test_home() + "/.local/share/Trash/files/Mine.lng"));

    Screen()->preset_chooser_answer = Str("");  // cancelled
    EXPECT_FALSE(W().Dialog_command(Str("APPLY_LANG_FILE")));
    // Later tests in this process list the installed languages.
    std::filesystem::remove(target);
}

TEST_F(Tools, apply_lang_file_refuses_a_file_it_cannot_read_before_touching_the_target) {
    const std::string target = Install_language_file("Gone.lng", "installed");
    Screen()->preset_chooser = 1;
    Screen()->preset_answer = 1;
    // Two unreadable choices: a file that does not exist, and a folder in place of a file.
    for (const std::string& chosen : {dir_ / "Gone.lng", dir_.Path() + "/"}) {
        Screen()->quiet_texts.Clear();
        Screen()->preset_chooser_answer = Str(chosen);
        EXPECT_FALSE(W().Dialog_command(Str("APPLY_LANG_FILE"))) << chosen;
        EXPECT_EQ(Read_file(target), "installed");
        // One text means that the read failed before the overwrite question was asked, even though
        // the preset answer would have agreed to it.
        ASSERT_EQ(Screen()->quiet_texts.Count(), 1);
        EXPECT_NE(Screen()->quiet_texts.Get(0).Text().find("Could not read"), std::string::npos);
    }
    std::filesystem::remove(target);
}

TEST_F(Tools, a_new_image_size_limit_drops_the_image_and_video_previewers) {
    Add_preview(Make<C_Preview_image>(), "a.png");
    Add_preview(Make<C_Preview_text>(), "b.txt");
    Add_preview(Make<C_Preview_video>(), "c.mkv");
    // Types into the dialog's edit and closes it with the button's result.
    auto answer = [&](const char* typed, const char* result) {
        Str shown;
        // Runs while Dialog_command is blocked in the dialog. The shown value is copied before the
        // new text replaces it, so answer can return what the dialog offered. If another window is
        // up the callback does nothing.
        Testing_timer later(50, [&] {
            const Ref<C_Set_max_size_image> d = Ref_cast<C_Set_max_size_image>(W().modal_child);
            if (d.Is_null()) return;
            shown = d->Value->Text();
            d->Value->Set_text(Str(typed));
            d->Close_with(Str(result));
        });
        // Closes whatever is still modal after three seconds, so a dialog the first timer did not
        // recognise cannot hang the run.
        Testing_timer safety(3000, [] { Testing_close_modal(); });
        W().Dialog_command(Str("MAX_SIZE_IMG_TO_PREVIEW"));
        return shown.Text();
    };
    // The dialog opens with the current limit, 2048. Cancelling discards the typed 1 and keeps the
    // three previews.
    EXPECT_EQ(answer("1", "CANCEL"), "2048");
    EXPECT_EQ(W().Max_image_to_preview, 2048);
    EXPECT_EQ(W().Previews.Count(), 3);

    struct Case {
        const char* typed;
        int64_t limit;
    };
    // Text that is not a number gives 0, and a leading blank is skipped. 5000000000 is above
    // 4294967295, so the limit would be cut short if it passed through a 32-bit integer.
    for (const Case& c : {Case{"4096", 4096}, {"abc", 0}, {" 5000000000", 5000000000}}) {
        answer(c.typed, "OK");
        EXPECT_EQ(W().Max_image_to_preview, c.limit) << c.typed;
    }
    EXPECT_EQ(Preview_paths(), "b.txt ");
    // The limit is a field of the window and SetUp does not reset it, so it is put back here.
    W().Max_image_to_preview = 2048;
}

TEST_F(Tools, setup_ffmpeg_keeps_its_first_dialog_and_drops_the_video_previewers) {
    Screen()->preset_chooser = 1;
    Screen()->preset_chooser_answer = Str("/opt/ff/ffmpeg");
    Add_preview(Make<C_Preview_video>(), "c.mkv");
    Add_preview(Make<C_Preview_image>(), "a.png");
    W().Dialog_command(Str("SETUP_FFMPEG"));
    Ref<C_Dialog_file> first = W().Ffmpeg_dialog;
    EXPECT_EQ(first->Title.Text(), "Select ffmpeg location");
    EXPECT_EQ(first->Initial_folder.Text(), "");
    EXPECT_EQ(C_Config::Open_read(Str("Kestrel"), false, Str("FFMPEG"))->Read_str(Str("FFMpeg")).Text(), "/opt/ff/ffmpeg");
    // A new ffmpeg path affects video previews alone; the image one stays, unlike after a change
    // of the size limit.
    EXPECT_EQ(Preview_paths(), "a.png ");

    Screen()->preset_chooser_answer = Str("");  // cancelled: nothing stored
    W().Dialog_command(Str("SETUP_FFMPEG"));
    // The dialog made on the first use is used again, even when that second use is cancelled.
    EXPECT_EQ(W().Ffmpeg_dialog.Cell(), first.Cell());
    EXPECT_EQ(first->Title.Text(), "Select ffmpeg location");
    EXPECT_EQ(first->Initial_folder.Text(), "") << "set on first use only";
    EXPECT_EQ(C_Config::Open_read(Str("Kestrel"), false, Str("FFMPEG"))->Read_str(Str("FFMpeg")).Text(), "/opt/ff/ffmpeg");
}

TEST_F(Tools, preview_and_monitor_run_their_windows) {
    bool shown = false;
    {
        // The dialog is identified by its type, so the check after the block fails if the command
        // opened some other window. It is closed from here because the command waits for it.
        Testing_timer later(50, [&] {
            const Ref<C_Preview_config> d = Ref_cast<C_Preview_config>(W().modal_child);
            shown = !d.Is_null();
            if (shown) d->Close_with(Str("OK"));
        });
        Testing_timer safety(3000, [] { Testing_close_modal(); });
        W().Dialog_command(Str("PREVIEW"));
    }
    EXPECT_TRUE(shown) << "the preview settings dialog ran";
    // No volume: the monitor watches nothing here.
    Volume_fixture_set("61 1 8:61 / /nonexistent-volume rw - ext4 /dev/none rw\n");
    W().Dialog_command(Str("MONITOR_DISK"));
    const auto* first = W().Monitor_window.Get();
    W().Dialog_command(Str("MONITOR_DISK"));
    EXPECT_EQ(W().Monitor_window.Get(), first);
    EXPECT_TRUE(W().Monitor_window->Is_visible());
    // The window goes before the settings are saved, since a monitor still open at that point
    // would be recorded as open.
    Ref_dispose_now(W().Monitor_window);
    W().Save_settings();  // a later start of this session opens no monitor
    Volume_fixture_set("");
}

}  // namespace

namespace {

TEST_F(Tools, the_dispatcher_runs_the_dialog_and_tool_window_rows) {
    int closed = 0;
    {
        const Testing_timer closer(50, [&] { closed += Testing_close_modal() ? 1 : 0; });
        for (const char* id : {"SEARCH_DUPES", "SETUP_ZIP"}) {
            // The dispatcher takes the command from menu_item_name, so the name has to be set
            // before each run.
            W().menu_item_name = Str(id);
            W().Run_menu_command();
        }
    }
    EXPECT_TRUE(W().Dupes_window->Is_visible());
    Ref_dispose_now(W().Dupes_window);
    // One close for two commands: the duplicates window opens without blocking, and the archiver
    // setup is the one that waits to be closed.
    EXPECT_EQ(closed, 1);
    // Closing the setup does not drop it; the window object stays for the next use.
    EXPECT_FALSE(W().Setup_zip_window.Is_null());
}

}  // namespace
