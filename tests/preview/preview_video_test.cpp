// The video previewer on small generated videos: which frames ffmpeg takes,
// the collage they make, and that names never reach a shell.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "base/settings/config.h"
#include "base/system/process.h"
#include "base/system/sysinfo.h"
#include "content/settings_root.h"
#include "draw/canvas.h"
#include "gui/native/qx9_drawing.h"
#include "gui/native/testing/drawing_testing.h"
#include "preview/preview.h"
#include "tests/common/temp_dir.h"
#include "tests/preview/waiting_writer.h"
#include "tests/common/wait.h"

// sysinfo.h has a Temp_dir function too.
using Scratch = class Temp_dir;

namespace {

// Runs the video previewer with the real ffmpeg on generated videos, and with small shell scripts
// of the same name put first on PATH to record arguments, fail or hang. The videos are made once
// for the suite in a shared folder. The FFMpeg setting is cleared around each test, so PATH
// decides which program is found unless a test writes the setting. Settle keeps calling the
// previewer until it has a collage or has failed, and Frame_files then shows whether frames were
// left in the private temporary folder.
Ref<C_Config> Ffmpeg_section() { return C_Config::Open_write(Str(kSettings_root), false, Str("FFMPEG")); }

// PATH with a folder put first, for the length of a scope.
struct Path_first {
    std::string old;
    // getenv returns null for an unset variable, and building a std::string from null is
    // undefined, hence the check. An unset PATH comes back as an empty one when the scope ends.
    explicit Path_first(const std::string& folder) : old(std::getenv("PATH") ? std::getenv("PATH") : "") {
        // The old folders stay behind the new one, so the scripts still find tools such as touch
        // and sleep.
        setenv("PATH", (folder + ":" + old).c_str(), 1);
    }
    ~Path_first() { setenv("PATH", old.c_str(), 1); }
};

// An executable shell script named ffmpeg in the folder.
void Write_stand_in(const Scratch& dir, const std::string& body) {
    const std::string path = dir.Write("ffmpeg", "#!/bin/sh\n" + body);
    // A PATH search passes over files that may not be executed.
    chmod(path.c_str(), 0755);
}

std::vector<std::string> Frame_files() {
    std::vector<std::string> out;
    // rfind with position 0 looks only at the start of the name, so this is a prefix test. It
    // finds the frames of any previewer using this folder, not just the latest one.
    for (const auto& e : std::filesystem::directory_iterator(Private_temp_dir().Text()))
        if (e.path().filename().string().rfind("KZ_", 0) == 0) out.push_back(e.path().string());
    return out;
}

// Loads until the collage is there or the previewer gave up.
void Settle(const Ref<C_Preview_video>& v) {
    // A deadline, so a previewer that never settles can't hang the run. Nothing is reported when
    // it passes; the callers' checks on Has_picture or Load_failed do that.
    const auto until = std::chrono::steady_clock::now() + kx_test::kHang_guard;
    while (!v->Has_picture && !v->Load_failed && std::chrono::steady_clock::now() < until) {
        // The first call starts the work and later ones collect what has finished, so the
        // previewer moves on only while it is being called.
        v->Load_default_size();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

Ref<C_Preview_video> Video_previewer(const std::string& path) {
    Ref<C_Preview_video> v = Make<C_Preview_video>();
    v->Path = Str(path);
    return v;
}

// Fixture with the path of the real ffmpeg and the folder of sample videos, both static, so the
// costly encoding is done once per suite instead of once per test.
class Preview_video : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        real_ = Program_find("ffmpeg").Text();
        // Leaves dir_ null. Video dereferences it, so it may be called only when ffmpeg was found;
        // SetUp skips the test bodies otherwise.
        if (real_.empty()) return;
        dir_ = new Scratch();
        // The source gives one frame a second, so even the ten-minute video is only 600 tiny
        // frames.
        for (int seconds : {600, 120, 60, 4}) {
            DynAStr a;
            for (const std::string& s :
                 {std::string("-nostdin"), std::string("-loglevel"), std::string("error"), std::string("-f"),
                  std::string("lavfi"), std::string("-i"), std::string("testsrc=size=64x48:rate=1"), std::string("-t"),
                  std::to_string(seconds), std::string("-y"), Video(seconds)})
                a.Append(Str(s));
            ASSERT_EQ(Run_wait_exit_code(Str(real_), a), 0) << "making a " << seconds << " s video";
        }
    }
    static void TearDownTestSuite() {
        delete dir_;
        // Set back to null because the fixture serves two suites, and the second goes through this
        // set-up and teardown again.
        dir_ = nullptr;
    }
    void SetUp() override {
        if (real_.empty()) GTEST_SKIP() << "ffmpeg is not installed: the video previews are not tried";
        Ffmpeg_section()->Delete_value(Str("FFMpeg"));
    }
    // Removes the path that a test may have written, so it can't decide which program later tests
    // find.
    void TearDown() override { Ffmpeg_section()->Delete_value(Str("FFMpeg")); }
    static std::string Video(int seconds) { return (*dir_) / ("v" + std::to_string(seconds) + ".mp4"); }

    static inline std::string real_;
    static inline Scratch* dir_ = nullptr;
};

}  // namespace

