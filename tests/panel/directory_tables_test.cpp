// The folder view's window-free rules: titles and paths, the size text, the
// letter key, the item test, the row order and the cell texts.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <algorithm>
#include <clocale>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "gui/native/testing/drawing_testing.h"
#include "panel/directory.h"
#include "tests/common/temp_dir.h"
#include "tests/common/wait.h"
#include "tests/panel/panel_form.h"

namespace {

Ref<C_Directory> Panel_of(const std::string& path) {
    Ref<C_Directory> d = Make<C_Directory>();
    d->Path = Str(path);
    return d;
}

File_info_rec Info(double size, Date_time modified, int64_t attributes = 0) {
    File_info_rec r;
    r.size = size;
    r.modified = modified;
    r.attributes = attributes;
    return r;
}

void Add(const Ref<C_Directory>& d, const std::string& name, const File_info_rec& info = File_info_rec()) {
    d->Names.Append(Str(name));
    d->Items.Append(info);
}

St_filter_drawn__C_Directory Filter(uint8_t kind, const char* text = "") {
    St_filter_drawn__C_Directory f;
    f.Kind = kind;
    f.Text = Str(text);
    return f;
}

}  // namespace

TEST(Directory_paths, Tab_title_and_parent_path) {
    struct Row {
        const char* path;
        const char* title;
        const char* parent;
    } const rows[] = {
        {"/", "/", "computer:"},
        {"/a/", "/a", "/"},
        {"/ab/", "...ab", "/"},
        {"/home/user/Documents/", "...Documents", "/home/user/"},
        {"/home/user/a:b\\c/", "...a:b\\c", "/home/user/"},
        {"smb://10.0.0.5/", "...10.0.0.5", "computer:"},
        {"smb://10.0.0.5/share/", "...share", "smb://10.0.0.5/"},
        {"computer:", "...computer:", ""},
    };
    for (const Row& r : rows) {
        Ref<C_Directory> d = Panel_of(r.path);
        EXPECT_EQ(d->Tab_title(), r.title) << r.path;
        EXPECT_EQ(d->Parent_path(), r.parent) << r.path;
    }
    EXPECT_TRUE(Panel_of("computer:")->Is_top_level());
    EXPECT_TRUE(Panel_of("")->Is_top_level());
    EXPECT_FALSE(Panel_of("/")->Is_top_level());
}

TEST(Directory_size_text, Units_cut_not_rounded) {
    struct Row {
        double bytes;
        const char* text;
    } const rows[] = {
        {0, "0 B"},
        {1023, "1023 B"},
        {1024, "1 KB"},
        {1536, "1.5 KB"},
        {943718, "921.5 KB"},  // the largest count below 0.9 MiB
        {943719, "0.90 MB"},
        {1048575, "0.99 MB"},
        {1073741824, "1 GB"},
        {824633720831.0, "767.99 GB"},
        {824633720832.0, "0.75 TB"},
        {864691128455135232.0, "0.75 HB"},
    };
    for (const Row& r : rows) EXPECT_EQ(C_Directory::Size_text(r.bytes), r.text) << r.bytes;
}

TEST(Directory_letters, Letter_key_by_options_and_translations) {
    Ref<C_Directory> d = Panel_of("/x/");
    struct Row {
        const char* name;
        bool brackets, hieroglyphs;
        const char* key;
    } const rows[] = {
        {"[2019] Holiday", true, true, "H"},
        {"[2019] Holiday", false, true, "2"},
        {"[no close Holiday", true, true, "N"},
        {"_abc", true, true, "A"},
        {"___", true, true, "-"},
        {"ärger", true, true, "Ä"},
        {"__\xe6\x9d\xb1 x", true, true, "\xe6\x9d\xb1"},  // a CJK character counts when allowed
        {"__\xe6\x9d\xb1 x", true, false, "X"},
        {"--7a", true, true, "7"},
    };
    for (const Row& r : rows) {
        d->Options.Ignore_1st_square_brackets = r.brackets;
        d->Options.Use_hieroglyphs_in_filters = r.hieroglyphs;
        EXPECT_EQ(d->Letter_key(Str(r.name)), r.key) << r.name;
    }
    // A translation "ЖZ" files Z under Ж; the capitals A-Z alike never translate.
    d->Options.Translations.Append(Str("\xd0\x96Z"));
    d->Options.Translations.Append(Str("\xd0\x91\xd0\x9f"));
    EXPECT_EQ(d->Letter_key(Str("zebra")), "\xd0\x96");
    for (const char* capital : {"A", "W", "X", "Y", "Z"}) EXPECT_EQ(d->Translate_letter(Str(capital)), "") << capital;
    EXPECT_EQ(d->Translate_letter(Str("\xd0\x9f")), "\xd0\x91");
    EXPECT_EQ(d->Translate_letter(Str("\xd0\x96")), "");
}

