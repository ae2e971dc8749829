// Builders of menu texts: one item per line, "name:caption" (",disabled" or
// ",checked" after the name), "-" a separator, "(" and ")" around a submenu.
#pragma once

#include "runtime/runtime.h"

KX_DECLARE(C_Menu)

class C_Menu : public QX9_object {
    KX_CLASS(C_Menu)
public:
    // The name up to its first ":", ":", the caption, CR LF.
    static Str Item(std::string_view name, std::string_view caption);
    // The line without trailing blanks and line breaks, a tab and the shortcut when given, CR LF.
    static Str Item_with_shortcut(std::string_view line, std::string_view shortcut);
    // ",checked" before the first ":" (before the whole line when it has none).
    static Str Mark_checked(std::string_view line, bool checked);
    static Str Separator() { return Str("-\r\n"); }
    static Str Open_submenu() { return Str("(\r\n"); }
    static Str Close_submenu() { return Str(")\r\n"); }
    // A file or folder name made fit for a caption: every control character
    // (a line break would start menu lines of its own) becomes "?".
    static Str Caption_from_name(std::string_view name);
};
