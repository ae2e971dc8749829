// The alerts: their file, matching, firing with blinks, beeps and sounds.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include "base/files/data_file_problems.h"
#include "base/files/files.h"
#include "base/system/os_calls.h"
#include "base/system/sound.h"
#include "base/system/sysinfo.h"
#include "draw/colors.h"
#include "tests/common/unprivileged.h"
#include "tests/monitor/monitor_env.h"

namespace fs = std::filesystem;

namespace {

// Str is built from each literal one at a time, so a test can spell out the lines of a file in
// reading order.
DynAStr Lines(std::initializer_list<const char*> l) {
    DynAStr a;
    for (const char* s : l) a.Append(Str(s));
    return a;
}

// The condition comes switched on, since one with on = false never fires however well it matches.
// A mask left empty doesn't narrow anything: Cond("ops", "Add;Del;") fires for the file "f" in
// "/tmp/x/" below.
Alert_cond Cond(const char* name, const char* ops, const char* path_masks = "", const char* file_masks = "") {
    Alert_cond c;
    c.name = name;
    c.operations = ops;
    c.path_masks = path_masks;
    c.file_masks = file_masks;
    c.on = true;
    return c;
}

std::string File_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Records commands and tones; a sound "plays" while its position answer is above 0.
class Recording_sound : public Sound_backend {
public:
    std::vector<std::string> sent;
    int tones = 0;
    std::string position = "0";
    // The command is recorded before it is parsed, so Count also sees commands that don't parse.
    // Only a "status" command gets an answer: the settable position, a fixed length of "1000", or
    // an empty string for any other word. The rest get an empty Str.
    Str Send(std::string_view command) override {
        sent.emplace_back(command);
        Mci_parsed p;
        if (!Mci_parse(command, p) || p.verb != "status") return Str();
        const Str what = p.words.Get(0);
        return Str(what == "position" ? position : what == "length" ? std::string("1000") : std::string());
    }
    // Only a tone of 1000 Hz lasting 100 ms counts, so a beep whose pitch or length changed fails
    // the tests that expect a number of tones.
    void Tone(uint32_t hz, uint32_t ms) override {
        if (hz == 1000 && ms == 100) ++tones;
    }
    int Count(const std::string& prefix) const {
        int n = 0;
        // rfind with start 0 can match only at the beginning, so the comparison adds 1 for a
        // command that starts with the prefix. The space in "play " keeps longer words out.
        for (const std::string& s : sent) n += s.rfind(prefix, 0) == 0;
        return n;
    }
};

// The members are initialised in the order they are declared, so rec exists when it is installed
// and previous keeps the backend it replaced. The tests declare this scope before Monitor_env: the
// monitor is destroyed first, and whatever it sends while closing still reaches the recorder.
struct Sound_scope {
    std::shared_ptr<Recording_sound> rec = std::make_shared<Recording_sound>();
    std::shared_ptr<Sound_backend> previous = Sound_backend_set(rec);
    ~Sound_scope() { Sound_backend_set(previous); }
};

TEST(Alerts_file, sections_are_read_bottom_up_and_written_back_reversed) {
    // Read from the last line up, keys gather until a header closes their section. "[no equals
    // sign]" is met first and becomes entry 0 without keys, then B, then A. For B, "Op=R" is met
    // before "Op=C", which replaces it. The first line has no header above it and yields no
    // condition, and the junk line and the unknown key are passed over.
    const DynARec<Alert_cond> list = Alerts_from_lines(
        Lines({"Path_mask=/above/any/header", "[Alert=A]", "Path_mask=/a/*", "File_mask=*.txt", "Op=Add;Del",
               "Sound=", "Count=3x", "Wait=2", "Color=0000FF", "On=true", "Junk line", "Unknown=1",
               "[Alert=B]", "Op=C", "Op=R", "On=FALSE", "[no equals sign]"}));
    ASSERT_EQ(list.Count(), 3);
    EXPECT_EQ(list.Get(0).name.Text(), "") << "a header without = has no name";
    EXPECT_EQ(list.Get(1).name.Text(), "B");
    EXPECT_EQ(list.Get(1).operations.Text(), "C") << "a key given twice takes the upper value";
    const Alert_cond& a = list.Get(2);
    EXPECT_EQ(a.name.Text(), "A");
    EXPECT_EQ(a.path_masks.Text(), "/a/*");
    EXPECT_EQ(a.file_masks.Text(), "*.txt");
    // "Count=3x" gives 3: the digits before the stray letter are kept.
    EXPECT_EQ(a.count, 3);
    EXPECT_EQ(a.wait, 2);
    // The file holds six hex digits without opacity, and reading adds the FF in front. The lowest
    // byte is red, so "0000FF" becomes 0xFF0000FF.
    EXPECT_EQ(a.color, Color_value(0xFF0000FF)) << "opaque red";
    EXPECT_TRUE(a.on);
    const DynAStr back = Alerts_to_lines(list);
    ASSERT_EQ(back.Count(), 18) << "the nameless section holds nothing: it is not written";
    EXPECT_EQ(back.Get(0).Text(), "[Alert=B]");
    EXPECT_EQ(back.Get(9).Text(), "[Alert=A]");
}

TEST(Alerts_file, a_blank_condition_is_not_written_and_a_line_break_in_the_sound_round_trips) {
    DynARec<Alert_cond> list;
    list.Append(Alert_cond());
    Alert_cond odd = Cond("Odd", "A");
    odd.sound = Str("/snd/two\nlines.wav");
    list.Append(odd);
    Alert_cond plain = Cond("Plain", "D");
    plain.sound = Str("/snd/ordinary 100%.wav");
    list.Append(plain);
    const DynAStr lines = Alerts_to_lines(list);
    // Three conditions are in the list, but the default one writes nothing: 2 x 9 = 18 lines.
    ASSERT_EQ(lines.Count(), 18);
    // Sound is the fifth line of its section, hence index 4 here and 9 + 4 = 13 for the second. A
    // raw line break in the value would split it in two when the file is read back.
    EXPECT_EQ(lines.Get(4).View().find('\n'), std::string_view::npos);
    EXPECT_EQ(lines.Get(13).Text(), "Sound=/snd/ordinary 100%.wav") << "an ordinary path stays byte for byte";
    const DynARec<Alert_cond> back = Alerts_from_lines(lines);
    // Reading from the bottom reverses the order, so "Odd", written first, comes back at index 1.
    EXPECT_EQ(back.Get(1).sound.Text(), "/snd/two\nlines.wav");
    EXPECT_EQ(back.Get(0).sound.Text(), "/snd/ordinary 100%.wav");
}

TEST(Alerts_file, the_written_file_matches_its_bytes_and_the_data_folder_is_made) {
    Monitor_env env;
    const std::string folder = Program_user_data_dir().Text();
    // With the folder gone, Write_alerts has to make it before it can create the file.
    fs::remove_all(folder);
    Alert_cond c = Cond("Docs", "Add;Chg", "/home/u/Docs/*", "*.odt;*.txt");
    c.count = 2;
    c.wait = 5;
    c.color = Color_value(0xFF00FF00);
    env.m->Alert_conditions.Append(c);
    env.m->Write_alerts();
    // Lines are joined by CR LF with none after the last. The colour loses its opacity byte, and
    // the switch is written in capitals although reading also takes "true".
    EXPECT_EQ(File_bytes(folder + "Alerts.txt"),
              "[Alert=Docs]\r\nPath_mask=/home/u/Docs/*\r\nFile_mask=*.odt;*.txt\r\nOp=Add;Chg\r\nSound=\r\n"
              "Count=2\r\nWait=5\r\nColor=00FF00\r\nOn=TRUE");
    env.m->Alert_conditions.Clear();
    env.m->Read_alerts();
    ASSERT_EQ(env.m->Alert_conditions.Count(), 1);
    EXPECT_EQ(env.m->Alert_conditions.Get(0).file_masks.Text(), "*.odt;*.txt");
    fs::remove(folder + "Alerts.txt");
}

TEST(Alerts_file, a_damaged_file_is_told_sets_no_alert_and_is_kept) {
    Monitor_env env;
    const std::string folder = Program_user_data_dir().Text();
    fs::create_directories(folder);
    const std::string path = folder + "Alerts.txt";
    const std::string damaged = std::string("Path_mask=/x\r\n\x01\x02\xFF garbage", 22);
    { std::ofstream(path, std::ios::binary) << damaged; }
    // Taking the problems empties the list, so what an earlier test left there can't be mistaken
    // for the one this read reports.
    Data_file_problems_take();
    env.m->Read_alerts();
    EXPECT_EQ(env.m->Alert_conditions.Count(), 0);
    const std::vector<Data_file_problem> told = Data_file_problems_take();
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].file, path);
    EXPECT_NE(told[0].what.find("damaged"), std::string::npos) << told[0].what;
    // Reading must neither rewrite nor remove the damaged file, so the user can still recover
    // something from it.
    EXPECT_EQ(File_bytes(path), damaged);
    fs::remove(path);
}

