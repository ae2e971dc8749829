// The one conversion of texts and names between the program (UTF-8 bytes in a
// Str) and the toolkit (UTF-16 QString). Valid UTF-8 converts as usual; each
// byte of an invalid sequence becomes the lone surrogate U+DC80 + (byte - 0x80)
// and turns back into that byte, so any bytes round-trip exactly: a file name
// that is not valid UTF-8 comes back unchanged from an edit box, a caption or
// the clipboard. Every text that crosses into Qt and back goes through here.
#pragma once

#include <QtCore/QString>

#include <string>
#include <string_view>

#include "runtime/str.h"

QString Text_to_qt(std::string_view bytes);
inline QString Text_to_qt(const Str& s) { return Text_to_qt(s.View()); }
inline QString Text_to_qt(const std::string& s) { return Text_to_qt(std::string_view(s)); }
inline QString Text_to_qt(const char* s) { return Text_to_qt(std::string_view(s)); }
// A lone surrogate outside U+DC80..U+DCFF (no byte of ours) becomes U+FFFD.
Str Text_from_qt(const QString& text);