TEST_F(Preview_video, Long_middle_and_short_videos_give_their_collages) {
    // 64 x 48 frames make cells 256 wide and 192 high.
    struct Case {
        int seconds;
        int64_t width, height;
        bool retried;
    } const cases[] = {{600, 512, 384, false}, {120, 512, 192, false}, {60, 512, 384, true}, {4, 256, 192, true}};
    // Frames are taken at 15, 90, 180 and 300 seconds. The 600 s video has them all, a 2 x 2 sheet
    // of 512 x 384. The 120 s one reaches only the first two, side by side in 512 x 192. At 60 s
    // only the first lies inside the video and at 4 s none does, so both go through the retry for
    // short videos, which ends with four frames and one.
    for (const Case& c : cases) {
        const Ref<C_Preview_video> v = Video_previewer(Video(c.seconds));
        Settle(v);
        ASSERT_TRUE(v->Has_picture) << c.seconds << " s";
        EXPECT_EQ(v->Picture->Width, c.width) << c.seconds << " s";
        EXPECT_EQ(v->Picture->Height, c.height) << c.seconds << " s";
        EXPECT_EQ(v->Short_retry, c.retried) << c.seconds << " s";
        EXPECT_FALSE(v->Started);
    }
    EXPECT_TRUE(Frame_files().empty()) << "frames are removed once collected";
}

TEST_F(Preview_video, Runs_ffmpeg_from_path_with_four_argument_vectors_and_never_again) {
    Scratch bin;
    const std::string log = bin / "args.log";
    // Each argument on its own line, a run ended by "--".
    Write_stand_in(bin, "for a; do printf '%s\\n' \"$a\" >> '" + log + "'; done\nprintf -- '--\\n' >> '" + log +
                            "'\nexec '" + real_ + "' \"$@\"\n");
    // The script hands over to the real ffmpeg by the path found at suite set-up, not by name, so
    // it can't pick itself up from this PATH and the collage is still made.
    const Path_first path(bin.Path());
    const Ref<C_Preview_video> v = Video_previewer(Video(600));
    Settle(v);
    ASSERT_TRUE(v->Has_picture);
    const std::string stem = v->Base_name.Text();
    std::string want;
    const char* times[] = {"00:00:15", "00:01:30", "00:03:00", "00:05:00"};
    // The log is compared as a whole, so the four runs must come one after another in this order,
    // with nothing added. The file: prefix makes ffmpeg take what follows as a file name, whatever
    // characters it begins with or contains.
    for (int i = 1; i <= 4; ++i)
        want += std::string("-nostdin\n-loglevel\nerror\n-ss\n") + times[i - 1] + "\n-i\nfile:" + Video(600) +
                "\n-frames:v\n1\n-y\n" + stem + "_" + std::to_string(i) + ".bmp\n--\n";
    EXPECT_EQ(Read_file(log), want);
    EXPECT_EQ(stem.rfind(Private_temp_dir().Text() + "KZ_", 0), 0u) << stem;
    // Further polls of a finished previewer must leave the log as it was.
    for (int i = 0; i < 5; ++i) v->Load_default_size();
    EXPECT_EQ(Read_file(log), want) << "no run once the collage exists";
}

