/*
 * Builds a dialog from one table of keys and carries a single text between its fields and the find
 * window that owns it. Layout creates one edit per table entry and stores it under the entry's
 * index, so the same index finds a key and its field everywhere. On_show splits the owner's
 * Translations into those fields; On_change joins the fields again, writes the text back and has
 * the owner save it. Ready and Loading hold On_change back while the dialog is built and filled,
 * so Owner must be set before it is shown.
 */
#include "search/options_find.h"

#include <algorithm>
#include <vector>

#include "base/text/text.h"
#include "base/text/ui_text_ids.h"
#include "base/text/ui_texts.h"
#include "gui/button.h"
#include "gui/label.h"
#include "panel/panel_host.h"
#include "search/find.h"

KX_DEFINE(C_Options_find)

const std::array<C_Options_find::Key, 46>& C_Options_find::Keys() {
    // The order counts twice: Translations_text writes its entries in it, and an index here is
    // also the key's place in Edits. "A" is 0, "Z" is 25 and ")" is 45.
    static const std::array<Key, 46> keys = {{
        {"A", "LABEL_1", "", false, "EDIT_A", "COL_1"},      {"B", "LABEL_2", "", false, "EDIT_B", "COL_1"},
        {"C", "LABEL_3", "", false, "EDIT_C", "COL_1"},      {"D", "LABEL_4", "", false, "EDIT_D", "COL_1"},
        {"E", "LABEL_5", "", false, "EDIT_E", "COL_1"},      {"F", "LABEL_6", "", false, "EDIT_F", "COL_1"},
        {"G", "LABEL_7", "", false, "EDIT_G", "COL_1"},      {"H", "LABEL_8", "", false, "EDIT_H", "COL_1"},
        {"I", "LABEL_9", "", false, "EDIT_I", "COL_1"},      {"J", "LABEL_10", "", false, "EDIT_J", "COL_1"},
        {"K", "LABEL_11", "", false, "EDIT_K", "COL_2"},     {"L", "LABEL_12", "", false, "EDIT_L", "COL_2"},
        {"M", "LABEL_13", "", false, "EDIT_M", "COL_2"},     {"N", "LABEL_14", "", false, "EDIT_N", "COL_2"},
        {"O", "LABEL_15", "", false, "EDIT_O", "COL_2"},     {"P", "LABEL_16", "", false, "EDIT_P", "COL_2"},
        {"Q", "LABEL_17", "", false, "EDIT_Q", "COL_2"},     {"R", "LABEL_18", "", false, "EDIT_R", "COL_2"},
        {"S", "LABEL_19", "", false, "EDIT_S", "COL_2"},     {"T", "LABEL_20", "", false, "EDIT_T", "COL_2"},
        {"U", "LABEL_21", "", false, "EDIT_U", "COL_3"},     {"V", "LABEL_22", "", false, "EDIT_V", "COL_3"},
        {"W", "LABEL_23", "", false, "EDIT_W", "COL_3"},     {"X", "LABEL_24", "", false, "EDIT_X", "COL_3"},
        {"Y", "LABEL_25", "", false, "EDIT_Y", "COL_3"},     {"Z", "LABEL_26", "", false, "EDIT_Z", "COL_3"},
        {"`", "LABEL_27", "GrAccent", true, "EDIT_TILDA", "COL_4"},
        {",", "LABEL_28", "Comma", true, "EDIT_COMMA", "COL_4"},
        {".", "LABEL_29", "Dot", true, "EDIT_DOT", "COL_4"},
        {"/", "LABEL_30", "/", false, "EDIT_SLASH", "COL_4"},
        {"[", "LABEL_31", "[", false, "EDIT_OPEN_SQ", "COL_4"},
        {"]", "LABEL_32", "]", false, "EDIT_CLOSE_SQ", "COL_4"},
        {"\\", "LABEL_33", "\\", false, "EDIT_BACKSLASH", "COL_4"},
        {"_", "LABEL_40", "Underline", true, "EDIT_UNDERLINE", "COL_4"},
        {"+", "LABEL_44", "+", false, "EDIT_PLUS", "COL_5"},
        {";", "LABEL_45", "Semicolon", true, "EDIT_SEMICOLON", "COL_4"},
        {"'", "LABEL_46", "Apostroph", true, "EDIT_APOSTROPH", "COL_4"},
        {"@", "LABEL_34", "@", false, "EDIT_DOG", "COL_5"},
        {"#", "LABEL_35", "#", false, "EDIT_SHARP", "COL_5"},
        {"$", "LABEL_36", "$", false, "EDIT_DOLLAR", "COL_5"},
        {"%", "LABEL_37", "%", false, "EDIT_PERCENT", "COL_5"},
        {"^", "LABEL_38", "^", false, "EDIT_ROOF", "COL_5"},
        {"&", "LABEL_39", "&", false, "EDIT_AMP", "COL_5"},
        {"*", "LABEL_41", "*", false, "EDIT_STAR", "COL_5"},
        {"(", "LABEL_42", "(", false, "EDIT_OPEN_PAR", "COL_5"},
        {")", "LABEL_43", ")", false, "EDIT_CLOSE_PAR", "COL_5"},
    }};
    return keys;
}