TEST(Directory_item_test, Options_deleted_items_and_every_filter_kind) {
    Temp_dir dir;
    dir.Write("still_here.txt", "x");
    Ref<C_Directory> d = Panel_of(dir.Path() + "/");
    const Date_time now = Date_time_add_hours(Date_time_from_ymd(2026, 3, 31), 12);
    const Date_time hours_23 = Date_time_add_hours(now, -23), hours_25 = Date_time_add_hours(now, -25);
    const Date_time days_6 = Date_time_add_days(now, -6), days_8 = Date_time_add_days(now, -8);
    Add(d, "sub/", Info(0, hours_23, kAttr_folder));                     // 0
    Add(d, "small.TXT", Info(100, hours_25));                            // 1
    Add(d, "medium.doc", Info(102400, days_6));                          // 2
    Add(d, "large.iso", Info(10485760, days_8));                         // 3
    Add(d, "huge.img", Info(1073741824, Date_time_from_ymd(2025, 6, 1)));  // 4
    Add(d, ".hidden", Info(1, now, kAttr_hidden));                       // 5
    Add(d, "sys_hidden", Info(1, now, kAttr_hidden | kAttr_system));     // 6
    Add(d, "gone.txt", Info(1, now, C_Directory::kAttr_deleted_here));   // 7
    Add(d, "still_here.txt", Info(1, now, C_Directory::kAttr_deleted_here));  // 8
    auto passing = [&] {
        std::string s;
        for (int64_t i = 0; i < d->Names.Count(); ++i) s += d->Item_passes(now, i) ? '1' : '0';
        return s;
    };
    EXPECT_EQ(passing(), "111110001");
    d->Options.Show_hidden = true;
    EXPECT_EQ(passing(), "111111001");
    d->Options.Show_system = true;
    EXPECT_EQ(passing(), "111111101");

    d->Options.Show_hidden = d->Options.Show_system = false;
    struct Row {
        uint8_t kind;
        const char* text;
        const char* plain;
        const char* inverted;
    } const rows[] = {
        {FILTER_DIRECTORY, "<>", "100000000", "011110001"},
        {FILTER_LETTER, "M", "001000000", "001000000"},
        {FILTER_EXT, "txt", "010000001", "001110000"},  // folders never pass, inverted or not
        {FILTER_SMALL, "", "110000001", "110000001"},   // size classes leave folders in
        {FILTER_MEDIUM, "", "101000000", "101000000"},
        {FILTER_LARGE, "", "100100000", "100100000"},
        {FILTER_HUGE, "", "100010000", "100010000"},
        {FILTER_TODAY, "", "100000001", "011110000"},  // a sliding 24 hours
        {FILTER_THIS_WEEK, "", "111000001", "000110000"},
        {FILTER_THIS_MONTH, "", "111100001", "000010000"},
        {FILTER_THIS_YEAR, "", "111110001", "000000000"},
    };
    for (const Row& r : rows) {
        d->Active_filters.Clear();
        d->Active_filters.Append(Filter(r.kind, r.text));
        d->Filters_inverted = false;
        EXPECT_EQ(passing(), r.plain) << int(r.kind);
        d->Filters_inverted = true;
        EXPECT_EQ(passing(), r.inverted) << int(r.kind);
    }
    // An inverted extension filter with a second filter the item fails.
    d->Active_filters.Clear();
    d->Active_filters.Append(Filter(FILTER_EXT, "txt"));
    d->Active_filters.Append(Filter(FILTER_SMALL));
    d->Filters_inverted = true;
    EXPECT_EQ(passing(), "000000000");
}

TEST(Directory_item_test, A_deleted_name_is_looked_up_as_it_stands_never_as_a_pattern) {
    Temp_dir dir;
    dir.Write("photo1.jpg", "x");
    Ref<C_Directory> d = Panel_of(dir.Path() + "/");
    const Date_time now = Date_time_from_ymd(2026, 3, 31);
    for (const char* name : {"photo?.jpg", "photo*.jpg", "photo1.jpg"})
        Add(d, name, Info(1, now, C_Directory::kAttr_deleted_here));
    EXPECT_FALSE(d->Item_passes(now, 0));
    EXPECT_FALSE(d->Item_passes(now, 1));
    EXPECT_TRUE(d->Item_passes(now, 2));
}

