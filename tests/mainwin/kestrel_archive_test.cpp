// The archive listing preview in a real main window: a selected zip shows its
// top level once the archiver has ended, on the window's ticks alone, and the
// archiver setup dialog run from the window switches the lister.
#include <gtest/gtest.h>

#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

#include <unistd.h>

#include "base/system/process.h"
#include "gui/native/qx9_form.h"
#include "gui/native/testing/native_testing.h"
#include "panel/directory.h"
#include "preview/archivers.h"
#include "preview/preview.h"
#include "preview/setup_zip.h"
#include "tests/common/run_program.h"
#include "tests/common/wait.h"
#include "tests/mainwin/kestrel_env.h"

namespace {

void Select(C_Kestrel& k, const std::string& name) {
    const Ref<C_Directory> view = Ref_cast<C_Directory>(k.Current_content());
    view->Selected.Clear();
    view->Select_item(view->Position_of(Str(name)));
    k.Table->Invalidate();
    k.Process_messages();
}

// Ticks the previews as the refresh timer does, with no paint asked for in
// between, until the listing is in (or about six seconds have passed).
Ref<C_Preview_zip> Listed(C_Kestrel& k, const std::string& path) {
    Ref<C_Preview_zip> z;
    kx_test::Wait_until(
        [&] {
            z = Ref_cast<C_Preview_zip>(k.Find_cached_preview(Str(path)));
            return !z.Is_null() && (z->Listing.Count() > 0 || z->Failed) && !z->Busy;
        },
        [&] {
            k.Tick_previews();
            k.Process_messages();
        });
    return z;
}

std::vector<std::string> Lines_of(const Ref<C_Preview_zip>& z) {
    std::vector<std::string> out;
    for (const Str& s : z->Listing) out.push_back(s.Text());
    return out;
}

}  // namespace

TEST(Kestrel_archive, A_selected_zip_lists_its_top_level_on_ticks_and_the_setup_dialog_switches_to_7z) {
    if (!Have("zip") || !Have("unzip") || !Have("7z")) GTEST_SKIP() << "zip, unzip or 7z is not installed";
    Started s;
    C_Kestrel& k = s.k();
    s.home.Write("pack/src/docs/a.txt", "a");
    s.home.Write("pack/src/top.txt", "top");
    const std::string folder = s.home.Path() + "/pack/";
    ASSERT_EQ(Run_in(folder + "src", {"zip", "-qr", folder + "x.zip", "."}), 0);
    k.Open_folder(Str(folder), false, 0);
    Settle_listings(k);

    Select(k, "x.zip");
    Ref<C_Preview_zip> z = Listed(k, folder + "x.zip");
    ASSERT_FALSE(z.Is_null());
    EXPECT_EQ(Lines_of(z), (std::vector<std::string>{"docs/", "top.txt"}));
    EXPECT_EQ(z->Output_style, static_cast<uint8_t>(Listing_style::table));
    std::filesystem::create_directories(KX_RENDER_DIR);
    k.Table->Invalidate();
    k.Process_messages();
    EXPECT_TRUE(C_QX9_form::Grab_to_png(k.native_handle, Str(KX_RENDER_DIR "/main_window_zip_listing.png")));

    // The setup dialog from the common menu's command: "Use 7z" for zip.
    bool shown = false;
    {
        Testing_timer later(50, [&] {
            const Ref<C_Setup_zip> d = Ref_cast<C_Setup_zip>(k.modal_child);
            shown = !d.Is_null();
            if (!shown) return;
            d->Open_zip_with->Set_item_index(2);
            d->On_select();
            d->event_sender = d->Cancel_button;
            d->On_click();
        });
        Testing_timer safety(3000, [] { Testing_close_modal(); });
        k.Pending_command = Str("SETUP_ZIP");  // as the common menu's item does
        k.Run_pending_command();
    }
    ASSERT_TRUE(shown);
    EXPECT_TRUE(k.Find_cached_preview(Str(folder + "x.zip")).Is_null()) << "the old listing is dropped";
    k.Table->Invalidate();
    k.Process_messages();
    z = Listed(k, folder + "x.zip");
    ASSERT_FALSE(z.Is_null());
    EXPECT_EQ(Lines_of(z), (std::vector<std::string>{"docs/", "top.txt"}));
    EXPECT_EQ(z->Output_style, static_cast<uint8_t>(Listing_style::seven_zip));
    k.Set_archiver(Str("zip"), Str("unzip"), Str("default"));
}
