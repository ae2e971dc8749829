// The filter bar's model: buttons from the items, pruning of the active
// filters, the click rules and the numbers on the buttons.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "panel/directory.h"
#include "tests/panel/panel_form.h"

namespace {

// Names appended with items of the given size and time (folders: size 0).
void Append_items(const Ref<C_Directory>& d, const std::vector<std::string>& names, double size, Date_time modified) {
    for (const std::string& n : names) {
        File_info_rec r;
        r.size = Is_folder_name(n) ? 0 : size;
        r.modified = modified;
        r.attributes = Is_folder_name(n) ? kAttr_folder : 0;
        d->Names.Append(Str(n));
        d->Items.Append(r);
    }
}

Ref<C_Directory> Panel_with(const std::vector<std::string>& names, double size = 10,
                            Date_time modified = Date_time_now()) {
    Ref<C_Directory> d = Make<C_Directory>();
    d->Path = Str("/x/");
    Append_items(d, names, size, modified);
    return d;
}

void Set_item(const Ref<C_Directory>& d, int64_t i, double size, Date_time modified) {
    File_info_rec r = d->Items.Get(i);
    r.size = size;
    r.modified = modified;
    d->Items.Set(i, r);
}

// The bar as a text: "<>", letters, ".ext", the size classes, the ages.
std::string Token(const St_filter_drawn__C_Directory& b) {
    static const char* const kOther[] = {"", "", "", "small", "medium", "large", "huge", "day", "week", "mon", "year"};
    if (b.Kind == FILTER_DIRECTORY || b.Kind == FILTER_LETTER) return std::string(b.Text.View());
    if (b.Kind == FILTER_EXT) return "." + std::string(b.Text.View());
    return kOther[b.Kind];
}
std::string Bar(const Filter_list& buttons) {
    std::string s;
    for (const St_filter_drawn__C_Directory& b : buttons) s += (s.empty() ? "" : " ") + Token(b);
    return s;
}

// Lays the buttons out side by side, 20 points apart, 15 high.
void Place_buttons(const Ref<C_Directory>& d) {
    for (int64_t i = 0; i < d->Filter_buttons.Count(); ++i) {
        St_filter_drawn__C_Directory b = d->Filter_buttons.Get(i);
        b.Drawn_rect = Rect_make(20.0 * static_cast<double>(i), 0, 18, 15);
        d->Filter_buttons.Set(i, b);
    }
}

// A click (press and release at the same point) on the button shown as `token`.
void Click(const Ref<C_Directory>& d, const std::string& token, int64_t button = 1) {
    for (const St_filter_drawn__C_Directory& b : d->Filter_buttons) {
        if (Token(b) != token) continue;
        const St_point p = Point_make(b.Drawn_rect.x + 9, b.Drawn_rect.y + 7);
        d->Filter_bar_mouse_down(p);
        d->Filter_bar_click(p, button);
        return;
    }
    ADD_FAILURE() << "no button " << token;
}

std::string Shown(const Ref<C_Directory>& d) {
    d->Update_visible_items();
    std::string s;
    for (int64_t i = 0; i < d->Names.Count(); ++i) {
        bool shown = false;
        for (int64_t p : d->Visible) shown = shown || p == i;
        if (shown) s += (s.empty() ? "" : " ") + std::string(d->Names.Get(i).View());
    }
    return s;
}

St_filter_drawn__C_Directory Filter(uint8_t kind, const char* text = "") {
    St_filter_drawn__C_Directory f;
    f.Kind = kind;
    f.Text = Str(text);
    return f;
}

}  // namespace

