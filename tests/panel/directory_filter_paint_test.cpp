// The filter bar's layout with a fixed text measurer, its painting on a paint
// box (background, hover, active and inverted buttons, print readable on its
// fill) and renders of it for a person to look at (build/renders).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "content/readable.h"
#include "draw/paintbox.h"
#include "gui/form.h"
#include "gui/native/qx9_drawing.h"
#include "gui/native/qx9_form.h"
#include "gui/native/testing/drawing_testing.h"
#include "gui/screen.h"
#include "panel/directory.h"
#include "panel/filter_layout.h"

namespace {

St_filter_drawn__C_Directory B(uint8_t kind, const char* text = "") {
    St_filter_drawn__C_Directory b;
    b.Kind = kind;
    b.Text = Str(text);
    return b;
}

Filter_list Buttons(std::initializer_list<St_filter_drawn__C_Directory> list) {
    Filter_list l = DynAObj_new_records<St_filter_drawn__C_Directory>();
    for (const auto& b : list) l.Append(b);
    return l;
}

// Every character is half the font size wide; age words are "ww".
Filter_layout_out Lay(Filter_list& buttons, const Filter_layout_in& in) {
    return Layout_filter_bar(
        buttons, in, [](const Str& t, double size) { return 0.5 * size * static_cast<double>(t.Length()); },
        [](uint8_t) { return Str("ww"); });
}

Filter_layout_in In(double width, double height, bool multiline) {
    Filter_layout_in in;
    in.width = width;
    in.height = height;
    in.multiline = multiline;
    return in;
}

}  // namespace

TEST(Filter_bar_layout, Natural_widths_and_gaps) {
    // H 20: fs 15; a letter is 7.5 + 4 but at least 11; ".txt" is 4 x 5.625 + 4;
    // a size class is 15; the age word 2 x 5.625 + 6.
    Filter_list b = Buttons({B(FILTER_LETTER, "A"), B(FILTER_EXT, "txt"), B(FILTER_SMALL), B(FILTER_TODAY)});
    const double total = 11.5 + (22.5 + 4 + 16) + 15 + 17.25;
    Filter_layout_out o = Lay(b, In(400, 20, false));
    EXPECT_DOUBLE_EQ(o.gap, (400 - total) / 6);
    EXPECT_DOUBLE_EQ(o.bar_width, total + 5 * o.gap);
    EXPECT_DOUBLE_EQ(b.Get(0).Drawn_rect.x, o.gap);
    EXPECT_DOUBLE_EQ(b.Get(0).Drawn_rect.y, 3.5);
    EXPECT_DOUBLE_EQ(b.Get(0).Drawn_rect.height, 15);
    // The extension's 16 points go before it, not into it.
    EXPECT_DOUBLE_EQ(b.Get(1).Drawn_rect.x, o.gap + 11.5 + o.gap + 16);
    EXPECT_DOUBLE_EQ(b.Get(1).Content_width, 26.5);
    // Too narrow: a gap of 2 in one line, 6 over several.
    EXPECT_DOUBLE_EQ(Lay(b, In(50, 20, false)).gap, 2);
    EXPECT_DOUBLE_EQ(Lay(b, In(50, 20, true)).gap, 6);
    // A narrow letter button is widened to 0.55 H.
    Filter_list i = Buttons({B(FILTER_LETTER, "I"), B(FILTER_DIRECTORY, "<>")});
    Lay(i, In(400, 40, false));
    EXPECT_DOUBLE_EQ(i.Get(0).Content_width, 22);
    EXPECT_DOUBLE_EQ(i.Get(0).Drawn_rect.width, 22);
}

TEST(Filter_bar_layout, Several_lines_indent_every_second_line) {
    Filter_list b = Buttons({});
    for (const char* l : {"A", "B", "C", "D", "E", "F", "G", "H"}) b.Append(B(FILTER_LETTER, l));
    // Each button 11.5 wide (H 20) plus a gap of 6: four fit in 70 points.
    const Filter_layout_out o = Lay(b, In(70, 20, true));
    EXPECT_EQ(o.lines, 3);
    std::vector<int64_t> lines;
    for (const auto& x : b) lines.push_back(x.Line);
    EXPECT_EQ(lines, (std::vector<int64_t>{0, 0, 0, 0, 1, 1, 1, 2}));
    EXPECT_DOUBLE_EQ(b.Get(0).Drawn_rect.x, 6);
    EXPECT_DOUBLE_EQ(b.Get(4).Drawn_rect.x, 12);  // odd line: one gap further right
    EXPECT_DOUBLE_EQ(b.Get(7).Drawn_rect.x, 6);
    EXPECT_DOUBLE_EQ(b.Get(0).Drawn_rect.y, 0);
}

