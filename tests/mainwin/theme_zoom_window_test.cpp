// A theme switch and a zoom reach every control of a shown split window at
// once: both panels, both address lines, the address field's context menu,
// the "Address:" button and the window's frame; checked on the pixels and
// colours the controls show, with no restart.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "content/readable.h"
#include "draw/bitmap.h"
#include "draw/paint_turtle.h"
#include "gui/edit.h"
#include "gui/native/qx9_drawing.h"
#include "gui/native/qx9_form.h"
#include "gui/native/testing/drawing_testing.h"
#include "gui/native/testing/native_testing.h"
#include "gui/native/testing/synthetic_input.h"
#include "mainwin/kestrel.h"
#include "panel/directory.h"
#include "tests/mainwin/kestrel_env.h"

namespace {

// 0 (black) to 255 (white).
int Lightness(uint32_t rgb) { return static_cast<int>(((rgb >> 16) & 0xFF) + ((rgb >> 8) & 0xFF) + (rgb & 0xFF)) / 3; }

// A pixel of a painted list's picture, 0xRRGGBB, at a point in points.
uint32_t List_pixel(const Ref<C_Paint_table>& table, double x, double y) {
    return C_QX9_drawing::Bitmap_pixel(table->Native_offscreen_bitmap(), Points_to_pixels(x), Points_to_pixels(y)) &
           0xFFFFFFu;
}

// The middle of an edit field's left margin as shown, 0xRRGGBB.
uint32_t Field_pixel(const Ref<C_Edit>& edit) {
    const Testing_pixels px = Testing_grab_control(edit->native_handle);
    return px.width > 2 ? px.At(2, px.height / 2) & 0xFFFFFFu : 0;
}

// What a person sees of the controls a theme switch must reach.
struct Seen {
    uint32_t list, second_list, address, second_address, menu_face, menu_text, frame;
    Testing_button_colors caption;
};

Seen Look(C_Kestrel& k) {
    k.Update_controls();
    k.Process_messages();
    Seen s{};
    // A list's second row, at the end of its name cell: the row's own fill.
    const double y = k.Table->Line_height() * 2.5;
    s.list = List_pixel(k.Table, k.Table->Columns.Get(0).Width - 3, y);
    s.second_list = List_pixel(k.Table_2, k.Table_2->Columns.Get(0).Width - 3, y);
    s.address = Field_pixel(k.Address_edit);
    s.second_address = Field_pixel(k.Address_edit_split);
    const Testing_button_colors menu = Testing_context_menu_colors(k.Address_edit->native_handle);
    s.menu_face = menu.face;
    s.menu_text = menu.text;
    s.caption = Testing_control_button_colors(k.Address_caption->native_handle);
    const Testing_pixels frame = Testing_grab_form(k.native_handle);
    s.frame = frame.width > 1 ? frame.At(frame.width - 1, frame.height / 2) & 0xFFFFFFu : 0;
    return s;
}

void Render(C_Kestrel& k, const char* name) {
    k.Update_controls();
    k.Process_messages();
    std::filesystem::create_directories(KX_RENDER_DIR);
    EXPECT_TRUE(C_QX9_form::Grab_to_png(k.native_handle, std::string(KX_RENDER_DIR "/") + name));
}

TEST(Kestrel_theme_switch, Every_control_goes_dark_at_once_and_back_to_its_light_colours) {
    for (const char* session : {"", "Work"}) {
        SCOPED_TRACE(std::string("session \"") + session + "\"");
        Started s;
        C_Kestrel& k = s.k();
        ASSERT_TRUE(k.Split_view_on());
        k.Session_name = session;  // a named session's window is tinted
        k.Set_dark_theme(false);
        const Seen light = Look(k);
        EXPECT_GT(Lightness(light.list), 200);
        EXPECT_GT(Lightness(light.second_list), 200);
        EXPECT_GT(Lightness(light.menu_face), 150);

        k.Set_dark_theme(true);
        const Seen dark = Look(k);
        EXPECT_LT(Lightness(dark.list), 80);
        EXPECT_LT(Lightness(dark.second_list), 80) << "the second panel";
        EXPECT_LT(Lightness(dark.address), 80);
        EXPECT_LT(Lightness(dark.second_address), 80) << "the second panel's address";
        EXPECT_LT(Lightness(dark.menu_face), 80) << "the address field's context menu";
        EXPECT_GT(Lightness(dark.menu_text), 150);
        EXPECT_LT(Lightness(dark.frame), 100) << "the frame";
        if (*session) Render(k, "theme_dark_split.png");
        // A click on the button focuses it; the list then takes the focus, and
        // the button is given the window's colours of that moment: dark ones.
        Input_focus(k.native_handle, k.Address_caption->native_handle, true);
        k.Focus_control(k.Table);
        Input_focus(k.native_handle, k.Address_caption->native_handle, false);
        k.Process_messages();
        EXPECT_LT(Lightness(Testing_control_button_colors(k.Address_caption->native_handle).face), 100);

        k.Set_dark_theme(false);
        const Seen back = Look(k);
        EXPECT_EQ(back.list, light.list);
        EXPECT_EQ(back.second_list, light.second_list);
        EXPECT_EQ(back.address, light.address);
        EXPECT_EQ(back.second_address, light.second_address);
        EXPECT_EQ(back.menu_face, light.menu_face);
        EXPECT_EQ(back.menu_text, light.menu_text);
        EXPECT_EQ(back.caption.face, light.caption.face) << "the \"Address:\" button";
        EXPECT_EQ(back.caption.text, light.caption.text) << "the \"Address:\" button";
        EXPECT_EQ(back.frame, light.frame) << "the frame";
    }
}

// The texts a painted control (a list, the status line) drew in one paint.
std::vector<Testing_text_drawn> List_texts(C_Kestrel& k, const Ref<C_Paintbox>& box) {
    Testing_text_probe_start();
    box->Invalidate();
    k.Process_messages();
    std::vector<Testing_text_drawn> out;
    for (Testing_text_drawn& t : Testing_text_probe_stop())
        if (t.bitmap == box->Native_offscreen_bitmap() && t.text.find_first_not_of(' ') != std::string::npos)
            out.push_back(std::move(t));
    return out;
}

// A split window of 900 x 560 points, both panels listed.
class Kestrel_zoom : public ::testing::Test {
protected:
    Started s;
    C_Kestrel& k = s.k();
    void SetUp() override {
        ASSERT_TRUE(k.Split_view_on());
        s.f->Resize(900, 560);
        Settle_listings(k);
    }
};

// The tallest text of the header row (the first row's height from the top).
int Header_print(const std::vector<Testing_text_drawn>& texts, double line_height) {
    int tallest = 0;
    for (const Testing_text_drawn& t : texts)
        if (t.y < Points_to_pixels(line_height)) tallest = std::max(tallest, t.height);
    return tallest;
}

TEST_F(Kestrel_zoom, Two_steps_in_grow_the_columns_rows_and_address_lines_of_both_panels_and_cut_no_figure) {
    const Ref<C_Paint_table> tables[] = {k.Table, k.Table_2};
    struct Before {
        std::vector<double> widths;
        double line = 0;
        int header = 0;
    } before[2];
    for (int p = 0; p < 2; ++p) {
        for (int64_t c = 0; c < tables[p]->Columns.Count(); ++c) before[p].widths.push_back(tables[p]->Columns.Get(c).Width);
        before[p].line = tables[p]->Line_height();
        before[p].header = Header_print(List_texts(k, tables[p]), before[p].line);
        ASSERT_EQ(before[p].widths.size(), 4u);
        ASSERT_GT(before[p].header, 0);
    }
    const double address = k.Address_edit->Font_size(), second_address = k.Address_edit_split->Font_size();

    for (int step = 0; step < 2; ++step) {
        k.Zoom_ready = true;
        k.Zoom_step(true);  // Ctrl+plus
    }
    Settle_listings(k);
    const double grown = k.Scale;
    ASSERT_NEAR(grown, 1.21, 1e-9);
    for (int p = 0; p < 2; ++p) {
        SCOPED_TRACE(p == 0 ? "first panel" : "second panel");
        const auto grown_width = [&](int64_t c) { return before[p].widths[static_cast<size_t>(c)] * grown; };
        for (const int64_t c : {0, 2}) EXPECT_NEAR(tables[p]->Columns.Get(c).Width, grown_width(c), 0.01) << c;
        // The extensions' and the dates' columns take what their print needs,
        // whole points growing in steps.
        for (const int64_t c : {1, 3}) EXPECT_GE(tables[p]->Columns.Get(c).Width, grown_width(c) - 0.01) << c;
        EXPECT_GT(tables[p]->Line_height(), before[p].line * 1.15);
        const std::vector<Testing_text_drawn> texts = List_texts(k, tables[p]);
        EXPECT_GT(Header_print(texts, tables[p]->Line_height()), before[p].header) << "the header";
        // Past the names, no text is cut: sizes, dates and the captions (a
        // column that did not grow cut its figures by many pixels).
        const int names = Points_to_pixels(tables[p]->Columns.Get(0).Width);
        int figures = 0;
        for (const Testing_text_drawn& t : texts) {
            if (t.x < names) continue;
            ++figures;
            // A right-aligned text ends on its cell's edge: rounding to pixels may take its last one.
            EXPECT_GE(t.width, t.whole_width - 1) << "\"" << t.text << "\" " << t.width << " of " << t.whole_width;
        }
        EXPECT_GT(figures, 3);
    }
    // The address lines' print grows from 10 points at no zoom, whole points.
    EXPECT_GT(address, 0);
    EXPECT_EQ(k.Address_edit->Font_size(), 12);
    EXPECT_EQ(k.Address_edit_split->Font_size(), 12) << "the second panel's address";
    EXPECT_EQ(second_address, address);
    Render(k, "zoom_split_121.png");
    k.Set_dark_theme(true);
    Render(k, "zoom_split_121_dark.png");
}

// Zoomed far out, rows shrink no further than their print allows: the lists
// of both panels (header, names, sizes, dates) and the status line keep the
// least readable print, which stops the zoom of their text.
TEST_F(Kestrel_zoom, Zoomed_far_out_the_folder_rows_and_the_status_line_keep_the_least_readable_print) {
    // Point sizes are whole: the line of the least print may be a pixel short of it.
    const int least = static_cast<int>(Points_to_pixels(C_Directory::kLeast_size_points)) - 1;
    for (const double zoom : {1.0, 0.8, 0.5, 0.2}) {
        SCOPED_TRACE("zoom " + std::to_string(zoom));
        k.Set_scale(zoom);
        Settle_listings(k);
        for (const Ref<C_Paintbox>& box : {Ref<C_Paintbox>(k.Table), Ref<C_Paintbox>(k.Table_2), k.Status_box}) {
            const std::vector<Testing_text_drawn> texts = List_texts(k, box);
            EXPECT_FALSE(texts.empty()) << box->name;
            for (const Testing_text_drawn& t : texts)
                EXPECT_GE(t.height, least) << "\"" << t.text << "\" in " << box->name;
        }
        // Above the least, rows follow the zoom as before.
        if (zoom == 1.0) {
            EXPECT_NEAR(k.Table->Line_height(), 14, Pixels_to_points(1));
        }
    }
}

}  // namespace

