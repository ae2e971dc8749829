// Sessions and settings: the program's options and the running session's
// tabs kept in the registry, loading a session into the window, the newest
// closed session and the companions closed together with it.
#include "mainwin/kestrel_sessions.h"

#include <algorithm>
#include <cmath>
#include <unordered_set>

#include "base/files/files.h"
#include "base/settings/config.h"
#include "base/settings/native_configuration.h"
#include "base/sorting/sorting.h"
#include "base/system/data_folder.h"
#include "base/system/sysinfo.h"
#include "base/text/text.h"
#include "base/text/ui_text_ids.h"
#include "base/time/random_soft.h"
#include "draw/paint_table.h"
#include "draw/paint_tabs.h"
#include "fileops/journal.h"
#include "gui/screen.h"
#include "monitor/monitor_files_changing.h"
#include "tools/extensions_unfinished_files.h"
#include "mainwin/kestrel.h"
#include "mainwin/kestrel_language.h"
#include "panel/directory.h"

namespace kx_sessions {

namespace {

// The position in both tables is the stored sort order's number: Sort_text and Sort_order_text
// index by it, and Sort_order_from_text returns it. The two lists must keep the same order, and a
// new order goes at the same place in both.
const char* const kSort_names[] = {"BY_NAME", "BY_EXT", "BY_SIZE", "BY_DATE", "BY_DESCR"};
constexpr const char* kQuoted_sort_names[] = {"'BY_NAME'", "'BY_EXT'", "'BY_SIZE'", "'BY_DATE'", "'BY_DESCR'"};

// A run of decimal digits as a number; false for anything else (or too long to be a date part).
bool Decimal(std::string_view text, int64_t& out) {
    // Nine digits give at most 999999999, so the sums below stay far from overflow. The empty text
    // fails here too, which makes Parse_time refuse two separators in a row or one at the end.
    if (text.empty() || text.size() > 9) return false;
    out = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return false;
        out = out * 10 + (c - '0');
    }
    return true;
}

}  // namespace

Str Time_text(Date_time t) { return Date_time_format(t, "[YYYY-MM-DD HH:mm:ss]"); }

// Splits at "-", blank and ":" alike and wants exactly six numbers. "2024-03-05 07:08:09" gives
// the day 2024-03-05 plus 7*3600 + 8*60 + 9 = 25689 seconds. Malformed text gives the empty
// Date_time instead of an exception, and callers test for its value 0.
Date_time Parse_time(std::string_view text) {
    int64_t parts[6];
    for (size_t count = 0;; ++count) {
        const size_t end = text.find_first_of("- :");
        // The count is tested before parts[count] is written, so a seventh number ends the parse
        // instead of running past the array.
        if (count == 6 || !Decimal(text.substr(0, end), parts[count])) return Date_time{};
        if (end == std::string_view::npos) {
            if (count != 5) return Date_time{};
            break;
        }
        text.remove_prefix(end + 1);
    }
    // Checked by hand because the time is added as plain seconds: hour 25 would otherwise slide
    // silently into the next day. Month and day are left to Date_time_from_ymd, which throws.
    if (parts[3] > 23 || parts[4] > 59 || parts[5] > 59) return Date_time{};
    try {
        const Date_time day = Date_time_from_ymd(parts[0], parts[1], parts[2]);
        return Date_time_add_seconds(day, parts[3] * 3600 + parts[4] * 60 + parts[5]);
    } catch (const Convert_exception&) {
        return Date_time{};  // no such day (month 13, 31 April, year 0)
    }
}

// Ascending by name is the default and gives "", which Save_tabs takes as the sign to delete the
// stored value. Other choices give texts such as 'BY_SIZE',desc with the quotes included; an order
// outside the table is written as BY_NAME.
Str Sort_text(uint8_t order, bool descending) {
    if (order == BY_NAME && !descending) return Str();
    const char* name = order < std::size(kSort_names) ? kSort_names[order] : kSort_names[0];
    return Str("'") + name + "'" + (descending ? ",desc" : "");
}

