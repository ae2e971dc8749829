// Previewer choice and the preview cache on temporary files, with previewers
// that record what the window asks of them.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "base/files/files.h"
#include "draw/bitmap.h"
#include "mainwin/kestrel.h"
#include "mainwin/kestrel_previews.h"
#include "preview/preview.h"
#include "tests/common/temp_dir.h"
#include "tests/common/wait.h"
#include "tests/mainwin/kestrel_env.h"

KX_DECLARE(Recording_audio)
KX_DECLARE(Recording_video)

namespace {
// Besides the three forms named here, Recording_video also writes "load <path>". The list is
// shared by the whole program and SetUp empties it, so a test reads only its own events, in the
// order they happened.
std::vector<std::string> g_log;  // "make <kind>", "start <path>", "stop <path>"
}

// Overrides Start and Stop so that they only leave a trace in g_log. As it derives from
// C_Preview_audio, Kind_of still answers "audio" for it.
class Recording_audio : public C_Preview_audio {
    KX_CLASS(Recording_audio)
public:
    void Start() override { g_log.push_back("start " + Path.Text()); }  // null-safe
    void Stop() override { g_log.push_back("stop " + Path.Text()); }    // null-safe
};
KX_DEFINE(Recording_audio)

class Recording_video : public C_Preview_video {
    KX_CLASS(Recording_video)
public:
    // Both numbers are ignored: the tests only need to know that loading was asked for, and for
    // which path.
    void Load(double, double) override { g_log.push_back("load " + Path.Text()); }  // null-safe
};
KX_DEFINE(Recording_video)

