// A font description: face name, size in points and the style letters "B"
// bold, "I" italic, "U" underline, "S" strike-out, with the native font last
// made from it. Callers set the fields directly; Apply remakes the native font
// when they changed since it was made.
#pragma once

#include "gui/native/native_ids.h"
#include "runtime/runtime.h"

KX_DECLARE(C_Font)

class C_Font : public QX9_object {
    KX_CLASS(C_Font)
public:
    explicit C_Font(const Str& name = Str(), double size = 0) : Name(name), Size(size) {}

    Font_id Native_font{-1};  // -1: none (the native list's slot 0 is a real font)
    Str Name;
    Str Applied_name;
    double Size = 0;          // points
    double Applied_size = 0;
    uint8_t Applied_bold = 0, Applied_italic = 0, Applied_underline = 0, Applied_strike_out = 0;
    uint8_t Bold = 0, Italic = 0, Underline = 0, Strike_out = 0;
    KX_FIELDS(QX9_object, Name, Applied_name, Size, Applied_size, Bold, Italic, Underline, Strike_out)
public:
    // A plain font of the name and size, with its native font made.
    static Ref<C_Font> Create_named(const Str& name, double size);
    void Init() override;
    void Release_fields() override;

    // "BIUS" order, "" for a plain font.
    Str Style();
    // Upper-case letters only, in any order; the native font is not remade here.
    void Set_style(const Str& letters);
    // Remakes the native font when the name, size or a style differ from the applied ones.
    void Apply();
    void Recreate_native();
    // Makes the given font bold and answers it: no second font is made.
    static Ref<C_Font> Bold_copy(const Ref<C_Font>& font);
};

// Empties the list and fills it with the installed fonts' names (31 characters
// at most); bit 0 of the flags keeps only fixed-pitch fonts.
void Font_names(DynAStr& list, int64_t flags);