void C_Options_find::Init() {
    C_Dialog_common::Init();
    if (Is_null_object()) return;
    Layout();
}

void C_Options_find::Release_fields() {
    Use_translations_box = Use_in_files_box = Ref<C_Checkbox>();
    Edits.Clear();
    Memo = Ref<C_Memo>();
    C_Dialog_common::Release_fields();
}

// The controls are created without naming a column, so the order of calls places them: a control
// belongs to the column added last before it.
void C_Options_find::Layout() {
    KX_NULL_RETURN();
    const Ref<C_Form> self = Ref_of<C_Form>(this);
    Add_column("COL_TOP", 3, New_sizes_col());
    Use_translations_box = New_checkbox(self, "USE_TRANSLATIONS", Ui_text(Ui_id("Options_find", "UseTran")));
    Use_translations_box->Set_width(200);
    Use_in_files_box = New_checkbox(self, "USE_SEARCHING_IN_FILES", Ui_text(Ui_id("Options_find", "UseInFiles")));
    struct Col {
        const char* name;
        double size, spacing;
    };
    const Col first[] = {{"COL_1", 80, 40}, {"COL_2", 80, 40}, {"COL_3", 120, 80}};
    const Col later[] = {{"COL_4", 170, 128}, {"COL_5", 80, 40}};
    Edits.Clear();
    // Makes an empty place for every key first, because the columns fill them out of order: "+"
    // has index 34 but is created after ")" with 45.
    for (size_t i = 0; i < Keys().size(); ++i) Edits.Append(Ref<C_Edit>());
    auto column = [&](const Col& col) {
        St_sizes_col__C_Form s = New_sizes_col();
        s.size = col.size;
        s.spacing = col.spacing;
        s.flag1 = 1;
        Add_column(col.name, 1, s);
        Set_column_font("Courier New", "B", 10);
        // Within a column the rows follow the key order, but "+" closes its column.
        std::vector<size_t> order;
        // string_view compares the characters, where == on the bare pointers would compare
        // addresses. For COL_5 this loop takes indexes 37 to 45 and the next one adds 34.
        for (size_t i = 0; i < Keys().size(); ++i)
            if (std::string_view(Keys()[i].column) == col.name && std::string_view(Keys()[i].key) != "+") order.push_back(i);
        for (size_t i = 0; i < Keys().size(); ++i)
            if (std::string_view(Keys()[i].column) == col.name && std::string_view(Keys()[i].key) == "+") order.push_back(i);
        for (const size_t i : order) {
            const Key& k = Keys()[i];
            const Ref<C_Label> label = New_control<C_Label>(self, k.label);
            // Three cases: "A" has an empty caption and shows the key itself, "," looks up the
            // text for "Comma", and "/" shows its caption as it stands.
            label->Set_text(k.caption[0] == 0 ? Str(k.key)
                                              : k.translatable ? Ui_text("Options_find", k.caption) : Str(k.caption));
            Edits.Set(static_cast<int64_t>(i), New_edit(self, k.edit));
        }
    };
    for (const Col& c : first) column(c);
    Memo = New_memo(self, "MEMO_1", 7);
    Memo->Set_height(100);
    Memo->Set_font_name("Arial");
    Memo->Set_font_size(8);
    Memo->Set_font_style("I");
    Add_column("COL_BOTTOM", 4, New_sizes_col());
    Set_column_arrangement(2);
    const Ref<C_Button> close = New_button(self, "CANCEL", Ui_text(Ui_id("Options_find", "Close")));
    close->Set_font_name("Arial");
    close->Set_font_size(10);
    close->Set_font_style("I");
    Set_cancel_button(close);
    for (const Col& c : later) column(c);
    Set_size(0, 530, 0);
    Set_caption(Ui_text(Ui_id("Options_find", "TrOptions")));
    After_layout();
    Fit_height();
    // The fit measures each column by its last control; ten rows of keys
    // and the close button need more.
    if (Height() < 290) Set_size(0, 530, 290);
}

