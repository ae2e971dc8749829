// The paint box on an offscreen form: painting from the off-screen bitmap,
// scroll bars, the scrolling guard and the caret.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>

#include "gui/control.h"
#include "gui/native/drawing_probes.h"
#include "gui/native/qx9_drawing.h"
#include "gui/native/qx9_form.h"
#include "gui/native/testing/synthetic_input.h"
#include "tests/gui/recording_form.h"

KX_DECLARE(Test_paintbox)

// A painted control: bands of colour 40 points high down a tall page, moved by the bars.
class Test_paintbox : public C_Control,
                      public Native_paintbox_client,
                      public Native_canvas_client,
                      public Native_bitmap_client {
    KX_CLASS(Test_paintbox)
public:
    Str options;
    // One bitmap plays both parts: Native_canvas names it as the drawing target and
    // Native_offscreen_bitmap hands it to the paint box as the picture to show.
    Bitmap_id bitmap;
    int paints = 0, scrolls = 0, end_paints = 0;
    std::function<void()> on_scrolled, on_paint;

    // The options are read here and nowhere else, so they must be set before this runs; Box fills
    // them in through the setup callback of New_control.
    void Create_native() override {
        KX_NULL_RETURN();
        native_handle = C_QX9_drawing::Create_paint_box(form.Lock()->native_handle, Ref_of(this), options);
        bitmap = C_QX9_drawing::New_bitmap(this, 24);
    }
    void Release_fields() override {
        C_QX9_drawing::Free_bitmap(bitmap);
        C_Control::Release_fields();
    }
    // The count goes up and the hook runs before any drawing, so a hook that throws still counts
    // as a paint but leaves the bitmap as it was.
    void Paint_cycle() override {
        KX_NULL_RETURN();
        ++paints;
        if (on_paint) on_paint();
        const double w = C_QX9_drawing::Paint_area_width(native_handle), h = C_QX9_drawing::Paint_area_height(native_handle);
        // The bitmap covers the visible area, not the whole content. Its size is in pixels while
        // the drawing calls below take points, hence the conversion.
        C_QX9_drawing::Resize_bitmap(bitmap, C_QX9_form::Points_to_pixels(w), C_QX9_form::Points_to_pixels(h));
        // Subtracting the scroll position from each y moves the page under the window: with the
        // bar at 100, band 3 is drawn at 3 * 40 - 100 = 20.
        const double top = C_QX9_drawing::Scroll_position(native_handle, Str("v"));
        // The drawing calls take no colour. It travels through this field and Native_canvas, so it
        // has to be set before the call it is meant for.
        fill = 0xFFFFFF;
        C_QX9_drawing::Fill_rect(*this, 0, 0, w, h);
        static constexpr int64_t kColors[] = {0x3030E0, 0x30B030, 0xE07030, 0x20C0E0};
        // 50 bands of 40 points make a page 2000 high, the content height most tests set. Bands
        // outside the visible area are drawn too, at negative or too large y values.
        for (int band = 0; band < 50; ++band) {
            fill = kColors[band % 4];
            C_QX9_drawing::Rectangle(*this, 10, band * 40 - top, w - 20, 30);
            C_QX9_drawing::Text_out(*this, 16, band * 40 - top + 6, Str("Band " + std::to_string(band)));
        }
    }
    void End_paint() override {
        KX_NULL_RETURN();
        ++end_paints;
    }
    bool Native_repaint_requested() override { return false; }  // null-safe
    Bitmap_id Native_offscreen_bitmap() override { return bitmap; }  // null-safe
    void Native_scrolled() override {
        KX_NULL_RETURN();
        ++scrolls;
        if (on_scrolled) on_scrolled();
    }
    void Native_canvas(Native_canvas_state& st) override {
        KX_NULL_RETURN();
        // Starting from a fresh state keeps settings left in st by an earlier call out of this
        // drawing.
        st = Native_canvas_state();
        st.target = bitmap;
        st.fill_color = fill;
        st.stroke_color = 0x202020;
        st.font_name = Str("Liberation Sans");
        st.font_size = 11;
    }
    // The size reported here is a constant and Native_set_size ignores its arguments; the bitmap
    // gets its size from Resize_bitmap in Paint_cycle.
    int64_t Native_width() override { return 1; }   // null-safe
    int64_t Native_height() override { return 1; }  // null-safe
    void Native_set_size(int64_t, int64_t) override {}  // null-safe
    Bitmap_id Native_bitmap() override { return bitmap; }  // null-safe
    void Native_set_pixels(const DynAByte&, int64_t) override {}  // null-safe

private:
    int64_t fill = 0xFFFFFF;
};

