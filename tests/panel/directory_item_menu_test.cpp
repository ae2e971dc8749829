// The item menu's text for a panel without a main window: which lines a
// selection brings (the Linux forms of the program, link and image lines),
// the keyboard form's English captions, the count text of the Copy-to and
// Move-to headers, and every identifier reaching the commands unchanged.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "base/settings/config.h"
#include "base/text/ui_text_ids.h"
#include "content/settings_root.h"
#include "panel/directory.h"
#include "tests/common/slow_mount.h"
#include "tests/common/temp_dir.h"
#include "tests/common/wait.h"

namespace {

// Attribute bits as File_info_rec carries them. They combine: kFolder | kLink is 0x410, the link
// to a folder further down.
constexpr int64_t kFolder = 0x10;
constexpr int64_t kLink = 0x400;

// A folder's name ends in "/" and normally has kFolder as well; leaving out the attributes gives
// 0, a plain file. Nothing is made on disk from an Item, so a test whose menu looks at the file
// must write it first.
struct Item {
    std::string name;
    int64_t attributes = 0;
};

// A panel on `folder` holding the items, all selected in the order given.
Ref<C_Directory> Panel_selecting(const std::string& folder, const std::vector<Item>& items) {
    // Size and time keep their defaults, and the folder is not read: the panel knows just the
    // names and attributes given here.
    Ref<C_Directory> d = Make<C_Directory>();
    d->Path = Str(folder + "/");
    for (const Item& it : items) {
        File_info_rec r;
        r.attributes = it.attributes;
        d->Names.Append(Str(it.name));
        d->Items.Append(r);
        // Names and Items run in parallel and Selected holds positions in them, so the position is
        // taken after the append: the first item gives 1 - 1 = 0.
        d->Selected.Append(d->Names.Count() - 1);
    }
    return d;
}

// Each line's identifier (the text before its ":"); lines without one whole.
std::vector<std::string> Ids(const Str& text) {
    std::vector<std::string> out;
    const std::string t = text.Text();
    // A last line without "\r\n" ends at the end of the text; `at` then lies past the end and the
    // loop stops. With no ":" in the line, find gives npos and substr keeps it whole, so "-" and
    // "(" stay as they are, while "PERMANENT_COPY 0:Backup" gives "PERMANENT_COPY 0".
    for (size_t at = 0; at < t.size();) {
        size_t end = t.find("\r\n", at);
        if (end == std::string::npos) end = t.size();
        const std::string line = t.substr(at, end - at);
        out.push_back(line.substr(0, line.find(':')));
        at = end + 2;
    }
    return out;
}

// The identifiers the menu offers once the look at its file has answered:
// its lines' in order, a hidden line's only when the menu's poll names it.
std::vector<std::string> Offered_ids(C_Directory& d) {
    // The order matters: building the text starts the look at the file, and the poll has an answer
    // to give once that look has ended. The poll tells its news a single time, so its result is
    // kept for the whole loop. EXPECT is used because ASSERT needs a function returning void.
    const Str text = d.Item_menu_text(false);
    EXPECT_TRUE(d.Menu_program_probe.Wait_ended(kx_test::kHang_guard_ms));
    const std::vector<std::string> shown = Ids(d.Menu_poll());
    std::vector<std::string> out;
    for (std::string id : Ids(text)) {
        // ",hidden" is 7 characters, so "RUN,hidden" is cut to "RUN" before it is sought among the
        // polled names. The loop variable is a copy and may be shortened.
        if (id.ends_with(",hidden")) {
            id.resize(id.size() - 7);
            if (std::find(shown.begin(), shown.end(), id) == shown.end()) continue;
        }
        out.push_back(id);
    }
    return out;
}

bool Has(const std::vector<std::string>& ids, const std::string& id) {
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}

void Make_program(const std::string& path) {
    // A failed ASSERT leaves this helper, not the test that called it.
    ASSERT_EQ(chmod(path.c_str(), 0755), 0);
}

// PATH holds only `bin` while the object lives.
class Path_only {
public:
    // The old value is copied in the initialiser, before setenv runs, because the pointer getenv
    // returns need not survive a change of the variable. The change holds for the whole process,
    // so everything run while the object lives sees just `bin`.
    explicit Path_only(const std::string& bin) : old_(std::getenv("PATH")) { setenv("PATH", bin.c_str(), 1); }
    ~Path_only() { setenv("PATH", old_.c_str(), 1); }

private:
    std::string old_;
};

// Loaded texts are shared by the whole process; a test that loads a language must call this, or
// the golden texts of other tests would meet its captions.
void Restore_english() {
    DynAStr keys, texts;
    // The comma makes both appends one loop body, which keeps each key and its text at the same
    // position.
    for (const auto& e : kUi_defaults) keys.Append(e.key), texts.Append(e.text);
    Ui_texts_load(keys, texts);
}

}  // namespace