// Reads what Sort_text writes, with or without the quotes. An unknown name leaves the caller's
// order as it was, so order must hold a usable default before the call; descending is overwritten
// in each case.
void Parse_sort_text(std::string_view text, uint8_t& order, bool& descending) {
    const size_t comma = text.find(',');
    std::string_view name = text.substr(0, comma);
    if (name.size() >= 2 && name.front() == '\'' && name.back() == '\'') name = name.substr(1, name.size() - 2);
    for (size_t k = 0; k < std::size(kSort_names); ++k)
        if (name == kSort_names[k]) order = static_cast<uint8_t>(k);
    descending = comma != std::string_view::npos && text.substr(comma + 1) == "desc";
}

// The counterpart of Sort_order_text: the quotes must be there and no direction may follow. Any
// other text falls back to BY_NAME, unlike Parse_sort_text, which then keeps the old order.
uint8_t Sort_order_from_text(const Str& text) {
    for (uint8_t i = 0; i < std::size(kQuoted_sort_names); ++i)
        if (text == kQuoted_sort_names[i]) return i;
    return BY_NAME;
}

Str Sort_order_text(uint8_t order) {
    return Str(order < std::size(kQuoted_sort_names) ? kQuoted_sort_names[order] : kQuoted_sort_names[BY_NAME]);
}

// Keeps the last six digits of the millisecond count, the part that differs between two starts
// close together. 1700012345678 loses 1700000000000, which leaves 12345678, and the remainder is
// 345678.
int64_t Identifier_seed(double ms) {
    const double last_digits = ms - std::trunc(ms / 1e9) * 1e9;
    return static_cast<int64_t>(last_digits) % 1000000;
}

double Clamp_scale(double scale) {
    // Written as a negated comparison because each comparison with NaN is false: "scale < 0.2"
    // would let it through, and std::min below would then return it.
    if (!(scale >= 0.2)) return 0.2;  // NaN too
    return std::min(scale, 4.0);
}

// Picks the oldest sessions to delete once there are more than ten, bringing the list down to
// nine. With 12 entries the three oldest go. The running session is never among them, however old
// its stored time is.
std::vector<std::string> Sessions_to_trim(std::vector<Entry> entries, std::string_view running) {
    std::vector<std::string> out;
    if (entries.size() <= 10) return out;
    // Counted before the running session is taken out, so that it fills one of the nine places
    // kept.
    size_t remove = entries.size() - 9;
    std::erase_if(entries, [&](const Entry& e) { return e.id == running; });
    struct Dated {
        double when;
        const std::string* id;
    };
    // Holds pointers to the identifiers inside entries, so entries must not change from here on. A
    // time that can't be parsed counts as 0 and sorts as the oldest; equal times are ordered by
    // identifier, which keeps the choice repeatable.
    std::vector<Dated> dated;
    for (const Entry& e : entries) dated.push_back({Parse_time(e.time).value, &e.id});
    std::sort(dated.begin(), dated.end(),
              [](const Dated& a, const Dated& b) { return a.when != b.when ? a.when < b.when : *a.id < *b.id; });
    remove = std::min(remove, dated.size());
    for (size_t k = 0; k < remove; ++k) out.push_back(*dated[k].id);
    return out;
}

// An identifier is used as a key name below the settings root. A backslash would lead into a
// deeper key, and an empty one would open the root itself, so such entries must not be opened or
// cleared as a session.
bool Is_session_id(std::string_view id) { return !id.empty() && id.find('\\') == std::string_view::npos; }

// Shortens a stored time of today or yesterday: on 2024-03-05, "2024-03-05 07:08:09" becomes the
// word for today and "07:08:09". Dates are compared as text, so a stored value in another form
// comes back unchanged.
Str Session_time_label(const Str& stored) {
    const std::string_view text = stored.View();
    const size_t blank = text.find(' ');
    const std::string_view date = text.substr(0, blank);
    const std::string_view rest = blank == std::string_view::npos ? std::string_view() : text.substr(blank + 1);
    const Date_time now = Date_time_now();
    const auto day = [](Date_time d) { return kx_sessions::Time_text(d).Text().substr(0, 10); };
    if (date == day(now)) return Ui_text(Ui_id("Kestrel", "today")) + " " + Str(rest.substr(0, rest.find(' ')));
    if (date == day(Date_time_add_hours(now, -24)))
        return Ui_text(Ui_id("Kestrel", "yesterday")) + " " + Str(rest.substr(0, rest.find(' ')));
    return stored;
}

