// The long-operation window: one per registry, hidden, counting its steps.
#include <gtest/gtest.h>

#include "gui/long_operation.h"
#include "tests/dialogs/dialogs_env.h"

namespace {

TEST(Long_operation, One_hidden_window_per_registry_that_counts_its_steps) {
    Ref<C_Screen> screen = Make<C_Screen>();
    Ref<C_Form> a = Make<C_Form>(screen);
    Ref<C_Form> b = Make<C_Form>(screen);
    Ref<C_Long_operation> w = a->Long_operation();
    // Raw pointers are compared, so this holds only for one shared object, not for two windows
    // that look alike.
    EXPECT_EQ(b->Long_operation().Get(), w.Get());
    EXPECT_TRUE(w->Is_hidden()) << "the registry's start must not show it";
    EXPECT_NEAR(w->Width(), 250, 0.75);  // whole pixels
    EXPECT_EQ(w->Caption().Text(), "Please, wait...");
    w->Show();
    w->Tick(false);
    EXPECT_FALSE(w->Is_visible()) << "a tick hides it";
    EXPECT_EQ(w->step_count, 1);
    // One short of a million, so the next tick reaches the limit and the count goes from 999999 to
    // 0 instead of 1000000.
    w->step_count = 999999;
    w->Tick(false);
    EXPECT_EQ(w->step_count, 0) << "the millionth tick";
    Ref_dispose_now(b);
    Ref_dispose_now(a);
    Ref_dispose_now(screen);
}

TEST(Long_operation, Closing_hides_it_until_the_operation_was_cancelled) {
    Ref<C_Screen> screen = Make<C_Screen>();
    Ref<C_Form> form = Make<C_Form>(screen);
    Ref<C_Long_operation> w = form->Long_operation();
    w->Show();
    w->Close();
    EXPECT_FALSE(w->Is_visible());
    EXPECT_FALSE(w->native_handle.Is_none()) << "kept";
    // This field is all that differs between the two closes: the first left the native window in
    // place, the second has to destroy it.
    w->cancelled = 1;
    w->Show();
    w->Close();
    C_QX9_form::Process_messages();
    EXPECT_TRUE(w->native_handle.Is_none()) << "closed for good";
    Ref_dispose_now(form);
    Ref_dispose_now(screen);
}

}  // namespace

namespace {

TEST(Long_operation, The_end_of_a_dialog_run_hides_it) {
    Ref<C_Screen> screen = Make<C_Screen>();
    Ref<C_Form> owner = Make<C_Form>(screen);
    Ref<Test_dialog> dialog = Make_test_dialog(screen, 300, 140);
    // Comes before anything asks for the long-operation window, because the Long_operation call
    // below makes it and the null check would then say nothing.
    dialog->Close_with("");
    EXPECT_TRUE(screen->long_operation.Is_null()) << "no window is made just to be hidden";
    Ref<C_Long_operation> w = owner->Long_operation();
    // Run_modal blocks until the dialog ends, so the window is shown from a callback 30 ms into
    // the run, just before the dialog closes.
    KX_LATER(30, {
        w->Show();
        dialog->Close_with("OK");
    });
    KX_LATER(3000, Testing_close_modal());
    EXPECT_EQ(dialog->Run_modal(owner).Text(), "OK");
    EXPECT_FALSE(w->Is_visible());
    Ref_dispose_now(dialog);
    Ref_dispose_now(owner);
    Ref_dispose_now(screen);
}

}  // namespace
