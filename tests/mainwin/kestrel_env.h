// A shown main window on its own registry, for the main-window tests.
#pragma once

#include <string>

#include "gui/screen.h"
#include "mainwin/kestrel.h"
#include "tests/common/temp_dir.h"

struct Kestrel_fixture {
    Ref<C_Screen> screen;
    Ref<C_Kestrel> window;
    Kestrel_fixture();
    ~Kestrel_fixture();
    // Sizes the window exactly (points) and lets the layout settle.
    void Resize(double width, double height);
};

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
