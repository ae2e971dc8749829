// The form bridge, part four: controls, their content, fonts and timers. A
// control handle of 0 (or of a gone control) reaches one spare, hidden push
// button, so operations aimed at no control act harmlessly; the content
// routines answer the default for a control of another kind. Positions in
// texts count characters.
#pragma once

#include "gui/native/qx9_types.h"

struct Qx9_controls {
    // ---- Creation, in the form's current column (a fill column is made when it has none).
    static Control_id Create_button(Form_id form, const Ref<QX9_object>& control);
    static Control_id Create_label(Form_id form, const Ref<QX9_object>& control);
    static Control_id Create_checkbox(Form_id form, const Ref<QX9_object>& control);
    static Control_id Create_edit(Form_id form, const Ref<QX9_object>& control, bool read_only);
    // letters: "R" read-only, "H" and "V" scroll bars ("H": no wrapping), "E" centred.
    static Control_id Create_memo(Form_id form, const Ref<QX9_object>& control, const Str& letters);
    static Control_id Create_listbox(Form_id form, const Ref<QX9_object>& control, bool multi_select);
    static Control_id Create_combo(Form_id form, const Ref<QX9_object>& control);
    static Control_id Create_progress(Form_id form, const Ref<QX9_object>& control);
    static Control_id Create_timer(Form_id form, const Ref<QX9_object>& control, bool enabled, int64_t interval_ms);
    // The control sits in a top or bottom (row) column.
    static bool Is_control_in_row(Control_id control);
    static void Destroy_control(Control_id control);
    static Ref<QX9_object> Focused_control(Form_id form);
    static void Focus_control(Form_id form, Control_id control);
    static void Set_default_button(Form_id form, Control_id button);
    static void Set_cancel_button(Form_id form, Control_id button);
    static Str Control_text(Control_id control);
    static void Set_control_text(Control_id control, const Str& text);
    // The text shown while the pointer rests on the control (why it is disabled, say).
    static Str Control_hint(Control_id control);
    static void Set_control_hint(Control_id control, const Str& text);
    static void Set_control_position(Control_id control, double x, double y);
    static void Set_control_size(Control_id control, double width, double height);
    static double Control_left(Control_id control);
    static double Control_top(Control_id control);
    static double Control_width(Control_id control);
    static double Control_height(Control_id control);
    static bool Is_control_disabled(Control_id control);
    static void Set_control_disabled(Control_id control, bool disabled);
    static bool Is_control_hidden(Control_id control);
    static void Set_control_hidden(Control_id control, bool hidden);
    static double Control_client_width_pixels(Control_id control);
    static double Control_client_height_pixels(Control_id control);
    static double Control_text_width(Control_id control);
    // The width the control asks for to show its whole caption in its print
    // now (a check box's box and gap included), in points.
    static double Control_fit_width(Control_id control);
    // The same for its height.
    static double Control_fit_height(Control_id control);
    // The height a memo needs to show all of its text at its present width,
    // its wrapped lines and its frame counted, in points.
    static double Memo_fit_height(Control_id control);
    static bool Sizes_itself(Control_id control);
    static double Control_column_left(Control_id control);
    // The control's top-left corner in its form's mouse coordinates (points),
    // whatever columns and borders lie between them.
    static St_point Control_origin(Control_id control);
    static double Control_column_top(Control_id control);
    static bool Is_control_column_visible(Control_id control);
    static void Set_control_alignment(Control_id control, int64_t alignment);
    static void Set_control_text_color(Control_id control, int64_t color);
    static void Set_control_back_color(Control_id control, int64_t color);
    static void Invalidate_control(Control_id control);

    // ---- Fonts.
    static Str Control_font_name(Control_id control);
    static void Set_control_font_name(Control_id control, const Str& font_name);
    static double Control_font_size(Control_id control);
    static void Set_control_font_size(Control_id control, double points);
    static Str Control_font_style(Control_id control);
    static void Set_control_font_style(Control_id control, const Str& letters);
    // Empties the list, then adds every font family's name (31 characters at most).
    static void List_fonts(DynAStr& list, bool fixed_pitch_only);

    // ---- Content of the standard controls.
    static bool Is_checked(Control_id control);
    static void Set_checked(Control_id control, bool checked);
    static Str Edit_selected_text(Control_id control);
    static void Edit_replace_selection(Control_id control, const Str& text);
    static int64_t Selection_start(Control_id control);
    static int64_t Selection_length(Control_id control);
    static void Select_text(Control_id control, int64_t start, int64_t length);
    static Str Memo_selected_text(Control_id control);
    static void Memo_replace_selection(Control_id control, const Str& text);
    static Str Memo_line(Control_id control, int64_t index);
    static void Set_memo_line(Control_id control, int64_t index, const Str& text);
    static int64_t Memo_line_count(Control_id control);
    static void Clear_list(Control_id control);
    static Str List_item(Control_id control, int64_t index);
    static void Set_list_item(Control_id control, int64_t index, const Str& text);
    static int64_t List_count(Control_id control);
    static int64_t Add_list_item(Control_id control, const Str& text);
    static void Delete_list_item(Control_id control, int64_t index);
    static int64_t List_selected_count(Control_id control);
    static int64_t Next_selected_item(Control_id control, int64_t after);
    static void Set_list_selected(Control_id control, int64_t index, bool selected);
    static void Set_combo_items(Control_id control, const Str& text);
    static int64_t Combo_count(Control_id control);
    static Str Combo_item(Control_id control, int64_t index);
    static void Set_combo_item(Control_id control, int64_t index, const Str& text);
    static int64_t Combo_index_of(Control_id control, const Str& text);
    static int64_t Combo_add(Control_id control, const Str& text);
    static int64_t Combo_item_index(Control_id control);
    // -1 clears, 0 .. count - 1 selects; both raise the select event as a user's choice.
    static void Set_combo_item_index(Control_id control, int64_t index);
    // An editable combo box also takes typed text (a change event per edit);
    // Combo_edit_text answers what its edit line holds.
    static void Set_combo_editable(Control_id control, bool editable);
    static Str Combo_edit_text(Control_id control);
    static void Set_combo_edit_text(Control_id control, const Str& text);
    static double Progress_position(Control_id control);
    static void Set_progress_position(Control_id control, double value);
    static void Set_progress_max(Control_id control, double value);

    // ---- Timers.
    static void Set_timer_interval(Control_id timer, int64_t interval_ms);
    static void Set_timer_enabled(Control_id timer, bool enabled);
    // Every interval_ms, `ticks` times in all, the control's animation tick
    // (event 19); a running animation of the control restarts its count.
    static void Start_animation(Control_id control, int64_t ticks, int64_t interval_ms);
    // Clicks the control as the program, through the same path as a user's click.
    static void Click_control(Control_id control);
    // The control's form's select event (counter, handler, re-evaluation) with
    // the control as the event sender meanwhile; no event opens, so it runs at
    // once even inside another handler. A failure of the handler reaches the caller.
    static void Fire_select_for_control(Control_id control);
};
