// The quick view's two settings dialogs: "Preview what..." switches each kind
// of preview on or off at once, "Maximal size image to preview" sets the size
// above which a file gets no image or text preview.
#pragma once

#include <functional>

#include "dialogs/form_common.h"
#include "gui/button.h"
#include "gui/checkbox.h"
#include "gui/edit.h"
#include "gui/label.h"

KX_DECLARE(C_Preview_config)
KX_DECLARE(C_Set_max_size_image)

// The main window's preview switches.
struct Preview_switches {
    bool texts = true, archives = true, video = true, audio = true, images = true, descriptions = true,
         folders = true;
    bool operator==(const Preview_switches&) const = default;
};

class C_Preview_config : public C_Dialog_common {
    KX_CLASS(C_Preview_config)
public:
    using C_Dialog_common::C_Dialog_common;

    Ref<C_Checkbox> Chk_texts, Chk_archives, Chk_video, Chk_images, Chk_descr;
    Ref<C_Button> All_possible, None, B_close;
    Ref<C_Checkbox> Chk_audio, Chk_dir;
    bool Shown = false;  // filled: changes from now on are the user's
    Preview_switches Switches;  // what the boxes start from, then what they hold
    // Runs whenever the switches change; the main window applies them.
    std::function<void(const Preview_switches&)> On_apply;

    void Init() override;
    void Release_fields() override;
    void On_show() override;
    void On_click() override;
    void On_change() override;
    void Apply();
};

class C_Set_max_size_image : public C_Dialog_common {
    KX_CLASS(C_Set_max_size_image)
public:
    using C_Dialog_common::C_Dialog_common;

    Ref<C_Label> Label_1;
    Ref<C_Edit> Value;  // "VALUE": the limit in KB as text
    Ref<C_Button> Ok, Cancel;

    void Init() override;
    void Release_fields() override;
};
