// The "Setup colors" dialog: the colour scheme of the file lists edited as
// rows, one per colour group, each a label listing the group's extensions in
// its colour; the folder sample, the font and the bold switches above; a
// colour editor (three bars, a swatch, a hex field) and the extensions of the
// selected row on the right. Apply and OK hand the scheme to the main window
// and write "Colors.kcf"; "Save as..." exports the rows, "Load from..."
// reads a scheme straight into the main window and closes the dialog.
#pragma once

#include <vector>

#include "dialogs/dialog_file.h"
#include "dialogs/form_common.h"
#include "draw/colors.h"
#include "draw/paintbox.h"
#include "gui/button.h"
#include "gui/checkbox.h"
#include "gui/combo.h"
#include "gui/edit.h"
#include "gui/label.h"
#include "gui/memo.h"
#include "content/color_scheme.h"
#include "gui/form.h"

KX_DECLARE(C_Setup_colors)

class C_Setup_colors : public C_Dialog {
    KX_CLASS(C_Setup_colors)
public:
    using C_Dialog::C_Dialog;
    // The caller's form: the dialog over the main window's scheme, with a new
    // row for the extensions (joined by ","). Init fills it from the window.
    C_Setup_colors(const Ref<C_Screen>& screen, const Ref<C_Form>& main_window, const Str& initial_extensions);

    Weak<C_Form> Main_window;      // set before Init (the main window, its Tool_host)
    Str Initial_extensions;        // joined by ","; set before Init
    int64_t Dir_color = 0;
    Ref<C_Label> Dir_label;        // "paintbox_d"
    Ref<C_Paintbox> Dir_sample;    // "PAINTBOX_D"
    Ref<C_Button> Button_ok;       // "OK"
    Ref<C_Button> Button_save;     // "SAVE"
    Ref<C_Button> Button_load;     // "LOAD"
    Ref<C_Memo> Memo_extensions;   // "MEMO_EXT"
    Ref<C_Paintbox> Color_editor;  // "EDIT_COLOR"
    Ref<C_Button> Button_apply;    // "APPLY"
    Ref<C_Dialog_file> Dialog_save;  // "DIALOG_SAVE"
    Ref<C_Dialog_file> Dialog_load;  // "DIALOG_LOAD"
    Ref<C_Checkbox> Check_dir_bold;  // "BOLD_DIR"
    Ref<C_Label> Label_dir_text;     // "LABEL_TEXT_DIR"
    Ref<C_Edit> Edit_dir_text;       // "EDIT_DIR_EXT"
    Ref<C_Combo> List_fonts;         // "LIST_FONTS"
    Ref<C_Checkbox> Check_all_bold;  // "ALL_BOLD"
    Ref<C_Label> Label_font;         // "LABEL_FONT"
    Ref<C_Edit> Edit_hex;            // "EDIT_HEX"
    // The rows in display order; Row_labels[i] shows Rows[i]. Rows are never
    // removed while the dialog is open: an emptied row is hidden.
    std::vector<kx_scheme::Group_row> Rows;
    DynAObj<C_Label> Row_labels;
    int64_t Selected_row = -1;
    bool Dir_selected = false;
    bool Updating = false;          // the dialog writes its own controls: changes ignored
    DynAReal Components;            // red, green, blue of the edited colour, 0..1; empty until first shown
    std::vector<Rect> Hit_rects;    // the three bars and the swatch, as last painted
    int64_t Color_before = 0;
    int64_t Dragged_component = -1;
    bool Hex_updating = false;
    int64_t Marked_component = 0;

    void Init() override;
    void Release_fields() override;
    void On_click() override;
    void On_mouse_move() override;
    void On_mouse_down() override;
    void On_mouse_up() override;
    bool On_mouse_wheel() override;
    void On_paint_control() override;
    bool On_key_down() override;
    void On_change() override;
    bool Is_control_disabled() override;
    bool Is_control_hidden() override;

    void Fill_from_main_window();
    void Apply_zoom();
    void Add_row(const Str& extensions);
    int64_t Fore_color(int64_t color);
    int64_t Back_color(int64_t color);
    // Answers whether a row was hidden or the folder colour changed.
    bool Commit_selection(int64_t row);
    void Show_selection();
    // Writes the rows and the folder settings shown (not the main window's).
    bool Write_scheme(const Str& path);
    // Reads the file into the main window's scheme and repaints its lists.
    static bool Read_scheme(const Ref<C_Form>& main_window, const Str& path);
    // Hands the scheme to the main window and writes "Colors.kcf"; false when
    // the user declined to drop duplicated extensions.
    bool Apply();
    int64_t Edited_color();
    void Show_hex();

private:
    void Build_window();
    Ref<C_Label> New_row_label(const kx_scheme::Group_row& row);
    void Show_row_normal(int64_t row);
    void Select_row(int64_t row);
    void Select_dir();
    void Components_from(int64_t color);
    void Memo_changed();
    void Hex_changed();
    void Press_in_editor();
    void Move_selection(bool down);
    void Paint_editor();
    void Paint_dir_sample();
    void Load_clicked();
    void Save_clicked();
};
