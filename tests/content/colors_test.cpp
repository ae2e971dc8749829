#include "content/colors.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "base/settings/config.h"
#include "draw/colors.h"
#include "tests/common/fork_child.h"
#include "tests/common/temp_dir.h"

namespace {

using kx_theme::Switches;
constexpr Switches kLight{};
constexpr Switches kDark{true, false, false};

int64_t C(uint32_t aabbggrr) { return Color_value(aabbggrr); }

Ref<C_Config> Dir_colors() { return C_Config::Open_write("Kestrel", false, "DirColors"); }

void Clear_dir_colors() {
    Ref<C_Config> c = Dir_colors();
    DynAStr names;
    c->Value_names(names);
    for (const Str& n : names) c->Delete_value(n);
    kx_colors::Drop_dir_color_cache();
}

// The stored entries as "dir=color/subdir" texts, in index order.
std::vector<std::string> Entries() {
    std::vector<std::string> out;
    Ref<C_Config> c = Dir_colors();
    for (int n = 0; c->Has_value(Str("Dir" + std::to_string(n))); ++n) {
        const std::string i = std::to_string(n);
        out.push_back(c->Read_str(Str("Dir" + i)).Text() + "=" + std::to_string(c->Read_int(Str("Color" + i))) +
                      (c->Read_bool(Str("Subdir" + i)) ? "/s" : ""));
    }
    return out;
}

TEST(Palette, Holds_the_119_named_colours_in_order_with_repeats) {
    DynAInt p;
    kx_colors::Append_palette(p);
    ASSERT_EQ(p.Count(), kx_colors::kPalette_size);
    EXPECT_EQ(p.Get(0), C(0xff8080f0));    // LightCoral #F08080: red in the low byte
    EXPECT_EQ(p.Get(58), C(0xffff0000));   // Blue
    EXPECT_EQ(p.Get(118), C(0xff908070));  // SlateGrey #708090
    EXPECT_EQ(p.Get(3), p.Get(10));        // LightSalmon twice, two entries
    EXPECT_EQ(kx_colors::Palette_color(67), C(0xff71b33c));  // MediumSeaGreen #3CB371
    EXPECT_EQ(kx_colors::Palette_color(119), 0);
    EXPECT_EQ(kx_colors::Palette_color(-1), 0);

    const std::string names = kx_colors::Color_names_text().Text();
    EXPECT_EQ(names.substr(0, 20), "LightCoral\r\nSalmon\r\n");
    EXPECT_TRUE(names.ends_with("SlateGray\r\nSlateGrey\r\n"));
    size_t lines = 0;
    for (size_t at = 0; (at = names.find("\r\n", at)) != std::string::npos; at += 2) ++lines;
    EXPECT_EQ(lines, 119u);
}

TEST(Palette, History_lines_run_from_the_separator_without_empty_lines) {
    DynAStr h;
    h.Append("kept");
    kx_colors::History_lines(h);
    ASSERT_GT(h.Count(), 4);
    EXPECT_EQ(h.Get(0), "kept");
    EXPECT_EQ(h.Get(1), std::string(33, '='));
    EXPECT_EQ(h.Get(2), "HISTORY:");
    EXPECT_TRUE(h.Get(3).View().starts_with("CREATED ("));
    EXPECT_EQ(h.Get(h.Count() - 1), "HISTORY ENDED");
    for (const Str& line : h) EXPECT_FALSE(line.Empty());
    // The built-in list: two empty lines, the palette, the separator.
    const auto lines = kx_colors::Builtin_lines();
    EXPECT_EQ(lines[0], "");
    EXPECT_EQ(lines[1], "");
    EXPECT_EQ(lines[2], "LightCoral\t#F08080\t240, 128, 128");
    EXPECT_EQ(lines[2 + 119], std::string(33, '='));
}

// Reference values worked out by hand with an independent implementation of
// the hash and the generator step.
TEST(Dir_color, Hash_and_generated_palette_entry_are_pinned) {
    struct Row {
        const char* path;
        uint32_t hash;
        int64_t entry;
    };
    const Row rows[] = {
        {"", 0x0, 0},
        {"a", 0x61, 63},
        {"ab", 0xa0, 59},
        {"я", 0x1a2, 112},  // two bytes: the second round XORs 0
        {"/", 0x2f, 3},
        {"/home/user", 0x164c, 24},
        {"/home/user/Документы", 0xb3e32600, 5},  // 37 rounds: the rotation wraps
        {"/home/user/Documents/", 0xb21e59, 56},
        {"computer:", 0x447a, 110},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.path);
        EXPECT_EQ(kx_colors::Path_hash(r.path), r.hash);
        EXPECT_EQ(kx_colors::Generated_color(r.path), kx_colors::Palette_color(r.entry));
    }
}

