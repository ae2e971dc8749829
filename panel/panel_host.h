// Panel_host: all that a tab content of the panel (the folder view, the
// Computer view, the open-with dialog) asks of the window that shows it. The
// main window implements it; a content finds it behind its Main_window form
// (Host_of), and a content whose form implements none, or that has no form,
// gets the answers below: those of a panel without a window. Tests give a
// recording host of their own.
//
// What a form does for any window (its size, mouse, keys, focus, colours)
// the content asks the form itself.
#pragma once

#include <cstdint>
#include <string_view>

#include "base/system/os_error.h"
#include "base/threads/job.h"
#include "base/time/date_time.h"
#include "content/prototype.h"
#include "content/theme.h"
#include "gui/form.h"
#include "runtime/arrays.h"
#include "runtime/object.h"
#include "runtime/str.h"

class C_Paint_table;
class C_Paint_tabs;
class C_Paintbox;
class C_Preview;
class C_Process_queue;
struct St_color_set__C_Kestrel;

// The main window's settings the panel reads, taken once per pass (a sort, a
// visible-list update, a refresh tick); a panel without a main window keeps
// these defaults, or what a test sets.
struct Panel_options {
    bool Show_hidden = false;
    bool Show_system = false;
    bool Ignore_1st_square_brackets = false;
    bool Use_hieroglyphs_in_filters = true;
    Str Unfinished_extensions = ".part .!qb .!bt .bt! .!bc .bc! .!ut .xlx .crdownload ";
    double Scale = 1.0;
    bool Dark_theme = false;
    bool Grayscale_fore = false;
    int64_t Dir_color = static_cast<int64_t>(0xFFFFFFFFFF5050A0ull);
    bool Dir_bold = true;
    bool All_bold = false;
    Str Dir_mark = "<>";
    Str Font_name;                 // "" keeps the table's font
    DynAStr Translations;          // find translations: the 2nd character files under the 1st
    Str Language = "EN";
    bool Filters_multiline = true;
    // Cell painting.
    bool Grayscale_back = false;
    bool Store_time_used = false;          // last-use times are listed and striped
    int64_t Highlight_percents = 30;
    bool Copy_targets = false;             // the item menu offers the copy targets
    bool Left_button_down = false;         // a button held since it went down over a list
    bool Right_button_down = false;
    Date_time Mouse_down_time;
    bool Cursor_in_window = true;          // the mouse cursor lies inside the main window
    St_point Mouse_at;                     // the mouse in the main window's client coordinates
    bool Preview_images = true;            // a file without a preview shows a picture of its name
};

// The main window's switches that the panel's menus show.
struct Panel_menu_switches {
    bool skip_temp = true;
    bool ignore_descriptions = false;
    int64_t max_image_kb = 2048;
};

class Panel_host {
public:
    virtual ~Panel_host() = default;

    // ---- Settings. Fills the window's settings into the options (the mouse
    // and size fields too); without a window they keep what they hold.
    virtual void Fill_panel_options(Panel_options& options);
    virtual Panel_menu_switches Menu_switches();
    virtual kx_theme::Switches Theme_switches() const;
    // The colours shown for a designed background and a designed text colour.
    int64_t Theme_back_color(int64_t color) const { return kx_theme::Back_color(Theme_switches(), color); }
    int64_t Theme_fore_color(int64_t color) const { return kx_theme::Fore_color(Theme_switches(), color); }
    virtual double Zoom_scale();
    // The colour of a lower-cased extension (no dot), of a folder.
    virtual int64_t Extension_color_of(std::string_view extension);
    virtual int64_t Dir_color(const Str& path);
    virtual DynARec<St_color_set__C_Kestrel> Extension_color_groups();
    // The typed-character translations, read on first use.
    virtual DynAStr Find_translations();
    virtual Str Translate_char(const Str& c);
    // The find translations changed: read them again on their next use.
    virtual void Drop_find_translations();
    // Stores the running session's settings.
    virtual void Save_settings();
    // Folder tabs opened by path take this order from now on.
    virtual void Keep_default_sort(uint8_t order, bool descending);

