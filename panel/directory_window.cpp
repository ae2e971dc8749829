// All that the folder view reads from and asks of its main window, in one
// place, so that the rest of the panel runs and is tested without a window
// (a panel without one keeps its options' defaults and asks nothing).
#include <algorithm>

#include "draw/colors.h"
#include "draw/paintbox.h"
#include "gui/timer.h"
#include "content/colors.h"
#include "draw/paint_table.h"
#include "draw/paint_tabs.h"
#include "panel/directory.h"

// Fill_panel_options writes over Options in place, so the old Store_time_used is saved first.
// Store_time_used_changed then runs only when the value really differs, and by then the new
// options are already in force.
void C_Directory::Read_window_options() {
    KX_NULL_RETURN();
    const Host_ref w = Host();
    if (w.Is_null()) return;
    const bool stored = Options.Store_time_used;
    w->Fill_panel_options(Options);
    if (Options.Store_time_used != stored) Store_time_used_changed();
}

// EDITOR is answered by the view's own table and needs no window. A name that matches none of the
// three repaints nothing.
void C_Directory::Window_repaint(const Str& control_name) {
    KX_NULL_RETURN();
    const Host_ref w = Host();
    if (control_name == "EDITOR")
        Table->Invalidate();
    else if (control_name == "FILTERS")
        w->Repaint_filters();
    else if (control_name == "STATUS" && !w.Is_null())
        w->Repaint_status();
}

bool C_Directory::Window_job_changes_folder() {
    KX_NULL_RETURN(false);
    return Host()->Job_changes_folder(Path);
}

void C_Directory::Window_request_fast_timer() {
    KX_NULL_RETURN();
    Host()->Request_fast_refresh();
}

bool C_Directory::Window_timer_is_fast() {
    KX_NULL_RETURN(false);
    const Host_ref w = Host();
    return !w.Is_null() && w->Refresh_is_fast();
}

bool C_Directory::Window_filter_bar_is_mine() {
    KX_NULL_RETURN(false);
    const Host_ref w = Host();
    // Compares the objects themselves, not their folders: another view that shows the same path
    // does not count as this one.
    return !w.Is_null() && w->Current_content().Get() == this;
}

Ref<C_Paint_table> C_Directory::Window_editor() {
    KX_NULL_RETURN(Ref<C_Paint_table>());
    const Host_ref w = Host();
    return w.Is_null() ? Table.Lock() : w->Main_table();
}

namespace {
// The values fill Switches by position, so their order here must follow the order in which its
// members are declared.
kx_theme::Switches Switches_of(const Panel_options& o) { return {o.Dark_theme, o.Grayscale_fore, o.Grayscale_back}; }
}  // namespace

int64_t C_Directory::Window_theme_back_color(int64_t color) {
    KX_NULL_RETURN(color);
    const Host_ref w = Host();
    // The window's switches win while there is one; the view's own Options stand in only without
    // it. Window_theme_fore_color chooses the same way, so both colors follow one theme.
    return kx_theme::Back_color(w.Is_null() ? Switches_of(Options) : w->Theme_switches(), color);
}

int64_t C_Directory::Window_theme_fore_color(int64_t color) {
    KX_NULL_RETURN(color);
    const Host_ref w = Host();
    return kx_theme::Fore_color(w.Is_null() ? Switches_of(Options) : w->Theme_switches(), color);
}

int64_t C_Directory::Window_extension_color(std::string_view extension) {
    KX_NULL_RETURN(0);
    const Host_ref w = Host();
    if (!w.Is_null()) return w->Extension_color_of(extension);
    // Without a window: the built-in groups.
    static const Color_sets_array groups = [] {
        Color_sets_array sets;
        kx_colors::Append_default_color_groups(sets);
        return sets;
    }();
    // Each thread keeps its own map between calls, so a lookup here needs no lock. The groups
    // above are shared, but they are const and built once, on the first call that finds no window.
    thread_local kx_colors::Extension_color_map map;
    return map.Color(groups, extension, Switches_of(Options));
}

int64_t C_Directory::Window_dir_color(const Str& path) {
    KX_NULL_RETURN(0);
    const Host_ref w = Host();
    if (!w.Is_null()) return w->Dir_color(path);
    return kx_colors::Dir_color(path.View(), kx_colors::Find_dir_color(path.View()), Switches_of(Options));
}

St_rect C_Directory::Window_filters_bounds() {
    KX_NULL_RETURN(St_rect());
    const Host_ref w = Host();
    if (w.Is_null()) return St_rect();
    return w->Filters_paintbox()->Bounds();
}

void C_Directory::Window_load_find_translations() {
    KX_NULL_RETURN();
    const Host_ref w = Host();
    // Without a window, Options.Translations keeps what it already holds instead of being emptied.
    if (w.Is_null()) return;
    Options.Translations = w->Find_translations();
}

int64_t C_Directory::Window_color_to_gray(int64_t color) {
    KX_NULL_RETURN(color);
    // Depends on the color alone, so no window is asked and the theme switches play no part.
    return kx_theme::Color_to_gray(color);
}

