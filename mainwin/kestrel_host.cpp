// The main window as the host of its panels' contents and its tool windows.
#include "base/files/fs_helpers.h"
#include "base/system/data_folder.h"
#include "draw/paint_table.h"
#include "draw/paintbox.h"
#include "fileops/journal.h"
#include "fileops/journal_writer.h"
#include "fileops/journalled_acts.h"
#include "fileops/make_dir.h"
#include "gui/timer.h"
#include "mainwin/kestrel.h"
#include "preview/preview.h"

namespace {
// Doubles as the mark of the fast state: Request_fast_refresh sets this interval and
// Refresh_is_fast compares the timer with it, so both must use the same value.
constexpr int64_t kFast_refresh_ms = 100;
}

// The mouse fields hold only for the moment of the call, so a panel needs a new fill to see a
// button released or the cursor moved.
void C_Kestrel::Fill_panel_options(Panel_options& o) {
    o.Show_hidden = Show_hidden;
    o.Show_system = Show_system;
    o.Ignore_1st_square_brackets = Ignore_1st_square_brackets;
    o.Use_hieroglyphs_in_filters = Use_hieroglyphs_in_filters;
    o.Unfinished_extensions = Unfinished_extensions;
    o.Scale = Scale;
    o.Dark_theme = Dark_theme;
    o.Grayscale_fore = Grayscale_fore;
    o.Dir_color = Scheme_dir_color;
    o.Dir_bold = Scheme_dir_bold;
    o.All_bold = Scheme_all_bold;
    o.Dir_mark = Scheme_dir_text;
    o.Font_name = Scheme_font;
    // Taken as it stands: unlike Find_translations, this does not load the list first.
    o.Translations = Translations;
    o.Language = Language_code;
    o.Filters_multiline = Filters_multiline;
    o.Grayscale_back = Grayscale_back;
    o.Store_time_used = Store_time_used;
    o.Highlight_percents = Highlight_percents;
    o.Copy_targets = Copy_target_menu;
    o.Left_button_down = Mouse_buttons_down.Get(1) != 0;
    o.Right_button_down = Mouse_buttons_down.Get(2) != 0;
    o.Mouse_down_time = Mouse_down_time;
    const St_point p = Mouse_position();
    // The far edges are outside: at a width of 800, x = 799 counts as in the window and x = 800
    // does not.
    o.Cursor_in_window = p.x >= 0 && p.y >= 0 && p.x < Width() && p.y < Height();
    o.Mouse_at = p;
    o.Preview_images = Preview_images;
}

Panel_menu_switches C_Kestrel::Menu_switches() {
    Panel_menu_switches s;
    s.skip_temp = Skip_temp_files;
    s.ignore_descriptions = Ignore_descriptions;
    s.max_image_kb = Max_image_to_preview;
    return s;
}

DynAStr C_Kestrel::Find_translations() {
    if (!Translations_loaded) Load_find_translations();
    return Translations;
}

// The index is the position in Contents, not the tab's number in Tabs.
DynAStr C_Kestrel::Tab_paths() {
    DynAStr paths;
    for (int64_t i = 0; i < Contents.Count(); ++i) paths.Append(Contents.Get(i)->Path);
    return paths;
}

// Open_path_in_tab gives these to the folder views it makes; contents already open are not
// re-sorted here.
void C_Kestrel::Keep_default_sort(uint8_t order, bool descending) {
    Default_sort = order;
    Default_descending = descending;
}

void C_Kestrel::Repaint_filters() { Filters_box->Invalidate(); }

void C_Kestrel::Invalidate_soon() { Timer_invalidate->Set_enabled(true); }

// Changes the interval alone: a refresh that Popup_menu has stopped is not enabled here.
void C_Kestrel::Request_fast_refresh() { Timer_refresh->Set_interval(kFast_refresh_ms); }

bool C_Kestrel::Refresh_is_fast() { return Timer_refresh->Interval == kFast_refresh_ms; }

void C_Kestrel::Open_in_second_panel(const Str& path) {
    Run_for_panel(true, [&] { Open_in_place(path); });
}

// True between a choice in a popup menu and the run of its command; Popup_menu makes the same test
// before it restarts the refresh.
bool C_Kestrel::Menu_command_pending() { return Timer_menu->Enabled(); }

// A negative index from Get_preview becomes a null reference, so callers must test the result.
Ref<C_Preview> C_Kestrel::Preview_for(const Str& path, const St_rect& rect) {
    const int64_t i = Get_preview(path, rect, Previews);
    return i < 0 ? Ref<C_Preview>() : Previews.Get(i);
}

kx_scheme::Scheme C_Kestrel::Color_scheme() {
    kx_scheme::Scheme s;
    s.dir_color = Scheme_dir_color;
    s.dir_bold = Scheme_dir_bold;
    s.dir_text = Scheme_dir_text;
    s.font = Scheme_font;
    s.all_bold = Scheme_all_bold;
    s.sets = Color_sets;
    return s;
}

// The counterpart of Color_scheme: a field added to one must be added to the other, or reading a
// scheme and applying it again loses it.
void C_Kestrel::Apply_color_scheme(const kx_scheme::Scheme& s) {
    Scheme_dir_color = s.dir_color;
    Scheme_dir_bold = s.dir_bold;
    Scheme_dir_text = s.dir_text;
    Scheme_font = s.font;
    Scheme_all_bold = s.all_bold;
    Color_sets = s.sets;
    // Colors remembered from the former sets would otherwise outlive them.
    Extension_colors.Forget();
}

