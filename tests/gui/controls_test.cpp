// The standard controls on an offscreen form: their content, and the change
// and select events raised for the user's and the program's changes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <stdexcept>
#include <vector>

#include "gui/checkbox.h"
#include "gui/combo.h"
#include "gui/date.h"
#include "gui/edit.h"
#include "gui/label.h"
#include "gui/listbox.h"
#include "gui/memo.h"
#include "gui/progress.h"
#include "gui/native/qx9_drawing.h"
#include "gui/native/testing/native_testing.h"
#include "gui/native/testing/synthetic_input.h"
#include "tests/gui/recording_form.h"

namespace {

// Tests the standard controls on a form that the fixture shows before each test. A test makes its
// controls with the New_ helpers, drives them by program calls or synthetic input, and compares
// their state and the form's event log. Take_log returns the entries and empties the log, so a
// call whose result is ignored drops what the preparation raised. An entry names the sender in
// brackets; the number after @ is 2 in the handler of an outermost event and 0 when the program
// causes it outside any event. The tests of colour and alignment read pixels of a grab instead.
class Controls : public Recording_form_test {
protected:
    void SetUp() override {
        Recording_form_test::SetUp();
        Show_form(300, 200);
    }
};

TEST_F(Controls, An_edit_changes_for_typing_and_for_a_different_program_text_only) {
    Ref<C_Edit> edit = New_edit(form, "E");
    form->Focus_control(edit);
    Take_log();
    Input_type(H(), edit->native_handle, 'A', "a");
    // Searched for, not compared whole, because typing logs key entries as well.
    EXPECT_NE(Take_log().find("change(E)@2"), std::string::npos);
    edit->Set_text("abc");
    EXPECT_EQ(Take_log(), "change(E)@2");
    // Setting the text it already has is no change, so a handler that writes the same text back
    // starts no chain of events.
    edit->Set_text("abc");
    EXPECT_EQ(Take_log(), "");
    EXPECT_EQ(edit->Text().View(), "abc");
}

TEST_F(Controls, Positions_count_characters_not_utf16_units) {
    Ref<C_Edit> edit = New_edit(form, "E");
    edit->Set_text("a\xF0\x9F\x98\x80" "b");  // a, an emoji outside the BMP, b
    // The emoji is four bytes in UTF-8 and two units in UTF-16 but one position here. Positions
    // start at 0, so the emoji is at 1 and b at 2, not 3.
    edit->Select(1, 1);
    EXPECT_EQ(edit->Selected_text().View(), "\xF0\x9F\x98\x80");
    EXPECT_EQ(edit->Selection_start(), 1);
    EXPECT_EQ(edit->Selection_length(), 1);
    // Only one character is left from position 2, so the length of 5 is cut to it.
    edit->Select(2, 5);
    EXPECT_EQ(edit->Selected_text().View(), "b");
    edit->Select_all();
    EXPECT_EQ(edit->Selection_length(), 3);
    // An empty selection at the end, position 3, makes the next call insert there without
    // replacing anything.
    edit->Select(3, 0);
    edit->Set_selected_text("!");
    EXPECT_EQ(edit->Text().View(), "a\xF0\x9F\x98\x80" "b!");
}

TEST_F(Controls, Edit_options_give_read_only_and_digits) {
    Ref<C_Edit> rn = New_edit_options(form, "RN", "RN");
    Ref<C_Edit> plain = New_edit_options(form, "P", "");
    Ref<C_Edit> lower = New_edit_options(form, "L", "r");
    EXPECT_TRUE(rn->Read_only);
    // An empty option string does not read back empty: it becomes "Suggestions".
    EXPECT_EQ(plain->Options.View(), "Suggestions");
    EXPECT_FALSE(plain->Read_only);
    EXPECT_FALSE(lower->Read_only);  // letters are case-sensitive
    Ref<C_Edit> digits = New_edit_options(form, "N", "N");
    form->Focus_control(digits);
    // The letter is refused and the digit accepted, which leaves "1" as the whole text.
    Input_type(H(), digits->native_handle, 'A', "a");
    Input_type(H(), digits->native_handle, '1', "1");
    EXPECT_EQ(digits->Text().View(), "1");
}

TEST_F(Controls, Memo_options_and_lines) {
    struct Row {
        int64_t bits;
        const char* state;
    } rows[] = {{7, "WR"}, {2, "VW"}, {39, "WR"}, {0, "HV"}};
    // The rows 7 and 39 differ only by 32 and give the same state, so that bit must not disturb
    // what the others set. Each memo is disposed before the next one takes the name M.
    for (const Row& r : rows) {
        Ref<C_Memo> m = New_memo(form, "M", r.bits);
        EXPECT_EQ(Testing_memo_state(m->native_handle), r.state) << r.bits;
        Ref_dispose_now(m);
    }
    Ref<C_Memo> m = New_memo(form, "M", 0);
    Take_log();
    m->Add_line("one");
    m->Add_line("two");
    EXPECT_EQ(Take_log(), "change(M)@2 | change(M)@2");
    // The memo has rows 0 and 1. Row 3 is ignored; no empty lines are added to reach it.
    m->Set_item(3, 0, "no");  // beyond the end: nothing
    m->Set_item(0, 0, "ONE");
    EXPECT_EQ(m->Item_count(), 2);
    EXPECT_EQ(m->Item(0, 0).View(), "ONE");
    EXPECT_EQ(m->Item(5, 0).View(), "");
    // Lines are joined by CR LF, with no break after the last one.
    EXPECT_EQ(m->Text().View(), "ONE\r\ntwo");
    m->Clear();
    EXPECT_EQ(m->Item_count(), 0);
}

TEST_F(Controls, Check_boxes_of_a_group_behave_as_radio_buttons) {
    Ref<C_Checkbox> a = New_checkbox(form, "A", "A");
    Ref<C_Checkbox> b = New_checkbox(form, "B", "B");
    Ref<C_Checkbox> c = New_checkbox(form, "C", "C");
    Ref<C_Checkbox> free = New_checkbox(form, "F", "F");
    // The group number ties a, b and c together; free gets none, so its check mark must outlast
    // every change in the group.
    for (auto& x : {a, b, c}) x->Set_group(1);
    free->Set_checked(true);
    a->Set_checked(true);
    Take_log();
    // a's change arrives inside b's, before b's handler: recorded, it runs once,
    // as a's (never with b as the sender).
    b->Set_checked(true);
    EXPECT_EQ(Take_log(), "change(A)@2 | change(B)@2");
    EXPECT_FALSE(a->Checked());
    EXPECT_TRUE(b->Checked());
    EXPECT_TRUE(free->Checked());
    // The checked box of a group can be cleared by the program, which leaves the group with none
    // checked. Only b changes, so only b is logged.
    b->Set_checked(false);
    EXPECT_EQ(Take_log(), "change(B)@2");
    EXPECT_FALSE(a->Checked() || c->Checked());
    // A user's click changes it the same way.
    Input_click(H(), c->native_handle, 3, 3, 1);
    EXPECT_TRUE(c->Checked());
    EXPECT_NE(Take_log().find("change(C)@2"), std::string::npos);
}

TEST_F(Controls, Combo_item_index_selects_in_range_and_minus_one) {
    Ref<C_Combo> c = New_combo(form, "C", "a\r\nb\r\n");
    EXPECT_EQ(c->Item_count(), 2);  // a final break adds no item
    EXPECT_EQ(c->Item_index(), -1);
    Take_log();
    // With two items the accepted range is -1 to 1. Index 1 selects b, and -1 clears the selection
    // and raises select too; -2 and 2 do nothing. The rows share one combo, so the last two find
    // the -1 that the second row left.
    struct Row {
        int64_t index;
        const char* log;
        int64_t selected;
    } rows[] = {{1, "select(C)@2", 1}, {-1, "select(C)@2", -1}, {-2, "", -1}, {2, "", -1}};
    for (const Row& r : rows) {
        c->Set_item_index(r.index);
        EXPECT_EQ(Take_log(), r.log) << r.index;
        EXPECT_EQ(c->Item_index(), r.selected) << r.index;
    }
    c->Set_item_index(0);
    EXPECT_EQ(c->Text().View(), "a");
    EXPECT_EQ(c->Index_of("b"), 1);
    EXPECT_EQ(c->Index_of("z"), -1);
    c->Set_item(2, 0, "c");  // at the count: appends
    // With three items now present, 5 lies beyond the count: it neither appends nor fails.
    c->Set_item(5, 0, "x");
    EXPECT_EQ(c->Item_count(), 3);
    // A lone LF and a lone CR each separate items, so this gives x, y and z.
    c->Set_items_text("x\ny\rz");
    EXPECT_EQ(c->Item_count(), 3);
    c->Set_items(DynAStr());
    EXPECT_EQ(c->Item_count(), 0);
}

TEST_F(Controls, List_box_items_selection_and_delete) {
    Ref<C_Listbox> l = New_listbox(form, "L", true);
    EXPECT_TRUE(l->Can_stretch);
    l->Set_text("a\r\nb\r\n");
    // Unlike the combo, the list box keeps the piece after a final break: "a", "b" and "". An
    // empty text, though, gives no items at all, not one empty item.
    EXPECT_EQ(l->Item_count(), 3);  // the last piece is empty
    EXPECT_EQ(l->Item(2, 0).View(), "");
    l->Set_text("");
    EXPECT_EQ(l->Item_count(), 0);
    for (const char* s : {"0", "1", "2", "3", "4"}) l->Add(s);
    C_QX9_form::Set_list_selected(l->native_handle, 2, true);
    C_QX9_form::Set_list_selected(l->native_handle, 4, true);
    // The search starts after the index given, and a negative index starts at the first item. With
    // 2 and 4 selected, -5 gives 2, 2 gives 4 and 4 gives -1, so feeding each result back visits
    // the whole selection.
    EXPECT_EQ(l->Next_selected(-5), 2);
    EXPECT_EQ(l->Next_selected(2), 4);
    EXPECT_EQ(l->Next_selected(4), -1);
    EXPECT_EQ(l->Selected_count(), 2);
    Take_log();
    l->Delete(0);  // unselected
    EXPECT_EQ(Take_log(), "");
    // Deleting item 0 moved "2" from index 2 to 1. Its removal changes the selection, so select is
    // raised even though the program did it.
    l->Delete(1);  // item "2", selected
    EXPECT_EQ(Take_log(), "select(L)@0");
    EXPECT_EQ(l->Selected_count(), 1);
    Ref<C_Listbox> single = New_listbox(form, "S", false);
    single->Add("x");
    single->Add("y");
    // In a single-selection list the argument is no starting point: 3 is past both items, yet the
    // selected index 1 is found below, and -1 comes back only while nothing is selected.
    EXPECT_EQ(single->Next_selected(3), -1);
    Take_log();
    C_QX9_form::Set_list_selected(single->native_handle, 1, true);
    EXPECT_EQ(single->Next_selected(3), 1);
    EXPECT_EQ(Take_log(), "");  // the program's selection raises nothing
    // A user's click on an item selects it and raises select, not click.
    form->Process_messages();
    // The point 6, 4 lies on the first item, so the selection moves from 1 to 0.
    Input_click(H(), single->native_handle, 6, 4, 1);
    EXPECT_EQ(single->Selected_index(), 0);
    EXPECT_EQ(Take_log(), "down(S)@2 | up(S)@2 | select(S)@2");
}

TEST_F(Controls, Progress_stages_map_onto_the_bar) {
    Ref<C_Progress> p = New_progress(form, "P");
    // A stage maps percent into its range: for 20 to 60, 50 percent is 20 + 0.5 * 40 = 40. A range
    // of 0 to 0 or a reversed one is ignored and the percent is used as it is. Fractions are cut,
    // not rounded, so 99.9 gives 99 and the bar isn't full too early.
    struct Row {
        double low, high, percent, bar;
    } rows[] = {{20, 60, 50, 40}, {0, 0, 50, 50}, {60, 20, 50, 50}, {0, 0, 99.9, 99}};
    for (const Row& r : rows) {
        p->Stage_low = r.low;
        p->Stage_high = r.high;
        p->Set_position(r.percent);
        EXPECT_EQ(p->Position(), r.bar) << r.low << ".." << r.high;
    }
}

TEST_F(Controls, Set_size_keeps_or_stores_each_dimension) {
    Ref<C_Label> l = New_label(form, "Label");
    l->Set_size(60, 30);
    // A dimension of -1 means keep: the width stays 60 while the height becomes 100.
    l->Set_size(-1, 100);
    EXPECT_EQ(l->Requested_width, 60);
    EXPECT_EQ(l->Requested_height, 100);
    // The tolerance is one pixel in points, since sizes fall on whole pixels.
    EXPECT_NEAR(l->Width(), 60, 0.75);
    // Unlike -1, -2 is stored as the request, but the actual width stays as it was.
    l->Set_size(-2, 50);
    EXPECT_EQ(l->Requested_width, -2);
    EXPECT_NEAR(l->Width(), 60, 0.75);
    l->Set_stretch(true);
    EXPECT_FALSE(l->Stretch);  // a label can't stretch
}

TEST_F(Controls, A_font_style_reads_in_order_and_sets_exactly) {
    Ref<C_Label> l = New_label(form, "Label");
    // Letters may come in any order and are read back in a fixed one. Each call replaces the whole
    // style, and lower-case letters count for nothing, so "ib" below clears both bold and italic.
    l->Set_font_style("IB");
    EXPECT_EQ(l->Font_style().View(), "BI");
    l->Set_font_style("ib");
    EXPECT_EQ(l->Font_style().View(), "");
    l->Set_font_style("SB");
    EXPECT_EQ(l->Font_style().View(), "BS");
    l->Set_font_size(12.5);
    // The size reads back as a whole number: 12.5 gives 12.
    EXPECT_EQ(l->Font_size(), 12);
}

TEST_F(Controls, Click_on_a_disabled_control_raises_nothing) {
    Ref<C_Button> b = New_button(form, "B", "B");
    Take_log();
    b->Set_disabled(true);
    // The program's own Click respects the disabled state too, not only the user's mouse.
    b->Click();
    EXPECT_EQ(Take_log(), "");
    b->Set_disabled(false);
    b->Click();
    EXPECT_EQ(Take_log(), "click(B)@2");
}

// Pixels of the grab that are plainly the colour (anti-aliased edges aside).
int64_t Pixels_near(const Testing_pixels& p, uint32_t rgb) {
    // Compares one 8-bit channel at a time, and all three must be close. Against black, a channel
    // of 59 still counts and one of 60 does not.
    auto near = [](uint32_t a, uint32_t b, int shift) {
        return std::abs(static_cast<int>((a >> shift) & 255) - static_cast<int>((b >> shift) & 255)) < 60;
    };
    int64_t n = 0;
    for (uint32_t c : p.rgb)
        if (near(c, rgb, 0) && near(c, rgb, 8) && near(c, rgb, 16)) ++n;
    return n;
}

TEST_F(Controls, A_text_colour_set_before_the_first_show_is_applied_at_show) {
    // A form of its own is needed, because the fixture's form has already been shown.
    Ref<Recording_form> f = Make<Recording_form>(screen);
    Ref<C_Label> l = New_label(f, "MMMM");
    l->Set_text_color(0x0000FF);  // red (blue, green, red from the high byte down)
    EXPECT_EQ(l->Text_color, 0x0000FF);
    f->Show();
    f->Process_messages();
    EXPECT_EQ(l->Text_color, 0x0000FF);
    const Testing_pixels p = Testing_grab_control(l->native_handle);
    // The grab keeps red in the high byte, the reverse of Set_text_color, so the same red is
    // 0xFF0000 here.
    EXPECT_GT(Pixels_near(p, 0xFF0000), 10) << "the caption is drawn in red";
    EXPECT_EQ(Pixels_near(p, 0x000000), 0) << "and nowhere in the default black";
    Ref_dispose_now(f);
}

TEST_F(Controls, A_disabled_list_box_shows_the_button_face) {
    Ref<C_Listbox> l = New_listbox(form, "L", false);
    l->Set_back_color(0x0000FF);  // the state's colour replaces a colour given before
    // The third row repeats the first, so the colour must follow the state both ways and not just
    // be set once.
    const struct {
        bool disabled;
        int64_t system_color;  // 4 button face, 20 window
    } rows[] = {{true, 4}, {false, 20}, {true, 4}};
    for (const auto& r : rows) {
        l->Set_disabled(r.disabled);
        form->Process_messages();
        const Testing_pixels p = Testing_grab_control(l->native_handle);
        const int64_t c = C_QX9_drawing::System_color(r.system_color);  // red in the low byte
        // Swaps the red and blue bytes to match the grab: 0xC8D0D4 becomes 0xD4D0C8.
        const uint32_t rgb = static_cast<uint32_t>((c & 0xFF) << 16 | (c & 0xFF00) | (c >> 16 & 0xFF));
        EXPECT_EQ(p.At(p.width / 2, p.height / 2), rgb) << "disabled " << r.disabled;
    }
}

TEST_F(Controls, Memo_lines_begin_at_the_same_column) {
    Ref<C_Memo> m = New_memo(form, "M", 2);
    m->Set_text("oooo\r\noooo\roooo");  // a lone CR breaks a line too
    EXPECT_EQ(m->Item_count(), 3);
    form->Focus_control(New_edit(form, "E"));  // no caret in the memo
    form->Process_messages();
    const Testing_pixels p = Testing_grab_control(m->native_handle);
    // The first dark column of each band of dark rows (one band per line).
    std::vector<int> lefts;
    bool in_line = false;
    // Two pixels are left out at each edge so that the border is not taken for text.
    for (int y = 2; y < p.height - 2; ++y) {
        int left = -1;
        for (int x = 2; x < p.width / 2 && left < 0; ++x)
            if (Pixels_near(Testing_pixels{1, 1, {p.At(x, y)}}, 0x000000)) left = x;
        // The first dark row of a band adds an entry and the following rows lower it to the
        // leftmost column found. One row is not enough: a round "o" starts further left in its
        // middle than at its top.
        if (left >= 0 && !in_line) lefts.push_back(left);
        if (left >= 0 && in_line) lefts.back() = std::min(lefts.back(), left);
        in_line = left >= 0;
    }
    // Stops the test here if the bands are not three, since the lines below index the vector.
    ASSERT_EQ(lefts.size(), 3u);
    EXPECT_EQ(lefts[1], lefts[0]);
    EXPECT_EQ(lefts[2], lefts[0]);
}

TEST_F(Controls, Fire_select_for_control_runs_at_once_with_the_control_as_sender) {
    Ref<C_Button> b = New_button(form, "B", "B");
    Ref<C_Listbox> l = New_listbox(form, "L", false);
    const int64_t counter = form->select_counter;
    bool failed_select = false;
    form->action = [&](const std::string& what) {
        if (what == "select" && failed_select) throw std::runtime_error("select failed");
        if (what != "click") return;
        C_QX9_form::Fire_select_for_control(l->native_handle);
        form->Note("after select");
        // Set only after the first call, so the first select succeeds and the second throws. The
        // exception must come through Fire_select_for_control to this handler.
        failed_select = true;
        EXPECT_THROW(C_QX9_form::Fire_select_for_control(l->native_handle), std::runtime_error);
        failed_select = false;
        form->Note("after failure");
    };
    Take_log();
    b->Click();
    // Inside the click handler: not recorded for later, and the click's sender is back after each.
    EXPECT_EQ(Take_log(), "click(B)@2 | select(L)@2 | after select(B)@2 | select(L)@2 | after failure(B)@2");
    // Both calls count, the one that threw included.
    EXPECT_EQ(form->select_counter, counter + 2);
    // The lambda refers to locals of this test, while the form is a fixture member that outlives
    // them.
    form->action = nullptr;
    // Outside any event; a handle naming no control does nothing.
    C_QX9_form::Fire_select_for_control(l->native_handle);
    C_QX9_form::Fire_select_for_control(Control_id());
    EXPECT_EQ(Take_log(), "select(L)@0");
    EXPECT_TRUE(form->Event_sender().Is_null());
}

TEST_F(Controls, Fire_select_for_control_survives_a_handler_that_disposes_the_form) {
    Ref<Recording_form> f = Make<Recording_form>(screen);
    Ref<C_Listbox> l = New_listbox(f, "L", false);
    f->Show();
    // The lambda has its own copy of the reference. Disposing through that copy must leave the
    // test's f null as well.
    f->action = [f](const std::string& what) {
        if (what == "select") Ref_dispose_now(f);
    };
    C_QX9_form::Fire_select_for_control(l->native_handle);
    EXPECT_TRUE(f.Is_null());
}

TEST_F(Controls, List_fonts_keeps_fixed_pitch_faces_only) {
    DynAStr all, fixed;
    C_QX9_form::List_fonts(all, false);
    C_QX9_form::List_fonts(fixed, true);
    // Both Liberation faces must be installed where the test runs, or these checks fail.
    EXPECT_GE(all.Index_of("Liberation Sans"), 0);
    EXPECT_GE(fixed.Index_of("Liberation Mono"), 0);
    EXPECT_EQ(fixed.Index_of("Liberation Sans"), -1);
    for (int64_t i = 0; i < all.Count(); ++i) EXPECT_LE(all.Get(i).Length(), 31);
}

}  // namespace

namespace {

TEST_F(Controls, A_date_picker_shows_today_and_keeps_a_value_with_its_time) {
    Ref<C_Date> d = New_control<C_Date>(form, "D");
    EXPECT_EQ(Date_time_to_ms(d->Value()), Date_time_to_ms(Date_time_date_part(Date_time_now())));
    EXPECT_NEAR(d->Width(), 90, 0.75);  // 120 pixels
    EXPECT_FALSE(d->Text().Empty());
    form->log.clear();
    // Day 0 is 1899-12-30, so 1.5 is noon of the next day. The half day checks that the time
    // survives in a control that shows a date.
    d->Set_value(Date_time_from_ms(1.5 * kMs_per_day));  // noon of 1899-12-31
    EXPECT_EQ(Date_time_to_ms(d->Value()), 1.5 * kMs_per_day);
    EXPECT_EQ(form->Joined(), "");  // a program's date is no user change
    d->Set_text("ignored");
    EXPECT_EQ(Date_time_to_ms(d->Value()), 1.5 * kMs_per_day);
}

}  // namespace
