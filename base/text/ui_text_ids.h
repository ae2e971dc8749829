// Build-time places of the translatable texts: Ui_id("Kestrel", "Tabs_cnt")
// is a constant index into the table, and a misspelt key fails to compile.
#pragma once

#include <cstdint>
#include <string_view>

#include "base/text/ui_texts.h"

struct Ui_default_entry {
    const char* key;
    const char* text;
};

// The English defaults, in table order.
inline constexpr Ui_default_entry kUi_defaults[] = {
#include "base/text/ui_texts_data.inc"
};
static_assert(sizeof kUi_defaults / sizeof kUi_defaults[0] == kUi_text_count);

// Whether `key` is the section line of `section` (a name, or the line itself).
constexpr bool Ui_is_section_line(std::string_view key, std::string_view section) {
    if (section.starts_with("[{")) return key == section;
    return key.size() == section.size() + 4 && key.starts_with("[{") && key.ends_with("}]") &&
           key.substr(2, section.size()) == section;
}

constexpr int64_t Ui_find(std::string_view section, std::string_view key) {
    bool inside = false;
    for (int64_t i = 0; i < kUi_text_count; ++i) {
        const std::string_view k = kUi_defaults[i].key;
        if (k.starts_with("[{"))
            inside = Ui_is_section_line(k, section);
        else if (inside && k == key)
            return i;
    }
    return -1;
}

consteval int64_t Ui_id(std::string_view section, std::string_view key) {
    const int64_t i = Ui_find(section, key);
    if (i < 0) throw "no such translatable text";  // a compile error at the caller
    return i;
}