bool Started_for_a_session() {
    // Starts at 1 because parameter 0 is the program itself.
    for (int64_t i = 1; i < Param_count(); ++i)
        if (Param_str(i).View().starts_with("/session:")) return true;
    return false;
}

}  // namespace kx_sessions

namespace {

using namespace kx_sessions;

constexpr std::string_view kSession_prefix = "session ";

Ref<C_Config> Root_for_write() { return C_Config::Open_write(C_Kestrel::Settings_root_name(), false, Str()); }
Ref<C_Config> Root_for_read() { return C_Config::Open_read(C_Kestrel::Settings_root_name(), false, Str()); }
Ref<C_Config> Section_for_write(const Str& name) {
    return C_Config::Open_write(C_Kestrel::Settings_root_name(), false, name);
}
Ref<C_Config> Section_for_read(const Str& name) {
    return C_Config::Open_read(C_Kestrel::Settings_root_name(), false, name);
}

// Names the values of one tab in the session's section: "Tab_3" holds the path, "Tab_3_sort" and
// "Tab_3_compact" its options, and Width_value adds "Tab_3col2" for a column. Saving and loading
// both build the names here, so a change of form loses the stored tabs.
Str Tab_value(int64_t i, const char* suffix = "") { return Str("Tab_") + std::to_string(i) + suffix; }
Str Width_value(int64_t tab, int64_t column) {
    return Str("Tab_") + std::to_string(tab) + "col" + std::to_string(column);
}

// The identifiers of the root's session entries ("session " + identifier).
std::vector<std::string> Session_ids(const Ref<C_Config>& root) {
    // The root lists each session as a value, while its settings are in a key named by the
    // identifier alone. Other keys beside them, such as "Common", are therefore not mistaken for
    // sessions.
    DynAStr names;
    root->Value_names(names);
    std::vector<std::string> ids;
    for (const Str& name : names)
        if (name.View().starts_with(kSession_prefix)) ids.emplace_back(name.View().substr(kSession_prefix.size()));
    return ids;
}

// What a tab shows, as far as the session stores it.
enum class Tab_kind { Other, Folder, Computer, Journal };
// The path is asked before the class, so the Computer and journal views are recognised by their
// paths whatever class shows them. Other means that the tab is not stored, which also covers a tab
// whose content is gone.
Tab_kind Kind_of(const Ref<C_Prototype>& content) {
    if (content.Is_null()) return Tab_kind::Other;
    const Str path = content->Get_path();
    if (Is_computer_path(path)) return Tab_kind::Computer;
    if (path == kJournal_path) return Tab_kind::Journal;
    return Ref_cast<C_Directory>(content).Is_null() ? Tab_kind::Other : Tab_kind::Folder;
}

// A session's key has the subkeys that the window and the player write; the
// store removes only a key without subkeys.
void Remove_session(const Ref<C_Config>& root, const std::string& id) {
    // The list entry goes first and for a malformed identifier too, so a broken entry does not
    // stay in the list. Its key is left alone in that case, since the name could point to a
    // different place.
    root->Delete_value(Str(std::string(kSession_prefix) + id));
    if (!Is_session_id(id)) return;
    const Ref<C_Config> section = Section_for_write(Str(id));
    section->Delete_key("FORM");
    section->Delete_key("Player");
    section->Delete_key("Monitor_disk");
    root->Delete_key(Str(id));
}

void Trim_sessions(const Ref<C_Config>& root, const Str& running) {
    std::vector<Entry> entries;
    for (std::string& id : Session_ids(root)) {
        // A malformed identifier gets an empty time, which Sessions_to_trim ranks as the oldest,
        // so such entries are the first to go.
        const Str time = Is_session_id(id) ? Section_for_read(Str(id))->Read_str("Time") : Str();
        // The identifier is moved away here, so the time must have been read with it before.
        entries.push_back({std::move(id), time.Text()});
    }
    for (const std::string& id : Sessions_to_trim(std::move(entries), running.View())) Remove_session(root, id);
}

}  // namespace