TEST(Filter_bar_layout, A_line_too_long_follows_the_mouse_or_keeps_the_drag) {
    Filter_list b = Buttons({});
    for (const char* l : {"A", "B", "C", "D", "E", "F", "G", "H", "I", "J"}) b.Append(B(FILTER_LETTER, l));
    Filter_layout_in in = In(60, 20, false);  // 10 x 11.5 + 11 x 2 = 137 wide
    auto first_x = [&] { return b.Get(0).Drawn_rect.x; };
    auto last_right = [&] { return b.Get(9).Drawn_rect.x + b.Get(9).Drawn_rect.width; };
    // The mouse outside the bar: at the left the first button shows, at the right the last.
    in.mouse_x = 0;
    Filter_layout_out o = Lay(b, in);
    EXPECT_DOUBLE_EQ(o.bar_width, 137);
    EXPECT_DOUBLE_EQ(first_x(), 2);
    EXPECT_DOUBLE_EQ(o.scroll, 0);
    in.mouse_x = 60;
    o = Lay(b, in);
    EXPECT_DOUBLE_EQ(last_right(), 58);
    EXPECT_DOUBLE_EQ(o.scroll, -77);
    // Over the bar it stays where the mouse left it.
    in.cursor_in_bar = true;
    in.scroll = -30;
    in.mouse_x = 0;
    Lay(b, in);
    EXPECT_DOUBLE_EQ(first_x(), -28);
    // A drag is kept, clamped at both ends.
    in.cursor_in_bar = false;
    in.scrolled = true;
    in.scroll = 50;
    EXPECT_DOUBLE_EQ(Lay(b, in).scroll, 0);
    EXPECT_DOUBLE_EQ(first_x(), 2);
    in.scroll = -500;
    EXPECT_DOUBLE_EQ(Lay(b, in).scroll, -77);
    EXPECT_DOUBLE_EQ(last_right(), 58);
}

TEST(Filter_bar_layout, Mouse_down_and_move_drag_a_single_line_only) {
    Ref<C_Directory> d = Make<C_Directory>();
    d->Filter_scroll = -10;
    d->Filter_bar_mouse_down(Point_make(100, 5));
    EXPECT_TRUE(d->Filter_dragging);
    EXPECT_EQ(d->Filter_scroll_at_drag, -10);
    d->Options.Filters_multiline = true;
    d->Filter_bar_mouse_move(Point_make(80, 5));
    EXPECT_EQ(d->Filter_scroll, -10);
    EXPECT_FALSE(d->Filter_scrolled);
    d->Options.Filters_multiline = false;
    d->Filter_bar_mouse_move(Point_make(80, 5));
    EXPECT_EQ(d->Filter_scroll, -30);
    EXPECT_TRUE(d->Filter_scrolled);
}

// ---- Painting on a paint box

KX_DECLARE(Bar_form)
class Bar_form : public C_Form {
    KX_CLASS(Bar_form)
public:
    using C_Form::C_Form;
    std::vector<Ref<C_Paintbox>> boxes;
    std::vector<Ref<C_Directory>> panels;
    std::vector<C_Directory::Filter_paint_env> envs;
    std::vector<bool> hovered;

    void On_paint_control() override {
        KX_NULL_RETURN();
        for (size_t i = 0; i < boxes.size(); ++i) {
            if (Event_sender().Get() != boxes[i].Get()) continue;
            C_Directory::Filter_paint_env e = envs[i];
            e.canvas = boxes[i]->Canvas;
            e.width = boxes[i]->Get_width();
            e.height = boxes[i]->Get_height();
            hovered[i] = panels[i]->Paint_filter_bar_with(e);
        }
    }
};
KX_DEFINE(Bar_form)

