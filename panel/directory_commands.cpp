// STAND-IN for the panel's command dispatcher, until the panel commands are
// built: it runs the process-queue identifiers and ignores the rest.
#include "panel/directory.h"

void (*C_Directory::Command_recorder)(C_Directory& view, const Str& id) = nullptr;

void C_Directory::Run_command(const Str& id) {
    KX_NULL_RETURN();
    KX_HOLD_SELF();
    if (Command_recorder != nullptr) {
        Command_recorder(*this, id);
        return;
    }
    Queue_command(id);
}
