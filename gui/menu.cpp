/*
 * Builds menu text line by line; a line from Item can be passed on to Mark_checked and
 * Item_with_shortcut, which return edited copies.
 */
#include "gui/menu.h"

KX_DEFINE(C_Menu)

Str C_Menu::Item(std::string_view name, std::string_view caption) {
    const size_t colon = name.find(':');
    std::string s(colon == std::string_view::npos ? name : name.substr(0, colon));
    s += ':';
    s += caption;
    s += "\r\n";
    return Str(s);
}

Str C_Menu::Item_with_shortcut(std::string_view line, std::string_view shortcut) {
    while (!line.empty() && static_cast<unsigned char>(line.back()) <= ' ') line.remove_suffix(1);
    // Item's CR LF is stripped by now, so "open:Open\r\n" with "F3" gives "open:Open\tF3\r\n" on
    // one line.
    std::string s(line);
    if (!shortcut.empty()) {
        s += '\t';
        s += shortcut;
    }
    s += "\r\n";
    return Str(s);
}

Str C_Menu::Mark_checked(std::string_view line, bool checked) {
    if (!checked || line.empty()) return Str(line);
    const size_t colon = line.find(':');
    std::string s(line);
    // Inserting at the colon keeps the caption intact: "open:Open" becomes "open,checked:Open".
    s.insert(colon == std::string_view::npos ? 0 : colon, ",checked");
    return Str(s);
}

Str C_Menu::Caption_from_name(std::string_view name) {
    std::string s(name);
    for (char& c : s)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
    return Str(s);
}
