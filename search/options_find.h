// C_Options_find: the translation options of the find window. For 46 keys
// (A to Z and 20 punctuation keys) the user lists the characters that the
// same key gives in other layouts; a search then tries each test a second
// time on texts in which every such character stands for its key. Every
// change is written to the find window and saved at once; filling the
// fields when the dialog opens saves nothing.
#pragma once

#include <array>

#include "dialogs/form_common.h"
#include "gui/checkbox.h"
#include "gui/edit.h"
#include "gui/memo.h"
#include "search/find.h"

KX_DECLARE(C_Options_find)

class C_Options_find : public C_Dialog_common {
    KX_CLASS(C_Options_find)
public:
    using C_Dialog_common::C_Dialog_common;

    // One key: its character, its label's name and caption, its edit's name.
    struct Key {
        const char* key;
        const char* label;
        const char* caption;  // "" for the letter itself; else a fixed text or a text key
        bool translatable;
        const char* edit;
        const char* column;
    };
    static const std::array<Key, 46>& Keys();  // in the translations text's order

    Weak<C_Find> Owner;
    bool Ready = false;
    bool Loading = false;
    Ref<C_Checkbox> Use_translations_box;  // "USE_TRANSLATIONS"
    Ref<C_Checkbox> Use_in_files_box;      // "USE_SEARCHING_IN_FILES"
    DynAObj<C_Edit> Edits;                 // in the order of Keys()
    Ref<C_Memo> Memo;                      // "MEMO_1"

    void Init() override;
    void Release_fields() override;
    void Layout();
    void After_layout();
    void On_show() override;
    void On_change() override;
    // "" for a blank field; else the key, the field without blanks, one blank.
    static Str Entry_text(const Str& field, const Str& key);
    // The translations text the fields state now.
    Str Translations_text();
};
