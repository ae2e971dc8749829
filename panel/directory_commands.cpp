// STAND-IN for the panel's command dispatcher, until the panel commands are
// built: it runs the process-queue identifiers and the commands whose
// routines exist already, and ignores the rest.
#include "gui/native/clipboard.h"
#include "gui/native/desktop_services.h"
#include "panel/directory.h"

void (*C_Directory::Command_recorder)(C_Directory& view, const Str& id) = nullptr;

void C_Directory::Run_command(const Str& id) {
    KX_NULL_RETURN();
    KX_HOLD_SELF();
    if (Command_recorder != nullptr) {
        Command_recorder(*this, id);
        return;
    }
    if (Queue_command(id)) return;
    Run_built_command(id);
}

bool C_Directory::Run_built_command(const Str& id) {
    KX_NULL_RETURN(false);
    const std::string_view v = id.View();
    DynAStr paths;
    for (const Str& name : Selection_text()) paths.Append(kx_launch::Item_path(Path.View(), name.View()));
    const Host_ref main = Host();
    if (v == "COPY" || v == "CUT") {
        if (paths.Count() == 0) return true;
        Clipboard_set_files(paths, v == "CUT");
        if (!main.Is_null())
            main->Status_message(std::to_string(paths.Count()) + (v == "CUT" ? " cut" : " copied") +
                                     " to the clipboard",
                                 3, 0);
        return true;
    }
    if (main.Is_null()) return false;
    if (v == "MYCOMP") {
        main->Open_path_in_tab(Str(kComputer_path), false);
    } else if (v == "FIND") {
        main->Open_find();
    } else if (v == "EXPLORE") {
        if (paths.Count() > 0)
            Desktop_show_item(paths.Get(0));
        else
            Desktop_open_folder(Path);
    } else if (v == "DEL_OLD") {
        if (paths.Count() > 0) main->Open_age_dialog(paths);
    } else if (v == "RUN") {
        if (paths.Count() > 0) main->Open_run_dialog(paths.Get(0), Path);
    } else if (v == "OPENWITH") {
        if (paths.Count() > 0) Open_with_dialog();
    } else if (v == "RENAME") {
        const DynAStr names = Selection_text();
        if (names.Count() > 0) main->Open_rename_dialog(Path, names, Names);
    } else {
        return false;
    }
    return true;
}