// One the user may not read (left by a run as root): told the same way, no
// alert set, the file left as it is.
TEST(Alerts_file, an_unreadable_file_is_told_sets_no_alert_and_is_kept) {
    Monitor_env env;
    const std::string folder = Program_user_data_dir().Text();
    fs::create_directories(folder);
    const std::string path = folder + "Alerts.txt";
    const std::string kept = "[mine]\r\nPath_mask=/x\r\n";
    { std::ofstream(path, std::ios::binary) << kept; }
    Hand_over_tree(folder);
    // Mode 0 takes read permission even from the owner, but root isn't bound by permission bits.
    // That is why the read below runs unprivileged: as root it would succeed.
    ASSERT_EQ(chmod(path.c_str(), 0), 0);
    Data_file_problems_take();
    // The steps report through the returned text, where an empty string means that everything
    // held.
    KX_RUN_UNPRIVILEGED([&]() -> std::string {
        env.m->Read_alerts();
        if (env.m->Alert_conditions.Count() != 0) return "an alert was set";
        const std::vector<Data_file_problem> told = Data_file_problems_take();
        if (told.size() != 1 || told[0].file != path) return "not told of " + path;
        if (told[0].what.find("can't be read") == std::string::npos) return "told: " + told[0].what;
        return std::string();
    });
    // The permission has to come back before File_bytes, which would otherwise read nothing when
    // the tests don't run as root.
    chmod(path.c_str(), 0644);
    EXPECT_EQ(File_bytes(path), kept);
    fs::remove(path);
}

