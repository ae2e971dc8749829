// The rename dialog's window: controls, keys, mouse and the painted editor.
#include "fileops/rename.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/files/files.h"
#include "base/system/os_calls.h"
#include "base/system/volumes.h"
#include "base/text/text.h"
#include "base/text/ui_text_ids.h"
#include "draw/canvas.h"
#include "draw/colors.h"
#include "draw/font.h"
#include "gui/native/clipboard.h"
#include "panel/panel_host.h"

KX_DEFINE(C_Rename)

namespace {

// Below the top byte the colours run blue, green, red: 0xFF0000FF is red, 0xFFFF0000 is blue, and
// the orange 0xFF3399FF holds blue 33, green 99, red FF.
constexpr int64_t kEditor_white = 0xFFFFFFFF;
constexpr int64_t kEditor_black = 0xFF000000;
constexpr int64_t kEditor_red = 0xFF0000FF;
constexpr int64_t kEditor_dark_blue = 0xFF800000;
constexpr int64_t kEditor_orange = 0xFF3399FF;
constexpr int64_t kEditor_blue = 0xFFFF0000;

// Null means Drive_file_system is asked. Start_folder_read copies the pointer before its job
// starts, so the job does not read this global from its own thread, and a source set during a read
// counts from the next one.
C_Rename::File_system_of g_file_system_of = nullptr;

#define KX_RENAME_TEXT(key) Ui_text(Ui_id("Rename_files_directories", key))

// The modified time of an entry, the link itself for a link; zero when it
// can't be read.
Date_time Read_modified(const Str& path) {
    struct stat st {};
    if (kx_os::Fstatat(AT_FDCWD, path, &st, AT_SYMLINK_NOFOLLOW) != 0) return Date_time();
    return Date_time_from_unix(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
}

}  // namespace

void C_Rename::Set_file_system_source(File_system_of source) { g_file_system_of = source; }

void C_Rename::Init() {
    C_Dialog_common::Init();
    if (Is_null_object()) return;
    Build_window();
    Set_caption(KX_RENAME_TEXT("Rename_files"));
}

void C_Rename::Build_window() {
    const Ref<C_Form> self = Ref_of(this);
    Add_column("COL_A", 0, New_sizes_col());
    Editor = C_Paint_lines::Create_in_form(self, "EDIT", "VF");
    Editor->Set_stretch(true);
    Editor->Set_font_name("Courier New");
    Editor->Set_font_size(12);
    Memo = New_memo(self, "MEMO", 2);
    Memo->Set_stretch(true);
    Memo->Set_font_name("Courier New");
    Memo->Set_font_size(12);
    // The two controls listed here are those Is_control_hidden tests, and the ones put in
    // disable_rule_controls are those Is_control_disabled tests. A control given a new rule needs
    // both its entry here and its branch there.
    hide_rule_controls.Append(Editor);
    hide_rule_controls.Append(Memo);
    Reason_label = New_control<C_Label>(self, "LABEL_REASON");
    // This timer and Read_timer start disabled and are switched on for one job each: moving the
    // focus after a key, and polling the folder read. Blink_timer runs from the start.
    Refocus_ok_timer = New_timer_disabled(self, "TIMER_REFOCUS", 100);
    Read_timer = New_timer_disabled(self, "TIMER_READ", 50);
    Blink_timer = New_timer(self, "TIMER_BLINK", 1000);
    Add_column("COL_B", 4, New_sizes_col());
    Set_column_arrangement(4);
    Ok_button = New_button(self, "OK", KX_RENAME_TEXT("OK"));
    Ok_button->Make_default();
    disable_rule_controls.Append(Ok_button);
    Cancel_button = New_button(self, "CANCEL", KX_RENAME_TEXT("Cancel"));
    Cancel_button->Make_cancel();
    St_sizes_col__C_Form right = New_sizes_col();
    right.size = 140;
    Add_column("COL_1", 2, right);
    Numbers_box = New_checkbox(self, "NUMBERS_NNN", KX_RENAME_TEXT("UseNNNasNum"));
    Numbers_box->Set_checked(true);
    disable_rule_controls.Append(Numbers_box);
    Start_label = New_label(self, KX_RENAME_TEXT("Start_enum_from"));
    Start_edit = New_edit(self, "INITIAL_NUM");
    Start_edit->Set_text("1");
    disable_rule_controls.Append(Start_edit);
    Date_button = New_button(self, "DATE", KX_RENAME_TEXT("Date"));
    Time_button = New_button(self, "TIME", KX_RENAME_TEXT("Time"));
    Time12_button = New_button(self, "12H_TIME", KX_RENAME_TEXT("H12time"));
    Modified_button = New_button(self, "MODIFIED", KX_RENAME_TEXT("Modified"));
    disable_rule_controls.Append(Modified_button);
    Set_size(0, 500, 200);
}

void C_Rename::Release_fields() {
    Editor = Ref<C_Paint_lines>();
    Memo = Ref<C_Memo>();
    Ok_button = Cancel_button = Date_button = Time_button = Time12_button = Modified_button = Ref<C_Button>();
    Refocus_ok_timer = Blink_timer = Read_timer = Ref<C_Timer>();
    // The job tests Go_on before each name, so a stop takes effect between two Read_modified
    // calls, not inside one. The stop has to be requested before the handle is replaced on the
    // next line.
    folder_read_.Request_stop();  // a read hung on a mount ends by itself
    folder_read_ = Job<Rename_folder_read>();
    Numbers_box = Ref<C_Checkbox>();
    Start_label = Reason_label = Ref<C_Label>();
    Start_edit = Ref<C_Edit>();
    Model = kx_rename::Rename_editor();
    C_Dialog_common::Release_fields();
}

// Fills the Model, starts the folder read and then blocks in Run_modal until the dialog closes.
// The Model has to be complete before that, because On_show prepares it and sizes the editor from
// its names. After "OK" the Model holds the result that Close_ok built.
bool C_Rename::Run_for(const Str& folder, const DynAStr& old_names, const DynAStr& present,
                       const std::vector<Date_time>& modified, const Ref<C_Form>& run_owner) {
    KX_NULL_RETURN(false);
    KX_HOLD_SELF();
    Owner = run_owner;
    const Host_ref host = Host_of(Owner);
    Zoom = host.Is_null() ? 1.0 : host->Zoom_scale();
    Panel_options options;
    host->Fill_panel_options(options);
    All_bold = options.All_bold;
    Model.Folder = folder;
    Model.Old_names = old_names.Clone();
    // A folder's name is taken whether the new name carries the folder's
    // mark or not: a file can't take it either, and the rename would refuse.
    Model.Present_names = present.Clone();
    // For "docs/" this adds "docs" beside it. The size test keeps a bare "/" from adding an empty
    // name. The loop walks `present` and appends to its clone, so the list being walked does not
    // grow.
    for (const Str& p : present)
        if (p.View().size() > 1 && p.View().back() == '/') Model.Present_names.Append(Str(p.View().substr(0, p.View().size() - 1)));
    // Set before Start_folder_read, which compares the number of times with the number of names to
    // decide whether the job must read them.
    Model.Modified_times = modified;
    Start_folder_read();
    const Str result = Run_modal(run_owner);
    return result == "OK";
}

// Moves the slow questions (file system type and modified times) off the window's thread. The job
// works on its own copies of the folder, the names and the source, posts one Rename_folder_read,
// and touches neither the Model nor a control; Take_folder_read does that later on the timer.
void C_Rename::Start_folder_read() {
    KX_NULL_RETURN();
    // Until the job answers the folder counts as a Linux one and OK waits.
    Model.Rules = kx_rename::Rules_for_file_system("");
    const std::string folder = Model.Folder.Text();
    std::vector<std::string> names;
    // With 3 names and 2 times given, all 3 names are read again; with 3 times the list stays
    // empty and the job asks for the file system type alone.
    if (Model.Modified_times.size() < size_t(Model.Old_names.Count()))
        for (const Str& n : Model.Old_names) names.push_back(n.Text());
    const File_system_of source = g_file_system_of;
    folder_read_ = Job<Rename_folder_read>::Start(Job_lane_of_path(folder), [folder, names, source](
                                                                            Job_context<Rename_folder_read>& c) {
        Rename_folder_read r;
        r.file_system = (source != nullptr ? source(Str(folder)) : Drive_file_system(Str(folder))).Text();
        std::string prefix = folder;
        // "/home/a" becomes "/home/a/" while "/" stays as it is. An empty folder gets no slash,
        // which would turn its names into paths at the root.
        if (!prefix.empty() && prefix.back() != '/') prefix += '/';
        for (const std::string& n : names) {
            // Leaving here skips the Post, so a half-read set of times does not reach the Model.
            if (!c.Go_on()) return;
            r.modified.emplace_back(n, Read_modified(Str(prefix + n)));
        }
        c.Post(std::move(r));
    });
    Read_timer->Set_enabled(true);
}

// Called at each tick of Read_timer and does nothing until the job has ended. It then drops the
// job, stops the polling, puts the rules and times into the Model, and has the controls updated so
// that OK is judged by the real file system's rules.
void C_Rename::Take_folder_read() {
    KX_NULL_RETURN();
    KX_HOLD_SELF();
    if (folder_read_.Is_null() || !folder_read_.Is_ended()) return;
    std::vector<Job_result<Rename_folder_read>> read = folder_read_.Take_all();
    folder_read_ = Job<Rename_folder_read>();
    Read_timer->Set_enabled(false);
    for (const Job_result<Rename_folder_read>& r : read) {
        Model.Rules = kx_rename::Rules_for_file_system(r.value.file_system);
        // No times were asked for, so the caller's stay. Going on would look up each name in an
        // empty map and replace its time with a zero one.
        if (r.value.modified.empty()) continue;
        // In the model's order, which its preparation may have sorted.
        std::unordered_map<std::string, Date_time> by_name(r.value.modified.begin(), r.value.modified.end());
        std::vector<Date_time> times;
        // If the job read b then a, and the Model now lists a then b, looking up by name gives a's
        // time first. Copying by position would swap them. A name the job did not bring gets a
        // zero time.
        for (const Str& n : Model.Old_names) {
            const auto it = by_name.find(n.Text());
            times.push_back(it == by_name.end() ? Date_time() : it->second);
        }
        Model.Modified_times = times;
    }
    Editor->Invalidate();
    Update_controls();
}

// Copies the controls' state into the Model, which is not told of edits as they happen. Call it
// before asking the Model for changes, errors or a result, or the answer is about older input.
// With several names the memo is hidden, so its text is left out.
void C_Rename::Read_controls() {
    Model.Numbering = Numbers_box->Checked();
    Model.Start_text = Start_edit->Text();
    if (Model.Is_single()) Model.Memo_text = Memo->Text();
}

// The one test behind the OK button's state, a click on it and Enter, so that the keyboard can't
// confirm what the button refuses.
bool C_Rename::Ok_enabled() {
    KX_NULL_RETURN(false);
    if (Reading_folder()) return false;
    Read_controls();
    return Model.Has_changes() && !Model.Has_errors();
}

// Answers "" when nothing was changed or nothing is wrong. Otherwise it judges a copy of the Model
// without the folder's present names: "b.txt" that exists there is an error in the Model but not
// in the copy, so the message speaks of a clash; "a/b" is an error in both, so it speaks of a bad
// name.
Str C_Rename::Refusal() {
    KX_NULL_RETURN(Str());
    Read_controls();
    if (!Model.Has_changes() || !Model.Has_errors()) return Str();
    // The same names against an empty folder tell a clash from a bad name.
    kx_rename::Rename_editor alone = Model;
    // Both fields get new arrays instead of being emptied in place, so the Model's own lists stay
    // whole even if a copied DynAStr shares its contents.
    alone.Present_names = DynAStr();
    alone.New_names = DynAStr();
    const bool bad_anyway = alone.Has_errors();
    if (Model.Is_single()) {
        if (bad_anyway) {
            std::string why = "A name can't be empty, \".\" or \"..\", or hold \"/\"";
            if (Model.Rules.windows_chars) why += " or any of : < > * ? | \\ here";
            return Str(why);
        }
        // Builds the result in the copy, so that the name can be quoted in the message without
        // changing the Model's New_names while the user still types.
        alone.Build_result();
        return Str("\"" + Visible_name(alone.New_names.Get(0).View()).Text() + "\" exists in this folder");
    }
    // Rows that repeat one another still fail without the folder's names, so they fall under the
    // first text and not under the clash.
    return Str(bad_anyway ? "Red rows: names that repeat or can't be used" : "Red rows: names that exist in this folder");
}

void C_Rename::On_show() {
    KX_NULL_RETURN();
    KX_HOLD_SELF();
    // Sizes are set at each show, not in Build_window, because Run_for sets Zoom for each run: at
    // 1.5 a font of 10 becomes 15. An exception in this block is logged and the base On_show still
    // runs.
    try {
        for (const Ref<C_Control>& c : {Ref<C_Control>(Editor), Ref<C_Control>(Ok_button),
                                        Ref<C_Control>(Cancel_button), Ref<C_Control>(Numbers_box),
                                        Ref<C_Control>(Start_label), Ref<C_Control>(Start_edit),
                                        Ref<C_Control>(Date_button), Ref<C_Control>(Time_button),
                                        Ref<C_Control>(Time12_button), Ref<C_Control>(Modified_button)})
            c->Set_font_size(10 * Zoom);
        Memo->Set_font_size(12 * Zoom);
        Set_column_height("COL_B", 30 * Zoom);
        // Comes before the memo is filled and the lines are counted, since it may set or reorder
        // what they show.
        Model.Prepare();
        if (Model.Is_single()) {
            Memo->Set_text(Model.Memo_text);
            Focus_control(Memo);
        } else {
            // Has to equal the row height `h` in Paint_editor; otherwise the scroll range and the
            // painted rows drift apart.
            Editor->Set_line_height(18 * Zoom);
            Editor->Set_line_count(Model.Old_names.Count());
            Editor->Set_current_line(0);
            Editor->Set_first_visible_line(0);
            Editor->Set_caret_x(-4);  // the editor paints its own caret
            Focus_control(Editor);
        }
    } catch (const std::exception& e) {
        Error_log_add(e);
    }
    C_Dialog_common::On_show();
}

// Callers check Ok_enabled first. The result is built before the close, so it is ready in the
// Model when Run_for returns.
void C_Rename::Close_ok() {
    Read_controls();
    Model.Build_result();
    Close_with("OK");
}

void C_Rename::On_click() {
    KX_NULL_RETURN();
    KX_HOLD_SELF();
    try {
        const Str name = Event_name();
        if (name == "OK") {
            // Tested again at the click, so the answer rests on the present input and not on the
            // state the button was last drawn with.
            if (Ok_enabled()) Close_ok();
            return;
        }
        if (name == "CANCEL") {
            Read_controls();
            Model.Build_result();
            Close_with("CANCEL");
            return;
        }
        if (name == "NUMBERS_NNN") {
            Editor->Invalidate();  // the numbers the rows show change
            Update_controls();
            return;
        }
        if (name == "DATE" || name == "TIME" || name == "12H_TIME" || name == "MODIFIED") {
            if (name == "MODIFIED" && Reading_folder()) return;  // the times are on their way
            Read_controls();
            // The control's own name tells Insert_stamp which stamp to put in, so changing one of
            // these ids in Build_window means changing it in the Model too.
            Model.Insert_stamp(name.View());
            Editor->Invalidate();
            Update_controls();
            return;
        }
    } catch (const std::exception& e) {
        Error_log_add(e);
        return;
    }
    C_Dialog_common::On_click();
}

void C_Rename::On_change() {
    KX_NULL_RETURN();
    const Str name = Event_name();
    // The editor needs no repaint here: the memo is in use for a single name, when the editor is
    // hidden.
    if (name == "MEMO") Update_controls();
    if (name == "INITIAL_NUM" || name == "NUMBERS_NNN") {
        Editor->Invalidate();
        Update_controls();
    }
    C_Dialog_common::On_change();
}

void C_Rename::On_timer() {
    KX_NULL_RETURN();
    KX_HOLD_SELF();
    if (event_sender.Get() == Blink_timer.Get()) {
        // Flips between 0 and 1; Paint_cell swaps the two colours of the caret on it.
        Blink_phase = 1 - Blink_phase;
        Editor->Invalidate();
        return;
    }
    if (event_sender.Get() == Read_timer.Get()) {
        Take_folder_read();
        return;
    }
    if (event_sender.Get() == Refocus_ok_timer.Get()) {
        // Switched off first, which makes it fire once for each time On_key_down enables it.
        Refocus_ok_timer->Set_enabled(false);
        Focus_control(Ok_button);
        return;
    }
    C_Dialog_common::On_timer();
}

void C_Rename::On_resize() {
    KX_NULL_RETURN();
    Editor->Invalidate();
    C_Dialog_common::On_resize();
}

// Enter and Escape are settled here for both modes. With several names the other keys go to
// Model.Key, which edits the selection shared by the rows, and then on to the base class; with a
// single name they go straight to the base class.
bool C_Rename::On_key_down() {
    KX_NULL_RETURN(false);
    KX_HOLD_SELF();
    try {
        const St_key_info__C_Form key = key_info;
        if (key.key_code == 13) {
            // Enter confirms, also from the memo: it never puts a line break
            // into the name, and a refused name stays with its reason shown.
            key_info.swallow_unhandled = 1;
            if (Ok_enabled()) Close_ok();
            return false;
        }
        if (key.key_code == 27) {
            Close_with("CANCEL");
            return true;
        }
        if (!Model.Is_single()) {
            Read_controls();
            Str paste;
            // The clipboard is read for Ctrl+V alone, so other keys reach the Model with an empty
            // paste.
            if (key.ctrl && key.key_code == 'V') {
                paste = Clipboard_get_text();
                // The bytes last copied here, while the clipboard still holds
                // them: a name's bytes that are not UTF-8 survive the trip.
                if (!copied_bytes_.Empty() && paste == copied_as_read_) paste = copied_bytes_;
            }
            Str copy;
            const bool repaint = Model.Key(key.key_code, key.shift != 0, key.ctrl != 0, paste, &copy);
            if (key.ctrl && key.key_code == 'C') {
                Clipboard_set_text(copy);
                copied_bytes_ = copy;
                // Read back at once to learn what the clipboard makes of the bytes. If a name's
                // odd byte comes back as some other character, a later paste returns that same
                // altered text, matches this field, and is replaced by the bytes in copied_bytes_.
                // Text copied elsewhere differs and is pasted as it comes.
                copied_as_read_ = Clipboard_get_text();
            }
            if (repaint) {
                // An edit made while Cancel has the focus moves the focus to OK, through the timer
                // and so after this key has been handled.
                if (Focused_control().Get() == static_cast<C_Control*>(Cancel_button.Get()))
                    Refocus_ok_timer->Set_enabled(true);
                Editor->Invalidate();
                Update_controls();
            }
        }
    } catch (const std::exception& e) {
        Error_log_add(e);
    }
    return C_Dialog_common::On_key_down();
}

bool C_Rename::On_key_press() {
    KX_NULL_RETURN(false);
    KX_HOLD_SELF();
    // Characters typed into the memo or the start number belong to those controls; the Model takes
    // only what is typed in the editor.
    if (Model.Is_single() || event_sender.Get() != static_cast<C_Control*>(Editor.Get()))
        return C_Dialog_common::On_key_press();
    try {
        Read_controls();
        const bool taken = Model.Typed(key_info.key_text, key_info.ctrl != 0);
        Editor->Invalidate();
        Update_controls();
        return taken;
    } catch (const std::exception& e) {
        Error_log_add(e);
        return true;
    }
}

void C_Rename::On_mouse_down() {
    KX_NULL_RETURN();
    if (event_sender.Get() == static_cast<C_Control*>(Editor.Get()) && Mouse_button() == 1) {
        // Turns a window position into the editor's scrolled content, where Paint_editor stored
        // the cells' left edges: mouse 130, editor at 10, scrolled by 40 gives 160. The row is not
        // passed on, because the caret and the selection apply to the same place in each row.
        Model.Press_at(Mouse_position().x - Editor->Bounds().x + Editor->Visible_rect().x);
        Editor->Invalidate();
    }
    C_Dialog_common::On_mouse_down();
}

void C_Rename::On_mouse_move() {
    KX_NULL_RETURN();
    // The sender is not tested, so a drag goes on when the mouse leaves the editor. On_mouse_up
    // likewise ends it over whatever control it arrives.
    if (Model.Dragging) {
        Model.Drag_to(Mouse_position().x - Editor->Bounds().x + Editor->Visible_rect().x);
        Editor->Invalidate();
    }
    C_Dialog_common::On_mouse_move();
}

void C_Rename::On_mouse_up() {
    KX_NULL_RETURN();
    Model.Dragging = false;
    C_Dialog_common::On_mouse_up();
}

bool C_Rename::On_mouse_wheel() {
    KX_NULL_RETURN(false);
    const double delta = -Wheel_delta();
    auto n = static_cast<int64_t>(std::trunc(delta * 12));
    // A Wheel_delta of 0.25 gives -3, three rows up. One of 0.05 gives -0.6, which is cut to 0, so
    // this line makes it one row.
    if (n == 0) n = delta > 0 ? 1 : -1;
    const int64_t first = Editor->First_visible_line();
    const int64_t last = Editor->Line_count() - Editor->Visible_line_count() + 1;
    // With 30 rows and 10 visible the first row may go up to 21. With 5 rows `last` is -4, and the
    // outer max brings the result to 0. At either end nothing moves and the base class gets the
    // wheel.
    const int64_t f = std::max<int64_t>(0, std::min(first + n, last));
    if (f == first) return C_Dialog_common::On_mouse_wheel();
    Editor->Set_first_visible_line(f);
    Editor->Invalidate();
    Editor->Set_current_line(f);
    return true;
}

bool C_Rename::Is_column_hidden(const Str& name) {
    KX_NULL_RETURN(false);
    return name == "COL_1" && Model.Is_single();
}

bool C_Rename::Is_control_hidden() {
    KX_NULL_RETURN(false);
    const QX9_object* c = event_sender.Get();
    if (c == Editor.Get()) return Model.Is_single();
    if (c == Memo.Get()) return !Model.Is_single();
    return false;
}

// Asking for OK's state also writes Reason_label, so the explanation and the button change
// together. Both Refusal and Ok_enabled read the controls anew.
bool C_Rename::Is_control_disabled() {
    KX_NULL_RETURN(false);
    const QX9_object* c = event_sender.Get();
    if (c == Ok_button.Get()) {
        // The state of OK is asked after every change: the reason follows it.
        const Str why = Refusal();
        // The label is touched only when the reason differs, as this question comes after each
        // change and mostly has the same answer.
        if (Reason_label->Text() != why) {
            const Host_ref host = Host_of(Owner);
            Reason_label->Set_text_color(host.Is_null() ? Color_value(kEditor_red)
                                                        : host->Theme_fore_color(Color_value(kEditor_red)));
            Reason_label->Set_text(why);
        }
        return !Ok_enabled();
    }
    if (c == Numbers_box.Get() || c == Start_edit.Get()) return Model.Old_names.Count() <= 1;
    if (c == Modified_button.Get()) return Reading_folder();
    return false;
}

// ---- Painting

void C_Rename::On_paint_control() {
    KX_NULL_RETURN();
    KX_HOLD_SELF();
    if (event_sender.Get() == static_cast<C_Control*>(Editor.Get())) {
        try {
            Paint_editor();
        } catch (const std::exception& e) {
            Error_log_add(e);  // the editor shows what was painted so far
        }
        return;
    }
    C_Dialog_common::On_paint_control();
}

// Paints one cell in layers: background, fade, outline, text with its selection, then the caret.
// `current` means that the cell's column is the one being edited, so the selection and caret
// appear in each painted row. Coordinates are those of the scrolled content, since Paint_editor
// has moved the origin.
void C_Rename::Paint_cell(C_Canvas& canvas, const Rect& cell, const Str& text, bool current, int64_t color,
                          bool fade) {
    const Host_ref host = Host_of(Owner);
    const int64_t back = host->Theme_back_color(Color_value(kEditor_white));
    const int64_t outline = host->Theme_fore_color(Color_value(kEditor_black));
    const Rect visible = Editor->Visible_rect();
    canvas.Fill_color = back;
    canvas.Pen_color = outline;
    canvas.Rectangle(cell);
    if (fade && cell.x + cell.width > visible.x + visible.width) {
        // A fade at the visible edge says the name goes on.
        const int64_t mean = Color_average(outline, back);
        // Four bands, each 2 wide, end at the visible edge and close in on the mean by half each
        // time. With black on white the mean is about 127 and the bands about 191, 159, 143 and
        // 135, darkest at the edge.
        int64_t band = Color_average(mean, back);
        const double edge = visible.x + visible.width;
        for (int i = 0; i < 4; ++i) {
            canvas.Fill_color = band;
            canvas.Pen_color = band;
            canvas.Rectangle(Rect_make(edge - 8 + 2 * i, cell.y, 2, cell.height));
            band = Color_average(mean, band);
        }
        canvas.Fill_color = back;
    }
    // The outline is drawn again without a fill because the bands have covered part of the first
    // one.
    canvas.Fill_style = CLEAR_BRUSH;
    canvas.Pen_color = outline;
    canvas.Rectangle(cell);
    canvas.Fill_style = SOLID_BRUSH;
    const Rect saved_clip = canvas.Clip_rect;
    // Keeps text, selection and caret off the one-pixel outline. The old clip must be put back at
    // the end, or the next cell on this canvas would be cut to this one.
    canvas.Clip_rect = Rect_make(cell.x + 1, cell.y + 1, cell.width - 2, cell.height - 2);
    const double cw = Model.Char_width;
    const double x = cell.x + 1, y = cell.y + 1;
    // A line break in a name shows as its mark (one character for one, so
    // the selection and the caret stay in place).
    const Str shown = Visible_name(text.View());
    const std::string t(shown.View());
    const bool selected = current && Model.Sel_start < Model.Sel_end;
    canvas.Pen_color = color;
    if (!selected) {
        canvas.Text_out(Point_make(x, y), shown);
    } else {
        // Positions are character counts times the fixed width: with a width of 8, a selection
        // from 2 to 5 is a bar starting 16 into the text and 24 wide. The text is drawn in three
        // pieces so that the middle one can be white on the bar.
        const int64_t a = Model.Sel_start, b = Model.Sel_end;
        canvas.Text_out(Point_make(x, y), Str(kx_rename::Char_sub(t, 0, a)));
        canvas.Fill_color = Color_value(kEditor_dark_blue);
        canvas.Pen_color = Color_value(kEditor_dark_blue);
        canvas.Rectangle(Rect_make(x + double(a) * cw, y, double(b - a) * cw, cell.height - 2));
        canvas.Pen_color = Color_value(kEditor_white);
        canvas.Text_out(Point_make(x + double(a) * cw, y), Str(kx_rename::Char_sub(t, a, b - a)));
        canvas.Pen_color = color;
        canvas.Text_out(Point_make(x + double(b) * cw, y), Str(kx_rename::Char_sub(t, b, kx_rename::Char_count(t))));
        canvas.Fill_color = back;
    }
    if (current) {
        // The caret is one pixel wide, half orange and half blue, and blinking swaps the halves.
        // It therefore shows in both phases, also against the dark selection.
        const double cx = x + double(Model.Caret) * cw;
        const double half = (cell.height - 2) / 2;
        const int64_t upper = Color_value(Blink_phase == 1 ? kEditor_orange : kEditor_blue);
        const int64_t lower = Color_value(Blink_phase == 1 ? kEditor_blue : kEditor_orange);
        canvas.Fill_color = upper;
        canvas.Pen_color = upper;
        canvas.Rectangle(Rect_make(cx, y, 1, half));
        canvas.Fill_color = lower;
        canvas.Pen_color = lower;
        canvas.Rectangle(Rect_make(cx, y + half, 1, half));
        canvas.Fill_color = back;
    }
    canvas.Clip_rect = saved_clip;
}

// Besides painting, this stores the character width and the cells' edges in the Model, so mouse
// positions are judged by the layout last painted. It reads the controls first because the rows
// show the numbering as it is set now.
void C_Rename::Paint_editor() {
    const Ref<C_Canvas> canvas = Editor->Canvas;
    const Host_ref host = Host_of(Owner);
    const Rect visible = Editor->Visible_rect();
    canvas->Fill_color = host->Theme_back_color(Color_value(kEditor_white));
    canvas->Clear();
    canvas->Reset_origin();
    // From here on cells are placed in content coordinates and the canvas shifts them by the
    // scroll position. Clear comes before the shift, and the origin is reset at the end.
    canvas->Move_origin(-visible.x, -visible.y);
    Ref<C_Font> font = C_Font::Create_named("Courier New", 11 * Zoom);
    font->Bold = All_bold ? 1 : 0;
    canvas->Set_font(font);
    Read_controls();
    // One letter is enough to measure, as Courier New gives its characters the same width.
    Model.Char_width = canvas->Text_extent("A").width;
    const double cw = Model.Char_width;
    const double wn = double(Model.Column_width(0)), we = double(Model.Column_width(1));
    const double h = 18 * Zoom;
    // Asked once for the whole list, since a repeated name can be known only by comparing rows.
    const std::vector<bool> bad = Model.Bad_rows();
    const int64_t black = host->Theme_fore_color(Color_value(kEditor_black));
    const int64_t red = host->Theme_fore_color(Color_value(kEditor_red));
    double y = 0;
    for (int64_t r = 0; r < Model.Old_names.Count(); ++r, y += h) {
        // With rows 18 high and the view starting at 40, rows 0 and 1 end at 18 and 36 and are
        // skipped, and row 2 (36 to 54) is painted. `y` advances in the loop's header, so skipped
        // rows still count.
        if (y + h < visible.y) continue;
        if (y > visible.y + visible.height) break;
        const auto [t, e] = Model.Final_row(r);
        const int64_t tc = bad[size_t(r)] ? red : black;
        // The 3 extra pixels are the outline on both sides and the caret after the last character.
        // Twenty characters of width 9 make a cell of 183, and the extension starts at 191,
        // leaving 8 for the dot.
        const Rect name_cell = Rect_make(0, y, wn * cw + 3, h - 2);
        // Overwritten by each painted row with the same values, because the columns have one width
        // for the whole list.
        Model.Name_left = name_cell.x;
        Model.Name_width = name_cell.width;
        Paint_cell(*canvas, name_cell, t, Model.Column == 0, tc, true);
        if (!Model.Is_folder_row(r)) {
            canvas->Pen_color = black;
            canvas->Text_out(Point_make(name_cell.x + name_cell.width + 1, y + 1), ".");
        }
        const Rect ext_cell = Rect_make(name_cell.x + name_cell.width + 8, y, we * cw + 3, h - 2);
        Model.Ext_left = ext_cell.x;
        Model.Ext_width = ext_cell.width;
        const bool name_past_edge = name_cell.x + name_cell.width > visible.x + visible.width;
        // When the name cell already passes the visible edge it has its own fade there, and a
        // second one would be painted over it at the same place.
        Paint_cell(*canvas, ext_cell, e, Model.Column == 1, tc, !name_past_edge);
    }
    canvas->Reset_origin();
}
