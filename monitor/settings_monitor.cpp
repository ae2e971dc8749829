/*
 * Shows the monitor's alert conditions in a table and edits the selected one in place.
 * Build_window makes the controls, On_show gives the list its trailing blank row and a selection,
 * and Fill_editors copies the selected condition into the editors under the Loading flag. Text and
 * checkbox edits come back through On_change, while the operation cells and colour bars are
 * painted boxes whose mouse events write the condition directly. The list belongs to the monitor,
 * which the dialog holds only weakly, so the monitor has to be alive while the dialog is shown.
 */
#include "monitor/settings_monitor.h"

#include <algorithm>
#include <cmath>

#include "base/system/sound.h"
#include "base/system/sysinfo.h"
#include "base/text/numbers.h"
#include "base/text/ui_text_ids.h"
#include "draw/canvas.h"
#include "draw/colors.h"
#include "draw/font.h"
#include "panel/panel_drawing.h"
#include "panel/panel_host.h"

KX_DEFINE(C_Settings_monitor)

namespace {

// A letter's position here also picks its word in kAlert_op_words, its x in Paint_operations and
// its rectangle in Operation_cells, so these orders must change together.
constexpr std::string_view kAlert_op_letters = "ACDRT";
// Each word starts with its letter, the only capital in it, so stored text can be searched by
// letter as it stands.
constexpr const char* kAlert_op_words[] = {"Add;", "Chg;", "Del;", "Ren;", "Too;"};
constexpr const char* kAlert_stepper = "S 80BL20RRDF60BR30LL30GNUL100R20L20RRDF60BR30LL30";

Ref<C_Label> Alert_label(const Ref<C_Form>& form, const char* name, const char* text) {
    Ref<C_Label> l = New_control<C_Label>(form, Str(name));
    l->Set_text(Str(text));
    return l;
}

// Blank as the table sees it: operations and colour play no part, and for
// the trailing row neither does the on flag.
bool Alert_is_blank(const Alert_cond& a) {
    return a.name.Empty() && a.path_masks.Empty() && a.file_masks.Empty() && a.sound.Empty() && a.count == 0 &&
           a.wait == 0;
}

// A condition the user starts gets a colour that shows on the button: a colour
// never picked (0, not even opaque) would blink it black.
void Alert_give_default_color(Alert_cond& a) {
    if (a.color == 0) a.color = Color_value(0xFF0000FF);
}

// The edges count as inside on all four sides, so a drag can reach exactly the far edge of the
// colour box; Drag_color_to clamps for that.
bool Alert_rect_contains(const Rect& r, double x, double y) {
    return x >= r.x && x <= r.x + r.width && y >= r.y && y <= r.y + r.height;
}

}  // namespace

// Gives the words in table order whatever the order or repetition of the letters: "TAA" becomes
// "Add;Too". Other characters are dropped, so a caller may pass stored text with a letter added or
// removed.
Str Alert_operations_text(std::string_view letters) {
    std::string out;
    for (size_t k = 0; k < kAlert_op_letters.size(); ++k)
        if (letters.find(kAlert_op_letters[k]) != std::string_view::npos) out += kAlert_op_words[k];
    // Removes the last ";". The test is needed because pop_back on an empty string is undefined.
    if (!out.empty()) out.pop_back();
    return Str(out);
}

void C_Settings_monitor::Init() {
    C_Dialog_common::Init();
    if (Is_null_object()) return;
    // While creating is above zero On_change returns at once, so nothing set during the build is
    // taken for a user's edit.
    ++creating;
    Build_window();
    --creating;
}

