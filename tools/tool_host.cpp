/*
 * Answers each request with a fixed value or an empty result and drops what the setters are given,
 * so a value set through these bodies does not change what the matching getter returns.
 */
#include "tools/tool_host.h"

#include "draw/paint_table.h"

// Without a main window: the defaults of its settings, and nothing is changed.
Str Tool_host::Ui_language() { return Str("EN"); }
void Tool_host::Set_window_colors(const Ref<C_Form>&, int64_t) {}
void Tool_host::Set_scale(double) {}
Ref<C_Paint_table> Tool_host::Split_table() { return {}; }

bool Tool_host::Time_used_stored() { return false; }
void Tool_host::Set_time_used_stored(bool) {}
int64_t Tool_host::Highlight_percent() { return 30; }
void Tool_host::Set_highlight_percent(int64_t) {}

kx_scheme::Scheme Tool_host::Color_scheme() { return {}; }
void Tool_host::Apply_color_scheme(const kx_scheme::Scheme&) {}
bool Tool_host::Read_color_scheme(const Str&) { return false; }

// The argument is ignored, so even a request to make the window gets an empty reference.
Ref<C_Delete> Tool_host::Feeder_delete_window(bool) { return {}; }

DynAStr Tool_host::Stored_session_names() { return {}; }
DynAStr Tool_host::Stored_session_times() { return {}; }
