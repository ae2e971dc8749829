#include "app/program_start.h"

#include <iostream>
#include <string>

#include "gui/native/sound_qt.h"
#include "runtime/runtime.h"

namespace {
Start_hook g_icon_hook = nullptr;
}

void Program_set_icon_hook(Start_hook hook) { g_icon_hook = hook; }

int Program_run(int /*argc*/, char** /*argv*/, Main_routine main_routine) {
    // 1. The run time's own start (pools, the root object).
    Runtime_init();
    try {
        // 2. The application icon.
        if (g_icon_hook) g_icon_hook();
        // 3-5. Null objects of every class, in order; their fields are set up
        // by their constructors.
        Class_init_all();
        // Sound files and beeps play through Qt Multimedia.
        Sound_qt_install();
        // 6. The main window's entry routine: returns when the window has closed.
        if (main_routine) main_routine();
    } catch (const Stop_exception& e) {
        // 7. Last resort: say why on the console and wait for Enter.
        Error_log_add(e);
        Debug_print_line(std::string("STOP: ") + e.Message().Text());
        std::string line;
        std::getline(std::cin, line);
    }
    // 8. Exit procedures and finalisation run as the process ends.
    return 0;
}