TEST(Filter_bar_model, Rebuild_makes_the_buttons_from_the_items) {
    const Date_time now = Date_time_now();
    struct Row {
        std::vector<std::string> names;
        const char* bar;
    } const rows[] = {
        // Only folders: the folder button and their letters, nothing else.
        {{"music/", "Docs/", "apps/"}, "<> A D M"},
        {{"a1/", "a2/"}, "<>"},  // one letter gives no letter buttons
        // All small and of today: no size or age buttons.
        {{"a.txt", "b.txt"}, "A B .txt"},
        // The empty extension has a button; a dot-file's extension is the rest of its name.
        {{"README", "a.txt", ".bashrc"}, "A B R . .bashrc .txt"},
        // 12 characters get a button, 13 do not; extensions are lower-cased.
        {{"a.ABCDEFGHIJKL", "a.abcdefghijklm"}, ".abcdefghijkl"},
        // "-" for a name without letters or digits, then digits, then capitals.
        {{"b.x", "A.x", "__", "7.x"}, "- 7 A B . .x"},
        // Other scripts after ASCII; those sharing a first byte in the order met.
        {{"日記.x", "я.x", "Б.x", "z.x", "ж.x"}, "Z Я Б Ж 日 .x"},
    };
    for (const Row& r : rows) {
        Ref<C_Directory> d = Panel_with(r.names, 10, now);
        d->Rebuild_filter_bar(true);
        EXPECT_EQ(Bar(d->Filter_buttons), r.bar) << r.names[0];
        EXPECT_FALSE(d->Filter_bar_dirty);
    }
}

TEST(Filter_bar_model, Size_and_age_classes_need_two_of_a_kind) {
    const Date_time now = Date_time_now();
    Ref<C_Directory> d = Panel_with({"a.x", "b.x", "c.x", "d/"}, 10, now);
    Set_item(d, 1, 102400, Date_time_add_days(now, -3));  // medium, three days ago
    Set_item(d, 2, 1073741824, Date_time_add_days(now, -400));  // huge, older than a year
    d->Rebuild_filter_bar(true);
    EXPECT_EQ(Bar(d->Filter_buttons), "<> A B C D .x small medium huge day week");
    // The week button passes today's file and the one of three days ago.
    d->Active_filters.Append(Filter(FILTER_THIS_WEEK));
    EXPECT_EQ(Shown(d), "a.x b.x d/");
}

TEST(Filter_bar_model, An_unforced_rebuild_of_one_item_leaves_the_bar_empty_and_dirty) {
    Ref<C_Directory> d = Panel_with({"a.txt"});
    d->Active_filters.Append(Filter(FILTER_EXT, "doc"));
    d->Rebuild_filter_bar(false);
    EXPECT_EQ(Bar(d->Filter_buttons), "");
    EXPECT_TRUE(d->Filter_bar_dirty);
    EXPECT_EQ(d->Active_filters.Count(), 1);
    d->Rebuild_filter_bar(true);
    EXPECT_EQ(Bar(d->Filter_buttons), ".txt");
    EXPECT_EQ(d->Active_filters.Count(), 0);
    EXPECT_TRUE(d->Filter_bar_changed);
}

TEST(Filter_bar_model, Pruning_keeps_what_still_applies) {
    const Date_time now = Date_time_now();
    Ref<C_Directory> d = Panel_with({"a.txt", "b.doc", "c.txt"}, 10, now);
    Set_item(d, 1, 200000, now);
    d->Rebuild_filter_bar(true);
    d->Active_filters.Append(Filter(FILTER_LETTER, "A"));
    d->Active_filters.Append(Filter(FILTER_EXT, "txt"));
    d->Active_filters.Append(Filter(FILTER_SMALL));
    // Navigation: the new folder has small files only, and no "c".
    d->Names.Clear();
    d->Items.Clear();
    for (const char* n : {"a.txt", "x.txt"}) {
        d->Names.Append(Str(n));
        File_info_rec r;
        r.size = 5;
        r.modified = now;
        d->Items.Append(r);
    }
    d->Rebuild_filter_bar(true);
    EXPECT_EQ(Bar(d->Active_filters), "A .txt");
    EXPECT_FALSE(d->Filter_bar_changed);
    d->Names.Set(0, Str("y.txt"));
    d->Rebuild_filter_bar(true);
    EXPECT_EQ(Bar(d->Active_filters), ".txt");
    d->Names.Set(0, Str("y.md"));
    d->Names.Set(1, Str("z.md"));
    d->Rebuild_filter_bar(true);
    EXPECT_EQ(Bar(d->Active_filters), "");
    EXPECT_TRUE(d->Filter_bar_changed);
}

