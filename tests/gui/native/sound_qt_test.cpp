#include "gui/native/sound_qt.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QThread>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include "base/system/process.h"
#include "base/system/sound.h"
#include "tests/common/temp_dir.h"
#include "tests/gui/native/gui_app_for_tests.h"
#include "tests/common/wait.h"

class SoundQt : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The FFmpeg media backend loads files without a sound server;
        // GStreamer's fails at once where none runs (as on CI machines).
        setenv("QT_MEDIA_BACKEND", "ffmpeg", 0);
        Ensure_gui_app();
    }
    void SetUp() override {
        Sound_qt_install();
        wav = dir.Write("tone 440 $(x).wav", Tone_wav_bytes(440, 400));
    }
    void TearDown() override {
        Sound_file_control(Str(wav), 3, -1);
        Sound_backend_set(nullptr);
    }
    Temp_dir dir;
    std::string wav;
};

// Pumps events until the file's length is known (opening does not wait).
double Length_once_loaded(const Str& path) {
    QElapsedTimer t;
    t.start();
    double length = 0;
    while (t.elapsed() < 5000 && !(length > 0)) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        length = Sound_file_control(path, 5, -1);
    }
    return length;
}

// Pumps events until the position passes `floor` percent (at most 3 s); answers it.
double Percent_once_above(const Str& path, double floor) {
    QElapsedTimer t;
    t.start();
    double percent = 0;
    while (t.elapsed() < 3000 && !(percent > floor)) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        percent = Sound_file_control(path, 4, -1);
    }
    return percent;
}

// Plays a generated WAV on the real audio output and watches it advance.
TEST_F(SoundQt, PlaysAGeneratedWav) {
    if (!Sound_qt_has_output()) GTEST_SKIP() << "no audio output device on this machine";
    const Str path(wav);
    EXPECT_NEAR(Length_once_loaded(path), 400.0, 60.0);
    Sound_file_control(path, 0, -1);
    EXPECT_GT(Percent_once_above(path, 0), 0.0);
    EXPECT_EQ(Sound_file_control(path, 6, 50), 1000.0);
    EXPECT_EQ(Sound_file_control(path, 6, -1), 500.0);
    Beep_tone(880, 100);
}

// How many of the process's descriptors are open on the file.
int Descriptors_on(const std::string& path) {
    int n = 0;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
        std::error_code link_ec;
        n += std::filesystem::read_symlink(e.path(), link_ec) == path;
    }
    return n;
}

// What the player's stop sends (pause, stop and close, then the position)
// leaves the file closed: the questions after the close answer "not known"
// and bring no player back; a command that acts opens it again.
TEST_F(SoundQt, AStoppedFileStaysClosedWhileItIsOnlyAskedAbout) {
    const Str path(wav);
    Sound_file_control(path, 1, -1);  // a pause opens it
    EXPECT_EQ(Descriptors_on(wav), 1);
    Sound_file_control(path, 1, -1);
    Sound_file_control(path, 3, -1);
    EXPECT_TRUE(std::isnan(Sound_file_control(path, 4, 0)));
    EXPECT_EQ(Sound_file_control(path, 5, 0), 0.0);
    EXPECT_EQ(Sound_file_control(path, 6, -1), 1000.0);
    EXPECT_EQ(Descriptors_on(wav), 0);
    Sound_file_control(path, 1, 50);  // pause and jump: opens it again
    EXPECT_EQ(Descriptors_on(wav), 1);
    if (!(Length_once_loaded(path) > 0)) GTEST_SKIP() << "the media layer loads no WAV on this machine";
    EXPECT_NEAR(Percent_once_above(path, 45), 50.0, 5.0);
}

TEST_F(SoundQt, MissingFileAnswersNothing) {
    const Str missing(dir / "none.wav");
    Sound_file_control(missing, 0, 50);
    EXPECT_EQ(Sound_file_control(missing, 5, -1), 0.0);
    EXPECT_EQ(Sound_file_control(missing, 4, -1), -INFINITY);
}

