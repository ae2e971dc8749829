// Turtle buttons on an offscreen form: creation, parts, presses on parts with
// the click handler reading the pressed part, double clicks, and what a
// repaint shows.
#include <gtest/gtest.h>

#include <string>

#include "draw/paint_turtle.h"
#include "gui/native/qx9_drawing.h"
#include "gui/native/testing/synthetic_input.h"
#include "tests/draw/paint_form.h"

// Buttons are made on an offscreen form, given mouse events or new colours, and checked through
// their fields and the pixels of their bitmap. Each mouse event is followed by
// form->Process_messages(), so a repaint it caused is finished before the next check. The form's
// click handler records the pressed part during the click, because the mouse-up has cleared it by
// the time a test could look.
KX_DECLARE(Turtle_form)

// Notes what the click handler sees of the button.
class Turtle_form : public Paint_form {
    KX_CLASS(Turtle_form)
public:
    using Paint_form::Paint_form;
    std::string clicks;
    void On_click() override {
        KX_NULL_RETURN();
        const Ref<C_Paint_turtle> b = Ref_cast<C_Paint_turtle>(Event_sender());
        // The brackets keep separate clicks apart and make a click without a pressed part visible
        // as [].
        clicks += "[" + b->Pressed_part.Text() + "]";
    }
};
KX_DEFINE(Turtle_form)

namespace {

// Colour values hold red in the lowest byte, bitmap pixels hold it in the third, so red and blue
// change places and the top byte is dropped: 0xFF0000FF becomes 0xFF0000.
uint32_t Rgb(int64_t color) {
    const auto c = static_cast<uint32_t>(color);
    return ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF);
}

class Turtle_button : public ::testing::Test {
protected:
    void SetUp() override {
        screen = Make<C_Screen>();
        form = Make<Turtle_form>(screen);
        form->Set_size(2, 300, 200);
        form->Add_fill_column();
        form->Show();
        form->Process_messages();
    }
    void TearDown() override {
        Ref_dispose_now(form);
        Ref_dispose_now(screen);
        C_QX9_form::Process_messages();
    }
    Ref<C_Paint_turtle> Button(const char* program, const char* parts = nullptr, double width = 0) {
        Ref<C_Paint_turtle> b = C_Paint_turtle::Create_in_form(form, Str("T"), Str(program));
        // A null leaves the parts untouched, whereas an empty string would still call Set_parts.
        if (parts) b->Set_parts(Str(parts));
        // A width of 0 keeps the size the button was created with; otherwise the height becomes
        // 24.
        if (width > 0) C_QX9_form::Set_control_size(b->native_handle, width, 24);
        form->Process_messages();
        return b;
    }
    uint32_t Pixel(const Ref<C_Paint_turtle>& b, double x_pt, double y_pt) {
        return C_QX9_drawing::Bitmap_pixel(b->Bitmap->Native_bitmap_id, Points_to_pixels(x_pt),
                                           Points_to_pixels(y_pt)) & 0xFFFFFF;
    }
    // Sends a single event, so a full click takes a down and an up. The height of 12 is the middle
    // of a 24 point button and still inside an 18 point one.
    void Mouse(const Ref<C_Paint_turtle>& b, int kind, double x, int button = 1) {
        Input_mouse(form->native_handle, b->native_handle, kind, x, 12, button);
        form->Process_messages();
    }
    Ref<C_Screen> screen;
    Ref<Turtle_form> form;
};

}  // namespace

TEST_F(Turtle_button, CreatedRaisedEighteenPointsSquareWithAButtonTextCross) {
    const Ref<C_Paint_turtle> b = Button("10d80ubr80brd80");
    // The program was passed in lower case and is stored in upper case.
    EXPECT_EQ(b->Program, "10D80UBR80BRD80");
    EXPECT_NEAR(b->Get_width(), 18, 1);
    EXPECT_NEAR(b->Get_height(), 18, 1);
    EXPECT_EQ(b->Frame_style, 2);
    EXPECT_EQ(b->Icon_color, System_color(BUTTON_TEXT));
    EXPECT_EQ(b->Back_color, System_color(BUTTON));
    EXPECT_FALSE(b->Back_color_set);
    EXPECT_EQ(b->Content_width, 24);
    EXPECT_EQ(b->Content_height, 24);
    EXPECT_TRUE(b->Is_turtle_button());
    ASSERT_FALSE(b->Bitmap.Is_null());
    EXPECT_EQ(Pixel(b, 9, 9), Rgb(System_color(BUTTON_TEXT)));  // the crossing
    EXPECT_EQ(Pixel(b, 9, 4), Rgb(System_color(BUTTON)));       // between the arms
}

