/*
 * Paints a tree of nodes line by line and turns mouse and key input into expanding, collapsing and
 * selecting. The node structure and its line numbering come from the Tree_nodes calls; this code
 * adds the repaint, the line count and the select event. Changes end in Invalidate, which recounts
 * the lines before asking the base for a repaint. Node index 0 stands for no node in hit testing
 * and selection. During a paint, Paint_node names the node of the current line for both the row
 * hook and Paint_one_node.
 */
#include "draw/paint_tree.h"

#include <cmath>

#include "draw/turtle.h"
#include "gui/form.h"
#include "gui/native/qx9_form.h"

KX_DEFINE(C_Paint_tree)

namespace {
bool Has_letter(std::string_view s, char c) { return s.find(c) != std::string_view::npos; }
}  // namespace

Ref<C_Paint_tree> C_Paint_tree::Create_in_form(const Ref<C_Form>& form, const Str& name, const Str& options) {
    // The option letters are matched in lower case, so "VF" and "vf" both give a vertical bar and
    // a focusable tree.
    const Str lower = Str_lower(options.View());
    Ref<C_Paint_tree> t = New_control<C_Paint_tree>(form, name, [&](C_Paint_tree& tree) {
        tree.Vertical_bar = Has_letter(lower.View(), 'v');
        tree.Horizontal_bar = Has_letter(lower.View(), 'h');
        tree.Focusable = Has_letter(lower.View(), 'f');
        tree.Options = lower;
    });
    t->Clear();
    t->Set_line_height(12);
    t->Bitmap_width_margin = 20;
    t->Bitmap_height_margin = 20;
    return t;
}

void C_Paint_tree::Release_fields() {
    Nodes.Clear();
    Top_nodes.Clear();
    Free_nodes.Clear();
    Icon_programs.Clear();
    C_Paint_lines::Release_fields();
}

void C_Paint_tree::Clear() {
    KX_NULL_RETURN();
    Reset_nodes();
    // A node added later under the old index must not come up selected.
    Selected_node = 0;
    // Nodes count from 1 in the selection, where 0 is none; the current line uses -1 for none.
    Current = -1;
    Invalidate();
}

int64_t C_Paint_tree::Add_node(const Str& caption, int64_t position, int64_t parent) {
    KX_NULL_RETURN(0);
    const int64_t index = Tree_nodes::Add_node(caption, position, parent);
    Invalidate();
    return index;
}

void C_Paint_tree::Expand_node(int64_t index) {
    KX_NULL_RETURN();
    if (Expand(index)) Invalidate();
}

void C_Paint_tree::Collapse_node(int64_t index) {
    KX_NULL_RETURN();
    // A node that did not collapse changes no lines, so there is nothing to count or repaint.
    if (!Collapse(index)) return;
    Set_line_count(Count_lines(true, true, 0));
    Invalidate();
}

void C_Paint_tree::Expand_all() {
    KX_NULL_RETURN();
    Tree_nodes::Expand_all();
    Invalidate();
}

void C_Paint_tree::Set_selected_node(int64_t index) {
    KX_NULL_RETURN();
    // Selecting the same node again fires no event and causes no repaint.
    if (index == Selected_node) return;
    KX_HOLD_SELF();
    // Stored before the event fires, so the handler already sees the new selection.
    Selected_node = static_cast<int32_t>(index);
    C_QX9_form::Fire_select_for_control(native_handle);
    Invalidate();
}

void C_Paint_tree::Invalidate() {
    KX_NULL_RETURN();
    // The line count is refreshed here because the structural changes in this class all pass
    // through this method. It is handed to the base only when it differs.
    const int64_t lines = Count_lines(true, true, 0);
    if (Lines_count != lines) Set_line_count(lines);
    C_Paint_lines::Invalidate();
}