// The file is opened by its bytes: names that are not valid UTF-8 play too.
TEST_F(SoundQt, FilesWithAnyBytesInTheirNamesOpen) {
    if (!Sound_qt_has_output()) GTEST_SKIP() << "no audio output device on this machine";
    for (const std::string name : {"bad\xff\xfe\xc3tone\x80.wav", "При\xffвет\xff.wav"}) {
        const Str path(dir.Write(name, Tone_wav_bytes(440, 400)));
        EXPECT_NEAR(Length_once_loaded(path), 400.0, 60.0) << path.Text();
        Sound_file_control(path, 3, -1);
    }
}

// Opening returns at once; a jump asked before the length is known lands
// once it is, and the position is not known (NaN) until then.
TEST_F(SoundQt, AJumpAskedWhileLoadingLandsOnceTheLengthIsKnown) {
    const Str path(wav);
    Sound_file_control(path, 1, 50);  // pause, then jump to 50 %
    const double early = Sound_file_control(path, 4, -1);
    EXPECT_TRUE(std::isnan(early) || early == 50.0) << early;
    const double length = Length_once_loaded(path);
    if (!(length > 0)) GTEST_SKIP() << "the media layer loads no WAV on this machine";
    EXPECT_NEAR(Percent_once_above(path, 45), 50.0, 5.0);
}

// An MP3 with an ID3v2 tag, made by ffmpeg: its length is known once loaded,
// and where a sound output exists it plays and its position advances.
TEST_F(SoundQt, AnMp3WithAnId3v2TagLoadsAndPlays) {
    if (Program_find("ffmpeg").Empty()) GTEST_SKIP() << "ffmpeg is not installed";
    const std::string mp3 = dir / "sine.mp3";
    DynAStr args;
    for (const char* a : {"-loglevel", "error", "-f", "lavfi", "-i", "sine=frequency=440:duration=1", "-id3v2_version",
                          "3", "-metadata", "title=Sine", mp3.c_str()})
        args.Append(Str(a));
    Ref<C_Process> p = C_Process::Start_args(Str("ffmpeg"), args, false, Str(dir.Path()));
    kx_test::Wait_until([&] { return p->Is_finished(); });
    ASSERT_EQ(p->Exit_code(), 0);
    const Str path(mp3);
    const double length = Length_once_loaded(path);
    if (!(length > 0)) GTEST_SKIP() << "the media layer loads no MP3 on this machine";
    EXPECT_NEAR(length, 1000.0, 100.0);
    if (!Sound_qt_has_output()) {
        Sound_file_control(path, 3, -1);
        GTEST_SKIP() << "no audio output device on this machine: loaded, not played";
    }
    Sound_file_control(path, 0, -1);
    EXPECT_GT(Percent_once_above(path, 0), 0.0);
    Sound_file_control(path, 3, -1);
}

// While the media back end is still starting (held here), opening a file
// and asking about it answer at once; the kept commands are carried out once
// it has started.
TEST_F(SoundQt, NothingWaitsForTheMediaBackEndToStart) {
    std::atomic<bool> release{false};
    Sound_qt_start_media_with([&release] {
        while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    const Str path(wav);
    Sound_file_control(path, 6, 30);   // volume, kept
    Sound_file_control(path, 1, 50);   // pause, then jump to 50 %, kept
    EXPECT_EQ(Sound_file_control(path, 6, -1), 300.0);
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    EXPECT_FALSE(Sound_qt_media_ready());
    EXPECT_FALSE(Sound_file_control(path, 5, -1) > 0) << "no player before the back end has started";
    release = true;
    const double length = Length_once_loaded(path);
    if (!(length > 0)) GTEST_SKIP() << "the media layer loads no WAV on this machine";
    EXPECT_TRUE(Sound_qt_media_ready());
    EXPECT_EQ(Sound_file_control(path, 6, -1), 300.0);
    EXPECT_NEAR(Percent_once_above(path, 45), 50.0, 5.0);
}
