// The painted buttons' clicks, the favourites (menu and "Favorites.fav"),
// and the drives menu of the tab button's "+".
#include <string>

#include "base/files/data_file_problems.h"
#include "base/files/files.h"
#include "base/sorting/sorting.h"
#include "base/streams/text_file.h"
#include "base/system/sysinfo.h"
#include "base/system/volumes.h"
#include "base/text/field_escape.h"
#include "base/text/text.h"
#include "base/text/ui_text_ids.h"
#include "draw/paint_turtle.h"
#include "draw/paintbox.h"
#include "gui/menu.h"
#include "mainwin/kestrel.h"
#include "mainwin/kestrel_drives.h"

namespace {

// Lines of the favourites file end with CR LF: a path holding either is escaped.
constexpr std::string_view kFavorite_separators = "\r\n";

bool Same_lines(const DynAStr& a, const DynAStr& b) {
    if (a.Count() != b.Count()) return false;
    for (int64_t i = 0; i < a.Count(); ++i)
        if (a.Get(i) != b.Get(i)) return false;
    return true;
}

}  // namespace

// ---- Clicks

void C_Kestrel::On_click() {
    KX_NULL_RETURN();
    KX_HOLD_SELF();
    const Str name = Event_name();
    const std::string_view n = name.View();
    if (n == "STOP_PLAYER") {
        Stop_other_audio(Ref<QX9_object>());
    } else if (n == "LINK_TO_MON") {
        Open_monitor();
    } else if (n == "STATUS") {
        Mark_last_content();
    } else if (n == "BACK_TO_LAST") {
        if (Current_content().Get() != Previous_content.Get()) Select_tab_of_content(Previous_content);
    } else if (n == "LABEL_ADDRESS") {
        Popup_menu(Common_menu_text());
    } else if (n == "TAB_ADD_CLOSE") {
        const Str part = Tab_add_close_button->Pressed_part;
        if (part == "PLUS_TAB")
            Popup_menu(Drives_menu_text());
        else if (part == "CLOSE_TAB" && Tabs->Item_count() > 1)
            Close_current_tab();
    } else if (n == "HISTORY_BACK") {
        History_back();
    } else if (n == "HISTORY_FORWARD") {
        History_forward();
    } else if (n == "LEVEL_UP") {
        Level_up();
    } else if (n == "FAVORITES") {
        Popup_menu(Favorites_menu_text());
    } else {
        return;
    }
    Filters_box->Invalidate();
    Update_controls();
}

// ---- Favourites

Str C_Kestrel::Favorites_menu_text() {
    KX_NULL_RETURN(Str());
    const Str current = Current_content()->Get_path();
    std::string text = "ADD_TO_FAV";
    if (current.Empty()) text += ",disabled";
    text += ":" + Ui_text(Ui_id("Kestrel", "Add_fav")).Text() + "\r\n";
    text += "DEL_FAV";
    if (!Favorites.Contains(current)) text += ",disabled";
    text += ":" + Ui_text(Ui_id("Kestrel", "Del_fav")).Text() + "\r\n-\r\n";
    for (int64_t i = 0; i < Favorites.Count(); ++i)
        text += "FAV_" + std::to_string(i) + ":" + C_Menu::Caption_from_name(Favorites.Get(i).View()).Text() + "\r\n";
    return Str(text);
}

Str C_Kestrel::Favorites_file() { return Program_user_data_dir() + "Favorites.fav"; }

void C_Kestrel::Load_favorites() {
    KX_NULL_RETURN();
    if (!Dir_exists(Program_user_data_dir())) {
        Favorites_read = true;
        return;
    }
    const Ref<C_Text_file> file = C_Text_file::Create();
    file->file_name = Favorites_file();
    file->encoding = Text_encoding::UTF8;
    DynAStr lines;
    // The load opens only a regular file: a FIFO or a device in its place is
    // refused unopened.
    if (!file->Load(lines)) {
        Data_file_unreadable_note(file->file_name.Text(), "The favourites", "Its favourites are not shown");
        return;  // the list stays as it is, and the file too
    }
    Favorites_read = true;
    Favorites.Clear();
    for (const Str& line : lines)
        if (!line.Empty()) Favorites.Append(Str(Field_decode(line.View())));
}

void C_Kestrel::Save_favorites() {
    KX_NULL_RETURN();
    // A list never read from the file would replace the user's, or remove it.
    if (!Favorites_read || !Dir_exists(Program_user_data_dir())) return;
    const Str path = Favorites_file();
    // An emptied list must not come back at the next start from the old file.
    if (Favorites.Count() == 0) {
        Path_delete(path);
        return;
    }
    Sort_strings(Favorites);
    DynAStr lines;
    for (const Str& f : Favorites) lines.Append(Str(Field_encode(f.View(), kFavorite_separators)));
    const Ref<C_Text_file> file = C_Text_file::Create();
    file->file_name = path;
    file->encoding = Text_encoding::UTF8;
    file->line_separator = "\r\n";
    DynAStr stored;
    if (file->Load(stored) && Same_lines(stored, lines)) return;
    file->encoding = Text_encoding::UTF8;
    file->line_separator = "\r\n";
    file->Save(lines);
}

// ---- Drives menu

Str C_Kestrel::Drives_menu_text() {
    KX_NULL_RETURN(Str());
    // The Computer view lists the same volumes in the same order, so the menu
    // needs no view of its own to agree with it.
    std::string text;
    for (const Drive_item& d : Drive_items(Volume_list())) {
        const int64_t k = Add_menu_path(d.path);
        const std::string caption = d.path.Text() + " " + Drive_kind_text(d.type).Text() + " " + d.label.Text();
        text += "OPENDISK " + std::to_string(k) + ":" + C_Menu::Caption_from_name(caption).Text() + "\r\n";
    }
    return Str_trim_right(text);
}
