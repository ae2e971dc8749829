// At rest the window paints nothing: a folder listed whole and watched, its
// ticks going on, leaves every painted control of the window as it was. A
// sound row beside its side preview rests as a text row does: its player
// asks neither the media layer nor the display server anything, and no timer
// but the refresh runs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/system/sound.h"
#include "base/time/date_time.h"
#include "draw/paint_tabs.h"
#include "draw/paint_table.h"
#include "gui/native/testing/native_testing.h"
#include "mainwin/kestrel.h"
#include "panel/directory.h"
#include "preview/preview.h"
#include "tests/common/wait.h"
#include "tests/mainwin/kestrel_env.h"
#include "tests/preview/audio/recording_sound.h"

namespace {

double g_idle_clock_ms = 0;
Date_time Idle_clock() { return Date_time_from_ms(g_idle_clock_ms); }

// The refresh timer's tick, as its event brings it.
void Refresh_tick(C_Kestrel& k) {
    k.event_sender = k.Timer_refresh;
    k.Timer_tick();
    k.event_sender = Ref<C_Control>();
}

// Ticks until the current folder view is listed whole and its watch rests.
Ref<C_Directory> Listed_at_rest(C_Kestrel& k) {
    const Ref<C_Directory> d = Ref_cast<C_Directory>(k.Current_content());
    EXPECT_FALSE(d.Is_null());
    EXPECT_TRUE(kx_test::Wait_until([&] { return d->Listing_complete && d->Cached->Scan->Resting(); }, [&] {
        Refresh_tick(k);
        k.Process_messages();
    }));
    return d;
}

// Holds the window at rest on the settable clock: `settle` ticks first, then
// `ticks` more, each checked by `check(tick)` before its messages run.
template <class Check>
void Rest(C_Kestrel& k, int settle, int ticks, Check check) {
    g_idle_clock_ms = Date_time_to_ms(Date_time_now());
    const Date_time_clock old = Date_time_clock_set(&Idle_clock);
    for (int i = 0; i < settle; ++i) {
        g_idle_clock_ms += 300;
        Refresh_tick(k);
        k.Process_messages();
    }
    for (int i = 0; i < ticks; ++i) {
        g_idle_clock_ms += 300;
        Refresh_tick(k);
        check(i);
        k.Process_messages();
    }
    Date_time_clock_set(old);
}

struct Box {
    const char* name;
    Ref<C_Paintbox> box;
};

std::vector<Box> Painted_boxes(C_Kestrel& k) {
    return {{"table", k.Table}, {"table 2", k.Table_2}, {"status", k.Status_box},
            {"filters", k.Filters_box}, {"tabs", k.Tabs}, {"sizer", k.Sizer_box}};
}

}  // namespace

TEST(Idle_paint, A_window_at_rest_over_a_listed_folder_paints_nothing) {
    Started s;
    C_Kestrel& k = s.k();
    const std::string folder = s.home.Path() + "/many/";
    for (int i = 0; i < 300; ++i) s.home.Write("many/f" + std::to_string(i) + ".txt", "x");
    k.Open_in_place(Str(folder));
    ASSERT_FALSE(Listed_at_rest(k).Is_null());
    const std::vector<Box> boxes = Painted_boxes(k);
    Rest(k, 10, 20, [&](int i) {
        for (const Box& b : boxes) EXPECT_EQ(b.box->Repaint_requested, 0) << b.name << " at tick " << i;
    });
}

TEST(Idle_paint, A_sound_row_at_rest_beside_its_preview_paints_and_asks_nothing) {
    const auto media = std::make_shared<Recording_sound>();
    const std::shared_ptr<Sound_backend> old_media = Sound_backend_set(media);
    C_Preview_audio::Set_playing(false);
    {
        Started s;
        C_Kestrel& k = s.k();
        const std::string folder = s.home.Path() + "/sounds/";
        s.home.Write("sounds/tone.wav", Tone_wav_bytes(440, 300));
        s.home.Write("sounds/notes.txt", "a line\n");
        k.Open_in_place(Str(folder));
        const Ref<C_Directory> d = Listed_at_rest(k);
        ASSERT_FALSE(d.Is_null());
        d->Selected.Clear();
        d->Select_item(d->Position_of(Str("tone.wav")));
        k.Table->Invalidate();
        k.Process_messages();  // the paint makes the side preview's player
        const Ref<C_Preview_audio> player = Ref_cast<C_Preview_audio>(d->Preview);
        ASSERT_FALSE(player.Is_null());
        EXPECT_TRUE(player->Tag_job.Wait_ended(kx_test::kHang_guard_ms));

        const std::vector<Box> boxes = Painted_boxes(k);
        Rest(k, 10, 0, [](int) {});
        media->sent.clear();
        const int64_t queries = Testing_keyboard_queries();
        Rest(k, 0, 20, [&](int i) {
            for (const Box& b : boxes) EXPECT_EQ(b.box->Repaint_requested, 0) << b.name << " at tick " << i;
        });
        EXPECT_EQ(d->Preview.Get(), player.Get());
        EXPECT_TRUE(media->sent.empty()) << media->sent.front();
        EXPECT_EQ(Testing_keyboard_queries(), queries);
        // Of the window's timers only the refresh runs, at its resting pace.
        EXPECT_FALSE(k.Timer_hint->Enabled());
        EXPECT_FALSE(k.Timer_check_preview->Enabled());
        EXPECT_FALSE(k.Timer_menu->Enabled());
        EXPECT_FALSE(k.Timer_invalidate->Enabled());
        EXPECT_TRUE(k.Timer_refresh->Enabled());
        EXPECT_EQ(k.Timer_refresh->Interval, 300);
    }
    Sound_backend_set(old_media);
}

// A folder entered from its row: the preview of that row, which the window's
// cache keeps, rests with the view it was shown in and lets go of the
// catalogue of every name its scanner held (the panel lists the folder now).
TEST(Idle_paint, A_folder_entered_from_its_row_lets_its_preview_rest_with_no_catalogue) {
    Started s;
    C_Kestrel& k = s.k();
    const std::string top = s.home.Path() + "/top/";
    for (int i = 0; i < 1500; ++i) s.home.Write("top/big/f" + std::to_string(i) + ".txt", "x");
    k.Open_in_place(Str(top));
    const Ref<C_Directory> d = Listed_at_rest(k);
    ASSERT_FALSE(d.Is_null());
    d->Selected.Clear();
    d->Select_item(d->Position_of(Str("big/")));
    k.Table->Invalidate();
    k.Process_messages();  // the paint makes the side preview of the folder
    const Ref<C_Preview_dir> preview = Ref_cast<C_Preview_dir>(d->Preview);
    ASSERT_FALSE(preview.Is_null());
    ASSERT_TRUE(kx_test::Wait_until([&] { return preview->Scan_done; }, [&] {
        Refresh_tick(k);
        k.Process_messages();
    }));
    EXPECT_EQ(preview->Scan->Catalogue_count(), 1500);

    k.Open_in_place(Str(top + "big/"));
    ASSERT_FALSE(Listed_at_rest(k).Is_null());
    EXPECT_TRUE(preview->Withdrawn);
    EXPECT_EQ(preview->Scan->Catalogue_count(), 0) << "the preview's catalogue is let go";
    EXPECT_TRUE(preview->Kept) << "what it paints is kept for its row";
    Rest(k, 0, 10, [](int) {});
    EXPECT_EQ(preview->Scan->Passes_started(), 0) << "it lists nothing while it rests";
}