    // ---- The window's parts the panel paints into or measures.
    virtual Ref<C_Paint_table> Main_table();
    virtual Ref<C_Paint_tabs> Tab_strip();
    virtual Ref<C_Paintbox> Filters_paintbox();
    virtual Ref<C_Paintbox> Status_paintbox();
    virtual void Repaint_filters();
    virtual void Repaint_status();
    // The window repaints soon (its invalidate timer).
    virtual void Invalidate_soon();
    virtual void Scroll_to_row(int64_t row);
    virtual void Scroll_table_by(int64_t rows);
    // A filter-bar button is drawn highlighted under the pointer.
    virtual void Set_filter_hover_shown(bool shown);
    // The filter bar wraps its buttons over several lines.
    virtual bool Filter_bar_multiline();

    // ---- The refresh timer: 100 ms for a content that asks for it.
    virtual void Request_fast_refresh();
    virtual bool Refresh_is_fast();
    // A copy or move of this window is writing into or taking from `folder`
    // (with its slash): a panel on it re-lists it at a slower pace meanwhile.
    virtual bool Job_changes_folder(const Str& folder);

    // ---- Tabs and folders.
    virtual Ref<C_Prototype> Current_content();
    virtual Ref<C_Prototype> Second_content();
    // Opens a folder view in the active tab or a new tab right of it;
    // columns > 0 shows the compact view with that many columns.
    virtual void Open_folder(const Str& path, bool in_new_tab, int64_t columns);
    // Opens the folder in place in the second panel.
    virtual void Open_in_second_panel(const Str& path);
    // The first tab showing the path, else one near it or a new one.
    virtual void Open_path_in_tab(const Str& path, bool near_tabs);
    virtual void Open_desktop_folder();
    virtual void Open_documents_folder();
    virtual void Open_autostart();
    virtual void Open_recycle_bin();
    virtual void Open_catalog_to_text(const Str& folder, const DynAStr& names);
    virtual void Open_tree_view(const Str& folder);
    virtual void Open_find();
    // The folders that the tabs show, in tab order (the find window's "any tab").
    virtual DynAStr Tab_paths();
    // The delete-by-age dialog on full paths (folders end with "/"), modal.
    virtual void Open_age_dialog(const DynAStr& paths);
    // The run dialog for the file, first working in `folder`.
    virtual void Open_run_dialog(const Str& file, const Str& folder);
    // The attributes window, when shown, follows the single selected item.
    virtual void Sync_attributes_window();
    // The make-folder-or-file dialog on `folder`, modal. Answers whether it
    // made the item, with its name (a folder's without "/") and whether the
    // user asked for it to be selected.
    virtual bool Run_make_dir_dialog(const Str& folder, bool make_file, Str& created_name, bool& select_it);
    // A new Computer tab.
    virtual void Open_computer_tab();

    // ---- Menus and messages.
    // Shows a menu (menu-text format); its command comes back to the content.
    virtual void Popup_menu(const Str& menu_text);
    // A menu command is still to run (the menu timer runs).
    virtual bool Menu_command_pending();
    virtual Str Common_menu_text();
    // The index of a path that a menu item names ("COPY " + index).
    virtual int64_t Add_menu_path(const Str& path);
    virtual void Status_message(const Str& text, int64_t seconds, int64_t color);
    // A message box over the window.
    virtual void Show_message(const Str& text);
    // A fresh last-messages window on the log; the window keeps only the newest.
    virtual void Show_new_last_messages();