TEST(Alerts_file, a_failed_or_interrupted_write_leaves_the_old_file_whole) {
    Monitor_env env;
    const std::string path = C_Monitor_files_changing::Alerts_file_path().Text();
    env.m->Alert_conditions.Append(Cond("Old", "A"));
    env.m->Write_alerts();
    const std::string old = File_bytes(path);
    env.m->Alert_conditions.Clear();
    // The new content differs from the old and is longer, so even a partial overwrite would show
    // in the comparison.
    env.m->Alert_conditions.Append(Cond("New and longer", "ACDRT", "/x/*"));
    // The plans fail the writing of the bytes, the flush to disk and the rename that puts the file
    // in place. Whichever step fails, the path must still hold the old bytes.
    for (const char* plan : {"write:1:EIO", "write:1:ENOSPC", "fsync:1:EIO", "rename:1:EIO"}) {
        std::vector<kx_os::Fault> faults;
        ASSERT_TRUE(kx_os::Fault_plan_parse(plan, faults));
        kx_os::Fault_plan_set(faults);
        // An exception is accepted but not required: what counts is the file afterwards.
        try {
            env.m->Write_alerts();
        } catch (const std::exception&) {
        }
        kx_os::Fault_plan_clear();
        EXPECT_EQ(File_bytes(path), old) << plan;
    }
    const Ref<C_Monitor_files_changing> m = env.m;
    // The fault ends the child at the rename, after the new bytes were written elsewhere but
    // before they took the old name. A nonzero result shows that it didn't run to its normal end.
    EXPECT_NE(Run_in_child([m] {
                  std::vector<kx_os::Fault> faults;
                  (void)kx_os::Fault_plan_parse("rename:1:exit", faults);
                  kx_os::Fault_plan_set(faults);
                  m->Write_alerts();
              }),
              0);
    EXPECT_EQ(File_bytes(path), old) << "ended at the rename";
    fs::remove(path);
}