int64_t C_Paint_tree::Node_under_pointer() {
    const double h = Line_height();
    // Guards the division below; the result 0 reads as no node at the callers.
    if (h <= 0) return 0;
    return Node_at_line(static_cast<int64_t>(std::trunc(Mouse_position().y / h)) + First_visible_line());
}

void C_Paint_tree::Toggle(int64_t node) {
    if (Is_expanded(node)) Collapse_node(node);
    else Expand_node(node);
}

void C_Paint_tree::Mouse_down_hook() {
    KX_NULL_RETURN();
    KX_HOLD_SELF();
    const int64_t n = Node_under_pointer();
    if (n != 0) {
        // A press on the expander both toggles the node and selects it. The scroll position is
        // passed negated, as the offset at which the content is drawn.
        if (Has_children(n) && In_expander_band(Level(n), Mouse_position().x, -Visible_rect().x)) Toggle(n);
        Set_selected_node(n);
    }
    C_Paint_lines::Mouse_down_hook();
}

void C_Paint_tree::Double_click_hook() {
    KX_NULL_RETURN();
    const int64_t n = Node_under_pointer();
    if (n != 0) {
        // The double click works anywhere on the node's line, not just on the expander. The base
        // sees it only when no node was hit.
        Toggle(n);
        return;
    }
    C_Paint_lines::Double_click_hook();
}

void C_Paint_tree::Key_down(const St_key_info__C_Form& key) {
    KX_NULL_RETURN();
    KX_HOLD_SELF();
    const Tree_key_result r = Key(key.key_code, Selected_node, First_visible_line(), Visible_line_count());
    if (!r.acted) return;
    // A negative first line means the view stays where it is, and a select of 0 or less leaves the
    // selection alone.
    if (r.first_line >= 0) Set_first_visible_line(r.first_line);
    if (r.select > 0) Set_selected_node(r.select);
    // Set_selected_node repaints only for a changed node, so the key's other effects need this
    // call.
    Invalidate();
}

void C_Paint_tree::Paint_cycle() {
    KX_NULL_RETURN();
    KX_HOLD_SELF();
    C_Paint_lines::Paint_cycle();
    Begin_paint_caches();
    const double scroll_x = Visible_rect().x;
    Set_caret_x(-scroll_x - 10);  // out of sight: the selection shows instead
    // The line cache is switched on for the length of the paint and its earlier setting comes back
    // at the end, also when the loop is left early.
    const bool cache_was_on = Line_cache_on;
    Line_cache_on = true;
    C_Canvas& c = *Canvas;
    c.Reset_origin();
    c.Fill_color = System_color(WINDOW);
    c.Clear();
    // From here x is measured in content coordinates, so the drawing code needs no scroll offset.
    // The vertical origin stays: the first visible line is drawn at y 0.
    c.Move_origin(-scroll_x, 0);
    c.Pen_color = System_color(WINDOW_TEXT);
    const Str style = Font_style();
    c.Font->Name = Font_name();
    c.Font->Size = Font_size();
    c.Font->Bold = Has_letter(style.View(), 'B');
    c.Font->Italic = Has_letter(style.View(), 'I');
    const double h = Line_height();
    const int64_t first = First_visible_line(), last = first + Visible_line_count() - 1;
    double y = 0;
    for (int64_t line = first; line <= last && line < Lines_count; ++line, y += h) {
        const int32_t painting = Paint_node;
        // Set before the hook runs, so the hook can tell which node it is called for.
        Paint_node = static_cast<int32_t>(Node_at_line(line));
        const Ref<C_Form> f = form.Lock();
        if (Row_hook && !f.Is_null()) {
            Set_event_sender(Ref_of(this));
            f->On_paint_table();
        }
        if (Canvas.Is_null()) break;  // the hook ended the paint
        // The state is taken after the hook, so what is put back below includes the hook's own
        // changes. A hook that colours one line has to set the colour again for the next.
        const int64_t pen = c.Pen_color, fill = c.Fill_color;
        const Str font_name = c.Font->Name;
        const double font_size = c.Font->Size;
        const bool bold = c.Font->Bold, italic = c.Font->Italic;
        Paint_one_node(line, y);
        c.Pen_color = pen;
        c.Fill_color = fill;
        c.Font->Name = font_name;
        c.Font->Size = font_size;
        c.Font->Bold = bold;
        c.Font->Italic = italic;
        Paint_node = painting;
    }
    Line_cache_on = cache_was_on;
}