TEST(Directory_item_test, A_month_counts_from_the_month_end) {
    // 31 January plus one month carries into March: on 3 March it is still "this month".
    Ref<C_Directory> d = Panel_of("/x/");
    Add(d, "a", Info(1, Date_time_add_hours(Date_time_from_ymd(2025, 1, 31), 10)));
    d->Active_filters.Append(Filter(FILTER_THIS_MONTH));
    EXPECT_TRUE(d->Item_passes(Date_time_add_hours(Date_time_from_ymd(2025, 3, 3), 9), 0));
    EXPECT_FALSE(d->Item_passes(Date_time_add_hours(Date_time_from_ymd(2025, 3, 3), 11), 0));
}

namespace {

// The names in the order a full sort gives.
std::vector<std::string> Sorted(const Ref<C_Directory>& d) {
    d->Visible.Clear();
    for (int64_t i = 0; i < d->Names.Count(); ++i) d->Visible.Append(i);
    d->Sort(d->Visible.Count());
    return Row_names(d);
}

using Names_list = std::vector<std::string>;

}  // namespace

TEST(Directory_sort, Orders_folders_first_both_ways) {
    Ref<C_Directory> d = Panel_of("/x/");
    const Date_time t = Date_time_from_ymd(2024, 1, 1);
    Add(d, "report.txt", Info(300, Date_time_add_days(t, 3)));
    Add(d, "b_dir/", Info(0, t, kAttr_folder));
    Add(d, "report.doc", Info(100, Date_time_add_days(t, 1)));
    Add(d, "file10", Info(200, Date_time_add_days(t, 2)));
    Add(d, "file2", Info(200, Date_time_add_days(t, 2)));
    Add(d, "a_dir/", Info(0, t, kAttr_folder));
    EXPECT_EQ(Sorted(d), (Names_list{"a_dir/", "b_dir/", "file10", "file2", "report.doc", "report.txt"}));
    d->Sort_descending = true;
    EXPECT_EQ(Sorted(d), (Names_list{"b_dir/", "a_dir/", "report.txt", "report.doc", "file2", "file10"}));
    d->Sort_descending = false;
    d->Sort_order = BY_SIZE;  // equal sizes fall to the lower-cased names
    EXPECT_EQ(Sorted(d), (Names_list{"a_dir/", "b_dir/", "report.doc", "file10", "file2", "report.txt"}));
    d->Sort_order = BY_EXT;
    EXPECT_EQ(Sorted(d), (Names_list{"a_dir/", "b_dir/", "file10", "file2", "report.doc", "report.txt"}));
    d->Sort_order = BY_DATE;
    d->Sort_descending = true;
    EXPECT_EQ(Sorted(d), (Names_list{"b_dir/", "a_dir/", "report.txt", "file2", "file10", "report.doc"}));
}

// Plain ASCII names and a name with another character side by side: keys
// and extensions go by the lower case either way, ties by the whole name.
TEST(Directory_sort, Name_and_extension_keys_ignore_case_for_plain_and_other_names) {
    Ref<C_Directory> d = Panel_of("/x/");
    for (const char* n : {"Zeta.TXT", "alpha.txt", "Alpha.doc", "beta", "BETA.b", "\xc3\x89mile.txt", "gamma.tar.gz"})
        Add(d, n);
    EXPECT_EQ(Sorted(d),
              (Names_list{"Alpha.doc", "alpha.txt", "beta", "BETA.b", "gamma.tar.gz", "Zeta.TXT", "\xc3\x89mile.txt"}));
    d->Sort_order = BY_EXT;
    EXPECT_EQ(Sorted(d),
              (Names_list{"beta", "BETA.b", "Alpha.doc", "gamma.tar.gz", "alpha.txt", "Zeta.TXT", "\xc3\x89mile.txt"}));
}

TEST(Directory_sort, Square_brackets_are_skipped_only_when_asked) {
    Ref<C_Directory> d = Panel_of("/x/");
    Add(d, "[2019] Zeta.txt");
    Add(d, "Alpha.txt");
    EXPECT_EQ(Sorted(d), (Names_list{"[2019] Zeta.txt", "Alpha.txt"}));
    d->Options.Ignore_1st_square_brackets = true;
    EXPECT_EQ(Sorted(d), (Names_list{"Alpha.txt", "[2019] Zeta.txt"}));
}