KX_DEFINE(Test_paintbox)

namespace {

class Paint_box : public Recording_form_test {
protected:
    // The base creates the screen and the form that Show_form needs. Show_form also turns
    // log_brackets off, so a test that looks at event brackets must turn it on again.
    void SetUp() override {
        Recording_form_test::SetUp();
        Show_form(300, 240, true);
    }
    // Each box starts with the name "P", which is what the log shows in parentheses. The size is
    // in points, and the messages are pumped so that the creation's own events are handled before
    // a test starts counting.
    Ref<Test_paintbox> Box(const char* options) {
        Ref<Test_paintbox> b = New_control<Test_paintbox>(form, Str("P"), [&](Test_paintbox& p) { p.options = Str(options); });
        C_QX9_form::Set_control_size(b->native_handle, 200, 150);
        form->Process_messages();
        return b;
    }
    // The bracket lines of the log ("begin 21", "end 21", ...), joined by spaces.
    std::string Brackets(const std::string& only = "") {
        // rfind with position 0 tests for a prefix, which drops handler lines such as "down(P)@2".
        // The code is compared whole, so asking for "2" does not bring in "begin 21".
        std::string s;
        for (const auto& l : form->log)
            if ((l.rfind("begin ", 0) == 0 || l.rfind("end ", 0) == 0) &&
                (only.empty() || l.substr(l.find(' ') + 1) == only))
                s += (s.empty() ? "" : " ") + l;
        return s;
    }
};

}  // namespace

TEST_F(Paint_box, Set_position_reads_back_and_is_ignored_while_a_bar_move_is_delivered) {
    Ref<Test_paintbox> b = Box("VH");
    const Control_id h = b->native_handle;
    C_QX9_drawing::Set_content_size(h, 400, 2000);
    C_QX9_drawing::Set_scroll_position(h, Str("V"), 300);
    EXPECT_DOUBLE_EQ(C_QX9_drawing::Scroll_position(h, Str("v")), 300);
    EXPECT_EQ(b->scrolls, 0);  // a program's move is no scroll event
    // This call runs inside Native_scrolled and must have no effect. If it were obeyed, the
    // position read after the drag would be 0.
    b->on_scrolled = [&] { C_QX9_drawing::Set_scroll_position(h, Str("v"), 0); };
    Paint_box_drag_bar(h, true, 150);
    EXPECT_EQ(b->scrolls, 1);
    // The bar is dragged in pixels but answers in points: at 96 dpi, 150 pixels are 112.5 points.
    EXPECT_DOUBLE_EQ(C_QX9_drawing::Scroll_position(h, Str("v")), C_QX9_form::Pixels_to_points(150));
    b->on_scrolled = nullptr;
    C_QX9_drawing::Set_scroll_position(h, Str("vh"), 0);  // both letters: the vertical bar only
    EXPECT_DOUBLE_EQ(C_QX9_drawing::Scroll_position(h, Str("v")), 0);
}

