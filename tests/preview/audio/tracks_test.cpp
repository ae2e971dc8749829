// The player's next and previous track over a panel's listing, its play
// marks and the window's play history.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "base/time/date_time.h"
#include "gui/screen.h"
#include "tests/common/temp_dir.h"
#include "tests/preview/audio/player_host.h"

namespace {

using Lines = std::vector<std::string>;

}  // namespace

// Adds a listing with real files behind it to the fixture, and turns the player's current file and
// the panel's marks into short strings that are easy to compare.
class Tracks : public Player_fixture {
protected:
    // Appends without clearing, so a second call on the same view would extend its listing.
    void List(const Lines& names, const Ref<C_Directory>& view) {
        for (const std::string& n : names) {
            view->Visible.Append(view->Names.Count());
            view->Names.Append(Str(n));
            view->Items.Append(File_info_rec());
            // Names ending in "/" are folders and get no file. The view's path must begin with the
            // fixture's folder: cutting that off leaves "" for the main panel and "other/" for a
            // subfolder, which is the relative name that the write needs.
            if (n.back() != '/') dir.Write(view->Path.Text().substr(folder.size()) + n, "RIFF");
        }
    }
    void Play(const std::string& name) {
        a->Path = Str(folder + name);
        a->Play();
        // Waits for the start, so that a test can set positions and clear the record without a
        // late start disturbing them.
        Until_started();
    }
    std::string Now() const { return a->Path.Text().substr(a->Path.Text().rfind('/') + 1); }
    std::string Marks() const {
        std::string s;
        // Names and levels are parallel lists, so tests that add a mark must append to both. One
        // mark reads as "a.mp3=3 " with its trailing space.
        for (int64_t i = 0; i < panel->Marker_names.Count(); ++i)
            s += panel->Marker_names.Get(i).Text() + "=" + std::to_string(panel->Marker_levels.Get(i)) + " ";
        return s;
    }
};

TEST_F(Tracks, Next_goes_through_the_unplayed_files_then_clears_the_marks) {
    // The folder and the text file must be skipped, while the upper-case extension still counts as
    // audio.
    List({"sub/", "a.mp3", "notes.txt", "b.mp3", "c.WAV"}, panel);
    Play("b.mp3");
    a->Next_track(true);
    EXPECT_EQ(Now(), "c.WAV");
    // Selected holds an index into Names, here 4.
    EXPECT_EQ(panel->Selected.Get(0), panel->Names.Index_of(Str("c.WAV")));
    a->Next_track(true);
    EXPECT_EQ(Now(), "a.mp3");  // wraps to the first unplayed
    a->Next_track(true);
    EXPECT_EQ(Marks(), "");     // every file was played: marks cleared, nothing new plays
    EXPECT_EQ(Now(), "a.mp3");
    EXPECT_FALSE(C_Preview_audio::Is_playing());
    // Each call records the track it leaves: b.mp3, c.WAV and a.mp3, the last one although nothing
    // follows it.
    EXPECT_EQ(host->shared.Play_history.Count(), 3);
}

TEST_F(Tracks, Marks_count_up_to_three_and_hidden_files_are_never_chosen) {
    List({"a.mp3", "b.mp3"}, panel);
    dir.Write("hidden.mp3", "RIFF");
    panel->Names.Append(Str("hidden.mp3"));  // listed but filtered out: not in Visible
    Play("a.mp3");
    panel->Marker_names.Append(Str("a.mp3"));
    // Already at the top level, so leaving a.mp3 must not raise it to 4.
    panel->Marker_levels.Append(3);
    a->Next_track(true);
    EXPECT_EQ(Now(), "b.mp3");
    EXPECT_EQ(Marks(), "a.mp3=3 ");
}

TEST_F(Tracks, Continue_off_only_records_the_history_unless_forced) {
    List({"a.mp3", "b.mp3"}, panel);
    host->shared.Auto_advance = false;
    Play("a.mp3");
    // False means not forced, so the switched-off Auto_advance holds the player on its track.
    a->Next_track(false);
    EXPECT_EQ(Now(), "a.mp3");
    EXPECT_TRUE(C_Preview_audio::Is_playing());
    EXPECT_EQ(host->shared.Play_history.Count(), 1);
}

