// The item menu (the panel's context menu for its selection) and its Copy-to
// and Move-to submenus, as menu text. The lines are a table: each row says
// when it appears, so the conditions read in one place and the keyboard form
// differs only in taking the built-in English captions.
#include <string>
#include <string_view>

#include "base/threads/job.h"

#include "base/settings/config.h"
#include "base/system/process.h"
#include "base/text/text.h"
#include "base/text/ui_text_ids.h"
#include "draw/paint_tabs.h"
#include "gui/menu.h"
#include "panel/computer.h"
#include "content/settings_root.h"
#include "panel/directory.h"
#include "panel/launch.h"

namespace {

constexpr int64_t kAttr_folder = 0x10;
constexpr int64_t kAttr_link = 0x400;  // a symbolic link

// What the rows' conditions ask of the selection, read once per menu.
struct Selection_facts {
    int64_t count = 0;
    Str first_name;             // the item selected first
    int64_t first_attributes = 0;
    bool first_is_program = false;  // a single selected executable file
    bool iso_mountable = false;     // the first item is an ".iso" and udisksctl is installed
};

enum class When : uint8_t {
    Always,
    Any,           // something is selected
    One,           // exactly one item
    Runnable,      // one executable file or ".sh" file
    One_folder,    // one item with the folder attribute
    Folder_first,  // the first selected item is a folder
    File_first,    // the first selected item is not a folder
    One_link,      // one symbolic link
    One_program,   // one executable file
    Iso,
};

enum class Kind : uint8_t {
    Item,     // identifier ":" caption, then a tab and `tail` when it has one
    Literal,  // the identifier alone: "-", "(" or ")"
    Header,   // a submenu's header: the caption followed by `tail`, no identifier
    Copy_to,  // the Copy-to submenu
    Move_to,  // the Move-to submenu
};

struct Row {
    When when;
    Kind kind;
    const char* id;
    int64_t caption = -1;      // a "[{Directory}]" text
    const char* tail = "";     // the shortcut, or what follows a header's caption
    int64_t tail_text = -1;    // a translatable shortcut in place of `tail`
};

#define KX_DIR(key) Ui_id("Directory", key)

constexpr Row kRows[] = {
    {When::Runnable, Kind::Item, "RUN", KX_DIR("run"), "Ctrl-R"},
    {When::Any, Kind::Item, "OPENWITH", KX_DIR("open_with")},
    {When::Always, Kind::Item, "MKDIR", KX_DIR("Make_dir"), "F7"},
    {When::Always, Kind::Item, "MKFILE", KX_DIR("Make_file"), "Shift-F7"},
    {When::Always, Kind::Item, "MYCOMP", KX_DIR("My_comp"), "Ctrl+M"},
    {When::One_folder, Kind::Item, "OPEN_NEW", KX_DIR("OpenNew"), "", KX_DIR("Mid_button")},
    {When::One, Kind::Item, "COPYPATH", KX_DIR("Copy_path"), "Ctrl-Shift-C"},
    {When::Folder_first, Kind::Item, "LISTCAT", KX_DIR("Dir2Text")},
    {When::One_folder, Kind::Item, "SHOW_TREE", KX_DIR("View_as_tree")},
    {When::Any, Kind::Literal, "-"},
    {When::Any, Kind::Copy_to, ""},
    {When::Any, Kind::Move_to, ""},
    {When::Any, Kind::Item, "COPY", KX_DIR("Copy"), "Ctrl-C"},
    {When::Any, Kind::Item, "CUT", KX_DIR("Cut"), "Ctrl-X"},
    {When::Any, Kind::Literal, "-"},
    {When::Any, Kind::Item, "RENAME", KX_DIR("Rename"), "F2"},
    {When::Any, Kind::Header, "", KX_DIR("DeleteSubmenu"), "..."},
    {When::Any, Kind::Literal, "("},
    {When::Any, Kind::Item, "RECYCLE", KX_DIR("Recycle"), "DELETE"},
    {When::Any, Kind::Item, "DEL_OLD", KX_DIR("Elder")},
    {When::Any, Kind::Item, "PERMANENT_DEL", KX_DIR("Del_perm"), "Shift+DELETE"},
    {When::Any, Kind::Item, "WIPE", KX_DIR("Wipe"), "Ctrl+DELETE"},
    {When::Any, Kind::Item, "NULLIFY", KX_DIR("Nullify_size")},
    {When::Any, Kind::Item, "DEL_UNFINISHED", KX_DIR("UnfinishedFiles")},
    {When::Any, Kind::Item, "DEL_EMPTY_SUBIRS", KX_DIR("EmptySubdirs")},
    {When::Any, Kind::Literal, ")"},
    {When::One_link, Kind::Item, "GOTO_LINK", KX_DIR("GotoLink")},
    {When::One_program, Kind::Item, "MAKE_LINK", KX_DIR("MakeLink")},
    {When::File_first, Kind::Item, "SETCOLOR", KX_DIR("Select_color"), "F9"},
    {When::Any, Kind::Item, "MARK", KX_DIR("MarkItem"), "[+/-]"},
    {When::Any, Kind::Literal, "-"},
    {When::One, Kind::Header, "", KX_DIR("Attrs")},
    {When::One, Kind::Literal, "("},
    {When::One, Kind::Item, "SHOW_ATTR", KX_DIR("ShowAttr")},
    {When::One, Kind::Item, "CHG_ATTR", KX_DIR("ChgAttr")},
    {When::One, Kind::Literal, ")"},
    {When::Iso, Kind::Item, "MOUNT_ISO", KX_DIR("Mount_iso")},
    {When::Always, Kind::Item, "EXPLORE", KX_DIR("Explore"), "Ctrl-E"},
};

bool Applies(When when, const Selection_facts& s) {
    const bool one = s.count == 1;
    const bool folder_name = Is_folder_name(s.first_name.View());
    switch (when) {
        case When::Always: return true;
        case When::Any: return s.count >= 1;
        case When::One: return one;
        case When::Runnable:
            return one && !folder_name && (s.first_is_program || Str_lower(Path_ext(s.first_name).View()) == ".sh");
        case When::One_folder: return one && (s.first_attributes & kAttr_folder) != 0;
        case When::Folder_first: return s.count >= 1 && folder_name;
        case When::File_first: return s.count >= 1 && !folder_name;
        case When::One_link: return one && (s.first_attributes & kAttr_link) != 0;
        case When::One_program: return one && s.first_is_program;
        case When::Iso: return s.iso_mountable;
    }
    return false;
}

// The translated text, or for the keyboard form the built-in English one.
Str Caption(int64_t id, bool english) { return english ? Str(kUi_defaults[id].text) : Ui_text(id); }

// The text with its first "%" replaced.
Str Fill_in(const Str& text, std::string_view value) { return Str_replace_first(text.View(), "%", value); }

// A tab's folder as a caption: without one trailing "/", but the root stays "/".
Str Folder_caption(const Str& path) {
    std::string_view v = path.View();
    if (v.size() > 1 && v.back() == '/') v.remove_suffix(1);
    return C_Menu::Caption_from_name(v);
}

// The folder views of the main window's tabs, in tab order. The Computer
// view lists volumes: nothing can be copied into it, so it is no target.
template <class F>
void For_each_folder_tab(const Host_ref& w, F&& visit) {
    if (w.Is_null()) return;
    const Ref<C_Paint_tabs> tabs = w->Tab_strip();
    if (tabs.Is_null()) return;
    for (int64_t i = 0; i < tabs->Objects.Count(); ++i) {
        const Ref<C_Directory> view = Ref_cast<C_Directory>(tabs->Objects.Get(i)).Lock();
        if (view.Is_null() || !Ref_cast<C_Computer>(view).Is_null()) continue;
        visit(view);
    }
}

// The named targets the target dialog saved under `section`, one line each.
std::string Named_target_lines(const char* section, const char* prefix) {
    DynAStr names;
    C_Config::Open_read(Str(kSettings_root), false, Str(section))->Value_names(names);
    if (names.Count() == 0) return std::string();
    std::string text = "-\r\n";
    for (int64_t j = 0; j < names.Count(); ++j)
        text += prefix + std::to_string(j) + ":" + C_Menu::Caption_from_name(names.Get(j).View()).Text() + "\r\n";
    return text;
}

// What tells the Copy-to submenu from the Move-to one.
struct Target_menu {
    const char* header;     // the submenu's identifier
    int64_t caption;        // its caption, "%" standing for the selection's counts
    const char* item;       // a folder tab's identifier, before the menu path index
    const char* section;    // where the target dialog keeps the named targets
    const char* named;      // a named target's identifier, before its position
    const char* select;     // the target dialog's item
    int64_t select_caption;
    const char* key;
    bool copy;              // copies may go into the panel's own folder (as new names)
};

constexpr Target_menu kCopy_menu = {"COPYTO", KX_DIR("Copy_to"), "COPY ", "COPY_TARGETS", "PERMANENT_COPY ",
                                    "COPY_TO_SEL", KX_DIR("Select_target"), "F5", true};
constexpr Target_menu kMove_menu = {"MOVETO", KX_DIR("Move_to"), "MOVE ", "MOVE_TARGETS", "PERMANENT_MOVE ",
                                    "MOVE_TO_SEL", KX_DIR("Select_target_move"), "F6", false};

// Identifiers carry no path: "COPY " + k names the main window's menu path k.
// A move never offers the panel's own folder, through any tab: it would do nothing.
Str Target_menu_text(C_Directory& panel, const Target_menu& m) {
    const Host_ref w = panel.Host();
    std::string text = std::string(m.header) + ":" +
                       Fill_in(Ui_text(m.caption), panel.Selection_counts_text().View()).Text() + "\r\n(\r\n";
    For_each_folder_tab(w, [&](const Ref<C_Directory>& view) {
        const Str path = view->Get_path();
        const bool own = view.Get() == &panel;
        if (!m.copy && (own || path == panel.Path)) return;
        text += m.item + std::to_string(w->Add_menu_path(path)) + ":" + Folder_caption(path).Text();
        if (own) text += " " + Ui_text(KX_DIR("copy_here")).Text();
        text += "\r\n";
    });
    text += Named_target_lines(m.section, m.named);
    text += std::string("-\r\n") + m.select + ":" + Ui_text(m.select_caption).Text() + "\t" + m.key + "\r\n)\r\n";
    return Str(text);
}

}  // namespace

