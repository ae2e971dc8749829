// The "Setup extensions for unfinished files" dialog: the extensions that a
// download still in progress carries after its real one (film.mkv.part), as
// one line of text, with a button that puts the default list back. The list
// is taken from the edit whatever closes the dialog.
#pragma once

#include "dialogs/form_common.h"
#include "gui/button.h"
#include "gui/edit.h"
#include "gui/label.h"

KX_DECLARE(C_Extensions_unfinished_files)

// The default list: extensions with their dot, each followed by one blank.
inline constexpr const char* kDefault_unfinished_extensions = ".part .!qb .!bt .bt! .!bc .bc! .!ut .xlx .crdownload ";

class C_Extensions_unfinished_files : public C_Dialog_common {
    KX_CLASS(C_Extensions_unfinished_files)
public:
    using C_Dialog_common::C_Dialog_common;

    Ref<C_Label> Label_title;       // "LABEL_1"
    Ref<C_Edit> Edit_extensions;    // "EXTENSIONS"
    Ref<C_Button> Button_reset;     // "B_RESET"
    Ref<C_Button> Button_ok;        // "OK", the default button

    void Init() override;
    void Release_fields() override;
    // "B_RESET" shows the default list, "OK" closes with "OK".
    void On_click() override;
};

// The stored form of a typed list: runs of blanks made one blank, characters
// below code 33 cut from both ends, one blank appended (so every entry, the
// last too, is found by searching for it followed by a blank). An empty text
// gives a single blank: no extension counts as unfinished.
Str Normalized_unfinished_extensions(std::string_view text);
