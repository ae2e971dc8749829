/*
 * Checks the command strings and tones that the sound routines hand to a sound backend, and the
 * values they make of its replies, without playing anything. The fixture swaps in a recording
 * backend; a test sets the replies, calls the routine and compares the log of commands in order.
 * The log grows across calls, so a test that makes several must clear it between them. The last
 * test needs no backend: it checks the bytes of a generated WAV tone directly.
 */
#include "base/system/sound.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

// Records every command and answers status questions from its fields.
class Recording_backend : public Sound_backend {
public:
    std::vector<std::string> sent;
    std::vector<std::pair<uint32_t, uint32_t>> tones;
    // Replies are text, so a test can also answer with an empty string or with kSound_loading
    // instead of a number.
    std::string position = "0", length = "0", volume = "1000";

    Str Send(std::string_view command) override {
        // Logged before parsing, so even a command that Mci_parse rejects shows up in the log.
        sent.emplace_back(command);
        Mci_parsed p;
        if (!Mci_parse(command, p) || p.verb != "status") return Str();
        // The first word after the name is the item asked for; an unknown item gets an empty
        // reply.
        const Str what = p.words.Get(0);
        return Str(what == "position" ? position : what == "length" ? length : what == "volume" ? volume : "");
    }
    void Tone(uint32_t hz, uint32_t ms) override { tones.emplace_back(hz, ms); }
};

class SoundTest : public ::testing::Test {
protected:
    void SetUp() override {
        rec = std::make_shared<Recording_backend>();
        // The backend is shared by the whole process: the old one is kept here and must go back in
        // TearDown, or later tests would talk to this recorder.
        previous = Sound_backend_set(rec);
    }
    void TearDown() override { Sound_backend_set(previous); }
    std::shared_ptr<Recording_backend> rec;
    std::shared_ptr<Sound_backend> previous;
};

using Lines = std::vector<std::string>;

}  // namespace

// The jump target is a percentage of the length: 50% of 240000 ms gives 120000.
TEST_F(SoundTest, PlayAtHalfSeeksAndPlaysOn) {
    rec->length = "240000";
    Sound_file_control("/m/a.mp3", 0, 50);
    EXPECT_EQ(rec->sent, (Lines{"play /m/a.mp3", "set /m/a.mp3 time format milliseconds",
                                "status /m/a.mp3 position", "status /m/a.mp3 length", "pause /m/a.mp3 wait",
                                "set /m/a.mp3 time format milliseconds", "set /m/a.mp3 seek exactly on",
                                "seek /m/a.mp3 to 120000 wait", "play /m/a.mp3 from 120000"}));
}

TEST_F(SoundTest, ModesSendTheirStringsInOrder) {
    const Str f = "/m/b.wav";
    struct Case {
        int mode;
        double x;
        Lines want;
    } cases[] = {
        {0, -1, {"play /m/b.wav"}},
        {2, 0, {"resume /m/b.wav"}},
        {3, -1, {"stop /m/b.wav", "close /m/b.wav"}},
        {6, 250, {"status /m/b.wav volume", "setaudio /m/b.wav volume to 1000"}},
        {6, 42.9, {"status /m/b.wav volume", "setaudio /m/b.wav volume to 429"}},
        {6, -1, {"status /m/b.wav volume"}},
        {6, std::nan(""), {"status /m/b.wav volume", "setaudio /m/b.wav volume to 0"}},
        {7, 1, {}},
    };
    for (const auto& c : cases) {
        rec->sent.clear();
        Sound_file_control(f, c.mode, c.x);
        EXPECT_EQ(rec->sent, c.want) << c.mode << " " << c.x;
    }
}

TEST_F(SoundTest, PauseWithJumpPausesAgainWithoutPlaying) {
    rec->length = "1000";
    Sound_file_control("/m/c.ogg", 1, 10);
    EXPECT_EQ(rec->sent, (Lines{"pause /m/c.ogg wait", "set /m/c.ogg time format milliseconds",
                                "status /m/c.ogg position", "status /m/c.ogg length", "pause /m/c.ogg wait"}));
    // Resume at 25%: the flag is set again, so it plays on from there.
    rec->sent.clear();
    Sound_file_control("/m/c.ogg", 2, 25);
    EXPECT_EQ(rec->sent.back(), "play /m/c.ogg from 250");
}

