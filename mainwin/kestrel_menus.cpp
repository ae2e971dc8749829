// The common menu: stored sessions to open, session commands, the journal,
// find, the view and theme switches, special folders, languages, further
// options and the about box.
#include <algorithm>
#include <string>
#include <vector>

#include "base/settings/config.h"
#include "base/text/text.h"
#include "base/text/ui_text_ids.h"
#include "base/time/date_time.h"
#include "draw/paint_tabs.h"
#include "gui/menu.h"
#include "mainwin/kestrel.h"
#include "mainwin/kestrel_sessions.h"
#include "tools/sort_sessions.h"
#include "panel/directory.h"

namespace {

// Builds the text of the common menu from the window's present state, one line per item, with
// submenus nested between an opening and a closing mark. Common_menu_text joins the parts in
// order; Sessions_menu_text supplies the stored sessions and gets each one's label from
// Session_caption. On the way it refills Session_names and Session_times, which the sorter works
// on. Each Submenu call needs its Close_submenu, or the items that follow would land inside it.
// Check marks are fixed when the text is made, so a later change needs a new text.
constexpr std::string_view kSession_prefix = "session ";
// The tab summary of a session's caption stops growing at this many characters.
constexpr int64_t kSummary_limit = 150;
// Tabs from the eleventh on add no name to the summary but still count in the total.
constexpr int64_t kSummary_tabs = 10;

// Null for a content that is not a folder view; the callers use this as their test for folder
// tabs.
Ref<C_Directory> Folder_view(const Ref<C_Prototype>& content) { return Ref_cast<C_Directory>(content); }

// An item line: the identifier, ",disabled" and ",checked" where they hold, ":", the caption and what follows it.
Str Line(std::string_view id, const Str& caption, std::string_view after = {}, bool checked = false,
         bool disabled = false) {
    // The flags must stand before the colon, since the caption starts there. "HIDDEN" with its
    // shortcut and checked set becomes "HIDDEN,checked:", the caption, a tab and "Ctrl-H".
    std::string line(id);
    if (disabled) line += ",disabled";
    if (checked) line += ",checked";
    return Str(line + ":" + caption.Text() + std::string(after) + "\r\n");
}

// A caption-only line heading a submenu, then "(".
Str Submenu(const Str& caption) { return caption + "\r\n" + C_Menu::Open_submenu(); }

Str T(int64_t id) { return Ui_text(id); }

// An identifier ends at its first ":" and lives on one line.
bool Fits_identifier(std::string_view id) {
    // The cast matters where char is signed: bytes from 0x80 up, as in UTF-8 text, would be
    // negative there and pass for control characters.
    return std::none_of(id.begin(), id.end(),
                        [](char c) { return c == ':' || static_cast<unsigned char>(c) < 0x20 || c == 0x7F; });
}

// The summary part of one stored tab path: " " + the folder's last name ("/" for the root).
std::string Tab_part(std::string_view path) {
    if (!path.starts_with('/')) return std::string();  // the Computer view, the journal, network roots
    if (path == "/") return " /";
    std::string_view p = path;
    while (p.size() > 1 && p.back() == '/') p.remove_suffix(1);
    // Trailing slashes are gone by now, so "/home/docs/" gives " docs" rather than an empty name.
    return " " + std::string(p.substr(p.rfind('/') + 1));
}

}  // namespace

Str C_Kestrel::Session_caption(const Str& identifier) {
    KX_NULL_RETURN(Str());
    const Ref<C_Config> section = C_Config::Open_read(Settings_root_name(), false, identifier);
    if (!section->Has_value("Tab_0")) return Str();  // a session without tabs is not offered
    std::string summary;
    bool cut = false;
    int64_t count = 0;
    // Tabs are numbered from 0 without gaps: the first missing number ends the list, whatever may
    // be stored after it.
    for (;; ++count) {
        const Str tab = Str("Tab_") + std::to_string(count);
        if (!section->Has_value(tab)) break;
        // The loop goes on after the summary is full, because the total at the end of the caption
        // needs all the tabs.
        if (count >= kSummary_tabs || cut) continue;
        // The length is checked before a name is added, so the summary may pass the limit by one
        // name: 140 characters and a name of 20 make 161 with the space, and the next tab adds the
        // dots instead.
        if (count > 0 && Text_char_count(summary) >= kSummary_limit) {
            summary += " ...";
            cut = true;
            continue;
        }
        summary += Tab_part(section->Read_str(tab).View());
    }
    std::string caption = section->Read_str("Name").Text() + " " + kx_sessions::Session_time_label(section->Read_str("Time")).Text() +
                          summary;
    // A single tab gets no count.
    if (count > 1) caption += " [" + T(Ui_id("Kestrel", "Tabs_cnt")).Text() + " " + std::to_string(count) + "]";
    return C_Menu::Caption_from_name(caption);
}

