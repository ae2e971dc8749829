// GIO's half of the default applications, in a file of its own: GLib's
// headers and Qt's keywords ("signals") do not mix in one unit.
#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>

#include "base/system/default_app_p.h"

namespace {

std::string Take_string(char* s) {
    std::string out = s ? s : "";
    g_free(s);
    return out;
}

}  // namespace

bool Gio_default_for_type(const std::string& mime_type, Desktop_app& out) {
    GAppInfo* info = g_app_info_get_default_for_type(mime_type.c_str(), FALSE);
    if (!info) return false;
    bool found = false;
    if (G_IS_DESKTOP_APP_INFO(info)) {
        GDesktopAppInfo* d = G_DESKTOP_APP_INFO(info);
        const char* id = g_app_info_get_id(info);
        const char* name = g_app_info_get_name(info);
        const char* file = g_desktop_app_info_get_filename(d);
        out.id = id ? id : "";
        out.name = name ? name : "";
        out.entry_path = file ? file : "";
        // The key file's own escapes (\s \n ...) are undone; the Exec
        // quoting and field codes are ours to read.
        out.exec = Take_string(g_desktop_app_info_get_string(d, "Exec"));
        out.icon = Take_string(g_desktop_app_info_get_string(d, "Icon"));
        out.terminal = g_desktop_app_info_get_boolean(d, "Terminal");
        found = !out.exec.empty();
    }
    g_object_unref(info);
    return found;
}
