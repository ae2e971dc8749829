// The open-with bar in the status line: where the folder's columns fill the
// list, the numbered buttons and the process boxes go to the status line's
// left, before its text. Renders go to build/renders.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>

#include "base/system/sysinfo.h"
#include "draw/bitmap.h"
#include "draw/paint_table.h"
#include "draw/paintbox.h"
#include "gui/native/qx9_form.h"
#include "gui/native/testing/native_testing.h"
#include "mainwin/kestrel.h"
#include "panel/directory.h"
#include "panel/launch.h"
#include "tests/common/temp_dir.h"
#include "tests/mainwin/kestrel_env.h"

namespace {

constexpr const char* kPhoto = "holiday-photo-from-the-beach-at-sunset-2024.jpg";
constexpr const char* kReport = "a-rather-long-report-name-for-the-quarter.doc";

// A window on a home of long names, the first panel's name column widened
// until the columns fill its list, and three programs for ".jpg".
struct Status_bar_window {
    class Temp_dir home;  // "class": sysinfo.h has a function of this name
    std::string old_home = std::getenv("HOME");
    Kestrel_fixture* f = nullptr;
    Ref<C_Directory> d;

    explicit Status_bar_window(bool dark) {
        home.Write(kPhoto, std::string(40000, 'x'));
        home.Write(kReport, "x");
        home.Write("notes.txt", "x");
        setenv("HOME", home.Path().c_str(), 1);
        const std::string data = std::string(Program_user_data_dir().View());
        std::filesystem::create_directories(data);
        const std::string assoc =
            "[jpg]\n*(Image viewer)=\"/usr/bin/eog\" %1\n(GIMP)=\"/usr/bin/gimp\" %1\n[*]\n\"/usr/bin/ghex\" %1\n";
        FILE* file = std::fopen((data + "Associations.ini").c_str(), "wb");
        if (file) {
            std::fwrite(assoc.data(), 1, assoc.size(), file);
            std::fclose(file);
        }
        f = new Kestrel_fixture();
        f->Resize(640, 300);
        C_Kestrel& w = k();
        Settle_listings(w);
        w.Set_dark_theme(dark);
        d = Ref_cast<C_Directory>(w.Current_content());
        C_Paint_table& t = *w.Table;
        const double others = t.Columns_width(t.Columns.Count()) - t.Columns.Get(0).Width;
        t.Set_column_width(t.Visible_rect().width - others - 5, 0);
        d->Setup_columns();
    }
    ~Status_bar_window() {
        d = Ref<C_Directory>();
        delete f;
        setenv("HOME", old_home.c_str(), 1);
    }
    Status_bar_window(const Status_bar_window&) = delete;
    Status_bar_window& operator=(const Status_bar_window&) = delete;
    C_Kestrel& k() { return *f->window; }
    void Paint() {
        k().Update_controls();
        k().Table->Invalidate();
        k().Status_box->Invalidate();
        k().Process_messages();
    }
};

// Luminance, 0 to 255, of a grabbed 0xRRGGBB pixel.
int Luma(uint32_t rgb) { return (299 * ((rgb >> 16) & 0xFF) + 587 * ((rgb >> 8) & 0xFF) + 114 * (rgb & 0xFF)) / 1000; }

// One photo selected, a program waited for and one queued, in the given theme.
void Render(bool dark, const char* file, double scale = 1) {
    Status_bar_window s(dark);
    C_Kestrel& k = s.k();
    ASSERT_FALSE(s.d.Is_null());
    k.Set_scale(scale);
    // The boxes are set by hand, with no program behind the waited one: a
    // refresh tick on a slow machine would end it and start the queued one.
    k.Timer_refresh->Set_enabled(false);
    s.d->Select_item(s.d->Position_of(Str(kPhoto)));
    const Ref<C_Process_queue> q = k.Process_queue();
    q->Waited_process.Program = Str("/usr/bin/gimp");
    q->Queued_process.Program = Str(s.home.Path() + "/" + kReport);
    q->Queued_process.State = kLaunch_queued;
    k.Hint_text = Str("Favorites list");
    s.Paint();
    EXPECT_FALSE(s.d->Has_room_for_side_bar());
    EXPECT_EQ(s.d->Open_with_button_count(), 3);
    // Both boxes in the row, after the buttons, leaving the hint its room.
    const St_rect waited = q->Waited_process.Box, queued = q->Queued_process.Box;
    EXPECT_GT(waited.x, Rect_right(s.d->Open_with_button_rect(2)));
    EXPECT_GT(queued.x, Rect_right(waited));
    for (const St_rect& b : {waited, queued}) {
        EXPECT_GT(b.width, 0);
        EXPECT_GE(b.y, 0);
        EXPECT_LE(Rect_bottom(b), k.Status_box->Get_height());
    }
    const double hint = k.Status_box->Canvas->Text_extent(k.Hint_text).width;
    EXPECT_LT(Rect_right(queued) + 10 + hint, k.Status_box->Get_width());
    std::filesystem::create_directories(KX_RENDER_DIR);
    EXPECT_TRUE(C_QX9_form::Grab_to_png(k.native_handle, Str(std::string(KX_RENDER_DIR "/") + file)));
}

}  // namespace

