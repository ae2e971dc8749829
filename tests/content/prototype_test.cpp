// The tab-content interface: a content that overrides nothing answers every
// event with the base result.
#include "content/prototype.h"

#include <gtest/gtest.h>

#include "draw/bitmap.h"
#include "gui/native/qx9_drawing.h"
#include "gui/native/qx9_form.h"

TEST(Prototype, A_bare_content_answers_every_event_with_the_base_result) {
    Ref<C_Prototype> p = Make<C_Prototype>();
    // The path is the one field given a value, so Get_path() is seen to return it, while
    // Parent_path() stays empty rather than being worked out as "/tmp/".
    p->Path = Str("/tmp/x/");
    EXPECT_EQ(p->Content_mode, 0);
    EXPECT_EQ(p->Sort_order, BY_NAME);
    EXPECT_FALSE(p->Sort_descending);
    EXPECT_FALSE(p->Retired);
    EXPECT_EQ(p->View_state.Valid, 0);
    EXPECT_TRUE(p->Main_window.Is_null());
    EXPECT_TRUE(p->Table.Is_null());
    EXPECT_EQ(p->Kind_name(), "");
    EXPECT_EQ(p->Tab_title(), "");
    EXPECT_EQ(p->Get_path(), "/tmp/x/");
    EXPECT_EQ(p->Parent_path(), "");
    EXPECT_FALSE(p->Refresh_tick());
    EXPECT_FALSE(p->Key_down());
    EXPECT_FALSE(p->Double_click(St_point()));
    EXPECT_FALSE(p->Set_selection_text(DynAStr()));
    EXPECT_EQ(p->Selection_text().Count(), 0);
    EXPECT_EQ(p->Filters_text().Count(), 0);
    EXPECT_FALSE(p->Uses_table_painting());
    EXPECT_EQ(p->Shown_count(), 0);
    EXPECT_FALSE(p->Shows_filter_bar());
    EXPECT_FALSE(p->Is_control_disabled(Str("LEVEL_UP")));
    EXPECT_EQ(p->Paint_status_line(), 0.0);
    // Rows 0 and 1 don't exist here, since Shown_count() is 0; the base still answers 0, a tie.
    EXPECT_EQ(p->Compare(0, 1), 0);
}

TEST(Prototype, The_base_paints_its_area_light_grey) {
    C_QX9_form::Init_application();
    Ref<C_Bitmap> b = C_Bitmap::Create_sized(40, 40, 32);
    Ref<C_Canvas> c = b->Canvas();
    // The whole bitmap starts white, so grey at (2, 2) must come from Paint_custom, and white at
    // (35, 35) shows that it kept to the 10 by 10 rectangle.
    c->Fill_color = Color_value(0xFFFFFFFF);
    c->Clear();
    Make<C_Prototype>()->Paint_custom(c, Rect_make(0, 0, 10, 10));
    // The mask drops the top byte, leaving just the three colour channels to compare.
    EXPECT_EQ(C_QX9_drawing::Bitmap_pixel(b->Native_bitmap_id, 2, 2) & 0xFFFFFF, 0xC0C0C0u);
    EXPECT_EQ(C_QX9_drawing::Bitmap_pixel(b->Native_bitmap_id, 35, 35) & 0xFFFFFF, 0xFFFFFFu);
}