namespace {

// The height in pixels of a line of the least print as a canvas lays it out.
int Least_print_line_pixels() {
    const Ref<C_Bitmap> b = C_Bitmap::Create_sized(40, 40, 32);
    const Ref<C_Canvas> c = b->Canvas();
    c->Font->Name = "Arial";
    c->Font->Size = kx_theme::kLeast_print_points;
    return static_cast<int>(Points_to_pixels(c->Text_extent(Str("Xg")).height));
}

// Where a control starts and ends down the window (points).
double Top(const Ref<C_Control>& c) { return c->Bounds().y; }
double Bottom(const Ref<C_Control>& c) { return Top(c) + c->Get_height(); }

}  // namespace

// Zoomed far out, the tab strip, the address row and the filter bar (one line
// and several, with its counts) keep the least readable print as well, and
// each row still holds its controls: none runs into the row below.
TEST_F(Kestrel_zoom, Zoomed_far_out_the_tab_strip_address_row_and_filter_bar_keep_the_least_readable_print) {
    // Whole pixels: a text of the least print may be a pixel short of its line.
    const int least = Least_print_line_pixels() - 1;
    for (const bool multiline : {true, false}) {
        k.Filters_multiline = multiline;
        for (const double zoom : {1.0, 0.8, 0.5, 0.2}) {
            SCOPED_TRACE((multiline ? "several lines, zoom " : "one line, zoom ") + std::to_string(zoom));
            k.Set_scale(zoom);
            Settle_listings(k);
            for (const Ref<C_Paintbox>& box : {Ref<C_Paintbox>(k.Tabs), k.Filters_box}) {
                const std::vector<Testing_text_drawn> texts = List_texts(k, box);
                EXPECT_FALSE(texts.empty()) << box->name;
                for (const Testing_text_drawn& t : texts)
                    EXPECT_GE(t.height, least) << "\"" << t.text << "\" in " << box->name;
            }
            for (const Ref<C_Edit>& edit : {k.Address_edit, k.Address_edit_split})
                EXPECT_GE(edit->Font_size(), kx_theme::kLeast_print_points) << edit->name;
            // Top to bottom: the tab strip, the address field, the filter bar, the list.
            EXPECT_LE(Bottom(k.Tabs), Top(k.Address_edit) + 0.01);
            EXPECT_LE(Bottom(k.Address_edit), Top(k.Filters_box) + 0.01);
            EXPECT_LE(Bottom(k.Filters_box), Top(k.Table) + 0.01);
            for (const Ref<C_Control>& b : {Ref<C_Control>(k.History_back_button), Ref<C_Control>(k.Favorites_button)})
                EXPECT_LE(Bottom(b), Top(k.Filters_box) + 0.01) << b->name;
            if (zoom == 0.2) Render(k, multiline ? "zoom_split_020.png" : "zoom_split_020_one_line.png");
        }
    }
}
