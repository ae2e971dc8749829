// The main window's colour services: its fields handed to the window-free
// colour rules of content/colors.h.
#include <algorithm>

#include "base/files/files.h"
#include "base/system/data_folder.h"
#include "base/system/sysinfo.h"
#include "base/text/ui_text_ids.h"
#include "content/color_scheme.h"
#include "content/colors.h"
#include "gui/native/desktop_services.h"
#include "mainwin/kestrel.h"
#include "mainwin/kestrel_find_archives.h"
#include "search/find.h"

// ---- The main window's colour services

int64_t C_Kestrel::Dir_color(const Str& path) {
    if (Named_colors.Count() == 0) kx_colors::Append_palette(Named_colors);
    return kx_colors::Dir_color(path.View(), kx_colors::Find_dir_color(path.View()), Theme_switches());
}

void C_Kestrel::Load_find_translations() {
    Translations = kx_colors::Load_find_translations();
    Translations_loaded = true;
}

Str C_Kestrel::Translate_char(const Str& c) {
    if (!Translations_loaded) Load_find_translations();
    return kx_colors::Translate_char(Translations, c.View());
}

void C_Kestrel::Stop_other_audio(const Ref<QX9_object>& previewer) { Pause_other_audio(previewer); }

int64_t C_Kestrel::Extension_color(const Str& extension) { return Extension_color_of(extension.View()); }

int64_t C_Kestrel::Extension_color_of(std::string_view extension) {
    if (Color_sets.Count() == 0) Load_color_groups();
    return Extension_colors.Color(Color_sets, extension, Theme_switches());
}

void C_Kestrel::Load_color_groups() {
    // Without a data folder there is no colour scheme either: no groups. One
    // the window may not touch (behind a link onto a disk that may hang) has
    // the built-in groups.
    const Str folder = Data_folder_for_window();
    if (!folder.Empty() && !Dir_exists(folder)) return;
    // The user's scheme, else the built-in groups (never written to the file:
    // only applying the colour dialog writes it).
    const Str path = kx_scheme::Default_path();
    if (path.Empty() || !Read_color_scheme(path)) {
        Color_sets = Color_sets_array();
        kx_colors::Append_default_color_groups(Color_sets);
    }
    Extension_colors.Forget();
}

bool C_Kestrel::Read_color_scheme(const Str& path) {
    kx_scheme::Scheme s;
    if (!kx_scheme::Read_file(path, s)) return false;
    Apply_color_scheme(s);
    return Color_sets.Count() > 0;
}

void C_Kestrel::Show_in_file_manager(const Str& folder, const Str& file) {
    if (!file.Empty()) Desktop_show_item(file);
    else Desktop_open_folder(folder);
}

void C_Kestrel::Set_dir_color(bool subdirs, int64_t index) {
    const Str path = Current_content()->Path;
    Table->Invalidate();
    if (kx_colors::Store_dir_color(path, subdirs, index) == kx_colors::Store_result::kFull)
        Message(Ui_text(Ui_id("Kestrel", "TooManySpecials")));
}

void C_Kestrel::Open_find() {
    KX_HOLD_SELF();
    const Str path = Current_content()->Path;
    if (Find_window.Is_null()) {
        Find_window = Make<C_Find>(registry);
        Kestrel_install_archive_search();
        Find_window->owner = Ref_of<C_Form>(this);
        Find_window->Main_window = Ref_of<C_Form>(this);
        Find_window->Set_texts();
        // Room for the criteria and a screenful of results.
        Find_window->Set_size(0, std::max(680.0, Width() * 0.8), 560);
    }
    Set_window_colors(Ref_cast<C_Form>(Find_window), 0xff808000);
    // A running search keeps its folder; the window is only brought up.
    if (!Find_window->Searching) {
        // The Computer view has no folder to search: it keeps "every volume".
        if (Is_computer_path(path)) {
            Find_window->Search_in->Set_item_index(2);
        } else {
            Find_window->Search_in->Set_item_index(0);
            Find_window->Path_search_in->Set_text(path);
        }
    }
    Find_window->Show();
    Find_window->Focus_control(Find_window->File_name_pattern);
}
