// C_Screen: the window registry, one per program. It lists the forms, knows
// the main form, runs the message loop, carries the default font of new
// native forms, and routes message boxes, questions and popup menus so that
// they can be preset instead of shown.
#pragma once

#include "gui/form.h"
#include "gui/native/qx9_form.h"
#include "runtime/runtime.h"


class C_Screen : public QX9_object {
    KX_CLASS(C_Screen)
public:
    DynAObj<C_Form> forms;
    Weak<C_Form> main_form;
    double default_font_size = 0;
    Str default_font_name;
    Weak<C_Form> event_form;
    Ref<C_Long_operation> long_operation;
    uint8_t quiet = 0;
    uint8_t preset_answer = 0;
    // While quiet, the texts of the messages and questions not shown, oldest first.
    DynAStr quiet_texts;
    uint8_t direct_boxes = 0;
    Str preset_popup_answer;
    // Set, the file and folder choosers answer preset_chooser_answer without
    // showing anything; an empty answer stands for a cancel.
    uint8_t preset_chooser = 0;
    Str preset_chooser_answer;

    // Installs the screen handler: exceptions reaching the message loop are dropped.
    void Init() override;
    // Closes every registered form, last first, then resets the links.
    void Release_fields() override;
    void Set_main_form(const Ref<C_Form>& form);
    // Shows every form not hidden by the program and runs the loop until the main form closes.
    void Run(const Ref<C_Form>& form);
    Ref<C_Form> Foreground_form();
    void Bring_to_front(const Ref<C_Form>& form);
    void Unregister_form(const Ref<C_Form>& form);
    static int64_t Enum_monitors() { return C_QX9_form::Enum_monitors(); }
    static int64_t Monitor_count() { return C_QX9_form::Monitor_count(); }
    static St_rect Monitor_rect(int64_t index) { return C_QX9_form::Monitor_rect(index); }
    static St_rect Work_area() { return C_QX9_form::Work_area(); }
    void Message(const Ref<C_Form>& form, const Str& text);
    bool Ask(const Ref<C_Form>& form, const Str& text);
    void Popup_menu(const Ref<C_Form>& form, const Str& menu_text);
};