TEST(Alerts_match, operations_and_masks_decide_which_conditions_fire) {
    struct Case {
        Alert_cond cond;
        const char* letter;
        const char* folder;
        const char* file;
        bool fires;
    } cases[] = {
        {Cond("ops", "Add;Del;"), "A", "/tmp/x/", "f", true},
        {Cond("ops", "Add;Del;"), "D", "/tmp/x/", "f", true},
        {Cond("ops", "Add;Del;"), "C", "/tmp/x/", "f", false},
        {Cond("files", "A", "", "*.txt;*.log"), "A", "/tmp/x/", "a.TXT", true},
        {Cond("files", "A", "", "*.txt;*.log"), "A", "/tmp/x/sub/", "", false},  // a folder change
        {Cond("both", "A", "/tmp/x/*", "*.txt"), "A", "/tmp/x/deep/er/", "a.txt", true},
        {Cond("both", "A", "/tmp/x/*", "*.txt"), "A", "/tmp/y/", "a.txt", false},
        {Cond("folder", "A", "/tmp/x"), "A", "/tmp/x/", "a.txt", false},  // the folder ends with "/"
        {Cond("one", "A", "", "a?c.txt"), "A", "/t/", "abc.txt", true},
        {Cond("one", "A", "", "a?c.txt"), "A", "/t/", "ac.txt", false},
    };
    for (const Case& k : cases) {
        // A fresh monitor for each case keeps the alerts fired by one condition out of the count
        // for the next.
        Monitor_env env;
        env.m->Alert_conditions.Append(k.cond);
        env.m->Match_alerts(Str(k.letter), Str(k.folder), Str(k.file));
        EXPECT_EQ(env.m->Fired_alerts.Count() == 1, k.fires) << k.cond.name.Text() << " " << k.letter << " " << k.folder << k.file;
        if (k.fires) {
            // Fired alerts are logged in the last area, with the newest line at the end. The
            // letter's place in "ACDRT" selects the operation name, so "D" asks for number 2.
            const DynAStr& log = env.m->Areas.Get(env.m->Areas.Count() - 1).log_lines;
            EXPECT_EQ(log.Get(log.Count() - 1).Text(), Change_op_name(std::string("ACDRT").find(k.letter[0])).Text() +
                                                           " " + k.folder + k.file);
        }
    }
    Alert_cond off = Cond("off", "A");
    off.on = false;
    Monitor_env env;
    env.m->Alert_conditions.Append(off);
    env.m->Match_alerts(Str("A"), Str("/"), Str("f"));
    EXPECT_EQ(env.m->Fired_alerts.Count(), 0);
}

TEST(Alerts_match, a_change_in_no_area_fires_nothing_and_a_wildcard_sound_is_not_queued) {
    Monitor_env env;
    env.m->Alerts_on = true;
    Alert_cond any = Cond("any", "ACDRT");
    const std::string folder = env.vols / "snd";
    fs::create_directories(folder);
    std::ofstream(folder + "/xy.wav") << "RIFF";
    // The pattern does match the existing xy.wav, so an empty queue can't be put down to a missing
    // file.
    any.sound = Str(folder + "/x*.wav");
    env.m->Alert_conditions.Append(any);
    // The condition would accept this change, but the path lies in none of the monitor's areas.
    // The same kind of change under env.c fires, which shows that the area makes the difference.
    env.m->Queue_change(ADDED, Str("/nowhere/f"));
    env.Step_after(0);
    EXPECT_EQ(env.m->Fired_alerts.Count(), 0);
    env.m->Queue_change(ADDED, Str(env.c + "/f"));
    env.Step_after(0);
    EXPECT_EQ(env.m->Fired_alerts.Count(), 1);
    EXPECT_EQ(env.m->Sound_queue.Count(), 0) << "a sound names a file, not a pattern";
}

