// Kestrel's own file associations: for each extension key, the programs that
// open the selected items, each with a parameter template, flags, limits on
// the number of items and a command to run when it has ended. They live in
// "Associations.ini" in the data folder; the open-with bar reads them, the
// launcher starts them, and the modal dialog C_Open_by edits them.
//
// The file, one section per key:
//   [txt]                      a header; "[txt]/multiselect" for a selection of several
//   %*<2 >5 (Ed)="/usr/bin/ed" -x %1
//   +finish command
// An application line's prefixes, each optional and in this order: "%" do not
// wait, "*" default, "<N " minimum and ">N " maximum items (written only in a
// multiselect section), "(name)=". Then the program, in double quotes, and
// after one blank its parameter template as typed. A program path holding a
// '"', a tab or a line end, or beginning with "%", is stored through
// Field_encode, so any name a file may have survives the round trip.
#pragma once

#include <cstdint>
#include <string_view>

#include "dialogs/form_common.h"
#include "draw/paint_table.h"
#include "gui/button.h"
#include "gui/checkbox.h"
#include "gui/edit.h"
#include "gui/form.h"
#include "runtime/arrays.h"
#include "runtime/object.h"
#include "runtime/str.h"

struct St_color_set__C_Kestrel;


// One application of a section.
struct St_application_assoc__C_Open_by : Structure_any {
    Str Name;           // empty when the line had none
    Str Program;        // the program's path, without quotes
    Str Parameters;     // the parameter template
    bool Is_default = false;
    bool Dont_wait = false;
    int64_t Max_files = 0;  // 0: no maximum
    int64_t Min_files = 0;  // 0: no minimum
    Str Run_on_finish;  // empty for none; "\x01" and "\x02" mark the bar's built-in buttons
};
using Applications_array = DynARec<St_application_assoc__C_Open_by>;

// One section: a key and its applications in file order.
struct St_extension_app__C_Open_by : Structure_any {
    Str Extension;
    bool Multiselect = false;
    Rec_array<Applications_array> Applications;
};
using Association_sections = DynARec<St_extension_app__C_Open_by>;

// The built-in buttons of the open-with bar (their Run_on_finish; never read from the file).
inline constexpr std::string_view kBuiltin_copy_to_clipboard = "\x01";
inline constexpr std::string_view kBuiltin_move_clipboard_into = "\x02";

namespace kx_assoc {

// The full path of "Associations.ini" in the data folder.
Str Associations_path();

// One application line (tabs already blanks, the ends trimmed).
St_application_assoc__C_Open_by Parse_application_line(std::string_view line);
// The line the writer makes; limits only for a multiselect section.
Str Application_line(const St_application_assoc__C_Open_by& app, bool multiselect);
// The file's lines as sections; sections without applications are dropped.
Association_sections Parse_lines(const DynAStr& lines);
// The sections as lines: header, then each application with its finish line.
DynAStr Format_lines(const Association_sections& sections);

// Clears `sections` and fills them from the file (UTF-8); a missing or
// unreadable file gives none.
void Read_file(Association_sections& sections, const Str& path);
// Writes the sections (UTF-8, CR LF between lines), making a missing folder.
// False when it could not (the reason in the recent errors; the old file stays).
bool Write_file(const Association_sections& sections, const Str& path);
// Counts the writes of this process: a reader that keeps the sections (the
// open-with bar's cache) reads the file again when it changed.
int64_t Write_generation();

// The first section with that key (byte for byte) and flag, or -1.
int64_t Find_section(const Association_sections& sections, std::string_view key, bool multiselect);
// Every distinct program path of all sections, ordered by file name, then path.
DynAStr Known_programs(const Association_sections& sections);
// The file-name part of a program path (after its last "/").
Str Program_file_name(std::string_view program);

// The sort key of the applications after the default one.
Str Sort_key(const St_application_assoc__C_Open_by& app);
// When the application at `current` is the default: moves it to the front,
// clears the flag on the others and orders them by Sort_key (stable). Answers
// whether it acted (the list then shows row 0 as current).
bool Order_applications(Applications_array& apps, int64_t current);
// Same program and parameters, and the same finish command or name.
bool Same_application(const St_application_assoc__C_Open_by& a, const St_application_assoc__C_Open_by& b);
// Copies `app` into every single-select section of the colour group of
// `extension` (the extensions sharing its colour in `color_sets`) that holds
// none of the current section's applications. Sections are changed, never
// made; a key without a colour group changes nothing. Answers whether any
// section changed.
bool Apply_to_color_group(Association_sections& sections, int64_t current_section,
                          const St_application_assoc__C_Open_by& app, std::string_view extension,
                          const DynARec<St_color_set__C_Kestrel>& color_sets);

}  // namespace kx_assoc

KX_DECLARE(C_Open_by)

// The open-with dialog: edits the applications of one key (and multiselect
// flag). Its list shows either the section's own applications or, while the
// section has none, every program known from the file; picking one of those
// adopts it. The caller sets Main_window, Extension and Multiselect before Init.
class C_Open_by : public C_Dialog_common {
    KX_CLASS(C_Open_by)
public:
    using C_Dialog_common::C_Dialog_common;
    Weak<C_Form> Main_window;  // the window whose host gets the colour groups and folder tabs
    Ref<C_Edit> Edit_name;
    Ref<C_Edit> Edit_param;
    Ref<C_Edit> Max_files_edit;
    Ref<C_Edit> Min_files_edit;
    Ref<C_Edit> Edit_run_on_fin;
    Ref<C_Checkbox> Default_box;
    Ref<C_Checkbox> Dont_wait_box;
    Ref<C_Button> Delete_button;
    Ref<C_Button> For_all_button;
    Ref<C_Paint_table> View;
    Ref<C_Button> Ok_button;
    Ref<C_Button> Save_button;
    Ref<C_Button> Sel_button;
    Ref<C_Button> Open_settings_button;
    Ref<C_Button> Cancel_button;
    bool Multiselect = false;
    Str Extension;
    Association_sections Sections;
    int32_t Current_section = -1;
    DynAStr Known_programs;
    Str File_path;
    bool Updating = false;
    bool Own_list_shown = false;

    void Init() override;
    void Release_fields() override;
    void On_show() override;
    void On_click() override;
    void On_double_click() override;
    void On_mouse_down() override;
    void On_change() override;
    bool Is_control_disabled() override;
    bool Is_control_hidden() override;
    bool Is_column_hidden(const Str& name) override;
    void On_select() override;

    static void Read_associations(Association_sections& sections, const Str& path);
    // False when the file could not be written (the reason in the recent errors).
    static bool Write_associations(const Association_sections& sections, const Str& path);
    int32_t Current_section_index() const { return Current_section; }

    void Prepare();
    void Show_application();
    void Order_applications();
    void Apply_to_color_group();
    // Known-programs mode: the program of `row` becomes the only application
    // of a new section for this key, and the list shows it.
    void Adopt_program(int64_t row);
    // Appends `program` as a new application (the picker's answer).
    void Add_program(const Str& program);
    // The application at the list's first selected row (a new one when none).
    St_application_assoc__C_Open_by Selected_application();
    int64_t Selected_row();

private:
    void Fill_list();
    void Save_sections();
    void Take_options();
    void Delete_selected();
    void Select_another();
    Applications_array Current_applications();
    void Set_current_applications(const Applications_array& apps);
};