TEST_F(Preview_video, Names_that_a_shell_would_run_are_plain_names) {
    Scratch dir;
    // The first name holds a quote, both forms of command substitution and a percent sign; the
    // second could be mistaken for an ffmpeg option.
    const std::string names[] = {"a\"b $(touch X) `touch X` 50%.mp4", "-i.mp4"};
    for (const std::string& name : names) {
        std::filesystem::copy_file(Video(120), dir / name);
        const Ref<C_Preview_video> v = Video_previewer(dir / name);
        Settle(v);
        EXPECT_TRUE(v->Has_picture) << name;
    }
    // A shell that ran the touch would create X in its own working directory, which could be the
    // video's folder or that of the test, so both are looked at.
    EXPECT_FALSE(std::filesystem::exists(dir / "X"));
    EXPECT_FALSE(std::filesystem::exists("X"));
}

TEST_F(Preview_video, Without_ffmpeg_the_area_says_how_to_set_it_up) {
    // The setting wins over PATH: the real ffmpeg is still installed, yet a set path that doesn't
    // exist counts as no program.
    Ffmpeg_section()->Write_str(Str("FFMpeg"), Str("/nonexistent/ffmpeg"));
    const Ref<C_Preview_video> v = Video_previewer(Video(60));
    Settle(v);
    EXPECT_TRUE(v->No_program);
    EXPECT_FALSE(v->Started) << "nothing runs";
    Ref<C_Bitmap> sheet = C_Bitmap::Create_sized(512, 256, 32);
    Ref<C_Canvas> c = sheet->Canvas();
    c->Fill_color = Color_value(0xFFFFFFFF);
    c->Clear();
    v->Paint(c, Rect_make(0, 0, 384, 192));
    // The sheet starts white, so dark pixels can only come from what was painted. The threshold
    // asks for some text without tying the test to a font.
    int dark = 0;
    for (int64_t x = 0; x < 384; ++x)
        for (int64_t y = 0; y < 192; ++y)
            if ((C_QX9_drawing::Bitmap_pixel(sheet->Native_bitmap_id, x, y) & 0xFF) < 0x80) ++dark;
    EXPECT_GT(dark, 50) << "the set-up hint is drawn";
    // The picture is kept for a person to look at; the test only requires that it can be written.
    std::filesystem::create_directories(KX_RENDER_DIR);
    EXPECT_TRUE(Testing_bitmap_to_png(sheet->Native_bitmap_id, Str(std::string(KX_RENDER_DIR) + "/preview_no_ffmpeg.png")));
}

// Dark pixels of the previewer's paint on white: its text is drawn.
static int Dark_pixels(const Ref<C_Preview_video>& v, const std::string& png) {
    Ref<C_Bitmap> sheet = C_Bitmap::Create_sized(512, 256, 32);
    Ref<C_Canvas> c = sheet->Canvas();
    c->Fill_color = Color_value(0xFFFFFFFF);
    c->Clear();
    v->Paint(c, Rect_make(0, 0, 384, 192));  // points: the whole sheet
    int dark = 0;
    // Covers the full width but the upper 192 of 256 pixel rows, so the count is a lower bound of
    // what was drawn.
    for (int64_t x = 0; x < 512; ++x)
        for (int64_t y = 0; y < 192; ++y)
            if ((C_QX9_drawing::Bitmap_pixel(sheet->Native_bitmap_id, x, y) & 0xFF) < 0x80) ++dark;
    std::filesystem::create_directories(KX_RENDER_DIR);
    EXPECT_TRUE(Testing_bitmap_to_png(sheet->Native_bitmap_id, Str(std::string(KX_RENDER_DIR) + "/" + png)));
    return dark;
}

// A run that fails ends the previewer with ffmpeg's own last line; one that
// takes no frame at all says so too. Neither leaves a file behind.
TEST_F(Preview_video, A_failing_or_frameless_ffmpeg_says_why) {
    struct Case {
        const char* script;
        const char* failure;
    } const cases[] = {
        {"echo 'some detail' >&2\necho 'v.mp4: Invalid data found when processing input' >&2\nexit 1\n",
         "ffmpeg failed: v.mp4: Invalid data found when processing input"},
        {"exit 3\n", "ffmpeg failed: exit code 3"},
        {"exit 0\n", "The video has no picture."},
        {"echo 'Output file #0 does not contain any stream' >&2\nexit 1\n", "The video has no picture."},
    };
    // The first script prints two lines and only the last may appear. With no output the exit code
    // is named instead. Success without a frame file means that there is no picture, and so does
    // ffmpeg's complaint about an output without streams, even though that run ends with code 1.
    for (const Case& c : cases) {
        // A new folder each round; PATH is put back at the end of the round, so the scripts of
        // earlier cases are never found.
        Scratch bin;
        Write_stand_in(bin, c.script);
        const Path_first path(bin.Path());
        const Ref<C_Preview_video> v = Video_previewer(Video(60));
        Settle(v);
        EXPECT_TRUE(v->Load_failed) << c.script;
        EXPECT_FALSE(v->Has_picture);
        EXPECT_EQ(v->Failure.View(), c.failure);
        EXPECT_GT(Dark_pixels(v, "preview_video_failed.png"), 50) << "the reason is drawn";
        EXPECT_TRUE(Frame_files().empty()) << c.script;
    }
}

