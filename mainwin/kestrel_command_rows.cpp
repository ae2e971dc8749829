// STAND-INS: rows of the command dispatcher whose operations are built
// elsewhere. Until then a row does nothing in the main window and its
// identifier goes on to the tab content. The work that builds a row group
// replaces that group's body here (or moves the function to its own file):
//   Folder_view_command    SHOW_ATTR, MOUNT_ISO, CHG_ATTR, COLLECT_DESCR (handed on)
#include "mainwin/kestrel.h"

bool C_Kestrel::Folder_view_command(const Str& /*name*/) { return true; }