Str C_Directory::Item_menu_text(bool keyboard) {
    KX_NULL_RETURN(Str());
    KX_HOLD_SELF();
    Selection_facts s;
    s.count = Selected.Count();
    Menu_program_probe.Request_stop();  // an earlier menu's question
    Menu_program_probe = Job<bool>();
    Menu_program_items = Str();
    bool probing = false;
    if (s.count > 0) {
        const int64_t g = Selected.Get(0);
        s.first_name = Names.Get(g);
        s.first_attributes = Items.Get(g).attributes;
        if (s.count == 1 && !Is_folder_name(s.first_name.View())) {
            const std::string path = kx_launch::Item_path(Path.View(), s.first_name.View()).Text();
            Menu_program_probe = Job<bool>::Start(Job_lane_of_path(path), [path](Job_context<bool>& c) {
                c.Post(File_is_executable(Str(path)));
            });
            probing = true;
        }
        // Mounting an image goes through udisksctl; without it the line would lead nowhere.
        s.iso_mountable = Str_lower(s.first_name.View()).View().ends_with(".iso") && !Program_find("udisksctl").Empty();
    }
    Selection_facts if_program = s;
    if_program.first_is_program = true;
    std::string text;
    std::string waiting;  // the items a yes from the probe offers
    for (const Row& row : kRows) {
        bool hidden = false;
        if (!Applies(row.when, s)) {
            if (!probing || row.kind != Kind::Item || !Applies(row.when, if_program)) continue;
            hidden = true;
            waiting += std::string(row.id) + "\r\n";
        }
        switch (row.kind) {
            case Kind::Item: {
                text += row.id;
                if (hidden) text += ",hidden";
                text += ':';
                text += Caption(row.caption, keyboard).View();
                const Str tail = row.tail_text >= 0 ? Caption(row.tail_text, keyboard) : Str(row.tail);
                if (!tail.Empty()) text += "\t" + tail.Text();
                break;
            }
            case Kind::Literal: text += row.id; break;
            case Kind::Header: text += Caption(row.caption, keyboard).Text() + row.tail; break;
            case Kind::Copy_to: text += Copy_to_menu_text().View(); continue;
            case Kind::Move_to: text += Move_to_menu_text().View(); continue;
        }
        text += "\r\n";
    }
    if (keyboard) text += "-\r\n-\r\n" + Host()->Common_menu_text().Text();
    Menu_program_items = Str(waiting);
    return Str(text);
}

