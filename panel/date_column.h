// The folder view's date column holds a whole date and time: its least width
// in the print a table's rows use now, measured, so a zoom or a long date
// format never cuts the figures.
#pragma once

#include "draw/paint_table.h"
#include "panel/directory.h"

// The width (points) of the widest date cell in the rows' print of the table
// (its font, or `font_name` when one is set; the row size; bold).
double Date_column_least_width(const Ref<C_Paint_table>& table, const Str& font_name);
// Widens the date column of a detailed folder view to that width; a wider column stays.
void Fit_date_column(const Ref<C_Paint_table>& table, const C_Directory& view);
