// The common windows' conventions over painted lists and controls: hints and
// their painting, the focus frame, the header tint and the row colours, keys
// that move lists and refocus them, the wheel, and presses of vector-icon buttons.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "draw/bitmap.h"
#include "draw/paint_table.h"
#include "draw/paint_tree.h"
#include "draw/paint_turtle.h"
#include "gui/button.h"
#include "gui/edit.h"
#include "gui/label.h"
#include "gui/native/qx9_drawing.h"
#include "gui/native/testing/drawing_testing.h"
#include "gui/native/testing/synthetic_input.h"
#include "tests/dialogs/dialogs_env.h"

KX_DECLARE(Common_form)

// Counts clicks by sender name, and supplies the rows of the table named
// "VIRTUAL" as "v<row>" and "w<row>".
class Common_form : public C_Form_common {
    KX_CLASS(Common_form)
public:
    using C_Form_common::C_Form_common;
    std::string clicks;
    int hint_paints = 0;
    void On_paint_control() override {
        KX_NULL_RETURN();
        if (event_sender->name.View() == "P_HINTS") ++hint_paints;
        C_Form_common::On_paint_control();
    }
    void On_click() override {
        KX_NULL_RETURN();
        clicks += Event_name().Text() + " ";
    }
    void On_paint_table() override {
        KX_NULL_RETURN();
        C_Form_common::On_paint_table();
        const Ref<C_Paint_table> t = Ref_cast<C_Paint_table>(event_sender);
        if (t.Is_null() || t->name.View() != "VIRTUAL" || t->Paint_state.Painted_row < 0) return;
        const std::string row = std::to_string(t->Paint_state.Painted_row);
        t->Row_texts.Clear();
        t->Row_texts.Append(Str("v" + row));
        t->Row_texts.Append(Str("w" + row));
    }
};
KX_DEFINE(Common_form)

namespace {

// White window, black text, a blue highlight with white text.
constexpr uint32_t kHighlight = 0x3366CC;

uint32_t Rgb(int64_t color) {
    const auto c = static_cast<uint32_t>(color);
    return ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF);
}

uint32_t Box_pixel(const Ref<C_Paintbox>& box, double x_points, double y_points) {
    return C_QX9_drawing::Bitmap_pixel(box->Bitmap->Native_bitmap_id, C_QX9_form::Points_to_pixels(x_points),
                                       C_QX9_form::Points_to_pixels(y_points)) &
           0xFFFFFF;
}

class Form_common : public ::testing::Test {
public:
    void SetUp() override {
        Testing_pin_list_palette(0xFFFFFF, 0x000000, kHighlight, 0xFFFFFF);
        screen = Make<C_Screen>();
        form = Make<Common_form>(screen);
        form->Set_size(2, 500, 420);
        form->Set_position(2, 100, 100);
        form->Add_fill_column();
    }
    void TearDown() override {
        Ref_dispose_now(form);
        Ref_dispose_now(screen);
        C_QX9_form::Process_messages();
    }
    template <class T>
    Ref<T> Sized(const Ref<T>& control, double width, double height) {
        control->Set_size(width, height);
        return control;
    }
    void Show() {
        form->Show();
        form->Process_messages();
    }
    // A table of two 100-point columns, "A" and "B", with stored rows "a<r>", "b<r>".
    Ref<C_Paint_table> Stored_table(const char* name, int64_t rows, const char* options = "f") {
        Ref<C_Paint_table> t = Sized(C_Paint_table::Create_in_form(form, name, options), 300, 120);
        t->Set_columns_text("A:100\r\nB:100");
        for (int64_t r = 0; r < rows; ++r) {
            const std::string s = std::to_string(r);
            t->Add_row_text(Str("a" + s + "\r\nb" + s));
        }
        return t;
    }
    // Pumps the loop for about `ms` milliseconds.
    void Pump(int ms) {
        bool done = false;
        Testing_timer stop(ms, [&] { done = true; });
        while (!done) C_QX9_form::Process_messages();
    }
    void Move_to(double x, double y) { Input_mouse(form->native_handle, Control_id(), kInput_move, x, y, 0); }
    void Key(const Ref<C_Control>& c, int vk, const char* text = "") {
        Input_key(form->native_handle, c->native_handle, vk, text, true);
        Input_key(form->native_handle, c->native_handle, vk, text, false);
    }
    Ref<C_Screen> screen;
    Ref<Common_form> form;
};

