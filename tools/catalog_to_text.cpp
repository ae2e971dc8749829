/*
 * Turns the node tree of a folder walk into indented text lines and hands them to the clipboard or
 * to a job that writes a file. Start_listing copies the options into a worker, starts its thread
 * and switches the timer on; each tick calls Poll, which builds the lines once the thread has
 * ended and passes them to Deliver. The timer serves both the walk and a later file write, so
 * Worker_thread and save_ tell which of the two is under way. The worker's nodes are read only
 * after its thread has finished.
 */
#include "tools/catalog_to_text.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "base/files/fs_helpers.h"
#include "base/files/replace_file.h"
#include "base/text/encodings.h"
#include "base/text/text.h"
#include "base/text/ui_text_ids.h"
#include "draw/canvas.h"
#include "draw/colors.h"
#include "draw/font.h"
#include "gui/native/clipboard.h"
#include "panel/directory.h"

KX_DEFINE(C_Catalog_to_text)

namespace {

const Str& Text(int64_t id) { return Ui_text(id); }

int64_t Ms_since(Date_time start) { return static_cast<int64_t>(Date_time_to_ms(Date_time_now()) - Date_time_to_ms(start)); }
#define KX_CAT(key) Text(Ui_id("Catalog_to_text", key))

// The last path component, one trailing "/" removed ("/" stays "/").
Str Last_component(std::string_view path) {
    // "/home/a/" is first cut to "/home/a" and then gives "a". The size test keeps a lone "/" from
    // becoming empty.
    if (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    if (path == "/") return Str(path);
    const size_t slash = path.rfind('/');
    return Str(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// Writes the nodes below one start node depth first, so a folder's line comes directly before
// those of its contents. It holds references only: the nodes, options and line array must outlive
// it.
struct Line_maker {
    const Tree_dir_nodes& nodes;
    const Catalog_options& o;
    DynAStr& lines;

    bool Takes(const St_node__C_Tree_dir& n) const {
        if (o.what == 0) return true;
        return o.what == 1 ? !n.Is_file : n.Is_file;
    }

    void Children(int64_t parent, int64_t depth) {
        for (int64_t child : nodes[parent].Children) {
            const St_node__C_Tree_dir& n = nodes[child];
            if (!Takes(n)) continue;  // skipped with everything below it
            // Four blanks for each level: an entry at depth 2 starts after eight. The indent
            // stands outside the quotes, as it is added before the quoted name.
            std::string line(static_cast<size_t>(depth) * 4, ' ');
            line += Catalog_quoted(Last_component(n.Name.View()), o.quotations).Text();
            if (n.Is_link) line += " \u2192";  // marked as the folder view marks a link
            if (!o.compact) {
                line += '\t';
                line += n.Is_file ? std::string("\t") : KX_CAT("DIRECTORY").Text();
                if (n.Is_file || o.recursive) line += "\t" + C_Directory::Size_text(n.Tree_size).Text();
                line += "\t" + Date_time_to_text(n.Modified).Text();
            }
            lines.Append(Str(std::move(line)));
            // Only folders are descended into, one level deeper. How far this goes is set by the
            // walk's Depth, since nodes that were not read are not in the tree.
            if (!n.Is_file) Children(child, depth + 1);
        }
    }
};

}  // namespace

Str Catalog_visible_name(std::string_view name) {
    // Broken UTF-8 is repaired first, so the file holds what the clipboard does.
    if (Utf8_is_valid(name)) return Visible_name(name);
    return Visible_name(Utf8_repair(name));
}

Str Catalog_quoted(const Str& name, bool quotations) {
    const Str shown = Catalog_visible_name(name.View());
    const std::string_view v = shown.View();
    // The test runs on the visible form, where tabs and line breaks have already been replaced, so
    // a blank or a quote is all that calls for quoting. The name a "b" becomes "a ""b""", and a
    // plain name is returned unchanged.
    if (!quotations || v.find_first_of(" \"") == std::string_view::npos) return shown;
    std::string out = "\"";
    for (const char c : v) out += c == '"' ? std::string("\"\"") : std::string(1, c);
    return Str(out + "\"");
}

DynAStr Catalog_lines(const Tree_dir_nodes& nodes, const Catalog_options& o, bool several, const Str& top_name) {
    DynAStr lines;
    // Contents are indented by one level only when a heading line stands above them: the item's
    // own line with several items, or the top folder's line with include_top. Otherwise they start
    // at the left edge.
    int64_t depth = 0;
    const Str directory_column = o.compact ? Str() : KX_CAT("DIR1");
    if (several) {
        depth = 1;
    } else if (o.include_top) {
        lines.Append(Catalog_quoted(top_name, o.quotations) + directory_column);
        depth = 1;
    }
    Line_maker make{nodes, o, lines};
    for (int64_t i = 0; i < nodes.Count(); ++i) {
        // Nodes with a parent are skipped because Children reaches them through their start node;
        // taking them here too would list them twice.
        if (nodes[i].Parent >= 0) continue;
        if (several) lines.Append(Catalog_quoted(nodes[i].Name, o.quotations) + directory_column);
        make.Children(i, depth);
    }
    return lines;
}

Str Catalog_text(const DynAStr& lines) {
    std::string out;
    for (int64_t i = 0; i < lines.Count(); ++i) {
        // The separator goes before each line but the first, so three lines get two line ends and
        // no lines give an empty text.
        if (i > 0) out += "\r\n";
        out += lines.Get(i).View();
    }
    return Str(std::move(out));
}

// ---- The window.

void C_Catalog_to_text::Init() {
    C_Form_common::Init();
    if (Is_null_object()) return;
    // Build_window runs between this call and End_update; the two must stay paired, so an early
    // return must not be put between them.
    Begin_update();
    Build_window();
    End_update();
}

void C_Catalog_to_text::Build_window() {
    const Ref<C_Form> self = Ref_of(this);
    Add_column("COL_OPTIONS", 0, New_sizes_col());
    Save_dialog = New_save_file_dialog(self, Str());
    Save_dialog->Filter = "Text file (*.txt)|*.txt";
    Save_dialog->Default_extension = "txt";
    // Created switched off. Start_listing enables it for a walk, and Deliver enables it again for
    // a file write.
    Timer_check = New_timer_disabled(self, "TIMER_CHECK", 20);
    Compact = New_checkbox(self, "COMPACT", KX_CAT("Compact"));
    Recursive = New_checkbox(self, "RECURSIVE", KX_CAT("Recursive"));
    Recursive->Set_checked(true);
    Sorted = New_checkbox(self, "SORTED", KX_CAT("Sorted"));
    Sorted->Set_checked(true);
    Dirs1st = New_checkbox(self, "DIRS1ST", KX_CAT("Dirs1st"));
    Include_top = New_checkbox(self, "INCLUDE_TOP", KX_CAT("IncludeTop"));
    Include_top->Set_checked(true);
    Quotations = New_checkbox(self, "QUOTATIONS", KX_CAT("Quotations"));
    Quotations->Set_checked(true);
    What = New_combo(self, "WHAT", Str());
    St_sizes_col__C_Form progress = New_sizes_col();
    progress.size = 60;
    Add_column("COL_PROGRESS", 2, progress);
    P_progress = C_Paintbox::Create_in_form(self, "P_PROGRESS", "");
    P_progress->Set_stretch(true);
    Add_column("COL_BUTTONS", 4, New_sizes_col());
    Set_column_arrangement(4);
    To_clipboard_button = New_button(self, "TO_CLIPBOARD", KX_CAT("To_clipboard"));
    To_file_button = New_button(self, "TO_FILE", KX_CAT("To_file"));
    Cancel_button = New_button(self, "CANCEL", KX_CAT("Cancel"));
    Cancel_button->Make_cancel();
    Set_size(0, 300, 220);
    // The order of these items is the meaning of Catalog_options::what: index 0 is both, 1 folders
    // only, 2 files only. Reordering them would change what gets listed.
    What->Set_items_text(KX_CAT("BothFilesDirs") + "\r\n" + KX_CAT("OnlyDirectories") + "\r\n" + KX_CAT("OnlyFiles"));
    What->Set_item_index(0);
}

void C_Catalog_to_text::Release_fields() {
    Names.Clear();
    Recursive = Compact = Sorted = Include_top = Quotations = Dirs1st = Ref<C_Checkbox>();
    To_clipboard_button = To_file_button = Cancel_button = Ref<C_Button>();
    Timer_check = Ref<C_Timer>();
    Save_dialog = Ref<C_Dialog_file>();
    P_progress = Ref<C_Paintbox>();
    What = Ref<C_Combo>();
    Worker = Ref<C_Tree_dir>();
    // A walk still running is told to end: nothing will read its result.
    if (!Worker_thread.Is_null()) Worker_thread->Request_stop();
    Worker_thread = Ref<C_Thread>();
    // The window lets go of a write still under way here. The job works on its own copies of path
    // and text and needs nothing from the window.
    save_ = Job<std::string>();
    C_Form_common::Release_fields();
}

void C_Catalog_to_text::Open_items(const Str& folder, const DynAStr& names) {
    KX_NULL_RETURN();
    Folder = folder;
    // Start_listing clears and refills Names when it sorts, so the window works on a clone and not
    // on the caller's array.
    Names = names.Clone();
    Show();
}

Str C_Catalog_to_text::Item_text() {
    KX_NULL_RETURN(Str());
    // With folder "/d/" and the names a and b the text is "/d/a;b"; without names it is the folder
    // alone. Poll also takes its last component as the heading of a single listed item.
    if (Names.Count() == 0) return Folder;
    Str text = Folder + Names.Get(0);
    for (int64_t i = 1; i < Names.Count(); ++i) text = text + ";" + Names.Get(i);
    return text;
}

void C_Catalog_to_text::On_show() {
    KX_NULL_RETURN();
    // Built at each showing, because closing only hides the window and Open_items may have given
    // it other items since.
    Set_caption(KX_CAT("Cat_of") + " " + Item_text() + " " + KX_CAT("to_text"));
    C_Form_common::On_show();
}

bool C_Catalog_to_text::On_close_query() {
    KX_NULL_RETURN(false);
    // The scan goes on: its listing is still delivered.
    Hide();
    return true;
}

Catalog_options C_Catalog_to_text::Options() {
    KX_NULL_RETURN(Catalog_options());
    Catalog_options o;
    o.compact = Compact->Checked();
    o.recursive = Recursive->Checked();
    o.include_top = Include_top->Checked();
    o.quotations = Quotations->Checked();
    o.what = What->Item_index();
    // A negative index, where no item is chosen, is turned into files only.
    if (o.what < 0) o.what = 2;
    return o;
}

void C_Catalog_to_text::On_click() {
    KX_NULL_RETURN();
    KX_HOLD_SELF();
    const Str event = Event_name();
    const std::string_view name = event.View();
    if (name == "TO_CLIPBOARD" || name == "TO_FILE") {
        Start_listing(name == "TO_CLIPBOARD");
    } else if (name == "CANCEL") {
        // A running walk ends at its next folder; its result is never read.
        // Without one there is nothing to report.
        const bool scanning = !Worker_thread.Is_null() && Scanning();
        if (!Worker_thread.Is_null()) Worker_thread->Request_stop();
        // Poll delivers a walk only while this timer is enabled, so switching it off keeps the
        // stopped walk from being delivered. Scanning() reads the same state, which is why its
        // answer was taken beforehand.
        Timer_check->Set_enabled(false);
        if (scanning) Show_message(KX_CAT("Scanning_cancelled"));
        Hide();
    }
    C_Form_common::On_click();
}

void C_Catalog_to_text::Start_listing(bool to_clipboard) {
    KX_NULL_RETURN();
    To_clipboard = to_clipboard;
    if (Names.Count() > 1 && Sorted->Checked()) {
        // The items sorted as full paths of one folder: plain byte order of the names.
        std::vector<std::string> sorted;
        for (const Str& n : Names) sorted.push_back(n.Text());
        std::sort(sorted.begin(), sorted.end());
        // The names were copied into sorted first, so Names can be emptied and refilled in the new
        // order.
        Names.Clear();
        for (const std::string& n : sorted) Names.Append(Str(n));
    }
    const Catalog_options o = Options();
    Ref<C_Tree_dir> w = Make<C_Tree_dir>();
    // The first item becomes the start path and the others go in as extra names: with "/d/" and a,
    // b, c, Path is "/d/a" and Extra_names holds b and c. The folder is joined without a
    // separator, so it must end with "/".
    w->Path = Names.Count() == 0 ? Folder : Folder + Names.Get(0);
    for (int64_t i = 1; i < Names.Count(); ++i) w->Extra_names.Append(Names.Get(i));
    // For a listing of folders only, the walk is told to leave files out. In the same way
    // Collect_info is asked for only when the kind, size and date columns will be written.
    w->List_files = o.what != 1;
    w->Sort_listing = Sorted->Checked();
    w->Folders_first = Dirs1st->Checked();
    w->Recurse = true;
    w->Collect_info = !o.compact;
    // Levels below each listed folder: every one, or its own entries only.
    w->Depth = o.recursive ? 999 : 0;
    // Kept beside the thread because the finished tree is read from the worker itself, not from
    // the thread.
    Worker = w;
    Worker_thread = w->Start();
    // The starting point for both the progress sector and the Quiet_ms test in Deliver, so it is
    // set anew for each walk.
    Start_time = Date_time_now();
    Timer_check->Set_enabled(true);
}

void C_Catalog_to_text::On_timer() {
    KX_NULL_RETURN();
    KX_HOLD_SELF();
    if (event_sender.Get() == Timer_check.Get()) {
        Poll();
        return;
    }
    C_Form_common::On_timer();
}

void C_Catalog_to_text::Poll() {
    KX_NULL_RETURN();
    KX_HOLD_SELF();
    // The file write is looked at first. Its result is a text that is empty on success, so only a
    // failure brings up a message; dropping the job then marks the write as done for Finish and
    // Paint_progress.
    if (!save_.Is_null() && save_.Is_finished()) {
        for (Job_result<std::string>& r : save_.Take_all())
            if (!r.value.empty()) Show_message(Str(r.value));
        save_ = Job<std::string>();
    }
    if (!Timer_check->Enabled()) return;
    // While the walk runs, a tick only repaints the progress. During a file write the same branch
    // is taken, since Worker_thread is null then.
    if (Worker_thread.Is_null() || !Worker_thread->Is_finished() || Worker.Is_null()) {
        P_progress->Invalidate();
        return;
    }
    // Switched off before a message or the save dialog can open, so that no further tick handles
    // the same walk again.
    Timer_check->Set_enabled(false);
    P_progress->Invalidate();
    const bool several = Names.Count() > 1;
    const DynAStr lines = Catalog_lines(Worker->Nodes, Options(), several, Last_component(Item_text().View()));
    // The lines are complete at this point, so the tree can go before the delivery, which may wait
    // for the user in the save dialog.
    Worker = Ref<C_Tree_dir>();
    Worker_thread = Ref<C_Thread>();
    if (lines.Count() == 0) {
        Show_message(KX_CAT("Scanning_failed"));
        return;
    }
    Deliver(lines);
}

void C_Catalog_to_text::Deliver(const DynAStr& lines) {
    const Str text = Catalog_text(lines);
    if (To_clipboard) {
        Clipboard_set_text(text);
        // Strictly longer: with the default of 1000, a walk delivered after exactly 1000 ms is
        // still silent.
        if (Ms_since(Start_time) > Quiet_ms)
            Show_message(KX_CAT("Scanning_finished") + " (" + Str(std::to_string(lines.Count())) + " lines, " +
                         Str(std::to_string(text.Length())) + " chars)");
        Hide();
        return;
    }
    if (!Save_dialog->Execute()) return;  // the listing is dropped; the window stays
    const std::string path = Save_dialog->File_name.Text();
    const std::string bytes = text.Text();
    // The job captures path and bytes by value and never touches the window, so hiding or
    // releasing the window does not disturb the write.
    save_ = Job<std::string>::Start(Job_lane_of_path(path), [path, bytes](Job_context<std::string>& c) {
        Os_status made = Make_parent_folders(path);
        // If the parent folders cannot be made, nothing is written and that error is the one
        // posted.
        Os_status written = made.Ok() ? Replace_file(path, bytes) : made;
        c.Post(written.Ok() ? std::string() : written.Error().Text());
    });
    Timer_check->Set_enabled(true);  // polls the save; no worker is followed now
    Worker_thread = Ref<C_Thread>();
    Hide();
}

void C_Catalog_to_text::Show_message(const Str& text) {
    Last_message = text;
    Message(text);
}

void C_Catalog_to_text::Finish() {
    KX_NULL_RETURN();
    // Stands in for the timer by calling Poll directly. Saving to a file takes two rounds: the
    // first waits for the walk, and its Poll starts the write; the second waits for the write, and
    // its Poll takes the result. The count bounds the loop.
    for (int i = 0; i < 1000 && Timer_check->Enabled(); ++i) {
        DynAObj<C_Thread> threads;
        if (!Worker_thread.Is_null()) threads.Append(Worker_thread);
        C_Thread::Wait_all(threads);
        save_.Wait_ended(60000);
        Poll();
        if (Worker_thread.Is_null() && save_.Is_null()) break;
    }
}

void C_Catalog_to_text::On_paint_control() {
    KX_NULL_RETURN();
    if (event_sender.Get() == P_progress.Get()) {
        Paint_progress();
        return;
    }
    C_Form_common::On_paint_control();
}

// A sector that sweeps once a minute; from the second minute on, the running minute in the middle.
void C_Catalog_to_text::Paint_progress() {
    const Ref<C_Canvas> cv = P_progress->Canvas;
    if (cv.Is_null()) return;
    cv->Fill_color = System_color(BUTTON);
    cv->Clear();
    // Without a walk, or while a file is being written, the box stays blank: the sector measures
    // walking time only.
    if (!Timer_check->Enabled() || !save_.Is_null()) return;
    const int64_t e = Ms_since(Start_time);
    const double w = P_progress->Client_width();
    Rect r;
    r.x = 4;
    r.y = 4;
    // A margin of 4 on both sides: a client width of 60 leaves 52. Below 8 the size is held at
    // zero, and the height follows the width to keep the shape a circle.
    r.width = std::max(0.0, w - 8);
    r.height = r.width;
    cv->Pen_color = Color_value(0xff000000);
    cv->Ellipse(r);
    // The background colour is kept here and put back after the sector, so the minute text is not
    // drawn with the sector's fill.
    const int64_t fill = cv->Fill_color;
    cv->Fill_color = Color_average(Color_value(0xffc0c0c0), Color_value(0xffffff00));
    Point angles;
    // One side of the sector stays at 270 degrees and the other moves on by the part of the minute
    // that has passed: after 15 seconds it is at 360, and after 60 it starts over.
    angles.x = 270 + 360.0 * static_cast<double>(e % 60000) / 60000.0;
    angles.y = 270;
    cv->Arc(r, angles, true);
    cv->Fill_color = fill;
    if (e <= 60000) return;
    cv->Font->Name = "Arial";
    cv->Font->Size = 20;
    // At 90 seconds the division gives 1 and the text is "2", the minute now running.
    const Str minute(std::to_string(e / 60000 + 1));
    const Rect t = cv->Text_extent(minute);
    Point at;
    // Half of the space left over on each side centres the number in the circle.
    at.x = r.x + (r.width - t.width) / 2;
    at.y = r.y + (r.height - t.height) / 2;
    cv->Text_out(at, minute);
}
