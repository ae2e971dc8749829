#include "gui/native/sound_qt.h"

#include <gtest/gtest.h>

#include <QtCore/QElapsedTimer>
#include <QtCore/QThread>

#include "base/system/sound.h"
#include "tests/common/temp_dir.h"
#include "tests/gui/native/gui_app_for_tests.h"

class SoundQt : public ::testing::Test {
protected:
    static void SetUpTestSuite() { Ensure_gui_app(); }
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

// Plays a generated WAV on the real audio output and watches it advance.
TEST_F(SoundQt, PlaysAGeneratedWav) {
    if (!Sound_qt_has_output()) GTEST_SKIP() << "no audio output device on this machine";
    const Str path(wav);
    EXPECT_NEAR(Sound_file_control(path, 5, -1), 400.0, 60.0);
    Sound_file_control(path, 0, -1);
    QElapsedTimer t;
    t.start();
    double percent = 0;
    while (t.elapsed() < 3000 && !(percent > 0)) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        percent = Sound_file_control(path, 4, -1);
    }
    EXPECT_GT(percent, 0.0);
    EXPECT_EQ(Sound_file_control(path, 6, 50), 1000.0);
    EXPECT_EQ(Sound_file_control(path, 6, -1), 500.0);
    Beep_tone(880, 100);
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
        EXPECT_NEAR(Sound_file_control(path, 5, -1), 400.0, 60.0) << path.Text();
        Sound_file_control(path, 3, -1);
    }
}