Str C_Directory::Menu_poll() {
    KX_NULL_RETURN(Str());
    if (Menu_program_probe.Is_null()) return Str();
    bool program = false;
    Job_budget budget(5);
    Menu_program_probe.Drain(budget, [&](Job_result<bool>& r) { program = r.value; });
    if (program) {
        Menu_program_probe = Job<bool>();
        return Menu_program_items;
    }
    if (Menu_program_probe.Is_finished()) Menu_program_probe = Job<bool>();
    return Str();
}

void C_Directory::Show_item_menu(bool keyboard) {
    KX_NULL_RETURN();
    KX_HOLD_SELF();
    // From the keyboard the menu is the first selected row's (a click set the row under the pointer).
    if (keyboard) Menu_row = First_selected_row();
    Show_menu(Item_menu_text(keyboard));
}

Str C_Directory::Selection_counts_text() {
    KX_NULL_RETURN(Str());
    // A single file (or nothing) is not counted: its name is on the screen.
    if (Selected.Count() <= 1 && !Is_folder_name(Names.Get(Selected.Count() == 0 ? 0 : Selected.Get(0)).View()))
        return Str(" ");
    int64_t folders = 0;
    int64_t files = 0;
    for (const int64_t p : Selected) ++(Is_folder_name(Names.Get(p).View()) ? folders : files);
    std::string text = " ";
    if (folders == 1)
        text = Ui_text(KX_DIR("one_dir")).Text() + " ";
    else if (folders > 1)
        text = Fill_in(Ui_text(KX_DIR("n_dirs")), std::to_string(folders)).Text() + " ";
    if (files > 0) {
        if (folders > 0) text += Ui_text(KX_DIR("and")).Text() + " ";
        text += (files == 1 ? Ui_text(KX_DIR("on_file")) : Fill_in(Ui_text(KX_DIR("filers")), std::to_string(files)))
                    .Text() +
                " ";
    }
    return Str(text);
}

Str C_Directory::Copy_to_menu_text() {
    KX_NULL_RETURN(Str());
    Host()->Set_copy_target_menu(true);  // the strip keeps the hovered targets' highlight
    return Target_menu_text(*this, kCopy_menu);
}

Str C_Directory::Move_to_menu_text() {
    KX_NULL_RETURN(Str());
    return Target_menu_text(*this, kMove_menu);
}