// ---- Saving

void C_Kestrel::Save_settings() {
    KX_NULL_RETURN();
    // While a session is loading or the window is being created, the fields are only partly
    // filled; a save then would overwrite the stored session with them.
    if (Loading_settings || creating > 0) return;
    KX_HOLD_SELF();
    // The favourites live in a file of their own: a settings store that
    // refuses the save (it could not be opened) does not take them with it.
    try {
        Save_registry_settings();
    } catch (...) {
        // The favourites are written on this path as well, and then the store's exception goes on
        // to the caller.
        Save_favorites();
        throw;
    }
    Save_favorites();
}

void C_Kestrel::Save_registry_settings() {
    // One transaction: a crash in the middle leaves the last whole save.
    Registry_transaction transaction;
    Save_common_options();
    const Str now = Time_text(Date_time_now());
    // Remembered before the identifier is filled in, because the geometry step below still has to
    // know that the session is new.
    const bool new_session = Session_id.Empty();
    if (new_session) Session_id = New_session_id();
    const Ref<C_Config> section = Section_for_write(Session_id);
    // In any other window state the geometry stored earlier stays as it is.
    if (Window_state() == 0) {
        // A new session has no stored geometry that the window's defaults could overwrite.
        if (new_session) geometry_loaded = 1;
        Save_geometry(Settings_root_name(), Session_id + "\\FORM", "*");
    }
    Save_session_options(section);
    Save_tabs(section);
    section->Write_int("Closed", 0);
    section->Write_str("Time", now);
    Save_previewer_switches(section);
    const Ref<C_Config> root = Root_for_write();
    // The list entry is written before the trimming, so that a session saved for the first time
    // already counts among the entries.
    root->Write_str(Str(std::string(kSession_prefix)) + Session_id, now);
    root->Write_str("theme", Dark_theme ? "Dark" : "Light");
    Trim_sessions(root, Session_id);
    transaction.Commit();
    // While we run, the log holds the changes; a backup that copies only
    // registry.db must still find them.
    Registry_checkpoint();
}

// These options are shared by all sessions, unlike those of Save_session_options.
// Load_common_options reads the same names back, and the switches are on for exactly 1.
void C_Kestrel::Save_common_options() {
    KX_NULL_RETURN();
    const Ref<C_Config> common = Section_for_write("Common");
    common->Write_int("Show_hidden", Show_hidden ? 1 : 0);
    common->Write_int("Show_system", Show_system ? 1 : 0);
    common->Write_int("Store_time_used", Store_time_used ? 1 : 0);
    common->Write_int("Ignore_1st_square_brackets", Ignore_1st_square_brackets ? 1 : 0);
    common->Write_int("Use_hieroglyphs_in_filters", Use_hieroglyphs_in_filters ? 1 : 0);
    common->Write_int("Highlight_percents", Highlight_percents);
    common->Write_str("Handle_unfinished_torrent_files", Unfinished_extensions);
    common->Write_int("Max_image_to_preview", Max_image_to_preview);
    common->Write_bool("Filters_multiline", Filters_multiline);
}

// Joins two random numbers below a million, such as "48213_905177". The second is drawn after
// seeding from the clock. Digits and "_" hold no backslash, so the result passes Is_session_id.
Str C_Kestrel::New_session_id() {
    KX_NULL_RETURN(Str());
    if (Random.Is_null()) Random = Make<C_Random_soft>();
    const int64_t a = Random->Next(1000000);
    Random->Set_seed(Long_int_from_int(Identifier_seed(Date_time_to_ms(Date_time_now()))));
    const int64_t b = Random->Next(1000000);
    return Str(std::to_string(a) + "_" + std::to_string(b));
}