    // ---- The panel's commands that reach the window.
    // The desktop's file manager on the folder, with the file selected when one is given.
    virtual void Show_in_file_manager(const Str& folder, const Str& file);
    // The colour groups dialog, modal, with the extensions (joined by ",") preset.
    virtual void Open_color_groups(const Str& initial_extensions);
    // The previews leave description files out, or no longer; every cached preview goes.
    virtual void Toggle_ignore_descriptions();
    // Copy and move skip temporary files, or no longer (the copy and move windows follow).
    virtual void Toggle_skip_temp_files();
    // The folder previews of the path and below it stop their scans and leave the cache.
    virtual void Drop_folder_previews_under(const Str& path);
    // The names of the folder go to the delete window with the kind the folder
    // view gives them ("" the recycle bin, "*" permanently, "-" nullify, "#"
    // wipe, "@" unfinished files, "?" empty folders).
    virtual void Delete_items(const Str& folder, const DynAStr& names, const Str& mode);
    // ---- Copies and moves.
    // The folder a menu item's index names (Add_menu_path); "" when none.
    virtual Str Menu_path(int64_t index);
    // Queues a copy ("COPY") or move ("MOVE") of the full paths (folders end
    // with "/") into each target folder, in the window's copy or move window.
    virtual void Start_copy_move(const Str& mode, const DynAStr& sources, const DynAStr& targets);
    // Queues a paste into the folder as one task of the copy ("COPY") or move
    // ("MOVE") window: `names[i]` is the new name of `sources[i]` ("" keeps
    // its own). `overwrite_all` overwrites conflicting targets in this task only.
    virtual void Start_paste(const Str& mode, const DynAStr& sources, const DynAStr& names, const Str& folder,
                             bool overwrite_all);
    // ---- Attributes.
    // Shows the attributes window on the path ("" shows nothing) and reloads it.
    virtual void Show_attributes_window(const Str& path);
    // The change-attributes dialog on the full paths, modal.
    virtual void Open_change_attributes(const DynAStr& paths);
    // The same as one task of the window's list: every record presets
    // `answer` ("" asks; "RenameSource" copies into the own folder under a
    // new name); `paused` pauses the window first.
    virtual void Queue_copy_move(const Str& mode, const DynAStr& sources, const DynAStr& targets, bool paused,
                                 const Str& answer);
    // The target dialog in mode "COPY" or "MOVE", modal: false unless closed
    // with OK; then `targets` holds its folders and, last, "<<PAUSED>>" when
    // the operation is to start paused.
    virtual bool Ask_targets(const Str& mode, DynAStr& targets);
    // The Copy-to submenu is open: the tab strip keeps hover highlights in red
    // until the next menu command.
    virtual void Set_copy_target_menu(bool open);
    // ---- Links, made and read by jobs (the link's folder may lie on a
    // mount that hangs, or be reached through a link): the panel takes the
    // answer at its refresh tick. A null job: the window makes no links.
    // A symbolic link at `link` to `target`, never replacing anything: the
    // answer is no failure when made, EEXIST when the name is taken.
    virtual Job<Os_error> Start_create_link(const Str& link, const Str& target);
    // A link's target resolved against its folder; "" for anything else.
    virtual Job<std::string> Start_link_target(const Str& link);

    // ---- Programs and previews.
    // The waited and queued programs shared by all panels; made on first use
    // by Process_queue, null until then from Launched_processes.
    virtual Ref<C_Process_queue> Process_queue();
    virtual Ref<C_Process_queue> Launched_processes();
    // The cached previewer of exactly this path, or the one made or reused
    // for it; null when none.
    virtual Ref<C_Preview> Find_cached_preview(const Str& path);
    virtual Ref<C_Preview> Preview_for(const Str& path, const St_rect& rect);
    // Every audio player of exactly this path stops (its file is about to go).
    virtual void Stop_players_of(const Str& path);

    // ---- The operations journal of the window. Its lines are written by the
    // jobs of the acts, each before its act (fileops/journalled_acts.h).
    // The journal log's path ("" when the data folder is unusable, or no window).
    virtual Str Journal_log_path();
    // Makes the folder `path` in a job, its MAKE_DIR line in the journal
    // first; one there already is left as it is.
    virtual void Make_folder_recorded(const Str& path);
    // The rename dialog over `names` of `folder` (folders end with "/"), with
    // the names `present` in it; the renames it gives run as a job.
    virtual void Open_rename_dialog(const Str& folder, const DynAStr& names, const DynAStr& present);
};

// A window as the host of type H: the form while it is held, and the host
// it implements (the windowless one, H's own answers, when it implements none).
template <class H>
class Host_handle {
public:
    explicit Host_handle(const Weak<C_Form>& window) : form_(window.Lock()) {
        H* host = dynamic_cast<H*>(form_.Get());
        none_ = host == nullptr || form_.Is_null();
        host_ = host != nullptr ? host : &Windowless();
    }
    H* operator->() const { return host_; }
    H& operator*() const { return *host_; }
    // No window shows the content (or its form is no host).
    bool Is_null() const { return none_; }
    const Ref<C_Form>& Form() const { return form_; }

private:
    static H& Windowless() {
        static H none;
        return none;
    }
    Ref<C_Form> form_;
    H* host_;
    bool none_;
};
using Host_ref = Host_handle<Panel_host>;
inline Host_ref Host_of(const Weak<C_Form>& window) { return Host_ref(window); }