// A file another program makes in the folder must not clear the user's folder filter.
TEST(Filter_bar_model, The_folder_filter_stays_while_any_name_is_a_folder) {
    struct Row {
        std::vector<std::string> names;
        bool inverted;
        bool stays;
    } const rows[] = {
        {{"a.txt", "sub/", "z.txt"}, false, true},  // files first and last
        {{"a.txt", "z.txt"}, false, false},
        {{"sub/", "a.txt"}, true, true},
        {{"sub/", "top/"}, true, false},  // inverted: needs a name that is not a folder
    };
    for (const Row& r : rows) {
        Ref<C_Directory> d = Panel_with(r.names);
        d->Active_filters.Append(Filter(FILTER_DIRECTORY, "<>"));
        d->Filters_inverted = r.inverted;
        d->Rebuild_filter_bar(true);
        EXPECT_EQ(d->Active_filters.Count(), r.stays ? 1 : 0) << r.names[0] << r.inverted;
    }
}

TEST(Filter_bar_model, Clicks_cycle_replace_and_combine_filters) {
    const Date_time now = Date_time_now();
    Ref<C_Directory> d = Panel_with({"sub/", "a.txt", "b.doc", "a.doc", "c"}, 10, now);
    Set_item(d, 2, 500000, now);
    d->Rebuild_filter_bar(true);
    ASSERT_EQ(Bar(d->Filter_buttons), "<> A B C S . .doc .txt small medium");
    Place_buttons(d);
    // txt three times: on, inverted, off.
    Click(d, ".txt");
    EXPECT_EQ(Shown(d), "a.txt");
    Click(d, ".txt");
    EXPECT_TRUE(d->Filters_inverted);
    EXPECT_EQ(Shown(d), "b.doc a.doc c");
    Click(d, ".txt");
    EXPECT_FALSE(d->Filters_inverted);
    EXPECT_EQ(Shown(d), "sub/ a.txt b.doc a.doc c");
    // A size button replaces another; a letter adds to the size filter.
    Click(d, "small");
    Click(d, "medium");
    EXPECT_EQ(Bar(d->Active_filters), "medium");
    Click(d, "small");
    Click(d, "A");
    EXPECT_EQ(Bar(d->Active_filters), "small A");
    EXPECT_EQ(Shown(d), "a.txt a.doc");
    // A letter clicked again goes off.
    Click(d, "A");
    EXPECT_EQ(Bar(d->Active_filters), "small");
    // With the flag set a new folder filter starts inverted.
    Click(d, ".doc");
    Click(d, ".doc");
    Click(d, "<>");
    EXPECT_EQ(Bar(d->Active_filters), "small .doc <>");
    EXPECT_EQ(Shown(d), "a.txt c");
}

TEST(Filter_bar_model, Right_clicks_and_drags) {
    Ref<C_Directory> d = Panel_with({"a.txt", "b.doc"});
    d->Rebuild_filter_bar(true);
    Place_buttons(d);
    // A right click without filters still resets the scroll; the flag stays.
    d->Filter_scroll = d->Filter_scroll_at_drag = -30;
    d->Filter_scrolled = true;
    d->Filters_inverted = true;
    Click(d, "A", 2);
    EXPECT_EQ(d->Filter_scroll, 0);
    EXPECT_EQ(d->Filter_scroll_at_drag, 0);
    EXPECT_FALSE(d->Filter_scrolled);
    EXPECT_TRUE(d->Filters_inverted);
    EXPECT_EQ(Shown(d), "a.txt b.doc");
    d->Filters_inverted = false;
    // A release more than 2 points from the press ends a drag; 2 exactly is a click.
    const St_rect r = d->Filter_buttons.Get(0).Drawn_rect;
    const St_point press = Point_make(r.x + 5, r.y + 5);
    d->Filter_bar_mouse_down(press);
    EXPECT_TRUE(d->Filter_dragging);
    d->Filter_bar_click(Point_make(press.x + 2, press.y + 1), 1);
    EXPECT_FALSE(d->Filter_dragging);
    EXPECT_EQ(d->Active_filters.Count(), 0);
    d->Filter_bar_mouse_down(press);
    d->Filter_bar_click(Point_make(press.x + 2, press.y), 1);
    EXPECT_EQ(Bar(d->Active_filters), "A");
}