void C_Kestrel::Save_session_options(const Ref<C_Config>& section) {
    KX_NULL_RETURN();
    section->Write_str("Name", Session_name);
    section->Write_int("Closed", 0);
    section->Write_real("scale", Scale);
    section->Write_bool("Circle_tabs", Circle_tabs);
    section->Write_bool("Show_monitor_change_files", !Monitor_window.Is_null() && Monitor_window->Is_visible());
    section->Write_bool("Grayscale_fore", Grayscale_fore);
    section->Write_bool("Grayscale_back", Grayscale_back);
    section->Write_real("Volume", Player.Volume);
    section->Write_bool("Auto_advance", Player.Auto_advance);
    section->Write_bool("Random_order", Player.Random_order);
}

// The six switches must be written together: Load_session_options looks for Preview_descript_ion
// alone and then reads all six.
void C_Kestrel::Save_previewer_switches(const Ref<C_Config>& section) {
    KX_NULL_RETURN();
    section->Write_bool("Preview_texts", Preview_texts);
    section->Write_bool("Preview_video", Preview_video);
    section->Write_bool("Preview_images", Preview_images);
    section->Write_bool("Preview_archives", Preview_archives);
    section->Write_bool("Preview_descript_ion", Preview_descript_ion);
    section->Write_bool("Preview_dir", Preview_dir);
}

// Writes each storable tab under its position in the tab bar, then clears what a longer earlier
// list left behind. Optional values are deleted when they no longer apply, since the loader takes
// their mere presence as a setting.
void C_Kestrel::Save_tabs(const Ref<C_Config>& section) {
    KX_NULL_RETURN();
    int64_t last_saved = -1;
    bool current_written = false;
    for (int64_t i = 0; i < Tabs->Item_count(); ++i) {
        const Ref<C_Prototype> content = Ref_cast<C_Prototype>(Tabs->Objects.Get(i)).Lock();
        const Tab_kind kind = Kind_of(content);
        if (kind == Tab_kind::Other) continue;
        const Ref<C_Directory> folder = Ref_cast<C_Directory>(content);
        section->Write_str(Tab_value(i), content->Get_path());
        // The Computer view lists volumes in its own fixed order.
        const Str sort = kind == Tab_kind::Computer ? Str() : Sort_text(content->Sort_order, content->Sort_descending);
        if (sort.Empty()) section->Delete_value(Tab_value(i, "_sort"));
        else section->Write_str(Tab_value(i, "_sort"), sort);
        // The value's presence means that the compact view is on, and its number is the count of
        // columns.
        if (!folder.Is_null() && folder->Compact) section->Write_int(Tab_value(i, "_compact"), folder->Compact_column_count);
        else section->Delete_value(Tab_value(i, "_compact"));
        if (i == Tabs->Active && !current_written) {
            section->Write_int("Current_tab", i);
            current_written = true;
        }
        if (Store_columns && kind != Tab_kind::Computer) Save_column_widths(section, i, content);
        last_saved = i;
    }
    // The active tab was of a kind that is not stored, so the last stored one becomes current.
    // With no stored tab this writes -1, which Load_tabs turns into 0.
    if (!current_written) section->Write_int("Current_tab", last_saved);
    // Tabs beyond the last one left from a session that had more; their
    // column widths stay (the next tab with that index overwrites them).
    DynAStr names;
    section->Value_names(names);
    std::unordered_set<std::string> present;
    // Names are lower-cased on both sides, so a value stored in another letter case is still found
    // and deleted.
    for (const Str& n : names) present.insert(Str_lower(n.View()).Text());
    // Covers the hundred indexes after the last stored tab: 5 to 104 after tab 4, or 0 to 99 when
    // none was stored, which is the whole range that Load_tabs reads.
    for (int64_t d = last_saved + 1; d <= last_saved + 100; ++d) {
        if (!present.contains(Str_lower(Tab_value(d).View()).Text())) continue;
        section->Delete_value(Tab_value(d));
        section->Delete_value(Tab_value(d, "_sort"));
        section->Delete_value(Tab_value(d, "_compact"));
    }
}

