// The folder view's commands that make a folder or file and open a terminal
// in its folder. Programs start from argument vectors, in this folder as
// their working folder; the process's own current folder never changes.
#include <cerrno>
#include <cstdlib>
#include <string>

#include "base/files/fs_helpers.h"
#include "base/system/volumes.h"
#include "base/system/default_app.h"
#include "base/system/process.h"
#include "base/threads/job.h"
#include "draw/colors.h"
#include "draw/paint_table.h"
#include "panel/directory.h"

namespace {

constexpr int64_t kMake_message_red = Color_value(0xFF0000FF);

std::string With_slash(std::string_view folder) {
    std::string f(folder);
    if (!f.empty() && f.back() != '/') f += '/';
    return f;
}

// The other panel of a split view gets the new folder too, unless a folder
// (or anything else) has that name there already.
void Mirror_new_folder(C_Directory& d, const Host_ref& main, const Str& name, bool select_it) {
    const Ref<C_Directory> other = d.Other_panel.Lock();
    if (other.Is_null() || other->Path == d.Path || other->Path.Empty()) return;
    std::string leaf(name.View());
    leaf.pop_back();
    const std::string there = With_slash(other->Path.View()) + leaf;
    DynAStr names;
    names.Append(name);
    // Made by a job (the folder may lie on a mount that hangs), its journal
    // line first; its own refresh lists it once it is made.
    main->Make_folder_recorded(Str(there));
    if (select_it) other->Select_after_refresh(names);
}

}  // namespace

void C_Directory::Make_dir_or_file(bool make_file) {
    KX_NULL_RETURN();
    KX_HOLD_SELF();
    const Host_ref main = Host();
    if (main.Is_null()) return;
    Str created;
    bool select_it = false;
    if (!main->Run_make_dir_dialog(Path, make_file, created, select_it) || created.Empty()) return;
    const Str name = make_file ? created : created + "/";
    DynAStr names;
    names.Append(name);
    if (select_it) Select_after_refresh(names);
    const Ref<C_Paint_table> table = Table.Lock();
    if (!table.Is_null()) main.Form()->Focus_control(table);
    if (!make_file) Mirror_new_folder(*this, main, name, select_it);
    // The folder is read again at once, so the new item shows (and is selected) now.
    Invalidate_listing();
    Refresh_tick();
    Window_repaint(Str("EDITOR"));
}

void C_Directory::Open_console() {
    KX_NULL_RETURN();
    KX_HOLD_SELF();
    const Host_ref main = Host();
    const bool root = !main.Is_null() && main.Form()->key_info.shift != 0;
    const Str terminal(Terminal_program());
    if (terminal.Empty()) {
        main->Status_message(Str("No terminal emulator found: install x-terminal-emulator or xterm, or set $TERMINAL"), 5,
                             kMake_message_red);
        return;
    }
    DynAStr arguments;
    if (root) {
        const Str pkexec = Program_find("pkexec");
        if (pkexec.Empty()) {
            main->Status_message(Str("pkexec is not installed: no root shell can be opened"), 5, kMake_message_red);
            return;
        }
        const char* shell = std::getenv("SHELL");
        const Str user_shell = Program_find(shell != nullptr && shell[0] == '/' ? shell : "");
        // The root shell runs inside the terminal, in this folder (pkexec would go to root's home).
        for (const Str& a : {Str("-e"), pkexec, Str("--keep-cwd"), user_shell.Empty() ? Str("/bin/sh") : user_shell})
            arguments.Append(a);
    }
    const Ref<C_Process> started = C_Process::Start_args(terminal, arguments, true, Path);
    if (started->process_id == 0)
        main->Status_message("Could not start " + terminal, 5, kMake_message_red);
    else
        main->Status_message("Terminal opened in " + Path, 3, 0);
}
