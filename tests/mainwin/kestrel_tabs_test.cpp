// Tab handling on a started window: each tab keeps its view of the shared
// table across switches and closes, closed paths are kept for restoring,
// duplicating, and the back-to-last pair.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "draw/paint_table.h"
#include "draw/paint_tabs.h"
#include "mainwin/kestrel.h"
#include "panel/directory.h"
#include "tests/mainwin/kestrel_env.h"

namespace {

std::string Slash(const std::string& path) { return path.back() == '/' ? path : path + "/"; }

std::vector<std::string> Closed(C_Kestrel& k) {
    std::vector<std::string> paths;
    for (const Str& p : k.Closed_tab_paths) paths.push_back(p.Text());
    return paths;
}

// The window's tabs become the folders f0/ .. f4/ of `root`, each with 30
// files, tab 0 current and nothing recorded as closed.
std::vector<std::string> Five_folder_tabs(C_Kestrel& k, const std::string& root) {
    std::vector<std::string> paths;
    for (int i = 0; i < 5; ++i) {
        const std::string folder = root + "/f" + std::to_string(i);
        for (int j = 0; j < 30; ++j) std::filesystem::create_directories(folder + "/d" + std::to_string(j));
        paths.push_back(folder + "/");
    }
    // Start-up tabs: [home, /]; the new ones go in after the active one, in order.
    for (const std::string& p : paths) k.Add_tab(k.New_folder_content(p));
    k.Select_tab(1);
    k.Close_left_tabs();
    k.Select_tab(4);
    k.Close_right_tabs();
    k.Closed_tab_paths.Clear();
    k.Select_tab(0);
    Settle_listings(k);
    return paths;
}

// Gives tab i a view of its own: current line i + 3.
void Mark_views(C_Kestrel& k) {
    for (int64_t i = 0; i < k.Tabs->Item_count(); ++i) {
        k.Select_tab(i);
        Settle_listings(k);
        k.Table->Set_current_line(i + 3);
    }
}

// Every tab shows its own marked view again when selected.
void Expect_marked_views(C_Kestrel& k, const std::vector<int>& marks) {
    for (int64_t i = 0; i < k.Tabs->Item_count(); ++i) {
        k.Select_tab(i);
        EXPECT_EQ(k.Table->Current_line(), marks[static_cast<size_t>(i)] + 3) << "tab " << i;
    }
}

TEST(Kestrel_tabs, a_switch_brings_back_the_first_line_current_line_and_caret_of_each_tab) {
    Started s;
    C_Kestrel& k = s.k();
    Temp_dir many;
    for (int i = 0; i < 300; ++i) many.Write("file" + std::to_string(1000 + i), "x");
    k.Add_tab(k.New_folder_content(Slash(many.Path())));
    Settle_listings(k);
    k.Table->Set_current_line(230);
    k.Table->Set_first_visible_line(220);
    k.Select_tab(0);
    EXPECT_EQ(k.Table->First_visible_line(), 0);  // the home tab's own view
    k.Select_tab(1);
    EXPECT_EQ(k.Table->First_visible_line(), 220);
    EXPECT_EQ(k.Table->Current_line(), 230);
    // The refreshes after the switch keep it.
    Settle_listings(k);
    EXPECT_EQ(k.Table->First_visible_line(), 220);
    EXPECT_EQ(k.Table->Current_line(), 230);
    EXPECT_EQ(k.Tab_index_before, 0);
    EXPECT_EQ(k.Visited_contents.Get(k.Visited_contents.Count() - 1).Get(),
              Ref_cast<C_Prototype>(k.Tabs->Objects.Get(0)).Lock().Get());
    // A folder view hides the caret; a content that leaves it gets its own back.
    Ref<C_Prototype> plain[2];
    for (Ref<C_Prototype>& c : plain) {
        c = Make<C_Prototype>();
        k.Contents.Append(c);
        k.Add_tab(c);
    }
    k.Table->Set_caret_x(7.5);
    k.Select_tab_of_content(plain[0]);
    k.Table->Set_caret_x(2.5);
    k.Select_tab_of_content(plain[1]);
    EXPECT_DOUBLE_EQ(k.Table->Caret_x, 7.5);
    k.Select_tab_of_content(plain[0]);
    EXPECT_DOUBLE_EQ(k.Table->Caret_x, 2.5);
}

TEST(Kestrel_tabs, closing_keeps_the_neighbours_views_and_records_the_closed_paths_in_order) {
    struct Case {
        const char* name;
        int64_t active;
        void (C_Kestrel::*close)();
        std::vector<int> left;    // the tabs that stay, by their former index
        int64_t current;          // the active index afterwards
        std::vector<int> closed;  // former indexes, in the order recorded
    };
    const Case cases[] = {
        {"the last tab", 4, &C_Kestrel::Close_current_tab, {0, 1, 2, 3}, 3, {4}},
        {"tab 2 of five", 2, &C_Kestrel::Close_current_tab, {0, 1, 3, 4}, 2, {2}},
        {"left of tab 3", 3, &C_Kestrel::Close_left_tabs, {3, 4}, 0, {2, 1, 0}},
        {"right of tab 1", 1, &C_Kestrel::Close_right_tabs, {0, 1}, 1, {2, 3, 4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Started s;
        C_Kestrel& k = s.k();
        Temp_dir root;
        const std::vector<std::string> paths = Five_folder_tabs(k, root.Path());
        Mark_views(k);
        k.Select_tab(c.active);
        (k.*c.close)();
        EXPECT_EQ(k.Tabs->Active, c.current);
        EXPECT_EQ(k.Tab_index_seen, c.current);
        std::vector<std::string> left, closed;
        for (int i : c.left) left.push_back(paths[static_cast<size_t>(i)]);
        for (int i : c.closed) closed.push_back(paths[static_cast<size_t>(i)]);
        EXPECT_EQ(Tab_paths(k), left);
        EXPECT_EQ(Closed(k), closed);
        // The tab now current shows its own view, before any other switch.
        EXPECT_EQ(k.Table->Current_line(), c.left[static_cast<size_t>(c.current)] + 3);
        Expect_marked_views(k, c.left);
    }
}

TEST(Kestrel_tabs, eleven_closes_keep_the_last_ten_paths_and_a_repeated_path_moves_to_the_end) {
    Started s;
    C_Kestrel& k = s.k();
    auto add = [&](const std::string& path) {
        const Ref<C_Prototype> c = Make<C_Prototype>();
        c->Path = Str(path);
        k.Contents.Append(c);
        k.Add_tab(c);
    };
    k.Select_tab(1);
    k.Close_current_tab();  // "/" goes: the new tabs are then the last ones
    k.Closed_tab_paths.Clear();
    for (int i = 0; i < 11; ++i) add("/p" + std::to_string(i) + "/");
    for (int i = 0; i < 11; ++i) k.Close_current_tab();  // the last added is active: p10 first
    std::vector<std::string> expected;
    for (int i = 9; i >= 0; --i) expected.push_back("/p" + std::to_string(i) + "/");
    EXPECT_EQ(Closed(k), expected);  // p10 was closed first and fell out
    add("/p7/");
    k.Close_current_tab();
    expected.erase(expected.begin() + 2);
    expected.push_back("/p7/");
    EXPECT_EQ(Closed(k), expected);
    // The last tab is never closed.
    while (k.Tabs->Item_count() > 1) k.Close_current_tab();
    k.Close_current_tab();
    EXPECT_EQ(k.Tabs->Item_count(), 1);
}

TEST(Kestrel_tabs, duplicating_copies_the_folder_and_its_sort_order_and_the_computer_view) {
    Started s;
    C_Kestrel& k = s.k();
    const Ref<C_Prototype> home = k.Current_content();
    home->Sort_order = BY_SIZE;
    home->Sort_descending = true;
    k.Duplicate_tab();
    ASSERT_EQ(k.Tabs->Item_count(), 3);
    EXPECT_EQ(k.Tabs->Active, 1);
    const Ref<C_Prototype> copy = k.Current_content();
    EXPECT_NE(copy.Get(), home.Get());
    EXPECT_EQ(copy->Get_path(), home->Get_path());
    EXPECT_EQ(copy->Sort_order, BY_SIZE);
    EXPECT_TRUE(copy->Sort_descending);
    k.Add_tab(k.New_computer_view());
    k.Duplicate_tab();
    EXPECT_EQ(k.Tabs->Item_count(), 5);
    EXPECT_EQ(k.Current_content()->Get_path(), kComputer_path);
    EXPECT_EQ(k.Current_content()->Tab_title(), "Computer");
}

TEST(Kestrel_tabs, selecting_the_previous_content_swaps_the_back_to_last_pair_and_others_leave_it) {
    Started s;
    C_Kestrel& k = s.k();
    k.Add_tab(k.New_folder_content(Str("/")));  // tabs: home, /, /
    const Ref<C_Prototype> t0 = Ref_cast<C_Prototype>(k.Tabs->Objects.Get(0)).Lock();
    const Ref<C_Prototype> t1 = Ref_cast<C_Prototype>(k.Tabs->Objects.Get(1)).Lock();
    k.Select_tab(0);
    k.Last_content = t0;
    k.Previous_content = t1;
    k.Select_tab(2);
    EXPECT_EQ(k.Last_content.Get(), t0.Get());
    EXPECT_EQ(k.Previous_content.Get(), t1.Get());
    k.Select_tab_of_content(t1);
    EXPECT_EQ(k.Tabs->Active, 1);
    EXPECT_EQ(k.Last_content.Get(), t1.Get());
    EXPECT_EQ(k.Previous_content.Get(), t0.Get());
    k.Select_tab_of_content(Make<C_Prototype>());  // in no tab: nothing
    EXPECT_EQ(k.Tabs->Active, 1);
}

TEST(Kestrel_tabs, the_tab_menu_marks_what_cannot_be_done_and_names_closed_paths_by_index) {
    Started s;
    C_Kestrel& k = s.k();
    k.Add_tab(k.New_folder_content(Str("/usr/")));  // tabs: home, /usr/, /; the second active
    const std::string home = Ref_cast<C_Prototype>(k.Tabs->Objects.Get(0)).Lock()->Get_path().Text();
    EXPECT_EQ(k.Tab_menu_text().Text(),
              "DUP:Duplicate tab\r\nMOVE_L:Move tab left\tCtrl+[\r\nMOVE_R:Move tab right\tCtrl+]\r\n-\r\n"
              "CLOSE:Close tab\tCtrl-F4\r\nClose other...\r\n(\r\nCLOSE_LEFT:Close left tabs\tCtrl-Alt-L\r\n"
              "CLOSE_RIGHT:Close right tabs\tCtrl-Alt-R\r\n)\r\n-\r\nTAB0:" + home + "\r\nTAB1:/usr/\r\nTAB2:/\r\n");
    k.Closed_tab_paths.Append(Str(kComputer_path));
    k.Closed_tab_paths.Append(Str("/a:b\nc/"));
    k.Close_right_tabs();
    k.Close_left_tabs();  // one tab left: /usr/
    const std::string menu = k.Tab_menu_text().Text();
    const std::string restore = "RESTORE:Restore closed...\r\n(\r\nRESTORE:Computer\r\nRESTORE ";
    ASSERT_NE(menu.find(restore), std::string::npos) << menu;
    EXPECT_NE(menu.find("MOVE_L,disabled:"), std::string::npos);
    EXPECT_NE(menu.find("CLOSE,disabled:"), std::string::npos);
    EXPECT_NE(menu.find(":/a:b?c\r\n"), std::string::npos) << menu;  // caption: no delimiter, no line break
    EXPECT_EQ(menu.find("TAB0"), std::string::npos);                   // one tab: no tab list
    const size_t at = menu.find(restore) + restore.size();
    const std::string id = "RESTORE " + menu.substr(at, menu.find(':', at) - at);
    EXPECT_EQ(k.Menu_path_of(Str(id)).Text(), "/a:b\nc/");
}

}  // namespace