// The control names given here are the ones On_change and On_click compare with Event_name(), so a
// name has to change in both places.
void C_Settings_monitor::Build_window() {
    const Ref<C_Form> self = Ref_of(this);
    Add_fill_column();
    Alerts_conf = C_Paint_table::Create_in_form(self, "ALERTS_CONF", "VH");
    Alerts_conf->Set_stretch(true);
    // Nine titles, in the order in which Row_cells appends its texts.
    Alerts_conf->Set_columns_text(
        "On:12\r\nName:60\r\nPath masks:150\r\nFile masks:100\r\nOp-s:22\r\nSound:100\r\nCount:26\r\nWait:20\r\nColor");

    Add_column("COL_1", 4, New_sizes_col());
    Set_column_arrangement(4);
    Check_alerts_on = New_checkbox(self, "ALERTS_ON", "Alerts on");
    Hints_box = C_Paintbox::Create_in_form(self, "P_HINTS", "");
    Hints_box->Set_stretch(true);
    Button_cancel = New_button(self, "CANCEL", "Close [ESC]");
    Button_cancel->Make_cancel();

    St_sizes_col__C_Form right = New_sizes_col();
    right.size = 210;
    right.spacing = 80;
    right.flag1 = 1;
    Add_column("COL_2", 2, right);
    Alert_label(self, "Name:", "Name:");
    Edit_name = New_edit(self, "EDIT_NAME");
    Alert_label(self, "LABEL_2", "Path masks:");
    Edit_path_masks = New_edit(self, "EDIT_PATH_MASKS");
    Alert_label(self, "LABEL_9", "File masks:");
    Edit_file_masks = New_edit(self, "EDIT_FILE_MASKS");
    Alert_label(self, "LABEL_3", "Operations:");
    Operations_box = C_Paintbox::Create_in_form(self, "P_OPERATIONS", "");
    Operations_box->Set_height(20);
    Alert_label(self, "LABEL_4", "Sound:");
    Spacer_box = C_Paintbox::Create_in_form(self, "PAINTBOX_1", "");
    Spacer_box->Set_height(10);
    Select_sound = C_Paint_turtle::Create_in_form(self, "SELECT_SOUND", "27R33(D 5LL5LL5LL5  B U20RR)3");
    Select_sound->Set_size(18, 18);
    // Read-only because the path is picked with the file dialog in On_click, not typed.
    Edit_sound = New_edit_read_only(self, "EDIT_SOUND");
    Dialog_sound = New_open_file_dialog(self, "DIALOG_SOUND");
    // ".wav" was missing from the filter, so a wav sound could not be chosen.
    Dialog_sound->Filter = kSound_filter;
    Alert_label(self, "LABEL_5", "Count:");
    Edit_count = New_edit(self, "EDIT_COUNT");
    Count_dec_inc = C_Paint_turtle::Create_in_form(self, "COUNT_DEC_INC", kAlert_stepper);
    Count_dec_inc->Set_size(36, 16);
    // On_click compares Pressed_part with "Up" here and with "W_inc" for the other stepper; a
    // press on another part counts as a step down.
    Count_dec_inc->Set_parts("Down,Up");
    Alert_label(self, "LABEL_7", "Wait (sec):");
    Edit_wait = New_edit(self, "EDIT_WAIT");
    Wait_dec_inc = C_Paint_turtle::Create_in_form(self, "WAIT_DEC_INC", kAlert_stepper);
    Wait_dec_inc->Set_size(36, 16);
    Wait_dec_inc->Set_parts("W_dec,W_inc");
    Alert_label(self, "LABEL_8", "Color:");
    Color_box = C_Paintbox::Create_in_form(self, "PAINT_COLOR", "");
    Color_box->Set_height(30);
    Alert_label(self, "LABEL_6", "");
    Check_on = New_checkbox(self, "ON", "On");

    Set_size(0, 600, 0);
    Set_caption(Ui_text(Ui_id("Settings_monitor_files_on_disks", "AlertsConf")));
    // The table keeps no row texts of its own for the conditions: On_paint_table supplies them row
    // by row as they are painted.
    Alerts_conf->Set_virtual_rows(true);
    Fit_height();
}

// Drops the references to the controls and the monitor first and lets the base class release its
// part last.
void C_Settings_monitor::Release_fields() {
    Alerts_conf = Ref<C_Paint_table>();
    Edit_name = Edit_path_masks = Edit_file_masks = Edit_sound = Edit_count = Edit_wait = Ref<C_Edit>();
    Check_alerts_on = Check_on = Ref<C_Checkbox>();
    Button_cancel = Ref<C_Button>();
    Hints_box = Operations_box = Color_box = Spacer_box = Ref<C_Paintbox>();
    Select_sound = Count_dec_inc = Wait_dec_inc = Ref<C_Paint_turtle>();
    Dialog_sound = Ref<C_Dialog_file>();
    Monitor = Weak<C_Monitor_files_changing>();
    C_Dialog_common::Release_fields();
}

// The first selected row, or -1 when nothing is selected. Callers that index the list have to test
// the range themselves.
int64_t C_Settings_monitor::Selected_row() {
    KX_NULL_RETURN(-1);
    return Alerts_conf->Selected_rows.Count() > 0 ? Alerts_conf->Selected_rows.Get(0) : -1;
}

