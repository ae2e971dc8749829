/*
 * Two prompt forms, one for a folder that already exists and one for a failed file operation, plus
 * helpers that load and save a window's placement. Each form builds its controls in Init, and on
 * every show it clears its answer and applies zoom and colour through the hosts reached from the
 * main window. A click on an answer button stores a word in Answer_text and hides the form, so the
 * answer outlasts the closing. Texts set through the setters stay until they are set again.
 */
#include "fileops/ask_merge_error.h"

#include <string_view>

#include "base/text/ui_text_ids.h"
#include "content/settings_root.h"
#include "draw/colors.h"
#include "fileops/copy_move_records.h"
#include "fileops/prompt_host.h"
#include "panel/panel_host.h"

KX_DEFINE(C_Ask_merge)
KX_DEFINE(C_Ask_error)

void Prompt_host::Color_prompt(const Ref<C_Form>& prompt, int64_t background) {
    prompt->Set_colors(Color_value(0xff000000), background);
}
void Prompt_host::Paint_marked(const Ref<C_Preview>& preview, const Ref<C_Canvas>& canvas, const St_rect& area) {
    preview->Paint_logged(canvas, area);
}
void Prompt_host::Drag_marked(const Ref<C_Preview>& preview, const St_point& at, int64_t button) {
    preview->Mouse_move(at, button);
}

// An empty result means that there is no session to store under, and both placement functions then
// do nothing. Otherwise the name is joined on: session "a" and name "b" give "a\b".
Str File_window_section(const Weak<C_Form>& main_window, const char* name) {
    const Str session = Host_handle<Prompt_host>(main_window)->Session_section();
    return session.Empty() ? Str() : session + "\\" + name;
}

void Load_file_window_placement(const Ref<C_Form>& window, const Weak<C_Form>& main_window, const char* name) {
    const Str section = File_window_section(main_window, name);
    if (section.Empty()) return;
    // While this counter is above zero Save_file_window_placement returns at once, so a save set
    // off by the loading cannot overwrite the stored geometry. It must drop again on an exception
    // too, or the window would never save its placement afterwards.
    ++window->creating;
    try {
        window->Load_geometry(Str(kSettings_root), section, "*");
    } catch (...) {
        --window->creating;
        throw;
    }
    --window->creating;
}

void Save_file_window_placement(const Ref<C_Form>& window, const Weak<C_Form>& main_window, const char* name) {
    if (window->creating) return;
    const Str section = File_window_section(main_window, name);
    if (!section.Empty()) window->Save_geometry(Str(kSettings_root), section, "*");
}

// Sizes are worked out from fixed base values, not from the current ones, so repeated shows do not
// add up: a scale of 1.5 gives font size 15 and rows of 60 each time. Only the rows named by the
// caller get a new height.
void Prompt_show_setup(const Ref<C_Form>& prompt, const Weak<C_Form>& main_window,
                       std::initializer_list<const char*> rows, int64_t background) {
    const double scale = Host_handle<Panel_host>(main_window)->Zoom_scale();
    for (const Ref<C_Control>& c : prompt->controls) c->Set_font_size(10 * scale);
    for (const char* row : rows) prompt->Set_column_height(Str(row), 40 * scale);
    Host_handle<Prompt_host>(main_window)->Color_prompt(prompt, background);
}

namespace {

const Str& Merge_text(std::string_view key) { return Ui_text(std::string_view("Ask_merge"), key); }
const Str& Error_text(std::string_view key) { return Ui_text(std::string_view("Ask_error"), key); }

// Labels as wide as the column, each on its own line.
St_sizes_col__C_Form Full_width_labels() {
    St_sizes_col__C_Form s = C_Form::New_sizes_col();
    s.spacing = -3;
    return s;
}

St_sizes_col__C_Form Row(double size) {
    St_sizes_col__C_Form s = C_Form::New_sizes_col();
    s.size = size;
    return s;
}

}  // namespace

// ---- Folder exists

