// STAND-INS, each replaced in one place by the issue that builds the real one:
// settings and sessions (Load_settings, Load_last_session, Save_settings).
#include "mainwin/kestrel.h"

// STAND-IN (sessions): no session is read; the window starts with its defaults.
void C_Kestrel::Load_settings() {}

// STAND-IN (sessions): there is no last session to restore.
void C_Kestrel::Load_last_session() {}

// STAND-IN (sessions): nothing is written.
void C_Kestrel::Save_settings() {}