// Returns a copy, so changing it does not change the list; the methods that write go through
// Kx_storage() instead.
Alert_cond C_Settings_monitor::Selected_condition() {
    KX_NULL_RETURN(Alert_cond());
    return Monitor.Lock()->Alert_conditions.Get(Selected_row());
}

void C_Settings_monitor::On_show() {
    KX_NULL_RETURN();
    C_Dialog_common::On_show();
    const Ref<C_Monitor_files_changing> m = Monitor.Lock();
    // The list always ends in the blank row that takes a new condition, and
    // with nothing picked that row is the selected one: typing or an
    // operation cell adds at once (the writer skips the blank row).
    DynARec<Alert_cond>& list = m->Alert_conditions;
    // Appending only when the last row is not blank keeps repeated showings from piling up blank
    // rows.
    if (list.Count() == 0 || !Alert_is_blank(list.Get(list.Count() - 1))) list.Append(Alert_cond());
    Alerts_conf->Set_row_count(list.Count());
    // A selection still within the list is kept. Otherwise, for example row 5 of a list that now
    // has 3, the trailing blank row is selected and the editors are filled from it.
    if (Selected_row() < 0 || Selected_row() >= list.Count()) {
        Alerts_conf->Clear_selection();
        Alerts_conf->Set_row_selected(true, list.Count() - 1);
        Fill_editors();
    }
    // The checkbox is set from the monitor here, not by the user, so On_change must ignore it. The
    // old flag is put back rather than false, which keeps nested use correct.
    const bool was = Loading;
    Loading = true;
    Check_alerts_on->Set_checked(m->Alerts_on);
    Loading = was;
}

bool C_Settings_monitor::On_close_query() {
    KX_NULL_RETURN(true);
    Hide();
    return true;
}

// Builds the texts for one row in column order; a negative row gives no cells.
DynAStr C_Settings_monitor::Row_cells(int64_t row) {
    DynAStr cells;
    KX_NULL_RETURN(cells);
    if (row < 0) return cells;
    const Alert_cond c = Monitor.Lock()->Alert_conditions.Get(row);
    std::string ops;
    // Searches the stored words for their capitals, so "Add;Del" shows as "AD".
    for (char l : std::string_view("ACDR"))
        if (c.operations.View().find(l) != std::string_view::npos) ops += l;
    cells.Append(c.on ? Str("*") : Str());
    cells.Append(c.name);
    cells.Append(c.path_masks);
    cells.Append(c.file_masks);
    cells.Append(Str(ops));
    cells.Append(c.sound);
    cells.Append(Int_to_text(c.count));
    cells.Append(Int_to_text(c.wait));
    // The mask takes off the opaque byte. Red is the low byte, so the default colour reads 0000FF.
    cells.Append(Int_to_hex(c.color & 0xFFFFFF, 6));
    return cells;
}

void C_Settings_monitor::On_paint_table() {
    KX_NULL_RETURN();
    C_Dialog_common::On_paint_table();
    if (Event_sender().Get() != Alerts_conf.Get()) return;
    C_Paint_table& t = *Alerts_conf;
    // Only a real row painted without a hooked column gets its texts replaced here.
    if (t.Hook_column != -1 || t.Paint_state.Painted_row < 0) return;
    const DynAStr cells = Row_cells(t.Paint_state.Painted_row);
    t.Row_texts.Clear();
    for (int64_t i = 0; i < cells.Count(); ++i) t.Row_texts.Append(cells.Get(i));
}

void C_Settings_monitor::On_select() {
    KX_NULL_RETURN();
    if (Event_sender().Get() != Alerts_conf.Get()) return;
    Fill_editors();
}

// Copies the selected condition into the editors. The operation cells and the colour box hold no
// value of their own; they are invalidated and read the condition when they paint.
void C_Settings_monitor::Fill_editors() {
    KX_NULL_RETURN();
    // Without this flag each Set_text could be written back by On_change while the later editors
    // still show the previous condition.
    const bool was = Loading;
    Loading = true;
    const Alert_cond c = Selected_condition();
    Edit_name->Set_text(c.name);
    Edit_path_masks->Set_text(c.path_masks);
    Edit_file_masks->Set_text(c.file_masks);
    Operations_box->Invalidate();
    Edit_sound->Set_text(c.sound);
    Edit_count->Set_text(Int_to_text(static_cast<int32_t>(c.count)));
    Edit_wait->Set_text(Int_to_text(static_cast<int32_t>(c.wait)));
    Color_box->Invalidate();
    Check_on->Set_checked(c.on);
    Loading = was;
}

