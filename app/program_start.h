// Program start: the run time, the null objects of every class in a fixed
// order, then the main window's entry routine; the last-resort handler for a
// Stop_exception that escapes it.
#pragma once

using Main_routine = void (*)();

// Runs the start-up steps and the given entry routine; answers the exit code.
int Program_run(int argc, char** argv, Main_routine main_routine);

// Makes the null object of every class that exists, in the start-up order.
void Class_init_all();

// Step 2 (the application icon) needs the native layer; it installs its hook here.
using Start_hook = void (*)();
void Program_set_icon_hook(Start_hook hook);
