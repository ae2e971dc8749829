// The archivers' settings (section "ZIP") and the tool windows the main
// window opens.
#include "base/settings/config.h"
#include "fileops/attributes.h"
#include "mainwin/kestrel.h"
#include "preview/preview.h"
#include "preview/setup_zip.h"
#include "tools/catalog_to_text.h"
#include "tools/search_dupes.h"
#include "tools/show_tree.h"

namespace {

// One row per archive type: the type text that callers pass, the names of its two values in the
// settings section, and the program used when none is stored. Loading and saving both walk this
// table, so a new row is enough to add a type to both.
struct Archiver_values {
    const char* type;
    const char* program_value;
    const char* open_value;
    const char* default_program;  // "" keeps what is stored
};
constexpr Archiver_values kArchivers[] = {
    {"zip", "Zip", "ZIP_open", "unzip"},
    {"7z", "7z", "7z_open", "7z"},
    {"rar", "Rar", "RAR_open", "unrar"},
    {"tar", "Tar", "TAR_open", ""},
};
constexpr const char* kSection = "ZIP";

// Answers a pointer into the constant table, so it stays valid; null means a type without a row.
const Archiver_values* Values_of(const Str& type) {
    for (const Archiver_values& a : kArchivers)
        if (type == a.type) return &a;
    return nullptr;
}

}  // namespace

// Rebuilds the list from nothing, with one record for each table row even when nothing is stored
// for it. Archiver_index can therefore find each table type after a load.
void C_Kestrel::Load_archiver_settings() {
    Archivers.Clear();
    Ref<C_Config> c = C_Config::Open_read(Settings_root_name(), false, kSection);
    for (const Archiver_values& a : kArchivers) {
        St_archiver_setup__C_Setup_zip r;
        r.Archive_type = a.type;
        r.Program = c->Read_str(a.program_value);
        // The choice counts only beside its program value, as the setup writes them together.
        if (c->Has_value(a.program_value)) r.Open_with = c->Read_str(a.open_value);
        Archivers.Append(r);
    }
}

// Archiver_index loads the list on first use, so a save made before anything was read writes the
// stored values back, not blanks.
void C_Kestrel::Save_archiver_settings() {
    Ref<C_Config> c = C_Config::Open_write(Settings_root_name(), false, kSection);
    for (const Archiver_values& a : kArchivers) {
        const St_archiver_setup__C_Setup_zip& r = Archivers.Get(Archiver_index(a.type));
        c->Write_str(a.program_value, r.Program);
        c->Write_str(a.open_value, r.Open_with);
    }
}

// The lazy load here spares callers a fixed order of calls. The answer is a position in Archivers,
// or -1 when no record has that type.
int64_t C_Kestrel::Archiver_index(const Str& type) {
    if (Archivers.Count() == 0) Load_archiver_settings();
    for (int64_t i = 0; i < Archivers.Count(); ++i)
        if (Archivers.Get(i).Archive_type == type) return i;
    return -1;
}

// An empty program, or one that starts with a quote, counts as not chosen and gives way to the
// table's default: "rar" with nothing stored gives "unrar". "tar" has no default, so what is
// stored comes back unchanged.
Str C_Kestrel::Archiver_program(const Str& type, bool quote) {
    const Str program = Archivers.Get(Archiver_index(type)).Program;
    std::string_view p = program.View();
    if (p.empty() || p.front() == '"') {
        const Archiver_values* a = Values_of(type);
        return a && *a->default_program ? Str(a->default_program) : program;
    }
    // With quote set, a path such as /opt/my tools/7z comes back in double quotes, to stay one
    // word in a command line. A path without a space is left bare.
    if (quote && p.find(' ') != std::string_view::npos) return Str("\"" + program.Text() + "\"");
    return program;
}

Str C_Kestrel::Archiver_open_choice(const Str& type) { return Archivers.Get(Archiver_index(type)).Open_with; }

// Changes the list in memory; Save_archiver_settings puts it in the settings. An unknown type is
// ignored.
void C_Kestrel::Set_archiver(const Str& type, const Str& program, const Str& open_with) {
    const int64_t i = Archiver_index(type);
    if (i < 0) return;
    St_archiver_setup__C_Setup_zip r = Archivers.Get(i);
    r.Program = program;
    r.Open_with = open_with;
    Archivers.Set(i, r);
}

// ---- Tool windows. Each is made on first use and kept; the stand-ins below
// give way to each window's own class where it is made.

bool C_Kestrel::Tool_window_command(const Str& name) {
    if (name == "SEARCH_DUPES") Open_dupes();
    if (name == "SETUP_ZIP") Open_archiver_setup();
    return true;
}

void C_Kestrel::Open_archiver_setup() {
    if (Setup_zip_window.Is_null()) {
        Setup_zip_window = Make<C_Setup_zip>();
        Setup_zip_window->Main_window = Ref_of<C_Form>(this);
        Set_window_colors(Setup_zip_window, Color_value(0xFFFFFFFF));
    }
    // The previews are dropped after the dialog returns, going from the last to the first so that
    // a deletion does not shift the ones still to be looked at.
    Setup_zip_window->Run_modal(Ref_of<C_Form>(this));
    // The listings were made with the old settings.
    for (int64_t i = Previews.Count() - 1; i >= 0; --i)
        if (!Ref_cast<C_Preview_zip>(Previews.Get(i)).Is_null()) Previews.Delete_range(i, 1);
}

void C_Kestrel::Open_dupes() {
    KX_NULL_RETURN();
    KX_HOLD_SELF();
    // The current folder is added just once, when the window is made. Later calls show the same
    // window with the folders it already has.
    if (Dupes_window.Is_null()) {
        Dupes_window = Make<C_Search_dupes>(registry);
        Dupes_window->Main_window = Ref_of(this);
        Dupes_window->owner = Ref_of(this);
        Dupes_window->Apply_texts();  // again, now with the main window's colours, zoom and place
        Dupes_window->Add_folder(Current_content()->Get_path());
    }
    Dupes_window->Show();
}

void C_Kestrel::Open_catalog_to_text(const Str& folder, const DynAStr& names) {
    KX_NULL_RETURN();
    KX_HOLD_SELF();
    if (Catalog_window.Is_null()) Catalog_window = Make<C_Catalog_to_text>(registry);
    Catalog_window->Open_items(folder, names);
}

void C_Kestrel::Open_tree_view(const Str& folder) {
    KX_NULL_RETURN();
    KX_HOLD_SELF();
    if (Tree_window.Is_null()) {
        Tree_window = Make<C_Show_tree>(registry);
        Tree_window->Main_window = Ref_of(this);
    }
    Tree_window->Open(folder);
}

void C_Kestrel::Sync_attributes_window() {
    if (Attributes_window.Is_null() || !Attributes_window->Is_visible()) return;
    Ref<C_Prototype> content = Current_content();
    const DynAStr selected = content->Selection_text();
    // The name is joined to the folder without a separator, so Get_path must end with a slash:
    // "/home/a/" and "b.txt" give "/home/a/b.txt". With no item or several selected the path is
    // empty, and the window is refreshed with that.
    const Str path = selected.Count() == 1 ? Str(content->Get_path().Text() + selected.Get(0).Text()) : Str();
    Attributes_window->Path = path;
    Attributes_window->Refresh_from_path();
}