Str C_Kestrel::Sessions_menu_text() {
    KX_NULL_RETURN(Str());
    const Ref<C_Config> root = C_Config::Open_read(Settings_root_name(), false, Str());
    DynAStr names;
    root->Value_names(names);
    // Both lists are emptied together and grow by one entry per stored name, including names that
    // are no session, so that an index means the same entry in both.
    Session_names.Clear();
    Session_times.Clear();
    for (const Str& name : names) {
        const std::string_view n = name.View();
        const Str id = n.starts_with(kSession_prefix) ? Str(n.substr(kSession_prefix.size())) : Str();
        Session_names.Append(name);
        // A name without a valid session identifier gets an empty time, which keeps the lists
        // equally long; its settings section is not opened.
        Session_times.Append(kx_sessions::Is_session_id(id.View())
                                 ? C_Config::Open_read(Settings_root_name(), false, id)->Read_str("Time")
                                 : Str());
    }
    const Ref<C_Sort_sessions> sorter = Make<C_Sort_sessions>();
    // Sort is given just a count; the names and times to be ordered are in the window's two lists.
    sorter->Main_window = Ref_of(this);
    sorter->Sort(Session_names.Count());

    Str text = Submenu(T(Ui_id("Kestrel", "Open_session")));
    for (const Str& name : Session_names) {
        const std::string_view n = name.View();
        // Names that are no session were kept for the sort and drop out here. The whole name
        // becomes the item's identifier, so it must fit as one, prefix included.
        if (!n.starts_with(kSession_prefix) || !Fits_identifier(n)) continue;
        const std::string_view id = n.substr(kSession_prefix.size());
        if (!kx_sessions::Is_session_id(id)) continue;
        const Str caption = Session_caption(Str(id));
        // An empty caption marks a session without tabs, which gets no line.
        if (!caption.Empty()) text = text + name + ":" + caption + "\r\n";
    }
    // Closed even when no session was listed, so that the items after it stay at the top level.
    return text + C_Menu::Close_submenu();
}

