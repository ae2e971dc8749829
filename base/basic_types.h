// Byte conversions the streams and the GIF reader share.
#pragma once

#include <cstdint>

#include "runtime/object.h"
#include "runtime/str.h"

KX_DECLARE(C_Basic_types)

class C_Basic_types : public QX9_object {
    KX_CLASS(C_Basic_types)
public:
    // The low 8 bits of the value.
    static uint8_t Int_to_byte(int64_t value) { return static_cast<uint8_t>(value & 0xFF); }
    // A one-byte text holding the byte as it is: no encoding is applied, so a
    // byte above 0x7F stays one byte (not valid UTF-8 on its own).
    static Str Char_from_byte(uint8_t value) {
        const char c = static_cast<char>(value);
        return Str(&c, 1);
    }
};
