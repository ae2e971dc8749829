/*
 * Keeps the program's forms in one list and drives them from first show to teardown. Run settles
 * the main form, shows the others with it and hands control to the native loop; Release_fields
 * later closes what is still listed. Messages, questions and popup menus pass through here to the
 * form, unless quiet or a preset answer takes their place.
 */
#include "gui/screen.h"

#include "gui/long_operation.h"

KX_DEFINE(C_Screen)

void C_Screen::Init() {
    if (Is_null_object()) return;
    C_QX9_form::Install_screen_handler(Ref_of(this));
}

void C_Screen::Release_fields() {
    for (int64_t i = forms.Count() - 1; i >= 0; --i) {
        if (i >= forms.Count()) continue;  // a close took more than itself
        Ref<C_Form> f = forms.Get(i);
        // Off the list before it closes, while the local reference still holds it. If closing the
        // last of five forms takes two more along, indexes 3 and 2 are skipped and the loop goes
        // on at 1.
        forms.Delete_range(i, 1);
        f->Close();
    }
    forms.Clear();
    main_form = Weak<C_Form>();
    event_form = Weak<C_Form>();
    // Its close only hides it and its window holds it, so it goes here at once.
    Ref_dispose_now(long_operation);
    long_operation = Ref<C_Long_operation>();
    default_font_name = Str();
    preset_popup_answer = Str();
    QX9_object::Release_fields();
}

void C_Screen::Set_main_form(const Ref<C_Form>& form) {
    if (!Is_null_object()) main_form = form;
}

void C_Screen::Run(const Ref<C_Form>& form) {
    KX_HOLD_SELF();
    if (!form.Is_null()) Set_main_form(form);
    if (main_form.Is_null()) Set_main_form(forms.Get(0));
    for (int64_t i = 0; i < forms.Count(); ++i) {
        Ref<C_Form> f = forms.Get(i);
        if (!f->Is_hidden()) f->Show();
    }
    Ref<C_Form> main = main_form.Lock();
    // Showing the forms may already have closed the main one; the loop is then not entered.
    if (main->close_requested) return;
    C_QX9_form::Run_application(Ref_of(this), main->native_handle);
}

Ref<C_Form> C_Screen::Foreground_form() {
    for (int64_t i = 0; i < forms.Count(); ++i) {
        Ref<C_Form> f = forms.Get(i);
        if (C_QX9_form::Is_foreground(f->native_handle)) return f;
    }
    return Ref<C_Form>();
}

void C_Screen::Bring_to_front(const Ref<C_Form>& form) {
    if (form.Is_null()) return;
    if (Ref_target(Foreground_form().Cell()) == Ref_target(form.Cell())) return;
    C_QX9_form::Bring_to_front(form->native_handle);
}

void C_Screen::Unregister_form(const Ref<C_Form>& form) { DynAObj_remove_all(forms, form); }

void C_Screen::Message(const Ref<C_Form>& form, const Str& text) {
    if (quiet) {
        quiet_texts.Append(text);
        return;
    }
    // Direct or through the native form, the same box is built.
    form->Message_box(text, false);
}

bool C_Screen::Ask(const Ref<C_Form>& form, const Str& text) {
    if (quiet) {
        quiet_texts.Append(text);
        // Any nonzero preset counts as yes.
        return preset_answer != 0;
    }
    return form->Message_box(text, true);
}

void C_Screen::Popup_menu(const Ref<C_Form>& form, const Str& menu_text) {
    if (preset_popup_answer.Empty()) {
        C_QX9_form::Popup_menu(form->native_handle, menu_text);
        return;
    }
    // The preset stands in for the user's choice: On_menu reads it from the form as the chosen
    // item. The former name comes back on both ways out, so an exception can't leave the preset
    // behind.
    const Str saved = form->menu_item_name;
    form->menu_item_name = preset_popup_answer;
    try {
        form->On_menu();
    } catch (...) {
        form->menu_item_name = saved;
        throw;
    }
    form->menu_item_name = saved;
}
