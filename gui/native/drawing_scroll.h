// The scroll-bar arithmetic of a paint box, free of widgets: the ranges the
// bars take for a content size and a visible size, and the scale that keeps a
// range within 32 bits. Lengths are pixels (reals, as the content size is kept).
#pragma once

#include <cstdint>

struct Scroll_range {
    int64_t maximum = 1;  // the largest position plus one
    int64_t page = 0;     // page size and large change
    bool enabled = false;
};

// Content up to 2^31 - 1 points scrolls pixel by pixel; above, each unit of
// the bar stands for this many pixels.
double Scroll_scale(double content_points);
// The vertical bar: the page is the visible height, at most the content.
Scroll_range Vertical_range(double panel_height, double content_height, double scale);
// The horizontal bar: the page is the visible width or the content width,
// whichever is smaller, and at least 1.
Scroll_range Horizontal_range(double panel_width, double content_width, double scale);
// The content height a list of lines scrolls over: with the bar at its end the
// top is a whole number of lines from the start, so the last line is wholly
// shown however high the panel (scrolling by whole lines would else stop
// short of the end by the panel's part line). A step of 0 adds nothing.
double Lines_content_height(double panel_height, double content_height, double line_step);
// A bar position in pixels and back.
double Scroll_pixels(int64_t position, double scale);
int64_t Scroll_position_of(double pixels, double scale);
