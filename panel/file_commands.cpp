/*
 * Turns a delete mode, a selection, a typed position or an item's name into the text or number a
 * file command needs. The functions keep no state and do not call each other, so their order is
 * free. Delete_kind and Delete_question each test the mode on their own, so a new mode has to be
 * considered in both.
 */
#include "panel/file_commands.h"

#include <string>

#include "base/text/ui_text_ids.h"

namespace kx_file_commands {

Str Delete_kind(std::string_view mode) {
    std::string kind;
    if (mode == "NULLIFY") kind += '-';
    if (mode == "WIPE") kind += '#';
    if (mode.starts_with("PERM")) kind += '*';
    if (mode == "UNFINISHED") kind += '@';
    if (mode == "EMPTY") kind += '?';
    return Str(kind);
}

Str Delete_question(std::string_view mode, const DynAStr& names) {
    const int64_t count = names.Count();
    std::string q;
    if (mode == "NULLIFY") {
        q = Ui_text(Ui_id("Directory", "File")).Text();
        if (count >= 2) q += Ui_text(Ui_id("Directory", "file_s")).Text();
        q += " (" + std::to_string(count) + ") " + Ui_text(Ui_id("Directory", "WillNullified")).Text() + ".";
    } else if (mode == "WIPE" || mode == "EMPTY" || mode == "PERMANENT_DEL") {
        // Only a single item is named; other counts, zero included, get the total wording, so
        // Get(0) is read only when it exists.
        if (count == 1) {
            const std::string_view name = names.Get(0).View();
            const bool folder = !name.empty() && name.back() == '/';
            q = Ui_text(folder ? Ui_id("Directory", "Dir_deleting") : Ui_id("Directory", "File_deleting")).Text() + " " +
                std::string(name);
        } else {
            q = Ui_text(Ui_id("Directory", "Total_deleting")).Text() + " " + std::to_string(count) + " " +
                Ui_text(Ui_id("Directory", "Objects_deleting")).Text();
        }
        q += " ";
        if (mode == "WIPE")
            q += "will be WIPED and deleted PERMANENTLY.\r\n\r\n"
                 "(WARNING: Wiping does not garantee that files could not "
                 "be restored using some special equipment!)\r\n\r\n";
        else
            q += Ui_text(Ui_id("Directory", "Will_be_deleted_perm")).Text();
    } else {
        // Leaves before the closing words are added, so that an empty text can mean "no question".
        return Str();
    }
    return Str(q + " " + Ui_text(Ui_id("Directory", "Are_you_sure")).Text());
}

int64_t Target_index(std::string_view text) {
    size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
    int64_t n = 0;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '_') continue;
        if (c < '0' || c > '9') break;
        // Tested before multiplying, with room for a last digit of 9, so n cannot overflow.
        if (n > (INT64_MAX - 9) / 10) return negative ? -1 : INT64_MAX;  // far outside any list
        n = n * 10 + (c - '0');
    }
    return negative ? -n : n;
}

Str Link_name(std::string_view item_name) {
    std::string name(item_name);
    if (!name.empty() && name.back() == '/') name.pop_back();
    // The last dot counts: "a.tar.gz" becomes "a.tar (link).gz".
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) return Str(name + " (link)");
    return Str(name.substr(0, dot) + " (link)" + name.substr(dot));
}

}  // namespace kx_file_commands