void C_Kestrel::Save_column_widths(const Ref<C_Config>& section, int64_t tab, const Ref<C_Prototype>& content) {
    KX_NULL_RETURN();
    const Ref<C_Directory> folder = Ref_cast<C_Directory>(content);
    const DynAReal own = folder.Is_null() ? DynAReal() : folder->Column_widths;
    // Without widths of its own a tab can take them from the table, but the table shows the active
    // tab's columns. For any other tab the stored widths are left untouched.
    if (own.Count() == 0) {
        if (tab != Tabs->Active) return;
        for (int64_t j = 0; j < Table->Columns.Count(); ++j)
            section->Write_int(Width_value(tab, j), std::llround(Table->Columns.Get(j).Width));
        return;
    }
    for (int64_t j = 0; j < own.Count(); ++j) section->Write_int(Width_value(tab, j), std::llround(own.Get(j)));
}

// ---- Loading

void C_Kestrel::Load_settings(const Str& identifier) {
    KX_NULL_RETURN();
    if (Loading_settings) return;
    KX_HOLD_SELF();
    Date_time session_time;
    {
        // Holds until the end of this block, so saves set off by the loading return at once. It
        // must end before the Save_settings call at the bottom, which would otherwise do nothing.
        Set_for_now<bool> loading(Loading_settings, true);
        Set_dark_theme(Root_for_read()->Read_str("theme") == "Dark");
        Load_common_options();
        // Set before the steps below, because the geometry's key and Load_column_widths take the
        // section's name from this field.
        Session_id = identifier;
        Load_geometry(Settings_root_name(), Session_id + "\\FORM", "*");
        const Ref<C_Config> section = Section_for_read(Session_id);
        Load_session_options(section);
        // Read before "Time" is overwritten with the present moment below: Restart_companions
        // needs the moment at which this session was closed.
        session_time = Parse_time(section->Read_str("Time").View());
        Load_tabs(section);
    }
    // Marked open at once: saving is off while the window initialises (and
    // without a data folder no save follows), and a session left marked
    // closed would be loaded by a second plain start too.
    const Ref<C_Config> section = Section_for_write(Session_id);
    section->Write_int("Closed", 0);
    section->Write_str("Time", Time_text(Date_time_now()));
    Resume_player();
    const Str folder = Data_folder_for_window();
    if (folder.Empty() || !Dir_exists(folder)) {
        // A folder on a disk that may hang: its favourites come by a job.
        if (Data_folder_settle() == Data_folder_way::kJobs) Load_favorites();
        return;
    }
    // Must come before the save at the end, which writes the favourites out again.
    Load_favorites();
    // An instance started with "/session:" starts no companions, so instances started that way do
    // not go on starting one another.
    if (!Started_for_a_session()) Restart_companions(session_time);
    Save_settings();
}

void C_Kestrel::Load_common_options() {
    KX_NULL_RETURN();
    const Ref<C_Config> common = Section_for_read("Common");
    // These two are off unless the stored number is 1. The options below differ: one that is not
    // stored keeps the value the field already has.
    Show_hidden = common->Read_int("Show_hidden") == 1;
    Show_system = common->Read_int("Show_system") == 1;
    auto read_switch = [&](const char* name, bool& field) {
        if (common->Has_value(name)) field = common->Read_int(name) == 1;
    };
    read_switch("Store_time_used", Store_time_used);
    read_switch("Ignore_1st_square_brackets", Ignore_1st_square_brackets);
    read_switch("Use_hieroglyphs_in_filters", Use_hieroglyphs_in_filters);
    if (common->Has_value("Highlight_percents")) Highlight_percents = common->Read_int("Highlight_percents");
    if (common->Has_value("Handle_unfinished_torrent_files"))
        Unfinished_extensions = Normalized_unfinished_extensions(common->Read_str("Handle_unfinished_torrent_files").View());
    if (common->Has_value("Max_image_to_preview")) Max_image_to_preview = common->Read_int("Max_image_to_preview");
    if (common->Has_value("Filters_multiline")) Filters_multiline = common->Read_bool("Filters_multiline");
}

