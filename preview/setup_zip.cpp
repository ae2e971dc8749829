/*
 * Lets the user choose which program opens zip, 7z, rar and tar archives: the default one, one at
 * a given path (not for tar), or another type's archiver. Showing the dialog loads the host's
 * settings into the combos and path fields; closing it writes them back and saves them. In
 * between, the combo positions alone decide which fields are enabled, which buttons are visible
 * and whether the conflict label shows. A position has no name of its own, so the item texts in
 * Apply_texts, the words in On_show and those in Store_settings must keep the same order.
 */
#include "preview/setup_zip.h"

#include <string>

#include "base/system/process.h"
#include "base/text/ui_texts.h"
#include "draw/colors.h"
#include "panel/panel_host.h"
#include "preview/archivers.h"

KX_DEFINE(C_Setup_zip)

namespace {

Str T(std::string_view key) { return Ui_text("Setup_zip_7z_rar", key); }

Str Items(std::initializer_list<Str> items) {
    std::string s;
    // Every item ends with a newline, the last one too.
    for (const Str& i : items) s += i.Text() + "\n";
    return Str(s);
}

// The combo position of a stored choice among the words.
int64_t Position_of(const Str& choice, std::initializer_list<const char*> words) {
    int64_t i = 0;
    for (const char* w : words) {
        if (choice == w) return i;
        ++i;
    }
    // A word that isn't in the list, such as an empty or outdated setting, falls back to position
    // 0, the default.
    return 0;
}

}  // namespace

// Each step drops one part with its slash: for "default/path/7z/rar" and index 2, "default/" and
// "path/" go and "7z" is answered. A negative index or one past the last part gives an empty text.
Str Str_part_at(const Str& text, int64_t index) {
    if (index < 0) return Str();
    std::string_view v = text.View();
    for (int64_t i = 0; i < index; ++i) {
        const size_t slash = v.find('/');
        if (slash == std::string_view::npos) return Str();
        v.remove_prefix(slash + 1);
    }
    return Str(v.substr(0, v.find('/')));
}

void C_Setup_zip::Init() {
    C_Dialog_common::Init();
    if (Is_null_object()) return;
    // The window must be built before the texts are applied, because Apply_texts writes into the
    // combos and buttons created here.
    Build_window();
    Apply_texts();
}

void C_Setup_zip::Build_window() {
    const Ref<C_Form> self = Ref_of(this);
    auto label = [&](const Str& text) { return New_label(self, text); };
    // Rows stacked from the top (kind 3), the buttons' row at the bottom (kind 4).
    auto row = [&](const char* name, int kind, bool arranged) {
        Add_column(Str(name), kind, New_sizes_col());
        if (arranged) Set_column_arrangement(4);
    };
    row("COL_ZIP", 3, true);
    label(T("setup_zip"));
    // The combos are created without items; Apply_texts fills them.
    Open_zip_with = New_combo(self, "OPEN_ZIP_WITH", Str());
    Test_unzip = New_button(self, "TEST_UNZIP", "Test unzip");
    row("COL_1ZIP", 3, false);
    Browse_zip = New_button(self, "BROWSE_ZIP", T("browse"));
    label(T("unzip_path"));
    Path_unzip = New_edit(self, "PATH_UNZIP");
    row("COL_7z", 3, true);
    label(T("setup_7z"));
    Open_7z_with = New_combo(self, "OPEN_7Z_WITH", Str());
    Test_7z = New_button(self, "TEST_7Z", "Test 7z");
    row("COL_1_7Z", 3, false);
    Browse_7z = New_button(self, "BROWSE_7Z", T("browse"));
    label(T("path_7z"));
    Path_7z = New_edit(self, "PATH_7Z");
    row("COL_RAR", 3, true);
    label(T("setup_rar"));
    Open_rar_with = New_combo(self, "OPEN_RAR_WITH", Str());
    Test_unrar = New_button(self, "TEST_UNRAR", "Test unrar");
    row("COL_2RAR", 3, false);
    Browse_rar = New_button(self, "BROWSE_RAR", T("browse"));
    label(T("rar_path"));
    Path_rar = New_edit(self, "PATH_RAR");
    // Tar has neither a path field nor a test button, which is why Store_settings passes an empty
    // program for it.
    row("COL_TAR", 3, false);
    label(T("setup_tar"));
    Open_tar_with = New_combo(self, "OPEN_TAR_WITH", Str());
    row("COL_BOTTOM", 4, false);
    Cancel_button = New_button(self, "CANCEL", T("close"));
    Cancel_button->Make_cancel();
    Label_error = New_control<C_Label>(self, "LABEL_ERROR");
    Label_error->Set_text(T("Incorrect_settings"));
    Label_error->Set_text_color(Color_value(0xFF0000FF));
    Dialog_sel = New_open_file_dialog(self, "DIALOG_SEL");
    Set_size(0, 500, 300);
    // These lists hold just the controls that Is_control_disabled and Is_control_hidden decide
    // about. A control added to one of them needs its own branch there, or it gets the plain
    // answer false.
    for (const Ref<C_Edit>& e : {Path_unzip, Path_7z, Path_rar}) disable_rule_controls.Append(e);
    for (const Ref<C_Button>& b : {Browse_zip, Browse_7z, Browse_rar}) hide_rule_controls.Append(b);
    hide_rule_controls.Append(Label_error);
}