TEST_F(Paint_box, Lower_case_options_make_no_bars_and_handle_0_answers_0) {
    Ref<Test_paintbox> b = Box("vh");
    C_QX9_drawing::Set_content_size(b->native_handle, 400, 2000);
    // Option letters count only in upper case, so this box has no bar to hold the 100 and the
    // position reads 0.
    C_QX9_drawing::Set_scroll_position(b->native_handle, Str("v"), 100);
    EXPECT_EQ(C_QX9_drawing::Scroll_position(b->native_handle, Str("v")), 0);
    EXPECT_NEAR(C_QX9_drawing::Paint_area_width(b->native_handle), 200, 1);  // the panel fills the box
    EXPECT_EQ(C_QX9_drawing::Paint_area_width(Control_id()), 0);
    EXPECT_EQ(C_QX9_drawing::Native_object(Control_id()), 0);
}

TEST_F(Paint_box, Caret_is_at_least_a_pixel_wide_and_shows_only_with_the_focus) {
    Ref<Test_paintbox> b = Box("F");
    Ref<Test_paintbox> other = Box("F");
    form->Focus_control(b);
    form->Process_messages();
    // A width of 0 is asked for; the caret found below is 1 wide.
    C_QX9_drawing::Show_caret(b->native_handle, 5, 5, 0, 12);
    int64_t width = 0;
    EXPECT_TRUE(Paint_box_caret(b->native_handle, width));
    EXPECT_EQ(width, 1);
    form->Focus_control(other);
    form->Process_messages();
    // The focus has moved to the other box by now, so even a caret 2 wide must not appear on this
    // one.
    C_QX9_drawing::Show_caret(b->native_handle, 5, 5, 2, 12);
    EXPECT_FALSE(Paint_box_caret(b->native_handle, width));
}

TEST_F(Paint_box, Scrolled_box_repaints_after_a_bar_change) {
    Ref<Test_paintbox> b = Box("V");
    C_QX9_drawing::Set_content_size(b->native_handle, 200, 2000);
    // Pumping first gets the paints caused by the new content size out of the way, so the count
    // taken next changes only through the drag.
    form->Process_messages();
    const int before = b->paints;
    Paint_box_drag_bar(b->native_handle, true, 100);
    form->Process_messages();
    EXPECT_GT(b->paints, before);
    EXPECT_EQ(b->scrolls, 1);
    std::filesystem::create_directories(KX_RENDER_DIR);
    EXPECT_TRUE(C_QX9_form::Grab_to_png(form->native_handle, std::string(KX_RENDER_DIR) + "/paintbox_scrolled.png"));
}

TEST_F(Paint_box, A_press_focuses_a_focusable_panel_before_the_forms_mouse_handler) {
    Ref<Test_paintbox> b = Box("F");
    Ref<Test_paintbox> other = Box("F");
    Ref<Test_paintbox> plain = Box("");
    form->Focus_control(other);
    form->Process_messages();
    std::string focused_at_down;
    // The hook runs inside the form's handler, so it records where the focus is at that very
    // moment, followed by the name of the event's sender.
    form->action = [&](const std::string& what) {
        if (what == "down") focused_at_down = form->Focused_control()->name.Text() + "/" + form->Event_name().Text();
    };
    // Only these two are renamed. The other box stays "P", so a "P" before the slash means that
    // the focus has not moved.
    b->name = Str("B");
    plain->name = Str("N");
    for (int button : {1, 2}) {
        form->Focus_control(other);
        // Without this, the second button could pass on the text left by the first even if its
        // press never reached the handler.
        focused_at_down.clear();
        Input_mouse(form->native_handle, b->native_handle, kInput_down, 10, 10, button);
        EXPECT_EQ(focused_at_down, "B/B") << "button " << button;
    }
    form->Focus_control(other);
    Input_mouse(form->native_handle, plain->native_handle, kInput_down, 10, 10, 1);
    EXPECT_EQ(focused_at_down, "P/N");  // a panel without "F" leaves the focus where it was
}