namespace {

struct Bar_fixture {
    Ref<C_Screen> screen = Make<C_Screen>();
    Ref<Bar_form> form = Make<Bar_form>(screen);
    explicit Bar_fixture(double width, double height) {
        form->Add_column("FILL", 0, C_Form::New_sizes_col());
        form->Set_client_size(2, width, height);
    }
    ~Bar_fixture() {
        for (auto& p : form->panels) Ref_dispose_now(p);
        Ref_dispose_now(form);
        Ref_dispose_now(screen);
        C_QX9_form::Process_messages();
    }
    // A bar of the size for the panel.
    void Add(const Ref<C_Directory>& panel, double width, double height, const C_Directory::Filter_paint_env& env) {
        Ref<C_Paintbox> box = C_Paintbox::Create_in_form(form, Str("BAR") + Int_to_text(int64_t(form->boxes.size())), "");
        box->Set_size(width, height);
        form->boxes.push_back(box);
        form->panels.push_back(panel);
        form->envs.push_back(env);
        form->hovered.push_back(false);
    }
    void Paint() {
        form->Show();
        form->Process_messages();
        for (auto& b : form->boxes) b->Invalidate();
        form->Process_messages();
    }
    // A pixel of bar i as 0xAABBGGRR, at a point in points.
    int64_t Pixel(size_t i, double x, double y) {
        const uint32_t argb = C_QX9_drawing::Bitmap_pixel(form->boxes[i]->Bitmap->Native_bitmap_id,
                                                          Points_to_pixels(x), Points_to_pixels(y));
        return Color_value(0xFF000000u | ((argb & 0xFF) << 16) | (argb & 0xFF00) | ((argb >> 16) & 0xFF));
    }
};

Ref<C_Directory> Panel_of(const std::vector<std::string>& names, bool dark) {
    Ref<C_Directory> d = Make<C_Directory>();
    d->Path = Str("/home/user/Projects/");
    d->Options.Dark_theme = dark;
    const Date_time now = Date_time_now();
    int64_t k = 0;
    for (const std::string& n : names) {
        File_info_rec r;
        const bool folder = Is_folder_name(n);
        r.attributes = folder ? kAttr_folder : 0;
        r.size = folder ? 0 : static_cast<double>((k * 7919 % 23) * (k % 3 == 0 ? 600000 : 9000));
        r.modified = Date_time_add_days(now, -static_cast<double>(k * 5 % 60));
        d->Names.Append(Str(n));
        d->Items.Append(r);
        ++k;
    }
    return d;
}

const std::vector<std::string> kNames = {
    "Documents/", "Music/", "photos/", "build.sh", "notes.txt", "report.pdf", "Report.txt", "budget.xlsx",
    "cover.jpg",  "data.csv", "Отчёт.txt", "Запись.mp3", "main.cpp", "main.h", "README", "zeta.tar.gz",
    "movie.mkv",  "7zip.7z", "index.html", "photo1.jpg", "photo2.jpg", "archive.zip", "Makefile", "_tmp"};

int Button_of(const Ref<C_Directory>& d, uint8_t kind, const char* text) {
    St_filter_drawn__C_Directory b;
    b.Kind = kind;
    b.Text = Str(text);
    return static_cast<int>(d->Find_filter_button(b));
}

St_point Centre(const Ref<C_Directory>& d, int i) {
    const St_rect r = d->Filter_buttons.Get(i).Drawn_rect;
    return Point_make(r.x + r.width / 2, r.y + r.height / 2);
}

// One scrolled one-line bar and one multi-line bar, with active, inverted and hovered buttons.
void Render_bars(bool dark, const char* file) {
    Bar_fixture f(360, 70);
    Ref<C_Directory> one = Panel_of(kNames, dark);
    one->Rebuild_filter_bar(true);
    one->Filter_scrolled = true;
    one->Filter_scroll = -60;
    one->Active_filters.Append(one->Filter_buttons.Get(Button_of(one, FILTER_EXT, "txt")));
    one->Active_filters.Append(one->Filter_buttons.Get(Button_of(one, FILTER_LETTER, "R")));
    one->Filters_inverted = true;
    C_Directory::Filter_paint_env e1;
    e1.multiline = false;
    e1.band = true;
    e1.tab_left = 120;
    e1.tab_width = 90;
    f.Add(one, 360, 22, e1);

    Ref<C_Directory> many = Panel_of(kNames, dark);
    many->Rebuild_filter_bar(true);
    many->Active_filters.Append(many->Filter_buttons.Get(Button_of(many, FILTER_SMALL, "")));
    many->Active_filters.Append(many->Filter_buttons.Get(Button_of(many, FILTER_EXT, "jpg")));
    C_Directory::Filter_paint_env e2;
    e2.multiline = true;
    e2.band = true;
    e2.tab_left = 30;
    e2.tab_width = 90;
    f.Add(many, 360, 30, e2);
    f.Paint();  // lays the buttons out
    // Hover: in the one-line bar a letter, in the other the "photo" letter on its second line.
    f.form->envs[0].cursor = Centre(one, Button_of(one, FILTER_LETTER, "M"));
    f.form->envs[0].cursor_in_bar = true;
    const int p = Button_of(many, FILTER_EXT, "mp3");
    f.form->envs[1].cursor = Centre(many, p);
    f.form->envs[1].cursor_in_bar = true;
    f.form->envs[1].mouse_y = Centre(many, p).y;
    f.Paint();
    EXPECT_TRUE(f.form->hovered[0]);
    EXPECT_TRUE(f.form->hovered[1]);
    EXPECT_GT(many->Filter_bar_lines, 1);
    std::filesystem::create_directories(KX_RENDER_DIR);
    EXPECT_TRUE(C_QX9_form::Grab_to_png(f.form->native_handle, std::string(KX_RENDER_DIR "/") + file));
}

}  // namespace