TEST(Status_open_with_render, Buttons_and_process_boxes_in_the_status_line_light_and_dark) {
    Render(false, "status_open_with_light.png");
    Render(true, "status_open_with_dark.png");
    Render(false, "status_open_with_zoomed.png", 1.5);
}

TEST(Render_tool, Status_line_in_a_single_and_a_split_view) {
    Status_bar_window s(false);
    C_Kestrel& k = s.k();
    k.Hint_text = Str();
    if (k.Split_view_on()) k.Toggle_split_view();
    s.d->Select_item(s.d->Position_of(Str(kPhoto)));
    s.d->Select_item(s.d->Position_of(Str("notes.txt")));
    s.Paint();
    std::filesystem::create_directories(KX_RENDER_DIR);
    EXPECT_TRUE(C_QX9_form::Grab_to_png(k.native_handle, Str(KX_RENDER_DIR "/status_line_single.png")));
    k.Toggle_split_view();
    s.Paint();
    EXPECT_TRUE(C_QX9_form::Grab_to_png(k.native_handle, Str(KX_RENDER_DIR "/status_line_split.png")));
}

TEST(Status_open_with, A_bar_that_goes_leaves_no_button_behind) {
    Status_bar_window s(false);
    C_Kestrel& k = s.k();
    k.Hint_text = Str();
    s.Paint();
    const Testing_pixels never = Testing_grab_control(k.Status_box->native_handle);
    ASSERT_GT(never.width, 0);
    s.d->Select_item(s.d->Position_of(Str(kPhoto)));
    s.Paint();
    ASSERT_EQ(s.d->Open_with_button_count(), 3);
    s.d->Selected.Clear();
    s.Paint();
    EXPECT_EQ(s.d->Open_with_button_count(), 0);
    // The status texts stand where the buttons were: the line must look as
    // it did before any bar was painted.
    const Testing_pixels px = Testing_grab_control(k.Status_box->native_handle);
    ASSERT_EQ(px.width, never.width);
    int differing = 0;
    for (size_t i = 0; i < px.rgb.size(); ++i) differing += px.rgb[i] != never.rgb[i];
    EXPECT_EQ(differing, 0) << "a status line without a bar shows no trace of the bar it had";
}

TEST(Status_open_with, The_hint_reads_on_the_status_line_in_either_theme) {
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark);
        Status_bar_window s(dark);  // an unnamed session: the window keeps the system's colours
        C_Kestrel& k = s.k();
        k.Hint_text = Str("Favorites list");
        k.Hint_ticks = -6;
        s.Paint();
        const Testing_pixels px = Testing_grab_control(k.Status_box->native_handle);
        ASSERT_GT(px.width, 0);
        const int back = Luma(px.At(px.width - 1, px.height - 1));
        int contrast = 0;
        for (int y = 0; y < px.height; ++y)
            for (int x = 0; x < px.width; ++x) contrast = std::max(contrast, std::abs(Luma(px.At(x, y)) - back));
        EXPECT_GT(contrast, 100) << "the hint's letters stand out from the line";
    }
}

TEST(Status_open_with, The_hint_grows_with_the_zoom) {
    // The height of the hint's letters, in pixels, at a zoom.
    auto ink_height = [](double scale) {
        Status_bar_window s(false);
        C_Kestrel& k = s.k();
        k.Set_scale(scale);
        k.Hint_text = Str("Favorites list");
        k.Hint_ticks = -6;
        s.Paint();
        const Testing_pixels px = Testing_grab_control(k.Status_box->native_handle);
        const int back = Luma(px.At(px.width - 1, px.height - 1));
        int top = px.height, bottom = -1;
        for (int y = 0; y < px.height; ++y)
            for (int x = 0; x < px.width; ++x)
                if (std::abs(Luma(px.At(x, y)) - back) > 100) {
                    top = std::min(top, y);
                    bottom = std::max(bottom, y);
                }
        return bottom - top + 1;
    };
    const int normal = ink_height(1), zoomed = ink_height(1.5);
    ASSERT_GT(normal, 4);
    EXPECT_GE(zoomed, normal * 1.3);
}
