/*
 * Edits a colour scheme: a folder colour, rows of extensions with a colour each, and font and bold
 * settings. Opening copies the main window's scheme into Rows and Dir_color, with the label of
 * Rows[i] at Row_labels[i]. The colour being edited lives apart, in Components, which the bars,
 * the keys and the hex box change; Commit_selection carries it back to the selected row or folder,
 * and Show_selection loads it from there. Apply hands the scheme to the main window and also
 * writes the default file, while saving writes only the chosen file.
 */
#include "tools/setup_colors.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "base/files/files.h"
#include "base/system/data_folder.h"
#include "base/system/sysinfo.h"
#include "base/text/text.h"
#include "base/text/ui_text_ids.h"
#include "draw/canvas.h"
#include "draw/font.h"
#include "gui/native/keys.h"
#include "gui/native/qx9_controls.h"
#include "draw/paint_table.h"
#include "runtime/set_for_now.h"
#include "tools/tool_host.h"
#include "runtime/exceptions.h"

KX_DEFINE(C_Setup_colors)

namespace {

const Str& Text(int64_t id) { return Ui_text(id); }
#define KX_SETUP_TEXT(key) Text(Ui_id("Setup_colors_by_extensions", key))

constexpr int64_t kWhite = Color_value(0xFFFFFFFFu);
constexpr int64_t kBlack = Color_value(0xFF000000u);
constexpr const char* kFilter = "Kestrel colors (*.kcf)|*.kcf";
constexpr const char* kLoaded = "LOADED, TOO HARD TO RESTORE DIALOG";

// The row number of a row label's name ("c12" -> 12); -1 for any other name.
int64_t Row_of_name(std::string_view name) {
    // A lone "c" has no digits and is refused here.
    if (name.size() < 2 || name[0] != 'c') return -1;
    int64_t n = 0;
    for (const char ch : name.substr(1)) {
        // The bound is tested before n grows, so n never exceeds 10000009 and cannot overflow,
        // however long the name is.
        if (ch < '0' || ch > '9' || n > 1000000) return -1;
        n = n * 10 + (ch - '0');
    }
    return n;
}

// All four edges count as inside.
bool Inside(const Rect& r, const St_point& p) {
    return p.x >= r.x && p.x <= r.x + r.width && p.y >= r.y && p.y <= r.y + r.height;
}

// The cast keeps the low 32 bits, so a colour held as a negative number gives the same bytes. For
// 0xFFFF0000, shift 16 gives 255 and shift 0 gives 0.
int64_t Channel(int64_t color, int shift) { return (static_cast<uint32_t>(color) >> shift) & 0xFF; }

}  // namespace

// ---- Opening

C_Setup_colors::C_Setup_colors(const Ref<C_Screen>& screen, const Ref<C_Form>& main_window,
                               const Str& initial_extensions)
    : C_Dialog(screen), Main_window(main_window), Initial_extensions(initial_extensions) {}

void C_Setup_colors::Init() {
    C_Dialog::Init();
    if (Is_null_object()) return;
    Build_window();
    // Without a main window the controls exist but stay unfilled, and Fore_color and Back_color
    // return colours unchanged.
    if (!Main_window.Is_null()) Fill_from_main_window();
}