void C_Ask_merge::Init() {
    C_Form_common::Init();
    // The null object stops here with its control fields unset, which is why the methods below
    // that touch them start with KX_NULL_RETURN.
    if (Is_null_object()) return;
    const Ref<C_Form> self = Ref_of(this);
    Add_column("COL_MAIN", 0, Full_width_labels());
    Message_label = New_label(self, Merge_text("dir_already_exists"));
    Dir_label = New_label(self, "LABEL_DIR");
    Dir_label->Set_text(Str());
    Dummy_label = New_label(self, "LABEL_DUMMY");
    Dummy_label->Set_text(Str());
    Add_column("COL_BUTTONS", 4, Row(40));
    Set_column_arrangement(4);
    // The names "MERGE", "SKIP" and "CANCEL" are compared in On_click and become the answer
    // itself, so a rename has to be made in both places.
    Merge_button = New_button(self, "MERGE", Merge_text("Merge"));
    Merge_button->Make_default();
    Skip_button = New_button(self, "SKIP", Merge_text("Skip"));
    Cancel_button = New_button(self, "CANCEL", Merge_text("Cancel"));
    Cancel_button->Make_cancel();
    // Its own line above the buttons (beside a label it would read as that label's value).
    Add_column("COL_FOR_ALL", 4, Row(24));
    Set_column_arrangement(5);
    For_all = New_checkbox(self, "FOR_ALL_DIRS", Merge_text("Same_answer"));
    Set_size(0, 400, 150);
    Set_caption(Merge_text("DirExists"));
    Set_taskbar_button(true);
}

void C_Ask_merge::Release_fields() {
    Dummy_label = Dir_label = Message_label = Ref<C_Label>();
    Merge_button = Skip_button = Cancel_button = Ref<C_Button>();
    For_all = Ref<C_Checkbox>();
    C_Form_common::Release_fields();
}

void C_Ask_merge::On_show() {
    KX_NULL_RETURN();
    // Clears the answer of the previous show, so an old one is not taken for a new one. It also
    // wipes an answer given to Preset_answer before the show.
    Answer_text = Str();
    Prompt_show_setup(Ref_of<C_Form>(this), Main_window, {"COL_BUTTONS"},
                      Color_average(Color_value(0xffc0c0c0), Color_value(0xffffff00)));
    C_Form_common::On_show();
}

bool C_Ask_merge::On_close_query() {
    // Closing is allowed and leaves Answer_text as it was, which is empty unless a button or
    // Preset_answer has filled it since the show.
    KX_NULL_RETURN(true);
    return true;  // only a button answers
}

void C_Ask_merge::On_click() {
    KX_NULL_RETURN();
    // The view below points into this string, so the local copy has to live as long as `name` is
    // used.
    const Str event = Event_name();
    const std::string_view name = event.View();
    if (name != "MERGE" && name != "SKIP" && name != "CANCEL") return C_Form_common::On_click();
    // Stored before Hide, so that code reacting to the hiding already finds the answer.
    Answer_text = event;
    Hide();
}

bool C_Ask_merge::On_key_down() {
    KX_NULL_RETURN(false);
    // Ctrl+A flips the "same answer" box from the keyboard. The base class still sees the key, but
    // its result is dropped and false is returned in either case.
    if (key_info.key_code == 65 && key_info.ctrl) For_all->Set_checked(!For_all->Checked());
    C_Form_common::On_key_down();
    return false;
}

void C_Ask_merge::Preset_answer(const Str& answer) {
    KX_NULL_RETURN();
    Answer_text = answer;
}

bool C_Ask_merge::For_all_checked() {
    KX_NULL_RETURN(false);
    return For_all->Checked();
}

void C_Ask_merge::Set_message(const Str& text) {
    KX_NULL_RETURN();
    Message_label->Set_text(text);
}

void C_Ask_merge::Set_path_text(const Str& text) {
    KX_NULL_RETURN();
    Dir_label->Set_text(text);
}

// ---- Error