// The hint is the text of what lies under the pointer: a header caption, a
// stored cell, a row the owner supplies, a tree node, a control's text, and
// nothing between controls.
TEST_F(Form_common, The_hint_comes_from_what_lies_under_the_pointer) {
    Ref<C_Paintbox> hints = Sized(C_Paintbox::Create_in_form(form, "P_HINTS", ""), 300, 16);
    Ref<C_Paint_table> stored = Stored_table("STORED", 3);
    Ref<C_Paint_table> owner_rows = Sized(C_Paint_table::Create_in_form(form, "VIRTUAL", "f"), 300, 60);
    owner_rows->Set_columns_text("V:100\r\nW:100");
    owner_rows->Set_virtual_rows(true);
    owner_rows->Set_row_count(2);
    Ref<C_Paint_tree> tree = Sized(C_Paint_tree::Create_in_form(form, "TREE", "f"), 300, 40);
    const int64_t top = tree->Add_node("Top node", -1, 0);
    tree->Add_node("Child node", -1, top);
    tree->Expand_node(top);
    Ref<C_Button> button = Sized(New_button(form, "GO", "Go ahead"), 80, 24);
    Show();

    const auto inside = [](const Ref<C_Control>& c, double dx, double dy) {
        const St_rect b = c->Bounds();
        return std::make_pair(b.x + dx, b.y + dy);
    };
    const double line = stored->Line_height();
    struct Case {
        const char* name;
        std::pair<double, double> at;
        const char* hint;
    };
    const Case cases[] = {
        {"header caption", inside(stored, 150, line / 2), "B"},
        {"stored cell", inside(stored, 50, line * 2.5), "a1"},
        {"past the last stored row", inside(stored, 50, line * 5.5), ""},
        {"owner-supplied row", inside(owner_rows, 150, owner_rows->Line_height() * 2.5), "w1"},
        {"tree node", inside(tree, 60, tree->Line_height() * 1.5), "Child node"},
        {"control text", inside(button, 10, 10), "Go ahead"},
        {"between controls", inside(button, 10, button->Bounds().height + 30), ""},
    };
    const int32_t painted_row = owner_rows->Paint_state.Painted_row;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        form->Hint_text = "previous";
        form->hint_paints = 0;
        Move_to(c.at.first, c.at.second);
        EXPECT_EQ(form->Hint_text.Text(), c.hint);
        form->Process_messages();
        EXPECT_EQ(form->hint_paints, 1);  // the hint box shows the new hint
        Move_to(c.at.first, c.at.second);
        form->Process_messages();
        EXPECT_EQ(form->hint_paints, 1);  // and is left alone while the hint stays
    }
    // The owner's row was lent for the hint only.
    EXPECT_TRUE(form->event_sender.Is_null());
    EXPECT_EQ(owner_rows->Paint_state.Painted_row, painted_row);
}

TEST_F(Form_common, The_hint_font_fits_the_box) {
    EXPECT_EQ(Hint_font_size(12), 8);
    EXPECT_EQ(Hint_font_size(30), 14);
    EXPECT_EQ(Hint_font_size(18), 14);
}

// Letters with two cases outside a..z take the mixed colour; Latin letters,
// digits and punctuation the info-text colour.
TEST_F(Form_common, Non_latin_letters_are_told_apart) {
    for (const uint32_t c : {0x0424u, 0x0430u, 0x03A9u, 0x00E9u}) EXPECT_TRUE(Is_non_latin_letter(c)) << c;
    for (const uint32_t c : {uint32_t('a'), uint32_t('Z'), uint32_t('7'), uint32_t('.'), 0x4E2Du})
        EXPECT_FALSE(Is_non_latin_letter(c)) << c;
}