void C_Kestrel::Load_session_options(const Ref<C_Config>& section) {
    KX_NULL_RETURN();
    Circle_tabs = section->Read_bool("Circle_tabs");
    Show_monitor_at_start = section->Read_bool("Show_monitor_change_files");
    if (section->Has_value("scale")) Set_scale(Clamp_scale(section->Read_real("scale")));
    Session_name = section->Read_str("Name");
    Set_window_colors(Ref_of<C_Form>(this), Color_value(0xffc0c0c0));
    Grayscale_fore = section->Read_bool("Grayscale_fore");
    Grayscale_back = section->Read_bool("Grayscale_back");
    // Volume stands for the whole player group: Save_session_options writes the three together,
    // and a session without it keeps the player's present settings.
    if (section->Has_value("Volume")) {
        Player.Volume = section->Read_real("Volume");
        Player.Auto_advance = section->Read_bool("Auto_advance");
        Player.Random_order = section->Read_bool("Random_order");
    }
    if (section->Has_value("Preview_descript_ion")) {
        Preview_texts = section->Read_bool("Preview_texts");
        Preview_video = section->Read_bool("Preview_video");
        Preview_images = section->Read_bool("Preview_images");
        Preview_archives = section->Read_bool("Preview_archives");
        Preview_descript_ion = section->Read_bool("Preview_descript_ion");
        Preview_dir = section->Read_bool("Preview_dir");
    }
}

void C_Kestrel::Remove_all_tabs() {
    KX_NULL_RETURN();
    // The views are retired while Contents still holds them; the list itself is emptied as the
    // last step.
    for (const Ref<C_Prototype>& content : Contents) Retire_view(content);
    // Cleared as a whole: deleting tab by tab would show each next tab on the way.
    Tabs->Captions.Clear();
    Tabs->Objects.Clear();
    Tabs->Marks.Clear();
    Tabs->Active = 0;
    Tabs->Invalidate();
    // No tab was shown yet: the next selection is a switch, with nothing to save from.
    Tab_index_seen = -1;
    Content_seen = Ref<C_Prototype>();
    Visited_contents.Clear();
    Last_content = Previous_content = Ref<C_Prototype>();
    Contents.Clear();
}

void C_Kestrel::Load_tabs(const Ref<C_Config>& section) {
    KX_NULL_RETURN();
    Remove_all_tabs();
    // Reads from index 0 up to the first one without a stored path, and at most a hundred tabs.
    for (int64_t i = 0; i <= 99 && section->Has_value(Tab_value(i)); ++i) {
        const Str path = section->Read_str(Tab_value(i));
        const Ref<C_Prototype> content = path == kJournal_path ? New_journal_view()
                                         : Is_computer_path(path) ? New_computer_view()
                                                                  : New_folder_content(path);
        Tabs->Insert_tab(content->Tab_title(), content, Tabs->Item_count());
        if (section->Has_value(Tab_value(i, "_sort"))) {
            // Starts from the view's own order, so that a stored name which Parse_sort_text does
            // not know leaves that order in place.
            uint8_t order = content->Sort_order;
            bool descending = false;
            Parse_sort_text(section->Read_str(Tab_value(i, "_sort")).View(), order, descending);
            content->Sort_order = order;
            content->Sort_descending = descending;
        }
        const Ref<C_Directory> folder = Ref_cast<C_Directory>(content);
        if (!folder.Is_null() && section->Has_value(Tab_value(i, "_compact"))) {
            folder->Compact = true;
            // At least one column, also when the stored number is 0 or negative.
            folder->Compact_column_count = std::max<int64_t>(1, section->Read_int(Tab_value(i, "_compact")));
        }
    }
    Update_caption();
    if (Tabs->Item_count() == 0) return;
    int64_t current = section->Has_value("Current_tab") ? section->Read_int("Current_tab") : 0;
    // Catches the -1 that Save_tabs writes when it stored no tab, and an index beyond the tabs
    // that were really loaded.
    if (current < 0 || current >= Tabs->Item_count()) current = 0;
    // Every tab's widths in one pass (reading them again per tab would only repeat it).
    Load_column_widths(current);
    Select_tab(current);
}

