// The filter bar's layout without a canvas: where each button goes for a bar
// of a given size, one line or several, and how a one-line bar that does not
// fit is scrolled. The painter measures texts on its canvas; tests give a
// measurer of their own.
#pragma once

#include <cstdint>
#include <functional>

#include "content/filter_drawn.h"

struct Filter_layout_in {
    double width = 0, height = 0;  // the bar's paint box
    bool multiline = true;
    bool scrolled = false;         // the user dragged the bar
    double scroll = 0;
    bool cursor_in_bar = false;
    double mouse_x = 0;            // bar coordinates, last move over the panel
};

struct Filter_layout_out {
    double gap = 0;
    double bar_width = 0;          // natural widths plus the gaps
    int64_t lines = 1;
    double scroll = 0;             // the scroll in force after this layout
};

// Width of a text at a font size, in points.
using Filter_text_measure = std::function<double(const Str& text, double size)>;
using Filter_age_word = std::function<Str(uint8_t kind)>;

// Writes Line, Content_width and Drawn_rect of every button.
Filter_layout_out Layout_filter_bar(Filter_list& buttons, const Filter_layout_in& in, const Filter_text_measure& measure,
                                    const Filter_age_word& age_word);