void C_Setup_colors::Build_window() {
    const Ref<C_Form> self = Ref_of(this);
    St_sizes_col__C_Form top = New_sizes_col();
    top.size = 26;
    // Controls go into the column added or selected last, so the order of the calls below is the
    // layout.
    Add_column("COL_COLORS", 3, top);
    Dir_label = New_control<C_Label>(self, "paintbox_d");
    Dir_label->Set_text(KX_SETUP_TEXT("Directory"));
    Dir_sample = C_Paintbox::Create_in_form(self, "PAINTBOX_D", "");
    Dir_sample->Set_size(100, 20);
    Check_dir_bold = New_checkbox(self, "BOLD_DIR", KX_SETUP_TEXT("Bold"));
    Check_dir_bold->Set_checked(true);
    Label_dir_text = New_control<C_Label>(self, "LABEL_TEXT_DIR");
    Label_dir_text->Set_text(KX_SETUP_TEXT("Text_in_ext"));
    Edit_dir_text = New_edit(self, "EDIT_DIR_EXT");
    Edit_dir_text->Set_text("<DIR>");
    Edit_dir_text->Set_width(60);

    St_sizes_col__C_Form middle = New_sizes_col();
    middle.size = 200;
    Add_column("COL_EXTENTIONS", 0, middle);
    Label_font = New_control<C_Label>(self, "LABEL_FONT");
    Label_font->Set_text(KX_SETUP_TEXT("Font"));
    List_fonts = New_combo(self, "LIST_FONTS", Str());
    Check_all_bold = New_checkbox(self, "ALL_BOLD", KX_SETUP_TEXT("All_files_bold"));
    Check_all_bold->Set_font_style("B");

    Add_column("COL_BUTTONS", 4, New_sizes_col());
    Button_apply = New_button(self, "APPLY", KX_SETUP_TEXT("Apply"));
    Button_save = New_button(self, "SAVE", KX_SETUP_TEXT("Save_as"));
    Button_load = New_button(self, "LOAD", KX_SETUP_TEXT("Load_from"));
    // The caption comes from another dialog's text entry, so a change to that text shows here too.
    Button_ok = New_button(self, "OK", Text(Ui_id("Adjust_hlight_for_recently_used_files", "OK")));
    Button_ok->Make_default();
    Dialog_save = New_save_file_dialog(self, "DIALOG_SAVE");
    Dialog_load = New_open_file_dialog(self, "DIALOG_LOAD");
    for (const Ref<C_Dialog_file>& d : {Dialog_save, Dialog_load}) {
        d->Filter = kFilter;
        d->Default_extension = "kcf";
    }

    St_sizes_col__C_Form right = New_sizes_col();
    right.size = 160;
    Add_column("COL_EDIT", 2, right);
    Color_editor = C_Paintbox::Create_in_form(self, "EDIT_COLOR", "");
    Color_editor->Set_height(100);
    Edit_hex = New_edit(self, "EDIT_HEX");
    Memo_extensions = New_memo(self, "MEMO_EXT", 2);
    Memo_extensions->Set_stretch(true);
    // Puts the memo under the rule in Is_control_disabled.
    disable_rule_controls.Append(Memo_extensions);
    Set_size(0, 500, 400);
}

void C_Setup_colors::Fill_from_main_window() {
    Set_caption(KX_SETUP_TEXT("Setup_colors"));
    Set_colors(Fore_color(kBlack), Back_color(kWhite));
    {
        // While this is set On_change returns at once, so filling the controls is not taken for
        // the user's edits. It ends with the block, before the rows are made.
        Set_for_now<bool> updating(Updating, true);
        const kx_scheme::Scheme scheme = Tool_host_of(Main_window)->Color_scheme();
        Dir_color = scheme.dir_color;
        Dir_label->Set_text_color(Fore_color(Dir_color));
        Check_dir_bold->Set_checked(scheme.dir_bold);
        Edit_dir_text->Set_text(scheme.dir_text);
        Check_all_bold->Set_checked(scheme.all_bold);
        DynAStr fonts;
        Font_names(fonts, 0);
        std::vector<std::string> sorted;
        for (const Str& f : fonts) sorted.push_back(f.Text());
        std::sort(sorted.begin(), sorted.end());  // plain byte order
        DynAStr items;
        // A blank item stands before the names, so sorted[0] is item 1.
        items.Append(Str());
        for (const std::string& f : sorted) items.Append(Str(f));
        List_fonts->Set_items(items);
        const int64_t font = List_fonts->Index_of(scheme.font);
        // A font that is not in the list gives a negative index, and the combo's choice is then
        // left alone.
        if (font >= 0) List_fonts->Set_item_index(font);
    }
    Select_column("COL_EXTENTIONS");
    // Each label is appended before the next one is made, because New_row_label takes the label's
    // number from Row_labels.Count().
    for (const kx_scheme::Group_row& row : kx_scheme::Rows_from_sets(Tool_host_of(Main_window)->Color_scheme().sets)) {
        Rows.push_back(row);
        Row_labels.Append(New_row_label(row));
    }
    // Needs the labels of the earlier rows in place, since Add_row may rewrite some of them by
    // index.
    Add_row(Initial_extensions);
    // Comes last, as it resizes the labels that exist at the time of the call.
    Apply_zoom();
}

