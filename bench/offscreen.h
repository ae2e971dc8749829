// Benchmarks that make forms or paint run the window layer offscreen, so they
// need no display.
#pragma once

#include <cstdlib>

#include "draw/paint_table.h"
#include "gui/form.h"
#include "gui/native/qx9_form.h"
#include "gui/screen.h"
#include "runtime/object.h"

namespace kx_bench {

inline void Start_offscreen() {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    Runtime_init();
    C_QX9_form::Init_application();
}

// A shown form holding one list of 380 by 400 points, as a folder view's.
struct List_form {
    Ref<C_Screen> screen;
    Ref<C_Form> form;
    Ref<C_Paint_table> table;

    void Build() {
        screen = ::Make<C_Screen>();
        form = ::Make<C_Form>(screen);
        form->Set_size(2, 420, 460);
        form->Add_fill_column();
        table = C_Paint_table::Create_in_form(form, Str("EDITOR"), Str("vhf"));
        C_QX9_form::Set_control_size(table->native_handle, 380, 400);
        form->Show();
        form->Process_messages();
    }
    // Before main returns: at exit the window layer is gone.
    void Release() {
        Ref_dispose_now(table);
        Ref_dispose_now(form);
        Ref_dispose_now(screen);
    }
};

}  // namespace kx_bench
