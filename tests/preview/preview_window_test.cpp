// Previews in a real main window: selecting a picture and a video in a
// folder shows them in the panel's side area.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "base/system/process.h"
#include "gui/native/qx9_form.h"
#include "gui/native/testing/drawing_testing.h"
#include "mainwin/kestrel.h"
#include "panel/directory.h"
#include "tests/mainwin/kestrel_env.h"

namespace {

// Selects the item and paints, as a user's click does.
void Select(C_Kestrel& k, const char* name) {
    const Ref<C_Directory> view = Ref_cast<C_Directory>(k.Current_content());
    view->Selected.Clear();
    view->Select_item(view->Position_of(Str(name)));
    k.Table->Invalidate();
    k.Process_messages();
}

// The window's own ticks until the item's previewer holds its picture.
Ref<C_Preview_image> Wait_for_picture(C_Kestrel& k, const std::string& path) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    Ref<C_Preview_image> p;
    while (std::chrono::steady_clock::now() < until) {
        p = Ref_cast<C_Preview_image>(k.Find_cached_preview(Str(path)));
        if (!p.Is_null() && p->Has_picture && !k.Timer_check_preview->Enabled()) break;
        k.Check_preview_tick();
        k.Process_messages();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    k.Process_messages();
    return p;
}

void Save(C_Kestrel& k, const char* name) {
    k.Process_messages();
    std::filesystem::create_directories(KX_RENDER_DIR);
    EXPECT_TRUE(C_QX9_form::Grab_to_png(k.native_handle, std::string(KX_RENDER_DIR) + "/" + name));
}

}  // namespace

TEST(Preview_window, A_picture_then_a_video_show_in_the_panel) {
    Started s;
    C_Kestrel& k = s.k();
    s.f->Resize(1100, 640);
    const std::string folder = s.home.Path() + "/show/";
    std::filesystem::create_directories(folder);
    ASSERT_TRUE(Testing_write_picture(Str(folder + "a.jpg"), "jpeg", 1600, 900));
    k.Open_folder(Str(folder), false, 0);
    Settle_listings(k);

    Select(k, "a.jpg");
    const Ref<C_Preview_image> image = Wait_for_picture(k, folder + "a.jpg");
    ASSERT_FALSE(image.Is_null());
    EXPECT_TRUE(image->Has_picture);
    EXPECT_GT(image->Rect.width, 100.0) << "the panel gave the preview its area";
    Save(k, "preview_image.png");

    const Str ffmpeg = Program_find("ffmpeg");
    if (ffmpeg.Empty()) GTEST_SKIP() << "ffmpeg is not installed: the video part is not tried";
    DynAStr a;
    for (const char* arg : {"-nostdin", "-loglevel", "error", "-f", "lavfi", "-i", "testsrc=size=320x240:rate=1",
                            "-t", "400", "-y"})
        a.Append(Str(arg));
    a.Append(Str(folder + "v.mp4"));
    ASSERT_EQ(Run_wait_exit_code(ffmpeg, a), 0);
    k.Refresh_tick_step();
    Settle_listings(k);
    Select(k, "v.mp4");
    const Ref<C_Preview_image> video = Wait_for_picture(k, folder + "v.mp4");
    ASSERT_FALSE(Ref_cast<C_Preview_video>(video).Is_null());
    EXPECT_EQ(video->Picture->Width, 512);
    EXPECT_EQ(video->Picture->Height, 384);
    Save(k, "preview_video.png");
}