Ref<C_Label> C_Setup_colors::New_row_label(const kx_scheme::Group_row& row) {
    // Build_window leaves another column current, so the rows' column is selected again for each
    // label.
    Select_column("COL_EXTENTIONS");
    // Named by its position: the label of Rows[i] is "c" + i.
    Ref<C_Label> label = New_control<C_Label>(Ref_of<C_Form>(this), Str("c" + std::to_string(Row_labels.Count())));
    label->Set_text(kx_scheme::Row_text(row));
    label->Set_text_color(Fore_color(row.color));
    // Covers labels made while the box is ticked; On_change restyles the existing ones when it is
    // toggled.
    if (Check_all_bold->Checked()) label->Set_font_style("B");
    label->Set_font_size(12 * Tool_host_of(Main_window)->Zoom_scale());
    // Puts the label under the rule in Is_control_hidden, which hides a row label without text.
    hide_rule_controls.Append(label);
    return label;
}

void C_Setup_colors::Apply_zoom() {
    KX_NULL_RETURN();
    // Sizes are worked out from the fixed bases 12 and 20, not from the current ones, so repeated
    // calls do not add up: a scale of 1.5 gives font size 18 and a sample 30 high.
    const double scale = Tool_host_of(Main_window)->Zoom_scale();
    for (const Ref<C_Control>& c : controls) {
        if (Ref_cast<C_Label>(c).Is_null()) continue;
        c->Set_font_size(12 * scale);
        // The top row places its controls by their widths: its labels fit their texts in the new font.
        if (c->Column == "COL_COLORS") c->Set_width(C_QX9_form::Control_text_width(c->native_handle) + 4);
    }
    Memo_extensions->Set_font_size(12 * scale);
    Dir_sample->Set_height(20 * scale);
}

void C_Setup_colors::Release_fields() {
    Main_window = Weak<C_Form>();
    Dir_label = Ref<C_Label>();
    Dir_sample = Ref<C_Paintbox>();
    Button_ok = Ref<C_Button>();
    Button_save = Ref<C_Button>();
    Button_load = Ref<C_Button>();
    Memo_extensions = Ref<C_Memo>();
    Color_editor = Ref<C_Paintbox>();
    Button_apply = Ref<C_Button>();
    Dialog_save = Ref<C_Dialog_file>();
    Dialog_load = Ref<C_Dialog_file>();
    Check_dir_bold = Ref<C_Checkbox>();
    Label_dir_text = Ref<C_Label>();
    Edit_dir_text = Ref<C_Edit>();
    List_fonts = Ref<C_Combo>();
    Check_all_bold = Ref<C_Checkbox>();
    Label_font = Ref<C_Label>();
    Edit_hex = Ref<C_Edit>();
    // Emptied together with Row_labels, as the two are matched by index.
    Rows.clear();
    Row_labels.Clear();
    Components.Clear();
    Hit_rects.clear();
    C_Dialog::Release_fields();
}

// Maps a colour for display only. Rows, Dir_color and Components keep the unmapped colours, so the
// theme's version must not be stored back into them.
int64_t C_Setup_colors::Fore_color(int64_t color) {
    return Main_window.Is_null() ? color : Tool_host_of(Main_window)->Theme_fore_color(color);
}

int64_t C_Setup_colors::Back_color(int64_t color) {
    return Main_window.Is_null() ? color : Tool_host_of(Main_window)->Theme_back_color(color);
}

// ---- Rows and selection

void C_Setup_colors::Add_row(const Str& extensions) {
    KX_NULL_RETURN();
    std::vector<size_t> changed;
    // Works on Rows itself. On true one new row stands at the back, and `changed` lists older rows
    // whose text has to be shown again; on false no label may be made, or labels and rows would
    // fall out of step.
    if (!kx_scheme::Add_row(Rows, extensions.View(), changed)) return;
    for (const size_t r : changed) Row_labels.Get(static_cast<int64_t>(r))->Set_text(kx_scheme::Row_text(Rows[r]));
    Row_labels.Append(New_row_label(Rows.back()));
    // The new row's label needs the layout column flowed again.
    Update_controls();
}

