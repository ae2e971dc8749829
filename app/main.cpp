// kestrel: the program entry.
#include "app/program_start.h"
#include "mainwin/kestrel.h"

int main(int argc, char** argv) { return Program_run(argc, argv, &C_Kestrel::Main); }
