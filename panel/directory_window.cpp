// All that the folder view reads from and asks of its main window, in one
// place, so that the rest of the panel runs and is tested without a window
// (a panel without one keeps its options' defaults and asks nothing).
#include <algorithm>

#include "draw/colors.h"
#include "draw/paintbox.h"
#include "gui/timer.h"
#include "mainwin/kestrel.h"
#include "panel/directory.h"

namespace {
constexpr int64_t kFast_refresh_ms = 100;
}

void C_Directory::Read_window_options() {
    KX_NULL_RETURN();
    Ref<C_Kestrel> w = Main_window.Lock();
    if (w.Is_null()) return;
    Panel_options& o = Options;
    o.Show_hidden = w->Show_hidden;
    o.Show_system = w->Show_system;
    o.Ignore_1st_square_brackets = w->Ignore_1st_square_brackets;
    o.Use_hieroglyphs_in_filters = w->Use_hieroglyphs_in_filters;
    o.Unfinished_extensions = w->Unfinished_extensions;
    o.Scale = w->Scale;
    o.Dark_theme = w->Dark_theme;
    o.Grayscale_fore = w->Grayscale_fore;
    o.Dir_color = w->Scheme_dir_color;
    o.Dir_bold = w->Scheme_dir_bold;
    o.All_bold = w->Scheme_all_bold;
    o.Dir_mark = w->Scheme_dir_text;
    o.Font_name = w->Scheme_font;
    o.Translations = w->Translations;
    o.Language = w->Language_code;
    o.Filters_multiline = w->Filters_multiline;
    o.Grayscale_back = w->Grayscale_back;
    if (o.Store_time_used != w->Store_time_used) {
        o.Store_time_used = w->Store_time_used;
        Store_time_used_changed();
    }
    o.Highlight_percents = w->Highlight_percents;
    o.Left_button_down = w->Mouse_buttons_down.Get(1) != 0;
    o.Right_button_down = w->Mouse_buttons_down.Get(2) != 0;
    o.Mouse_down_time = w->Mouse_down_time;
    const St_point p = w->Mouse_position();
    o.Cursor_in_window = p.x >= 0 && p.y >= 0 && p.x < w->Width() && p.y < w->Height();
    o.Mouse_at = p;
    o.Preview_images = w->Preview_images;
}

void C_Directory::Window_repaint(const Str& control_name) {
    KX_NULL_RETURN();
    Ref<C_Kestrel> w = Main_window.Lock();
    if (control_name == "EDITOR")
        Table->Invalidate();
    else if (control_name == "FILTERS")
        w->Filters_box->Invalidate();
    else if (control_name == "STATUS" && !w.Is_null())
        w->Repaint_status();
}

bool C_Directory::Window_path_exists(const Str& path) { return C_Kestrel::Path_exists(path); }

void C_Directory::Window_request_fast_timer() {
    KX_NULL_RETURN();
    Main_window.Lock()->Timer_refresh->Set_interval(kFast_refresh_ms);
}

bool C_Directory::Window_timer_is_fast() {
    KX_NULL_RETURN(false);
    Ref<C_Kestrel> w = Main_window.Lock();
    return !w.Is_null() && w->Timer_refresh->Interval == kFast_refresh_ms;
}

bool C_Directory::Window_filter_bar_is_mine() {
    KX_NULL_RETURN(false);
    Ref<C_Kestrel> w = Main_window.Lock();
    return !w.Is_null() && w->Current_content().Get() == this;
}

Ref<C_Paint_table> C_Directory::Window_editor() {
    KX_NULL_RETURN(Ref<C_Paint_table>());
    Ref<C_Kestrel> w = Main_window.Lock();
    return w.Is_null() ? Table.Lock() : w->Table;
}

namespace {
kx_theme::Switches Switches_of(const Panel_options& o) { return {o.Dark_theme, o.Grayscale_fore, o.Grayscale_back}; }
}  // namespace

int64_t C_Directory::Window_theme_back_color(int64_t color) {
    KX_NULL_RETURN(color);
    Ref<C_Kestrel> w = Main_window.Lock();
    return w.Is_null() ? kx_theme::Back_color(Switches_of(Options), color) : w->Theme_back_color(color);
}

int64_t C_Directory::Window_theme_fore_color(int64_t color) {
    KX_NULL_RETURN(color);
    Ref<C_Kestrel> w = Main_window.Lock();
    return w.Is_null() ? kx_theme::Fore_color(Switches_of(Options), color) : w->Theme_fore_color(color);
}

int64_t C_Directory::Window_extension_color(std::string_view extension) {
    KX_NULL_RETURN(0);
    Ref<C_Kestrel> w = Main_window.Lock();
    if (!w.Is_null()) return w->Extension_color_of(extension);
    // Without a window: the built-in groups.
    static const Color_sets_array groups = [] {
        Color_sets_array sets;
        kx_colors::Append_default_color_groups(sets);
        return sets;
    }();
    thread_local kx_colors::Extension_color_map map;
    return map.Color(groups, extension, Switches_of(Options));
}

int64_t C_Directory::Window_dir_color(const Str& path) {
    KX_NULL_RETURN(0);
    Ref<C_Kestrel> w = Main_window.Lock();
    if (!w.Is_null()) return w->Dir_color(path);
    return kx_colors::Dir_color(path.View(), kx_colors::Find_dir_color(path.View()), Switches_of(Options));
}

