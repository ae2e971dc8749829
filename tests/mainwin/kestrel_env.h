// A shown main window on its own registry, for the main-window tests.
#pragma once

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