TEST(Dir_color, Is_the_same_in_another_process_light_and_dark) {
    Clear_dir_colors();
    const std::vector<std::string> paths = {"/", "/home/user", "/home/user/Документы", "/data/Database",
                                            "/data/Data", "smb://10.0.0.9/share/"};
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const pid_t child = kx_test::Fork_child();
    if (child == 0) {
        for (const std::string& p : paths) {
            const int64_t v[2] = {kx_colors::Dir_color(p, kx_colors::Find_dir_color(p), kLight),
                                  kx_colors::Dir_color(p, -1, kDark)};
            if (write(fds[1], v, sizeof v) != sizeof v) _exit(1);
        }
        _exit(0);
    }
    close(fds[1]);
    for (const std::string& p : paths) {
        int64_t v[2] = {};
        ASSERT_EQ(read(fds[0], v, sizeof v), static_cast<ssize_t>(sizeof v));
        EXPECT_EQ(v[0], kx_colors::Dir_color(p, -1, kLight)) << p;
        EXPECT_EQ(v[1], kx_colors::Dir_color(p, -1, kDark)) << p;
    }
    close(fds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // Same initial, different paths: the hash tells them apart.
    EXPECT_NE(kx_colors::Generated_color("/data/Database"), kx_colors::Generated_color("/data/Data"));
}

TEST(Dir_color, Light_theme_blends_with_white_and_dark_uses_the_background_rule) {
    const int64_t white = C(0xffffffff);
    // White (palette 53): light is the average of white with itself (each
    // channel halved before the sum, so 254); dark inverts it to black.
    EXPECT_EQ(kx_colors::Dir_color("/x", 53, kLight), C(0xfffefefe));
    EXPECT_EQ(kx_colors::Dir_color("/x", 53, kDark), C(0xff000000));
    // Blue (58): light is half-way to white.
    EXPECT_EQ(kx_colors::Dir_color("/x", 58, kLight), Color_average(C(0xffff0000), white));
    // An index past the palette is colour 0, then the theme.
    EXPECT_EQ(kx_colors::Dir_color("/x", 500, kLight), Color_average(0, white));
    EXPECT_EQ(kx_colors::Dir_color("/x", 500, kDark), kx_theme::Back_color(kDark, 0));
}

TEST(Dir_colors, Store_update_and_remove_keep_the_entries_without_gaps) {
    Clear_dir_colors();
    using kx_colors::Store_dir_color;
    using R = kx_colors::Store_result;
    EXPECT_EQ(Store_dir_color("/a", false, 1), R::kStored);
    EXPECT_EQ(Store_dir_color("/a", true, 2), R::kStored);  // update in place
    EXPECT_EQ(Entries(), (std::vector<std::string>{"/a=2/s"}));
    EXPECT_EQ(Store_dir_color("/a", false, -1), R::kRemoved);  // the only one
    EXPECT_TRUE(Entries().empty());
    EXPECT_FALSE(Dir_colors()->Has_value("Dir0"));
    EXPECT_EQ(Store_dir_color("/none", false, -1), R::kUnchanged);

    struct Case {
        const char* name;
        const char* removed;
        std::vector<std::string> left;
    };
    const Case cases[] = {
        {"last of three", "/c", {"/a=1", "/b=2/s"}},
        {"first of three", "/a", {"/c=3/s", "/b=2/s"}},  // the third moves in with its own flag
        {"middle of three", "/b", {"/a=1", "/c=3/s"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Clear_dir_colors();
        Store_dir_color("/a", false, 1);
        Store_dir_color("/b", true, 2);
        Store_dir_color("/c", true, 3);
        EXPECT_EQ(Store_dir_color(c.removed, false, -1), R::kRemoved);
        EXPECT_EQ(Entries(), c.left);
        EXPECT_FALSE(Dir_colors()->Has_value("Subdir2"));
    }
}

TEST(Dir_colors, The_thousandth_is_stored_as_999_and_the_next_is_refused) {
    Clear_dir_colors();
    Ref<C_Config> c = Dir_colors();
    for (int n = 0; n < 999; ++n) {
        c->Write_str(Str("Dir" + std::to_string(n)), Str("/d" + std::to_string(n)));
        c->Write_int(Str("Color" + std::to_string(n)), 7);
    }
    EXPECT_EQ(kx_colors::Store_dir_color("/new", false, 4), kx_colors::Store_result::kStored);
    EXPECT_EQ(c->Read_str("Dir999"), "/new");
    EXPECT_EQ(kx_colors::Store_dir_color("/one more", false, 4), kx_colors::Store_result::kFull);
    EXPECT_FALSE(c->Has_value("Dir1000"));
    EXPECT_EQ(kx_colors::Store_dir_color("/d500", false, 9), kx_colors::Store_result::kStored);  // updates still go
    EXPECT_EQ(kx_colors::Find_dir_color("/d500"), 9);
    EXPECT_EQ(kx_colors::Find_dir_color("/new"), 4);
    Clear_dir_colors();
}

TEST(Dir_colors, Lookup_takes_the_first_match_and_subdir_covers_every_extension_of_the_text) {
    Clear_dir_colors();
    kx_colors::Store_dir_color("/data/Data", true, 10);
    kx_colors::Store_dir_color("/data/Data/own", false, 20);
    kx_colors::Store_dir_color("/home", false, 30);
    struct Row {
        const char* path;
        int64_t index;
    };
    const Row rows[] = {
        {"/data/Data", 10},      {"/data/Data/x/y/z", 10},
        {"/data/Database", 10},  // a sibling that extends the text
        {"/data/Data/own", 10},  // the earlier entry wins
        {"/home", 30},           {"/home/user", -1},  // no "Subdir"
        {"/Home", -1},           {"/data/Dat", -1},
    };
    for (const Row& r : rows) EXPECT_EQ(kx_colors::Find_dir_color(r.path), r.index) << r.path;
    EXPECT_EQ(kx_colors::Dir_color("/home", kx_colors::Find_dir_color("/home"), kLight),
              Color_average(kx_colors::Palette_color(30), C(0xffffffff)));
}

TEST(Dir_colors, Another_processs_write_is_seen_through_the_cache) {
    Clear_dir_colors();
    kx_colors::Store_dir_color("/a", false, 1);
    EXPECT_EQ(kx_colors::Find_dir_color("/b"), -1);  // the cache is filled
    const pid_t child = kx_test::Fork_child();
    if (child == 0) {
        Ref<C_Config> c = Dir_colors();
        c->Write_str("Dir1", "/b");
        c->Write_int("Color1", 5);
        _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(kx_colors::Find_dir_color("/b"), 5);
    // A write of this process through the settings object, not the colour routine.
    Dir_colors()->Write_int("Color0", 6);
    EXPECT_EQ(kx_colors::Find_dir_color("/a"), 6);
    Clear_dir_colors();
}

// Changes keep the cache's indexes in step instead of reading the section
// again: after every change the answers match those of a fresh read.
TEST(Dir_colors, Changes_answer_as_a_fresh_read_of_the_section_does) {
    Clear_dir_colors();
    const char* const probes[] = {"/a", "/a/x", "/ab", "/b", "/b/c", "/b/c/d", "/c", "/c/d", "/d", "/x"};
    const auto answers = [&] {
        std::vector<int64_t> v;
        for (const char* p : probes) v.push_back(kx_colors::Find_dir_color(p));
        return v;
    };
    struct Step {
        const char* path;
        bool subdirs;
        int64_t index;  // -1 removes
    };
    const Step steps[] = {
        {"/a", true, 1},  {"/b", false, 2}, {"/b/c", true, 3}, {"/c", true, 4},  {"/a", false, 5},  // subdirs off
        {"/b", true, 6},                                                                            // subdirs on
        {"/a", false, -1},  // the last entry moves into the first slot
        {"/c", true, -1},   {"/d", true, 7}, {"/b/c", true, -1}, {"/x", false, 8},
    };
    for (const Step& st : steps) {
        SCOPED_TRACE(std::string(st.path) + " " + std::to_string(st.index));
        kx_colors::Store_dir_color(st.path, st.subdirs, st.index);
        const std::vector<int64_t> kept = answers();
        kx_colors::Drop_dir_color_cache();
        EXPECT_EQ(kept, answers());
    }
    // A folder written twice by hand: its first entry answers, also after a change.
    Ref<C_Config> c = Dir_colors();
    c->Write_str("Dir3", "/b");
    c->Write_int("Color3", 9);
    c->Write_bool("Subdir3", true);
    kx_colors::Store_dir_color("/d", true, -1);
    const std::vector<int64_t> kept = answers();
    kx_colors::Drop_dir_color_cache();
    EXPECT_EQ(kept, answers());
    Clear_dir_colors();
}

TEST(Translate_char, Replaces_listed_characters_keeping_the_case) {
    DynAStr t;
    t.Append("EЕЭ");  // Latin E for Cyrillic Ie and E
    t.Append("");
    t.Append("AА");
    struct Row {
        const char* typed;
        const char* result;
    };
    const Row rows[] = {
        {"Е", "E"},  // Cyrillic capital Ie
        {"е", "e"},  // its lower case
        {"э", "e"}, {"а", "a"},
        {"ж", "ж"},  // unlisted
        {"E", "E"},  // the replacement itself is not listed
        {"7", "7"},  {"", ""},
    };
    for (const Row& r : rows) EXPECT_EQ(kx_colors::Translate_char(t, r.typed), r.result) << r.typed;
}

TEST(Translate_char, Entries_come_from_the_find_section_split_at_blanks) {
    C_Config::Open_write("Kestrel", false, "Find")->Write_str("Translations", "EЕ  AА");
    const DynAStr t = kx_colors::Load_find_translations();
    ASSERT_EQ(t.Count(), 3);
    EXPECT_EQ(kx_colors::Translate_char(t, "а"), "a");
}

TEST(Color_groups, Defaults_match_extensions_exactly) {
    Color_sets_array sets;
    kx_colors::Append_default_color_groups(sets);
    struct Row {
        const char* ext;
        uint32_t color;
    };
    const Row rows[] = {
        {"pdf", 0xffff0000}, {"PDF", 0xff000000},  // exact: capitals find nothing
        {"txt", 0xff800000}, {"webp", 0xff008000}, {"dat", 0xff701ba1},
        {"", 0xff701ba1},    // the video group's trailing blank
        {"sh", 0xffd000ff},  {"htm", 0xffec7a26}, {"html", 0xffec7a26}, {"md", 0xff000000},
    };
    for (const Row& r : rows) EXPECT_EQ(kx_colors::Extension_color(sets, r.ext, kLight), C(r.color)) << r.ext;
    // One record per extension; the empty one sits after "dat".
    int64_t empty_at = -1, dat_at = -1;
    for (int64_t i = 0; i < sets.Count(); ++i) {
        if (sets.Get(i).Extension.Empty()) empty_at = i;
        if (sets.Get(i).Extension == "dat") dat_at = i;
    }
    EXPECT_EQ(empty_at, dat_at + 1);
    EXPECT_EQ(sets.Count(), 4 + 3 + 2 + 11 + 25 + 6 + 3 + 1 + 3 + 1 + 2);
}

TEST(Color_groups, Dark_inverts_the_lightness_only_and_grey_goes_grey) {
    Color_sets_array sets;
    kx_colors::Append_default_color_groups(sets);
    const Switches gray{false, true, false};
    const Switches dark_gray{true, true, false};
    EXPECT_EQ(kx_colors::Extension_color(sets, "md", kDark), C(0xffffffff));  // black text turns white
    EXPECT_EQ(kx_colors::Extension_color(sets, "pdf", kDark), Color_invert_lightness(C(0xffff0000)));
    EXPECT_EQ(kx_colors::Extension_color(sets, "exe", gray), C(0xff4c4c4c));  // red: 76
    EXPECT_EQ(kx_colors::Extension_color(sets, "exe", dark_gray),
              kx_theme::Color_to_gray(Color_invert_lightness(C(0xff0000ff))));
}

TEST(Path_exists, Answers_files_folders_and_the_folder_marker_without_following_links) {
    Temp_dir d;
    d.Write("file", "x");
    d.Write("sub/inner", "");
    ASSERT_EQ(symlink((d / "gone").c_str(), (d / "dangling").c_str()), 0);
    ASSERT_EQ(symlink((d / "sub").c_str(), (d / "to_sub").c_str()), 0);
    struct Row {
        std::string path;
        bool exists;
    };
    const Row rows[] = {
        {d / "file", true},      {d / "file/", false},  // the marker asks for a folder
        {d / "sub", true},       {d / "sub/", true},    {d / "missing", false}, {d / "missing/", false},
        {d / "dangling", true},  // a link names an entry even without its target
        {d / "f*", false},  // no wildcards
        // Nothing is followed: where a link leads is not known here.
        {d / "to_sub", true},    {d / "to_sub/", false}, {d / "to_sub/inner", false},
        {"", false},             {"computer:", false},  {"/", true},
    };
    for (const Row& r : rows) EXPECT_EQ(kx_colors::Path_exists(r.path), r.exists) << r.path;
}

}  // namespace
