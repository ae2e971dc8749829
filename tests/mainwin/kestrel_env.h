// A shown main window on its own registry, for the main-window tests.
#pragma once

#include <gtest/gtest.h>

#include "gui/screen.h"
#include "mainwin/kestrel.h"

struct Kestrel_fixture {
    Ref<C_Screen> screen;
    Ref<C_Kestrel> window;
    Kestrel_fixture();
    ~Kestrel_fixture();
    // Sizes the window exactly (points) and lets the layout settle.
    void Resize(double width, double height);
};

// A suite whose tests share one main window (made once per suite: a window
// takes far longer to build than most tests take to run).
class Shared_kestrel_test : public ::testing::Test {
protected:
    static void SetUpTestSuite() { env_ = new Kestrel_fixture(); }
    static void TearDownTestSuite() {
        delete env_;
        env_ = nullptr;
    }
    static C_Kestrel& W() { return *env_->window; }
    static Ref<C_Screen>& Screen() { return env_->screen; }
    static inline Kestrel_fixture* env_ = nullptr;
};