// A file with sound alone, through the real ffmpeg: the area says the video
// has no picture, not what ffmpeg said of its output.
using Render_tool = Preview_video;
// The alias gives this test a suite name of its own. gtest therefore runs the suite set-up again
// for it, on the same static members, and makes the sample videos anew.
TEST_F(Render_tool, Video_preview_of_a_file_with_sound_alone) {
    Scratch dir;
    const std::string sound = dir / "sound only.mp4";
    DynAStr a;
    for (const char* s : {"-nostdin", "-loglevel", "error", "-f", "lavfi", "-i", "sine=frequency=440:duration=3", "-y"})
        a.Append(Str(s));
    a.Append(Str(sound));
    ASSERT_EQ(Run_wait_exit_code(Str(real_), a), 0);
    const Ref<C_Preview_video> v = Video_previewer(sound);
    Settle(v);
    EXPECT_TRUE(v->Load_failed);
    // ffmpeg fails here because there is no video stream to take a frame from; its own message is
    // turned into this plain one.
    EXPECT_EQ(v->Failure.View(), "The video has no picture.");
    EXPECT_GT(Dark_pixels(v, "preview_video_sound_alone.png"), 50) << "the reason is drawn";
    EXPECT_TRUE(Frame_files().empty());
}

TEST_F(Preview_video, A_fifo_gets_no_ffmpeg_and_keeps_its_data) {
    Scratch dir;
    Scratch bin;
    const std::string log = bin / "ran";
    Write_stand_in(bin, "touch '" + log + "'\n");
    const Path_first path(bin.Path());
    const std::string fifo = dir / "x.mp4";
    Waiting_writer writer(fifo, "intact");
    ASSERT_TRUE(writer.Made());
    const Ref<C_Preview_video> v = Video_previewer(fifo);
    Settle(v);
    EXPECT_FALSE(v->Has_picture);
    EXPECT_EQ(writer.Read_back(), "intact");
    // The writer's data alone wouldn't prove this, since a program could have been started without
    // reading the FIFO. The script leaves this file as soon as it runs.
    EXPECT_FALSE(std::filesystem::exists(log)) << "ffmpeg ran on a FIFO";
}

TEST_F(Preview_video, Dropped_mid_run_it_leaves_no_process_and_no_file) {
    Scratch bin;
    const std::string pid_file = bin / "pid";
    // Notes its process id, writes its frame file, then hangs.
    Write_stand_in(bin, "echo $$ > '" + pid_file + "'\nfor a; do last=$a; done\n: > \"$last\"\nexec sleep 60\n");
    const Path_first path(bin.Path());
    Ref<C_Preview_video> v = Video_previewer(Video(600));
    v->Load_default_size();
    const std::string frame = v->Base_name.Text() + "_1.bmp";
    // Waits for the frame file and not just for the process, so the drop below has both a running
    // program and a file to clean up.
    kx_test::Wait_until([&] { return std::filesystem::exists(frame); });
    ASSERT_TRUE(std::filesystem::exists(frame));
    // Complete by now, because the script writes its id before it creates the frame. The later
    // exec keeps that id, so it is also the id of the hanging sleep.
    const std::string pid = Read_file(pid_file).substr(0, Read_file(pid_file).find('\n'));
    Ref_dispose_now(v);
    // The job ends the run, reaps it and removes its files.
    const std::string stat = "/proc/" + pid + "/stat";
    // A process that has ended but hasn't been waited for still has its entry in /proc, so only
    // the entry's disappearance proves that it was reaped.
    kx_test::Wait_until([&] { return !std::filesystem::exists(stat) && Frame_files().empty(); });
    EXPECT_FALSE(std::filesystem::exists(stat)) << "the run is gone and reaped";
    EXPECT_TRUE(Frame_files().empty());
}