void C_Setup_colors::Components_from(int64_t color) {
    Components.Clear();
    // Lowest byte first: 0xFF804020 gives 32/255, 64/255 and 128/255. The top byte is dropped.
    for (const int shift : {0, 8, 16}) Components.Append(static_cast<double>(Channel(color, shift)) / 255);
}

// Packs the components back into an opaque colour. They must be filled already, by Components_from
// or by the first paint of the editor.
int64_t C_Setup_colors::Edited_color() {
    KX_NULL_RETURN(0);
    uint32_t c = 0xFF000000u;
    for (int i = 0; i < 3; ++i) {
        const double v = std::clamp(Components.Get(i), 0.0, 1.0);
        // Truncates rather than rounds: 0.5 gives 127, so three halves make 0xFF7F7F7F. No value
        // exceeds 255, so no byte carries into the next.
        c += static_cast<uint32_t>(std::trunc(v * 255)) << (8 * i);
    }
    return Color_value(c);
}

void C_Setup_colors::Show_hex() {
    KX_NULL_RETURN();
    // Keeps On_change from reading the text back into Components. That would replace the exact
    // fractions with whole bytes, 0.5 becoming 127/255, and small steps would drift.
    Set_for_now<bool> updating(Hex_updating, true);
    std::string digits = kx_scheme::Color_text(Edited_color()).Text();
    // Pads on the left, so "FF00" would become "0000FF00".
    if (digits.size() < 8) digits.insert(0, 8 - digits.size(), '0');
    Edit_hex->Set_text(Str("0x" + digits));
}

// The row must be a valid index of Rows; callers check this.
void C_Setup_colors::Show_row_normal(int64_t row) {
    const Ref<C_Label> label = Row_labels.Get(row);
    label->Set_text_color(Fore_color(Rows[static_cast<size_t>(row)].color));
    label->Set_back_color(Back_color(kWhite));
}

// Shows the selected row or folder in inverted colours and reloads Components from its stored
// colour. An edit not yet committed is lost, so callers that want to keep it run Commit_selection
// first.
void C_Setup_colors::Show_selection() {
    KX_NULL_RETURN();
    if (Selected_row >= 0 && Selected_row < static_cast<int64_t>(Rows.size())) {
        const kx_scheme::Group_row& row = Rows[static_cast<size_t>(Selected_row)];
        const Ref<C_Label> label = Row_labels.Get(Selected_row);
        label->Set_text_color(Fore_color(kWhite));
        label->Set_back_color(Back_color(row.color));
        Components_from(row.color);
        Show_hex();
        // Kept for the lower half of the swatch, to compare with the edited colour.
        Color_before = row.color;
        // Filling the memo must not run Memo_changed, which would parse the text back into the
        // row.
        Set_for_now<bool> updating(Updating, true);
        // With the trailing space, an extension typed at the end starts as a word of its own.
        Memo_extensions->Set_text(Str(Str_join(row.extensions, " ").Text() + " "));
    } else if (Dir_selected) {
        Dir_label->Set_text_color(Back_color(kWhite));
        Dir_label->Set_back_color(Fore_color(Dir_color));
        Components_from(Dir_color);
        Show_hex();
        Color_before = Dir_color;
        Dir_sample->Invalidate();
    }
    Color_editor->Invalidate();
    Update_controls();
}

// Stores the edited colour in the given row, or in the folder if that is selected, and takes off
// the highlight. The result tells whether the controls were updated, not whether a colour changed:
// an ordinary row gives false. A row of -1 skips the row part.
bool C_Setup_colors::Commit_selection(int64_t row) {
    KX_NULL_RETURN(false);
    bool changed = false;
    if (row >= 0 && row < static_cast<int64_t>(Rows.size())) {
        kx_scheme::Group_row& r = Rows[static_cast<size_t>(row)];
        r.color = Edited_color();
        Show_row_normal(row);
        // An emptied row is hidden unless it is the last one. Erasing it would shift the later
        // rows away from their labels' numbers.
        if (r.extensions.Count() == 0 && row + 1 < static_cast<int64_t>(Rows.size())) {
            Row_labels.Get(row)->Set_text(Str());  // hides it; the row stays
            changed = true;
        }
    }
    if (Dir_selected) {
        // Cleared here for every caller; one that stays on the folder has to set it again.
        Dir_selected = false;
        Dir_color = Edited_color();
        Dir_label->Set_text_color(Fore_color(Dir_color));
        Dir_label->Set_back_color(Back_color(kWhite));
        Dir_sample->Invalidate();
        changed = true;
    }
    if (changed) Update_controls();
    return changed;
}

