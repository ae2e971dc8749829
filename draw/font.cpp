/*
 * Keeps a native font in step with fields that callers change directly. Init makes the first
 * native font, and Apply compares the fields with the applied copies and remakes the font when
 * they differ. The object frees its native font before replacing it and on release.
 */
#include "draw/font.h"

#include "gui/native/qx9_font.h"
#include "gui/native/qx9_form.h"

KX_DEFINE(C_Font)

Ref<C_Font> C_Font::Create_named(const Str& name, double size) { return Make<C_Font>(name, size); }

void C_Font::Init() {
    if (Is_null_object()) return;
    // The applied copies are not set here, so the first Apply of a named font makes it again.
    Native_font = C_QX9_font::Create_font(Weak<QX9_object>(Ref_of(static_cast<QX9_object*>(this))), Name, Size);
}

void C_Font::Release_fields() {
    if (Native_font.Value() >= 0) C_QX9_font::Free_font(Native_font);
    // The id goes back to -1 so that a second release frees nothing.
    Native_font = Font_id(-1);
    Name = Str();
    Applied_name = Str();
    QX9_object::Release_fields();
}

Str C_Font::Style() {
    std::string s;
    if (Bold) s += 'B';
    if (Italic) s += 'I';
    if (Underline) s += 'U';
    if (Strike_out) s += 'S';
    return Str(s);
}

void C_Font::Set_style(const Str& letters) {
    const std::string_view v = letters.View();
    auto has = [&](char c) -> uint8_t { return v.find(c) != v.npos ? 1 : 0; };
    Bold = has('B');
    Italic = has('I');
    Underline = has('U');
    Strike_out = has('S');
}

void C_Font::Apply() {
    if (Is_null_object()) return;
    if (Name == Applied_name && Size == Applied_size && Bold == Applied_bold && Italic == Applied_italic &&
        Underline == Applied_underline && Strike_out == Applied_strike_out)
        return;
    // The copies are taken before remaking, so a further Apply with unchanged fields returns
    // early.
    Applied_name = Name;
    Applied_size = Size;
    Applied_bold = Bold;
    Applied_italic = Italic;
    Applied_underline = Underline;
    Applied_strike_out = Strike_out;
    Recreate_native();
}

void C_Font::Recreate_native() {
    if (Is_null_object()) return;
    if (Native_font.Value() >= 0) C_QX9_font::Free_font(Native_font);
    Native_font = C_QX9_font::Create_font(Weak<QX9_object>(Ref_of(static_cast<QX9_object*>(this))), Name, Size);
}

Ref<C_Font> C_Font::Bold_copy(const Ref<C_Font>& font) {
    // An "I" font becomes "IB", and a repeated "B" does no harm because Set_style only looks for
    // each letter.
    font->Set_style(Str(font->Style().Text() + "B"));
    return font;
}

void Font_names(DynAStr& list, int64_t flags) { C_QX9_form::List_fonts(list, (flags & 1) != 0); }