TEST(Filter_bar_model, A_hit_lies_within_twice_the_height_of_the_nearest_centre) {
    Ref<C_Directory> d = Panel_with({"a.txt", "b.doc"});
    d->Rebuild_filter_bar(true);
    ASSERT_EQ(Bar(d->Filter_buttons), "A B .doc .txt");
    auto place = [&](int64_t i, St_rect r) {
        St_filter_drawn__C_Directory b = d->Filter_buttons.Get(i);
        b.Drawn_rect = r;
        d->Filter_buttons.Set(i, b);
    };
    place(0, Rect_make(0, 0, 100, 10));   // wide: its ends lie beyond 20 points from the centre
    place(1, Rect_make(45, 0, 20, 10));   // overlaps the middle of the first
    place(2, Rect_make(200, 0, 10, 10));
    place(3, Rect_make(200, 0, 10, 10));  // same place as .doc: the first one found wins
    struct Row {
        double x, y;
        const char* active;
    } const rows[] = {
        {2, 5, ""},        // in A, 48 from its centre
        {35, 5, "A"},      // in A only
        {56, 5, "B"},      // in both, nearer to B's centre
        {205, 10, ".doc"},  // on the lower edge
        {211, 5, ""},      // right of the last
    };
    for (const Row& r : rows) {
        d->Active_filters.Clear();
        d->Filter_bar_mouse_down(Point_make(r.x, r.y));
        d->Filter_bar_click(Point_make(r.x, r.y), 1);
        EXPECT_EQ(Bar(d->Active_filters), r.active) << r.x;
    }
}

TEST(Filter_bar_model, Counts_at_the_class_boundaries_and_in_one_pass) {
    const Date_time now = Date_time_now();
    Ref<C_Directory> d = Panel_with({"f/", "a.TXT", "b.txt", "c.doc", "d", "e.x", "ёж.txt", "Ёлка.md", "_1.txt"}, 10, now);
    const double sizes[] = {0, 102400, 102401, 10485760, 10485761, 1073741824, 1073741825, 5, 5};
    for (int64_t i = 0; i < d->Names.Count(); ++i) Set_item(d, i, sizes[i], now);
    Set_item(d, 2, 102401, Date_time_add_days(now, -3));
    Set_item(d, 3, 10485760, Date_time_add_days(now, -20));
    Set_item(d, 4, 10485761, Date_time_add_days(now, -200));
    Set_item(d, 5, 1073741824, Date_time_add_days(now, -800));
    d->Rebuild_filter_bar(true);
    ASSERT_EQ(Bar(d->Filter_buttons), "<> 1 A B C D E F Ё . .doc .md .txt .x small medium large huge day week mon year");
    EXPECT_EQ(d->Count_items_up_to_size(102400), 4);  // the folder and a file of exactly 100 KiB among them
    EXPECT_EQ(d->Count_folder_or_ext_items(Str("txt")), 4);  // case ignored
    EXPECT_EQ(d->Count_folder_or_ext_items(Str("<>")), 1);
    EXPECT_EQ(d->Count_letter_items(Str("Ё")), 2);
    EXPECT_EQ(d->Count_date_class_items(FILTER_THIS_WEEK), 6);  // folders count too
    EXPECT_EQ(d->Count_date_class_items(FILTER_SMALL), 0);
    d->Count_filter_buttons();
    std::string counts;
    for (const St_filter_drawn__C_Directory& b : d->Filter_buttons) {
        int64_t one = 0;
        switch (b.Kind) {
            case FILTER_LETTER: one = d->Count_letter_items(b.Text); break;
            case FILTER_DIRECTORY:
            case FILTER_EXT: one = d->Count_folder_or_ext_items(b.Text); break;
            case FILTER_SMALL: one = d->Count_items_up_to_size(102400); break;
            case FILTER_MEDIUM: one = d->Count_items_up_to_size(10485760) - d->Count_items_up_to_size(102400); break;
            case FILTER_LARGE:
                one = d->Count_items_up_to_size(1073741824) - d->Count_items_up_to_size(10485760);
                break;
            case FILTER_HUGE: one = d->Names.Count() - d->Count_items_up_to_size(1073741824); break;
            default: one = d->Count_date_class_items(b.Kind);
        }
        EXPECT_EQ(b.Count, one) << Token(b);
        counts += (counts.empty() ? "" : " ") + std::to_string(b.Count);
    }
    EXPECT_EQ(counts, "1 1 1 1 1 1 1 1 2 1 1 1 4 1 4 2 2 1 5 6 7 8");  // "." counts the file "d", never the folder
    // A translation files Ё under E, in either case, in both ways of counting.
    d->Options.Translations.Append(Str("EЁ"));
    EXPECT_EQ(d->Count_letter_items(Str("E")), 3);
    for (int64_t i = 0; i < d->Filter_buttons.Count(); ++i) {
        St_filter_drawn__C_Directory b = d->Filter_buttons.Get(i);
        b.Count = 0;
        d->Filter_buttons.Set(i, b);
    }
    d->Count_filter_buttons();
    EXPECT_EQ(d->Filter_buttons.Get(d->Find_filter_button(Filter(FILTER_LETTER, "E"))).Count, 3);
}

