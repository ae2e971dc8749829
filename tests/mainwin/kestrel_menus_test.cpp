// The common menu's text on a started window (tabs: home, "/") with a fixed
// clock: the stored sessions with their date labels and tab summaries, and
// the items whose marks and presence follow the window's state.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "base/settings/config.h"
#include "base/time/date_time.h"
#include "draw/paint_tabs.h"
#include "fileops/journal.h"
#include "gui/native/testing/native_testing.h"
#include "mainwin/kestrel.h"
#include "mainwin/kestrel_sessions.h"
#include "tests/mainwin/kestrel_env.h"

namespace {

// 2026-03-10 12:00:00, local.
Date_time Fixed_now() { return Date_time_add_hours(Date_time_from_ymd(2026, 3, 10), 12); }

// Holds the clock at noon on 2026-03-10 for one scope. Setting a clock returns the one used
// before, and that one is put back at the end, so scopes can be nested.
class Fixed_clock {
public:
    Fixed_clock() : old_(Date_time_clock_set(&Fixed_now)) {}
    ~Fixed_clock() { Date_time_clock_set(old_); }

private:
    Date_time_clock old_;
};

// Removes every stored session from the root's list, so that only the test's own are offered.
void Forget_sessions() {
    // Deletes only the "session ..." values and leaves the root's other settings alone. The names
    // are collected into a list first, so nothing is deleted while the values are being gone
    // through.
    const Ref<C_Config> root = C_Config::Open_write(C_Kestrel::Settings_root_name(), false, Str());
    DynAStr names;
    root->Value_names(names);
    for (const Str& n : names)
        if (n.View().starts_with("session ")) root->Delete_value(n);
}

// Writes a session in the two places that make it up: a root value "session <id>" holding the
// time, and a section named by the id with Name, Time and Tab_0, Tab_1 and so on. Both get the
// same time.
void Store_session(const std::string& id, const std::string& name, const std::string& time,
                   const std::vector<std::string>& tabs) {
    C_Config::Open_write(C_Kestrel::Settings_root_name(), false, Str())->Write_str(Str("session " + id), Str(time));
    const Ref<C_Config> s = C_Config::Open_write(C_Kestrel::Settings_root_name(), false, Str(id));
    s->Write_str("Name", Str(name));
    s->Write_str("Time", Str(time));
    for (size_t i = 0; i < tabs.size(); ++i) s->Write_str(Str("Tab_" + std::to_string(i)), Str(tabs[i]));
}

// The lines of a menu text, without their CR LF.
std::vector<std::string> Lines(const Str& text) {
    std::vector<std::string> out;
    const std::string t = text.Text();
    for (size_t at = 0; at < t.size();) {
        size_t end = t.find("\r\n", at);
        if (end == std::string::npos) end = t.size();
        out.push_back(t.substr(at, end - at));
        // Steps over the CR LF. For "a\r\nb\r\n" this gives "a" and "b" with no empty line at the
        // end; when the last line has no CR LF, it goes past the end and the loop stops.
        at = end + 2;
    }
    return out;
}

// How much of the line is given decides how strict the check is: "HIDDEN" finds the item with or
// without a mark, "SPLITVIEW,disabled:" only the disabled one.
bool Has_line_starting(const Str& text, const std::string& start) {
    for (const std::string& l : Lines(text))
        if (l.starts_with(start)) return true;
    return false;
}

// Puts the switches behind the menu's marks into a known state, so that settings left by earlier
// tests can't change the text. The member s has to come before k, which is taken from it.
class Kestrel_menus : public ::testing::Test {
protected:
    Started s;
    C_Kestrel& k = s.k();
    void SetUp() override {
        k.Show_hidden = true;
        k.Show_system = false;
        k.Dark_theme = false;
        k.Grayscale_back = true;
        k.Grayscale_fore = false;
        k.Store_time_used = false;
        k.Ignore_1st_square_brackets = true;
        k.Filters_multiline = true;
        k.Use_hieroglyphs_in_filters = false;
        k.Circle_tabs = false;
        if (k.Split_view_on()) k.Toggle_split_view();
        k.Select_tab(0);
        // Stored sessions outlast a test, so the list is emptied before each one.
        Forget_sessions();
    }
};

TEST_F(Kestrel_menus, Session_labels_say_today_and_yesterday_and_keep_older_texts) {
    const Fixed_clock clock;
    struct Case {
        const char* stored;
        const char* label;
    };
    // The labels go by calendar day and not by hours passed: 23:59:59 on the 9th is just over
    // twelve hours before the fixed noon, yet it is "Yesterday". A text that is no date comes back
    // unchanged.
    const Case cases[] = {
        {"2026-03-10 09:12:05", "[Today] 09:12:05"},
        {"2026-03-09 23:59:59", "[Yesterday] 23:59:59"},
        {"2026-03-08 10:00:00", "2026-03-08 10:00:00"},
        {"", ""},
        {"garbage", "garbage"},
    };
    for (const Case& c : cases) EXPECT_EQ(kx_sessions::Session_time_label(Str(c.stored)).Text(), c.label) << c.stored;
}

TEST_F(Kestrel_menus, The_common_menu_text_in_full) {
    const Fixed_clock clock;
    // Names this long make the tab summary run out of room: of the five tabs in "Long", three are
    // named, then "..." stands for the rest.
    const std::string long_name(60, 'n');
    // A tab is summed up by the last part of its path, with or without a slash at the end:
    // "Projects" and "Jazz".
    Store_session("4521_88012", "Work", "2026-03-10 09:12:05", {"/home/u/Projects/", "/srv/Music/Jazz"});
    // The Computer view adds no name to the summary, and a single tab gets no "[Tabs: ...]".
    Store_session("y1", "Late", "2026-03-09 23:59:59", {"computer:"});
    // Twelve short names show the other limit: f10 to f19 are listed, ten in all, while the count
    // still says 12.
    std::vector<std::string> twelve;
    for (int i = 0; i < 12; ++i) twelve.push_back("/d/f" + std::to_string(10 + i) + "/");
    Store_session("o1", "Old", "2026-03-08 10:00:00", twelve);
    Store_session("long", "Long", "2026-01-01 00:00:00",
                  {"/" + long_name + "1/", "/" + long_name + "2/", "/" + long_name + "3/", "/" + long_name + "4/", "/"});
    // A session without tabs must not appear in the menu.
    Store_session("notabs", "Empty", "2026-03-10 10:00:00", {});
    // Left out of the menu too: the id becomes part of the item's name, which a ":" would end too
    // early.
    Store_session("a:b", "Colon", "2026-03-10 11:00:00", {"/"});
    // An empty name leaves nothing between ":" and the date. The root folder is shown as "/", and
    // the journal tab adds no name but is counted, giving "[Tabs: 2]".
    Store_session("root", "", "2026-02-01 08:00:00", {"/", "journal:"});

    // Lines "(" and ")" enclose a submenu and "-" is a separator. Sessions come newest first,
    // whatever order they were stored in, so "root" from February stands before "long" from
    // January. The language part is asked of the window, as it depends on the files in the data
    // folder.
    const std::string want =
        "Open session...\r\n(\r\n"
        "session 4521_88012:Work [Today] 09:12:05 Projects Jazz [Tabs: 2]\r\n"
        "session y1:Late [Yesterday] 23:59:59\r\n"
        "session o1:Old 2026-03-08 10:00:00 f10 f11 f12 f13 f14 f15 f16 f17 f18 f19 [Tabs: 12]\r\n"
        "session root: 2026-02-01 08:00:00 / [Tabs: 2]\r\n"
        "session long:Long 2026-01-01 00:00:00 " + long_name + "1 " + long_name + "2 " + long_name + "3 ... [Tabs: 5]\r\n"
        ")\r\n"
        "SEPSESSION:Separate this session\r\n"
        "NAMESESSION:Name this session\r\n"
        "JOURNAL:Journal operations...\r\n"
        "FIND_FILES:Find files...\tF3/Ctrl-F\r\n"
        "-\r\n"
        "View\r\n(\r\n"
        "DETAILED:Detailed   Alt-0\r\n"
        "COMPACT:Compact   Alt-1...Alt-9\r\n"
        "INC_COL:Increase columns count   ALT-+\r\n"
        "DEC_COL:Decrease columns count   ALT--\r\n"
        "-\r\n"
        "HIDDEN,checked:Show hidden\tCtrl-H\r\n"
        "SYSTEM:Show system\tCtrl-S\r\n"
        ")\r\n"
        "Theme\r\n(\r\n"
        "LIGHT,checked:Light colors\r\n"
        "DARK:Dark colors\r\n"
        "-\r\n"
        "THEME_COLORED:Colored\r\n"
        "THEME_GRAYSCALE_BACK,checked:Grayscaled background\r\n"
        "THEME_GRAYSCALE_ALL:Grayscaled all\r\n"
        ")\r\n"
        "Open...\r\n(\r\n"
        "R_BIN:Recycle Bin\tCtrl-B\r\n"
        "W_DIR:Home Work directory\tCtrl-Alt-H\r\n"
        "A_START:Autostart directory\tCtrl-Alt-A\r\n"
        "-\r\n"
        "CONSOLE:Terminal window\tCtrl-T\r\n"
        ")\r\n-\r\n"
        "Language...\r\n(\r\n" +
        k.Language_menu_text().Text() +
        "\r\n-\r\n"
        "APPLY_LANG_FILE:Apply language file...\r\n"
        ")\r\n"
        "Additionally\r\n(\r\n"
        "ZOOM_IN:Zoom in\tCtrl-'+'/Ctrl-WheelDown\r\n"
        "ZOOM_OUT:Zoom out\tCtrl-'-'/Ctrl-WheelUp\r\n"
        "STORE_TIME:Store time used/Highlight used files\r\n"
        "IGNORE_1ST_SQUARE_BRACKETS,checked:Ignore first square brackets\r\n"
        "-\r\n"
        "MULTILINE,checked:Multiline filters\r\n"
        "USE_HIEROGLYPHS:Use hieroglyphs in filters\r\n"
        "-\r\n"
        "HANDLE_UNFINISHED_TORRENT_FILES,checked:Handle unfinished torrent files\r\n"
        "SETUP_ZIP:Setup archivers...\r\n"
        "SETUP_FFMPEG:Setup ffmpeg location (to preview video)\r\n"
        "SPLITVIEW:Split view vertically / share commands\r\n"
        "CIRCLE:Circle tabs each 30 seconds\r\n"
        "SEARCH_DUPES:Search duplicated files...\r\n"
        ")\r\n"
        "ABOUT:About Kestrel...\r\n";
    EXPECT_EQ(k.Common_menu_text().Text(), want);
}

TEST_F(Kestrel_menus, Items_follow_the_current_content_and_the_tab_it_is_on) {
    // The last tab: there is no next tab to split with.
    k.Select_tab(k.Tabs->Item_count() - 1);
    EXPECT_TRUE(Has_line_starting(k.Common_menu_text(), "SPLITVIEW,disabled:"));

    // Blanks only: no extension is handled.
    k.Unfinished_extensions = Str("   ");
    // The ":" right after the name shows that the ",checked" mark is gone.
    EXPECT_TRUE(Has_line_starting(k.Common_menu_text(), "HANDLE_UNFINISHED_TORRENT_FILES:"));

    // The journal: no listing switches and no folder commands.
    k.Select_tab(0);
    // A command chosen in the menu waits here until the menu timer ticks. Setting the timer as
    // sender and calling the handler runs it at once, with no waiting.
    k.Pending_command = "JOURNAL";
    k.event_sender = k.Timer_menu;
    k.On_timer();
    // Cleared so that later handlers don't take the timer for their sender.
    k.event_sender = Ref<C_Control>();
    // The checks below mean something only if the journal really replaced the folder.
    ASSERT_FALSE(Ref_cast<C_Journal>(k.Current_content()).Is_null());
    const Str text = k.Common_menu_text();
    // Given without ":" so that a marked form, such as "HIDDEN,checked:", would be found as well.
    for (const char* absent : {"HIDDEN", "SYSTEM", "SEARCH_DUPES", "COLLECT_DESCR"})
        EXPECT_FALSE(Has_line_starting(text, absent)) << absent;
    const std::vector<std::string> lines = Lines(text);
    const auto view = std::find(lines.begin(), lines.end(), "DEC_COL:Decrease columns count   ALT--");
    // The next line reads the element after this one, so the item must have been found.
    ASSERT_NE(view, lines.end());
    // With a folder shown, a separator and the two listing switches follow this item. Without the
    // switches the submenu must close directly, or a separator would stand at its end.
    EXPECT_EQ(*(view + 1), ")") << "no separator in View";
}

// For a person to look at: the menu as it pops up, with one submenu opened.
TEST_F(Kestrel_menus, The_common_menu_rendered) {
    // Keeps the "Today" and "Yesterday" labels in the pictures the same on whatever day the test
    // runs.
    const Fixed_clock clock;
    Store_session("4521_88012", "Work", "2026-03-10 09:12:05", {"/home/u/Projects/", "/srv/Music/Jazz"});
    // The "&" lets one see how a menu draws that character in a session's name.
    Store_session("y1", "Photos & scans", "2026-03-09 18:30:00", {"/home/u/Pictures/"});
    Store_session("o1", "", "2026-02-14 08:00:00", {"computer:", "/media/u/Camera/", "/"});
    const Str text = k.Common_menu_text();
    std::filesystem::create_directories(KX_RENDER_DIR);
    for (const char* submenu : {"Open session...", "Additionally"}) {
        // Only the first letter is looked at: "Open session..." gives common_menu_sessions.png,
        // the other one common_menu_additionally.png. A third submenu would need its own case
        // here, or it would overwrite a picture.
        const std::string file = std::string(KX_RENDER_DIR) + "/common_menu_" + (submenu[0] == 'O' ? "sessions" : "additionally") + ".png";
        bool saved = false;
        {
            // Set before the menu opens, so that it fires while the menu is up, saves the picture
            // and closes the menu. The block around it ends the timer before the result is checked
            // and the next round begins.
            const Testing_timer look(0, [&] {
                saved = Testing_popup_save_png(file, submenu);
                Testing_popup_close();
            });
            k.Popup_menu(text);
        }
        EXPECT_TRUE(saved) << file;
    }
}

}  // namespace
