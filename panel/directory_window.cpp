// All that the folder view reads from and asks of its main window, in one
// place, so that the rest of the panel runs and is tested without a window.
#include "base/files/files.h"
#include "panel/directory.h"

void C_Directory::Read_window_options() {
    KX_NULL_RETURN();
    // The main window's settings join here with the main window.
}

void C_Directory::Window_repaint(const Str& control_name) {
    KX_NULL_RETURN();
    if (control_name == "EDITOR") Table->Invalidate();
}

bool C_Directory::Window_path_exists(const Str& path) { return File_exists(path) || Dir_exists(path); }

void C_Directory::Window_request_fast_timer() {}

bool C_Directory::Window_timer_is_fast() { return false; }

Ref<C_Paint_table> C_Directory::Window_editor() { return Table.Lock(); }

int64_t C_Directory::Window_theme_back_color(int64_t color) { return color; }

int64_t C_Directory::Window_color_to_gray(int64_t color) { return color; }

void C_Directory::Window_save_settings() {}
