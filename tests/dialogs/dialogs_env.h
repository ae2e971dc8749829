// Shared pieces of the dialog tests: a registry with an owner form, and
// dialogs with an OK (default) and a Cancel (cancel) button.
#pragma once

#include <functional>

#include "dialogs/form_common.h"
#include "gui/native/testing/native_testing.h"
#include "gui/screen.h"

KX_DECLARE(Test_dialog)

// A common dialog whose click handler may also run a test's action.
class Test_dialog : public C_Dialog_common {
    KX_CLASS(Test_dialog)
public:
    using C_Dialog_common::C_Dialog_common;
    std::function<void()> on_click;
    int clicks = 0;
    int key_downs = 0;
    int close_queries = 0;
    bool On_key_down() override {
        KX_NULL_RETURN(false);
        ++key_downs;
        return C_Dialog_common::On_key_down();
    }
    bool On_close_query() override {
        KX_NULL_RETURN(false);
        ++close_queries;
        return C_Dialog_common::On_close_query();
    }
    void On_click() override {
        KX_NULL_RETURN();
        ++clicks;
        if (on_click) on_click();
        C_Dialog_common::On_click();
    }
};

// An OK and a Cancel button in the dialog's bottom column, sized w x h points.
Ref<Test_dialog> Make_test_dialog(const Ref<C_Screen>& screen, double w, double h);
// The registry's main window, shown at 60, 60 and 700 x 560 points, for a dialog to run over.
Ref<C_Form_common> Make_shown_owner(const Ref<C_Screen>& screen);
// Runs `body` from the message loop after `ms` (inside a modal run).
#define KX_LATER(ms, body) Testing_timer KX_CONCAT_(later_, __LINE__)(ms, [&] { body; })
#define KX_CONCAT_(a, b) KX_CONCAT2_(a, b)
#define KX_CONCAT2_(a, b) a##b