TEST(Item_menu, Golden_texts_for_nothing_and_for_one_folder) {
    Temp_dir dir;
    // The whole text is compared, so a change in order, spelling, separator or shortcut shows up
    // here. A tab parts caption from shortcut, "-" is a separator, and "(" and ")" enclose a
    // submenu.
    EXPECT_EQ(Panel_selecting(dir.Path(), {})->Item_menu_text(false).Text(),
              "MKDIR:Create subdirectory...\tF7\r\n"
              "MKFILE:Create file...\tShift-F7\r\n"
              "MYCOMP:Open My Computer\tCtrl+M\r\n"
              "EXPLORE:Explore directory\tCtrl-E\r\n");
    // Without a main window the submenus list no tabs; nothing is stored as a named target.
    EXPECT_EQ(Panel_selecting(dir.Path(), {{"photos/", kFolder}})->Item_menu_text(false).Text(),
              "OPENWITH:Open with...\r\n"
              "MKDIR:Create subdirectory...\tF7\r\n"
              "MKFILE:Create file...\tShift-F7\r\n"
              "MYCOMP:Open My Computer\tCtrl+M\r\n"
              "OPEN_NEW:Open in new tab\tMiddle button\r\n"
              "COPYPATH:Copy path\tCtrl-Shift-C\r\n"
              "LISTCAT:Catalog to text list\r\n"
              "SHOW_TREE:View directory as tree\r\n"
              "-\r\n"
              "COPYTO:Copy 1 directory to...\r\n(\r\n-\r\nCOPY_TO_SEL:Select target\tF5\r\n)\r\n"
              "MOVETO:Move 1 directory to...\r\n(\r\n-\r\nMOVE_TO_SEL:Select target\tF6\r\n)\r\n"
              "COPY:Copy\tCtrl-C\r\n"
              "CUT:Cut\tCtrl-X\r\n"
              "-\r\n"
              "RENAME:Rename\tF2\r\n"
              "Delete...\r\n"
              "(\r\n"
              "RECYCLE:To recycle bin\tDELETE\r\n"
              "DEL_OLD:Files elder...\r\n"
              "PERMANENT_DEL:Delete permanently\tShift+DELETE\r\n"
              "WIPE:Wipe out\tCtrl+DELETE\r\n"
              "NULLIFY:Nullify size\r\n"
              "DEL_UNFINISHED:Unfinished files...\r\n"
              "DEL_EMPTY_SUBIRS:Empty subdirectories\r\n"
              ")\r\n"
              "MARK:Mark item\t[+/-]\r\n"
              "-\r\n"
              "Attributes\r\n"
              "(\r\n"
              "SHOW_ATTR:Show attributes\r\n"
              "CHG_ATTR:Change attrubutes\r\n"
              ")\r\n"
              "EXPLORE:Explore directory\tCtrl-E\r\n");
}