// Names longer than any file system makes (a listing from elsewhere) are
// keyed by their first bytes, never cut inside a character, and still come
// out in one order: ties of those bytes go by the whole names.
TEST(Directory_sort, Overlong_names_sort_and_tie_by_their_whole_bytes) {
    const std::string head(9000, 'n');
    // "É" lies across the place where the keys stop; upper case gives the
    // name keys of its own.
    const std::string wide = std::string(8191, 'W') + "\xc3\x89" + std::string(900, 'w') + ".txt";
    Ref<C_Directory> d = Panel_of("/x/");
    Add(d, head + "b.txt");
    Add(d, wide);
    Add(d, "m.txt");
    Add(d, head + "a.TXT");
    Add(d, "[1] " + head);
    const Names_list expected{"[1] " + head, "m.txt", head + "a.TXT", head + "b.txt", wide};
    EXPECT_EQ(Sorted(d), expected);
    d->Options.Ignore_1st_square_brackets = true;
    EXPECT_EQ(Sorted(d), (Names_list{"m.txt", "[1] " + head, head + "a.TXT", head + "b.txt", wide}));
}
// A row's sort lead codes the bytes common in names shorter than the rest:
// bytes of every kind, at the lead's start, where it ends inside a byte's
// code and past it, sort in byte order either way.
TEST(Directory_sort, Names_that_differ_in_one_byte_of_any_kind_sort_by_it) {
    const std::string bytes = std::string("\x01\x1f !\"#$&'(*+,-09:=@[\\]^_`az{|}~\x7f") + "\xc3";
    Names_list expected;
    for (const std::string prefix : {"", "abcdefgh", "abcdefghi", "abcdefghijk"}) {
        if (!prefix.empty()) expected.push_back(prefix);
        for (const char c : bytes) expected.push_back(prefix + c + "z");
    }
    std::sort(expected.begin(), expected.end());
    Names_list shuffled = expected;
    std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(7));
    Ref<C_Directory> d = Panel_of("/x/");
    for (const std::string& n : shuffled) Add(d, n);
    EXPECT_EQ(Sorted(d), expected);
    d->Sort_descending = true;
    EXPECT_EQ(Sorted(d), Names_list(expected.rbegin(), expected.rend()));
}

// A listing that comes in over many ticks merges each tick's rows into the
// rows before: after every tick they stand as a full sort of them would
// have them, in a name order (names that tie far past their leads) and in
// a size order (many equal sizes).
TEST(Directory_sort, Rows_merged_tick_by_tick_stand_as_a_full_sort_has_them) {
    Temp_dir dir;
    for (int i = 0; i < 300; ++i)
        dir.Write(std::string(i % 2 ? "Shared_long_prefix_" : "shared_long_prefix_") + std::to_string(i * 7919 % 300) +
                      (i % 3 ? ".txt" : ".jpg"),
                  std::string(i % 5, 'x'));
    for (const uint8_t order : {BY_NAME, BY_SIZE}) {
        Ref<Panel_form> f = Make_panel_form(400, 300);
        Ref<C_Directory> d = Panel_on(f, dir.Path());
        d->Sort_order = order;
        d->Cached = Make<C_Cached_dir>();
        d->Cached->Path = d->Path;
        d->Cached->Start_listing();
        int ticks_with_rows = 0;
        const auto started = std::chrono::steady_clock::now();
        for (int i = 0; !d->Listing_complete && !kx_test::Past_guard(started); ++i) {
            d->Cached->Set_step_cap(20);  // the tick's steering moves it
            d->Refresh_tick();
            ticks_with_rows += d->Visible.Count() > 0;
            Ref<C_Directory> fresh = Panel_of(dir.Path());
            fresh->Names = d->Names.Copy();
            fresh->Items = d->Items.Copy();
            fresh->Sort_order = order;
            ASSERT_EQ(Row_names(d), Sorted(fresh)) << "tick " << i;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));  // the folder is read by a worker
        }
        ASSERT_TRUE(d->Listing_complete);
        EXPECT_EQ(d->Visible.Count(), 300);
        EXPECT_GT(ticks_with_rows, 5);
    }
}

