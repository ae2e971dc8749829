// The main window's language operations: loading the chosen language at
// start, the language submenu and the switch of language with its restart.
#include "mainwin/kestrel_language.h"

#include <string_view>

#include "base/basic_types.h"
#include "base/files/files.h"
#include "base/system/process.h"
#include "base/system/sysinfo.h"
#include "gui/menu.h"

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

}  // namespace

Str Language_menu_text_for(const Str& folder) {
    std::string text;
    for (const Str& name : C_Basic_types::Lng_file_names(folder)) {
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

Restart_starter Restart_starter_set(Restart_starter starter) {
    const Restart_starter old = g_restart_starter;
    g_restart_starter = starter ? starter : &Start_for_real;
    return old;
}