// The lines that depend on what is selected: programs are files with an x
// bit (an extension means nothing here), links carry 0x400, and mounting an
// image needs udisksctl.
TEST(Item_menu, Lines_that_follow_the_selection) {
    Temp_dir dir;
    // The files differ in x bit, extension and content, for neither of the first two settles it:
    // data.txt has the bit but gets no RUN, while notes.sh lacks it and gets RUN without
    // MAKE_LINK.
    Make_program(dir.Write("program", "#!/bin/sh\nexit 0\n"));
    Make_program(dir.Write("setup.EXE", "#!/bin/sh\nexit 0\n"));
    dir.Write("Program.EXE", "MZ");
    dir.Write("notes.sh", "echo hi\n");
    Make_program(dir.Write("data.txt", "plain text with an x bit"));
    Temp_dir bin;
    Make_program(bin.Write("udisksctl", "#!/bin/sh\nexit 0\n"));
    Temp_dir empty_bin;
    // These are checked both ways: one missing from a row's `present` must be absent from the
    // menu. Other identifiers are ignored, and a name in `present` that is not listed here would
    // go unchecked.
    const std::vector<std::string> watched = {"RUN", "MAKE_LINK", "GOTO_LINK", "OPEN_NEW", "SHOW_TREE",
                                              "LISTCAT", "SETCOLOR", "SHOW_ATTR", "MOUNT_ISO"};
    // SHOW_ATTR goes with a single item, so the rows with two items lack it. SETCOLOR stays for
    // two files but not once a folder is selected. The image files are never written: MOUNT_ISO
    // follows from the name, in any case of letters ("DISK.Iso"), and from PATH.
    struct Row {
        const char* label;
        std::vector<Item> selection;
        const std::string* path;
        std::set<std::string> present;  // of `watched`
    } const rows[] = {
        {"program", {{"program"}}, &bin.Path(), {"RUN", "MAKE_LINK", "SETCOLOR", "SHOW_ATTR"}},
        {"Windows program, not executable", {{"Program.EXE"}}, &bin.Path(), {"SETCOLOR", "SHOW_ATTR"}},
        {"shell script without x bit", {{"notes.sh"}}, &bin.Path(), {"RUN", "SETCOLOR", "SHOW_ATTR"}},
        {"x bit on plain text", {{"data.txt"}}, &bin.Path(), {"SETCOLOR", "SHOW_ATTR"}},
        {"two files, setup.EXE first", {{"setup.EXE"}, {"notes.sh"}}, &bin.Path(), {"SETCOLOR"}},
        {"folder then file", {{"photos/", kFolder}, {"notes.sh"}}, &bin.Path(), {"LISTCAT"}},
        {"link", {{"link", kLink}}, &bin.Path(), {"GOTO_LINK", "SETCOLOR", "SHOW_ATTR"}},
        {"link to a folder",
         {{"there/", kFolder | kLink}},
         &bin.Path(),
         {"GOTO_LINK", "OPEN_NEW", "SHOW_TREE", "LISTCAT", "SHOW_ATTR"}},
        {"image, udisksctl installed", {{"DISK.Iso"}}, &bin.Path(), {"SETCOLOR", "SHOW_ATTR", "MOUNT_ISO"}},
        {"image first of two", {{"disk.iso"}, {"b.iso"}}, &bin.Path(), {"SETCOLOR", "MOUNT_ISO"}},
        {"image, no udisksctl", {{"disk.iso"}}, &empty_bin.Path(), {"SETCOLOR", "SHOW_ATTR"}},
    };
    for (const Row& row : rows) {
        // Set before the menu is built and undone at the end of each pass, so no row sees the PATH
        // of the one before.
        const Path_only path(*row.path);
        const std::vector<std::string> ids = Offered_ids(*Panel_selecting(dir.Path(), row.selection));
        for (const std::string& id : watched)
            EXPECT_EQ(Has(ids, id), row.present.count(id) == 1) << row.label << ": " << id;
    }
}

// The look at the file is a job's: a menu over a file on a mount that waits
// opens at once with the program items hidden, and they show when it answers.
TEST(Item_menu, Opens_at_once_over_a_program_on_a_slow_mount) {
    Temp_dir backing;
    Make_program(backing.Write("tool", "#!/bin/sh\nexit 0\n"));
    Slow_mount m(backing.Path());
    if (!m.Available()) GTEST_SKIP() << m.Why_not();
    const Ref<C_Directory> d = Panel_selecting(m.Path(), {{"tool"}});
    m.Set_wait(6000);
    // Taken right before the menu text is built and compared right after. Counting calls instead
    // of measuring time keeps a busy machine from failing the test.
    const int calls = m.Calls_from();
    const std::vector<std::string> ids = Ids(d->Item_menu_text(false));
    EXPECT_EQ(m.Calls_from(), calls) << "the menu waited for the mount";
    EXPECT_TRUE(Has(ids, "RUN,hidden"));
    EXPECT_TRUE(Has(ids, "MAKE_LINK,hidden"));
    // With the look still waiting, the poll returns nothing instead of blocking. This has to come
    // before the wait is lifted below, or the answer might already be there.
    EXPECT_EQ(d->Menu_poll().View(), "");
    m.Set_wait(0);
    ASSERT_TRUE(d->Menu_program_probe.Wait_ended(kx_test::kHang_guard_ms));
    EXPECT_EQ(d->Menu_poll().View(), "RUN\r\nMAKE_LINK\r\n");
    EXPECT_EQ(d->Menu_poll().View(), "");  // told once
}