void C_Setup_zip::Release_fields() {
    Open_zip_with = Open_7z_with = Open_rar_with = Open_tar_with = Ref<C_Combo>();
    Path_unzip = Path_7z = Path_rar = Ref<C_Edit>();
    Browse_zip = Browse_7z = Browse_rar = Test_unzip = Test_7z = Test_unrar = Cancel_button = Ref<C_Button>();
    Label_error = Ref<C_Label>();
    Dialog_sel = Ref<C_Dialog_file>();
    // A weak reference: the dialog doesn't keep the window that opened it alive.
    Main_window = Weak<C_Form>();
    C_Dialog_common::Release_fields();
}

void C_Setup_zip::Apply_texts() {
    KX_NULL_RETURN();
    Set_caption(T("Setup_title"));
    for (const Ref<C_Button>& b : {Browse_zip, Browse_7z, Browse_rar}) b->Set_text(T("browse"));
    // The position is the meaning: the third item, position 2, stands for "7z" in the zip lists of
    // On_show and Store_settings. Moving an item here alone would store the wrong choice.
    Open_zip_with->Set_items_text(
        Items({T("default_unzip"), T("where_unzip"), T("use_7z_for_zip"), T("use_rar_for_zip")}));
    Open_7z_with->Set_items_text(Items({Str(T("default_7z").Text() + " "), T("where_7z"), T("use_rar_for_7z")}));
    Open_rar_with->Set_items_text(Items({T("default_rar"), T("where_rar"), T("use_7z_for_rar")}));
    Open_tar_with->Set_items_text(Items({T("default_tar"), T("use_7z_for_tar"), T("use_rar_for_tar")}));
}

void C_Setup_zip::On_show() {
    KX_NULL_RETURN();
    Host_handle<Archive_host> host(Main_window);
    // Loaded first, so that the programs and choices read below are the stored ones.
    host->Load_archiver_settings();
    Path_unzip->Set_text(host->Archiver_program("zip", false));
    Open_zip_with->Set_item_index(Position_of(host->Archiver_open_choice("zip"), {"default", "path", "7z", "rar"}));
    Path_7z->Set_text(host->Archiver_program("7z", false));
    Open_7z_with->Set_item_index(Position_of(host->Archiver_open_choice("7z"), {"default", "path", "rar"}));
    Path_rar->Set_text(host->Archiver_program("rar", false));
    Open_rar_with->Set_item_index(Position_of(host->Archiver_open_choice("rar"), {"default", "path", "7z"}));
    Open_tar_with->Set_item_index(Position_of(host->Archiver_open_choice("tar"), {"default", "7z", "rar"}));
    // Runs after the combos are set, since it reads their positions and replaces the path text of
    // each type that is at its default.
    Selection_rule();
    C_Dialog_common::On_show();
}

// A combo at its default puts the default program back into its path field.
void C_Setup_zip::Selection_rule() {
    // Only position 0 changes the field. At the other positions the text stays as it was, so a
    // path is kept while another type's archiver is chosen but lost on going back to the default.
    if (Open_zip_with->Item_index() == 0) Path_unzip->Set_text("unzip");
    if (Open_7z_with->Item_index() == 0) Path_7z->Set_text("7z");
    if (Open_rar_with->Item_index() == 0) Path_rar->Set_text("unrar");
}

