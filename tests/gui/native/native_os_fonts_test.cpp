/*
 * Follows native font handles from creation through release to reuse of the freed slot. The
 * application object must exist before the screen is asked for its resolution.
 */
#include "gui/native/native_os_fonts.h"

#include <gtest/gtest.h>

#include <QtGui/QScreen>

#include "gui/native/native_os_fonts_p.h"
#include "tests/gui/native/gui_app_for_tests.h"

TEST(NativeFonts, HandlesAreReusedAndCarryTheirFont) {
    Ensure_gui_app();
    const double dpi = QGuiApplication::primaryScreen()->logicalDotsPerInchY();
    const int32_t a = Font_create_native(Weak<QX9_object>(), "Liberation Sans", 12);
    const int32_t b = Font_create_native(Weak<QX9_object>(), "Liberation Mono", 0.1);
    EXPECT_NE(a, b);
    // At 96 dpi this is 12 * 96 / 72 = 16; the small addition keeps a result just under a whole
    // number from being cut to the one below.
    EXPECT_EQ(Font_pixel_height_native(a), static_cast<int32_t>(12 * dpi / 72 + 0.000001));
    EXPECT_EQ(Font_pixel_height_native(b), 1);  // never below one pixel
    EXPECT_EQ(Font_native_get(a)->font.family(), QString("Liberation Sans"));
    Font_free_native(a);
    EXPECT_EQ(Font_native_get(a), nullptr);
    EXPECT_EQ(Font_pixel_height_native(a), 0);
    EXPECT_EQ(Font_create_native(Weak<QX9_object>(), "Liberation Serif", 10), a);  // the freed slot
    Font_free_native(a);
    Font_free_native(b);
    // Freeing a handle that names no font must do nothing.
    Font_free_native(12345);
}