Str C_Kestrel::Common_menu_text() {
    KX_NULL_RETURN(Str());
    KX_HOLD_SELF();
    const Ref<C_Directory> folder = Folder_view(Current_content());
    const bool is_folder = !folder.Is_null();
    Str m = Sessions_menu_text();
    m = m + Line("SEPSESSION", T(Ui_id("Kestrel", "Separate_session")));
    m = m + Line("NAMESESSION", T(Ui_id("Kestrel", "Name_session")));
    m = m + Line("JOURNAL", T(Ui_id("Kestrel", "Operations_journal")));
    m = m + Line("FIND_FILES", T(Ui_id("Kestrel", "Find_files")), "\tF3/Ctrl-F");
    m = m + C_Menu::Separator();

    m = m + Submenu(T(Ui_id("Kestrel", "ViewMode")));
    m = m + Line("DETAILED", T(Ui_id("Kestrel", "DetailedView")), "   Alt-0");
    m = m + Line("COMPACT", T(Ui_id("Kestrel", "CompactView")), "   Alt-1...Alt-9");
    m = m + Line("INC_COL", T(Ui_id("Kestrel", "IncColCount")), "   ALT-+");
    m = m + Line("DEC_COL", T(Ui_id("Kestrel", "DecColCount")), "   ALT--");
    if (is_folder) {
        m = m + C_Menu::Separator();
        m = m + Line("HIDDEN", T(Ui_id("Kestrel", "sHidden")), "\tCtrl-H", Show_hidden);
        m = m + Line("SYSTEM", T(Ui_id("Kestrel", "sSystem")), "\tCtrl-S", Show_system);
    }
    m = m + C_Menu::Close_submenu();

    m = m + Submenu(T(Ui_id("Kestrel", "Theme")));
    m = m + Line("LIGHT", T(Ui_id("Kestrel", "LightColors")), "", !Dark_theme);
    m = m + Line("DARK", T(Ui_id("Kestrel", "DarkColors")), "", Dark_theme);
    m = m + C_Menu::Separator();
    // Two flags make three choices, and exactly one is checked: neither flag gives colored, the
    // back flag alone gives the gray background, and the fore flag gives all gray whether or not
    // the back flag is set.
    m = m + Line("THEME_COLORED", T(Ui_id("Kestrel", "Colored")), "", !Grayscale_back && !Grayscale_fore);
    m = m + Line("THEME_GRAYSCALE_BACK", T(Ui_id("Kestrel", "GrayBack")), "", Grayscale_back && !Grayscale_fore);
    m = m + Line("THEME_GRAYSCALE_ALL", T(Ui_id("Kestrel", "GrayAll")), "", Grayscale_fore);
    m = m + C_Menu::Close_submenu();

    m = m + Submenu(T(Ui_id("Kestrel", "Open")));
    m = m + Line("R_BIN", T(Ui_id("Kestrel", "RecycleBin")), "\tCtrl-B");
    m = m + Line("W_DIR", T(Ui_id("Kestrel", "Home")), "\tCtrl-Alt-H");
    m = m + Line("A_START", T(Ui_id("Kestrel", "Autostart")), "\tCtrl-Alt-A");
    m = m + C_Menu::Separator();
    m = m + Line("CONSOLE", T(Ui_id("Kestrel", "Open_console")), "\tCtrl-T");
    m = m + C_Menu::Close_submenu() + C_Menu::Separator();

    m = m + Submenu(T(Ui_id("Kestrel", "Language")));
    // The language text comes without a final line break, which Language_menu_text_for strips, so
    // one is added before the separator.
    m = m + Language_menu_text() + "\r\n" + C_Menu::Separator();
    m = m + Line("APPLY_LANG_FILE", T(Ui_id("Kestrel", "Apply_lang_file")));
    m = m + C_Menu::Close_submenu();

    m = m + Submenu(T(Ui_id("Kestrel", "Additional")));
    m = m + Line("ZOOM_IN", T(Ui_id("Kestrel", "ZoomIn")), "\t" + T(Ui_id("Kestrel", "Zin")).Text());
    m = m + Line("ZOOM_OUT", T(Ui_id("Kestrel", "ZoomOut")), "\t" + T(Ui_id("Kestrel", "Zou")).Text());
    m = m + Line("STORE_TIME", T(Ui_id("Kestrel", "StoreTime")), "", Store_time_used);
    m = m + Line("IGNORE_1ST_SQUARE_BRACKETS", T(Ui_id("Kestrel", "Ignore_1st_sq_br")), "", Ignore_1st_square_brackets);
    m = m + C_Menu::Separator();
    m = m + Line("MULTILINE", T(Ui_id("Kestrel", "MultilineFilters")), "", Filters_multiline);
    m = m + Line("USE_HIEROGLYPHS", T(Ui_id("Kestrel", "Use_hieroglyphs")), "", Use_hieroglyphs_in_filters);
    m = m + C_Menu::Separator();
    // Checked when any extension is set; a text of blanks alone is trimmed to nothing and counts
    // as none.
    m = m + Line("HANDLE_UNFINISHED_TORRENT_FILES", T(Ui_id("Kestrel", "HandleUnfinishedTorrentFiles")), "",
                 !Str_trim(Unfinished_extensions.View()).Empty());
    m = m + Line("SETUP_ZIP", T(Ui_id("Kestrel", "Setup_archivers_dialog")));
    m = m + Line("SETUP_FFMPEG", T(Ui_id("Kestrel", "SetupFFMpeg")));
    // The index is checked before the tab's object is fetched, since callers may ask for the place
    // after the last tab.
    const auto tab_is_folder = [&](int64_t i) {
        return i < Tabs->Item_count() && !Folder_view(Ref_cast<C_Prototype>(Tabs->Objects.Get(i)).Lock()).Is_null();
    };
    // The split needs two folder tabs side by side, the active one and its right neighbour. With
    // three tabs and the last one active, index 3 fails the range check and the item is disabled.
    const bool split_possible = tab_is_folder(Tabs->Active) && tab_is_folder(Tabs->Active + 1);
    m = m + Line("SPLITVIEW", T(Ui_id("Kestrel", "Split_view")), "", Split_view_on(), !split_possible);
    m = m + Line("CIRCLE", T(Ui_id("Kestrel", "Circle_tabs")), "", Circle_tabs);
    // The folder is null for other contents, so is_folder has to be tested first.
    if (is_folder && folder->Shown_count() > 0)
        m = m + Line("SEARCH_DUPES", T(Ui_id("Kestrel", "Search_dupes")));
    if (is_folder) {
        const DynAStr selected = folder->Selection_text();
        // Only the first selected entry decides, and a trailing slash marks it as a folder. The
        // count is tested first because the selection may be empty.
        if (selected.Count() > 0 && selected.Get(0).View().ends_with('/'))
            m = m + Line("COLLECT_DESCR", T(Ui_id("Kestrel", "Collect_descr")));
    }
    m = m + C_Menu::Close_submenu();
    m = m + Line("ABOUT", T(Ui_id("Kestrel", "About_KZ")));
    return m;
}

void C_Kestrel::End_menu_holds() {
    KX_NULL_RETURN();
    // Goes through all the contents, not just the current one, so the mark is cleared in whichever
    // folder view it was set; other kinds of content are passed over.
    for (const Ref<C_Prototype>& content : Contents) {
        const Ref<C_Directory> view = Folder_view(content);
        if (!view.Is_null()) view->Menu_pending = false;
    }
}