TEST(Directory_sort, By_description_file) {
    Temp_dir dir;
    dir.Write("descript.ion",
              "zeta.txt first of all\n"
              "  continuation line \"zeta.txt\" ignored\n"
              "\"with blanks.txt\" Middle\n"
              "docs\tbeta folder\n"
              "\tzeta.txt zzz\n"
              "unknown.txt nothing\n");
    Ref<C_Directory> d = Panel_of(dir.Path() + "/");
    Add(d, "with blanks.txt");
    Add(d, "zeta.txt");
    Add(d, "alpha.txt");  // no description: its name is its key
    Add(d, "docs/", Info(0, Date_time(), kAttr_folder));
    Add(d, "c.txt");
    d->Sort_order = BY_DESCR;
    // The file is read by a job: the first sort asks, the one after its answer uses it.
    const auto sorted_read = [&] {
        // A read asked before the file changed answers first.
        EXPECT_TRUE(d->Descr_read_job.Wait_ended(20000));
        d->Take_description_text();
        (void)Sorted(d);
        EXPECT_TRUE(d->Descr_read_job.Wait_ended(20000));
        d->Take_description_text();
        return Sorted(d);
    };
    EXPECT_EQ(sorted_read(), (Names_list{"docs/", "alpha.txt", "c.txt", "zeta.txt", "with blanks.txt"}));
    EXPECT_EQ(d->Descriptions.Get(0), "middle");
    EXPECT_EQ(d->Descriptions.Get(3), "beta folder");
    // The language's own file comes first.
    dir.Write("description.EN", "c.txt aaa\n");
    EXPECT_EQ(sorted_read(), (Names_list{"docs/", "c.txt", "alpha.txt", "with blanks.txt", "zeta.txt"}));
}

