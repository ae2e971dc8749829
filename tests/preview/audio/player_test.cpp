// The audio player against a recording media layer and a stand-in main
// window, on a clock the tests step by hand.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "base/files/fs_helpers.h"
#include "base/system/sysinfo.h"
#include "base/time/date_time.h"
#include "gui/screen.h"
#include "tests/common/temp_dir.h"
#include "tests/preview/audio/player_host.h"
#include "tests/common/wait.h"

// Each test writes a file into the temporary folder, points the fixture's single player at it and
// calls Play, which leaves Copy_pending set until a tick has taken the answer of the job that
// looks at the file. After that the tests compare the commands kept by the recorder. Progress is
// simulated in three steps that must come in this order: set the recorder's position for the file,
// move the clock with Later, then call Timer_tick. Neither the position nor the clock has an
// effect on the player before that tick.
KX_DEFINE(Player_test_host)

namespace {

using Lines = std::vector<std::string>;

// Milliseconds shown by Test_clock. It is a global because the clock is installed as a plain
// function pointer, which can carry no state of its own.
double g_now_ms = 0;
Date_time Test_clock() { return Date_time_from_ms(g_now_ms); }

// Reads in binary so that bytes compare exactly. A file that can't be opened gives an empty
// string, so a missing copy shows up as a mismatch.
std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// An ID3v2 header announcing a tag of `size` bytes (four 7-bit groups), the tag, then the audio.
std::string With_id3v2(uint32_t size, const std::string& audio) {
    // The zero bytes are added as single characters because a string literal appended whole would
    // end at the first of them.
    std::string h = "ID3";
    h += '\x03';
    h += '\x00';
    h += '\x00';
    // Seven bits per byte, highest group first. A size of 300 becomes 0, 0, 2, 44 (2 * 128 + 44),
    // and 200000 becomes 0, 12, 26, 64.
    for (int shift : {21, 14, 7, 0}) h += static_cast<char>((size >> shift) & 0x7F);
    return h + std::string(size, 'T') + audio;
}

// Counts the direct entries, folders included, without going into subfolders.
int Files_in(const std::string& folder) {
    int n = 0;
    for (auto it = std::filesystem::directory_iterator(folder); it != std::filesystem::directory_iterator(); ++it) ++n;
    return n;
}

}  // namespace

class Player : public Player_fixture {
protected:
    // The clock in use before the test. It is put back in TearDown because the clock is shared by
    // the whole process.
    Date_time_clock old_clock = nullptr;

    void SetUp() override {
        Player_fixture::SetUp();
        // A fixed start, so that no test inherits the time an earlier one reached.
        g_now_ms = Date_time_to_ms(Date_time_from_ymd(2026, 3, 1));
        old_clock = Date_time_clock_set(&Test_clock);
    }
    void TearDown() override {
        Date_time_clock_set(old_clock);
        Player_fixture::TearDown();
    }
    // The panel lists these names in this order (folders end with "/").
    void List(const Lines& names, const Ref<C_Directory>& view) {
        view->Names.Clear();
        view->Visible.Clear();
        for (const std::string& n : names) {
            // Visible holds indices into Names, so the count is taken before the name is added:
            // the first name gets 0.
            view->Visible.Append(view->Names.Count());
            view->Names.Append(Str(n));
            view->Items.Append(File_info_rec());
        }
    }
    void List(const Lines& names) { List(names, panel); }
    // The fixture's player on a new file of these bytes.
    Ref<C_Preview_audio> Player_of(const std::string& name, const std::string& bytes = "RIFF....WAVE") {
        // This changes the fixture's own player and returns it, so a test that calls it in a loop
        // keeps working on the same object.
        dir.Write(name, bytes);
        a->Path = Str(folder + name);
        return a;
    }
    void Later(double ms) { g_now_ms += ms; }
    // Ticks until a copy being written is ready (the job runs meanwhile).
    void Tick_until_copied(const Ref<C_Preview_audio>&) { Until_started(); }
};

