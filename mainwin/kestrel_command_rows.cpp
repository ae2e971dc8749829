// STAND-INS: rows of the command dispatcher whose operations are built
// elsewhere. Until then a row does nothing in the main window and its
// identifier goes on to the tab content. The work that builds a row group
// replaces that group's body here (or moves the function to its own file):
//   Special_folder_command R_BIN, W_DIR, A_START (handed on)
//   Folder_view_command    SHOW_ATTR, MOUNT_ISO, CHG_ATTR, COLLECT_DESCR (handed on)
//   Tool_window_command    SEARCH_DUPES, SETUP_ZIP (handed on)
//   Dialog_command         the ten dialog rows (handed on; APPLY_LANG_FILE only
//                          after a copy; STORE_TIME inverts Store_time_used first)
#include "mainwin/kestrel.h"

bool C_Kestrel::Special_folder_command(const Str& /*name*/) { return true; }

bool C_Kestrel::Folder_view_command(const Str& /*name*/) { return true; }

bool C_Kestrel::Tool_window_command(const Str& /*name*/) { return true; }

bool C_Kestrel::Dialog_command(const Str& /*name*/) { return true; }
