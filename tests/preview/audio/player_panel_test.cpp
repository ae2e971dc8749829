// The player's panel: where its controls lie, what a press, a drag and a
// release on each does, and files it must never open.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "draw/bitmap.h"
#include "gui/screen.h"
#include "tests/common/fault_plan.h"
#include "tests/common/slow_mount.h"
#include "tests/common/temp_dir.h"
#include "tests/preview/audio/player_host.h"
#include "tests/common/wait.h"

class Player_panel : public Player_fixture {
protected:
    // The rectangle handed to the paint: the controls start 6 points inside.
    St_rect area = Rect_make(10, 20, 300, 150);

    void SetUp() override {
        Player_fixture::SetUp();
        Use("a.mp3");
    }
    void Use(const std::string& name) {
        dir.Write(name, "RIFF");
        a->Path = Str(folder + name);
        a->Paint(Ref<C_Canvas>(), area);
    }
    void Press(double x, double y) { a->Mouse_down(Point_make(x, y), 1); }
    void Move(double x, double y) { a->Mouse_move(Point_make(x, y), 1); }
    void Release(double x, double y) { a->Mouse_up(Point_make(x, y), 1); }
};

TEST_F(Player_panel, Presses_find_the_control_under_them) {
    struct Case {
        double x, y;
        int32_t control;
    } cases[] = {
        {16, 26, 0},  {36, 46, 0},   // both corners of the first control belong to it
        {40, 30, 1},  {64, 30, 2},  {16, 50, 3}, {304, 70, 3}, {305, 70, -1}, {88, 30, 4},
        {152, 30, 5}, {176, 40, 6}, {37, 30, -1}, {200, 30, -1}, {16, 71, -1},
    };
    for (const Case& c : cases) {
        a->Pressed_control = -1;
        host->shared = Player_shared();
        C_Preview_audio::Set_playing(false);
        Press(c.x, c.y);
        EXPECT_EQ(a->Pressed_control, c.control) << c.x << "," << c.y;
        Release(c.x, c.y);
        EXPECT_EQ(a->Pressed_control, -1);
    }
}

TEST_F(Player_panel, Next_stops_on_the_press_and_changes_track_on_the_release) {
    for (const char* n : {"a.mp3", "b.mp3"}) {
        panel->Visible.Append(panel->Names.Count());
        panel->Names.Append(Str(n));
        panel->Items.Append(File_info_rec());
    }
    dir.Write("b.mp3", "RIFF");
    a->Play();
    Press(40, 30);
    EXPECT_FALSE(C_Preview_audio::Is_playing());
    EXPECT_EQ(a->Path.Text(), folder + "a.mp3");
    Release(40, 30);
    EXPECT_TRUE(C_Preview_audio::Is_playing());
    EXPECT_EQ(a->Path.Text(), folder + "b.mp3");
}

TEST_F(Player_panel, The_position_bar_seeks_and_starts_except_for_midi) {
    // A press at a quarter of the bar (x 16, width 288) plays from there.
    Press(16 + 72, 50);
    EXPECT_TRUE(C_Preview_audio::Is_playing());
    bool sought = false;
    for (const std::string& s : rec->sent) sought |= s == "seek " + folder + "a.mp3 to 25000 wait";
    EXPECT_TRUE(sought);
    Release(16 + 72, 50);

    C_Preview_audio::Set_playing(false);
    Use("tune.mid");
    rec->sent.clear();
    a->Position = 0;
    Press(16 + 144, 50);
    Move(16 + 200, 50);
    EXPECT_EQ(a->Position, 0);
    EXPECT_FALSE(C_Preview_audio::Is_playing());
    EXPECT_TRUE(rec->sent.empty());
}

TEST_F(Player_panel, Volume_drags_are_clamped_and_saved) {
    Press(88 + 30, 30);  // the wedge starts at 88 and is 60 wide
    EXPECT_DOUBLE_EQ(host->shared.Volume, 50);
    Move(400, 30);
    EXPECT_DOUBLE_EQ(host->shared.Volume, 100);
    Move(-50, 30);
    EXPECT_DOUBLE_EQ(host->shared.Volume, 0);
    Release(-50, 30);
    EXPECT_GE(std::count(host->calls.begin(), host->calls.end(), "Save_settings"), 3);
}

