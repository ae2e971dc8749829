// A large listing's lists are sized ahead by the folder's guess of its size;
// soon after it is whole they hold the folder and little more, and later
// passes over the same folder keep them so.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "listing/scan_cat.h"
#include "panel/directory.h"
#include "tests/common/temp_dir.h"
#include "tests/common/wait.h"
#include "tests/panel/panel_form.h"

namespace {

void Make_files(const std::string& folder, int from, int to) {
    for (int i = from; i < to; ++i) {
        char name[40];
        std::snprintf(name, sizeof name, "/item%05d.jpg", i);
        std::FILE* f = std::fopen((folder + name).c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fclose(f);
    }
}

// "" when every list holds at most its entries plus the little spare room
// a fitted list keeps; else which one holds more.
template <class T>
std::string Fits(const char* what, const std::vector<T>& list) {
    const size_t n = list.size();
    if (list.capacity() <= n + n / 8 + 64) return "";
    return std::string(what) + " holds room for " + std::to_string(list.capacity()) + " with " + std::to_string(n) + "; ";
}

std::string Lists_fit(const Ref<C_Directory>& d) {
    std::string bad;
    bad += Fits("Names", d->Names.Kx_storage());
    bad += Fits("Items", d->Items.Kx_storage());
    bad += Fits("Visible", d->Visible.Kx_storage());
    const Ref<C_Scan_cat> scan = d->Cached->Scan;
    bad += Fits("scanner names", scan->Slot_names.Kx_storage());
    bad += Fits("scanner items", scan->Items.Kx_storage());
    return bad;
}

}  // namespace

TEST(Directory_spare_room, Lists_hold_the_folder_once_listed_whole_and_after_later_passes) {
    constexpr int kFiles = 3000;
    Temp_dir dir;
    Make_files(dir.Path(), 0, kFiles);
    Ref<Panel_form> f = Make_panel_form(400, 300);
    Ref<C_Directory> d = Panel_on(f, dir.Path());
    Tick_until_complete(d);
    ASSERT_EQ(d->Names.Count(), kFiles);
    // The fits are made by a job and taken by the ticks after.
    EXPECT_TRUE(kx_test::Wait_until([&] { return Lists_fit(d).empty(); }, [&] { d->Refresh_tick(); })) << Lists_fit(d);
    EXPECT_EQ(d->Names.Count(), kFiles);
    // A later pass brings a few names more: no room is taken ahead again.
    Make_files(dir.Path(), kFiles, kFiles + 5);
    ASSERT_TRUE(kx_test::Wait_until([&] { return d->Names.Count() == kFiles + 5 && d->Visible.Count() == kFiles + 5; },
                                    [&] { d->Refresh_tick(); }));
    EXPECT_EQ(Lists_fit(d), "");
    EXPECT_GE(d->Position_of(Str("item03004.jpg")), 0);
}

// Sorts keep nothing once a listing is whole; the names a later pass brings
// among the rows still take their places as a whole sort puts them.
TEST(Directory_spare_room, Rows_keep_their_order_when_names_come_after_the_listing_was_whole) {
    constexpr int kFiles = 3000;
    Temp_dir dir;
    Make_files(dir.Path(), 0, kFiles);
    Ref<Panel_form> f = Make_panel_form(400, 300);
    Ref<C_Directory> d = Panel_on(f, dir.Path());
    Tick_until_complete(d);
    ASSERT_EQ(d->Visible.Count(), kFiles);
    const auto rows = [&] {
        std::vector<std::string> names;
        for (int64_t r = 0; r < d->Visible.Count(); ++r) names.push_back(d->Names.Get(d->Visible.Get(r)).Text());
        return names;
    };
    for (const char* name : {"Item01500a.jpg", "aaa.jpg"}) {  // the first's keys differ from its bytes
        std::FILE* file = std::fopen((dir.Path() + "/" + name).c_str(), "w");
        ASSERT_NE(file, nullptr);
        std::fclose(file);
    }
    ASSERT_TRUE(kx_test::Wait_until([&] { return d->Visible.Count() == kFiles + 2; }, [&] { d->Refresh_tick(); }));
    const std::vector<std::string> got = rows();
    EXPECT_EQ(got[0], "aaa.jpg");
    EXPECT_EQ(got[1501], "item01500.jpg");
    EXPECT_EQ(got[1502], "Item01500a.jpg");
    EXPECT_EQ(got[1503], "item01501.jpg");
    EXPECT_EQ(got.back(), "item02999.jpg");
}
