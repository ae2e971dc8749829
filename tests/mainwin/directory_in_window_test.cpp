// A folder view on the real main window: it draws into the window's list,
// follows the window's options and asks for the fast refresh timer.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "gui/timer.h"
#include "panel/directory.h"
#include "tests/common/temp_dir.h"
#include "tests/mainwin/kestrel_env.h"
#include "tests/common/wait.h"

TEST(Directory_in_window, Lists_its_folder_in_the_windows_list_by_the_windows_options) {
    Kestrel_fixture k;
    Temp_dir dir;
    dir.Write("a.txt", "a");
    dir.Write(".profile", "p");
    dir.Write("sub/x", "x");
    k.window->Show_hidden = true;
    k.window->Timer_refresh->Set_interval(300);
    Ref<C_Directory> d = C_Directory::Create_for_path(k.window, Str(dir.Path() + "/"));
    EXPECT_EQ(d->Content_mode, 1);
    EXPECT_EQ(d->Table.Lock().Get(), k.window->Table.Get());
    EXPECT_EQ(d->Main_window.Lock().Get(), k.window.Get());
    // The first tick finds no refresh for over 2 s: the timer goes to 100 ms.
    EXPECT_TRUE(d->Fast_timer_requested);
    EXPECT_EQ(k.window->Timer_refresh->Interval, 100);
    kx_test::Wait_until([&] { return d->Listing_complete; }, [&] { d->Refresh_tick(); });
    ASSERT_TRUE(d->Listing_complete);
    std::vector<std::string> rows;
    for (int64_t p : d->Visible) rows.emplace_back(d->Names.Get(p).View());
    EXPECT_EQ(rows, (std::vector<std::string>{"sub/", ".profile", "a.txt"}));
    k.window->Show_hidden = false;
    d->Update_visible_items();
    EXPECT_EQ(d->Visible.Count(), 2);
    EXPECT_EQ(k.window->Table->Line_count(), 3);  // the header and two rows
}