TEST(Filter_bar_paint, Background_band_and_button_states) {
    Bar_fixture f(300, 60);
    Ref<C_Directory> d = Panel_of({"a.txt", "b.doc", "c.txt", "d/"}, false);
    d->Rebuild_filter_bar(true);
    C_Directory::Filter_paint_env e;
    e.multiline = false;
    e.band = true;
    e.tab_left = 200;
    e.tab_width = 40;
    f.Add(d, 300, 24, e);
    f.Paint();
    const int64_t folder = d->Window_dir_color(d->Path);
    EXPECT_EQ(f.Pixel(0, 2, 1), Color_value(0xFFC0C0C0u));   // no filter: light grey
    EXPECT_EQ(f.Pixel(0, 2, 22), folder);                      // the band at the bottom
    EXPECT_EQ(f.Pixel(0, 220, 2), folder);                     // the column under the active tab
    // One active filter: the blend with red; the active button green.
    const int txt = Button_of(d, FILTER_EXT, "txt");
    d->Active_filters.Append(d->Filter_buttons.Get(txt));
    f.Paint();
    EXPECT_EQ(f.Pixel(0, 2, 1), Color_average(Color_value(0xFF0000FFu), Color_value(0xFFC0C0C0u)));
    const St_rect r = d->Filter_buttons.Get(txt).Drawn_rect;
    EXPECT_EQ(f.Pixel(0, r.x + 2, r.y + 1), Color_value(0xFF00FF00u));
    d->Filters_inverted = true;
    f.Paint();
    EXPECT_EQ(f.Pixel(0, r.x + 2, r.y + 1), Color_value(0xFF0000FFu));
    // The hovered inactive button, and the report of it.
    const St_rect a = d->Filter_buttons.Get(Button_of(d, FILTER_LETTER, "A")).Drawn_rect;
    f.form->envs[0].cursor = Point_make(a.x + a.width / 2, a.y + a.height / 2);
    f.form->envs[0].cursor_in_bar = true;
    f.Paint();
    EXPECT_TRUE(f.form->hovered[0]);
    EXPECT_EQ(f.Pixel(0, a.x + 1, a.y + 1), Color_value(0xFFFFFF00u));
    // Every button has been counted for its number.
    for (const auto& b : d->Filter_buttons) EXPECT_GT(b.Count, 0) << std::string(b.Text.View());
    // No band for a content that is not a file panel; dark grey in the dark theme.
    d->Is_file_panel = false;
    d->Options.Dark_theme = true;
    d->Active_filters.Clear();
    f.Paint();
    EXPECT_EQ(f.Pixel(0, 2, 22), Color_value(0xFF404040u));
}