// Without make this only looks, and gives null until some call has created the window.
Ref<C_Delete> C_Kestrel::Feeder_delete_window(bool make) {
    if (Delete_window.Is_null() && make) {
        Delete_window = Make<C_Delete>(registry);
        Delete_window->Main_window = Ref_of(this);
    }
    return Delete_window;
}

// The log's place is decided once, when the writer is made. A refusal still returns a writer,
// marked Log_refused, and later calls do not try the folder again.
Ref<C_Journal_writer> C_Kestrel::Journal() {
    KX_NULL_RETURN(Ref<C_Journal_writer>());
    if (Journal_writer.Is_null()) {
        Journal_writer = Make<C_Journal_writer>();
        // Its flushes and the journal view read and write the log on this
        // thread: only in the data folder the window may touch.
        // A journal file that is a link may lead anywhere: refused, and told.
        const Str folder = Data_folder_for_window();
        // Joined without a separator, so the folder must end with "/".
        const std::string log = folder.Text() + "Operations.log";
        const bool linked = !folder.Empty() && Journal_files_linked(Str(log));
        // The tests run left to right, so no folder is created when the data folder is empty or
        // the journal is a link. Mode 0700 keeps created folders to their owner.
        if (!folder.Empty() && !linked && Make_parent_folders(log, 0700).Ok()) Journal_writer->Log_path = Str(log);
        else Journal_writer->Log_refused = true;
    }
    return Journal_writer;
}

// Asking for the path makes the writer if there is none yet, which may create the log's folder.
Str C_Kestrel::Journal_log_path() {
    KX_NULL_RETURN(Str());
    return Journal()->Get_log_path();
}

void C_Kestrel::Make_folder_recorded(const Str& path) {
    KX_NULL_RETURN();
    const std::string there = path.Text();
    // The job captures its own copy of the path and nothing of the window; its answer waits in
    // Folders_recorded for Take_folders_recorded.
    Folders_recorded.push_back(Job<std::string>::Start(Job_lane_of_path(there), [there](Job_context<std::string>& c) {
        c.Post(kx_make_dir::Create_recorded(there, true).journal_refused);
    }));
}

void C_Kestrel::Take_folders_recorded() {
    KX_NULL_RETURN();
    // Stops at the first job still running, so refusals are told in the order of the requests: a
    // finished second job waits behind an unfinished first.
    while (!Folders_recorded.empty() && Folders_recorded.front().Is_ended()) {
        std::string refusal;
        Folders_recorded.front().Drain(Job_budget(2), [&](Job_result<std::string>& r) { refusal = r.value; });
        // Removed before the message is shown, so a call arriving while it is open cannot take
        // this job again.
        Folders_recorded.erase(Folders_recorded.begin());
        // The journal took no line: the folder was not made, and the user is told where the journal is.
        if (!refusal.empty()) Show_message(Str(kx_copy::Journal_refused_text("made", refusal)));
    }
}

// Registers the view in Contents but gives it no tab; that is left to the caller.
Ref<C_Prototype> C_Kestrel::New_journal_view() {
    KX_NULL_RETURN(Ref<C_Prototype>());
    const Ref<C_Journal> journal = Make<C_Journal>();
    journal->Main_window = Ref_of(this);
    journal->Table = Table;
    Contents.Append(journal);
    return journal;
}

// ---- The folder view's commands

void C_Kestrel::Show_new_last_messages() {
    KX_NULL_RETURN();
    // Each command makes a fresh window on the log as it stands now; the
    // window keeps one, so the one before closes (nothing else would).
    if (!Last_messages.Is_null()) Ref_dispose_now(Last_messages);
    Last_messages = Make<C_Show_last_messages>(registry);
    Last_messages->Show_log(Log_reports, Scale);
}

void C_Kestrel::Toggle_ignore_descriptions() {
    KX_NULL_RETURN();
    Ignore_descriptions = !Ignore_descriptions;
    Previews.Clear();  // every preview is built again, with or without its description
}

void C_Kestrel::Toggle_skip_temp_files() {
    KX_NULL_RETURN();
    // The copy and move windows take the flag when they start a task.
    Skip_temp_files = !Skip_temp_files;
}

void C_Kestrel::Drop_folder_previews_under(const Str& path) {
    KX_NULL_RETURN();
    // Runs from the end because a deletion shifts the later entries: with index 2 gone, the old 3
    // becomes 2 and has already been checked.
    for (int64_t i = Previews.Count() - 1; i >= 0; --i) {
        const Ref<C_Preview> p = Previews.Get(i);
        // The prefix is compared as text: "/a/b/" matches only what lies under that folder, while
        // "/a/b" would match "/a/bc" too.
        if (Ref_cast<C_Preview_dir>(p).Is_null() || !p->Path.View().starts_with(path.View())) continue;
        Previews.Delete_range(i, 1);
    }
}

void C_Kestrel::Delete_items(const Str& folder, const DynAStr& names, const Str& mode) {
    KX_NULL_RETURN();
    KX_HOLD_SELF();
    // The panel's commands as the delete window's kinds.
    const std::string_view m = mode.View();
    const Ref<C_Delete> window = Feeder_delete_window(true);
    // RECYCLE maps to an empty kind, so null, not "", marks an unlisted mode. "WIPE" goes on as
    // "#", while an unlisted mode is handed over unchanged.
    const char* kind = m == "RECYCLE"            ? ""
                       : m == "PERMANENT_DEL"    ? "*"
                       : m == "WIPE"             ? "#"
                       : m == "NULLIFY"          ? "-"
                       : m == "DEL_UNFINISHED"   ? "@"
                       : m == "DEL_EMPTY_SUBIRS" ? "?"
                                                 : nullptr;
    window->Add_items(folder, names, kind ? Str(kind) : mode);
    if (!window->Is_visible()) window->Show();
}
