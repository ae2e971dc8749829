// The two small prompts of a copy or move beside the file-exists one:
// C_Ask_merge asks what to do with a folder that exists at the target,
// C_Ask_error what to do after an error. Both are kept by the main window,
// shown without a modal loop and answered by their buttons only (the frame's
// close is refused); the copy window reads Answer_text at its next tick.
#pragma once

#include <cstdint>

#include "dialogs/form_common.h"
#include "gui/button.h"
#include "gui/checkbox.h"
#include "gui/label.h"
#include "gui/memo.h"

KX_DECLARE(C_Ask_merge)
KX_DECLARE(C_Ask_error)

class C_Ask_merge : public C_Form_common {
    KX_CLASS(C_Ask_merge)
public:
    using C_Form_common::C_Form_common;

    Weak<C_Form> Caller;
    Ref<C_Label> Dummy_label;      // "LABEL_DUMMY"
    Ref<C_Button> Merge_button;    // "MERGE"
    Ref<C_Button> Skip_button;     // "SKIP"
    Ref<C_Button> Cancel_button;   // "CANCEL"
    Ref<C_Label> Dir_label;        // "LABEL_DIR"
    Ref<C_Checkbox> For_all;       // "FOR_ALL_DIRS"
    Ref<C_Label> Message_label;    // "Directory already exists"
    Weak<C_Form> Main_window;
    Str Answer_text;               // "" while open, then "MERGE", "SKIP" or "CANCEL"

    void Init() override;
    void Release_fields() override;
    void On_show() override;
    bool On_close_query() override;
    void On_click() override;
    bool On_key_down() override;

    void Preset_answer(const Str& answer);
    bool For_all_checked();
    void Set_message(const Str& text);
    void Set_path_text(const Str& text);
};

class C_Ask_error : public C_Form_common {
    KX_CLASS(C_Ask_error)
public:
    using C_Form_common::C_Form_common;

    Weak<C_Form> Caller;
    int32_t Error_kind = 0;        // a Problem_kind
    Str Destination_text;          // the failed operation's target folder
    bool No_retry = false;         // retrying cannot help
    Ref<C_Memo> Message_memo;      // "LABEL_MESSAGE"
    Ref<C_Label> File_label;       // "LABEL_FILE"
    Ref<C_Label> Dummy_label;      // "LABEL_DUMMY"
    Ref<C_Button> Retry_button;    // "OK"
    Ref<C_Button> Ignore_button;   // "IGNORE"
    Ref<C_Button> Skip_button;     // "SKIP"
    Ref<C_Button> Cancel_button;   // "CANCEL"
    Weak<C_Form> Main_window;
    Str Answer_text;               // "" while open, then "RETRY", "IGNORE", "SKIP" or "CANCEL"

    void Init() override;
    void Release_fields() override;
    void On_show() override;
    bool On_close_query() override;
    void On_click() override;
    bool Is_control_disabled() override;
    // Retry and Ignore are offered for a full disk only.
    bool Is_control_hidden() override;

    void Preset_answer(const Str& answer);
    void Set_message(const Str& text);
    void Set_path_text(const Str& text);
};

// Shared by the three prompts: fonts and the button rows' height by the main
// window's scale, then its colours over the designed background.
void Prompt_show_setup(const Ref<C_Form>& prompt, const Weak<C_Form>& main_window, std::initializer_list<const char*> rows,
                       int64_t background);