// Over several lines the hovered button's number badge stays on that button:
// no pixel of its colour lands outside it.
TEST(Filter_bar_paint, The_badge_of_a_bar_of_several_lines_stays_on_its_button) {
    Bar_fixture f(360, 30);
    Ref<C_Directory> d = Panel_of(kNames, false);
    d->Rebuild_filter_bar(true);
    C_Directory::Filter_paint_env e;
    e.multiline = true;
    f.Add(d, 360, 30, e);
    f.Paint();
    ASSERT_GT(d->Filter_bar_lines, 1);
    const int64_t hover = Color_value(0xFFFFFF00u);
    for (const char* ext : {"mp3", "7z"}) {
        SCOPED_TRACE(ext);
        const int b = Button_of(d, FILTER_EXT, ext);
        ASSERT_GE(b, 0);
        f.form->envs[0].cursor = Centre(d, b);
        f.form->envs[0].cursor_in_bar = true;
        f.form->envs[0].mouse_y = Centre(d, b).y;
        f.Paint();
        ASSERT_TRUE(f.form->hovered[0]);
        const St_rect r = d->Filter_buttons.Get(b).Drawn_rect;
        int outside = 0;
        for (double y = 0.5; y < 30; y += 0.5)
            for (double x = 0.5; x < 360; x += 0.5) {
                const bool in = x >= r.x - 1 && x <= r.x + r.width + 1 && y >= r.y - 1 && y <= r.y + r.height + 1;
                if (!in && f.Pixel(0, x, y) == hover) ++outside;
            }
        EXPECT_EQ(outside, 0);
    }
}

// The hovered button's number never lies over a caption, its own (active or
// not) or a neighbour's: over several lines it is a badge beside the caption.
TEST(Filter_bar_paint, The_count_badge_covers_no_caption) {
    // Counts of one, two and three digits.
    std::vector<std::string> names = kNames;
    for (int i = 0; i < 120; ++i) names.push_back("log" + std::to_string(i) + ".txt");
    for (int i = 0; i < 12; ++i) names.push_back("pic" + std::to_string(i) + ".jpg");
    // A narrow bar wraps; a wide one holds every button in its one line.
    for (const auto& [width, active] : {std::pair{360.0, true}, {360.0, false}, {1400.0, true}, {1400.0, false}}) {
        SCOPED_TRACE(std::string(active ? "active" : "inactive") + (width > 500 ? ", one line" : ", wrapped"));
        Bar_fixture f(width, 30);
        Ref<C_Directory> d = Panel_of(names, false);
        d->Rebuild_filter_bar(true);
        C_Directory::Filter_paint_env e;
        e.multiline = true;
        f.Add(d, width, 30, e);
        f.Paint();
        f.Paint();  // the wrap follows the widths of the paint before
        ASSERT_EQ(d->Filter_bar_lines > 1, width < 500) << d->Filter_bar_lines << " lines";
        for (const char* ext : {"txt", "jpg", "7z"}) {
            SCOPED_TRACE(ext);
            const int b = Button_of(d, FILTER_EXT, ext);
            ASSERT_GE(b, 0);
            d->Active_filters.Clear();
            if (active) d->Active_filters.Append(d->Filter_buttons.Get(b));
            f.form->envs[0].cursor = Centre(d, b);
            f.form->envs[0].cursor_in_bar = true;
            f.form->envs[0].mouse_y = Centre(d, b).y;
            Testing_text_probe_start();
            f.Paint();
            const std::vector<Testing_text_drawn> texts = Testing_text_probe_stop();
            const std::string number = std::to_string(d->Filter_buttons.Get(b).Count);
            std::vector<Testing_text_drawn> numbers, captions;
            for (const Testing_text_drawn& t : texts) (t.text == number ? numbers : captions).push_back(t);
            ASSERT_FALSE(numbers.empty()) << "no badge on the hovered button";
            if (active && std::string_view(ext) == "txt") {
                std::filesystem::create_directories(KX_RENDER_DIR);
                const std::string png = std::string(KX_RENDER_DIR "/filter_badge_") + (width > 500 ? "one_line" : "wrapped");
                EXPECT_TRUE(C_QX9_form::Grab_to_png(f.form->native_handle, png + ".png"));
            }
            for (const Testing_text_drawn& n : numbers)
                for (const Testing_text_drawn& c : captions) {
                    const bool overlap = n.bitmap == c.bitmap && n.x < c.x + c.width && c.x < n.x + n.width &&
                                         n.y < c.y + c.height && c.y < n.y + n.height;
                    EXPECT_FALSE(overlap) << "the number " << number << " over the caption " << c.text;
                }
        }
    }
}