TEST(Item_menu, Keyboard_form_keeps_English_captions_with_a_language_loaded) {
    DynAStr keys, texts;
    for (const auto& e : kUi_defaults) keys.Append(e.key), texts.Append(e.text);
    // Ui_id serves as an index here, so `texts` must have been filled in the order of
    // kUi_defaults.
    texts.Set(Ui_id("Directory", "Make_dir"), "Unterordner anlegen...");
    texts.Set(Ui_id("Directory", "Mid_button"), "Mittlere Taste");
    texts.Set(Ui_id("Directory", "DeleteSubmenu"), "Entfernen");
    Ui_texts_load(keys, texts);
    Temp_dir dir;
    const Ref<C_Directory> d = Panel_selecting(dir.Path(), {{"photos/", kFolder}});
    const std::string translated = d->Item_menu_text(false).Text();
    const std::string english = d->Item_menu_text(true).Text();
    // English comes back once both texts are taken and before any check, so the result of the
    // checks cannot leave German captions behind.
    Restore_english();
    EXPECT_NE(translated.find("MKDIR:Unterordner anlegen...\tF7\r\n"), std::string::npos);
    EXPECT_NE(translated.find("OPEN_NEW:Open in new tab\tMittlere Taste\r\n"), std::string::npos);
    // The loaded word has no dots, so the menu adds "..." itself, whereas "Unterordner anlegen..."
    // brings its own. This line has no identifier; the line breaks on both sides make sure it is
    // matched whole.
    EXPECT_NE(translated.find("\r\nEntfernen...\r\n"), std::string::npos);
    EXPECT_EQ(english.find("Unterordner"), std::string::npos);
    EXPECT_EQ(english.find("Mittlere"), std::string::npos);
    EXPECT_EQ(english.find("Entfernen"), std::string::npos);
    // Without a main window the common menu is empty: only the two separators follow.
    EXPECT_TRUE(english.ends_with("EXPLORE:Explore directory\tCtrl-E\r\n-\r\n-\r\n")) << english;
}

TEST(Item_menu, Count_text_of_the_selection) {
    Temp_dir dir;
    // The folders here have no kFolder, so it is the "/" at the end of the name that makes them
    // count as directories. A single file gives the same lone space as no selection at all.
    struct Row {
        std::vector<Item> selection;
        const char* text;
    } const rows[] = {
        {{}, " "},
        {{{"a.txt"}}, " "},
        {{{"a/"}}, "1 directory "},
        {{{"a.txt"}, {"b.txt"}}, " 2 files "},
        {{{"a/"}, {"b.txt"}}, "1 directory and 1 file "},
        {{{"a/"}, {"b/"}, {"c"}, {"d"}, {"e"}}, "2 directories and 3 files "},
    };
    for (const Row& row : rows)
        EXPECT_EQ(Panel_selecting(dir.Path(), row.selection)->Selection_counts_text().Text(), row.text)
            << row.selection.size();
    // The header is "Copy " + count text + "to...", which explains the double space: one file
    // gives "Copy " + " " + "to...", and two files below give "Move " + " 2 files " + "to...".
    // Just the start is compared, as the lines after it depend on the stored targets.
    EXPECT_TRUE(Panel_selecting(dir.Path(), {{"a.txt"}})->Copy_to_menu_text().View().starts_with(
        "COPYTO:Copy  to...\r\n"));
    EXPECT_TRUE(Panel_selecting(dir.Path(), {{"a.txt"}, {"b.txt"}})
                    ->Move_to_menu_text()
                    .View()
                    .starts_with("MOVETO:Move  2 files to...\r\n"));
}

