// Print the folder view draws stays readable on what it stands on: every
// text the list draws (header, folder and file rows of every extension
// colour, selected, lately used, over every palette colour a folder can
// take), in the light and the dark theme, measured on the pixels painted.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "content/colors.h"
#include "content/readable.h"
#include "draw/bitmap.h"
#include "gui/native/qx9_drawing.h"
#include "gui/native/testing/drawing_testing.h"
#include "tests/common/temp_dir.h"
#include "tests/panel/panel_form.h"

namespace {

int64_t Rgb_value(uint32_t rgb) {
    return Color_value(0xFF000000u | ((rgb & 0xFF) << 16) | (rgb & 0xFF00) | ((rgb >> 16) & 0xFF));
}

std::string Hex(uint32_t rgb) {
    char b[8];
    std::snprintf(b, sizeof b, "%06X", rgb & 0xFFFFFFu);
    return b;
}

// The texts one repaint of the table drew, a shadow copy (the same text drawn
// again at once, offset) left out: only the last draw of a run is the print.
std::vector<Testing_text_drawn> Texts_of_one_paint(Panel_form& f) {
    Testing_text_probe_start();
    f.table->Invalidate();
    f.Process_messages();
    const std::vector<Testing_text_drawn> all = Testing_text_probe_stop();
    std::vector<Testing_text_drawn> out;
    const Bitmap_id table = f.table->Native_offscreen_bitmap();
    for (size_t i = 0; i < all.size(); ++i) {
        const Testing_text_drawn& t = all[i];
        if (!(t.bitmap == table) || t.text.find_first_not_of(' ') == std::string::npos) continue;
        if (i + 1 < all.size() && all[i + 1].text == t.text && all[i + 1].bitmap == t.bitmap &&
            std::abs(all[i + 1].x - t.x) <= 2 && std::abs(all[i + 1].y - t.y) <= 2)
            continue;
        out.push_back(t);
    }
    return out;
}

TEST(Directory_contrast, Every_text_of_the_list_reads_on_its_fill_in_both_themes_over_the_whole_palette) {
    Temp_dir dir;
    constexpr int kFolders = 20;
    for (int k = 0; k < kFolders; ++k) dir.Write("folder" + std::to_string(100 + k) + "/x", "x");
    // One file of each extension colour, one without an extension.
    Color_sets_array groups;
    kx_colors::Append_default_color_groups(groups);
    std::set<int64_t> colours;
    for (const St_color_set__C_Kestrel& g : groups)
        if (!g.Extension.Empty() && colours.insert(g.Color).second) dir.Write("file." + g.Extension.Text(), "x");
    dir.Write("plain", std::string(5000, 'x'));
    ASSERT_GE(colours.size(), 5u);

    Ref<Panel_form> f = Make_panel_form(520, 480);
    Ref<C_Directory> d = Panel_on(f, dir.Path());
    Tick_until_complete(d);
    d->Setup_columns();
    // Lately used items are striped.
    d->Options.Store_time_used = true;
    for (const char* name : {"folder101/", "folder104/", "plain"}) {
        File_info_rec& r = d->Items.Kx_storage()[static_cast<size_t>(d->Position_of(Str(name)))];
        r.modified = Date_time_add_days(Date_time_now(), -60);
        r.created = Date_time_add_days(Date_time_now(), -1);
    }
    d->Reset_use_times();
    for (const char* name : {"folder100/", "folder101/", "folder103/", "file.txt", "plain"})
        d->Select_item(d->Position_of(Str(name)));

    std::vector<std::string> failures;
    size_t measured = 0;
    for (const bool dark : {false, true}) {
        d->Options.Dark_theme = dark;
        // Every palette colour on the listed folder and on the subfolders, a
        // round of colours per repaint.
        for (int64_t first = 0; first < kx_colors::kPalette_size; first += kFolders) {
            ASSERT_NE(kx_colors::Store_dir_color(d->Path, false, first), kx_colors::Store_result::kFull);
            for (int k = 0; k < kFolders; ++k) {
                const int64_t index = (first + k) % kx_colors::kPalette_size;
                kx_colors::Store_dir_color(d->Path + Str("folder" + std::to_string(100 + k) + "/"), false, index);
            }
            for (const Testing_text_drawn& t : Texts_of_one_paint(*f)) {
                ++measured;
                const double ratio = kx_theme::Contrast_ratio(Rgb_value(t.color), Rgb_value(t.ground));
                if (ratio < kx_theme::kReadable_contrast)
                    failures.push_back(std::string(dark ? "dark " : "light ") + "\"" + t.text + "\" #" + Hex(t.color) +
                                       " on #" + Hex(t.ground) + ": " + std::to_string(ratio));
            }
        }
    }
    // The header, every row and its size and date cells were drawn each time.
    EXPECT_GT(measured, 2u * 6 * (kFolders + colours.size()) * 2);
    EXPECT_TRUE(failures.empty()) << failures.size() << " texts below " << kx_theme::kReadable_contrast << ":1, first:\n"
                                  << [&] {
                                         std::string s;
                                         for (size_t i = 0; i < failures.size() && i < 25; ++i) s += failures[i] + "\n";
                                         return s;
                                     }();
}

// The rows of a text's box holding ink: pixels other than its ground.
int Ink_height(const Testing_text_drawn& t, Bitmap_id picture) {
    int top = -1, bottom = -1;
    for (int y = t.y; y < t.y + t.height; ++y)
        for (int x = t.x; x < t.x + t.width; ++x)
            if ((C_QX9_drawing::Bitmap_pixel(picture, x, y) & 0xFFFFFFu) != t.ground) {
                if (top < 0) top = y;
                bottom = y;
                break;
            }
    return top < 0 ? 0 : bottom - top + 1;
}

// The size of a file under 1 KB was drawn smaller than the rest of its row:
// it is drawn in the row's print, as high as the date beside it.
TEST(Directory_contrast, A_small_file_s_size_is_drawn_in_its_row_s_print) {
    Temp_dir dir;
    dir.Write("tiny.bin", std::string(10, 'x'));
    Ref<Panel_form> f = Make_panel_form(420, 120);
    Ref<C_Directory> d = Panel_on(f, dir.Path());
    Tick_until_complete(d);
    d->Setup_columns();
    const std::vector<Testing_text_drawn> texts = Texts_of_one_paint(*f);
    const Testing_text_drawn* size = nullptr;
    const Testing_text_drawn* date = nullptr;
    for (const Testing_text_drawn& t : texts) {
        if (t.text.find("10") == 0 || t.text.find(" 10") == 0) size = &t;
        if (t.text.find("today") != std::string::npos) date = &t;
    }
    ASSERT_NE(size, nullptr);
    ASSERT_NE(date, nullptr);
    const Bitmap_id picture = f->table->Native_offscreen_bitmap();
    // Figures stand about 0.7 of the print's size high.
    EXPECT_GE(Ink_height(*size, picture), 0.65 * static_cast<double>(Points_to_pixels(C_Directory::kLeast_size_points)));
    EXPECT_EQ(size->height, date->height);
}

TEST(Directory_contrast, Readable_on_keeps_readable_colours_and_moves_the_others_only_as_far_as_needed) {
    const int64_t black = Color_value(0xFF000000), white = Color_value(0xFFFFFFFF);
    EXPECT_NEAR(kx_theme::Contrast_ratio(black, white), 21, 1e-9);
    EXPECT_NEAR(kx_theme::Contrast_ratio(white, white), 1, 1e-9);
    const int64_t dark_red = Color_value(0xFF5050A0);  // the folder colour
    EXPECT_EQ(kx_theme::Readable_on(dark_red, white), dark_red);
    struct {
        uint32_t text, fill;
    } const cases[] = {{0xFF5050A0, 0xFF000000}, {0xFFFFFFFF, 0xFFFFFFFF}, {0xFF000000, 0xFF000000},
                       {0xFF808080, 0xFF7F7F7F}, {0xFF00FFFF, 0xFFFFFFFF}, {0xFF0000FF, 0xFF404040}};
    for (const auto& c : cases) {
        const int64_t shown = kx_theme::Readable_on(Color_value(c.text), Color_value(c.fill));
        EXPECT_GE(kx_theme::Contrast_ratio(shown, Color_value(c.fill)), kx_theme::kReadable_contrast) << Hex(c.text);
    }
    // Lightened on a dark fill, the hue kept: red stays the strongest channel.
    const int64_t on_black = kx_theme::Readable_on(dark_red, black);
    EXPECT_GT(on_black & 0xFF, (on_black >> 8) & 0xFF);
    EXPECT_GT(kx_theme::Contrast_ratio(on_black, white), 1.5) << "not washed out to white";
}

}  // namespace