TEST(Filter_bar_paint, Renders_light_and_dark) {
    Render_bars(false, "filter_bar_light.png");
    Render_bars(true, "filter_bar_dark.png");
}

namespace {

int64_t Value_of_rgb(uint32_t rgb) {
    return Color_value(0xFF000000u | ((rgb & 0xFF) << 16) | (rgb & 0xFF00) | ((rgb >> 16) & 0xFF));
}

}  // namespace

// Every caption and number the bar draws reads on the fill it stands on, in
// both themes, one line and several: plain, active, inverted and hovered
// buttons (a hovered button of a bar of several lines shows its count badge).
TEST(Filter_bar_paint, Every_caption_and_count_reads_on_its_fill_in_both_themes) {
    std::vector<std::string> names = kNames;
    for (const char* n : {"letter.doc", "sheet.xls", "slides.ppt", "song.ogg", "page.htm", "run.exe", "lib.so"})
        names.push_back(n);
    std::vector<std::string> failures;
    size_t measured = 0;
    for (const bool dark : {false, true})
        for (const bool multiline : {false, true}) {
            const std::string where = std::string(dark ? "dark" : "light") + (multiline ? " several lines" : " one line");
            Bar_fixture f(900, 70);
            Ref<C_Directory> d = Panel_of(names, dark);
            d->Rebuild_filter_bar(true);
            C_Directory::Filter_paint_env e;
            e.multiline = multiline;
            f.Add(d, 900, multiline ? 40 : 24, e);
            f.Paint();
            const Filter_list buttons = d->Filter_buttons;
            for (int round = 0; round < 3; ++round) {
                // Nothing active; half the buttons active; those inverted.
                d->Active_filters.Clear();
                d->Filters_inverted = round == 2;
                if (round > 0)
                    for (int64_t i = 0; i < buttons.Count(); i += 2) d->Active_filters.Append(buttons.Get(i));
                for (int64_t i = -1; i < buttons.Count(); ++i) {
                    // Each button hovered in turn, and none.
                    f.form->envs[0].cursor_in_bar = i >= 0;
                    if (i >= 0) {
                        f.form->envs[0].cursor = Centre(d, static_cast<int>(i));
                        f.form->envs[0].mouse_y = Centre(d, static_cast<int>(i)).y;
                    }
                    Testing_text_probe_start();
                    f.Paint();
                    const std::vector<Testing_text_drawn> all = Testing_text_probe_stop();
                    for (size_t t = 0; t < all.size(); ++t) {
                        const Testing_text_drawn& x = all[t];
                        // A shadow is drawn under its text, offset: only the last of a run is the print.
                        if (t + 1 < all.size() && all[t + 1].text == x.text && all[t + 1].bitmap == x.bitmap &&
                            std::abs(all[t + 1].x - x.x) <= 2 && std::abs(all[t + 1].y - x.y) <= 2)
                            continue;
                        ++measured;
                        const double ratio = kx_theme::Contrast_ratio(Value_of_rgb(x.color), Value_of_rgb(x.ground));
                        if (ratio < kx_theme::kReadable_contrast) {
                            char b[64];
                            std::snprintf(b, sizeof b, " #%06X on #%06X: %.2f", x.color & 0xFFFFFFu,
                                          x.ground & 0xFFFFFFu, ratio);
                            failures.push_back(where + " round " + std::to_string(round) + " \"" + x.text + "\"" + b);
                        }
                    }
                }
            }
        }
    EXPECT_GT(measured, 1000u);
    std::sort(failures.begin(), failures.end());
    failures.erase(std::unique(failures.begin(), failures.end()), failures.end());
    std::string shown;
    for (size_t i = 0; i < failures.size() && i < 40; ++i) shown += failures[i] + "\n";
    EXPECT_TRUE(failures.empty()) << failures.size() << " texts below " << kx_theme::kReadable_contrast << ":1:\n"
                                  << shown;
}
