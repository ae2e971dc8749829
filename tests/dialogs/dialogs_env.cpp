/*
 * Builds the dialog and the shown owner window that the dialog tests share, and readies the native
 * application layer before the first test runs.
 */
#include "tests/dialogs/dialogs_env.h"

#include <gtest/gtest.h>

#include "gui/button.h"

KX_DEFINE(Test_dialog)

Ref<Test_dialog> Make_test_dialog(const Ref<C_Screen>& screen, double w, double h) {
    Ref<Test_dialog> d = Make<Test_dialog>(screen);
    d->Add_column("BUTTONS", 4, C_Form::New_sizes_col());
    New_button(d, "OK", "OK")->Make_default();
    New_button(d, "CANCEL", "Cancel")->Make_cancel();
    d->Set_size(2, w, h);
    return d;
}

Ref<C_Form_common> Make_shown_owner(const Ref<C_Screen>& screen) {
    Ref<C_Form_common> owner = Make<C_Form_common>(screen);
    screen->Set_main_form(owner);
    owner->Set_size(2, 700, 560);
    owner->Set_position(2, 60, 60);
    owner->Show();
    return owner;
}

namespace {
class Dialogs_environment : public ::testing::Environment {
public:
    void SetUp() override { C_QX9_form::Init_application(); }
};
// Registration happens during static initialisation, ahead of the test run; GoogleTest owns the
// environment and deletes it, so nothing here may.
const auto* const kEnv = ::testing::AddGlobalTestEnvironment(new Dialogs_environment);
}  // namespace
