/*
 * Supplies the answers a panel content gets when its form implements no host or it has no form at
 * all. Host_handle then points to one shared static Panel_host, and the content calls it just as
 * it would a real window. Commands do nothing, and questions get a neutral value: false, an empty
 * list or text, a null reference. Nothing is remembered between calls, so a request has no effect
 * on a later answer. A host that overrides only some methods inherits the rest from here.
 */
#include "panel/panel_host.h"

#include <cerrno>

#include "base/system/volumes.h"

#include "content/colors.h"
#include "draw/paint_table.h"
#include "draw/paint_tabs.h"
#include "draw/paintbox.h"
#include "panel/launch.h"
#include "panel/previewer.h"

// Without a window: the options keep their values, nothing is shown or
// opened, and nothing is made.
void Panel_host::Fill_panel_options(Panel_options&) {}
// The struct's own defaults: skip_temp on, ignore_descriptions off, max_image_kb 2048.
Panel_menu_switches Panel_host::Menu_switches() { return {}; }
kx_theme::Switches Panel_host::Theme_switches() const { return {}; }
double Panel_host::Zoom_scale() { return 1.0; }
int64_t Panel_host::Extension_color_of(std::string_view) { return 0; }
// Computed even without a window, from the colour found for the path. Theme_switches is virtual,
// so a host that overrides only that one gets its own theme applied here too.
int64_t Panel_host::Dir_color(const Str& path) {
    return kx_colors::Dir_color(path.View(), kx_colors::Find_dir_color(path.View()), Theme_switches());
}
DynARec<St_color_set__C_Kestrel> Panel_host::Extension_color_groups() { return {}; }
DynAStr Panel_host::Find_translations() { return {}; }
// The character comes back unchanged, in keeping with the empty translation list above.
Str Panel_host::Translate_char(const Str& c) { return c; }
void Panel_host::Drop_find_translations() {}
void Panel_host::Save_settings() {}
void Panel_host::Keep_default_sort(uint8_t, bool) {}

// These parts are null without a window, so a caller must test them before painting or measuring.
Ref<C_Paint_table> Panel_host::Main_table() { return {}; }
Ref<C_Paint_tabs> Panel_host::Tab_strip() { return {}; }
Ref<C_Paintbox> Panel_host::Filters_paintbox() { return {}; }
Ref<C_Paintbox> Panel_host::Status_paintbox() { return {}; }
void Panel_host::Repaint_filters() {}
void Panel_host::Repaint_status() {}
void Panel_host::Invalidate_soon() {}
void Panel_host::Scroll_to_row(int64_t) {}
void Panel_host::Scroll_table_by(int64_t) {}
void Panel_host::Set_filter_hover_shown(bool) {}
// The same value as the default of Panel_options::Filters_multiline; the two should change
// together.
bool Panel_host::Filter_bar_multiline() { return true; }

void Panel_host::Request_fast_refresh() {}
// Stays false even after Request_fast_refresh, which records nothing.
bool Panel_host::Refresh_is_fast() { return false; }
bool Panel_host::Job_changes_folder(const Str&) { return false; }

Ref<C_Prototype> Panel_host::Current_content() { return {}; }
Ref<C_Prototype> Panel_host::Second_content() { return {}; }
void Panel_host::Open_folder(const Str&, bool, int64_t) {}
void Panel_host::Open_in_second_panel(const Str&) {}
void Panel_host::Open_path_in_tab(const Str&, bool) {}
void Panel_host::Open_desktop_folder() {}
void Panel_host::Open_documents_folder() {}
void Panel_host::Open_autostart() {}
void Panel_host::Open_recycle_bin() {}
void Panel_host::Open_catalog_to_text(const Str&, const DynAStr&) {}
void Panel_host::Open_tree_view(const Str&) {}
void Panel_host::Open_find() {}
DynAStr Panel_host::Tab_paths() { return {}; }
void Panel_host::Open_age_dialog(const DynAStr&) {}
void Panel_host::Open_run_dialog(const Str&, const Str&) {}
void Panel_host::Sync_attributes_window() {}
// On false, `created_name` and `select_it` are left untouched, so a caller may rely on them only
// after true.
bool Panel_host::Run_make_dir_dialog(const Str&, bool, Str&, bool&) { return false; }
void Panel_host::Open_computer_tab() {}

void Panel_host::Popup_menu(const Str&) {}
bool Panel_host::Menu_command_pending() { return false; }
Str Panel_host::Common_menu_text() { return {}; }
// -1 names no stored path, and Menu_path answers "" for it as for any other index.
int64_t Panel_host::Add_menu_path(const Str&) { return -1; }
void Panel_host::Status_message(const Str&, int64_t, int64_t) {}
void Panel_host::Show_message(const Str&) {}
void Panel_host::Show_new_last_messages() {}

void Panel_host::Show_in_file_manager(const Str&, const Str&) {}
void Panel_host::Open_color_groups(const Str&) {}
void Panel_host::Toggle_ignore_descriptions() {}
void Panel_host::Toggle_skip_temp_files() {}
void Panel_host::Drop_folder_previews_under(const Str&) {}
void Panel_host::Delete_items(const Str&, const DynAStr&, const Str&) {}

Str Panel_host::Menu_path(int64_t) { return Str(); }
void Panel_host::Start_copy_move(const Str&, const DynAStr&, const DynAStr&) {}
void Panel_host::Start_paste(const Str&, const DynAStr&, const DynAStr&, const Str&, bool) {}
void Panel_host::Show_attributes_window(const Str&) {}
void Panel_host::Open_change_attributes(const DynAStr&) {}
void Panel_host::Queue_copy_move(const Str&, const DynAStr&, const DynAStr&, bool, const Str&) {}
// The same answer as a dialog closed without OK; `targets` stays as it was passed.
bool Panel_host::Ask_targets(const Str&, DynAStr&) { return false; }
void Panel_host::Set_copy_target_menu(bool) {}
// A null job, not a finished one carrying an error: the caller must test for it before it waits
// for an answer.
Job<Os_error> Panel_host::Start_create_link(const Str&, const Str&) { return {}; }
Job<std::string> Panel_host::Start_link_target(const Str&) { return {}; }

// Null here as well, although a window makes the queue on first use, so callers cannot count on
// getting one.
Ref<C_Process_queue> Panel_host::Process_queue() { return {}; }
Ref<C_Process_queue> Panel_host::Launched_processes() { return {}; }
Ref<C_Preview> Panel_host::Find_cached_preview(const Str&) { return {}; }
void Panel_host::Stop_players_of(const Str&) {}
Ref<C_Preview> Panel_host::Preview_for(const Str&, const St_rect&) { return {}; }
void Panel_host::Make_folder_recorded(const Str&) {}
Str Panel_host::Journal_log_path() { return Str(); }
void Panel_host::Open_rename_dialog(const Str&, const DynAStr&, const DynAStr&) {}