TEST_F(Player, Play_pause_and_play_again_resume_at_the_paused_percentage) {
    Ref<C_Preview_audio> a = Player_of("a.wav");
    const std::string n = folder + "a.wav";
    a->Play();
    EXPECT_TRUE(C_Preview_audio::Is_playing());
    // The file's head is looked at by a job: nothing plays before its answer.
    EXPECT_TRUE(a->Copy_pending);
    // Take also empties the record, so each later comparison sees only what was sent since.
    EXPECT_TRUE(rec->Take().empty());
    Until_started();
    EXPECT_EQ(rec->Take(), (Lines{"play " + n, "setaudio " + n}));
    EXPECT_EQ(a->Position, 0);

    // The recorder answers a length of 100000 ms for a file with no length set, so this position
    // reads as 40 %.
    rec->position[n] = 40000;  // of 100000 ms
    a->Pause();
    EXPECT_FALSE(C_Preview_audio::Is_playing());
    EXPECT_DOUBLE_EQ(a->Position, 40.0);
    EXPECT_EQ(rec->Take(), (Lines{"pause " + n}));

    a->Play();
    EXPECT_TRUE(C_Preview_audio::Is_playing());
    // Resumed at 40 %: a seek to 40000 ms and play from there.
    const Lines resumed = rec->Take();
    EXPECT_NE(std::find(resumed.begin(), resumed.end(), "seek " + n), resumed.end());
    EXPECT_EQ(resumed.back(), "play " + n);
    EXPECT_EQ(a->Position, 0);  // until the next poll
    // Past the 200 ms after a start in which a tick doesn't poll the position.
    Later(250);
    rec->position[n] = 41000;
    a->Timer_tick();
    EXPECT_DOUBLE_EQ(a->Position, 41.0);
}

TEST_F(Player, A_seek_while_paused_is_kept_for_the_next_play) {
    Ref<C_Preview_audio> a = Player_of("a.wav");
    const std::string n = folder + "a.wav";
    a->Play();
    a->Pause();
    rec->Take();
    a->Seek_to(70);
    // Seeking while paused sends no seek: the percentage is held until Play.
    EXPECT_EQ(rec->Take(), (Lines{"pause " + n}));
    EXPECT_FALSE(C_Preview_audio::Is_playing());
    a->Play();
    // The raw record is searched because Take drops everything after the file name, and the target
    // matters here: 70 % of 100000 ms.
    EXPECT_NE(std::find(rec->sent.begin(), rec->sent.end(), "seek " + n + " to 70000 wait"), rec->sent.end());
    EXPECT_TRUE(C_Preview_audio::Is_playing());
}