void C_Setup_colors::Select_row(int64_t row) {
    // Comes before Selected_row changes, because Components still holds the old selection's
    // colour.
    Commit_selection(Selected_row);
    Selected_row = row;
    Show_selection();
}

void C_Setup_colors::Select_dir() {
    if (Selected_row >= 0) Commit_selection(Selected_row);
    Dir_selected = true;  // set after the commit: a selected folder shows its stored colour again
    Selected_row = -1;
    Show_selection();
}

void C_Setup_colors::Move_selection(bool down) {
    const int64_t count = static_cast<int64_t>(Rows.size());
    // Read before the commit, which clears Dir_selected.
    const bool was_dir = Dir_selected;
    const int64_t was = Selected_row;
    Commit_selection(Selected_row);
    if (down) {
        // The folder stands above row 0. Down from the folder or from the last row leads to row 0:
        // with five rows, 4 is followed by 0.
        Selected_row = was < 0 || was + 1 >= count ? 0 : was + 1;
    } else if (was == 0) {
        // Up from row 0 leads to the folder, and up from the folder stays there.
        Selected_row = -1;
        Dir_selected = true;
    } else if (was > 0) {
        Selected_row = was - 1;
    } else {
        Dir_selected = was_dir;
    }
    Show_selection();
}

// ---- Applying, saving, loading

bool C_Setup_colors::Apply() {
    KX_NULL_RETURN(false);
    KX_HOLD_SELF();
    const DynAStr duplicates = kx_scheme::Duplicates(Rows);
    // Asked before anything is changed. A refusal gives false, which also keeps the dialog open
    // after OK.
    if (duplicates.Count() > 0 &&
        !Ask_yes_no(Str(KX_SETUP_TEXT("Ignore_duplicated_entries").Text() + "\r\n\r\n(" +
                        Str_join(duplicates, ", ").Text() + ")")))
        return false;
    const Tool_host_ref w = Tool_host_of(Main_window);
    kx_scheme::Scheme scheme;
    scheme.sets = kx_scheme::Sets_from_rows(Rows);
    scheme.dir_bold = Check_dir_bold->Checked();
    scheme.dir_color = Dir_color;
    scheme.dir_text = Edit_dir_text->Text();
    scheme.font = List_fonts->Text();
    scheme.all_bold = Check_all_bold->Checked();
    w->Apply_color_scheme(scheme);
    w->Main_table()->Invalidate();
    w->Split_table()->Invalidate();
    // The scheme is applied; a folder the window may not touch takes no file.
    const Str folder = Data_folder_for_window();
    if (folder.Empty()) {
        Data_folder_save_refused("The colour scheme");
        return true;
    }
    try {
        Dir_create(folder);
    } catch (const File_io_error& e) {
        Error_log_add(e);  // the scheme is applied; only the file is not written
    }
    const Str path = kx_scheme::Default_path();
    // The result is not used: true from Apply means that the window has the scheme, not that a
    // file was written.
    if (!path.Empty()) Write_scheme(path);
    return true;
}

bool C_Setup_colors::Write_scheme(const Str& path) {
    KX_NULL_RETURN(false);
    // Its sets stay unfilled, because the rows go to Write_file as an argument of their own.
    kx_scheme::Scheme s;
    s.dir_color = Dir_color;
    s.dir_bold = Check_dir_bold->Checked();
    s.dir_text = Edit_dir_text->Text();
    s.font = List_fonts->Text();
    s.all_bold = Check_all_bold->Checked();
    return kx_scheme::Write_file(path, s, Rows);
}

// Works only through the window it is given and touches no field of this dialog, so Rows and the
// controls still show the earlier scheme afterwards. The tables are redrawn even when the read
// fails.
bool C_Setup_colors::Read_scheme(const Ref<C_Form>& main_window, const Str& path) {
    if (main_window.Is_null()) return false;
    const Tool_host_ref w = Tool_host_of(main_window);
    const bool read = w->Read_color_scheme(path);
    w->Main_table()->Invalidate();
    w->Split_table()->Invalidate();
    return read;
}