void C_Directory::Window_save_settings() {
    KX_NULL_RETURN();
    const Host_ref w = Host();
    if (!w.Is_null()) w->Save_settings();
}

int64_t C_Directory::Window_theme_back_color_in_colour(int64_t color) {
    KX_NULL_RETURN(color);
    const Host_ref w = Host();
    kx_theme::Switches s = w.Is_null() ? Switches_of(Options) : w->Theme_switches();
    // s is a local copy, so clearing the flag changes this one answer and neither Options nor the
    // window's theme. The dark theme switch still applies.
    s.gray_back = false;
    return kx_theme::Back_color(s, color);
}

Ref<C_Preview> C_Directory::Window_cached_preview(const Str& path) {
    KX_NULL_RETURN(Ref<C_Preview>());
    const Host_ref w = Host();
    return w.Is_null() ? Ref<C_Preview>() : w->Find_cached_preview(path);
}

Ref<C_Process_queue> C_Directory::Window_process_queue(bool make) {
    KX_NULL_RETURN(Ref<C_Process_queue>());
    const Host_ref w = Host();
    // Even with make set, no window means a null queue, so callers test the result in both cases.
    if (w.Is_null()) return Ref<C_Process_queue>();
    return make ? w->Process_queue() : w->Launched_processes();
}

Ref<C_Preview> C_Directory::Window_preview_for(const Str& path, const St_rect& rect) {
    KX_NULL_RETURN(Ref<C_Preview>());
    const Host_ref w = Host();
    if (w.Is_null()) return Ref<C_Preview>();
    return w->Preview_for(path, rect);
}

// ---- Mouse input (directory_mouse.cpp).

C_Directory::Mouse_keys C_Directory::Window_mouse_keys() {
    KX_NULL_RETURN(Mouse_keys());
    const Host_ref w = Host();
    // Without a window the keys are the ones held in Keys_held, which also carries over_status for
    // Window_mouse_in_status.
    if (w.Is_null()) return Keys_held;
    const St_key_info__C_Form& key = w.Form()->key_info;
    return Mouse_keys{key.ctrl != 0, key.shift != 0, key.alt != 0};
}

St_rect C_Directory::Window_status_bounds() {
    KX_NULL_RETURN(St_rect());
    const Host_ref w = Host();
    return w.Is_null() ? St_rect() : w->Status_paintbox()->Bounds();
}

bool C_Directory::Window_above_status_row(const St_point& at) {
    KX_NULL_RETURN(true);
    const Host_ref w = Host();
    // With no status row to be under, each point counts as above it.
    if (w.Is_null()) return true;
    // The status row's top: its height above the status box's bottom edge.
    const St_rect s = w->Status_paintbox()->Bounds();
    // For a box at y 700 with height 50 and a row of 20 the bound is 730: a point at 729 is above
    // the row, one at 730 is already in it.
    return at.y < s.y + s.height - w.Form()->Column_height(Str("COL_STATUS"));
}

double C_Directory::Window_width() {
    KX_NULL_RETURN(0);
    const Host_ref w = Host();
    return w.Is_null() ? 0 : w.Form()->Client_width();
}

bool C_Directory::Window_mouse_in_status() {
    KX_NULL_RETURN(false);
    const Host_ref w = Host();
    if (w.Is_null()) return Keys_held.over_status;
    const St_rect s = w->Status_paintbox()->Bounds();
    const St_point p = w.Form()->Mouse_position();
    // All four edges belong to the box: with x 10 and width 100, both 10 and 110 are inside.
    return p.x >= s.x && p.x <= s.x + s.width && p.y >= s.y && p.y <= s.y + s.height;
}

void C_Directory::Window_sync_attributes() {
    KX_NULL_RETURN();
    const Host_ref w = Host();
    if (!w.Is_null()) w->Sync_attributes_window();
}

void C_Directory::Window_invalidate_soon() {
    KX_NULL_RETURN();
    const Host_ref w = Host();
    if (!w.Is_null()) w->Invalidate_soon();
}

// A window does the scrolling itself, and the function ends there, so the table is not moved
// twice. Negative rows scroll towards the start.
void C_Directory::Window_scroll_table_by(int64_t rows) {
    KX_NULL_RETURN();
    const Host_ref w = Host();
    if (!w.Is_null()) {
        w->Scroll_table_by(rows);
        return;
    }
    const Ref<C_Paint_table> t = Table.Lock();
    // With 100 lines and 20 visible, last is 81. It drops below zero when the list is much shorter
    // than the view: 5 lines and 20 visible give -14.
    const int64_t last = t->Line_count() - t->Visible_line_count() + 1;
    t->Set_first_visible_line(std::max<int64_t>(0, std::min(last, t->First_visible_line() + rows)));
}

void C_Directory::Window_keep_default_sort(uint8_t order, bool descending) {
    KX_NULL_RETURN();
    const Host_ref w = Host();
    // Without a window the sort order is not kept anywhere by this call.
    if (!w.Is_null()) w->Keep_default_sort(order, descending);
}