St_rect C_Directory::Window_filters_bounds() {
    KX_NULL_RETURN(St_rect());
    Ref<C_Kestrel> w = Main_window.Lock();
    if (w.Is_null()) return St_rect();
    return w->Filters_box->Bounds();
}

void C_Directory::Window_load_find_translations() {
    KX_NULL_RETURN();
    Ref<C_Kestrel> w = Main_window.Lock();
    if (w.Is_null() || w->Translations_loaded) return;
    w->Load_find_translations();
    Options.Translations = w->Translations;
}

int64_t C_Directory::Window_color_to_gray(int64_t color) {
    KX_NULL_RETURN(color);
    return C_Kestrel::Color_to_gray(color);
}

void C_Directory::Window_save_settings() {
    KX_NULL_RETURN();
    Ref<C_Kestrel> w = Main_window.Lock();
    if (!w.Is_null()) w->Save_settings();
}

int64_t C_Directory::Window_theme_back_color_in_colour(int64_t color) {
    KX_NULL_RETURN(color);
    Ref<C_Kestrel> w = Main_window.Lock();
    if (w.Is_null()) return kx_theme::Back_color({Options.Dark_theme, Options.Grayscale_fore, false}, color);
    const bool gray = w->Grayscale_back;
    w->Grayscale_back = false;
    const int64_t c = w->Theme_back_color(color);
    w->Grayscale_back = gray;
    return c;
}

Ref<C_Preview> C_Directory::Window_cached_preview(const Str& path) {
    KX_NULL_RETURN(Ref<C_Preview>());
    Ref<C_Kestrel> w = Main_window.Lock();
    return w.Is_null() ? Ref<C_Preview>() : w->Find_cached_preview(path);
}

Ref<C_Process_queue> C_Directory::Window_process_queue(bool make) {
    KX_NULL_RETURN(Ref<C_Process_queue>());
    Ref<C_Kestrel> w = Main_window.Lock();
    if (w.Is_null()) return Ref<C_Process_queue>();
    return make ? w->Process_queue() : w->Processes;
}

Ref<C_Preview> C_Directory::Window_preview_for(const Str& path, const St_rect& rect) {
    KX_NULL_RETURN(Ref<C_Preview>());
    Ref<C_Kestrel> w = Main_window.Lock();
    if (w.Is_null()) return Ref<C_Preview>();
    const int64_t i = w->Get_preview(path, rect, w->Previews);
    return i < 0 ? Ref<C_Preview>() : w->Previews.Get(i);
}

// ---- Mouse input (directory_mouse.cpp).

C_Directory::Mouse_keys C_Directory::Window_mouse_keys() {
    KX_NULL_RETURN(Mouse_keys());
    Ref<C_Kestrel> w = Main_window.Lock();
    if (w.Is_null()) return Keys_held;
    return Mouse_keys{w->key_info.ctrl != 0, w->key_info.shift != 0, w->key_info.alt != 0};
}

St_rect C_Directory::Window_status_bounds() {
    KX_NULL_RETURN(St_rect());
    Ref<C_Kestrel> w = Main_window.Lock();
    return w.Is_null() ? St_rect() : w->Status_box->Bounds();
}

bool C_Directory::Window_above_status_row(const St_point& at) {
    KX_NULL_RETURN(true);
    Ref<C_Kestrel> w = Main_window.Lock();
    if (w.Is_null()) return true;
    // The status row's top: its height above the status box's bottom edge.
    const St_rect s = w->Status_box->Bounds();
    return at.y < s.y + s.height - w->Column_height(Str("COL_STATUS"));
}

double C_Directory::Window_width() {
    KX_NULL_RETURN(0);
    Ref<C_Kestrel> w = Main_window.Lock();
    return w.Is_null() ? 0 : w->Client_width();
}

bool C_Directory::Window_mouse_in_status() {
    KX_NULL_RETURN(false);
    Ref<C_Kestrel> w = Main_window.Lock();
    if (w.Is_null()) return Keys_held.over_status;
    const St_rect s = w->Status_box->Bounds();
    const St_point p = w->Mouse_position();
    return p.x >= s.x && p.x <= s.x + s.width && p.y >= s.y && p.y <= s.y + s.height;
}

void C_Directory::Window_sync_attributes() {
    KX_NULL_RETURN();
    Ref<C_Kestrel> w = Main_window.Lock();
    if (!w.Is_null()) w->Sync_attributes_window();
}

void C_Directory::Window_invalidate_soon() {
    KX_NULL_RETURN();
    Ref<C_Kestrel> w = Main_window.Lock();
    if (!w.Is_null()) w->Timer_invalidate->Set_enabled(true);
}

void C_Directory::Window_scroll_table_by(int64_t rows) {
    KX_NULL_RETURN();
    Ref<C_Kestrel> w = Main_window.Lock();
    if (!w.Is_null()) {
        w->Scroll_table_by(rows);
        return;
    }
    const Ref<C_Paint_table> t = Table.Lock();
    const int64_t last = t->Line_count() - t->Visible_line_count() + 1;
    t->Set_first_visible_line(std::max<int64_t>(0, std::min(last, t->First_visible_line() + rows)));
}

void C_Directory::Window_keep_default_sort(uint8_t order, bool descending) {
    KX_NULL_RETURN();
    Ref<C_Kestrel> w = Main_window.Lock();
    if (w.Is_null()) return;
    w->Default_sort = order;
    w->Default_descending = descending;
}