// Ready is set last: until then On_change returns at once, so a change raised while the controls
// are built does not reach the owner.
void C_Options_find::After_layout() {
    KX_NULL_RETURN();
    Memo->Set_text(Ui_text(Ui_id("Options_find", "Note")));
    Ready = true;
}

void C_Options_find::On_show() {
    KX_NULL_RETURN();
    C_Dialog_common::On_show();
    // The earlier value is put back at the end, so a call made while Loading is already true does
    // not clear it too soon.
    const bool was_loading = Loading;
    Loading = true;
    const Ref<C_Find> owner = Owner.Lock();
    DynAStr parts;
    Str_split(parts, owner->Translations.View(), " ");
    for (const Str& part : parts) {
        // Translations_text ends each entry with a blank, so the split can leave an empty part
        // after the last one.
        if (Str_trim(part.View()).Empty()) continue;
        const Str first = Text_char_at(part.View(), 0);
        for (size_t i = 0; i < Keys().size(); ++i) {
            if (first.View() != Keys()[i].key) continue;
            // For "Axy" the first character is "A", so field 0 gets "xy". A part that starts with
            // no known key changes no field.
            Edits.Get(static_cast<int64_t>(i))->Set_text(Str(part.View().substr(first.View().size())));
            break;
        }
    }
    Use_translations_box->Set_checked(owner->Use_translations);
    Use_in_files_box->Set_checked(owner->Translations_in_files);
    Loading = was_loading;
}

// Key "A" with the field "x y" gives "Axy ". Blanks inside the field must go, because On_show
// splits the text at blanks and would take "y" for an entry of its own.
Str C_Options_find::Entry_text(const Str& field, const Str& key) {
    if (Str_trim(field.View()).Empty()) return Str();
    return key + Str_replace_all(field.View(), " ", "") + " ";
}

Str C_Options_find::Translations_text() {
    KX_NULL_RETURN(Str());
    Str text;
    // With "xy" under A, "z" under C and the rest blank, the result is "Axy Cz ".
    for (size_t i = 0; i < Keys().size(); ++i)
        text = text + Entry_text(Edits.Get(static_cast<int64_t>(i))->Read_text(), Str(Keys()[i].key));
    return text;
}

void C_Options_find::On_change() {
    KX_NULL_RETURN();
    if (!Ready || Loading) return;
    const Ref<C_Find> owner = Owner.Lock();
    const C_Control* c = event_sender.Get();
    // Either box writes both flags, which leaves the translations text untouched.
    if (c == Use_translations_box.Get() || c == Use_in_files_box.Get()) {
        owner->Use_translations = Use_translations_box->Checked();
        owner->Translations_in_files = Use_in_files_box->Checked();
    } else {
        // A change in one field rebuilds the whole text from all fields, so no entry has to be
        // found and replaced inside the old text.
        owner->Translations = Translations_text();
    }
    owner->Save_settings();
}
