// kestrel: the program entry.
#include <cstdio>

#include "app/program_start.h"

namespace {

// STAND-IN for the main window's entry routine, which is not built yet: it
// returns at once, so the program starts, initialises and ends.
void Kestrel_main_stand_in() {
    std::fputs("Kestrel: the main window is not built yet; the run time started and stopped cleanly.\n", stdout);
}

}  // namespace

int main(int argc, char** argv) { return Program_run(argc, argv, &Kestrel_main_stand_in); }