namespace {

// TZ and the time format pinned for the date cells.
class Pinned_time : public ::testing::Test {
protected:
    void SetUp() override {
        const char* tz = getenv("TZ");
        old_tz_ = tz ? tz : "";
        had_tz_ = tz != nullptr;
        setenv("TZ", "UTC", 1);
        tzset();
        old_locale_ = setlocale(LC_TIME, nullptr);
        setlocale(LC_TIME, "C");
    }
    void TearDown() override {
        if (had_tz_)
            setenv("TZ", old_tz_.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
        setlocale(LC_TIME, old_locale_.c_str());
    }

private:
    std::string old_tz_, old_locale_;
    bool had_tz_ = false;
};

}  // namespace

TEST_F(Pinned_time, Date_cells) {
    const Date_time now = Date_time_add_hours(Date_time_from_ymd(2026, 12, 14), 15);
    struct Row {
        Date_time t;
        const char* text;
    } const rows[] = {
        {Date_time_add_minutes(now, -5), " today 14:55:00"},
        {Date_time_add_hours(now, -20), " yesterday 19:00:00"},
        {Date_time_add_hours(Date_time_from_ymd(2005, 3, 5), 10), " 03/05/05 10:00:00"},
        {Date_time_from_ymd(1999, 12, 31), " 12/31/99"},
        {Date_time(), ""},
    };
    for (const Row& r : rows) EXPECT_EQ(C_Directory::Date_text(r.t, now), r.text) << r.text;
}

namespace {
// The cell texts the panel gives the item at the position.
Names_list Cells_of(const Ref<Panel_form>& f, const Ref<C_Directory>& d, int64_t p) {
    f->table->Row_texts.Clear();
    d->Set_cell_texts(p);
    Names_list cells;
    for (const Str& c : f->table->Row_texts) cells.emplace_back(c.View());
    return cells;
}
}  // namespace

TEST(Directory_cells, Cell_texts_of_files_and_folders) {
    Ref<Panel_form> f = Make_panel_form(400, 300);
    Ref<C_Directory> d = Panel_on(f, "/x/");
    Add(d, "movie.mkv.part", Info(1536, Date_time()));
    Add(d, ".bashrc", Info(0, Date_time()));
    Add(d, ".config.json", Info(10, Date_time()));
    Add(d, "Photos/", Info(0, Date_time(), kAttr_folder));
    Add(d, "archive.tar.gz", Info(10, Date_time()));
    Add(d, "README", Info(10, Date_time()));
    Add(d, "file.part", Info(10, Date_time()));
    Add(d, "new\nline.txt", Info(10, Date_time()));        // a newline shows as a mark
    Add(d, "tab\t.x\x7f", Info(10, Date_time()));
    Add(d, "build (link).sh", Info(10, Date_time(), kAttr_link));  // links carry an arrow
    Add(d, "docs/", Info(0, Date_time(), kAttr_folder | kAttr_link));
    const std::vector<Names_list> expected = {
        {"movie", "mkv.part", "1.5 KB", ""}, {".bashrc", "", "0 B", ""},        {".config", "json", "10 B", ""},
        {"Photos", "<>", "", ""},           {"archive.tar", "gz", "10 B", ""}, {"README", "", "10 B", ""},
        {"file", "part", "10 B", ""},       {"new\u21B5line", "txt", "10 B", ""}, {"tab\uFFFD", "x\uFFFD", "10 B", ""},
        {"build (link) \u2192", "sh", "10 B", ""}, {"docs \u2192", "<>", "", ""},
    };
    for (int64_t p = 0; p < d->Names.Count(); ++p) EXPECT_EQ(Cells_of(f, d, p), expected[static_cast<size_t>(p)]) << p;
}

// Unfinished-download extensions are whole entries of their list, whatever
// the case; the name cells split by the same rule.
TEST(Directory_cells, Unfinished_download_extensions_are_whole_entries) {
    struct Case {
        const char* list;
        const char* ext;
        bool unfinished;
    } const cases[] = {
        {".part .crdownload ", ".part", true},   {".part .crdownload ", ".PART", true},
        {".tar.gz .part", ".gz", false},         {".tar.gz .part", ".tar.gz", true},
        {".part", ".par", false},                {"", ".part", false},
        {".part  .!qb ", ".!qb", true},          {".part", "", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Is_unfinished_extension(c.list, c.ext), c.unfinished) << c.list << " / " << c.ext;
    Ref<Panel_form> f = Make_panel_form(400, 300);
    Ref<C_Directory> d = Panel_on(f, "/x/");
    d->Options.Unfinished_extensions = Str(".tar.gz .PART ");
    Add(d, "pics.b.gz", Info(10, Date_time()));
    Add(d, "film.mkv.part", Info(10, Date_time()));
    const std::vector<Names_list> expected = {{"pics.b", "gz", "10 B", ""}, {"film", "mkv.part", "10 B", ""}};
    for (int64_t p = 0; p < d->Names.Count(); ++p) EXPECT_EQ(Cells_of(f, d, p), expected[static_cast<size_t>(p)]) << p;
}

TEST(Directory_cells, Seven_items_in_three_compact_columns) {
    Ref<Panel_form> f = Make_panel_form(400, 300);
    Ref<C_Directory> d = Panel_on(f, "/x/");
    for (const char* n : {"a", "b", "c", "d", "e", "f", "g"}) Add(d, n);
    d->Compact = true;
    d->Update_visible_items();
    EXPECT_EQ(d->Rows_per_column(), 3);
    EXPECT_EQ(f->table->Columns.Count(), 3);
    EXPECT_FALSE(f->table->First_row_header);
    EXPECT_EQ(f->table->Line_count(), 4);
    // Row 0 shows a, d, g; row 2 shows c, f and an empty cell.
    f->table->Paint_state.Painted_row = 2;
    d->Prepare_row();
    Names_list cells;
    for (const Str& c : f->table->Row_texts) cells.emplace_back(c.View());
    EXPECT_EQ(cells, (Names_list{"c", "f", ""}));
}

namespace {

// A panel on a 400 x 300 form (20 lines) with `count` files "f000", "f001", ...
Ref<C_Directory> Numbered_panel(const Ref<Panel_form>& f, int count) {
    Ref<C_Directory> d = Panel_on(f, "/x/");
    for (int i = 0; i < count; ++i) {
        char name[16];
        snprintf(name, sizeof name, "f%03d", i);
        Add(d, name);
    }
    d->Update_visible_items();
    return d;
}

}  // namespace

TEST(Directory_scroll, A_short_list_without_selection_shows_its_first_row) {
    Ref<Panel_form> f = Make_panel_form(400, 300);
    Ref<C_Directory> d = Numbered_panel(f, 3);
    ASSERT_GE(f->table->Visible_line_count(), 3);
    f->table->Set_first_visible_line(2);
    d->Update_visible_items();
    EXPECT_EQ(f->table->First_visible_line(), 0);
}

TEST(Directory_scroll, A_pending_selection_asked_to_scroll_lands_in_the_middle) {
    Ref<Panel_form> f = Make_panel_form(400, 300);
    Ref<C_Directory> d = Numbered_panel(f, 100);
    const int64_t half = f->table->Visible_line_count() / 2;
    struct Row {
        const char* name;
        int64_t first_line;
    } const rows[] = {
        {"f080", 80 - half},
        {"f003", 0},  // the middle would lie above the list: no scroll
    };
    for (const Row& r : rows) {
        f->table->Set_first_visible_line(0);
        DynAStr names;
        names.Append(Str(r.name));
        d->Select_after_refresh(names);
        d->Request_scroll_to_selected();
        d->Apply_pending_selection();
        EXPECT_EQ(f->table->First_visible_line(), r.first_line) << r.name;
        EXPECT_EQ(d->Selection_text().Get(0), r.name);
    }
}

// Rows follow the zoom in whole pixels, but shrink no further than leaves
// their print (5 points less) at the least readable size.
TEST(Directory_scroll, The_line_height_follows_the_zoom_in_whole_pixels_down_to_room_for_the_least_print) {
    Ref<Panel_form> f = Make_panel_form(400, 300);
    Ref<C_Directory> d = Numbered_panel(f, 3);
    const struct {
        double zoom, points;
    } cases[] = {{1.5, 21}, {1.0, 14}, {0.8, 12}, {0.5, 12}, {0.2, 12}};
    for (const auto& c : cases) {
        d->Options.Scale = c.zoom;
        d->Setup_columns();
        const double line = f->table->Line_height();
        EXPECT_DOUBLE_EQ(line, Pixels_to_points(static_cast<double>(Points_to_pixels(line)))) << c.zoom;
        EXPECT_NEAR(line, c.points, Pixels_to_points(1)) << c.zoom;
        EXPECT_GE(line - 5, C_Directory::kLeast_size_points - 1e-9) << c.zoom;
    }
}

// The extension column is widened to the widest extension the rows show
// (a long one was cut, or ran into the sizes), at any zoom, also after a
// zoom out shrank it; a column the user made wider stays as wide.
TEST(Directory_cells, The_extension_column_fits_the_widest_extension_shown) {
    Ref<Panel_form> f = Make_panel_form(700, 300);
    Ref<C_Directory> d = Panel_on(f, "/x/");
    for (const char* name : {"a.txt", "b.c", "setup.crdownload", "photo.jpeg", "sub/"}) Add(d, name);
    d->Update_visible_items();
    const std::string mark(d->Options.Dir_mark.View());  // the folder's
    const std::set<std::string> extensions = {"txt", "c", "crdownload", "jpeg", mark};
    for (const double zoom : {1.0, 1.5, 0.5, 0.2}) {  // the last two: the same rows
        SCOPED_TRACE(zoom);
        d->Options.Scale = zoom;
        f->table->Set_column_width(10, 1);  // as a zoom out leaves it
        d->Setup_columns();
        const double left = f->table->Columns.Get(0).Width, right = left + f->table->Columns.Get(1).Width;
        Testing_text_probe_start();
        f->table->Invalidate();
        f->Process_messages();
        std::set<std::string> seen;
        for (const Testing_text_drawn& t : Testing_text_probe_stop()) {
            if (!(t.bitmap == f->table->Native_offscreen_bitmap()) || !extensions.count(t.text)) continue;
            seen.insert(t.text);
            EXPECT_GE(t.x, Points_to_pixels(left)) << t.text;
            EXPECT_LE(t.x + t.whole_width, Points_to_pixels(right)) << t.text;
        }
        EXPECT_EQ(seen, extensions);
    }
    f->table->Set_column_width(200, 1);
    d->Options.Scale = 1.0;
    d->Setup_columns();
    EXPECT_DOUBLE_EQ(f->table->Columns.Get(1).Width, 200);
}

// The date column holds each form of a date whole: a plain date, today's and
// yesterday's (a word wider than the date it stands for).
TEST(Directory_cells, The_date_column_fits_today_yesterday_and_a_date) {
    const int64_t late = ((23 * 60 + 58) * 60 + 58) * 1000;  // the widest time of day
    const Date_time today = Date_time_date_part(Date_time_now());
    const std::pair<const char*, Date_time> items[] = {
        {"today", Date_time_add_ms(today, late)},
        {"yesterday", Date_time_add_ms(Date_time_add_days(today, -1), late)},
        {"long ago", Date_time_add_ms(Date_time_from_ymd(2021, 12, 28), late)},
    };
    for (const double zoom : {1.0, 0.5}) {
        SCOPED_TRACE(zoom);
        Ref<Panel_form> f = Make_panel_form(700, 300);
        Ref<C_Directory> d = Panel_on(f, "/x/");
        for (const auto& [name, when] : items) {
            File_info_rec info;
            info.modified = when;
            Add(d, name, info);
        }
        d->Options.Scale = zoom;
        d->Update_visible_items();
        d->Setup_columns();
        const int dates = Points_to_pixels(f->table->Columns.Get(0).Width + f->table->Columns.Get(1).Width +
                                           f->table->Columns.Get(2).Width);
        Testing_text_probe_start();
        f->table->Invalidate();
        f->Process_messages();
        int seen = 0;
        for (const Testing_text_drawn& t : Testing_text_probe_stop()) {
            if (!(t.bitmap == f->table->Native_offscreen_bitmap()) || t.x < dates || t.text.find(':') == std::string::npos)
                continue;
            ++seen;
            EXPECT_GE(t.width, t.whole_width - 1) << "\"" << t.text << "\" " << t.width << " of " << t.whole_width;
        }
        EXPECT_EQ(seen, 3);
    }
}

// A list sorted tick after tick (names appended, renamed and removed, items
// changed, rows moved by hand, the order switched) is always in the order a
// fresh panel's full sort of the same rows gives.
TEST(Directory_sort, Sorting_again_after_changes_equals_a_fresh_full_sort) {
    std::mt19937 rng(2604);
    const auto pick = [&rng](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    const char* const kStems[] = {"a", "B", "[2019] c", "b", "file", "File"};
    const char* const kEnds[] = {".txt", ".TXT", "", ".jpg", "/", ".tar.gz"};
    std::set<std::string> used;
    const auto fresh_name = [&] {
        for (;;) {
            const std::string n = std::string(kStems[pick(6)]) + std::to_string(pick(40)) + kEnds[pick(6)];
            if (used.insert(n).second) return n;
        }
    };
    const auto random_info = [&] {
        return Info(pick(4) * 100.0, Date_time_add_days(Date_time_from_ymd(2024, 1, 1), pick(3)));
    };
    Ref<C_Directory> d = Panel_of("/x/");
    for (int step = 0; step < 400; ++step) {
        switch (pick(8)) {
            case 0:
            case 1:
            case 2:
                for (int k = pick(6); k >= 0; --k) {
                    Add(d, fresh_name(), random_info());
                    d->Visible.Append(d->Names.Count() - 1);
                }
                break;
            case 3:
                if (d->Names.Count() > 0) d->Items.Set(pick(static_cast<int>(d->Names.Count())), random_info());
                break;
            case 4:
                if (d->Names.Count() > 0) {
                    const int p = pick(static_cast<int>(d->Names.Count()));
                    used.erase(std::string(d->Names.Get(p).View()));
                    d->Names.Set(p, Str(fresh_name()));
                }
                break;
            case 5:
                if (d->Names.Count() > 0) {
                    DynAInt gone;
                    for (int k = pick(3); k >= 0; --k) gone.Append(pick(static_cast<int>(d->Names.Count())));
                    for (int64_t p : gone) used.erase(std::string(d->Names.Get(p).View()));
                    d->Remove_positions(gone);
                }
                break;
            case 6:
                if (d->Visible.Count() > 1)
                    d->Visible.Swap(pick(static_cast<int>(d->Visible.Count())), pick(static_cast<int>(d->Visible.Count())));
                break;
            default:
                d->Sort_order = static_cast<uint8_t>(pick(4));  // name, extension, size, date
                d->Sort_descending = pick(2) == 1;
                d->Options.Ignore_1st_square_brackets = pick(2) == 1;
        }
        d->Sort(d->Visible.Count());
        Ref<C_Directory> fresh = Panel_of("/x/");
        fresh->Names = d->Names.Copy();
        fresh->Items = d->Items.Copy();
        fresh->Visible = d->Visible.Copy();
        fresh->Sort_order = d->Sort_order;
        fresh->Sort_descending = d->Sort_descending;
        fresh->Options.Ignore_1st_square_brackets = d->Options.Ignore_1st_square_brackets;
        std::shuffle(fresh->Visible.Kx_storage().begin(), fresh->Visible.Kx_storage().end(), rng);
        fresh->Sort(fresh->Visible.Count());
        ASSERT_EQ(Row_names(d), Row_names(fresh)) << "step " << step;
    }
}
