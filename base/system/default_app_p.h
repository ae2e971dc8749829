// Private to base/system/default_app*.cpp. Not API.
#pragma once

#include <string>

#include "base/system/default_app.h"

// GIO's default application for a MIME type, uncached; false when none or
// when it is no desktop entry.
bool Gio_default_for_type(const std::string& mime_type, Desktop_app& out);