TEST_F(Player_panel, Continue_and_shuffle_toggle_and_save) {
    Press(152, 30);
    Press(176, 30);
    EXPECT_FALSE(host->shared.Auto_advance);
    EXPECT_TRUE(host->shared.Random_order);
    EXPECT_EQ(std::count(host->calls.begin(), host->calls.end(), "Save_settings"), 2);
}

TEST_F(Player_panel, Tag_lines_are_read_from_an_mp3_only) {
    std::string block(128, '\0');
    block.replace(0, 3, "TAG");
    block.replace(3, 5, "Title");
    dir.Write("t.mp3", std::string(1000, 'x') + block);
    dir.Write("t.wav", std::string(1000, 'x') + block);
    Ref<C_Bitmap> bitmap = C_Bitmap::Create_sized(320, 180, 32);
    a->Path = Str(folder + "t.wav");
    a->Paint(bitmap->Canvas(), area);
    EXPECT_EQ(a->Tag_bytes.Count(), 0);
    a->Path = Str(folder + "t.mp3");
    a->Paint(bitmap->Canvas(), area);
    ASSERT_TRUE(a->Tag_job.Wait_ended(kx_test::kHang_guard_ms));
    a->Timer_tick();
    EXPECT_EQ(a->Tag_bytes.Count(), 128);
    EXPECT_EQ(a->Tag_bytes.Get(3), 'T');
}

// On a mount that hangs the tag and the file's presence are asked of jobs:
// neither the paint nor a tick waits for it, and the answers come later.
TEST_F(Player_panel, A_file_on_a_slow_mount_is_looked_at_by_jobs) {
    class Temp_dir backing;
    std::string block(128, '\0');
    block.replace(0, 3, "TAG");
    block.replace(3, 5, "Title");
    backing.Write("t.mp3", std::string(1000, 'x') + block);
    Slow_mount mount(backing.Path());
    if (!mount.Available()) GTEST_SKIP() << mount.Why_not();
    Ref<C_Bitmap> bitmap = C_Bitmap::Create_sized(320, 180, 32);
    a->Path = Str(mount.Path() + "/t.mp3");
    mount.Set_wait(3000);
    const int calls = mount.Calls_from();
    a->Paint(bitmap->Canvas(), area);
    a->Timer_tick();
    EXPECT_EQ(mount.Calls_from(), calls) << "the paint waited for the mount";
    mount.Set_wait(0);
    ASSERT_TRUE(a->Tag_job.Wait_ended(kx_test::kHang_guard_ms));
    a->Timer_tick();
    EXPECT_EQ(a->Tag_bytes.Count(), 128);

    // Gone while it plays: a tick asks, a later one stops the player (the
    // mount's kernel cache may answer for a second more).
    C_Preview_audio::Set_playing(true);
    std::filesystem::remove(backing / "t.mp3");
    kx_test::Wait_until([&] { return !C_Preview_audio::Is_playing(); }, [&] {
        a->Timer_tick();
        ASSERT_TRUE(a->Gone_check.Wait_ended(kx_test::kHang_guard_ms));
        a->Timer_tick();
    });
    EXPECT_FALSE(C_Preview_audio::Is_playing());
}

TEST_F(Player_panel, A_fifo_named_like_audio_is_never_opened) {
    const std::string fifo = folder + "x.mp3";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::atomic<bool> writer_opened{false};
    std::thread writer([&] {
        const int fd = open(fifo.c_str(), O_WRONLY);  // waits until someone reads
        writer_opened = true;
        if (fd >= 0) close(fd);
    });
    // Every open of the FIFO through the system layer is seen before it is made.
    std::atomic<int> opens{0};
    Fault_plan_scope plan({Count_calls(kx_os::Call::Open, fifo, opens)});
    Ref<C_Bitmap> bitmap = C_Bitmap::Create_sized(320, 180, 32);
    a->Path = Str(fifo);
    a->Paint(bitmap->Canvas(), area);
    a->Play();
    kx_test::Wait_until([&] { return !a->Copy_pending; }, [&] {
        a->Copy_job.Wait_ended(20);
        a->Timer_tick();
    });
    EXPECT_EQ(opens, 0);
    EXPECT_FALSE(writer_opened.load());
    // Let the writer go.
    const int r = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    writer.join();
    if (r >= 0) close(r);
}
