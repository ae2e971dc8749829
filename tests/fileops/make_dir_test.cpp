// The make-folder-or-file dialog in modal runs over a window that records
// its journal items: what it makes, what it refuses, and that nothing that
// was there changes and nothing is journalled that was not made.
#include "fileops/make_dir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "base/system/os_calls.h"
#include "fileops/journal_writer.h"
#include "gui/native/qx9_form.h"
#include "gui/native/testing/native_testing.h"
#include "gui/native/testing/synthetic_input.h"
#include "gui/screen.h"
#include "panel/directory.h"
#include "panel/panel_host.h"
#include "tests/common/fault_plan.h"
#include "tests/common/slow_mount.h"
#include "tests/common/temp_dir.h"
#include "tests/common/unprivileged.h"
#include "tests/common/wait.h"
#include "tests/fileops/journal_items.h"

KX_DECLARE(Make_dir_owner)

// The main window as the dialog sees it: its current tab.
class Make_dir_owner : public C_Form, public Panel_host {
    KX_CLASS(Make_dir_owner)
public:
    using C_Form::C_Form;
    // Returned by Current_content. It stays unset unless a test assigns it, as the one for
    // Copy_current_name does before running the dialog.
    Ref<C_Prototype> current;
    Ref<C_Prototype> Current_content() override { return current; }
};

KX_DEFINE(Make_dir_owner)