TEST_F(Paint_box, End_update_without_a_begin_drives_the_count_below_zero) {
    Ref<Test_paintbox> b = Box("V");
    const Control_id h = b->native_handle;
    C_QX9_drawing::Begin_update(h);
    C_QX9_drawing::Set_content_size(h, 200, 2000);  // held back: the bar has no range yet
    C_QX9_drawing::Set_scroll_position(h, Str("v"), 300);
    EXPECT_EQ(C_QX9_drawing::Scroll_position(h, Str("v")), 0);
    C_QX9_drawing::End_update(h);  // lays out
    C_QX9_drawing::End_update(h);  // unmatched: -1, lays out again
    C_QX9_drawing::Begin_update(h);  // back to 0: not held
    C_QX9_drawing::Set_content_size(h, 200, 4000);
    // 3000 lies beyond the earlier content height of 2000, so reading it back shows that the new
    // height was laid out at once.
    C_QX9_drawing::Set_scroll_position(h, Str("v"), 3000);
    EXPECT_DOUBLE_EQ(C_QX9_drawing::Scroll_position(h, Str("v")), 3000);
}

TEST_F(Paint_box, A_resize_of_the_box_raises_one_resize_event) {
    Ref<Test_paintbox> b = Box("VH");
    form->log_brackets = true;
    // Box has already sized the control once; clearing the log here leaves only the events of the
    // next resize.
    form->log.clear();
    C_QX9_form::Set_control_size(b->native_handle, 180, 120);
    form->Process_messages();
    EXPECT_EQ(Brackets("7"), "begin 7 end 7");
    EXPECT_EQ(form->update_lock, 0);
}

TEST_F(Paint_box, A_failing_paint_step_ends_its_bracket) {
    Ref<Test_paintbox> b = Box("");
    form->log_brackets = true;
    // Each call logs one repaint from an empty log. An exception that gets out of the pump leaves
    // through this lambda, which EXPECT_THROW relies on.
    auto paint = [&] {
        form->log.clear();
        C_QX9_drawing::Invalidate_paint_area(b->native_handle);
        form->Process_messages();
    };
    // Any other failure is written down and the sequence goes on.
    b->on_paint = [] { throw std::runtime_error("damaged painter"); };
    const int ended = b->end_paints;
    paint();
    EXPECT_EQ(Brackets(), "begin 21 end 21 begin 23 end 23");
    EXPECT_EQ(b->end_paints, ended + 1);
    // A system exception ends the painting after its end-event and reaches the pump.
    b->on_paint = [] { throw QX9_Exception(Str("stop painting")); };
    EXPECT_THROW(paint(), QX9_Exception);
    EXPECT_EQ(Brackets(), "begin 21 end 21");
    // The nesting must be back at 0 although an exception passed through, or later events would be
    // logged one level too deep.
    EXPECT_EQ(form->event_nesting, 0);
    // TearDown pumps messages again, and a paint during that must not throw.
    b->on_paint = nullptr;
}

TEST_F(Paint_box, A_left_click_reaches_the_form_before_the_mouse_up) {
    Ref<Test_paintbox> b = Box("");
    form->log.clear();
    Input_click(form->native_handle, b->native_handle, 20, 20, 1);
    EXPECT_EQ(form->Joined(), "down(P)@2 | click(P)@2 | up(P)@2");
    form->log.clear();
    Input_click(form->native_handle, b->native_handle, 20, 20, 2);  // other buttons click after the mouse-up
    EXPECT_EQ(form->Joined(), "down(P)@2 | up(P)@2 | click(P)@2");
    form->log.clear();
    // Released off the box: no click.
    Input_mouse(form->native_handle, b->native_handle, kInput_down, 20, 20, 1);
    // x 250 is past the box's width of 200, yet the mouse-up still goes to the box that took the
    // press.
    Input_mouse(form->native_handle, b->native_handle, kInput_up, 250, 20, 1);
    EXPECT_EQ(form->Joined(), "down(P)@2 | up(P)@2");
}
