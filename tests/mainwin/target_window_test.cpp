// The target dialog kept by the main window lists its folder tabs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fileops/target.h"
#include "gui/native/testing/native_testing.h"
#include "mainwin/kestrel.h"
#include "tests/mainwin/kestrel_env.h"

namespace {

// The window has no dialog until the first Target_dialog call, and a second call returns the same
// object.
TEST(Target_window, Is_made_once_and_offers_the_folder_tabs_in_tab_order) {
    Started s;
    C_Kestrel& k = s.k();
    EXPECT_TRUE(k.Target_window.Is_null());
    const Ref<C_Target> d = k.Target_dialog();
    EXPECT_EQ(d.Get(), k.Target_dialog().Get());
    d->Mode = Str("COPY");
    const std::vector<std::string> tabs = Tab_paths(k);
    // With no tabs, the comparison of the two lists would pass even if nothing was listed.
    ASSERT_FALSE(tabs.empty());
    std::vector<std::string> listed;
    // Starts at 0, so the -1 expected below can only come from the timer's reading.
    int64_t selected = 0;
    // Set up before Run_modal, which returns only once the dialog closes: the callback reads the
    // list while it is open, then ends it with the result checked below.
    Testing_timer t(30, [&] {
        for (int64_t i = 0; i < d->Target_box_3->Item_count(); ++i) listed.push_back(d->Target_box_3->Item(i, 0).Text());
        selected = d->Target_box_3->Item_index();
        d->Close_with(Str("CANCEL"));
    });
    EXPECT_EQ(d->Run_modal(Ref_of<C_Form>(&k)), "CANCEL");
    EXPECT_EQ(listed, tabs);
    EXPECT_EQ(selected, -1);
}

}  // namespace