// Four Cyrillic letters and ".txt": the letters in the mix of red and the
// text colour, the rest in the text colour, all on the info background.
TEST_F(Form_common, The_hint_is_painted_in_its_colours) {
    Testing_pin_hint_palette(0xFFFFE0, 0x000000);
    Ref<C_Paintbox> hints = Sized(C_Paintbox::Create_in_form(form, "P_HINTS", ""), 200, 30);
    Show();
    form->Hint_text = "\xD0\xA4\xD0\xB0\xD0\xB9\xD0\xBB.txt";  // "Файл.txt"
    hints->Invalidate();
    form->Process_messages();
    // Reddish ink (red well above green and blue) only left of the plain ink.
    const auto reddish = [](uint32_t p) { return (p >> 16) > ((p >> 8) & 0xFF) + 60 && (p >> 16) > (p & 0xFF) + 60; };
    const auto ink = [](uint32_t p) { return p != 0xFFFFE0; };
    double last_red = -1, first_plain_after = -1;
    bool red_after_plain = false;
    for (double x = 0; x < 120; x += 0.25)
        for (double y = 1; y < 25; y += 0.5) {
            const uint32_t p = Box_pixel(hints, x, y);
            if (reddish(p)) {
                last_red = x;
                if (first_plain_after >= 0) red_after_plain = true;
            } else if (ink(p) && last_red >= 0 && ((p >> 16) == ((p >> 8) & 0xFF)) && x > last_red + 2) {
                if (first_plain_after < 0) first_plain_after = x;
            }
        }
    EXPECT_GT(last_red, 10);            // the four letters are red
    EXPECT_GT(first_plain_after, 0);    // ".txt" follows in the text colour
    EXPECT_FALSE(red_after_plain);
    EXPECT_EQ(Box_pixel(hints, 190, 15), 0xFFFFE0u);  // the background
}

// The focused tree is framed in the highlight colour; a focused table with a
// header gets no frame, its header is tinted instead.
TEST_F(Form_common, A_focused_list_is_framed_and_a_focused_table_header_tinted) {
    Ref<C_Paint_tree> tree = Sized(C_Paint_tree::Create_in_form(form, "TREE", "f"), 300, 60);
    tree->Add_node("Only node", -1, 0);
    Ref<C_Paint_table> table = Stored_table("TABLE", 2);
    Show();
    const uint32_t tint = Rgb(Color_average(Color_value(0xFFC0C0C0), System_color(HIGHLIGHT)));
    // The header line right of the last column shows the header's fill.
    const auto header_fill = [&] { return Box_pixel(table, 250, table->Line_height() / 2); };
    const auto frame = [&](const Ref<C_Paintbox>& box) { return Box_pixel(box, 1.5, 30); };

    form->Focus_control(tree);
    form->Process_messages();
    EXPECT_EQ(frame(tree), kHighlight);
    EXPECT_EQ(header_fill(), 0x808080u);

    form->Focus_control(table);
    form->Process_messages();
    EXPECT_NE(frame(tree), kHighlight);  // the frame went with the focus
    EXPECT_NE(frame(table), kHighlight);
    EXPECT_EQ(header_fill(), tint);
}

