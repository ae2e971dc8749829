// Favourites (menu, commands, "Favorites.fav"), the drives menu on mountinfo
// fixtures, and the tab button's close part, on a started window.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "base/files/files.h"
#include "base/system/sysinfo.h"
#include "base/system/volumes.h"
#include "draw/paint_tabs.h"
#include "draw/paint_turtle.h"
#include "gui/native/testing/native_testing.h"
#include "gui/timer.h"
#include "mainwin/kestrel.h"
#include "tests/mainwin/kestrel_env.h"

namespace {

// Binary mode keeps each "\r\n" as written, so the tests compare exact bytes. A file that cannot
// be opened reads as an empty string.
std::string Read(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// Runs the command at once, by calling On_timer with the menu timer as its sender instead of
// waiting for a tick.
void Run_command(C_Kestrel& k, const Str& name) {
    k.Pending_command = name;
    k.event_sender = k.Timer_menu;
    k.On_timer();
    k.event_sender = Ref<C_Control>();
}

class Kestrel_favorites : public ::testing::Test {
protected:
    // Must stay the first member: its constructor points HOME at the fixture folder, and k and
    // home are then read from it in the order of declaration.
    Started s;
    C_Kestrel& k = s.k();
    std::string home = s.home.Path() + "/";
    std::string file = C_Kestrel::Favorites_file().Text();
    void SetUp() override {
        std::filesystem::create_directories(Program_user_data_dir().Text());
        // The window is already built at this point and may have loaded favourites, so both the
        // list in memory and the file are emptied.
        k.Favorites.Clear();
        std::filesystem::remove(file);
    }
};

TEST_F(Kestrel_favorites, The_menu_offers_removal_only_for_a_favourite_and_lists_them_in_order) {
    // The home path is not in the empty list, so there is nothing to remove and the DEL_FAV row is
    // disabled.
    EXPECT_EQ(k.Favorites_menu_text().Text(), "ADD_TO_FAV:Add to favorites\r\nDEL_FAV,disabled:Remove from favorites\r\n-\r\n");
    Run_command(k, "ADD_TO_FAV");
    Run_command(k, "ADD_TO_FAV");  // twice: one entry
    k.Favorites.Append(Str("/a/line\nbreak/"));
    k.Favorites.Append(Str("/"));
    // Append goes around the command that keeps the list sorted, so the order is restored by hand;
    // the FAV numbers are positions in that order.
    Sort_strings(k.Favorites);
    // A line break would end the menu row early, so the label shows "?" in its place.
    EXPECT_EQ(k.Favorites_menu_text().Text(), "ADD_TO_FAV:Add to favorites\r\nDEL_FAV:Remove from favorites\r\n-\r\n"
                                              "FAV_0:/\r\nFAV_1:/a/line?break/\r\nFAV_2:" + home + "\r\n");
    Run_command(k, "FAV_0");
    EXPECT_EQ(k.Tabs->Active, 1) << "the tab already showing it";
    // The row carries a position and not its label, so the path with the real line break is
    // opened.
    Run_command(k, "FAV_1");
    EXPECT_EQ(k.Current_content()->Get_path().Text(), "/a/line\nbreak/");
    EXPECT_EQ(k.Tabs->Item_count(), 3);
}

TEST_F(Kestrel_favorites, The_file_keeps_ordinary_paths_as_they_are_and_escapes_only_what_would_break_a_line) {
    const std::string odd = "/a/line\r\nbreak/";
    const std::string percent = "%41/";
    k.Favorites.Append(Str(home));
    k.Favorites.Append(Str(odd));
    k.Favorites.Append(Str(percent));
    k.Save_favorites();
    const std::string text = Read(file);
    // Sorted: "%41/" < "/a/..." < home; the two odd ones are escaped, the home path is byte-identical.
    EXPECT_EQ(text, "%%2541/\r\n%/a/line%0D%0Abreak/\r\n" + home);
    // Cleared so that the three entries checked below can only have come from the file.
    k.Favorites.Clear();
    k.Load_favorites();
    ASSERT_EQ(k.Favorites.Count(), 3);
    EXPECT_EQ(k.Favorites.Get(0).Text(), percent);
    EXPECT_EQ(k.Favorites.Get(1).Text(), odd);
    EXPECT_EQ(k.Favorites.Get(2).Text(), home);
}

TEST_F(Kestrel_favorites, Removing_the_last_favourite_removes_the_file) {
    Run_command(k, "ADD_TO_FAV");
    ASSERT_TRUE(File_exists(Str(file)));
    Run_command(k, "DEL_FAV");
    EXPECT_FALSE(File_exists(Str(file))) << "an emptied list must not come back at the next start";
    // This entry is in memory only. Loading without a file has to empty the list, not keep what
    // was there.
    k.Favorites.Append(Str("/kept/"));
    k.Load_favorites();
    EXPECT_EQ(k.Favorites.Count(), 0);
}

TEST_F(Kestrel_favorites, The_drives_menu_lists_the_volumes_with_their_kinds_and_opens_one) {
    // These are lines in the form of Linux mountinfo, where "\040" stands for a space, so the
    // second path reads "/media/u/CD ROM/". The proc mount has no row in the expected menu.
    Volume_fixture_set(
        "21 1 8:1 / / rw - ext4 /dev/fixture1 rw\n"
        "22 21 0:40 / /media/u/CD\\040ROM rw - iso9660 /dev/sr0 ro\n"
        "23 21 0:41 / /mnt/share rw - nfs4 host:/share rw\n"
        "24 21 0:42 / /run/user rw - tmpfs tmpfs rw\n"
        "25 21 0:43 / /proc rw - proc proc rw\n");
    const Str text = k.Drives_menu_text();
    // Asking again for a path that is already in the table returns its existing index, so these
    // are the numbers the menu text was built with.
    const std::string root = std::to_string(k.Add_menu_path("/"));
    const std::string cd = std::to_string(k.Add_menu_path("/media/u/CD ROM/"));
    const std::string share = std::to_string(k.Add_menu_path("/mnt/share/"));
    const std::string ram = std::to_string(k.Add_menu_path("/run/user/"));
    Volume_fixture_set("");
    const std::string want = "OPENDISK " + root + ":/ [HDD] /\r\n" +                        //
                             "OPENDISK " + cd + ":/media/u/CD ROM/ [CD/DVD] CD ROM\r\n" +  //
                             "OPENDISK " + share + ":/mnt/share/ [Network] share\r\n" +    //
                             "OPENDISK " + ram + ":/run/user/ [RAM] user";
    // The root's kind depends on its device here only when it is removable; the rest are fixed by type.
    EXPECT_EQ(text.Text().substr(text.View().find("\r\n")), want.substr(want.find("\r\n")));
    Run_command(k, Str("OPENDISK " + share));
    EXPECT_EQ(k.Current_content()->Get_path().Text(), "/mnt/share/");

    // For a person to look at: the menu as the tab button's "+" pops it up.
    std::filesystem::create_directories(KX_RENDER_DIR);
    const std::string png = std::string(KX_RENDER_DIR) + "/drives_menu.png";
    bool saved = false;
    {
        // Popup_menu does not return until the popup is closed, so a timer has to save the picture
        // and close it from inside that call.
        const Testing_timer look(0, [&] {
            saved = Testing_popup_save_png(png, "");
            Testing_popup_close();
        });
        k.Popup_menu(text);
    }
    EXPECT_TRUE(saved);
}

TEST_F(Kestrel_favorites, Close_on_the_tab_button_closes_the_tab_but_never_the_only_one) {
    const auto click_close = [&] {
        // The button has more than one part; On_click learns from Pressed_part which one was hit,
        // and from event_sender which control it was.
        k.Tab_add_close_button->Pressed_part = "CLOSE_TAB";
        k.event_sender = k.Tab_add_close_button;
        k.On_click();
        k.event_sender = Ref<C_Control>();
    };
    // The first click takes the two tabs of the start down to one; the second must leave that one
    // open.
    click_close();
    EXPECT_EQ(k.Tabs->Item_count(), 1);
    click_close();
    EXPECT_EQ(k.Tabs->Item_count(), 1);
}

}  // namespace
