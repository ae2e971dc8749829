// The form bridge, part three: layout columns, the containers of a form's
// controls. A column handle of 0 (or of a gone column) answers the default.
#pragma once

#include "gui/native/qx9_types.h"

struct Qx9_columns {
    // kind: 0 fill, 1 left, 2 right, 3 top, 4 bottom; size in points (0 or less: 200 points; a top or bottom column is 28 points high).
    static Column_id Create_column(Form_id form, uint8_t kind, Column_id parent, double spacing, double size);
    static void Select_column(Form_id form, Column_id column);
    static void Set_column_name(Column_id column, const Str& name);
    static uint8_t Column_kind(Column_id column);
    static Column_id Column_parent(Column_id column);
    static int64_t Column_arrangement(Column_id column);
    static void Set_column_arrangement(Column_id column, int64_t code);
    static bool Column_has_padding(Column_id column);
    static void Set_column_padding(Column_id column, bool on);
    static double Column_spacing(Column_id column);
    // The width of a row column's label slot (points); the form is laid out again.
    static void Set_column_spacing(Column_id column, double spacing);
    static double Column_width(Column_id column);
    static double Column_height(Column_id column);
    static void Set_column_width(Column_id column, double size);
    static void Set_column_height(Column_id column, double size);
    static int64_t Column_bounds_pixels(Column_id column, const Str& letter);
    static bool Is_column_visible(Column_id column);
    static void Set_column_visible(Column_id column, bool visible);
    static int64_t Column_control_count(Column_id column);
    static Ref<QX9_object> Column_control(Column_id column, int64_t index);
    // Flows the column's controls through its form, unless that runs already.
    static void Layout_column(Column_id column);
    static bool Is_column_laying_out(Column_id column);
    // Placement by the form's layout, in pixels of the form's client area.
    static void Set_column_width_pixels(Column_id column, int64_t pixels);
    static void Set_column_height_pixels(Column_id column, int64_t pixels);
    static void Set_column_origin_pixels(Column_id column, int64_t y, int64_t x);
    static bool Is_column_hidden(Column_id column);
    static void Set_column_font(Column_id column, const Str& name, const Str& style, double size);
};