// An extension button counts what its filter shows: wildcard characters in
// an extension are plain characters ("a?b" is no pattern matching "axb").
TEST(Filter_bar_model, An_extension_button_counts_the_rows_its_filter_shows) {
    const Date_time now = Date_time_now();
    Ref<C_Directory> d = Panel_with({"x.axb", "y.a?b", "z.a%b", "w.ab", "v.A?B", "f.a?b/"}, 10, now);
    d->Rebuild_filter_bar(true);
    d->Count_filter_buttons();
    for (const St_filter_drawn__C_Directory& b : d->Filter_buttons) {
        if (b.Kind != FILTER_EXT) continue;
        d->Active_filters.Clear();
        d->Active_filters.Append(b);
        d->Update_visible_items();
        EXPECT_EQ(b.Count, d->Visible.Count()) << b.Text.Text();
        EXPECT_EQ(d->Count_folder_or_ext_items(b.Text), d->Visible.Count()) << b.Text.Text();
    }
    EXPECT_EQ(d->Count_folder_or_ext_items(Str("a?b")), 2);  // y.a?b and v.A?B, never x.axb
}

// The refresh's rebuild walks only names appended since the last walk; after
// every kind of change it must give what a whole walk over a copy gives.
TEST(Filter_bar_model, A_rebuild_after_appends_equals_a_whole_rebuild) {
    const Date_time now = Date_time_now();
    const Date_time old = Date_time_add_days(now, -200);
    struct Step {
        const char* what;
        std::function<void(const Ref<C_Directory>&)> change;
        const char* bar;
    };
    auto append = [](std::vector<std::string> names, double size, Date_time modified) {
        return [=](const Ref<C_Directory>& d) { Append_items(d, names, size, modified); };
    };
    // Replaces an item the walk counted, as the refresh does, telling the tally.
    auto resize = [now](int64_t at, double size) {
        return [=](const Ref<C_Directory>& d) {
            const File_info_rec before = d->Items.Get(at);
            Set_item(d, at, size, now);
            d->Filter_tally_item_changed(at, before);
        };
    };
    const Step steps[] = {
        {"new letters, an extension and a folder", append({"c.jpg", "a.pdf", "zeta/"}, 10, now),
         "<> A B C Z .jpg .pdf .txt"},
        {"another size and age class", append({"d.txt"}, 2e6, old),
         "<> A B C D Z .jpg .pdf .txt small medium day year"},
        {"a counted item grows, then a name comes", [&](const Ref<C_Directory>& d) {
             resize(0, 2e9)(d);
             append({"e.txt"}, 10, now)(d);
         },
         "<> A B C D E Z .jpg .pdf .txt small medium huge day year"},
        {"it shrinks back with nothing appended", resize(0, 10), "<> A B C D E Z .jpg .pdf .txt small medium day year"},
        {"names removed", [](const Ref<C_Directory>& d) {
             DynAInt gone;
             gone.Append(d->Position_of(Str("d.txt")));
             d->Filter_tally_drop();
             d->Remove_positions(gone);
         },
         "<> A B C E Z .jpg .pdf .txt"},
        {"the letter option changes", [&](const Ref<C_Directory>& d) {
             append({"[q] f.txt"}, 10, now)(d);
             d->Options.Ignore_1st_square_brackets = true;
         },
         "<> A B C E F Z .jpg .pdf .txt"},
        {"a translation comes", [](const Ref<C_Directory>& d) { d->Options.Translations.Append(Str("AZ")); },
         "<> A B C E F .jpg .pdf .txt"},
        {"the names are another list of the same length", [&](const Ref<C_Directory>& d) {
             DynAStr other;
             for (const Str& n : d->Names) other.Append(Str("x" + n.Text()));
             d->Names = other;
             append({"y.txt"}, 10, now)(d);
         },
         "<> X Y .jpg .pdf .txt"},
    };
    Ref<C_Directory> d = Panel_with({"b.txt"}, 10, now);
    d->Rebuild_filter_bar(true);
    d->Active_filters.Append(Filter(FILTER_LETTER, "B"));
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.change(d);
        d->Update_filter_bar(true);
        Ref<C_Directory> whole = Make<C_Directory>();
        whole->Path = d->Path;
        whole->Options = d->Options;
        whole->Names = d->Names.Clone();
        whole->Items = d->Items.Clone();
        whole->Active_filters = d->Active_filters.Clone();
        whole->Rebuild_filter_bar(true);
        EXPECT_EQ(Bar(d->Filter_buttons), step.bar);
        EXPECT_EQ(Bar(d->Filter_buttons), Bar(whole->Filter_buttons));
        EXPECT_EQ(Bar(d->Active_filters), Bar(whole->Active_filters));
    }
}

