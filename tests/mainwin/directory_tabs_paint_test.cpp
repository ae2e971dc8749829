// The folder views' tabs on the real main window: each tab in its folder's
// colour, the current one white with its colour as a mark and a bar under it,
// the sound wave on the tab whose folder holds the file being played.
#include <gtest/gtest.h>

#include <filesystem>

#include "gui/native/qx9_form.h"
#include "panel/directory.h"
#include "tests/common/temp_dir.h"
#include "tests/mainwin/kestrel_env.h"

namespace {

Str g_playing;
Str Stand_in_player(C_Directory& view) { return view.Path == Str(std::string(g_playing.View().substr(0, g_playing.View().rfind('/') + 1))) ? g_playing : Str(); }

// The wave reads the player through this seam; the stand-in plays `g_playing`.
struct Player_guard {
    Str (*old)(C_Directory&);
    explicit Player_guard(const Str& file) {
        g_playing = file;
        old = C_Directory::Playing_audio_file;
        C_Directory::Playing_audio_file = &Stand_in_player;
    }
    ~Player_guard() { C_Directory::Playing_audio_file = old; }
};

void Settle(Kestrel_fixture& k) {
    Settle_listings(*k.window);
    k.window->Tabs->Invalidate();
    k.window->Process_messages();
}

}  // namespace

TEST(Directory_tabs_paint, Folder_colours_current_mark_bar_and_wave) {
    Temp_dir music, work;
    music.Write("song.mp3", "x");
    work.Write("plan.txt", "x");
    Kestrel_fixture k;
    k.Resize(640, 300);
    k.window->Add_tab(k.window->New_folder_content(Str(music.Path() + "/")));
    k.window->Add_tab(k.window->New_folder_content(Str(work.Path() + "/")));
    k.window->Select_tab(k.window->Tabs->Item_count() - 1);
    const Player_guard player(Str(music.Path() + "/song.mp3"));
    Settle(k);

    const Ref<C_Paint_tabs> tabs = k.window->Tabs;
    const int64_t active = tabs->Active_tab();
    const Ref<C_Directory> current = Ref_cast<C_Directory>(k.window->Current_content());
    ASSERT_FALSE(current.Is_null());
    EXPECT_NEAR(current->Active_tab_left, tabs->Tab_left(active), 0.1);
    EXPECT_EQ(tabs->Marks.Get(active), 1);
    EXPECT_EQ(tabs->Mark_color, k.window->Dir_color(current->Path));
    std::filesystem::create_directories(KX_RENDER_DIR);
    EXPECT_TRUE(C_QX9_form::Grab_to_png(k.window->native_handle, std::string(KX_RENDER_DIR) + "/tabs_wave.png"));
    k.window->Set_dark_theme(true);
    Settle(k);
    EXPECT_TRUE(C_QX9_form::Grab_to_png(k.window->native_handle, std::string(KX_RENDER_DIR) + "/tabs_wave_dark.png"));
}
