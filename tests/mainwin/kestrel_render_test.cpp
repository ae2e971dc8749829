// Pictures of the main window on a small fixture home, for a person to look
// at (build/renders): wide and narrow, with the split view on and off.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "gui/native/qx9_form.h"
#include "mainwin/kestrel.h"
#include "tests/common/temp_dir.h"
#include "tests/mainwin/kestrel_env.h"

namespace {

// A home with a few folders and files of different kinds.
void Fill_home(const class Temp_dir& home) {
    for (const char* d : {"Documents", "Downloads", "Music", "Pictures", "Projects", ".config"})
        std::filesystem::create_directories(home.Path() + "/" + d);
    home.Write("notes.txt", "A few notes\n");
    // The contents are filler, and photo.jpg is no real picture: only names and sizes matter here.
    home.Write("report.pdf", std::string(48000, 'x'));
    home.Write("photo.jpg", std::string(1200000, 'x'));
    home.Write(".bashrc", "alias ll='ls -l'\n");
    home.Write("Downloads/movie.mkv.part", std::string(5000, 'x'));
    home.Write("Projects/build.sh", "#!/bin/sh\n");
}

// The listings have to be there before the controls are placed and updated. The messages are
// processed last, so that the repaints asked for just before are done when Save takes the picture.
void Settle(Kestrel_fixture& f) {
    Settle_listings(*f.window);
    f.window->Place_address_row();
    f.window->Update_controls();
    f.window->Table->Invalidate();
    f.window->Table_2->Invalidate();
    f.window->Process_messages();
}

// Only the writing of the file is checked. Nothing is compared with an earlier picture.
void Save(Kestrel_fixture& f, const char* name) {
    std::filesystem::create_directories(KX_RENDER_DIR);
    EXPECT_TRUE(C_QX9_form::Grab_to_png(f.window->native_handle, std::string(KX_RENDER_DIR) + "/" + name));
}

TEST(Render_tool, Main_window_wide_and_narrow_with_the_split_view_on_and_off) {
    class Temp_dir home;
    Fill_home(home);
    const std::string old_home = std::getenv("HOME");
    setenv("HOME", home.Path().c_str(), 1);
    {
        // HOME already points to the small home when the window is made. The block ends the window
        // before HOME is put back and the folder goes away.
        Kestrel_fixture f;
        f.Resize(600, 400);
        Settle(f);
        EXPECT_TRUE(f.window->Split_view_on());
        Save(f, "kestrel_wide_split.png");
        // The same window is made narrow, so the pictures also show how a change of size lays out
        // the controls again.
        f.Resize(240, 400);
        Settle(f);
        Save(f, "kestrel_narrow_split.png");
        f.window->Toggle_split_view();
        EXPECT_FALSE(f.window->Split_view_on());
        f.Resize(600, 400);
        Settle(f);
        Save(f, "kestrel_wide.png");
        f.Resize(240, 400);
        Settle(f);
        Save(f, "kestrel_narrow.png");
    }
    setenv("HOME", old_home.c_str(), 1);
}

}  // namespace
