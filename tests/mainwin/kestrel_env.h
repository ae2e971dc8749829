// A shown main window on its own registry, for the main-window tests.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "gui/screen.h"
#include "mainwin/kestrel.h"
#include "tests/common/temp_dir.h"

struct Kestrel_fixture {
    Ref<C_Screen> screen;
    Ref<C_Kestrel> window;
    // The main-window tests were written against a start on two folder tabs
    // (the home and "/") with both panels listing: unless the window is to
    // start as a user's does, a start without a session is given those.
    explicit Kestrel_fixture(bool as_a_user_starts = false);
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

// Replaces a start's one Computer tab by folder tabs of the home and "/",
// and shows the split view, before the window is shown.
void Open_folder_tabs(C_Kestrel& k);
// The paths of the tabs, in tab order.
std::vector<std::string> Tab_paths(C_Kestrel& k);

// The middle of the current panel's filter-bar button for an extension
// ("txt"), in the window's points; x is -1 when the bar has no such button.
St_point Extension_filter_button_middle(C_Kestrel& k, std::string_view extension);

// Ticks until the current panel (and the second one) have listed their folders.
void Settle_listings(C_Kestrel& k);

// A window started on a fixture home (alpha/inner/, beta/, gamma.txt): its
// tabs are the home and "/", both listed.
struct Started {
    class Temp_dir home;  // "class": sysinfo.h has a Temp_dir function too
    std::string old_home;
    Kestrel_fixture* f = nullptr;
    Started();
    ~Started();
    Started(const Started&) = delete;
    Started& operator=(const Started&) = delete;
    C_Kestrel& k() { return *f->window; }
};
