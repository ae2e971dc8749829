// C_Prototype: the tab content as the main window sees it. A folder view, the
// Computer view and the operations journal all derive from it; the main
// window forwards its list's events, its filter-bar and status painting, its
// timer, keys and menu commands to the current content through the virtual
// operations below, each of which answers a harmless default here: a content
// overrides only what it has to do.
//
// Ownership: the main window owns its contents (through its tab strip) and its
// tables; a content holds both only weakly.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/sorting/sorting.h"
#include "base/time/date_time.h"
#include "draw/canvas.h"
#include "draw/paint_table.h"
#include "gui/form.h"
#include "content/filter_drawn.h"
#include "runtime/arrays.h"
#include "runtime/object.h"
#include "runtime/str.h"

KX_DECLARE(C_Prototype)

// The Computer view's path, as shown and stored; "" names it too.
inline constexpr const char* kComputer_path = "computer:";
inline bool Is_computer_path(const Str& path) { return path.View().empty() || path == kComputer_path; }
// A path as the window keeps it: runs of "/" are one ("/usr//share" and
// "/usr/share/" name one folder, and a tab, its title and the address must
// agree on one text); a server root keeps its "smb://".
inline Str Clean_path(const Str& path) {
    const std::string_view p = path.View();
    const size_t keep = p.starts_with("smb://") ? 6 : 0;
    if (p.find("//", keep) == std::string_view::npos) return path;
    std::string out(p.substr(0, keep));
    for (size_t i = keep; i < p.size(); ++i)
        if (p[i] != '/' || out.empty() || out.back() != '/' || out.size() == keep) out += p[i];
    return Str(out);
}
// Folders end with "/"; the Computer view's path stays as it is.
inline Str With_delimiter(const Str& path) {
    return path.View().ends_with('/') || Is_computer_path(path) ? path : path + "/";
}

// Row orders; the values are stored (sessions, history), so the order is fixed.
enum Sort_by : uint8_t { BY_NAME = 0, BY_EXT = 1, BY_SIZE = 2, BY_DATE = 3, BY_DESCR = 4 };

// The table's view of a content, saved when its tab is left and restored
// when it is shown again. A record that was never saved has Valid 0 and is
// not restored.
struct St_view_state__C_Prototype : Structure_any {
    uint8_t Valid = 0;
    int64_t First_row = 0;     // first visible line
    int64_t Current_row = 0;   // current line
    double Content_width = 0;  // the table's content size, so its scroll range is whole at once
    double Content_height = 0;
    double Caret_x = 0;
    uint8_t Sort_order = BY_NAME;
    uint8_t Sort_descending = 0;
};

// One place in a tab's history: where the tab was and how it showed it.
// Kept as a record, never as joined text: names may hold any character.
struct St_history_entry__C_Prototype : Structure_any {
    Str Path;                          // a folder ending in "/", or "computer:"
    int64_t First_row = 0;             // first visible row
    Rec_array<DynAStr> Selection;      // selected names
    Rec_array<Filter_list> Filters;    // active filter records
    uint8_t Sort_order = BY_NAME;      // a Sort_by value
    bool Sort_descending = false;
    int64_t Compact_columns = 0;       // columns of the compact view, 0 in the detailed view
    // An entry pushed when the Computer view replaces a folder carries no
    // column count: going back then shows the detailed view.
    bool Has_compact_columns = false;
};
using History_list = DynARec<St_history_entry__C_Prototype>;

class C_Prototype : public C_Sorting {
    KX_CLASS(C_Prototype)
public:
    int32_t Content_mode = 0;          // 1 in a folder view made for a path, 0 in the Computer view
    Str Path;                          // the folder shown; "computer:" in the Computer view
    Weak<C_Form> Main_window;          // the window that shows it (a panel content's host)
    Weak<C_Paint_table> Table;         // "EDITOR", or "EDITOR_2" for the lower split panel
    bool Fast_timer_requested = false; // never cleared: the refresh timer runs at 100 ms for this content
    Date_time First_refresh_time;
    bool Retired = false;              // replaced in its tab: refresh ticks do nothing
    uint8_t Sort_order = BY_NAME;      // a Sort_by value
    bool Sort_descending = false;
    History_list History_back;         // newest last
    History_list History_forward;      // the next one last
    St_view_state__C_Prototype View_state;
    int64_t Use_percent = 0;           // last-use strength (0..100) of the item being painted
    KX_FIELDS(C_Sorting, Path, Main_window, Table, History_back, History_forward)

public:
    void Release_fields() override;

    // ---- What the content is
    virtual Str Kind_name();                   // null-safe
    virtual Str Tab_title();                   // null-safe
    virtual Str Get_path();                    // null-safe
    // The folder one level up; "" when there is none.
    virtual Str Parent_path();                 // null-safe

    // ---- Refresh: one tick of the main window's refresh timer; true asks
    // for the status line to be repainted.
    virtual bool Refresh_tick();               // null-safe
    // A listing just begun that has brought nothing yet: the ticks come
    // sooner until it does, so the first rows need not wait a whole tick.
    virtual bool Awaits_first_rows();          // null-safe
    // A listing under way whose last tick brought names: the ticks come
    // somewhat sooner until it is whole (each tick stays as short).
    virtual bool Listing_under_way();          // null-safe

    // ---- Input from the list control (points in the list's coordinates;
    // button 1 left, 2 right). Keys read the form's current key; true: handled.
    virtual bool Key_down();                   // null-safe
    virtual bool Key_press();                  // null-safe
    virtual void Mouse_down(const St_point& at, int64_t button);  // null-safe
    virtual void Mouse_up(const St_point& at, int64_t button);    // null-safe
    virtual void Mouse_move(const St_point& at);                  // null-safe
    virtual bool Double_click(const St_point& at);                // null-safe
    virtual void Mouse_wheel(double delta);                       // null-safe
    virtual void Scrolled();                                      // null-safe

    // ---- Menu commands the main window hands on, and a highlighted menu item.
    virtual void Do_command(const Str& name);                     // null-safe
    virtual void Hover_command(const Str& name);                  // null-safe
    // While its menu is open: the names of items an answer now offers, one per line.
    virtual Str Menu_poll();                                      // null-safe

    // ---- Selection and filters, kept apart as lists (names may hold any
    // character but "/" and NUL). Set_selection_text answers whether every
    // name was found.
    virtual bool Set_selection_text(const DynAStr& names);        // null-safe
    virtual DynAStr Selection_text();                             // null-safe
    virtual Filter_list Filters_text();                           // null-safe

    // ---- Layout and painting
    virtual void Setup_columns();                                 // null-safe
    virtual bool Uses_table_painting();                           // null-safe
    virtual int64_t Shown_count();                                // null-safe
    virtual bool Shows_filter_bar();                              // null-safe
    virtual bool Is_control_disabled(const Str& control_name);    // null-safe
    virtual void Paint_filter_bar();                              // null-safe
    // Paints its part of the status line; answers the width it used.
    virtual double Paint_status_line();                           // null-safe
    // The counts the status line shows when no message or hint is up ("" for none).
    virtual Str Count_text();                                     // null-safe
    // The whole content area when Uses_table_painting is false: the base fills
    // the area light grey.
    virtual void Paint_custom(const Ref<C_Canvas>& canvas, const St_rect& area);
    virtual void Paint_cell(const Str& control_name);             // null-safe
    virtual void Paint_overlay();                                 // null-safe
    // Before the table paints a row (the header row too): the row's cell
    // texts, colours and font.
    virtual void Prepare_row();                                   // null-safe
};
