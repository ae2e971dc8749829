// The audio player in a real main window: chosen for an audio file, played,
// shown by the tab's wave and the stop button, stopped by it, and resumed
// from a saved session.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include <unistd.h>

#include "base/settings/config.h"
#include "base/system/process.h"
#include "base/system/sound.h"
#include "base/time/date_time.h"
#include "draw/paint_turtle.h"
#include "gui/native/qx9_form.h"
#include "gui/native/testing/native_testing.h"
#include "panel/directory.h"
#include "preview/preview.h"
#include "tests/mainwin/kestrel_env.h"
#include "tests/preview/audio/recording_sound.h"
#include "tests/common/wait.h"

namespace {

double g_now_ms = 0;
Date_time Test_clock() { return Date_time_from_ms(g_now_ms); }

// An MP3-named file whose last 128 bytes are an ID3v1 block.
std::string Mp3_with_tag() {
    std::string block(128, '\0');
    block.replace(0, 3, "TAG");
    block.replace(3, 14, "Morning Chorus");
    block.replace(33, 11, "The Finches");
    block.replace(63, 9, "Dawn Song");
    block.replace(93, 4, "2021");
    block.replace(97, 16, "Recorded outside");
    block[127] = 12;  // Other
    return std::string(4000, '\x55') + block;
}

Ref<C_Preview_audio> Player_in(C_Kestrel& k) {
    for (const Ref<C_Preview>& p : k.Previews) {
        const Ref<C_Preview_audio> a = Ref_cast<C_Preview_audio>(p);
        if (!a.Is_null()) return a;
    }
    return Ref<C_Preview_audio>();
}

// Selects the file in the current panel and paints, which makes its previewer.
void Show(C_Kestrel& k, const std::string& name) {
    const Ref<C_Directory> view = Ref_cast<C_Directory>(k.Current_content());
    view->Selected.Clear();
    view->Select_item(view->Position_of(Str(name)));
    k.Table->Invalidate();
    k.Process_messages();
}

void Render(C_Kestrel& k, const char* file) {
    std::filesystem::create_directories(KX_RENDER_DIR);
    k.Table->Invalidate();
    k.Process_messages();
    EXPECT_TRUE(C_QX9_form::Grab_to_png(k.native_handle, Str(std::string(KX_RENDER_DIR "/") + file)));
}

}  // namespace

class Kestrel_player : public ::testing::Test {
protected:
    std::shared_ptr<Recording_sound> rec = std::make_shared<Recording_sound>();
    std::shared_ptr<Sound_backend> old_sound;
    Date_time_clock old_clock = nullptr;
    void SetUp() override {
        old_sound = Sound_backend_set(rec);
        g_now_ms = Date_time_to_ms(Date_time_from_ymd(2026, 4, 1));
        old_clock = Date_time_clock_set(&Test_clock);
        C_Preview_audio::Set_playing(false);
    }
    void TearDown() override {
        C_Preview_audio::Set_playing(false);
        Date_time_clock_set(old_clock);
        Sound_backend_set(old_sound);
    }
};

TEST_F(Kestrel_player, An_mp3_plays_shows_its_wave_and_stop_button_and_resumes_with_its_session) {
    Started s;
    C_Kestrel& k = s.k();
    const std::string folder = s.home.Path() + "/music/";
    s.home.Write("music/dawn.mp3", Mp3_with_tag());
    s.home.Write("music/tone.wav", Tone_wav_bytes(440, 300));
    const std::string file = folder + "dawn.mp3";
    k.Open_folder(Str(folder), false, 0);
    Settle_listings(k);
    Show(k, "dawn.mp3");
    Ref<C_Preview_audio> player = Player_in(k);
    ASSERT_FALSE(player.Is_null());
    EXPECT_EQ(player->Path.Text(), file);
    EXPECT_TRUE(k.Control_hidden(k.Stop_player_button));

    // The play control, as a click on it.
    const St_rect play = player->Control_rects.Get(2);
    player->Mouse_down(Point_make(play.x + 5, play.y + 5), 1);
    player->Mouse_up(Point_make(play.x + 5, play.y + 5), 1);
    EXPECT_TRUE(C_Preview_audio::Is_playing());
    EXPECT_FALSE(k.Control_hidden(k.Stop_player_button));
    // A job looks at the file's head first; a tick then starts it.
    EXPECT_TRUE(player->Copy_job.Wait_ended(kx_test::kHang_guard_ms));
    k.Tick_previews();
    EXPECT_FALSE(player->Copy_pending);
    const Ref<C_Directory> view = Ref_cast<C_Directory>(k.Current_content());
    EXPECT_EQ(view->Preview->Playing_file().Text(), file);  // what the tab's wave shows
    k.Set_refresh_interval();
    EXPECT_EQ(k.Timer_refresh->Interval, 100);

    g_now_ms += 500;
    rec->position[file] = 40000;  // of 100000 ms
    k.Tick_previews();
    EXPECT_DOUBLE_EQ(player->Position, 40.0);
    Render(k, "player_mp3.png");
    k.Save_settings();
    const std::string id = k.Session_id.Text();
    const Ref<C_Config> saved = C_Config::Open_read(C_Kestrel::Settings_root_name(), false, Str(id + "\\Player"));
    EXPECT_EQ(saved->Read_str("Playfile").Text(), file);
    EXPECT_DOUBLE_EQ(saved->Read_real("Position"), 40.0);

    // The stop button pauses every player.
    k.event_sender = k.Stop_player_button;
    k.On_click();
    k.event_sender = Ref<C_Control>();
    EXPECT_FALSE(C_Preview_audio::Is_playing());
    EXPECT_TRUE(k.Control_hidden(k.Stop_player_button));

    Show(k, "tone.wav");
    EXPECT_EQ(Player_in(k)->Path.Text(), folder + "tone.wav");
    Render(k, "player_wav.png");

    // The session loaded again plays the saved file from 40 %.
    k.Previews.Clear();
    rec->sent.clear();
    k.Load_settings(Str(id));
    EXPECT_TRUE(C_Preview_audio::Is_playing());
    EXPECT_EQ(Player_in(k)->Path.Text(), file);
    EXPECT_TRUE(Player_in(k)->Copy_job.Wait_ended(kx_test::kHang_guard_ms));
    k.Tick_previews();  // the job has looked at the file: it starts at the saved place
    EXPECT_NE(std::find(rec->sent.begin(), rec->sent.end(), "seek " + file + " to 40000 wait"), rec->sent.end());
    k.Stop_other_audio(Ref<QX9_object>());
}