void C_Setup_colors::Save_clicked() {
    if (Dialog_save->Execute()) Write_scheme(Dialog_save->File_name);
}

void C_Setup_colors::Load_clicked() {
    if (!Dialog_load->Execute()) return;
    // The dialog closes instead of refilling itself from the loaded scheme. A failed read leaves
    // it open.
    if (Read_scheme(Main_window.Lock(), Dialog_load->File_name)) Close_with(kLoaded);
}

// ---- Events

void C_Setup_colors::On_click() {
    KX_NULL_RETURN();
    KX_HOLD_SELF();
    try {
        const Str event = Event_name();
        const std::string_view name = event.View();
        const int64_t row = Row_of_name(name);
        // The number alone is not enough: the sender must be the very label at that index.
        if (row >= 0 && row < static_cast<int64_t>(Rows.size()) && event_sender.Get() == Row_labels.Get(row).Get()) {
            // A click on the row already selected does nothing, so a colour being edited is not
            // reset.
            if (row != Selected_row) Select_row(row);
        } else if (name == "PAINTBOX_D") {
            Select_dir();
        } else if (name == "APPLY") {
            Apply();
        } else if (name == "OK") {
            if (Apply()) Close_with("OK");
        } else if (name == "SAVE") {
            Save_clicked();
        } else if (name == "LOAD") {
            Load_clicked();
        }
    } catch (const std::exception& e) {
        // An exception from any command ends here in the log, and the dialog stays usable.
        Error_log_add(e);
    }
}

void C_Setup_colors::On_change() {
    KX_NULL_RETURN();
    if (Updating) return;
    const Str event = Event_name();
    const std::string_view name = event.View();
    if (name == "EDIT_HEX") {
        // Set while Show_hex writes the box, so only other changes are parsed.
        if (!Hex_updating) Hex_changed();
    } else if (name == "MEMO_EXT") {
        Memo_changed();
    } else if (name == "ALL_BOLD") {
        const Str style = Check_all_bold->Checked() ? Str("B") : Str();
        for (const Ref<C_Label>& label : Row_labels) label->Set_font_style(style);
    }
}

void C_Setup_colors::Hex_changed() {
    const Str hex = Edit_hex->Text();  // the view below must not outlive it
    std::string_view text = hex.View();
    if (text.starts_with("0x")) text.remove_prefix(2);
    const int64_t value = kx_scheme::Color_from_text(text);
    // Show_hex is not called from here, so the text is not rewritten while the user types.
    Components_from(value);  // the alpha byte is ignored: the edited colour is opaque
    Color_editor->Invalidate();
}

void C_Setup_colors::Memo_changed() {
    if (Selected_row < 0 || Selected_row >= static_cast<int64_t>(Rows.size())) return;
    kx_scheme::Group_row& row = Rows[static_cast<size_t>(Selected_row)];
    row.extensions = kx_scheme::Memo_extensions(Memo_extensions->Text().View());
    Row_labels.Get(Selected_row)->Set_text(Str_join(row.extensions, ", "));
    // Has to stay last: Add_row may grow Rows and move its storage, after which `row` would
    // dangle.
    Add_row(Str());
}

bool C_Setup_colors::Is_control_disabled() {
    KX_NULL_RETURN(false);
    // The memo edits a row's extensions, so it is off while the folder is selected, which sets
    // Selected_row to -1.
    return event_sender.Get() == Memo_extensions.Get() && Selected_row == -1;
}

bool C_Setup_colors::Is_control_hidden() {
    KX_NULL_RETURN(false);
    const Ref<C_Label> label = Ref_cast<C_Label>(event_sender);
    // The index test limits the rule to row labels; other labels stay visible even without text.
    return !label.Is_null() && Row_labels.Index_of(label) >= 0 && label->Text().Empty();
}

// ---- The colour editor and the folder sample

void C_Setup_colors::On_paint_control() {
    KX_NULL_RETURN();
    if (event_sender.Get() == Color_editor.Get()) Paint_editor();
    else if (event_sender.Get() == Dir_sample.Get()) Paint_dir_sample();
}

