#include "app/program_start.h"

#include <iostream>
#include <string>

#include "base/settings/native_configuration.h"
#include "base/system/memory.h"
#include "base/threads/job.h"
#include "gui/native/sound_qt.h"
#include "runtime/runtime.h"

namespace {
Start_hook g_icon_hook = nullptr;
// At the end, running jobs get this long to stop; one stuck in the kernel
// (a hung mount) is left behind and ends with the process.
constexpr int64_t kJobs_exit_wait_ms = 300;
// The journal's queued writes (the copy and delete windows' last lines) are
// the account of what was done: they run before the rest is cancelled.
constexpr int64_t kJournal_exit_wait_ms = 5000;
// The media back end's first start may still be loading plugins at a quick
// exit; the end waits this long for it.
constexpr int64_t kMedia_exit_wait_ms = 10000;
}

void Program_set_icon_hook(Start_hook hook) { g_icon_hook = hook; }

int Program_run(int /*argc*/, char** /*argv*/, Main_routine main_routine) {
    // 1. The run time's own start (pools, the root object).
    Return_large_blocks_when_freed();
    Runtime_init();
    // This is the window's thread: its settings writes never wait out another instance's lock.
    Registry_queue_writes_here(true);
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
    (void)Jobs_finish_lane(Job_lane_named("journal"), kJournal_exit_wait_ms);
    (void)Jobs_cancel_all(kJobs_exit_wait_ms);  // false: a job is stuck, and the exit goes on without it
    (void)Sound_qt_wait_media_start(kMedia_exit_wait_ms);
    // 8. Exit procedures and finalisation run as the process ends (the
    // settings' queued writes among them).
    return 0;
}
