// History back and forward, level up and opening a folder: each builds a new
// content for the new place, hands the old one's history over to it and puts
// it into the tab (or a new tab).
#include "mainwin/kestrel.h"

namespace {
constexpr const char* kSort_names[] = {"'BY_NAME'", "'BY_EXT'", "'BY_SIZE'", "'BY_DATE'", "'BY_DESCR'"};
}  // namespace

uint8_t C_Kestrel::Sort_order_from_text(const Str& text) {
    for (uint8_t i = 0; i < std::size(kSort_names); ++i)
        if (text == kSort_names[i]) return i;
    return BY_NAME;
}

Str C_Kestrel::Sort_order_text(uint8_t order) {
    return Str(order < std::size(kSort_names) ? kSort_names[order] : kSort_names[BY_NAME]);
}