void C_Setup_colors::Paint_editor() {
    // With no colour loaded yet, the editor starts from middle grey. This must precede
    // Edited_color below, which reads three components.
    if (Components.Count() == 0) {
        for (int i = 0; i < 3; ++i) Components.Append(0.5);
        Show_hex();
    }
    const Ref<C_Canvas> canvas = Color_editor->Canvas;
    const double w = Color_editor->Get_width(), h = Color_editor->Get_height();
    canvas->Fill_color = Back_color(kWhite);
    canvas->Clear();
    // Rebuilt at each paint in a fixed order that the mouse handlers rely on: 0 to 2 are the bars,
    // 3 is the swatch.
    Hit_rects.clear();
    constexpr uint32_t kBars[3] = {0xFF0000FFu, 0xFF00FF00u, 0xFFFF0000u};
    for (int i = 0; i < 3; ++i) {
        const int64_t color = Fore_color(Color_value(kBars[i]));
        canvas->Pen_color = color;
        canvas->Fill_color = color;
        // With w = 200 and h = 90, band 1 starts at y = 30 and is 150 by 30; its bar starts at
        // (15, 37.5) and is 120 by 15.
        const Rect band = Rect_make(0, h * i / 3, 0.75 * w, h / 3);
        if (i == Marked_component) {
            DynARec<Point> mark;
            mark.Append(Point_make(band.x, band.y));
            mark.Append(Point_make(band.x, band.y + band.height));
            mark.Append(Point_make(band.x + 0.05 * band.width, band.y + h / 6));
            canvas->Polygon(mark, true);
        }
        const Rect bar = Rect_make(band.x + band.width * 0.1, band.y + band.height * 0.25, band.width * 0.8,
                                   band.height * 0.5);
        Hit_rects.push_back(bar);
        // The outline shows the whole range and the solid part the value: 0.25 fills 30 of 120,
        // and 0 leaves the outline alone.
        canvas->Fill_style = CLEAR_BRUSH;
        canvas->Rectangle(bar);
        canvas->Fill_style = SOLID_BRUSH;
        const double filled = bar.width * std::clamp(Components.Get(i), 0.0, 1.0);
        if (filled > 0) canvas->Rectangle(Rect_make(bar.x, bar.y, filled, bar.height));
    }
    const Rect area = Rect_make(0.75 * w, 0, 0.25 * w, h);
    const Rect swatch = Rect_make(area.x + area.width * 0.1, area.y + area.height * 0.1, area.width * 0.8,
                                  area.height * 0.8);
    Hit_rects.push_back(swatch);
    // Upper half first: the edited colour, then the one from before the edit. Press_in_editor
    // depends on this order.
    const int64_t halves[2] = {Fore_color(Edited_color()), Fore_color(Color_before)};
    for (int k = 0; k < 2; ++k) {
        canvas->Pen_color = halves[k];
        canvas->Fill_color = halves[k];
        canvas->Rectangle(Rect_make(swatch.x, swatch.y + k * swatch.height / 2, swatch.width, swatch.height / 2));
    }
}

void C_Setup_colors::Paint_dir_sample() {
    const Ref<C_Canvas> canvas = Dir_sample->Canvas;
    canvas->Fill_color = Back_color(kWhite);
    canvas->Clear();
    // Glyphs of a font of size s stand about 0.75 s high: the text fills the box.
    canvas->Font->Size = std::max(1.0, (Dir_sample->Get_height() - 4) * 0.75);
    // At the unscaled height of 20 the size set above is (20 - 4) * 0.75 = 12.
    canvas->Font->Bold = 1;
    const Str text = KX_SETUP_TEXT("Directory");
    // A dark copy under the coloured one, one pixel down and right: light colours stay readable.
    canvas->Pen_color = Fore_color(kBlack);
    canvas->Text_out(Point_make(2, 2), text);
    canvas->Pen_color = Fore_color(Dir_color);
    canvas->Text_out(Point_make(1, 1), text);
}