TEST(Alerts_fire, two_beeps_two_more_blinks_then_the_list_empties) {
    Sound_scope sound;
    Monitor_env env;
    env.m->Alerts_on = true;
    Alert_cond c = Cond("beep", "A");
    c.count = 2;
    c.color = Color_value(0xFF00FF00);
    env.m->Alert_conditions.Append(c);
    // The plain button colour is read before the alert fires, because the blinking replaces it.
    const int64_t face = System_color(BUTTON);
    env.m->Queue_change(ADDED, Str(env.c + "/new"));
    env.Step_after(0);
    EXPECT_EQ(sound.rec->tones, 1) << "on the step that logs the change";
    EXPECT_EQ(env.m->Settings_button->Back_color, c.color);
    env.Step_after(300);
    env.Step_after(300);
    env.Step_after(300);
    EXPECT_EQ(sound.rec->tones, 1);
    env.Step_after(300);  // 1.2 s after the first
    EXPECT_EQ(sound.rec->tones, 2);
    EXPECT_EQ(env.m->Settings_button->Back_color, face);
    // At most six more steps: 1.2 s + 6 x 0.3 s = 3 s, the limit for the alert to leave the list.
    for (int i = 0; i < 6 && env.m->Fired_alerts.Count() > 0; ++i) env.Step_after(300);
    EXPECT_EQ(env.m->Fired_alerts.Count(), 0) << "within three seconds";
    EXPECT_EQ(sound.rec->tones, 2);
    EXPECT_EQ(env.m->Settings_button->Back_color, face);
}

TEST(Alerts_fire, one_sound_is_queued_once_retried_three_times_and_stopped_with_alerts) {
    Sound_scope sound;
    Monitor_env env;
    env.m->Alerts_on = true;
    const std::string wav = env.vols / "bell.wav";
    std::ofstream(wav) << "RIFF";
    // Both conditions name the same file: each fires, but the queue holds the sound once.
    for (const char* name : {"one", "two"}) {
        Alert_cond c = Cond(name, "A");
        c.sound = Str(wav);
        env.m->Alert_conditions.Append(c);
    }
    env.m->Match_alerts(Str("A"), Str(env.c + "/"), Str("f"));
    EXPECT_EQ(env.m->Fired_alerts.Count(), 2);
    EXPECT_EQ(env.m->Sound_queue.Count(), 1);
    // It never starts: three tries in all, then it is given up.
    for (int i = 0; i < 12; ++i) env.Step_after(300);
    // Twelve steps of 300 ms cover 3.6 s, room enough for a fourth try to show up if there were
    // one.
    EXPECT_EQ(sound.rec->Count("play "), 3);
    EXPECT_EQ(env.m->Start_failures.Count(), 0);
    EXPECT_EQ(env.m->Sound_queue.Count(), 0);
    // One that plays is stopped when alerts are switched off.
    sound.rec->position = "500";
    env.m->Match_alerts(Str("A"), Str(env.c + "/"), Str("g"));
    // The position goes from 0 to 500 between two steps, like a sound that starts and then moves
    // on. After that it is expected among the playing ones.
    sound.rec->position = "0";
    env.Step_after(300);
    sound.rec->position = "500";
    env.Step_after(300);
    ASSERT_EQ(env.m->Playing_sounds.Count(), 1);
    env.m->Stop_sounds();
    EXPECT_EQ(env.m->Playing_sounds.Count(), 0);
    EXPECT_GE(sound.rec->Count("stop "), 1);
}

TEST(Alerts_fire, with_alerts_off_a_logged_change_colours_the_button_red) {
    Monitor_env env;
    // Alerts_on isn't set here, so the test relies on a new monitor starting with alerts off.
    // ~Monitor_env deletes the stored value, which keeps earlier tests from changing that start.
    env.m->Alert_conditions.Append(Cond("any", "A"));
    env.m->Queue_change(ADDED, Str(env.c + "/f"));
    env.Step_after(0);
    EXPECT_EQ(env.m->Settings_button->Back_color, Color_value(0xFF0000FF));
    EXPECT_EQ(env.m->Fired_alerts.Count(), 0);
}

}  // namespace