namespace {

// Both ignore the path and answer a fixed name, so which characters are refused depends on the
// test case and not on the disk that holds the temporary directory.
Str Ext4(const Str&) { return Str("ext4"); }
Str Vfat(const Str&) { return Str("vfat"); }

// Each instance has its own screen, owner, dialog and directory, so no text or message carries
// over between cases. The journal is the exception: its path comes from Journal_log_path, and
// earlier fixtures may have written to it. The screen is declared first because the initializers
// of owner and d use it.
struct Make_dir_fixture {
    Ref<C_Screen> screen = Make<C_Screen>();
    Ref<Make_dir_owner> owner = Make<Make_dir_owner>(screen);
    Ref<C_Make_dir> d = Make<C_Make_dir>(screen);
    Temp_dir dir;
    std::string log;
    size_t journal_start = 0;  // the journal's records before this fixture
    Make_dir_fixture() {
        std::string error;
        log = Journal_log_path(error);
        // Must be read before anything is created: Journal() starts at this index, so lines left
        // by earlier cases are not counted as this one's.
        journal_start = Journal_records_as_viewed(log).size();
        owner->Set_size(2, 300, 200);
        owner->Show();
        C_QX9_form::Process_messages();
        screen->quiet = 1;  // messages and questions are recorded, not shown
    }
    ~Make_dir_fixture() {
        // The source is set through the class and not the dialog object, so it would outlive this
        // fixture and reach the next test if it were not reset.
        C_Make_dir::Set_file_system_source(nullptr);
        // The dialog goes first, since it ran over the owner.
        Ref_dispose_now(d);
        Ref_dispose_now(owner);
    }
    // A modal run; `inside` fills the fields and presses what it presses,
    // then a dialog still open is closed. Answers the closing name.
    Str Run(bool make_file, const std::function<void()>& inside, C_Make_dir::File_system_of fs = Ext4,
            const std::string& folder = "") {
        C_Make_dir::Set_file_system_source(fs);
        // Has to be armed before Run_for, which returns only once the dialog has closed; the
        // callback therefore runs from within the modal loop.
        Testing_timer timer(30, [&] {
            inside();
            // Tells a refusal from a success. If `inside` already closed the dialog, its own name,
            // such as "ok" or "cancel", remains the result; "left open" comes back only when the
            // dialog was still waiting for the user.
            d->Close_with(Str("left open"));
        });
        return d->Run_for(Str(folder.empty() ? dir.Path() : folder), make_file, Ref<C_Form>(owner));
    }
    // Lets the dialog's timer take the creation job's answer.
    void Wait_creation() {
        // Messages are pumped between the checks because the answer arrives through the dialog's
        // own timer; merely sleeping here would leave Creating() true.
        kx_test::Wait_until([&] { return !d->Creating(); }, [&] { d->Process_messages(); });
    }
    // Types the name (and extension) and presses Enter; `was_creating` says
    // whether a job took the creation.
    bool was_creating = false;
    // Confirms by calling the key handler directly with code 13, then waits for the job before
    // Run's callback closes the dialog, so a slow creation is not mistaken for a refusal.
    Str Make_item(bool make_file, const std::string& name, const std::string& ext = "txt", C_Make_dir::File_system_of fs = Ext4) {
        return Run(make_file, [&] {
            d->Name_edit->Set_text(Str(name));
            d->Ext_edit->Set_text(Str(ext));
            d->key_info.key_code = 13;
            d->On_key_down();
            // Read before the wait, because Creating() is false again once the job's answer has
            // been taken.
            was_creating = d->Creating();
            Wait_creation();
        }, fs);
    }
    // "kind path" of each line this fixture's creations left standing in the
    // journal, as the view reads it (a closed line stands for nothing).
    std::vector<std::string> Journal() {
        // Keeps the order of first appearance, which the map alone would lose by sorting its keys.
        std::vector<std::string> order;
        std::map<std::string, bool> stands;
        const std::vector<St_journal_item> records = Journal_records_as_viewed(log);
        for (size_t k = journal_start; k < records.size(); ++k) {
            const std::string key = std::to_string(int(records[k].Kind)) + " " + records[k].Source.Text();
            if (!stands.count(key)) order.push_back(key);
            // The latest record of a key decides. A record for "4 /t/a" with an empty Note makes
            // it stand; a later one for the same key with a Note turns it to false, and the erase
            // below drops it.
            stands[key] = records[k].Note.Empty();
        }
        std::erase_if(order, [&](const std::string& key) { return !stands[key]; });
        return order;
    }
    // Joins the recorded texts with a "|" after each, so "A" and "B" give "A|B|" and an empty
    // result means nothing was said. The list is emptied as well: a second call returns only what
    // came after the first, so callers that check twice keep the string.
    std::string Messages() {
        std::string all;
        for (const Str& t : screen->quiet_texts) all += t.Text() + "|";
        screen->quiet_texts.Clear();
        return all;
    }
};

// Every case gets a fresh directory and types its name through Make_item. The name "a:b" is used
// with both file systems on the same real disk, so the refusal on vfat must come from the dialog's
// name test and not from the system.
TEST(Make_dir_dialog, Makes_files_and_folders_and_refuses_what_the_volume_cannot_hold) {
    struct Case {
        const char* what;
        bool make_file;
        const char* name;
        const char* ext;
        C_Make_dir::File_system_of fs;
        const char* result;
        const char* made;     // the entry that must exist afterwards ("" none)
        const char* message;  // part of the message shown ("" none)
    } const cases[] = {
        {"a file with the extension", true, "notes", "txt", Ext4, "ok", "notes.txt", ""},
        {"an empty extension gives no dot", true, "plain", "", Ext4, "ok", "plain", ""},
        {"a folder leaves the extension out", false, "sub", "txt", Ext4, "ok", "sub/", ""},
        {"a colon on ext4", false, "a:b", "", Ext4, "ok", "a:b/", ""},
        {"a colon on vfat", false, "a:b", "", Vfat, "left open", "", "?\" (:)"},
        {"a quote in a file's extension on vfat", true, "q", "t\"x", Vfat, "left open", "", "(\")"},
        {"a slash everywhere", true, "a/b", "", Ext4, "left open", "", "(/)"},
        {"the folder itself", false, ".", "", Ext4, "left open", "", "presentalready"},
        {"the folder above", true, "..", "", Ext4, "left open", "", "presentalready"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Make_dir_fixture f;
        EXPECT_EQ(f.Make_item(c.make_file, c.name, c.ext, c.fs), c.result);
        const std::vector<std::string> names = Names_in(f.dir.Path());
        const std::string message = f.Messages();
        // An empty search text would be found in any message, so a case that expects silence needs
        // the exact comparison.
        if (*c.message == 0)
            EXPECT_EQ(message, "");
        else
            EXPECT_NE(message.find(c.message), std::string::npos) << message;
        // A refused name must leave neither an entry on disk nor a line in the journal.
        if (*c.made == 0) {
            EXPECT_TRUE(names.empty());
            EXPECT_TRUE(f.Journal().empty());
            continue;
        }
        EXPECT_TRUE(f.was_creating) << "a local folder's item is made by the job too";
        std::string made = c.made;
        // A trailing slash in the table marks a folder. It is cut off for the directory listing
        // and Created_name, but c.made keeps it for the journal check: "sub/" is listed as "sub"
        // and journalled with kind 5 and a path ending in "sub/".
        const bool folder = made.back() == '/';
        if (folder) made.pop_back();
        // Comparing the whole listing also proves that nothing else was made. It is an assertion
        // because file_size below throws when the entry is absent.
        ASSERT_EQ(names, std::vector<std::string>{made});
        EXPECT_EQ(std::filesystem::is_directory(f.dir / made), folder);
        if (!folder) {
            EXPECT_EQ(std::filesystem::file_size(f.dir / made), 0u);
        }
        EXPECT_EQ(f.d->Created_name, made);
        EXPECT_EQ(f.Journal(), std::vector<std::string>{std::string(folder ? "5 " : "4 ") + (f.dir / c.made)});
    }
}

// A name held by the same kind of item gets the dialog's "presentalready" wording. A name held by
// the other kind, or by a link that leads nowhere, gets the "Could not create" message instead.
TEST(Make_dir_dialog, What_is_there_already_stays_whole_and_is_never_journalled) {
    struct Case {
        bool make_file;
        const char* name;
        const char* message;
    } const cases[] = {
        {true, "file", "The file with the name specified is presentalready"},
        {true, "folder", "Could not create file (my be you do not have enouth rights for the operation)\r\nFile exists"},
        {true, "dangling", "Could not create file"},
        {false, "folder", "The subdirectory with the name specified is presentalready"},
        {false, "file", "Could not create directory (my be you do not have enouth rights for the operation)\r\nFile exists"},
        {false, "dangling", "Could not create directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.make_file ? "file " : "folder ") + c.name);
        Make_dir_fixture f;
        f.dir.Write("file", "keep me");
        std::filesystem::create_directory(f.dir / "folder");
        f.dir.Write("folder/inside", "x");
        // The link's target does not exist, so a test that follows links would take the name as
        // free. A creation that followed it would make "nowhere", which is checked for below.
        std::filesystem::create_symlink(f.dir / "nowhere", f.dir / "dangling");
        // The extension is passed empty on purpose: with the default "txt" the name would become
        // "file.txt" and collide with nothing.
        EXPECT_EQ(f.Make_item(c.make_file, c.name, ""), "left open");
        EXPECT_NE(f.Messages().find(c.message), std::string::npos);
        EXPECT_EQ(Read_file(f.dir / "file"), "keep me");
        EXPECT_EQ(Names_in(f.dir / "folder"), std::vector<std::string>{"inside"});
        EXPECT_FALSE(std::filesystem::exists(f.dir / "nowhere")) << "the link was followed";
        EXPECT_TRUE(f.Journal().empty());
        EXPECT_EQ(f.d->Name_edit->Text(), c.name) << "the texts stay as typed";
    }
}

TEST(Make_dir_dialog, The_blanks_question_comes_first_and_no_keeps_the_dialog_open) {
    // Both answers end in "left open", for different reasons: No stops at the question, while Yes
    // goes on and meets the colon. Only the recorded messages tell them apart.
    for (const bool yes : {false, true}) {
        Make_dir_fixture f;
        f.screen->preset_answer = yes ? 1 : 0;
        EXPECT_EQ(f.Make_item(true, "a:b ", "", Vfat), "left open");
        const std::string messages = f.Messages();
        // Position 0 means the question was the first thing recorded, ahead of any complaint about
        // the colon.
        EXPECT_EQ(messages.find("There are leading/trailing spaces in the name/extension . Continue ?|"), 0u) << messages;
        // Yes goes on to the name test, which refuses the colon on vfat.
        EXPECT_EQ(messages.find("(:)") != std::string::npos, yes);
    }
    Make_dir_fixture f;
    f.screen->preset_answer = 1;
    // Runs with the default Ext4, where the name passes once the question is answered with Yes.
    // The file keeps its trailing blank; nothing is trimmed.
    EXPECT_EQ(f.Make_item(true, "trail ", ""), "ok");
    EXPECT_TRUE(std::filesystem::exists(f.dir / "trail "));
}

TEST(Make_dir_dialog, Shows_the_modes_and_keeps_ok_disabled_without_a_name) {
    Make_dir_fixture f;
    f.Run(true, [&] {
        EXPECT_TRUE(f.d->Caption().View().starts_with("Create file in directory "));
        EXPECT_EQ(f.d->Ext_edit->Text(), "txt");
        EXPECT_FALSE(f.d->Ext_edit->Is_hidden());
        EXPECT_TRUE(f.d->Ok_button->Is_disabled());
        f.d->key_info.key_code = 13;
        f.d->On_key_down();  // Enter with no name does nothing
        f.d->Name_edit->Set_text(Str("n"));
        // Called by hand so that the button's state follows the new text at once, without waiting
        // for the dialog to refresh itself.
        f.d->Update_controls();
        EXPECT_FALSE(f.d->Ok_button->Is_disabled());
    });
    // Covers both the Enter without a name and the "n" that was typed but not confirmed.
    EXPECT_TRUE(Names_in(f.dir.Path()).empty());
    // Reuses the same dialog object, whose name field still held "n" when the first run ended;
    // only a reset at show can make it empty here.
    f.Run(false, [&] {
        EXPECT_TRUE(f.d->Caption().View().starts_with("Create subdirectory "));
        EXPECT_EQ(f.d->Name_edit->Text(), "") << "emptied at every show";
        EXPECT_TRUE(f.d->Ext_edit->Is_hidden());
        EXPECT_TRUE(f.d->Ext_label->Is_hidden());
    });
    EXPECT_EQ(f.Run(false, [&] {
        f.d->key_info.key_code = 27;
        f.d->On_key_down();
    }), "cancel");
}

TEST(Make_dir_dialog, Copy_current_file_name_appends_the_first_selected_name) {
    Make_dir_fixture f;
    const Ref<C_Directory> view = Make<C_Directory>();
    // Names and Items are filled in step, one record for each name. The slash marks "Album/" as a
    // folder.
    for (const char* n : {"photo.jpg", "Album/"}) {
        view->Names.Append(Str(n));
        view->Items.Append(File_info_rec());
    }
    f.owner->current = view;
    for (const bool make_file : {true, false}) {
        f.Run(make_file, [&] {
            // Without this, "photo.jpg" from the first pass would still be selected and would come
            // before "Album/" in the second.
            view->Selected.Clear();
            view->Select_item(make_file ? 0 : 1);
            f.d->Name_edit->Set_text(Str("my "));
            f.d->Copy_current_name();
            // The selected name is added to the typed text, not put in its place: "my " with
            // "photo.jpg" gives "my photo" for a file, and "my " with "Album/" gives "my Album"
            // for a folder, without the slash.
            EXPECT_EQ(f.d->Name_edit->Text(), make_file ? "my photo" : "my Album");
        });
    }
    Ref_dispose_now(view);
}

// Nothing lost: a file made at the name just before the creation, and
// failures the system reports.
TEST(Make_dir_dialog, A_name_taken_meanwhile_and_system_failures_change_nothing) {
    {
        Make_dir_fixture f;
        const std::string theirs = f.dir / "race.txt";
        // The other file is written right before the first open of that path, after any check the
        // dialog made ahead of it. The creating open itself must therefore notice that the name is
        // taken. The plan is declared after the fixture its callback refers to, so it is destroyed
        // first.
        Fault_plan_scope plan({kx_os::Fault{kx_os::Call::Open, 1, 0, kx_os::Fault::Before, false, 0,
                                            [&] { f.dir.Write("race.txt", "their data"); }, theirs}});
        EXPECT_EQ(f.Make_item(true, "race"), "left open");
        EXPECT_EQ(Read_file(theirs), "their data");
        EXPECT_NE(f.Messages().find("presentalready"), std::string::npos);
        EXPECT_TRUE(f.Journal().empty());
    }
    for (const bool make_file : {true, false}) {
        Make_dir_fixture f;
        // Every call of the kind fails: another thread's call (a tick, a job of
        // an earlier test) may come first and would take a single fault.
        Fault_plan_scope plan(
            {kx_os::Fault{make_file ? kx_os::Call::Open : kx_os::Call::Mkdir, 1, ENOSPC, kx_os::Fault::Fail, true, 0, {},
                          f.dir.Path()}});
        EXPECT_EQ(f.Make_item(make_file, "full"), "left open");
        // The system's text follows the dialog's own sentence after a line break, so the user sees
        // the actual cause.
        EXPECT_NE(f.Messages().find("\r\nNo space left on device"), std::string::npos);
        EXPECT_TRUE(Names_in(f.dir.Path()).empty());
        EXPECT_TRUE(f.Journal().empty());
    }
}

TEST(Make_dir_dialog, On_a_folder_that_may_block_the_creation_is_a_job_that_reports_its_answer) {
    Temp_dir backing;
    Slow_mount mount(backing.Path());
    if (!mount.Available()) GTEST_SKIP() << mount.Why_not();
    Make_dir_fixture f;
    // Slows the mount so that the job is still under way when Creating() and the button are looked
    // at below.
    mount.Set_wait(200);
    bool was_creating = false, ok_was_disabled = false;
    const Str result = f.Run(false, [&] {
        // Uses Run and not Make_item, because the checks have to happen between the Enter and the
        // end of the job.
        f.d->Name_edit->Set_text(Str("remote"));
        f.d->key_info.key_code = 13;
        f.d->On_key_down();
        was_creating = f.d->Creating();
        f.d->Update_controls();
        ok_was_disabled = f.d->Ok_button->Is_disabled();
        f.d->On_key_down();  // a second Enter meanwhile makes nothing twice
        kx_test::Wait_until([&] { return !f.d->Creating(); }, [&] { f.d->Process_messages(); });
    }, Ext4, mount.Path());
    // Lifts the delay before the remaining checks.
    mount.Set_wait(0);
    EXPECT_TRUE(was_creating);
    EXPECT_TRUE(ok_was_disabled);
    // The test mount is read-only: the job's answer is the system's refusal.
    EXPECT_EQ(result, "left open");
    // Compared as a whole: a second job started by the second Enter would have added another
    // refusal to the text.
    EXPECT_EQ(f.Messages(), "Could not create directory (my be you do not have enouth rights for the operation)\r\n"
                            "Read-only file system|");
    EXPECT_FALSE(std::filesystem::exists(backing / "remote"));
    EXPECT_TRUE(f.Journal().empty());
}

// Enter in the name field is one answer: the item is made once, the dialog
// closes with "ok" and says nothing more.
TEST(Make_dir_dialog, Enter_in_the_name_field_makes_the_item_once_and_closes) {
    for (const bool make_file : {false, true, false}) {
        Make_dir_fixture f;
        const Str result = f.Run(make_file, [&] {
            f.d->Name_edit->Set_text(Str("new"));
            f.d->Update_controls();
            // Sends a press and a release to the field's native window, so the key takes the real
            // input path and not a direct call of On_key_down. If the one keystroke were handled
            // twice, the second attempt would show up as an extra message or journal line in the
            // checks below.
            Input_key(f.d->native_handle, f.d->Name_edit->native_handle, 13, Str("\r"), true);
            Input_key(f.d->native_handle, f.d->Name_edit->native_handle, 13, Str("\r"), false);
            C_QX9_form::Process_messages();
            f.Wait_creation();
        });
        EXPECT_EQ(result, "ok") << make_file;
        EXPECT_EQ(f.Messages(), "") << make_file;
        EXPECT_EQ(f.Journal().size(), 1u) << make_file;
        // The file gets ".txt" although no extension was typed, because the extension field starts
        // out as "txt".
        EXPECT_TRUE(std::filesystem::exists(f.dir / (make_file ? "new.txt" : "new"))) << make_file;
    }
}

TEST(Make_dir_create, Refuses_in_a_folder_the_user_may_not_write) {
    Temp_dir dir;
    // Others may list and enter the directory but not write to it, so the unprivileged run can
    // still read the names at the end while its creation is refused.
    chmod(dir.Path().c_str(), 0755);
    const std::string folder = dir.Path();
    // Permission bits do not hold back root, so the check must run as an ordinary user. The
    // function answers an empty text on success and otherwise a description of what went wrong.
    KX_RUN_UNPRIVILEGED([folder]() -> std::string {
        for (const bool as_folder : {true, false}) {
            const kx_make_dir::Creation c = kx_make_dir::Create(folder + "/new", as_folder);
            if (c.error.code != EACCES) return "error " + std::to_string(c.error.code);
            // A refusal for lack of rights must not be reported as an item that is already there.
            if (c.present_as_asked) return "taken as present";
        }
        return Names_in(folder).empty() ? "" : "something was made";
    });
}

TEST(Make_dir_create, A_process_killed_right_after_the_creation_leaves_the_item_and_a_whole_journal) {
    Temp_dir dir;
    const std::string log = dir / "Operations.log";
    // The fault ends the whole process, so the steps run in a child and the parent examines what
    // is left on disk.
    const int code = Run_in_child([&] {
        const auto w = std::make_shared<Test_journal_writer>();
        w->Log_path = Str(log);
        w->Queue(Journal_kind::COPY, Str("/a"), Str("/b"));
        w->Flush();
        // Dies before the new file's descriptor is even closed.
        kx_os::Fault_plan_set({kx_os::Fault{kx_os::Call::Close, 1, 0, kx_os::Fault::Exit}});
        (void)kx_make_dir::Create(dir / "new.txt", false);
        // Not reached, as the process ends inside Create. That is why the journal holds just the
        // COPY line while the new file exists.
        w->Queue(Journal_kind::NEW_FILE, Str(dir / "new.txt"), Str());
    });
    EXPECT_EQ(code, 86);
    EXPECT_TRUE(std::filesystem::is_regular_file(dir / "new.txt"));
    const std::string lines = Read_file(log);
    ASSERT_TRUE(lines.ends_with("\r\n"));
    // The first line end must also be the last: in a log of 42 bytes it has to be found at 40. A
    // second line, or part of one, would move the two apart.
    EXPECT_EQ(lines.find("\r\n"), lines.size() - 2) << "one whole line";
    EXPECT_EQ(Journal_parse_line(lines).Source, "/a");
    EXPECT_EQ(std::filesystem::file_size(Journal_index_path(Str(log)).Text()), 16u);
}

TEST(Render_tool, Make_dir_dialog_in_both_modes) {
    for (const bool make_file : {true, false}) {
        Make_dir_fixture f;
        f.Run(make_file, [&] {
            f.d->Name_edit->Set_text(Str("Holiday photos"));
            f.d->Update_controls();
            // Lets the dialog handle its pending messages, painting included, before the picture
            // is taken.
            f.d->Process_messages();
            std::filesystem::create_directories(KX_RENDER_DIR);
            EXPECT_TRUE(C_QX9_form::Grab_to_png(
                f.d->native_handle, std::string(KX_RENDER_DIR) + (make_file ? "/make_file.png" : "/make_dir.png")));
        });
    }
}

}  // namespace