// Writes the one changed control into the selected condition, then restores the list's rules: a
// used condition has a colour, an emptied one is removed, and the last row is blank.
void C_Settings_monitor::On_change() {
    KX_NULL_RETURN();
    if (creating > 0 || Loading) return;
    KX_HOLD_SELF();
    const Ref<C_Monitor_files_changing> m = Monitor.Lock();
    DynARec<Alert_cond>& list = m->Alert_conditions;
    const int64_t r = Selected_row(), n = list.Count();
    const Str name = Event_name();
    if (name == "ALERTS_ON") {
        // The switch is the window's, whatever row is selected.
        m->Alerts_on = Check_alerts_on->Checked();
        if (!m->Alerts_on) m->Stop_sounds();
    }
    // One past the end is allowed and means a new condition; with no selection there is nothing to
    // write.
    if (r < 0 || r > n) return;
    if (r == n) {
        list.Append(Alert_cond());
        Alerts_conf->Set_row_count(n + 1);
    }
    // A reference into the list's own storage. Delete_range and Append below may move the records,
    // so it must not be used after them.
    Alert_cond& c = list.Kx_storage()[static_cast<size_t>(r)];
    if (name == "EDIT_NAME") c.name = Edit_name->Text();
    if (name == "EDIT_PATH_MASKS") c.path_masks = Edit_path_masks->Text();
    if (name == "EDIT_FILE_MASKS") c.file_masks = Edit_file_masks->Text();
    if (name == "EDIT_SOUND") c.sound = Edit_sound->Text();
    if (name == "EDIT_COUNT") c.count = Text_to_int(Edit_count->Text().View());
    if (name == "EDIT_WAIT") c.wait = Text_to_int(Edit_wait->Text().View());
    if (name == "ON") c.on = Check_on->Checked();
    const auto empty = Alert_is_blank;
    // Having content or being switched on makes the row a condition that can blink, so it needs a
    // visible colour; a colour already picked is kept.
    if (!empty(c) || c.on) Alert_give_default_color(c);
    // Blank alone is not enough to remove a row: one that is still ticked on stays until it is
    // unticked.
    if (empty(c) && !c.on) {
        list.Delete_range(r, 1);
        Alerts_conf->Set_row_count(list.Count());
    }
    // Text typed into the blank row has made it a real condition, so a new blank row follows it.
    // The same step refills a list whose last record was just deleted.
    if (list.Count() == 0 || !empty(list.Get(list.Count() - 1))) {
        list.Append(Alert_cond());
        Alerts_conf->Set_row_count(list.Count());
    }
    Alerts_conf->Invalidate();
}

// Going down stops at 0, so 3 gives 2 and 0 stays 0. The condition itself is not written here;
// On_change does that for EDIT_COUNT and EDIT_WAIT.
void C_Settings_monitor::Step_value(const Ref<C_Edit>& edit, bool up) {
    KX_NULL_RETURN();
    const int64_t v = Text_to_int(edit->Text().View());
    edit->Set_text(Int_to_text(up ? v + 1 : std::max<int64_t>(0, v - 1)));
}

void C_Settings_monitor::On_click() {
    KX_NULL_RETURN();
    KX_HOLD_SELF();
    const Str name = Event_name();
    if (name == "SELECT_SOUND") {
        // With a read-only edit, cancelling the file dialog is the way to take a sound off a
        // condition.
        if (!Dialog_sound->Execute()) {
            Edit_sound->Set_text(Str());
            return;
        }
        const Str file = Dialog_sound->File_name;
        Edit_sound->Set_text(file);
        Sound_file_control(file, 0, -1);
        // Lets the preview run for about a second in ten short waits. Messages are processed
        // between them so the window keeps responding, which also means other handlers can run
        // before the loop ends.
        for (int k = 0; k < 10 && Preview_waits; ++k) {
            Sleep_ms(100);
            Process_messages();
        }
        Sound_file_control(file, 3, -1);
        return;
    }
    if (name == "COUNT_DEC_INC") return Step_value(Edit_count, Count_dec_inc->Pressed_part == Str("Up"));
    if (name == "WAIT_DEC_INC") return Step_value(Edit_wait, Wait_dec_inc->Pressed_part == Str("W_inc"));
    if (name == "CANCEL") C_Dialog_common::On_click();
}

