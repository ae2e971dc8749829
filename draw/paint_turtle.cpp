/*
 * Draws a button from a turtle program and keeps its pressed look. A paint runs in two halves:
 * Paint_cycle clears the bitmap to the face colour and tints the pressed part, then End_paint
 * copies the fields into a Turtle_state, hands it to Turtle_draw and closes the base class's
 * paint. The mouse hooks draw nothing themselves: they change Frame_style and Pressed_part and
 * call Invalidate. Pressed_part holds a name, which Pressed_index turns back into an index for
 * each paint.
 */
#include "draw/paint_turtle.h"

#include "base/text/text.h"
#include "draw/turtle.h"
#include "gui/form.h"

KX_DEFINE(C_Paint_turtle)

Ref<C_Paint_turtle> C_Paint_turtle::Create_in_form(const Ref<C_Form>& form, const Str& name, const Str& program) {
    Ref<C_Paint_turtle> b = New_control<C_Paint_turtle>(form, name, [&](C_Paint_turtle& t) {
        t.Program = Str_upper(program.View());
        t.Vertical_bar = 0;
        t.Horizontal_bar = 0;
        t.Is_button = 1;
    });
    b->Reset_look(1);
    b->Set_size(18, 18);
    return b;
}

void C_Paint_turtle::Reset_look(int64_t parts) {
    Is_button = 1;
    // The button face, not marked as chosen: the form's colours take over while it is drawn.
    Set_back_color(System_color(BUTTON));
    // Cleared after Set_back_color, so that whatever that call leaves in the flag, both paint
    // halves take their branch for an unset colour.
    Back_color_set = 0;
    Icon_color = System_color(BUTTON_TEXT);
    Icon_color_set = 0;
    // No parts count as one: Set_parts with an empty text gives 24 x 24, three names give 72 x 24.
    Set_content_size(24.0 * static_cast<double>(parts < 1 ? 1 : parts), 24);
    Frame_style = 2;
}

void C_Paint_turtle::Set_parts(const Str& text) {
    KX_NULL_RETURN();
    Part_names.Clear();
    if (!text.Empty()) {
        std::string_view rest = text.View();
        for (;;) {
            const size_t comma = rest.find(',');
            // With no comma left, comma is npos and substr takes the whole rest, so the last name
            // is added before the loop ends.
            Part_names.Append(Str_trim(rest.substr(0, comma)));
            if (comma == std::string_view::npos) break;
            rest.remove_prefix(comma + 1);
        }
    }
    // Comes after the names are in, since the content width follows their count. An icon colour
    // chosen earlier is dropped here, so set colours after the parts.
    Reset_look(Part_names.Count());
}

// The field is one of this object's own members; the callers do the null check before they form
// the reference.
void C_Paint_turtle::Set_color_field(int64_t& field, int64_t color) {
    field = color;
    Invalidate();
}
void C_Paint_turtle::Set_icon_color(int64_t color) {
    KX_NULL_RETURN();
    Icon_color_set = 1;
    Set_color_field(Icon_color, color);
}
void C_Paint_turtle::Set_disabled_icon_color(int64_t color) {
    KX_NULL_RETURN();
    Set_color_field(Disabled_icon_color, color);
}
void C_Paint_turtle::Set_fill_color(int64_t color) {
    KX_NULL_RETURN();
    Set_color_field(Fill_color, color);
}
void C_Paint_turtle::Set_disabled_fill_color(int64_t color) {
    KX_NULL_RETURN();
    Set_color_field(Disabled_fill_color, color);
}
void C_Paint_turtle::Set_frame_style(int64_t style) {
    KX_NULL_RETURN();
    // Only the low byte is kept: 258 becomes 2.
    Frame_style = static_cast<int32_t>(static_cast<uint8_t>(style));
    Invalidate();
}

void C_Paint_turtle::Set_text_color(int64_t color) {
    KX_NULL_RETURN();
    Icon_color = color;
    Icon_color_set = 1;
}

// With 3 parts and a width of 54, x = 20 gives 1.11, so part 1; x = 54 gives 3.0 and so -1.
// Without part names the range is empty and the answer is -1.
int64_t C_Paint_turtle::Part_at(double x, double width) {
    const int64_t parts = Part_names.Count();
    if (width <= 0) return -1;
    const double at = x * static_cast<double>(parts) / width;
    // Truncated toward zero: a press a little left of the box is part 0, as drawn.
    if (!(at > -1.0 && at < static_cast<double>(parts))) return -1;
    return static_cast<int64_t>(at);
}