// Named targets are the target dialog's value names: a name is a caption
// only, so one holding a line break cannot add a line of its own.
TEST(Item_menu, Named_targets_follow_a_separator_and_stay_one_line_each) {
    const auto section = [](const char* name) {
        return C_Config::Open_write(Str(kSettings_root), false, Str(name));
    };
    section("COPY_TARGETS")->Write_str("Backup", "/mnt/b/\"\"");
    section("COPY_TARGETS")->Write_str("Evil\r\nCLEARALL:x", "/tmp/\"\"");
    section("MOVE_TARGETS")->Write_str("Archive & old", "/srv/a/\"\"");
    Temp_dir dir;
    const Ref<C_Directory> d = Panel_selecting(dir.Path(), {{"a.txt"}});
    const std::string copy = d->Copy_to_menu_text().Text();
    const std::string move = d->Move_to_menu_text().Text();
    // The settings outlast this test, so the sections are deleted as soon as both texts are read
    // and before the checks; the golden texts above expect no named targets.
    for (const char* name : {"COPY_TARGETS", "MOVE_TARGETS"})
        C_Config::Open_write(Str(kSettings_root), false, Str())->Delete_key(Str(name));
    // With targets stored, a second "-" stands between them and COPY_TO_SEL; without any there is
    // just the first. Numbers start at 0 in each menu separately, so the single move target below
    // is 0 again.
    EXPECT_EQ(copy,
              "COPYTO:Copy  to...\r\n(\r\n-\r\n"
              "PERMANENT_COPY 0:Backup\r\n"
              "PERMANENT_COPY 1:Evil??CLEARALL:x\r\n"
              "-\r\nCOPY_TO_SEL:Select target\tF5\r\n)\r\n");
    EXPECT_EQ(move,
              "MOVETO:Move  to...\r\n(\r\n-\r\n"
              "PERMANENT_MOVE 0:Archive & old\r\n"
              "-\r\nMOVE_TO_SEL:Select target\tF6\r\n)\r\n");
}

// Every identifier the menus offer reaches the panel's commands as it is.
TEST(Item_menu, Each_identifier_reaches_the_commands_unchanged) {
    // Static, because the recorder lambda captures nothing and could not reach a local vector. It
    // therefore keeps its contents when the test is repeated in one process, hence the clear.
    static std::vector<std::string> recorded;
    recorded.clear();
    C_Directory::Command_recorder = [](C_Directory&, const Str& id) { recorded.push_back(id.Text()); };
    Temp_dir dir;
    Make_program(dir.Write("setup", "#!/bin/sh\n"));
    Temp_dir bin;
    Make_program(bin.Write("udisksctl", "#!/bin/sh\nexit 0\n"));
    const Path_only path(bin.Path());
    std::vector<std::string> offered;
    // Between them the selections bring out every identifier in the list at the end: a folder, a
    // program, a link, and an image that is first of two.
    for (const std::vector<Item>& selection : std::vector<std::vector<Item>>{
             {{"photos/", kFolder}}, {{"setup"}}, {{"link", kLink}}, {{"disk.iso"}, {"b"}}}) {
        const Ref<C_Directory> d = Panel_selecting(dir.Path(), selection);
        for (const std::string& id : Offered_ids(*d)) {
            // Separators, brackets and the two submenu captions carry no identifier, so there is
            // no command to send.
            if (id == "-" || id == "(" || id == ")" || id == "Delete..." || id == "Attributes") continue;
            offered.push_back(id);
            d->Do_command(Str(id));
        }
    }
    // The recorder is shared by all panels; it is taken off before the checks so that later tests
    // do not write to this list.
    C_Directory::Command_recorder = nullptr;
    // Order and repeats count: an identifier offered for several selections must arrive as many
    // times.
    EXPECT_EQ(recorded, offered);
    // Two empty lists would also be equal, so the names below must really have been offered. The
    // set drops repeats, which makes each count 0 or 1.
    const std::set<std::string> all(offered.begin(), offered.end());
    for (const char* id : {"RUN", "OPENWITH", "MKDIR", "MKFILE", "MYCOMP", "OPEN_NEW", "COPYPATH", "LISTCAT",
                           "SHOW_TREE", "COPYTO", "COPY_TO_SEL", "MOVETO", "MOVE_TO_SEL", "COPY", "CUT", "RENAME",
                           "RECYCLE", "DEL_OLD", "PERMANENT_DEL", "WIPE", "NULLIFY", "DEL_UNFINISHED",
                           "DEL_EMPTY_SUBIRS", "GOTO_LINK", "MAKE_LINK", "SETCOLOR", "MARK", "SHOW_ATTR", "CHG_ATTR",
                           "MOUNT_ISO", "EXPLORE"})
        EXPECT_EQ(all.count(id), 1u) << id << " never offered";
}