void C_Settings_monitor::On_mouse_down() {
    KX_NULL_RETURN();
    const St_point m = Mouse_position();
    const St_rect color = Color_box->Bounds();
    // A press with button 1 on the colour box only arms the drag; the colour changes when
    // On_mouse_move follows.
    if (Alert_rect_contains(color, m.x, m.y) && Mouse_button() == 1) {
        Color_drag = true;
    } else if (!Alert_rect_contains(Operations_box->Bounds(), m.x, m.y)) {
        return;
    }
    const St_rect ops = Operations_box->Bounds();
    // Operation_cells are stored relative to the operations box, so the dialog's coordinates are
    // shifted by its corner.
    Toggle_operation_at(m.x - ops.x, m.y - ops.y);
}

// Takes a point relative to the operations box. The cells come from the last Paint_operations, so
// before the first paint there are none and nothing is toggled.
void C_Settings_monitor::Toggle_operation_at(double x, double y) {
    KX_NULL_RETURN();
    for (int64_t k = 0; k < Operation_cells.Count(); ++k) {
        if (!Alert_rect_contains(Operation_cells.Get(k), x, y)) continue;
        const int64_t r = Selected_row();
        DynARec<Alert_cond>& list = Monitor.Lock()->Alert_conditions;
        // Unlike On_change, this adds no row: the selected record must already exist, as On_show
        // arranges.
        if (r < 0 || r >= list.Count()) return;
        Alert_cond& c = list.Kx_storage()[static_cast<size_t>(r)];
        // Edits the stored words directly and lets Alert_operations_text rebuild them. Adding C to
        // "Add;Del" gives "Add;DelC" and then "Add;Chg;Del"; removing A gives "dd;Del" and then
        // "Del".
        std::string ops = c.operations.Text();
        const char letter = kAlert_op_letters[static_cast<size_t>(k)];
        const size_t at = ops.find(letter);
        if (at == std::string::npos)
            ops += letter;
        else
            ops.erase(at, 1);
        c.operations = Alert_operations_text(ops);
        Alert_give_default_color(c);
    }
    Alerts_conf->Invalidate();
    Operations_box->Invalidate();
}

void C_Settings_monitor::On_mouse_move() {
    KX_NULL_RETURN();
    const St_point m = Mouse_position();
    // Leaving the colour box pauses the drag without ending it: coming back with Color_drag still
    // set goes on changing the colour.
    if (!Color_drag || !Alert_rect_contains(Color_box->Bounds(), m.x, m.y)) return C_Dialog_common::On_mouse_move();
    Drag_color_to(m.x, m.y);
}

// The height of the point picks one of three colour bytes and its horizontal position gives the
// value. The left part of the box holds the bars, and the square at the right end shows the
// resulting colour.
void C_Settings_monitor::Drag_color_to(double x, double y) {
    KX_NULL_RETURN();
    const int64_t r = Selected_row();
    DynARec<Alert_cond>& list = Monitor.Lock()->Alert_conditions;
    if (r < 0 || r >= list.Count()) return;
    const St_rect b = Color_box->Bounds();
    const double bar = b.width - b.height;
    // With a box 210 wide and 30 high the bars are 180 long, so x 90 gives 127. Points over the
    // square would exceed 255 and are capped; a box with no room for bars gives 255.
    const int64_t level = bar <= 0 ? 255 : std::min<int64_t>(255, static_cast<int64_t>(std::trunc((x - b.x) / bar * 255)));
    // The thirds from top to bottom are bands 0, 1 and 2. The bottom edge itself computes to 3,
    // hence the cap.
    const int64_t band = std::min<int64_t>(2, static_cast<int64_t>(std::trunc((y - b.y) / b.height * 3)));
    Alert_cond& c = list.Kx_storage()[static_cast<size_t>(r)];
    const int shift = static_cast<int>(band) * 8;
    // Clears only the dragged byte, then sets it and forces the colour opaque. Band 1 with level
    // 127 turns 0xFF0000FF into 0xFF007FFF.
    const int64_t cleared = c.color & ~(int64_t(0xFF) << shift);
    c.color = Color_value(static_cast<uint32_t>((cleared | (std::max<int64_t>(0, level) << shift)) | 0xFF000000));
    Color_box->Invalidate();
    Alerts_conf->Invalidate();
}

