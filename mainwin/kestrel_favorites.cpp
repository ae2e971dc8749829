// The painted buttons' clicks, the favourites (menu and "Favorites.fav"),
// and the drives menu of the tab button's "+".
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <string>

#include "base/files/data_file_problems.h"
#include "base/files/files.h"
#include "base/files/fs_helpers.h"
#include "base/files/replace_file.h"
#include "base/sorting/sorting.h"
#include "base/streams/text_file.h"
#include "base/system/data_folder.h"
#include "base/system/os_calls.h"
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
    Take_favorites_answer();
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

namespace {

constexpr std::string_view kFavorites_name = "Favorites.fav";
constexpr std::string_view kFavorites_subject = "The favourites";
constexpr std::string_view kFavorites_instead = "Its favourites are not shown";
// More than any list of folders a menu can show.
constexpr size_t kFavorites_file_limit = 4 << 20;

// In a job: the file's text ("" for no file). Only a regular file is opened,
// and a link in its place is refused; what can't be read is told from here.
bool Favorites_text_in_job(const std::string& path, std::string& text) {
    struct stat st {};
    const Os_result<int> fd = Open_regular_for_reading(path, &st, true);
    if (!fd.Ok()) {
        if (fd.Error().code == ENOENT) return true;
        Data_file_problem_note(path, std::string(kFavorites_subject) + " can't be read (" + fd.Error().Text() + "). " +
                                         std::string(kFavorites_instead) + "; the file is left as it is.");
        return false;
    }
    char buffer[1 << 16];
    ssize_t n = 0;
    while (text.size() < kFavorites_file_limit && (n = kx_os::Read(fd.Value(), buffer, sizeof buffer)) > 0)
        text.append(buffer, static_cast<size_t>(n));
    const Os_error read_error = n < 0 ? Os_error_now("read", path) : Os_error{};
    kx_os::Close(fd.Value());
    if (!read_error.Failed() && text.size() < kFavorites_file_limit) return true;
    Data_file_problem_note(path, std::string(kFavorites_subject) + " can't be read (" +
                                     (read_error.Failed() ? read_error.Text() : std::string("it is too large")) +
                                     "). " + std::string(kFavorites_instead) + "; the file is left as it is.");
    return false;
}

// In a job: writes the text in place of the file, or removes it for an empty
// list; a link or something else in its place is left alone, and told.
void Favorites_save_in_job(const std::string& path, const std::string& text) {
    struct stat st {};
    std::string why;
    if (kx_os::Fstatat(AT_FDCWD, path, &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISREG(st.st_mode))
        why = S_ISLNK(st.st_mode) ? "a link stands in its place" : "something other than a file stands in its place";
    else if (text.empty() && kx_os::Unlink(path) != 0 && errno != ENOENT)
        why = Os_error_now("unlink", path).Text();
    else if (!text.empty())
        if (const Os_status s = Replace_file(path, text); !s.Ok()) why = s.Error().Text();
    if (!why.empty())
        Data_file_problem_note(path, std::string(kFavorites_subject) + " could not be saved (" + why +
                                         "); the file is left as it was.");
}

// The file's lines as the text file load gives them.
DynAStr Favorite_lines_of(std::string_view text) {
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    DynAStr lines;
    while (!text.empty()) {
        const size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (line.ends_with('\r')) line.remove_suffix(1);
        lines.Append(Str(line));
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

}  // namespace

Str C_Kestrel::Favorites_file() { return Data_file_for_window(kFavorites_name, kFavorites_subject, kFavorites_instead); }

void C_Kestrel::Load_favorites() {
    KX_NULL_RETURN();
    const Data_folder_way way = Data_folder_settle();
    if (way == Data_folder_way::kJobs) {
        if (Favorites_by_job) return;  // asked once; the answer comes by Take_favorites_answer
        Favorites_by_job = true;
        const std::string path = Data_folder_named().Text() + std::string(kFavorites_name);
        Favorites_job = Job<std::string>::Start(Job_lane_of_path(path), [path](Job_context<std::string>& c) {
            std::string text;
            if (Favorites_text_in_job(path, text)) c.Post(std::move(text));
        });
        return;
    }
    // A folder that did not answer, or can't be used: nothing is read, and
    // so nothing is saved this run.
    if (way != Data_folder_way::kDirect) return;
    if (!Dir_exists(Data_folder_for_window())) {
        Favorites_read = true;
        return;
    }
    const Ref<C_Text_file> file = C_Text_file::Create();
    file->file_name = Favorites_file();
    if (file->file_name.Empty()) return;  // a link in its place: told, never read, never replaced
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

void C_Kestrel::Take_favorites_answer() {
    KX_NULL_RETURN();
    // The data folder's look answered after the start: its favourites come now.
    if (!Favorites_by_job && !Favorites_read && Data_folder_settle() == Data_folder_way::kJobs) Load_favorites();
    if (!Favorites_by_job || Favorites_read || !Favorites_job.Is_ended()) return;
    bool answered = false;
    Favorites_job.Drain(Job_budget(5), [&](Job_result<std::string>& r) {
        // What the user added while the file was read joins the file's list.
        const DynAStr added = Favorites.Clone();
        Favorites.Clear();
        for (const Str& line : Favorite_lines_of(r.value))
            if (!line.Empty()) Favorites.Append(Str(Field_decode(line.View())));
        for (const Str& f : added)
            if (!Favorites.Contains(f)) Favorites.Append(f);
        Favorites_saved_text = added.Count() > 0 ? std::string() : r.value;
        Favorites_read = true;
        answered = true;
    });
    if (answered && Favorites_saved_text.empty() && Favorites.Count() > 0) Save_favorites();
}

void C_Kestrel::Save_favorites() {
    KX_NULL_RETURN();
    Take_favorites_answer();
    // A list never read from the file would replace the user's, or remove it.
    if (!Favorites_read) return;
    if (Favorites_by_job) {
        Sort_strings(Favorites);
        std::string text;
        // As the text file's save writes them: CR LF between the lines.
        for (int64_t i = 0; i < Favorites.Count(); ++i)
            text += (i > 0 ? "\r\n" : "") + Field_encode(Favorites.Get(i).View(), kFavorite_separators);
        if (text == Favorites_saved_text) return;
        Favorites_saved_text = text;
        const std::string path = Data_folder_named().Text() + std::string(kFavorites_name);
        // On the folder's serial lane: saves land in the order they were made.
        (void)Job<int>::Start(Job_lane_of_path(path), [path, text](Job_context<int>&) { Favorites_save_in_job(path, text); });
        return;
    }
    const Str folder = Data_folder_for_window();
    if (folder.Empty() || !Dir_exists(folder)) return;
    const Str path = Favorites_file();
    if (path.Empty()) return;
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