TEST_F(Turtle_button, SetPartsTrimsNamesAndResetsTheColours) {
    const Ref<C_Paint_turtle> b = Button("D10");
    // Set to something other than the default first, so that the reset by Set_parts can be seen.
    b->Set_icon_color(Color_value(0xFF0000FF));
    b->Set_parts(Str(" Down , Up "));
    ASSERT_EQ(b->Part_names.Count(), 2);
    EXPECT_EQ(b->Part_names.Get(0), "Down");
    EXPECT_EQ(b->Part_names.Get(1), "Up");
    // Two parts make the content twice as wide as the 24 of a button without parts.
    EXPECT_EQ(b->Content_width, 48);
    EXPECT_EQ(b->Content_height, 24);
    EXPECT_EQ(b->Icon_color, System_color(BUTTON_TEXT));
    b->Set_parts(Str(""));
    // An empty list gives no parts at all, not one part with an empty name.
    EXPECT_EQ(b->Part_names.Count(), 0);
}

TEST_F(Turtle_button, LeftPressOnAPartPressesAndTintsThatPartOnly) {
    const Ref<C_Paint_turtle> b = Button("", "A,B,C", 90);
    Mouse(b, kInput_down, 0.6 * 90);  // 3 x 0.6 = 1.8: part 1
    EXPECT_EQ(b->Pressed_part, "B");
    EXPECT_EQ(b->Frame_style, 3);
    const uint32_t tint = Rgb(Color_average(b->Fill_color, b->Back_color));
    // Each part is 30 points wide, so 15, 45 and 75 are the middles of A, B and C.
    EXPECT_EQ(Pixel(b, 45, 12), tint);
    EXPECT_EQ(Pixel(b, 15, 12), Rgb(b->Back_color));
    EXPECT_EQ(Pixel(b, 75, 12), Rgb(b->Back_color));
    // The click reaches the form while the part is still pressed; the mouse-up clears it.
    Mouse(b, kInput_up, 0.6 * 90);
    EXPECT_EQ(form->clicks, "[B]");
    EXPECT_EQ(b->Pressed_part, "");
    EXPECT_EQ(b->Frame_style, 2);
    EXPECT_EQ(Pixel(b, 45, 12), Rgb(b->Back_color));
}

TEST_F(Turtle_button, RightPressChangesNothing) {
    const Ref<C_Paint_turtle> b = Button("", "A,B,C", 90);
    // The point lies in the middle of part B, where a left press would have pressed it.
    Mouse(b, kInput_down, 45, 2);
    EXPECT_EQ(b->Pressed_part, "");
    EXPECT_EQ(b->Frame_style, 2);
}

TEST_F(Turtle_button, DoubleClickKeepsATwoPartButtonPressedUntilMouseUp) {
    const Ref<C_Paint_turtle> two = Button("", "L,R", 60);
    // Down, up, double, up is the order in which a real double click arrives. At 45 of 60 points,
    // 2 x 0.75 = 1.5 gives part 1, which is R.
    Mouse(two, kInput_down, 45);
    Mouse(two, kInput_up, 45);
    Mouse(two, kInput_double, 45);
    EXPECT_EQ(two->Pressed_part, "R");
    EXPECT_EQ(two->Frame_style, 3);
    Mouse(two, kInput_up, 45);
    EXPECT_EQ(two->Frame_style, 2);
    // Button gives every button the name T, so the first is disposed of before the second is made.
    Ref_dispose_now(two);
    const Ref<C_Paint_turtle> one = Button("D10");
    Mouse(one, kInput_down, 9);
    Mouse(one, kInput_up, 9);
    Mouse(one, kInput_double, 9);
    EXPECT_EQ(one->Frame_style, 2);  // the double click itself restores the raised frame
}

TEST_F(Turtle_button, TextColourWaitsForTheNextRepaint) {
    const Ref<C_Paint_turtle> b = Button("10D80UBR80BRD80");
    b->Set_text_color(Color_value(0xFF0000FF));
    EXPECT_EQ(b->Icon_color, Color_value(0xFF0000FF));
    // The new colour is stored without asking for a repaint, so the bitmap keeps the old cross
    // until Invalidate.
    EXPECT_FALSE(b->Repaint_requested);
    EXPECT_EQ(Pixel(b, 9, 9), Rgb(System_color(BUTTON_TEXT)));
    b->Invalidate();
    form->Process_messages();
    EXPECT_EQ(Pixel(b, 9, 9), 0xFF0000u);
}

TEST_F(Turtle_button, DisabledShowsTheOutlineInGreyWithoutFills) {
    const Ref<C_Paint_turtle> b = Button("20L40 BLD30F LL30L20 BR30 RR30BR20");
    // Unlike the text colour, a new fill colour shows after the messages run, without a call to
    // Invalidate.
    b->Set_fill_color(Color_value(0xFF0000FF));
    form->Process_messages();
    const double x = 2 + 14 * 0.45, y = 2 + 14 * 0.5;  // inside the chevron's fill
    // Shows that the point really is filled while the button is enabled; without this, the
    // background found there later would prove nothing.
    EXPECT_EQ(Pixel(b, x, y), 0xFF0000u);
    b->Set_disabled(true);
    b->Invalidate();
    form->Process_messages();
    EXPECT_EQ(Pixel(b, x, y), Rgb(b->Back_color));
}