// Index 0 and indexes past the list draw nothing and leave x alone. Otherwise x moves on by the
// icon's square and 1 point, so with a line height of 12 the second icon or the caption starts 13
// further right.
void C_Paint_tree::Draw_icon(int32_t icon, int64_t color, int64_t fill, double& x, double y, double h) {
    if (icon <= 0 || icon >= Icon_programs.Count()) return;
    Turtle_state s;
    s.Box = Rect_make(x, y, h, h);
    s.Icon_color = color;
    s.Fill_color = fill;
    Turtle_draw(Canvas, s, Icon_programs.Get(icon).View());
    x += h + 1;
}

void C_Paint_tree::Paint_one_node(int64_t line, double y) {
    C_Canvas& c = *Canvas;
    const int64_t n = Paint_node;
    const St_tree_node__C_Paint_tree node = Node(n);
    const int64_t level = Level(n);
    const double h = Line_height();
    // Level 1 has its connector at x 10, level 2 at 30, level 3 at 50.
    auto column_x = [](int64_t i) { return 20.0 * static_cast<double>(i) - 10; };
    const std::vector<uint8_t> columns = Connector_columns(n, line);
    for (size_t k = 0; k < columns.size(); ++k) {
        if (columns[k] == 0) continue;
        const double x = column_x(static_cast<int64_t>(k) + 1);
        // A 1 draws the connector through the full line; another non-zero value stops it at
        // mid-height, where it meets the horizontal branch. Entry k belongs to level k + 1.
        c.Line(Point_make(x, y), Point_make(x, columns[k] == 1 ? y + h : y + h / 2));
    }
    // A top node has no branch line. Its -10 puts the triangle between 6 and 14, centred on the
    // connector of its children at 10, and the caption at 20 if there are no icons.
    double x = -10;
    if (level > 0) {
        x = column_x(level);
        c.Line(Point_make(x, y + h / 2), Point_make(x + 20, y + h / 2));
    }
    if (node.Children.Count() > 0) {
        DynARec<Point> triangle;
        // The triangle points down for an expanded node and right for a collapsed one.
        if (node.Expanded) {
            triangle.Append(Point_make(x + 16, y + h / 4));
            triangle.Append(Point_make(x + 24, y + h / 4));
            triangle.Append(Point_make(x + 20, y + 3 * h / 4));
        } else {
            triangle.Append(Point_make(x + 16, y + h / 4));
            triangle.Append(Point_make(x + 16, y + 3 * h / 4));
            triangle.Append(Point_make(x + 24, y + h / 2));
        }
        c.Polygon(triangle, true);
    }
    x += 30;
    Draw_icon(node.Icon, Icon_color, Icon_fill, x, y, h);
    Draw_icon(node.Icon_2, Icon_2_color, Icon_2_fill, x, y, h);
    const int64_t pen = c.Pen_color, fill = c.Fill_color;
    if (node.Color != 0) c.Pen_color = node.Color;
    if (n == Selected_node) {
        // A node with its own colour keeps it when selected, with the lightness inverted to stand
        // out from the highlight.
        c.Pen_color = node.Color != 0 ? Color_invert_lightness(node.Color) : System_color(HIGHLIGHT_TEXT);
        c.Fill_color = System_color(HIGHLIGHT);
        const Rect extent = c.Text_extent(node.Caption);
        c.Rectangle(Rect_make(x, y, extent.width, extent.height));
    }
    c.Text_out(Point_make(x, y), node.Caption);
    c.Pen_color = pen;
    c.Fill_color = fill;
}