void C_Settings_monitor::On_mouse_up() {
    KX_NULL_RETURN();
    Color_drag = false;
    C_Dialog_common::On_mouse_up();
}

void C_Settings_monitor::On_paint_control() {
    KX_NULL_RETURN();
    if (Event_sender().Get() == Operations_box.Get()) return Paint_operations();
    if (Event_sender().Get() == Color_box.Get()) return Paint_color();
    // Of the remaining boxes only the hints are painted by the base class; the spacer stays empty.
    if (Event_sender().Get() == Hints_box.Get()) C_Dialog_common::On_paint_control();
}

// Draws the five cells from the selected condition and rebuilds Operation_cells on the way, so the
// rectangles tested by mouse presses match what is on screen.
void C_Settings_monitor::Paint_operations() {
    C_Canvas& cv = *Operations_box->Canvas;
    Panel_drawing& draw = Panel_drawing::Current();
    cv.Font->Name = "Arial";
    cv.Font->Size = 14;
    cv.Clear();
    Operation_cells.Clear();
    const bool dark = Host_of(Monitor.Lock()->Main_window)->Theme_switches().dark;
    const Str ops = Selected_condition().operations;
    // One x per letter of kAlert_op_letters, 22 apart. With cells 20 wide that leaves a gap, so no
    // point falls into two cells.
    const double xs[] = {1, 23, 45, 67, 89};
    const double bottom = 19;
    for (size_t k = 0; k < kAlert_op_letters.size(); ++k) {
        const double x = xs[k];
        const bool on = ops.View().find(kAlert_op_letters[k]) != std::string_view::npos;
        const int64_t pen = cv.Pen_color, fill = cv.Fill_color;
        // The clickable cell covers both the 10 by 10 box and the letter to its right.
        Operation_cells.Append(Rect_make(x, 1, 20, 18));
        if (on) {
            cv.Pen_color = dark ? Color_value(0xFF000000) : Color_value(0xFF00FFFF);
            cv.Fill_color = dark ? Color_value(0xFFC0C0C0) : Color_value(0xFF800000);
        }
        draw.Rectangle(cv, Rect_make(x, bottom - 10, 10, 10));
        if (on) {
            const double w = cv.Pen_width;
            cv.Pen_width = 2;
            draw.Line(cv, Point_make(x + 2, bottom - 5), Point_make(x + 5, bottom - 2));
            draw.Line(cv, Point_make(x + 8, bottom - 8), Point_make(x + 5, bottom - 2));
            cv.Pen_width = w;
        }
        // The letter in the box's own text colour: the yellow of a ticked cell
        // could not be read on the light background.
        cv.Pen_color = pen;
        cv.Fill_color = fill;
        draw.Text_out(cv, Point_make(x + 11, 1), Str(std::string(1, kAlert_op_letters[k])));
    }
}

// The counterpart of Drag_color_to: three bars for the red, green and blue bytes, then a square in
// the resulting colour.
void C_Settings_monitor::Paint_color() {
    C_Canvas& cv = *Color_box->Canvas;
    Panel_drawing& draw = Panel_drawing::Current();
    cv.Clear();
    const int64_t c = Selected_condition().color;
    const double W = Color_box->Client_width(), H = Color_box->Client_height();
    // A third of the height, less one pixel, is one bar's thickness; the square keeps the box's
    // full height free at the right.
    const double r = (H - 1) / 3, L = W - H;
    const int64_t colors[] = {Color_value(0xFF0000FF), Color_value(0xFF008000), Color_value(0xFFFF0000)};
    const int64_t pen = cv.Pen_color, fill = cv.Fill_color;
    for (int k = 0; k < 3; ++k) {
        // Byte k sits 8 * k bits up. With bars 180 long, a value of 127 draws about 90, close to
        // the point where the drag set it.
        const double byte = static_cast<double>((c >> (8 * k)) & 0xFF);
        cv.Pen_color = cv.Fill_color = colors[k];
        draw.Rectangle(cv, Rect_make(0, k * r, byte * L / 255, r));
        cv.Pen_color = pen;
        cv.Fill_color = fill;
    }
    cv.Fill_color = c;
    draw.Rectangle(cv, Rect_make(L, 0, 3 * r, 3 * r));
    cv.Pen_color = pen;
    cv.Fill_color = fill;
}