void C_Ask_error::Init() {
    C_Form_common::Init();
    if (Is_null_object()) return;
    const Ref<C_Form> self = Ref_of(this);
    Add_column("COL_MAIN", 0, Full_width_labels());
    Message_memo = New_memo(self, "LABEL_MESSAGE", 2);
    Message_memo->Set_text(Error_text("Error_copy_file"));
    Message_memo->Set_stretch(true);
    File_label = New_label(self, "LABEL_FILE");
    File_label->Set_text(Str());
    Dummy_label = New_label(self, "LABEL_DUMMY");
    Dummy_label->Set_text(Str());
    Add_column("COL_BUTTONS", 4, Row(40));
    Set_column_arrangement(4);
    // This button is named "OK" but answers "RETRY"; On_click does the translation.
    Retry_button = New_button(self, "OK", Error_text("Retry"));
    Retry_button->Make_default();
    // Retry goes into both rule lists because Is_control_disabled and Is_control_hidden each have
    // a case for it. Ignore has only a hiding rule, and Skip and Cancel have none here.
    disable_rule_controls.Append(Retry_button);
    hide_rule_controls.Append(Retry_button);
    Ignore_button = New_button(self, "IGNORE", Error_text("Ignore"));
    hide_rule_controls.Append(Ignore_button);
    Skip_button = New_button(self, "SKIP", Error_text("Skip"));
    Cancel_button = New_button(self, "CANCEL", Error_text("CancelEsc"));
    Cancel_button->Make_cancel();
    Set_size(0, 600, 100);
    Set_caption(Error_text("ErrorCap"));
    Set_taskbar_button(true);
    Fit_height();
}

void C_Ask_error::Release_fields() {
    Message_memo = Ref<C_Memo>();
    File_label = Dummy_label = Ref<C_Label>();
    Retry_button = Ignore_button = Skip_button = Cancel_button = Ref<C_Button>();
    C_Form_common::Release_fields();
}

void C_Ask_error::On_show() {
    KX_NULL_RETURN();
    Answer_text = Str();
    Prompt_show_setup(Ref_of<C_Form>(this), Main_window, {"COL_BUTTONS"},
                      Color_average(Color_value(0xffc0c0c0), Color_value(0xff0000ff)));
    // Error_kind and No_retry may differ from the last show, so the rules are applied again before
    // the focus is chosen below; that choice tests whether Retry is shown and enabled.
    Update_controls();
    C_Form_common::On_show();
    // Not the message: Enter is the Retry button's, when it is offered.
    Focus_control(Retry_button->Is_shown() && Retry_button->Is_enabled() ? Retry_button : Skip_button);
}

bool C_Ask_error::On_close_query() {
    KX_NULL_RETURN(true);
    return true;  // only a button answers
}

void C_Ask_error::On_click() {
    KX_NULL_RETURN();
    const Str event = Event_name();
    const std::string_view name = event.View();
    if (name == "OK")
        Answer_text = Str("RETRY");
    else if (name == "IGNORE" || name == "SKIP" || name == "CANCEL")
        Answer_text = event;
    else
        return C_Form_common::On_click();
    Hide();
}

bool C_Ask_error::Is_control_disabled() {
    KX_NULL_RETURN(false);
    // The rule is asked for one control at a time, with event_sender naming the control in
    // question. No_retry greys out Retry but does not hide it.
    if (event_sender.Get() == Retry_button.Get()) return No_retry;
    return C_Form_common::Is_control_disabled();
}

bool C_Ask_error::Is_control_hidden() {
    KX_NULL_RETURN(false);
    const QX9_object* c = event_sender.Get();
    // Retry and Ignore are offered only when the disk is full. With any other error kind Skip and
    // Cancel remain, and On_show puts the focus on Skip.
    if (c == Retry_button.Get() || c == Ignore_button.Get()) return Error_kind != NO_SPACE_ON_DISK;
    return C_Form_common::Is_control_hidden();
}

void C_Ask_error::Preset_answer(const Str& answer) {
    KX_NULL_RETURN();
    Answer_text = answer;
}

void C_Ask_error::Set_message(const Str& text) {
    KX_NULL_RETURN();
    // Replaces the general copy error text that Init put in the memo; On_show does not bring that
    // text back.
    Message_memo->Set_text(text);
}

void C_Ask_error::Set_path_text(const Str& text) {
    KX_NULL_RETURN();
    File_label->Set_text(text);
}
