/*
 * Checks that the font bridge turns points into pixels, reuses freed slots and resolves three
 * common families to Liberation fonts. A font is known by its handle until Free_font, after which
 * its height reads 0, so each test frees what it creates.
 */
#include <gtest/gtest.h>

#include <QtGui/QFontInfo>

#include "gui/native/native_os_fonts.h"
#include "gui/native/native_os_fonts_p.h"
#include "gui/native/qx9_font.h"

TEST(Font_bridge, Fonts_take_the_point_size_in_pixels_and_free_their_slot) {
    const Font_id a = C_QX9_font::Create_font(Weak<QX9_object>(), Str("Arial"), 12);
    EXPECT_EQ(Font_pixel_height_native(a.Value()), 16);  // 12 points at 96 dpi
    C_QX9_font::Free_font(a);
    EXPECT_EQ(Font_pixel_height_native(a.Value()), 0);
    const Font_id b = C_QX9_font::Create_font(Weak<QX9_object>(), Str("Courier New"), 9);
    EXPECT_EQ(b, a);  // the freed slot is taken again
    C_QX9_font::Free_font(b);
    C_QX9_font::Free_font(Font_id(12345));  // unknown: ignored
}

TEST(Font_bridge, Arial_and_its_kin_resolve_to_liberation_fonts) {
    struct Row {
        const char* asked;
        const char* family;
    } rows[] = {{"Arial", "Liberation Sans"}, {"Times New Roman", "Liberation Serif"}, {"Courier New", "Liberation Mono"}};
    for (const Row& r : rows) {
        const Font_id f = C_QX9_font::Create_font(Weak<QX9_object>(), Str(r.asked), 10);
        // QFontInfo tells which font Qt really matched; the QFont itself would only repeat the
        // family it was asked for.
        EXPECT_EQ(QFontInfo(Font_native_get(f.Value())->font).family().toStdString(), r.family) << r.asked;
        C_QX9_font::Free_font(f);
    }
}