void C_Setup_zip::On_select() {
    KX_NULL_RETURN();
    Selection_rule();
    Update_controls();
}

bool C_Setup_zip::Settings_incorrect() {
    KX_NULL_RETURN(false);
    const int64_t zip = Open_zip_with->Item_index(), seven = Open_7z_with->Item_index(),
                  rar = Open_rar_with->Item_index();
    // A type may borrow another's archiver only if that one doesn't borrow in turn. The three
    // cases are zip using 7z while 7z uses rar, zip using rar while rar uses 7z, and 7z and rar
    // using each other. The answer decides only whether Label_error is visible.
    return (zip == 2 && seven == 2) || (zip == 3 && rar == 2) || (seven == 2 && rar == 2);
}

bool C_Setup_zip::Is_control_disabled() {
    KX_NULL_RETURN(false);
    // The control being asked about arrives in event_sender. Position 1 is "path" in all three
    // combos, the one choice where the user's own path counts.
    const QX9_object* c = event_sender.Get();
    if (c == Path_unzip.Get()) return Open_zip_with->Item_index() != 1;
    if (c == Path_7z.Get()) return Open_7z_with->Item_index() != 1;
    if (c == Path_rar.Get()) return Open_rar_with->Item_index() != 1;
    return false;
}

bool C_Setup_zip::Is_control_hidden() {
    KX_NULL_RETURN(false);
    const QX9_object* c = event_sender.Get();
    if (c == Browse_zip.Get()) return Open_zip_with->Item_index() != 1;
    if (c == Browse_7z.Get()) return Open_7z_with->Item_index() != 1;
    if (c == Browse_rar.Get()) return Open_rar_with->Item_index() != 1;
    // The other way round from the buttons: the label is hidden as long as the choices fit
    // together.
    if (c == Label_error.Get()) return !Settings_incorrect();
    return false;
}

void C_Setup_zip::On_click() {
    KX_NULL_RETURN();
    KX_HOLD_SELF();
    const Str event = Event_name();
    const std::string_view n = event.View();
    if (n == "CANCEL" || n == "CLOSE") {
        // Both names store before closing, so the dialog has no way out that drops the changes,
        // although the button is called CANCEL.
        Store_settings();
        Close_with("CLOSE");
    } else if (n.starts_with("BROWSE_")) {
        // Leaving the file dialog without a choice keeps the path as it was.
        if (!Dialog_sel->Execute()) return;
        const Ref<C_Edit> target = n == "BROWSE_ZIP" ? Path_unzip : n == "BROWSE_7Z" ? Path_7z : Path_rar;
        target->Set_text(Dialog_sel->File_name);
    } else if (n == "TEST_UNZIP") {
        Test_archiver("unzip");
    } else if (n == "TEST_7Z") {
        Test_archiver("7z");
    } else if (n == "TEST_UNRAR") {
        Test_archiver("unrar");
    }
}

bool C_Setup_zip::On_close_query() {
    KX_NULL_RETURN(false);
    // A close that doesn't come from the button stores the settings as well.
    Store_settings();
    return false;
}

void C_Setup_zip::Store_settings() {
    KX_NULL_RETURN();
    Host_handle<Archive_host> host(Main_window);
    // Turns each position back into its word: zip at position 3 is stored as "rar". A combo with
    // no selection, at a negative position, gives an empty word.
    host->Set_archiver("zip", Path_unzip->Text(), Str_part_at("default/path/7z/rar", Open_zip_with->Item_index()));
    host->Set_archiver("7z", Path_7z->Text(), Str_part_at("default/path/rar", Open_7z_with->Item_index()));
    host->Set_archiver("rar", Path_rar->Text(), Str_part_at("default/path/7z", Open_rar_with->Item_index()));
    host->Set_archiver("tar", Str(), Str_part_at("default/7z/rar", Open_tar_with->Item_index()));
    // Saved once, after all four types have been handed to the host.
    host->Save_archiver_settings();
}

// Whether the bare name is a program on the search path (the path fields play no part).
void C_Setup_zip::Test_archiver(const Str& name) {
    KX_NULL_RETURN();
    Last_message = Program_find(name.View()).Empty()
                       ? Str(T("TestFail").Text() + " " + name.Text() + " " + T("ToPath").Text())
                       : T("TestOK");
    // With Quiet set no box opens, and the result can still be read from Last_message.
    if (!Quiet) Message(Last_message);
}
