// The turtle icon language: painted buttons and tree nodes describe their
// icons as short programs ("20L40 BLD30F LL30L20 BR30 RR30BR20") that are
// interpreted afresh at every repaint, scaled to the box drawn into.
//
// Positions are percent of the box: X of the whole width (a step along x in
// a box of n parts is divided by n as it is made), Y of the height. The
// heading is in degrees, 0 right and 90 down.
#pragma once

#include <cstdint>
#include <string_view>

#include "gui/native/qx9_types.h"

class C_Canvas;

struct Turtle_state : Structure_any {
    St_rect Box;                 // the box drawn into, in canvas points
    double X = 0, Y = 0;         // whole-width percent, height percent
    int64_t Heading = 45;
    double Saved_x = 0, Saved_y = 0;
    int64_t Saved_heading = 0;
    St_point Fill_start;         // (X, Y) where "F" was given
    bool Fill_on = false;
    bool Pen_down = false;
    bool Fill_pass = false;      // set by Turtle_draw for its first pass
    uint8_t Frame_style = 0;     // 0 none, 1 flat, 2 raised, 3 pressed
    bool Disabled = false;
    bool Is_button = false;
    int64_t Icon_color = 0;
    int64_t Disabled_icon_color = 0;
    int64_t Fill_color = 0;              // during the fill pass: the colour in use
    int64_t Disabled_fill_color = 0;     // alpha 0: a disabled icon has no fills
    double Pen_width = 0;
    int64_t Part_count = 0;              // 0 or 1: one cell
    int64_t Pressed_part = -1;
};

// Where a run draws, in canvas points: Turtle_draw hands the interpreter its
// canvas through this; tests record it.
class Turtle_pen {
public:
    // A line with the canvas pen as the line pass set it.
    virtual void Line(const St_point& from, const St_point& to) = 0;
    // A closed triangle outlined and filled in `color`.
    virtual void Fill_triangle(const St_point& a, const St_point& b, const St_point& c, int64_t color) = 0;

protected:
    ~Turtle_pen() = default;
};

// Draws the icon (a fill pass, then a line pass) and the frames of the
// button's parts. The canvas's pen and fill colours on entry are the button's
// foreground and background; its pen colour, fill colour and pen width are
// put back before it returns.
void Turtle_draw(const Ref<C_Canvas>& canvas, const Turtle_state& start, std::string_view program);

// Interprets one program text, updating the shared state. A nested run for
// each further repetition; an over-deep nesting stops the drawing, logged.
void Turtle_run(Turtle_pen& pen, Turtle_state& state, std::string_view program, bool exact);

// One step of `distance` along the heading: a fill triangle in the fill pass
// while fill is on, a line in the line pass while the pen is down.
void Turtle_move(Turtle_pen& pen, Turtle_state& state, bool exact, int64_t distance);

// Index of the "(" that opens the ")" at `close`, skipping comments and the
// pairs nested inside; `close` itself when there is none (an empty body).
int64_t Turtle_match_open(std::string_view text, int64_t close);

// True when the program is drawn with real angles ("C" or "A" anywhere).
bool Turtle_is_exact(std::string_view program);

// The state's position in canvas points.
St_point Turtle_device_point(const Turtle_state& state, double x, double y);

double Cos_degrees(int64_t degrees);
double Sin_degrees(int64_t degrees);
