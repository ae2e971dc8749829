// The status line's canvas as a tab content starts its part of it: cleared
// in the window's own background (or the button face), the window's text
// colour, the plain 10-point Arial of the window's zoom (never below the
// least print).
#pragma once

#include "content/readable.h"
#include "draw/canvas.h"
#include "draw/colors.h"
#include "draw/paintbox.h"
#include "panel/panel_host.h"

inline Ref<C_Canvas> Status_canvas_cleared(const Host_ref& k) {
    const Ref<C_Canvas> canvas = k->Status_paintbox()->Canvas;
    canvas->Fill_color = k.Form()->colors_set ? k.Form()->background_color : System_color(BUTTON);
    // The window's text colour, as far as it reads on that background.
    canvas->Pen_color = kx_theme::Readable_on(
        k.Form()->colors_set ? k.Form()->foreground_color : System_color(BUTTON_TEXT), canvas->Fill_color);
    canvas->Fill_style = SOLID_BRUSH;
    canvas->Clear();
    canvas->Font->Name = "Arial";
    canvas->Font->Size = kx_theme::Status_print_points(k->Zoom_scale());
    canvas->Font->Bold = 0;
    return canvas;
}
