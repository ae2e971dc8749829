/*
 * Tests the layer between the forms and the toolkit: unit conversion, key codes, the handle table,
 * and what the static form calls answer for missing handles, monitors and windows. A default
 * Form_id, Control_id or Column_id stands for handle zero, which must give plain defaults or reach
 * a spare control and not fail.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "gui/native/handles.h"
#include "gui/native/keys.h"
#include "gui/native/qx9_form.h"
#include "gui/native/testing/native_testing.h"
#include "gui/native/window_helpers.h"

// Pixels are points * 96 / 72, cut to a whole number: 0.74 gives 0.987 and so 0. Minus 3 points
// would be exactly -4, yet -3 is expected, so a change in the rounding shows here. Plus infinity
// is capped at 1000000, but finite values too large to convert give 0.
TEST(Units, Points_to_pixels_at_96_dpi) {
    struct Row {
        const char* name;
        double points;
        int64_t pixels;
    } rows[] = {
        {"twelve points", 12, 16},
        {"three quarters", 0.75, 1},
        {"just under a pixel", 0.74, 0},
        {"zero", 0, 0},
        {"negative truncates towards zero", -3, -3},
        {"minus infinity", -INFINITY, 0},
        {"plus infinity", INFINITY, 1000000},
        {"not a number", NAN, 0},
        {"too large to convert", 1e300, 0},
        {"too small to convert", -1e300, 0},
    };
    for (const Row& r : rows) EXPECT_EQ(C_QX9_form::Points_to_pixels_at(r.points, 96), r.pixels) << r.name;
}

TEST(Units, Offscreen_screen_converts_at_its_logical_dpi) {
    EXPECT_DOUBLE_EQ(C_QX9_form::Screen_dpi(), 96);
    EXPECT_EQ(C_QX9_form::Points_to_pixels(12), 16);
    EXPECT_DOUBLE_EQ(C_QX9_form::Pixels_to_points(16), 12);
    EXPECT_DOUBLE_EQ(C_QX9_form::Pixels_to_points(1), 0.75);
}

TEST(Keys, Toolkit_keys_map_to_virtual_key_codes) {
    // Toolkit key values, as the toolkit numbers them.
    constexpr int kKey_A = 0x41, kKey_5 = 0x35, kKey_semicolon = 0x3b, kKey_colon = 0x3a,
                  kKey_F1 = 0x01000030, kKey_return = 0x01000004, kKey_enter = 0x01000005,
                  kKey_escape = 0x01000000, kKey_menu = 0x01000055, kKey_delete = 0x01000007,
                  kKey_left = 0x01000012, kKey_plus = 0x2b, kKey_minus = 0x2d, kKey_exclam = 0x21;
    // The keypad flag separates keys that share a toolkit value, such as the two fives and the two
    // pluses, while both Enter keys give 13. Shifted characters map to the key that carries them:
    // colon to the semicolon key, the exclamation mark to 1.
    struct Row {
        int key;
        bool keypad;
        int vk;
    } rows[] = {
        {kKey_A, false, 'A'},         {kKey_5, false, '5'},          {kKey_5, true, kVk_numpad0 + 5},
        {kKey_semicolon, false, 186}, {kKey_colon, false, 186},      {kKey_F1, false, 112},
        {kKey_return, false, 13},     {kKey_enter, true, 13},        {kKey_escape, false, 27},
        {kKey_menu, false, kVk_apps}, {kKey_delete, false, 46},      {kKey_left, false, 37},
        {kKey_plus, false, 187},      {kKey_plus, true, kVk_add},    {kKey_minus, false, 189},
        {kKey_exclam, false, '1'},    {0x12345, false, 0},
    };
    for (const Row& r : rows) EXPECT_EQ(Vk_from_qt_key(r.key, r.keypad), r.vk) << std::hex << r.key;
}

TEST(Keys, Every_mapped_virtual_key_round_trips) {
    int mapped = 0;
    for (int vk = 1; vk < 256; ++vk) {
        bool keypad = false;
        // The flag must be passed back with the key, as the key value alone cannot tell 5 from
        // keypad 5. Zero means this code has no toolkit key.
        const int key = Qt_key_from_vk(vk, &keypad);
        if (!key) continue;
        ++mapped;
        EXPECT_EQ(Vk_from_qt_key(key, keypad), vk) << "vk " << vk;
    }
    // Without this, a mapping that answered zero for everything would skip every check and pass.
    EXPECT_GT(mapped, 100);  // letters, digits, F-keys, keypad, navigation, OEM keys
}

// Handles count from 1, which leaves 0 free to mean none. Get answers null for a released handle
// and for any number outside the table.
TEST(Handles, Allocation_takes_the_highest_free_entry_or_appends) {
    Handle_table<int> t;
    int a, b, c, d, e;
    EXPECT_EQ(t.Allocate(&a), 1);
    EXPECT_EQ(t.Allocate(&b), 2);
    EXPECT_EQ(t.Allocate(&c), 3);
    t.Release(&b);
    EXPECT_EQ(t.Get(2), nullptr);
    EXPECT_EQ(t.Allocate(&d), 2);
    EXPECT_EQ(t.Allocate(&e), 4);  // none free: the table's previous length
    t.Release(&a);
    t.Release(&d);
    // Entries 1 and 2 are free here while 3 and 4 are taken, so 2 is handed out before 1, whatever
    // the order of release.
    EXPECT_EQ(t.Allocate(&b), 2);  // highest free first
    EXPECT_EQ(t.Allocate(&a), 1);
    EXPECT_EQ(t.Get(0), nullptr);
    EXPECT_EQ(t.Get(-1), nullptr);
    EXPECT_EQ(t.Get(99), nullptr);
}

TEST(Bridge, Handle_zero_answers_defaults_without_a_native_form) {
    const Form_id none;
    EXPECT_EQ(C_QX9_form::Caption(none), Str());
    EXPECT_EQ(C_QX9_form::Window_handle(none), 0);
    EXPECT_FALSE(C_QX9_form::Is_form_visible(none));
    EXPECT_EQ(C_QX9_form::Form_width(none), 0);
    EXPECT_EQ(C_QX9_form::Client_origin(none, "X"), 0);
    EXPECT_EQ(C_QX9_form::Column_bounds_pixels(Column_id(), "W"), 0);
    // These two calls have nothing to compare: they pass by returning.
    C_QX9_form::Show_form(none, true);
    C_QX9_form::Close_form(none);
}

TEST(Bridge, Control_handle_zero_reaches_the_hidden_spare_button) {
    const Control_id none;
    EXPECT_TRUE(Testing_is_spare_control(none));
    C_QX9_form::Set_control_text(none, "spare");
    C_QX9_form::Set_control_hidden(none, false);
    C_QX9_form::Focus_control(Form_id(), none);
    EXPECT_TRUE(C_QX9_form::Is_control_hidden(none));  // never shown
    // The unknown letter x is dropped and the rest comes back in a fixed order, so SxB reads as
    // BS.
    C_QX9_form::Set_control_font_style(none, "SxB");
    EXPECT_EQ(C_QX9_form::Control_font_style(none), Str("BS"));
    // Clears the style again, since any later use of handle zero reaches the same button.
    C_QX9_form::Set_control_font_style(none, "");
}

TEST(Bridge, Monitors_and_work_area) {
    EXPECT_EQ(C_QX9_form::Enum_monitors(), 1);
    const int64_t n = C_QX9_form::Monitor_count();
    ASSERT_GE(n, 1);
    const St_rect m = C_QX9_form::Monitor_rect(0);
    EXPECT_GT(m.width, 0);
    EXPECT_GT(m.height, 0);
    // Monitors are numbered from 0, so n is the first number past the end; it answers an empty
    // rectangle, as -1 does.
    const St_rect out = C_QX9_form::Monitor_rect(n);
    EXPECT_EQ(out.x + out.y + out.width + out.height, 0);
    EXPECT_EQ(C_QX9_form::Monitor_rect(-1).width, 0);
    EXPECT_GT(C_QX9_form::Work_area().width, 0);
}

TEST(Window_helpers, Unknown_windows_answer_zero_and_empty) {
    const St_rect b = Window_bounds_native(0);
    EXPECT_EQ(b.x + b.y + b.width + b.height, 0);
    DynAInt r;
    // The array starts with a value in it, so a count of 0 shows that an unknown window empties
    // what the caller passed.
    r.Append(7);
    Window_rect_native(12345, r);
    EXPECT_EQ(r.Count(), 0);
    // The offscreen screen has no panel: its available geometry is the whole screen.
    EXPECT_EQ(Find_window_native("", "Shell_traywnd"), 0);
    EXPECT_EQ(Find_window_native("no such window title", ""), 0);
    Show_window_native(0, true, true);
    Set_foreground_window_native(0);
}