TEST(Filter_bar_model, Lowest_char_index_and_letter_colour) {
    EXPECT_EQ(C_Directory::Lowest_char_index(""), 0);
    EXPECT_EQ(C_Directory::Lowest_char_index("Z"), 0);
    EXPECT_EQ(C_Directory::Lowest_char_index("ZA-"), 2);
    EXPECT_EQ(C_Directory::Lowest_char_index("ЯБa"), 2);
    EXPECT_EQ(C_Directory::Lowest_char_index("日ЯБ"), 1);  // Я and Б share their first byte: the first met
    Ref<C_Directory> d = Panel_with({"b.qqq", "Bin/", "a/", "aa.qqq"});  // qqq: in no colour group
    d->Options.Dir_color = Color_value(0xFF336699u);
    d->Rebuild_filter_bar(true);
    EXPECT_EQ(d->Letter_button_color(Str("A")), Color_value(0xFF336699u));
    EXPECT_TRUE(d->Letter_item_is_folder);
    EXPECT_EQ(d->Letter_button_color(Str("B")), Color_value(0xFF000000u));
    EXPECT_FALSE(d->Letter_item_is_folder);
    // The names moved since the rebuild: the first item is still found.
    d->Names.Delete_range(0, 1);
    d->Items.Delete_range(0, 1);
    EXPECT_EQ(d->Letter_button_color(Str("B")), Color_value(0xFF336699u));
    EXPECT_EQ(d->Letter_button_color(Str("Q")), Color_value(0xFF000000u));
    EXPECT_EQ(d->Date_class_word(FILTER_THIS_MONTH), "mon");
    EXPECT_EQ(d->Date_class_word(FILTER_LETTER), "");
}