TEST_F(Tracks, Shuffle_picks_among_the_candidates) {
    List({"a.mp3", "b.mp3", "c.mp3", "d.mp3"}, panel);
    host->shared.Random_order = true;
    // One candidate: that one.
    panel->Marker_names.Append(Str("b.mp3"));
    // With b and c marked and a being left, d is the only candidate, which makes the random choice
    // predictable.
    panel->Marker_names.Append(Str("c.mp3"));
    panel->Marker_levels.Append(1);
    panel->Marker_levels.Append(1);
    Play("a.mp3");
    a->Next_track(true);
    EXPECT_EQ(Now(), "d.mp3");
    // Several: any unplayed one.
    panel->Marker_names.Clear();
    panel->Marker_levels.Clear();
    Play("a.mp3");
    a->Next_track(true);
    // The choice is random, so only membership is checked. The track being left, a.mp3, is not in
    // the set.
    EXPECT_TRUE((std::set<std::string>{"b.mp3", "c.mp3", "d.mp3"}).count(Now()));
}

TEST_F(Tracks, Previous_walks_back_through_the_history) {
    List({"A.mp3", "B.mp3", "C.mp3"}, panel);
    struct Case {
        Lines history;
        Lines expect;  // the file after each press
    } cases[] = {
        {{"A.mp3", "B.mp3"}, {"B.mp3", "A.mp3", "A.mp3"}},
        {{"A.mp3", "B.mp3", "A.mp3"}, {"A.mp3", "A.mp3"}},
    };
    // In the first case the third press stays on A because nothing lies before it. In the second,
    // A occurs twice in the history: the first press reaches it and the next one stays there
    // instead of going on to B.
    for (const Case& c : cases) {
        // The history lives in the host's shared state and would otherwise carry over from the
        // previous case.
        host->shared.Play_history.Clear();
        for (const std::string& h : c.history) host->shared.Play_history.Append(Str(folder + h));
        Play("C.mp3");
        for (const std::string& want : c.expect) {
            a->Previous_track();
            EXPECT_EQ(Now(), want);
        }
    }
}

TEST_F(Tracks, Previous_into_another_folder_switches_the_tab_and_the_panel) {
    List({"a.mp3"}, panel);
    // Made before List, which writes x.mp3 into it.
    std::filesystem::create_directories(folder + "other");
    Ref<C_Directory> other = Make<C_Directory>();
    other->Path = Str(folder + "other/");
    List({"x.mp3"}, other);
    // The host looks the folder up here when asked to open it and makes this panel its current
    // content, which the player then adopts as its owner.
    host->tabs[folder + "other/"] = other;
    host->shared.Play_history.Append(Str(folder + "other/x.mp3"));
    Play("a.mp3");
    a->Previous_track();
    EXPECT_EQ(a->Path.Text(), folder + "other/x.mp3");
    EXPECT_EQ(a->Owner_panel.Lock().Get(), other.Get());
    EXPECT_EQ(other->Selected.Get(0), 0);
    // The "near" suffix shows that the tab was asked for with near_tabs set.
    EXPECT_EQ(host->calls.front(), "Open_path_in_tab " + folder + "other/ near");
    // Made by this test, so the fixture's TearDown doesn't dispose of it.
    Ref_dispose_now(other);
}

TEST_F(Tracks, Next_while_paused_starts_at_the_paused_percentage) {
    List({"a.mp3", "b.mp3", "c.mp3"}, panel);
    Play("a.mp3");
    rec->position[folder + "a.mp3"] = 40000;
    a->Pause();
    rec->sent.clear();
    a->Next_track(true);
    EXPECT_EQ(Now(), "b.mp3");
    // The percentage carries over to the next file: 40 % of b.mp3's default 100000 ms.
    EXPECT_NE(std::find(rec->sent.begin(), rec->sent.end(), "seek " + folder + "b.mp3 to 40000 wait"),
              rec->sent.end());
    // While playing, the next one starts at the beginning.
    rec->position[folder + "b.mp3"] = 0;
    rec->sent.clear();
    a->Next_track(true);
    EXPECT_EQ(Now(), "c.mp3");
    Until_started();
    const Lines sent = rec->Take();
    ASSERT_FALSE(sent.empty());
    // A start from the beginning ends with setaudio, while a resumed one ends with play, so this
    // last command tells the two apart.
    EXPECT_EQ(sent.back(), "setaudio " + folder + "c.mp3");
}