// The user's row colours, as the row hook leaves them on the canvas.
TEST_F(Form_common, Rows_take_the_users_colours) {
    Ref<C_Paint_table> table = Stored_table("TABLE", 4);
    Ref<C_Button> elsewhere = New_button(form, "ELSEWHERE", "Elsewhere");
    Show();
    table->Set_line_height(20);
    table->Set_current_line(2);
    table->Set_row_selected(true, 1);
    Ref<C_Bitmap> bitmap = C_Bitmap::Create_sized(10, 10, 32);
    table->Canvas = bitmap->Canvas();
    const uint32_t soft = Rgb(Color_average(Color_value(0xFFC0C0C0), System_color(HIGHLIGHT)));
    struct Case {
        const char* name;
        int32_t row;
        bool focused;
        bool current_selected;
        uint32_t pen, fill;
        bool bold, italic;
        double size;
    };
    const Case cases[] = {
        {"header", -1, true, false, 0x000000, 0x808080, true, true, 17},
        {"plain row", 0, true, false, 0x000000, 0xFFFFFF, false, false, 18},
        {"selected row", 1, true, false, 0xFFFFFF, soft, false, false, 18},
        {"current row, not selected: swapped and bold", 2, true, false, kHighlight, 0xFFFFFF, true, false, 18},
        {"current row, not selected, unfocused", 2, false, false, soft, 0xFFFFFF, true, false, 18},
        {"current and selected row", 2, true, true, 0xFFFFFF, kHighlight, false, false, 18},
        {"current and selected row, unfocused", 2, false, true, 0xFFFFFF, soft, false, false, 18},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        form->Focus_control(c.focused ? Ref<C_Control>(table) : Ref<C_Control>(elsewhere));
        table->Set_row_selected(c.current_selected, 2);
        table->Paint_state.Painted_row = c.row;
        C_Canvas& cv = *table->Canvas;
        cv.Font->Bold = !c.bold;
        cv.Font->Italic = !c.italic;
        form->event_sender = table;
        form->On_paint_table();
        form->event_sender = Ref<C_Control>();
        EXPECT_EQ(Rgb(cv.Pen_color), c.pen);
        EXPECT_EQ(Rgb(cv.Fill_color), c.fill);
        EXPECT_EQ(cv.Font->Bold != 0, c.bold);
        EXPECT_EQ(cv.Font->Italic != 0, c.italic);
        EXPECT_DOUBLE_EQ(cv.Font->Size, c.size);
        EXPECT_DOUBLE_EQ(table->Emboss_offset, c.row < 0 ? -Pixels_to_points(1) : 0);
    }
    EXPECT_EQ(table->Emboss_color, -1);
    EXPECT_EQ(table->Grid_color, Color_value(0xFF000000));
    table->Canvas = Ref<C_Canvas>();
}

// A navigation key moves the list when it is released, and 20 ms later the
// list has the focus again, wherever it went meanwhile.
TEST_F(Form_common, Keys_move_lists_and_give_them_the_focus_back) {
    Ref<C_Paint_table> table = Stored_table("TABLE", 5);
    Ref<C_Paint_tree> tree = Sized(C_Paint_tree::Create_in_form(form, "TREE", "f"), 300, 60);
    const int64_t top = tree->Add_node("Top", -1, 0);
    tree->Add_node("Child", -1, top);
    Ref<C_Button> elsewhere = New_button(form, "ELSEWHERE", "Elsewhere");
    Show();
    table->Set_current_line(1);
    tree->Set_selected_node(top);

    form->Focus_control(table);
    Input_key(form->native_handle, table->native_handle, 40, "", true);
    EXPECT_EQ(table->Current_line(), 1);  // not on the key-down
    Input_key(form->native_handle, table->native_handle, 40, "", false);
    EXPECT_EQ(table->Current_line(), 2);
    form->Focus_control(elsewhere);
    Pump(80);
    EXPECT_EQ(form->Focused_control().Get(), table.Get());

    form->Focus_control(tree);
    Key(tree, 39);  // Right opens the node
    EXPECT_TRUE(tree->Is_expanded(top));
    form->Focus_control(elsewhere);
    Pump(80);
    EXPECT_EQ(form->Focused_control().Get(), tree.Get());
    EXPECT_FALSE(form->Refocus_timer->Enabled());  // one shot
}

// One notch of the wheel scrolls the painted list under the pointer by three
// quarters of its visible lines; elsewhere the wheel is not taken.
TEST_F(Form_common, The_wheel_scrolls_the_list_under_the_pointer) {
    Ref<C_Paint_table> table = Stored_table("TABLE", 100, "vf");
    Ref<C_Button> button = New_button(form, "B", "B");
    Show();
    const int64_t visible = table->Visible_line_count();
    ASSERT_GT(visible, 3);
    const St_rect b = table->Bounds();
    Move_to(b.x + 20, b.y + 40);
    form->wheel_preset = -0.25;  // one notch towards the user
    EXPECT_TRUE(form->On_mouse_wheel());
    EXPECT_EQ(table->First_visible_line(), visible * 3 / 4);
    const St_rect bb = button->Bounds();
    Move_to(bb.x + 2, bb.y + 2);
    EXPECT_FALSE(form->On_mouse_wheel());
}

