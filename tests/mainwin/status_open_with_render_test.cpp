// The open-with bar in the status line: where the folder's columns fill the
// list, the numbered buttons and the process boxes go to the status line's
// left, before its text. Renders go to build/renders.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "base/system/sysinfo.h"
#include "draw/paint_table.h"
#include "draw/paintbox.h"
#include "gui/native/qx9_form.h"
#include "mainwin/kestrel.h"
#include "panel/directory.h"
#include "panel/launch.h"
#include "tests/common/temp_dir.h"
#include "tests/mainwin/kestrel_env.h"

namespace {

void Write_associations(const std::string& text) {
    const std::string dir = std::string(Program_user_data_dir().View());
    std::filesystem::create_directories(dir);
    FILE* f = std::fopen((dir + "Associations.ini").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
}

// One photo selected in a home whose long names fill the list's columns,
// a program waited for and one queued, in the given theme.
void Render(bool dark, const char* file) {
    class Temp_dir home;  // "class": sysinfo.h has a function of this name
    home.Write("holiday-photo-from-the-beach-at-sunset-2024.jpg", std::string(40000, 'x'));
    home.Write("a-rather-long-report-name-for-the-quarter.doc", "x");
    home.Write("notes.txt", "x");
    const std::string old_home = std::getenv("HOME");
    setenv("HOME", home.Path().c_str(), 1);
    Write_associations(
        "[jpg]\n*(Image viewer)=\"/usr/bin/eog\" %1\n(GIMP)=\"/usr/bin/gimp\" %1\n[*]\n\"/usr/bin/ghex\" %1\n");
    {
        Kestrel_fixture f;
        f.Resize(640, 300);
        C_Kestrel& k = *f.window;
        Settle_listings(k);
        k.Set_dark_theme(dark);
        const Ref<C_Directory> d = Ref_cast<C_Directory>(k.Current_content());
        ASSERT_FALSE(d.Is_null());
        // The name column widened, as by its header, until the columns fill the list.
        C_Paint_table& t = *k.Table;
        const double others = t.Columns_width(t.Columns.Count()) - t.Columns.Get(0).Width;
        t.Set_column_width(t.Visible_rect().width - others - 5, 0);
        d->Setup_columns();
        d->Select_item(d->Position_of(Str("holiday-photo-from-the-beach-at-sunset-2024.jpg")));
        const Ref<C_Process_queue> q = k.Process_queue();
        q->Waited_process.Program = Str("/usr/bin/gimp");
        q->Queued_process.Program = Str(home.Path() + "/a-rather-long-report-name-for-the-quarter.doc");
        q->Queued_process.State = kLaunch_queued;
        k.Hint_text = Str("Favorites list");
        k.Update_controls();
        k.Table->Invalidate();
        k.Status_box->Invalidate();
        k.Process_messages();
        EXPECT_FALSE(d->Has_room_for_side_bar());
        EXPECT_EQ(d->Open_with_button_count(), 3);
        // Both boxes in the row, after the buttons, leaving the hint its room.
        const St_rect waited = q->Waited_process.Box, queued = q->Queued_process.Box;
        const double status_width = k.Status_box->Get_width();
        EXPECT_GT(waited.x, Rect_right(d->Open_with_button_rect(2)));
        EXPECT_GT(queued.x, Rect_right(waited));
        for (const St_rect& b : {waited, queued}) {
            EXPECT_GT(b.width, 0);
            EXPECT_GE(b.y, 0);
            EXPECT_LE(Rect_bottom(b), k.Status_box->Get_height());
        }
        EXPECT_LT(Rect_right(queued) + 10 + k.Status_box->Canvas->Text_extent(k.Hint_text).width, status_width);
        std::filesystem::create_directories(KX_RENDER_DIR);
        EXPECT_TRUE(C_QX9_form::Grab_to_png(k.native_handle, Str(std::string(KX_RENDER_DIR "/") + file)));
    }
    setenv("HOME", old_home.c_str(), 1);
}

}  // namespace

TEST(Status_open_with_render, Buttons_and_process_boxes_in_the_status_line_light_and_dark) {
    Render(false, "status_open_with_light.png");
    Render(true, "status_open_with_dark.png");
}
