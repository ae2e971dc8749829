// The settings root that holds all of Kestrel's settings (the main window's
// session sections and every window's own sections under it).
#pragma once

inline constexpr const char* kSettings_root = "Kestrel";