void C_Kestrel::Load_column_widths(int64_t index) {
    KX_NULL_RETURN();
    // From here on Save_tabs writes column widths too; before this they are not saved.
    Store_columns = true;
    // No column may be wider than the window's monitor less 30, so widths saved on a larger screen
    // still fit. On a monitor 1920 wide, a stored 2500 becomes 1890.
    const double limit = Window_monitor_width() - 30;
    const Ref<C_Config> section = Section_for_read(Session_id);
    for (int64_t r = 0; r < Tabs->Item_count(); ++r) {
        const Ref<C_Prototype> content = Ref_cast<C_Prototype>(Tabs->Objects.Get(r)).Lock();
        const Tab_kind kind = Kind_of(content);
        if (kind == Tab_kind::Other) break;
        content->Setup_columns();
        const Ref<C_Directory> folder = Ref_cast<C_Directory>(content);
        folder->Other_panel.Lock()->Setup_columns();
        if (folder.Is_null()) continue;  // the Computer view keeps no widths
        folder->Column_widths.Clear();
        for (int64_t j = 0; j < Table->Columns.Count() && section->Has_value(Width_value(r, j)); ++j) {
            const double width = std::min(limit, static_cast<double>(section->Read_int(Width_value(r, j))));
            folder->Column_widths.Append(width);
            // The one table serves all tabs, so it takes the widths of the tab about to be shown;
            // the others keep theirs in Column_widths. A compact view does not pass its stored
            // widths to the table.
            if (r == index && !folder->Compact) Table->Set_column_width(width, j);
        }
    }
    Table->Invalidate();
}

// The window's top left corner decides the monitor. Right and bottom edges are excluded, so with
// monitors at 0 and 1920, each 1920 wide, a window at 1920 belongs to the second. A corner outside
// all of them gives the first monitor's width.
double C_Kestrel::Window_monitor_width() {
    KX_NULL_RETURN(0.0);
    const int64_t count = C_Screen::Monitor_count();
    for (int64_t k = 0; k < count; ++k) {
        const St_rect m = C_Screen::Monitor_rect(k);
        if (Left() >= m.x && Left() < m.x + m.width && Top() >= m.y && Top() < m.y + m.height) return m.width;
    }
    return C_Screen::Monitor_rect(0).width;
}

// ---- Other sessions

void C_Kestrel::Load_last_session() {
    KX_NULL_RETURN();
    KX_HOLD_SELF();
    std::vector<std::string> ids = Session_ids(Root_for_read());
    std::sort(ids.begin(), ids.end());
    Str candidate;
    Str candidate_time;
    for (auto it = ids.rbegin(); it != ids.rend(); ++it) {
        if (!Is_session_id(*it)) continue;
        const Ref<C_Config> section = Section_for_read(Str(*it));
        if (section->Read_int("Closed") != 1) continue;
        const Str time = section->Read_str("Time");
        // Times are compared as text, which works because Time_text writes padded numbers from
        // year down to second. The comparison is strict and the identifiers run from last to
        // first, so of equal times the greater identifier wins.
        if (candidate.Empty() || time.Text() > candidate_time.Text()) {
            candidate = Str(*it);
            candidate_time = time;
        }
    }
    if (!candidate.Empty()) Load_settings(candidate);
}

// Starts the named sessions that were closed at nearly the same moment as this one, each in a
// program instance of its own. The given time is this session's closing time as it was before the
// load overwrote it.
void C_Kestrel::Restart_companions(Date_time time) {
    KX_NULL_RETURN();
    // A session without a valid time of its own was closed with nothing.
    if (time.value == 0) return;
    for (const std::string& id : Session_ids(Root_for_read())) {
        if (!Is_session_id(id) || Str(id) == Session_id) continue;
        const Ref<C_Config> section = Section_for_read(Str(id));
        // A session not marked closed may be running already, and one with a blank name is not
        // brought back.
        if (section->Read_int("Closed") == 0 || Str_trim(section->Read_str("Name").View()).Empty()) continue;
        const Date_time closed = Parse_time(section->Read_str("Time").View());
        if (closed.value == 0) continue;
        // The difference counts in both directions, as a companion may have closed before or after
        // this session. With 10:00:00 here, one closed at 10:00:25 is started and one closed at
        // 10:00:30 is not.
        if (std::fabs(Date_time_diff_seconds(closed, time)) < 30) Start_program_instance(Restart_arguments(Str(id)));
    }
}