void C_Setup_colors::On_mouse_down() {
    KX_NULL_RETURN();
    if (Mouse_button() != 1) return;
    // A label has no click of its own: a press on a row selects it.
    const Ref<C_Label> label = Ref_cast<C_Label>(event_sender);
    if (!label.Is_null() && Row_labels.Index_of(label) >= 0) {
        On_click();
        return;
    }
    // Measured from the colour editor whatever the sender is, because the hit rectangles use its
    // coordinates.
    const St_point p = Color_editor->Mouse_position();
    // Before the first paint Hit_rects is empty and nothing is hit.
    for (size_t i = 0; i < 3 && i < Hit_rects.size(); ++i) {
        if (!Inside(Hit_rects[i], p)) continue;
        Dragged_component = static_cast<int64_t>(i);
        // The press only picks the component; its value changes once the mouse moves. The mark
        // outlasts the release, and the Ctrl keys act on it.
        Marked_component = static_cast<int64_t>(i);
        Color_editor->Invalidate();
        return;
    }
    if (Hit_rects.size() == 4 && Inside(Hit_rects[3], p)) {
        Press_in_editor();
        return;
    }
    if (event_sender.Is_null()) Start_drag();
}

void C_Setup_colors::Press_in_editor() {
    const Rect& swatch = Hit_rects[3];
    const St_point p = Color_editor->Mouse_position();
    if (p.y > swatch.y + swatch.height / 2) {
        Show_selection();  // back to the selection's colour
        return;
    }
    // In the upper half the edit is accepted. The commit clears Dir_selected, so it is put back to
    // keep the folder selected, and Show_selection then makes the new colour the one to compare
    // with.
    const bool dir = Dir_selected;
    Commit_selection(Selected_row);
    if (dir) Dir_selected = true;
    Show_selection();
}

void C_Setup_colors::On_mouse_move() {
    KX_NULL_RETURN();
    // -1 means that no bar is being dragged.
    if (Dragged_component < 0 || Dragged_component >= static_cast<int64_t>(Hit_rects.size())) return;
    const Rect& bar = Hit_rects[static_cast<size_t>(Dragged_component)];
    const St_point p = Color_editor->Mouse_position();
    if (Components.Count() < 3) return;
    // For a bar at x = 15 and 120 wide, a pointer at 45 gives 0.25. Beyond either end the value
    // stays at 0 or 1.
    Components.Set(Dragged_component, std::clamp((p.x - bar.x) / bar.width, 0.0, 1.0));
    Show_hex();
    Color_editor->Invalidate();
}

void C_Setup_colors::On_mouse_up() {
    KX_NULL_RETURN();
    Dragged_component = -1;
}

bool C_Setup_colors::On_key_down() {
    KX_NULL_RETURN(false);
    const int64_t key = key_info.key_code;
    if (key_info.ctrl) {
        if ((key == kVk_left || key == kVk_right) && Components.Count() == 3) {
            const double step = key == kVk_left ? -0.05 : 0.05;
            // Twenty steps of 0.05 cover the range, each worth 12.75 of 255. The fraction is kept
            // between steps, though the hex text shows whole bytes.
            Components.Set(Marked_component, std::clamp(Components.Get(Marked_component) + step, 0.0, 1.0));
            Show_hex();
        } else if (key == kVk_up) {
            // Adding 2 steps back by one without going negative: 0 wraps to 2.
            Marked_component = (Marked_component + 2) % 3;
        } else if (key == kVk_down) {
            Marked_component = (Marked_component + 1) % 3;
        }
    } else if (key_info.alt) {
        if (key == kVk_down || key == kVk_up) Move_selection(key == kVk_down);
    }
    if (key_info.ctrl || key_info.alt) Color_editor->Invalidate();
    return false;
}

bool C_Setup_colors::On_mouse_wheel() {
    KX_NULL_RETURN(false);
    if (!key_info.ctrl || Main_window.Is_null()) return false;
    // The main window's own zoom step: the wheel away from the user zooms out.
    const Tool_host_ref main = Tool_host_of(Main_window);
    const double scale = main->Zoom_scale();
    // The scale stays within 0.2 and 4: from 3.8, a factor of 1.1 gives 4.18, which is cut to 4.
    main->Set_scale(std::clamp(Wheel_delta() > 0 ? scale / 1.1 : scale * 1.1, 0.2, 4.0));
    main->Save_settings();
    // Follows Set_scale because it reads the scale back from the main window.
    Apply_zoom();
    return false;
}