// Space presses a vector-icon button that took the key; a double click on it
// is two clicks in all; Enter presses the focused button while the default one is hidden.
TEST_F(Form_common, Space_double_click_and_Enter_press_buttons) {
    Ref<C_Paint_turtle> icon = C_Paint_turtle::Create_in_form(form, "ICON", "FD 5");
    Ref<C_Button> other = New_button(form, "OTHER", "Other");
    Ref<C_Button> ok = New_button(form, "OK", "OK");
    ok->Make_default();
    Show();
    // The icon takes no keyboard focus of its own: its key events are given as the bridge gives them.
    for (const bool up : {false, true}) {
        form->event_sender = icon;
        form->key_info.key_code = 32;
        up ? form->On_key_up() : form->On_key_down();
    }
    form->event_sender = Ref<C_Control>();
    EXPECT_EQ(form->clicks, "ICON ");

    form->clicks.clear();
    for (const int kind : {kInput_down, kInput_up, kInput_double, kInput_up})
        Input_mouse(form->native_handle, icon->native_handle, kind, 5, 5, 1);
    EXPECT_EQ(form->clicks, "ICON ICON ");

    ok->Set_hidden(true);
    form->clicks.clear();
    form->Focus_control(other);
    Key(other, 13, "\r");
    EXPECT_EQ(form->clicks, "OTHER ");
}

// The focused button is tinted, on its widget only; the label just before the
// focused control turns bold in the highlight colour, and both go back on exit.
TEST_F(Form_common, Focus_tints_the_button_and_marks_the_label_before_the_control) {
    Ref<C_Label> label = New_label(form, "Name:");
    Ref<C_Edit> edit = New_edit(form, "NAME");
    Ref<C_Button> button = New_button(form, "GO", "Go");
    Show();
    form->Focus_control(edit);
    form->Process_messages();
    EXPECT_EQ(label->Text_color, System_color(HIGHLIGHT));
    EXPECT_NE(label->Font_style().View().find('B'), std::string_view::npos);

    form->Focus_control(button);
    form->Process_messages();
    EXPECT_EQ(label->Text_color, System_color(BUTTON_TEXT));
    EXPECT_EQ(label->Font_style().View().find('B'), std::string_view::npos);
    const Testing_button_colors tinted = Testing_control_button_colors(button->native_handle);
    EXPECT_EQ(tinted.text, Rgb(Color_mix(System_color(BUTTON_TEXT), Color_value(0xFF0000FF), 70)));
    EXPECT_EQ(tinted.face, Rgb(Color_mix(System_color(BUTTON), Color_value(0xFFFF0000), 70)));
    EXPECT_EQ(button->Text_color, -1);  // the control's own fields keep their values
    EXPECT_EQ(button->Back_color, -2);

    form->Focus_control(edit);
    form->Process_messages();
    const Testing_button_colors plain = Testing_control_button_colors(button->native_handle);
    EXPECT_EQ(plain.text, Rgb(System_color(BUTTON_TEXT)));
    EXPECT_EQ(plain.face, Rgb(System_color(BUTTON)));
}

// A form with a table, buttons and the hint line, for a person to look at.
TEST_F(Form_common, Renders_a_form_showing_a_hint) {
    Testing_pin_hint_palette(0xFFFFE1, 0x000000);
    Ref<C_Paint_table> table = Stored_table("TABLE", 6);
    table->Set_columns_text("Name:160\r\nType:80");
    table->Set_cell_text("\xD0\x9E\xD1\x82\xD1\x87\xD1\x91\xD1\x82.txt", 0, 2);  // "Отчёт.txt"
    table->Set_current_line(2);
    Ref<C_Label> label = New_label(form, "Pattern:");
    Ref<C_Edit> edit = New_edit(form, "PATTERN");
    New_button(form, "OK", "OK")->Make_default();
    Ref<C_Paintbox> hints = Sized(C_Paintbox::Create_in_form(form, "P_HINTS", ""), 300, 18);
    Show();
    form->Focus_control(edit);
    const St_rect b = table->Bounds();
    Move_to(b.x + 40, b.y + table->Line_height() * 3.5);
    form->Process_messages();
    EXPECT_EQ(form->Hint_text.Text(), "\xD0\x9E\xD1\x82\xD1\x87\xD1\x91\xD1\x82.txt");
    std::filesystem::create_directories(KX_RENDER_DIR);
    EXPECT_TRUE(C_QX9_form::Grab_to_png(form->native_handle, KX_RENDER_DIR "/form_hint.png"));
}

}  // namespace
