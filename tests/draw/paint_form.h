// A form for the painted-widget tests: counts its paint and select events and
// paints its paint boxes with a function the test gives.
#pragma once

#include <functional>

#include "draw/paintbox.h"
#include "gui/form.h"
#include "gui/screen.h"

KX_DECLARE(Paint_form)

class Paint_form : public C_Form {
    KX_CLASS(Paint_form)
public:
    using C_Form::C_Form;
    int paints = 0, selects = 0, moves = 0, scrolls = 0;
    Str select_sender;
    std::function<void(C_Paintbox&)> painter;

    void On_paint_control() override {
        KX_NULL_RETURN();
        ++paints;
        Ref<C_Paintbox> box = Ref_cast<C_Paintbox>(Event_sender());
        if (painter && !box.Is_null()) painter(*box);
    }
    void On_mouse_move() override {
        KX_NULL_RETURN();
        ++moves;
    }
    void On_scroll() override {
        KX_NULL_RETURN();
        ++scrolls;
    }
    void On_select() override {
        KX_NULL_RETURN();
        ++selects;
        select_sender = Event_name();
    }
};

// A shown form of the size (points) with one fill column, taken down at the end.
class Form_fixture {
public:
    explicit Form_fixture(double width = 400, double height = 420) {
        screen = Make<C_Screen>();
        form = Make<Paint_form>(screen);
        form->Set_size(2, width, height);
        form->Add_fill_column();
        form->Show();
        form->Process_messages();
    }
    ~Form_fixture() {
        Ref_dispose_now(form);
        Ref_dispose_now(screen);
        C_QX9_form::Process_messages();
    }
    // Sizes the control (points) and lets the pending paints run.
    template <class T>
    Ref<T> Sized(const Ref<T>& control, double width, double height) {
        C_QX9_form::Set_control_size(control->native_handle, width, height);
        form->Process_messages();
        return control;
    }
    Ref<C_Screen> screen;
    Ref<Paint_form> form;
};
