// The main window's language operations: loading the chosen language at
// start, the language submenu and the switch of language with its restart.
#include "mainwin/kestrel_language.h"

#include <string_view>

#include "base/basic_types.h"
#include "base/files/files.h"
#include "base/settings/config.h"
#include "base/system/process.h"
#include "base/system/data_folder.h"
#include "base/system/sysinfo.h"
#include "base/text/ui_text_ids.h"
#include "gui/menu.h"
#include "gui/screen.h"
#include "content/settings_root.h"
#include "mainwin/kestrel.h"
#include "runtime/exceptions.h"

namespace {

// A code that the menu's item name would cut or change: ":" ends the name,
// "," starts its flags, and a line break would start a line of its own.
bool Code_fits_item_name(std::string_view code) {
    for (const char c : code) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x20 || b == 0x7F || c == ':' || c == ',') return false;
    }
    return true;
}

void Start_for_real(const DynAStr& arguments) {
    DynAStr rest;
    for (int64_t i = 1; i < arguments.Count(); ++i) rest.Append(arguments.Get(i));
    Run_program_args(arguments.Get(0), rest);
}

Restart_starter g_restart_starter = &Start_for_real;

// The folder of language files, made when missing. A folder that can't be
// made is no reason to stop the start: the default step then fails to write
// and the built-in texts stay.
Str Language_data_folder() {
    // "" where the window may not touch it: the built-in texts stay.
    const Str folder = Data_folder_for_window();
    if (folder.Empty()) return folder;
    if (!Dir_exists(folder)) {
        try {
            Dir_create(folder);
        } catch (const File_io_error& e) {
            Error_log_add(e);
        }
    }
    return folder;
}

}  // namespace

Str Language_menu_text_for(const Str& folder) {
    std::string text;
    for (const Str& name : folder.Empty() ? DynAStr() : C_Basic_types::Lng_file_names(folder)) {
        const std::string base(Path_change_ext(name, Str()).View());
        const size_t underscore = base.rfind('_');
        const std::string code = underscore == std::string::npos ? base : base.substr(underscore + 1);
        const std::string language = underscore == std::string::npos ? base : base.substr(0, underscore);
        if (!Code_fits_item_name(code)) continue;
        text += C_Menu::Item("LANG_" + code, C_Menu::Caption_from_name(language).View()).View();
    }
    while (!text.empty() && static_cast<unsigned char>(text.back()) < 33) text.pop_back();
    return text.empty() ? Str("LANG_DEFAULT:Engligh") : Str(text);
}

DynAStr Restart_arguments(const Str& session_id) {
    DynAStr arguments;
    arguments.Append(Param_str(0));
    arguments.Append("/session:" + session_id);
    return arguments;
}

void Start_program_instance(const DynAStr& arguments) { g_restart_starter(arguments); }

Restart_starter Restart_starter_set(Restart_starter starter) {
    const Restart_starter old = g_restart_starter;
    g_restart_starter = starter ? starter : &Start_for_real;
    return old;
}

// ---- C_Kestrel

Str C_Kestrel::Settings_root_name() { return Str(kSettings_root); }

void C_Kestrel::Start_language() {
    KX_NULL_RETURN();
    if (!registry.Is_null()) {
        registry->direct_boxes = 1;
        registry->default_font_name = "Arial";
        registry->default_font_size = 10;
    }
    const Str folder = Language_data_folder();
    // Without it the language files are neither written nor read: the
    // language folder would fall back on the program's own.
    if (folder.Empty()) {
        Language_code = C_Config::Open_read(Settings_root_name(), false, Str())->Read_str("Language");
        return;
    }
    C_Basic_types::Lng_set_folder(folder.View());
    C_Basic_types::Lng_write_default("EN", "English");
    Language_code = C_Config::Open_read(Settings_root_name(), false, Str())->Read_str("Language");
    if (!Language_code.Empty()) C_Basic_types::Lng_load(Language_code, Str(), true);
}

Str C_Kestrel::Language_menu_text() {
    KX_NULL_RETURN(Str());
    return Language_menu_text_for(Language_data_folder());
}

void C_Kestrel::Apply_language(const Str& code) {
    KX_NULL_RETURN();
    KX_HOLD_SELF();
    C_Basic_types::Lng_load(code, Str(), false);
    C_Config::Open_write(Settings_root_name(), false, Str())->Write_str("Language", code);
    if (!Ask_yes_no(Ui_text(Ui_id("Kestrel", "RestartIsRequired")))) return;
    // Saved first, so that the session has its identifier; started only after
    // the close, so that this window's "Closed" mark can't land on the
    // session the new instance has already opened.
    Save_settings();
    const DynAStr arguments = Restart_arguments(Session_id);
    Close();
    if (closed) g_restart_starter(arguments);
}
