// Previews in a real main window: selecting a picture and a video in a
// folder shows them in the panel's side area.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>
#include <unistd.h>
#include <vector>

#include "base/settings/config.h"
#include "base/system/process.h"
#include "base/system/sound.h"
#include "base/time/date_time.h"
#include "gui/native/testing/native_testing.h"
#include "preview/preview.h"
#include "preview/preview_config.h"
#include "gui/native/qx9_form.h"
#include "gui/native/testing/drawing_testing.h"
#include "mainwin/kestrel.h"
#include "mainwin/kestrel_previews.h"
#include "panel/directory.h"
#include "tests/mainwin/kestrel_env.h"
#include "tests/preview/audio/recording_sound.h"
#include "tests/common/wait.h"

namespace {

// Selects the item and paints, as a user's click does.
void Select(C_Kestrel& k, const char* name) {
    const Ref<C_Directory> view = Ref_cast<C_Directory>(k.Current_content());
    view->Selected.Clear();
    view->Select_item(view->Position_of(Str(name)));
    k.Table->Invalidate();
    k.Process_messages();
    // The item is looked at by jobs: the paint after their answers chooses its previewer.
    kx_test::Wait_until([] { return !Preview_lookups_pending(); }, [&k] { k.Process_messages(); });
    k.Table->Invalidate();
    k.Process_messages();
}

// The window's own ticks until the item's previewer holds its picture.
Ref<C_Preview_image> Wait_for_picture(C_Kestrel& k, const std::string& path) {
    const auto until = std::chrono::steady_clock::now() + kx_test::kHang_guard;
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
    const Str ffmpeg = Program_find("ffmpeg");
    if (!ffmpeg.Empty()) {
        DynAStr a;
        for (const char* arg : {"-nostdin", "-loglevel", "error", "-f", "lavfi", "-i", "testsrc=size=320x240:rate=1",
                                "-t", "400", "-y"})
            a.Append(Str(arg));
        a.Append(Str(folder + "v.mp4"));
        ASSERT_EQ(Run_wait_exit_code(ffmpeg, a), 0);
    }
    k.Open_folder(Str(folder), false, 0);
    Settle_listings(k);

    Select(k, "a.jpg");
    const Ref<C_Preview_image> image = Wait_for_picture(k, folder + "a.jpg");
    ASSERT_FALSE(image.Is_null());
    EXPECT_TRUE(image->Has_picture);
    EXPECT_GT(image->Rect.width, 100.0) << "the panel gave the preview its area";
    Save(k, "preview_image.png");

    if (ffmpeg.Empty()) GTEST_SKIP() << "ffmpeg is not installed: the video part is not tried";
    Select(k, "v.mp4");
    const Ref<C_Preview_image> video = Wait_for_picture(k, folder + "v.mp4");
    ASSERT_FALSE(Ref_cast<C_Preview_video>(video).Is_null());
    EXPECT_EQ(video->Picture->Width, 512);
    EXPECT_EQ(video->Picture->Height, 384);
    Save(k, "preview_video.png");
}

namespace {

// A previewer of the kind in the cache for the path, else the null one.
template <class T>
Ref<T> Cached(C_Kestrel& k, const std::string& path) {
    return Ref_cast<T>(k.Find_cached_preview(Str(path)));
}

// Runs the command; `act` runs on the dialog it opened, from its modal loop.
template <class T, class F>
bool Run_dialog(C_Kestrel& k, const char* command, F&& act) {
    bool ran = false;
    Testing_timer later(50, [&] {
        const Ref<T> d = Ref_cast<T>(k.modal_child);
        if (d.Is_null()) return;
        ran = true;
        act(d);
    });
    Testing_timer safety(3000, [] { Testing_close_modal(); });
    k.Dialog_command(Str(command));
    return ran;
}

// A player that notes being stopped.
bool g_stopped = false;

}  // namespace

KX_DECLARE(Noting_player)
class Noting_player : public C_Preview_audio {
    KX_CLASS(Noting_player)
public:
    void Stop() override { g_stopped = true; }  // null-safe
};
KX_DEFINE(Noting_player)

namespace {

// This process's children that have ended and are not reaped yet.
std::vector<int> Zombie_children() {
    std::vector<int> out;
    const std::string self = std::to_string(getpid());
    for (const auto& e : std::filesystem::directory_iterator("/proc")) {
        std::ifstream in(e.path() / "stat");
        std::string line;
        if (!std::getline(in, line)) continue;
        // "pid (name) state ppid ...": the name may hold blanks and parentheses.
        const size_t close = line.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream rest(line.substr(close + 1));
        std::string state, ppid;
        rest >> state >> ppid;
        if (state == "Z" && ppid == self) out.push_back(std::stoi(line));
    }
    return out;
}

}  // namespace

// A few seconds of video from ffmpeg, as a user makes one, the only row
// selected: the frame comes through the window's own timers even when the
// preview check's timer stops, and every ffmpeg run is reaped as it ends
// (a zombie child never outlives the next look). A file with no picture
// gets a line saying why.
TEST(Preview_window, A_short_video_gets_its_frame_from_the_window_timers) {
    const Str ffmpeg = Program_find("ffmpeg");
    if (ffmpeg.Empty()) GTEST_SKIP() << "ffmpeg is not installed: the video preview is not tried";
    Started s;
    C_Kestrel& k = s.k();
    s.f->Resize(1100, 640);
    const std::string folder = s.home.Path() + "/clips/";
    std::filesystem::create_directories(folder);
    for (const auto& [name, input] : {std::pair<const char*, const char*>{"v.mp4", "testsrc=duration=4:size=320x240:rate=25"},
                                      {"sound.mp4", "sine=duration=1"}}) {
        DynAStr a;
        for (const char* arg : {"-nostdin", "-loglevel", "error", "-f", "lavfi", "-i", input, "-pix_fmt", "yuv420p", "-y"})
            a.Append(Str(arg));
        if (std::string_view(name) == "sound.mp4") a.Delete_range(a.Count() - 3, 2);  // no picture format
        a.Append(Str(folder + name));
        ASSERT_EQ(Run_wait_exit_code(ffmpeg, a), 0) << name;
    }
    k.Open_folder(Str(folder), false, 0);
    Settle_listings(k);
    struct Case {
        const char* name;
        bool frame;
    } const cases[] = {{"v.mp4", true}, {"sound.mp4", false}};
    for (const Case& c : cases) {
        Select(k, c.name);
        Ref<C_Preview_video> video = Cached<C_Preview_video>(k, folder + c.name);
        ASSERT_FALSE(video.Is_null()) << c.name;
        k.Timer_check_preview->Set_enabled(false);
        const auto until = std::chrono::steady_clock::now() + kx_test::kHang_guard;
        std::map<int, std::chrono::steady_clock::time_point> zombie_since;
        while (std::chrono::steady_clock::now() < until && !video->Has_picture && !video->Load_failed) {
            k.Process_messages();
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            const auto now = std::chrono::steady_clock::now();
            for (int pid : Zombie_children()) {
                const auto seen = zombie_since.emplace(pid, now).first->second;
                EXPECT_LT(now - seen, std::chrono::milliseconds(500)) << "child " << pid << " is not reaped";
            }
        }
        EXPECT_EQ(video->Has_picture, c.frame) << c.name << ": " << video->Failure.Text();
        if (c.frame) {
            // testsrc is 320 x 240; only the frame at one second exists.
            EXPECT_EQ(video->Picture->Width, 256);
            EXPECT_EQ(video->Picture->Height, 192);
        } else {
            EXPECT_FALSE(video->Failure.Empty());
        }
        Testing_text_probe_start();
        k.Table->Invalidate();
        k.Process_messages();
        std::string drawn;
        for (const Testing_text_drawn& t : Testing_text_probe_stop()) drawn += t.text + " ";
        if (!c.frame) {
            EXPECT_NE(drawn.find("The video has no picture."), std::string::npos) << "the reason is drawn: " << drawn;
        }
        Save(k, c.frame ? "preview_short_video.png" : "preview_video_no_picture.png");
    }
}

TEST(Preview_window, Text_description_and_folder_previews_show_in_the_panel) {
    Started s;
    C_Kestrel& k = s.k();
    s.f->Resize(1000, 700);
    const std::string folder = s.home.Path() + "/docs/";
    std::string text;
    for (int i = 1; i <= 60; ++i)
        text += "Line " + std::to_string(i) + (i % 7 == 2 ? " and a line long enough to wrap onto further rows, with a mark at the start of each of them" + std::string(200, '~') : "") + "\n";
    s.home.Write("docs/notes.txt", text);
    s.home.Write("docs/photo.dat", "binary");
    s.home.Write("docs/descript.ion", "photo.dat A description of the photo\n  taken at dawn\n  on the hill\n");
    for (const char* n : {"inner/a.txt", "inner/b.txt", "inner/c.jpg", "inner/d.png", "inner/sub/x"}) s.home.Write(std::string("docs/") + n, "x");
    k.Open_folder(Str(folder), false, 0);
    Settle_listings(k);

    Select(k, "notes.txt");
    const Ref<C_Preview_text> t = Cached<C_Preview_text>(k, folder + "notes.txt");
    ASSERT_FALSE(t.Is_null());
    // The text is read by a job: the window's timers take its lines and paint them.
    const auto until = std::chrono::steady_clock::now() + kx_test::kHang_guard;
    while ((t->Busy || t->Shown_lines == 0) && std::chrono::steady_clock::now() < until) {
        k.Process_messages();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(t->Lines.Count(), 60);
    EXPECT_GT(t->Shown_lines, 5);
    EXPECT_LT(t->Shown_lines, 60) << "the scroll bar shows";
    bool continued = false;
    for (const Text_row& r : t->Rows) continued = continued || r.Continued;
    EXPECT_TRUE(continued);
    // A double click copies a word and shows the notice.
    t->Double_click(Point_make(t->Rows.Get(0).Bounds.x + 1, t->Rows.Get(0).Bounds.y + 2), 1);
    k.Table->Invalidate();
    k.Process_messages();
    EXPECT_TRUE(t->Notice_shown);
    Save(k, "preview_text.png");

    Select(k, "photo.dat");
    const Ref<C_Preview_descr> d = Cached<C_Preview_descr>(k, folder + "photo.dat");
    ASSERT_FALSE(d.Is_null());
    EXPECT_EQ(d->Lines.Count(), 3);
    Save(k, "preview_descr.png");

    Select(k, "inner/");
    Ref<C_Preview_dir> dir = Cached<C_Preview_dir>(k, folder + "inner/");
    ASSERT_FALSE(dir.Is_null());
    kx_test::Wait_until([&] { return dir->Scan_done; }, [&] {
        k.Tick_previews();
        k.Process_messages();
    });
    k.Table->Invalidate();
    k.Process_messages();
    ASSERT_GE(dir->Shown_texts.Count(), 3);
    EXPECT_EQ(dir->Shown_texts.Get(1).Text(), "Dir-s: 1");
    EXPECT_EQ(dir->Shown_texts.Get(2).Text(), "Files: 4 (4 Bytes)");
    Save(k, "preview_dir.png");
}

TEST(Preview_window, Preview_settings_apply_at_once_and_the_size_limit_opens_big_pictures) {
    Started s;
    C_Kestrel& k = s.k();
    const std::string folder = s.home.Path() + "/set/";
    s.home.Write("set/a.txt", "some text");
    std::filesystem::create_directories(folder);
    // A 3 MiB picture: over the 2048 KB limit.
    ASSERT_TRUE(Testing_write_picture(Str(folder + "big.bmp"), "bmp", 1100, 960));
    ASSERT_GT(std::filesystem::file_size(folder + "big.bmp"), 3u * 1024 * 1024 - 1);
    k.Open_folder(Str(folder), false, 0);
    Settle_listings(k);

    Select(k, "a.txt");
    ASSERT_FALSE(Cached<C_Preview_text>(k, folder + "a.txt").Is_null());
    g_stopped = false;
    k.Previews.Append(Make<Noting_player>());
    EXPECT_TRUE(Run_dialog<C_Preview_config>(k, "PREVIEW", [&](const Ref<C_Preview_config>& d) {
        EXPECT_TRUE(d->Chk_texts->Checked());
        d->Chk_texts->Set_checked(false);
        EXPECT_FALSE(k.Preview_texts) << "applied at once";
        EXPECT_TRUE(g_stopped) << "a player is stopped before the cache is emptied";
        EXPECT_EQ(k.Previews.Count(), 0);
        d->Chk_audio->Set_checked(false);
        EXPECT_FALSE(k.Preview_audio);
        d->Close_with(Str("OK"));
    }));
    Select(k, "a.txt");
    EXPECT_TRUE(Cached<C_Preview_text>(k, folder + "a.txt").Is_null()) << "no text preview with texts off";
    EXPECT_TRUE(Run_dialog<C_Preview_config>(k, "PREVIEW", [&](const Ref<C_Preview_config>& d) {
        d->Close_with(Str("OK"));  // Escape: what was applied stays
    }));
    EXPECT_FALSE(k.Preview_texts);
    {
        // Saved on close: a new start has texts off, and audio on again (never stored).
        Kestrel_fixture again;
        again.window->Load_settings(k.Session_id);
        EXPECT_FALSE(again.window->Preview_texts);
        EXPECT_TRUE(again.window->Preview_audio);
    }
    k.Preview_texts = true;
    k.Preview_audio = true;

    Select(k, "big.bmp");
    EXPECT_TRUE(Cached<C_Preview_image>(k, folder + "big.bmp").Is_null());
    EXPECT_TRUE(Run_dialog<C_Set_max_size_image>(k, "MAX_SIZE_IMG_TO_PREVIEW", [&](const Ref<C_Set_max_size_image>& d) {
        d->Value->Set_text(Str("4096"));
        d->Close_with(Str("OK"));
    }));
    EXPECT_EQ(k.Max_image_to_preview, 4096);
    Select(k, "big.bmp");
    const Ref<C_Preview_image> big = Wait_for_picture(k, folder + "big.bmp");
    ASSERT_FALSE(big.Is_null());
    EXPECT_TRUE(big->Has_picture);
    k.Max_image_to_preview = 2048;
}

// The box above the preview names the selected file: a line break in the
// name shows as its mark there too, as the list shows it.
TEST(Preview_window, A_line_break_in_the_name_box_shows_as_its_mark) {
    Started s;
    C_Kestrel& k = s.k();
    s.f->Resize(1000, 500);
    const std::string folder = s.home.Path() + "/breaks/";
    s.home.Write("breaks/new\nline.txt", "some text\n");
    k.Open_folder(Str(folder), false, 0);
    Settle_listings(k);
    Select(k, "new\nline.txt");
    Testing_text_probe_start();
    k.Table->Invalidate();
    k.Process_messages();
    int64_t marked = 0;
    std::string drawn;
    for (const Testing_text_drawn& t : Testing_text_probe_stop()) {
        drawn += t.text + "|";
        if (t.text == "new\u21B5line.txt") ++marked;
    }
    EXPECT_EQ(drawn.find('\n'), std::string::npos) << drawn;
    EXPECT_EQ(drawn.find("newline.txt"), std::string::npos) << drawn;
    // The box's face and its two shadows (the list splits off the extension).
    EXPECT_GE(marked, 3) << drawn;
    Save(k, "preview_name_box_line_break.png");
}

namespace {

double g_audio_now_ms = 0;
Date_time Audio_test_clock() { return Date_time_from_ms(g_audio_now_ms); }

// The window's refresh timer going off, as its native timer makes it.
void Refresh_tick(C_Kestrel& k) {
    k.event_sender = k.Timer_refresh;
    k.On_timer();
    k.event_sender = Ref<C_Control>();
    k.Process_messages();
}

// What the window draws meanwhile: the texts of its paints.
template <class F>
std::vector<Testing_text_drawn> Drawn_during(F&& body) {
    Testing_text_probe_start();
    body();
    return Testing_text_probe_stop();
}

}  // namespace

// A selected sound file at rest asks the media layer nothing (a question
// would open the file and make its player) and paints nothing at the
// window's refresh ticks; once it plays, each tick that moves its position
// repaints it.
TEST(Preview_window, An_audio_row_at_rest_asks_and_paints_nothing_until_it_plays) {
    const auto rec = std::make_shared<Recording_sound>();
    const std::shared_ptr<Sound_backend> old_sound = Sound_backend_set(rec);
    g_audio_now_ms = Date_time_to_ms(Date_time_from_ymd(2026, 5, 1));
    const Date_time_clock old_clock = Date_time_clock_set(&Audio_test_clock);
    C_Preview_audio::Set_playing(false);
    {
        Started s;
        C_Kestrel& k = s.k();
        s.f->Resize(1000, 500);
        const std::string folder = s.home.Path() + "/sounds/";
        s.home.Write("sounds/tone.wav", Tone_wav_bytes(440, 300));
        k.Open_folder(Str(folder), false, 0);
        Settle_listings(k);
        Select(k, "tone.wav");
        const Ref<C_Preview_audio> player = Cached<C_Preview_audio>(k, folder + "tone.wav");
        ASSERT_FALSE(player.Is_null());
        // What the first paint started (the tags' job) has come and been painted.
        ASSERT_TRUE(player->Tag_job.Wait_ended(kx_test::kHang_guard_ms));
        Refresh_tick(k);
        Refresh_tick(k);
        rec->sent.clear();
        const std::vector<Testing_text_drawn> at_rest = Drawn_during([&] {
            for (int i = 0; i < 10; ++i) {
                g_audio_now_ms += 300;
                Refresh_tick(k);
            }
        });
        EXPECT_TRUE(rec->sent.empty()) << rec->sent.front();
        EXPECT_TRUE(at_rest.empty()) << at_rest.size() << " texts drawn, the first: " << at_rest.front().text;

        player->Play();
        ASSERT_TRUE(player->Copy_job.Wait_ended(kx_test::kHang_guard_ms));
        Refresh_tick(k);  // the job has looked at the file: it plays
        EXPECT_FALSE(rec->sent.empty());
        g_audio_now_ms += 500;
        rec->position[folder + "tone.wav"] = 150;  // of 300 ms
        rec->length[folder + "tone.wav"] = 300;
        const std::vector<Testing_text_drawn> playing = Drawn_during([&] { Refresh_tick(k); });
        EXPECT_DOUBLE_EQ(player->Position, 50.0);
        EXPECT_FALSE(playing.empty()) << "the moved position is painted";
        Save(k, "preview_audio_playing.png");
        k.Stop_other_audio(Ref<QX9_object>());
    }
    C_Preview_audio::Set_playing(false);
    Date_time_clock_set(old_clock);
    Sound_backend_set(old_sound);
}