namespace {

const char* Kind_name(Preview_kind k) {
    switch (k) {
        case Preview_kind::text: return "text";
        case Preview_kind::descr: return "descr";
        case Preview_kind::dir: return "dir";
        case Preview_kind::image: return "image";
        case Preview_kind::video: return "video";
        case Preview_kind::audio: return "audio";
        case Preview_kind::zip: return "zip";
    }
    // Reached only for a value outside the kinds listed above.
    return "?";
}

// Stands in for the window's own making of previewers while a test runs. The "make" entry is
// written before the object exists, so it comes before any "start" or "load" of the same
// previewer. Only audio and video are replaced; the other kinds are the real classes.
Ref<C_Preview> Recording_maker(Preview_kind kind) {
    g_log.push_back(std::string("make ") + Kind_name(kind));
    if (kind == Preview_kind::audio) return Make<Recording_audio>();
    if (kind == Preview_kind::video) return Make<Recording_video>();
    // The hook is taken out while New_previewer runs, so that call can't come back into this
    // function, and it is put back before returning so that the next previewer is recorded too.
    Preview_maker real = Preview_maker_set(nullptr);
    Ref<C_Preview> p = New_previewer(kind);
    Preview_maker_set(real);
    return p;
}

// The kind of a made previewer, by its class.
std::string Kind_of(const Ref<C_Preview>& p) {
    // The first cast that succeeds names the kind, so a class that derives from another one in
    // this list has to be asked for before its base.
    if (!Ref_cast<C_Preview_descr>(p).Is_null()) return "descr";
    if (!Ref_cast<C_Preview_text>(p).Is_null()) return "text";
    if (!Ref_cast<C_Preview_video>(p).Is_null()) return "video";
    if (!Ref_cast<C_Preview_image>(p).Is_null()) return "image";
    if (!Ref_cast<C_Preview_audio>(p).Is_null()) return "audio";
    if (!Ref_cast<C_Preview_zip>(p).Is_null()) return "zip";
    if (!Ref_cast<C_Preview_dir>(p).Is_null()) return "dir";
    return "none";
}

Date_time Fixed_now() { return Date_time_from_unix(1700000000, 0); }

// The window belongs to env_ and isn't made here, so SetUp resets the cache, the remembered
// description file and the language. Switches such as Preview_texts aren't reset: a test that
// turns one off has to turn it on again.
class Previews : public Shared_kestrel_test {
protected:
    void SetUp() override {
        g_log.clear();
        old_maker_ = Preview_maker_set(&Recording_maker);
        Ref<C_Kestrel>& w = env_->window;
        w->Previews.Clear();
        // The byte total is a value of its own beside the list, and tests compare it with exact
        // numbers, so the two are reset together.
        w->Previews_size = 0;
        w->Descr_file_path = Str();
        w->Descr_file_time = Date_time();
        // The language code decides which description file is looked for, such as
        // "description.DE", so each test starts from the same one.
        w->Language_code = "EN";
    }
    void TearDown() override {
        Preview_maker_set(old_maker_);
        // Tests that set a fixed clock don't put it back themselves. Here it happens even when an
        // ASSERT ended the test early.
        Date_time_clock_set(nullptr);
        env_->window->Previews.Clear();
    }
    // The files are looked at by jobs: the first ask starts the looks, the
    // one after their answers chooses.
    static void Settle_looks() {
        // Polls every millisecond until no look is pending or the guard time has passed. Running
        // into the guard reports nothing here; the caller's expectation then fails on the missing
        // answer.
        for (const auto start = std::chrono::steady_clock::now();
             Preview_lookups_pending() && !kx_test::Past_guard(start);)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Gives the index in the window's cache, or a negative number when the path gets no previewer.
    // An index holds only until the next ask, since that may drop or trim entries before it.
    int64_t Get(const std::string& path) {
        // Earlier answers are thrown away, so a file that the test has just written, touched or
        // removed is looked at afresh.
        Preview_lookups_forget();
        (void)W().Get_preview(Str(path), St_rect(), W().Previews);
        Settle_looks();
        return W().Get_preview(Str(path), St_rect(), W().Previews);
    }
    // The kind chosen for a path ("none" for -1), and the path it previews.
    std::string Choose(const std::string& path) {
        const int64_t i = Get(path);
        return i < 0 ? "none" : Kind_of(W().Previews.Get(i));
    }
    // Each comparison adds 1 or 0, and only whole entries count: "make text" doesn't match "make
    // text2".
    int Count(const std::string& entry) {
        int n = 0;
        for (const std::string& e : g_log) n += e == entry;
        return n;
    }

    Preview_maker old_maker_ = nullptr;
    // A fixture object lives for one test, so every test has a folder of its own and names like
    // "a.txt" can be used again.
    Temp_dir dir_;
};

TEST_F(Previews, each_file_gets_the_kind_its_extension_and_size_call_for) {
    // 3 MiB is 3072 KiB, well over the limit of 2048 KiB that the rows below speak of.
    const std::string big(3 * 1024 * 1024, 'x');
    // Whether JPEG loads depends on the image support at hand, so the expected answer is asked
    // for. Without it the answer is "none" and not "text": a known image extension doesn't fall
    // back.
    const std::string jpeg_kind = Image_extension_supported(Str("jpg")) ? "image" : "none";
    struct Case {
        const char* name;
        // A pointer, so that the 3 MiB text isn't copied into each big row. The strings are locals
        // declared before the table and outlive it.
        const std::string* bytes;
        std::string expected;
    };
    const std::string small = "some bytes";
    const std::string empty;
    const Case cases[] = {
        {"big.png", &big, "none"},          // over the 2048 KiB limit
        {"big.zip", &big, "zip"},           // archives are listed whatever their size
        {"big.mkv", &big, "video"},
        {"big.txt", &big, "none"},
        {"photo.jpeg", &small, jpeg_kind},  // ".jpeg" loads as "jpg" does
        {"photo.JPG", &small, jpeg_kind},
        {"anim.gif", &small, "image"},
        {"song.mp3", &small, "audio"},
        {"clip.dat", &small, "video"},
        {"pack.tar", &small, "zip"},
        {"notes.txt", &small, "text"},
        {"data.bin", &small, "text"},       // anything else within the limit reads as text
        {"empty.txt", &empty, "none"},
        {"noext", &small, "text"},
    };
    for (const Case& c : cases) {
        const std::string path = dir_.Write(c.name, *c.bytes);
        EXPECT_EQ(Choose(path), c.expected) << c.name;
    }
    EXPECT_EQ(Choose(dir_ / "missing.txt"), "none");
    // The slash at the end is what marks the path as a folder.
    EXPECT_EQ(Choose(dir_.Path() + "/"), "dir");
    // "/" binds before "+", so this counts "load " followed by the whole path. Get asks twice, yet
    // one load is expected, as the second ask finds the previewer that the first made or the only
    // one made.
    EXPECT_EQ(Count("load " + dir_ / "big.mkv"), 1);  // a video starts loading its frames at once
}

TEST_F(Previews, switches_turn_kinds_off_and_a_folder_without_folder_previews_gets_none) {
    const std::string txt = dir_.Write("a.txt", "text");
    const std::string zip = dir_.Write("a.zip", "PK");
    // With both switches off the archive has nothing left to be shown as. Further down, texts
    // alone are turned on and the same archive is previewed as text.
    W().Preview_texts = false;
    W().Preview_archives = false;
    EXPECT_EQ(Choose(txt), "none");
    EXPECT_EQ(Choose(zip), "none");  // no fallback to text either
    W().Preview_texts = true;
    EXPECT_EQ(Choose(zip), "text");
    W().Preview_archives = true;
    W().Preview_dir = false;
    EXPECT_EQ(Choose(dir_.Path() + "/"), "none");
    W().Preview_dir = true;
}

TEST_F(Previews, a_folder_holding_a_same_named_note_or_picture_previews_that_file) {
    const std::string note = dir_.Write("Trip/Trip.txt", "notes");
    const std::string pic = dir_.Write("Shots/Shots.png", "png");
    // Only the first row spells out std::tuple; the second is converted to the type deduced from
    // it.
    for (const auto& [folder, file, kind] : {std::tuple{dir_ / "Trip/", note, "text"}, {dir_ / "Shots/", pic, "image"}}) {
        const int64_t i = Get(folder);
        ASSERT_GE(i, 0);
        EXPECT_EQ(Kind_of(W().Previews.Get(i)), kind);
        // The cached previewer carries the path of the file inside, not that of the folder asked
        // for, and asking for the folder again must still find it.
        EXPECT_EQ(W().Previews.Get(i)->Path.Text(), file);
        EXPECT_EQ(Get(folder), i) << "found again, not made twice";
    }
    EXPECT_EQ(W().Previews.Count(), 2);
}

TEST_F(Previews, descriptions_come_from_the_language_file_when_present_else_descript_ion_in_every_language) {
    dir_.Write("description.DE", "a.txt Deutsch\n");
    // A quoted name may hold blanks, and a line that begins with a blank continues the description
    // above it. So "my file.txt" owns two lines and ends where "next.txt" begins.
    dir_.Write("descript.ion", "a.txt English\n\"my file.txt\" with=blanks\n  second line\nnext.txt x\n");
    const std::string a = dir_.Write("a.txt", "text");
    const std::string blanks = dir_.Write("my file.txt", "text");

    // Joins the lines of the chosen description, each closed by "|", so that leading blanks and
    // the number of lines show in the comparison. The path must have a description, since the cast
    // isn't checked.
    auto lines = [&](const std::string& path) {
        const int64_t i = Get(path);
        Ref<C_Preview_descr> d = Ref_cast<C_Preview_descr>(W().Previews.Get(i));
        std::string out;
        for (const Str& l : d->Lines) out += l.Text() + "|";
        return out;
    };
    W().Language_code = "DE";
    EXPECT_EQ(lines(a), "a.txt Deutsch|");
    // No "description.EN" exists yet, so English falls through to "descript.ion".
    W().Language_code = "EN";
    EXPECT_EQ(lines(a), "a.txt English|");
    EXPECT_EQ(lines(blanks), "=blanks|  second line|");  // the first line from its "=" on
    Ref<C_Preview_descr> d = Ref_cast<C_Preview_descr>(W().Previews.Get(Get(blanks)));
    EXPECT_EQ(d->Descr_file.Text(), dir_ / "descript.ion");
    EXPECT_EQ(d->Font->Name.Text(), "Times New Roman");
    EXPECT_TRUE(d->Font->Bold);
    EXPECT_EQ(d->Font->Size, 16);
    EXPECT_EQ(d->Sel_end_line, 2);
    // English has a file of its own too, read before "descript.ion" as the folder view reads it.
    dir_.Write("description.EN", "a.txt English own\n");
    EXPECT_EQ(lines(a), "a.txt English own|");
    // With this file gone, "descript.ion" still describes a.txt. The "text" expected below
    // therefore comes from the switch and not from a lack of descriptions.
    std::filesystem::remove(dir_ / "description.EN");

    W().Preview_descript_ion = false;
    EXPECT_EQ(Choose(a), "text");
    W().Preview_descript_ion = true;
}

TEST_F(Previews, description_names_match_byte_for_byte_without_wildcards) {
    dir_.Write("descript.ion", "axb.txt First\na-long-b.txt Other\na?b.txt Second\na%b.txt Third\nA.TXT Upper\n");
    struct Case {
        const char* name;
        int64_t line;
    };
    for (const Case& c : {Case{"a?b.txt", 2}, {"a%b.txt", 3}, {"axb.txt", 0}, {"a.txt", -1}, {"A.TXT", 4}}) {
        Preview_lookups_forget();
        // As in Get, the first call only starts the look at the file; the second, after the
        // answer, has the lines to load.
        W().Load_descriptions(Str(dir_ / "descript.ion"));
        Settle_looks();
        W().Load_descriptions(Str(dir_ / "descript.ion"));
        EXPECT_EQ(W().Find_description(Str(c.name)), c.line) << c.name;
    }
    W().Descr_lookup_off = true;
    EXPECT_EQ(W().Find_description(Str("axb.txt")), -1);
    W().Descr_lookup_off = false;
}

TEST_F(Previews, an_unchanged_file_reuses_its_previewer_and_a_touched_one_gets_a_new_one) {
    const std::string f = dir_.Write("a.bin", "12345");
    const int64_t first = Get(f);
    EXPECT_EQ(Get(f), first);
    EXPECT_EQ(Count("make text"), 1);
    EXPECT_EQ(W().Previews_size, 5);

    // The size stays 5 bytes, so the time alone makes the cached previewer stale. Had the old size
    // stayed in the total, it would be 10.
    File_set_modified_time(Str(f), Date_time_from_unix(1600000000, 0));
    const int64_t second = Get(f);
    EXPECT_EQ(Count("make text"), 2);
    EXPECT_EQ(W().Previews.Count(), 1);
    EXPECT_EQ(second, 0);
    EXPECT_EQ(W().Previews_size, 5) << "the stale one's size is taken out";

    // A folder is compared by its time only.
    const std::string folder = dir_.Path() + "/";
    // (File_set_modified_time leaves folders alone.)
    namespace fs = std::filesystem;
    // The folder's time is set by hand, a day back. Writing more.bin below moves it, so it is set
    // to the same value again: the contents differ but the time doesn't.
    const auto fixed = fs::last_write_time(dir_.Path()) - std::chrono::hours(24);
    fs::last_write_time(dir_.Path(), fixed);
    const int64_t d = Get(folder);
    dir_.Write("more.bin", std::string(1000, 'x'));
    fs::last_write_time(dir_.Path(), fixed);
    W().Previews.Get(d)->File_size = 123;  // a folder previewer keeps no size of its own
    EXPECT_EQ(Get(folder), d);
    EXPECT_EQ(Count("make dir"), 1);
    // 100 seconds is far beyond the difference of under 2 seconds that still counts as the same
    // time.
    fs::last_write_time(dir_.Path(), fixed + std::chrono::seconds(100));
    Get(folder);
    EXPECT_EQ(Count("make dir"), 2) << "a new time makes a new one";
}

TEST_F(Previews, a_second_audio_file_stops_and_drops_the_first_player) {
    const std::string one = dir_.Write("one.mp3", "ID3");
    const std::string two = dir_.Write("two.mp3", "ID3");
    const int64_t a = Get(one);
    EXPECT_EQ(Get(one), a) << "the same file keeps its player";
    const int64_t b = Get(two);
    // The whole log is compared: the second ask for the first file adds nothing, so a playing file
    // isn't started over, and the old player is stopped before the new one is made.
    EXPECT_EQ(g_log, (std::vector<std::string>{"make audio", "start " + one, "stop " + one, "make audio", "start " + two}));
    ASSERT_EQ(W().Previews.Count(), 1);
    EXPECT_EQ(W().Previews.Get(b)->Path.Text(), two);
    EXPECT_EQ(W().Previews_size, 0) << "players stay out of the byte total";
}

TEST_F(Previews, find_cached_preview_answers_the_newest_previewer_of_an_unchanged_file) {
    const std::string f = dir_.Write("a.bin", "x");
    EXPECT_TRUE(W().Find_cached_preview(Str(f)).Is_null());
    const int64_t i = Get(f);
    // Compares the cells, so it must be the very object in the cache and not an equal one.
    EXPECT_EQ(W().Find_cached_preview(Str(f)).Cell(), W().Previews.Get(i).Cell());
    Ref<C_Preview> p = W().Previews.Get(i);
    // The stored time is moved and the file left alone. The first step makes the difference 1.5 s,
    // the second 2.5 s, one on each side of the 2 seconds.
    p->File_time = Date_time_add_ms(p->File_time, 1500);
    EXPECT_FALSE(W().Find_cached_preview(Str(f)).Is_null()) << "within 2 seconds";
    p->File_time = Date_time_add_ms(p->File_time, 1000);
    EXPECT_TRUE(W().Find_cached_preview(Str(f)).Is_null());
    EXPECT_TRUE(W().Find_cached_preview(Str(f + "x")).Is_null());
}

Date_time g_now;
Date_time Test_now() { return g_now; }

// Trim on a hand-made cache: last-use seconds before now and load times.
std::string Trim_of(C_Kestrel& w, std::vector<std::pair<double, double>> entries) {
    // Each entry is named by its index, so the result "023" means that entry 1 was dropped. The
    // trim is called directly and drops one entry however few there are; the limit of 100 is
    // applied elsewhere.
    w.Previews.Clear();
    for (size_t i = 0; i < entries.size(); ++i) {
        Ref<C_Preview> p = Make<C_Preview_text>();
        p->Path = Str(std::to_string(i));
        // An entry {4, 300} becomes a last use 4000 ms before g_now and a load time of 300 ms.
        p->Last_used = Date_time_add_ms(g_now, static_cast<int64_t>(-entries[i].first * 1000));
        p->Load_ms = entries[i].second;
        w.Previews.Append(p);
    }
    w.Trim_preview_cache();
    std::string left;
    for (const Ref<C_Preview>& p : w.Previews) left += p->Path.Text();
    return left;
}

TEST_F(Previews, trim_drops_the_least_recently_used_but_spares_slow_ones_in_use) {
    g_now = Fixed_now();
    Date_time_clock_set(&Test_now);
    struct Case {
        const char* what;
        std::vector<std::pair<double, double>> entries;  // seconds since last use, load ms
        const char* left;
    };
    // The last entry is the newest and never goes, even when unused for 99 s. Of the others the
    // longest unused goes, unless it was slow to load and used less than 5 s ago. When all are
    // spared, later passes ask for ever slower loads: 600 ms gives way before 5000 ms, and with
    // 9000 ms twice the oldest goes in the end.
    const Case cases[] = {
        {"oldest goes", {{10, 0}, {30, 0}, {20, 0}, {1, 0}}, "023"},
        {"never the newest", {{10, 0}, {99, 0}}, "1"},
        {"first of equals", {{5, 0}, {5, 0}, {0, 0}}, "12"},
        {"slow and just used is spared", {{4, 300}, {3, 0}, {0, 0}}, "02"},
        {"slow but idle for 5 s is not", {{6, 300}, {3, 0}, {0, 0}}, "12"},
        {"a later pass lets the less slow go", {{4, 5000}, {3, 600}, {0, 0}}, "02"},
        {"the sixth pass spares nothing", {{4, 9000}, {3, 9000}, {0, 0}}, "12"},
    };
    for (const Case& c : cases) EXPECT_EQ(Trim_of(W(), c.entries), c.left) << c.what;
}

TEST_F(Previews, the_101st_previewer_trims_one_and_its_index_follows) {
    g_now = Fixed_now();
    Date_time_clock_set(&Test_now);
    for (int i = 0; i < 100; ++i) {
        Ref<C_Preview> p = Make<C_Preview_text>();
        p->Path = Str("/nowhere/" + std::to_string(i));
        // Entry 0 was last used 100000 ms ago and entry 99 99901 ms ago, so entry 0 is the one to
        // go.
        p->Last_used = Date_time_add_ms(g_now, -100000 + i);
        W().Previews.Append(p);
    }
    const std::string f = dir_.Write("new.bin", "x");
    // The new previewer is appended at index 100. The trim takes entry 0 away and everything moves
    // down by one, so the index handed back has to be 99.
    const int64_t i = Get(f);
    ASSERT_EQ(W().Previews.Count(), 100);
    EXPECT_EQ(i, 99);
    EXPECT_EQ(W().Previews.Get(i)->Path.Text(), f);
    EXPECT_EQ(W().Previews.Get(0)->Path.Text(), "/nowhere/1");

    // A found player that is not the newest entry: its index moves down with the trim.
    W().Previews.Clear();
    const std::string song = dir_.Write("s.mp3", "ID3");
    Get(song);
    // Together with the player these make 101 entries, so the next ask is over the limit although
    // it adds nothing.
    for (int k = 0; k < 100; ++k) {
        Ref<C_Preview> p = Make<C_Preview_text>();
        p->Path = Str("/nowhere/" + std::to_string(k));
        W().Previews.Append(p);
    }
    const int64_t s = Get(song);
    ASSERT_GE(s, 0);
    EXPECT_EQ(W().Previews.Get(s)->Path.Text(), song);
}

TEST_F(Previews, a_changed_description_file_drops_the_cached_text_previewers) {
    const std::string f = dir_.Write("a.bin", "x");
    const std::string zip = dir_.Write("b.zip", "PK");
    Get(f);
    Get(zip);
    // Get_preview works on the list it is given, which needn't be the window's. This one starts
    // with a text previewer, to show that the drop reaches both lists.
    DynAObj<C_Preview> own;
    Ref<C_Preview> t = Make<C_Preview_text>();
    own.Append(t);
    // It describes neither of the two files: a new description file in the folder is enough to
    // drop the text previewers.
    dir_.Write("descript.ion", "other.txt words\n");
    Preview_lookups_forget();
    // The description file's look is a job's: its answer may come a turn
    // after the others.
    ASSERT_TRUE(kx_test::Wait_until([&] { return W().Previews.Count() == 1; }, [&] {
        // The asks go to the caller's list, so the zip previewer they make lands there, and the
        // window's count falls from 2 to 1 by the drop alone.
        W().Get_preview(Str(zip), St_rect(), own);
        Settle_looks();
    }));
    EXPECT_EQ(Kind_of(W().Previews.Get(0)), "zip");
    EXPECT_EQ(Kind_of(own.Get(0)), "zip") << "the caller's own list loses its text previewer too";
}

TEST(Preview_extensions, lists_compare_lower_cased_and_the_empty_extension_is_in_none) {
    EXPECT_TRUE(Is_image_ext(Str(".JPEG")));
    EXPECT_TRUE(Is_video_ext(Str(".MKV")));
    EXPECT_TRUE(Is_audio_ext(Str(".mid")));
    EXPECT_FALSE(Is_video_ext(Str(".mkv4")));
    EXPECT_FALSE(Is_video_ext(Str(".v m")));  // a blank can't join two words
    // A plain search in a list of words parted by blanks would find each of these, so they need to
    // be refused on their own.
    for (const char* e : {"", ".", " "}) {
        EXPECT_FALSE(Is_image_ext(Str(e)));
        EXPECT_FALSE(Is_video_ext(Str(e)));
        EXPECT_FALSE(Is_audio_ext(Str(e)));
    }
}

}  // namespace