void C_Paint_turtle::Mouse_down_hook() {
    KX_NULL_RETURN();
    if (Mouse_button() != 1 || !Is_button) return;
    // A button with fewer than two parts is pressed as a whole: Pressed_part is left alone and the
    // frame alone shows the press.
    if (Part_names.Count() < 2) {
        Frame_style = 3;
        Invalidate();
        return;
    }
    Press_part_under_pointer();
}

void C_Paint_turtle::Press_part_under_pointer() {
    const int64_t part = Part_at(Mouse_position().x, Bounds().width);
    if (part < 0) {
        Pressed_part = Str();
        return;
    }
    Pressed_part = Part_names.Get(part);
    Frame_style = 3;
    Invalidate();
}

void C_Paint_turtle::Mouse_up_hook() {
    KX_NULL_RETURN();
    if (!Is_button) return;
    Pressed_part = Str();
    Frame_style = 2;
    Invalidate();
}

void C_Paint_turtle::Double_click_hook() {
    KX_NULL_RETURN();
    if (!Is_button) return;
    if (Part_names.Count() < 2) {
        Frame_style = 2;
        Invalidate();
        return;
    }
    // The toolkit's double click takes the place of the second press, so it
    // presses the part as a press would: it stays pressed until the mouse-up.
    if (Mouse_button() == 1) Press_part_under_pointer();
}

int64_t C_Paint_turtle::Pressed_index() {
    // Part names should differ: only the name is stored, so two equal names can't be told apart
    // here.
    return Pressed_part.Empty() ? -1 : Part_names.Index_of(Pressed_part);
}

void C_Paint_turtle::Paint_cycle() {
    KX_NULL_RETURN();
    // Must come first: it provides the bitmap and sets Canvas, which everything below draws on.
    C_Paintbox::Paint_cycle();
    // The whole picture at every paint: a button is small. Its face without a
    // colour of its own is the system's as it is now (a theme may have switched).
    Canvas->Fill_style = SOLID_BRUSH;
    const int64_t face = Back_color_set ? Back_color : System_color(BUTTON);
    Canvas->Fill_color = face;
    Canvas->Clear();
    const int64_t parts = Part_names.Count(), pressed = Pressed_index();
    if (pressed < 0 || parts < 1) return;
    // Get_width is the bitmap's width by now. At 54 points and 3 parts, part 1 starts at 18 and is
    // 18 wide before it is shrunk.
    const double w = Get_width() / static_cast<double>(parts);
    const int64_t tint = Color_average(Fill_color, face);
    const int64_t pen = Canvas->Pen_color, fill = Canvas->Fill_color;
    Canvas->Pen_color = tint;
    Canvas->Fill_color = tint;
    Canvas->Rectangle(Rect_inflate(Rect_make(static_cast<double>(pressed) * w, 0, w, Get_height()), -1, -1));
    // The canvas keeps its state from one paint to the next, so the tint must not stay behind in
    // it.
    Canvas->Pen_color = pen;
    Canvas->Fill_color = fill;
}

void C_Paint_turtle::End_paint() {
    KX_NULL_RETURN();
    Turtle_state s;
    s.Box = Rect_make(0, 0, Get_width(), Get_height());
    s.Frame_style = static_cast<uint8_t>(Frame_style);
    s.Disabled = Is_disabled();
    s.Is_button = Is_button != 0;
    // A theme switch after the button was made changes the system's colours.
    s.Icon_color = Icon_color_set ? Icon_color : System_color(BUTTON_TEXT);
    s.Disabled_icon_color = Disabled_icon_color;
    s.Fill_color = Fill_color;
    s.Disabled_fill_color = Disabled_fill_color;
    s.Pen_width = Pen_width;
    s.Part_count = Part_names.Count();
    s.Pressed_part = Pressed_index();
    const int64_t pen = Canvas->Pen_color, fill = Canvas->Fill_color;
    if (!Back_color_set) {
        const Ref<C_Form> f = form.Lock();
        Canvas->Pen_color = f->colors_set ? f->foreground_color : System_color(BUTTON_TEXT);
        Canvas->Fill_color = f->colors_set ? f->background_color : System_color(BUTTON);
    }
    Turtle_draw(Canvas, s, Program.View());
    Canvas->Pen_color = pen;
    Canvas->Fill_color = fill;
    // Comes last because it drops Canvas and clears Painting, on which the box size above depends.
    C_Paintbox::End_paint();
}