TEST_F(SoundTest, PositionLengthAndVolumeAnswers) {
    rec->position = "60000";
    rec->length = "240000";
    rec->volume = "700";
    // 60000 of 240000 ms is 25 percent.
    EXPECT_DOUBLE_EQ(Sound_file_control("/m/a.mp3", 4, -1), 25.0);
    EXPECT_DOUBLE_EQ(Sound_file_control("/m/a.mp3", 5, -1), 240000.0);
    EXPECT_DOUBLE_EQ(Sound_file_control("/m/a.mp3", 6, 50), 700.0);  // the volume before the change

    // A file that does not open answers nothing: length 0.
    rec->position = rec->length = "";
    // Without a length the position is minus infinity, which stays distinct from the NaN given
    // while loading.
    EXPECT_EQ(Sound_file_control("/m/a.mp3", 4, -1), -INFINITY);
    EXPECT_EQ(Sound_file_control("/m/a.mp3", 5, -1), 0.0);
    rec->sent.clear();
    Sound_file_control("/m/a.mp3", 0, 50);  // no length: no jump
    // The four are play, set time format and the two status questions; pause and seek are not
    // sent.
    EXPECT_EQ(rec->sent.size(), 4u);
}

TEST_F(SoundTest, WhileLoadingThePositionIsUnknownAndAJumpGoesByPartOfTheLength) {
    rec->position = "0";
    rec->length = std::string(kSound_loading);
    EXPECT_TRUE(std::isnan(Sound_file_control("/m/a.mp3", 4, -1)));
    EXPECT_EQ(Sound_file_control("/m/a.mp3", 5, -1), 0.0);
    rec->sent.clear();
    // With no length in milliseconds yet, 40.5% goes out as 4050 parts of 10000, and play carries
    // no start position.
    Sound_file_control("/m/a.mp3", 2, 40.5);
    EXPECT_EQ(rec->sent, (Lines{"set /m/a.mp3 time format milliseconds", "status /m/a.mp3 position",
                                "status /m/a.mp3 length", "pause /m/a.mp3 wait", "seek /m/a.mp3 to 4050 per10000",
                                "play /m/a.mp3"}));
}

TEST_F(SoundTest, NamesWithBlanksAndMarksAreQuotedWhole) {
    const std::string path = "/My Music/a \"b\" c!\\d.mp3";
    Sound_file_control(Str(path), 0, -1);
    ASSERT_EQ(rec->sent.size(), 1u);
    // Quotes and backslashes in the name are escaped with a backslash; parsing the command must
    // give back the exact path.
    EXPECT_EQ(rec->sent[0], R"(play "/My Music/a \"b\" c!\\d.mp3")");
    Mci_parsed p;
    ASSERT_TRUE(Mci_parse(rec->sent[0], p));
    EXPECT_EQ(p.verb, "play");
    EXPECT_EQ(p.name.Text(), path);
    EXPECT_EQ(p.words.Count(), 0);

    rec->sent.clear();
    Sound_file_control("", 0, 50);
    EXPECT_TRUE(rec->sent.empty());
}

TEST_F(SoundTest, BeepsAreTones) {
    C_Sound::Beep();
    // Only the low 32 bits of the frequency reach the backend, so this arrives as 880.
    C_Sound::Beep_tone(0x100000000LL + 880, 120);
    EXPECT_EQ(rec->tones, (std::vector<std::pair<uint32_t, uint32_t>>{{500, 500}, {880, 120}}));
}

TEST(ToneWav, HeaderAndSamples) {
    const std::string w = Tone_wav_bytes(1000, 100, 8000);
    // 100 ms at 8000 samples a second is 800 samples of two bytes, after a 44-byte header.
    ASSERT_EQ(w.size(), 44u + 1600u);
    EXPECT_EQ(w.substr(0, 4), "RIFF");
    EXPECT_EQ(w.substr(8, 8), "WAVEfmt ");
    EXPECT_EQ(w.substr(36, 4), "data");
    // Samples are little-endian; the uint8_t casts keep a negative low byte from spreading its
    // sign over the high one.
    auto sample = [&](size_t i) { return static_cast<int16_t>(uint8_t(w[44 + 2 * i]) | (uint8_t(w[45 + 2 * i]) << 8)); };
    EXPECT_EQ(sample(0), 0);  // faded in
    int16_t peak = 0;
    for (size_t i = 0; i < 800; ++i) peak = std::max<int16_t>(peak, sample(i));
    EXPECT_NEAR(peak, 0.3 * 32767, 200);
}