TEST_F(Player, Tagged_files_and_names_with_a_bang_play_from_a_copy_past_the_tag) {
    struct Case {
        std::string name;
        std::string bytes;
        std::string copy;  // what the copy must hold
    } cases[] = {
        {"tagged.mp3", With_id3v2(300, "AUDIO"), "AUDIO"},
        {"big tag.mp3", With_id3v2(200000, "FRAMES"), "FRAMES"},
        {"bang!.wav", "RIFFplain", "RIFFplain"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Ref<C_Preview_audio> a = Player_of(c.name, c.bytes);
        a->Play();
        EXPECT_TRUE(a->Copy_pending);
        EXPECT_FALSE(rec->Sent_to(folder + c.name));  // nothing plays before the copy is ready
        Tick_until_copied(a);
        // Read before Stop, which deletes the copy and empties this path.
        const std::string copy = host->shared.Temp_copy_path.Text();
        ASSERT_FALSE(copy.empty());
        // A prefix test: searching backwards from index 0 can match only at the very start.
        EXPECT_EQ(copy.rfind(Private_temp_dir().Text(), 0), 0u);
        EXPECT_EQ(Slurp(copy), c.copy);
        EXPECT_EQ(host->shared.Temp_copy_source.Text(), folder + c.name);
        EXPECT_TRUE(rec->Sent_to(copy));
        a->Stop();
        EXPECT_FALSE(Entry_exists(copy));
        EXPECT_TRUE(host->shared.Temp_copy_path.Empty());
        // Keeps Sent_to from matching commands of an earlier case.
        rec->sent.clear();
    }
}

TEST_F(Player, A_stop_before_the_copy_is_ready_leaves_no_copy) {
    // Compared as a difference, since the directory may already hold other entries.
    const int before = Files_in(Private_temp_dir().Text());
    // 8 MiB of audio, to make it likely that the copy is still being written when Stop comes.
    Ref<C_Preview_audio> a = Player_of("t.mp3", With_id3v2(50, std::string(8 << 20, 'x')));
    a->Play();
    a->Stop();
    EXPECT_FALSE(C_Preview_audio::Is_playing());
    // The job may outlive the call to Stop, so the count is awaited instead of checked at once.
    kx_test::Wait_until([&] { return Files_in(Private_temp_dir().Text()) == before; });
    EXPECT_EQ(Files_in(Private_temp_dir().Text()), before);
}

TEST_F(Player, Lowercase_id3_is_no_tag) {
    Ref<C_Preview_audio> a = Player_of("x.mp3", "id3\x03\x00\x00\x00\x00\x01\x00rest");
    a->Play();
    Until_started();
    EXPECT_TRUE(host->shared.Temp_copy_path.Empty());
    EXPECT_TRUE(rec->Sent_to(folder + "x.mp3"));
}

TEST_F(Player, End_of_track_without_continue_goes_idle_and_keeps_the_copy) {
    host->shared.Auto_advance = false;
    Ref<C_Preview_audio> a = Player_of("t.mp3", With_id3v2(20, "AUDIO"));
    a->Play();
    Tick_until_copied(a);
    const std::string copy = host->shared.Temp_copy_path.Text();
    Later(300);
    rec->position[copy] = 50000;
    a->Timer_tick();
    EXPECT_DOUBLE_EQ(a->Position, 50.0);
    Later(100);
    // A position of 0 after a poll that saw 50 % is taken as the end of the track.
    rec->position[copy] = 0;  // played to its end
    a->Timer_tick();
    EXPECT_FALSE(C_Preview_audio::Is_playing());
    EXPECT_TRUE(Entry_exists(copy));
}

TEST_F(Player, End_of_track_with_continue_plays_the_next_file) {
    List({"a.wav", "b.wav"});
    Ref<C_Preview_audio> a = Player_of("a.wav");
    // The next track must exist on disk as well as in the listing.
    dir.Write("b.wav", "RIFF");
    a->Play();
    Until_started();
    Later(300);
    rec->position[folder + "a.wav"] = 90000;
    a->Timer_tick();
    Later(100);
    rec->position[folder + "a.wav"] = 0;
    a->Timer_tick();
    EXPECT_EQ(a->Path.Text(), folder + "b.wav");
    EXPECT_TRUE(C_Preview_audio::Is_playing());
    // The track that was left gets the play mark, not the one now playing.
    EXPECT_EQ(panel->Marker_names.Get(0).Text(), "a.wav");
}

TEST_F(Player, A_file_deleted_while_playing_is_stopped_and_not_recreated) {
    Ref<C_Preview_audio> a = Player_of("gone.wav");
    a->Play();
    std::filesystem::remove(folder + "gone.wav");
    a->Timer_tick();  // asks whether the file is there
    ASSERT_TRUE(a->Gone_check.Wait_ended(kx_test::kHang_guard_ms));
    a->Timer_tick();  // takes the answer
    EXPECT_FALSE(C_Preview_audio::Is_playing());
    EXPECT_FALSE(Entry_exists(folder + "gone.wav"));
}

TEST_F(Player, Media_keys_act_once_per_half_second) {
    Ref<C_Preview_audio> a = Player_of("a.wav");
    a->Play();
    host->shared.Volume = 50;
    host->keys_down = {0xAF};  // volume up
    a->Timer_tick();
    a->Timer_tick();
    EXPECT_EQ(host->shared.Volume, 60);
    // The pause is counted from the last action: at 499 ms the held key is still ignored, at 500
    // ms it acts again and the volume goes from 60 to 70.
    Later(499);
    a->Timer_tick();
    EXPECT_EQ(host->shared.Volume, 60);
    Later(1);
    a->Timer_tick();
    EXPECT_EQ(host->shared.Volume, 70);
    // Paused: the volume changes but is not sent.
    a->Pause();
    rec->Take();
    host->keys_down = {0xAE};
    Later(600);
    a->Timer_tick();
    EXPECT_EQ(host->shared.Volume, 60);
    // Take leaves out "set" but not "setaudio", so a volume command would appear here.
    EXPECT_TRUE(rec->Take().empty());
}

TEST_F(Player, Previous_key_with_no_history_is_passed_over) {
    Ref<C_Preview_audio> a = Player_of("a.wav");
    // With an empty history the previous key has nothing to go to, and the same tick must still
    // act on the play/pause key.
    host->keys_down = {0xB1, 0xB3};  // previous and play/pause held together
    a->Timer_tick();
    EXPECT_TRUE(C_Preview_audio::Is_playing());
    EXPECT_EQ(host->shared.Play_history.Count(), 0);
}

TEST_F(Player, The_play_state_is_saved_only_on_polls_that_advanced) {
    Ref<C_Preview_audio> a = Player_of("a.wav");
    const std::string n = folder + "a.wav";
    a->Play();
    Until_started();
    rec->position[n] = 10000;
    a->Timer_tick();  // within 200 ms of the start: no poll
    Later(200);
    a->Timer_tick();
    a->Timer_tick();  // no advance
    Later(100);
    rec->position[n] = 20000;
    a->Timer_tick();
    Lines saved;
    // The host records other calls in the same list, so the play-state entries are picked out
    // first.
    for (const std::string& c : host->calls)
        if (c.rfind("Save_play_state", 0) == 0) saved.push_back(c);
    // 10000 and 20000 of 100000 ms give 10 and 20. The tick that found the position unchanged adds
    // no entry.
    EXPECT_EQ(saved, (Lines{"Save_play_state " + n + " 10", "Save_play_state " + n + " 20"}));
}

TEST_F(Player, A_stop_while_paused_does_nothing) {
    Ref<C_Preview_audio> a = Player_of("a.wav");
    a->Play();
    a->Pause();
    // Drops the commands of the play and the pause, so that only those of Stop could remain.
    rec->Take();
    a->Stop();
    EXPECT_TRUE(rec->Take().empty());
}
