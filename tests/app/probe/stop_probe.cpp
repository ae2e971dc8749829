// The real start-up with an entry routine that stops at once.
#include "app/program_start.h"
#include "runtime/exceptions.h"

int main(int argc, char** argv) {
    return Program_run(argc, argv, [] { Stop_raise("boom"); });
}
