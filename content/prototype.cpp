/*
 * Supplies the answers a tab content gives when its class overrides nothing: empty texts, empty
 * lists, zero, false or no action. Four bodies do work here: releasing the fields, reading the
 * path, scrolling by wheel and filling the custom area. A derived content can therefore override
 * single operations and leave the others to these.
 */
#include "content/prototype.h"

#include <algorithm>

#include "draw/paint_table.h"

KX_DEFINE(C_Prototype)

namespace {
constexpr int64_t kContent_grey = 0xFFC0C0C0;
}

// Both histories are emptied before the base class releases its own fields, so an override that
// adds fields should drop them and then call this one.
void C_Prototype::Release_fields() {
    History_back.Clear();
    History_forward.Clear();
    C_Sorting::Release_fields();
}

Str C_Prototype::Kind_name() { return Str(); }
Str C_Prototype::Tab_title() { return Str(); }
Str C_Prototype::Get_path() {
    // Get_path reads a field, so it needs the null guard; the neighbours that return a constant
    // touch no member and need none.
    KX_NULL_RETURN(Str());
    return Path;
}
Str C_Prototype::Parent_path() { return Str(); }
bool C_Prototype::Refresh_tick() { return false; }

bool C_Prototype::Awaits_first_rows() { return false; }

bool C_Prototype::Listing_under_way() { return false; }
bool C_Prototype::Key_down() { return false; }
bool C_Prototype::Key_press() { return false; }
void C_Prototype::Mouse_down(const St_point&, int64_t) {}
void C_Prototype::Mouse_up(const St_point&, int64_t) {}
void C_Prototype::Mouse_move(const St_point&) {}
bool C_Prototype::Double_click(const St_point&) { return false; }
// A content without its own wheel handling scrolls its table, as any list
// would: 3/4 of a page a notch.
void C_Prototype::Mouse_wheel(double delta) {
    KX_NULL_RETURN();
    if (delta == 0) return;
    // The table is held weakly and may be gone by now; Lock then gives a null reference and the
    // wheel does nothing.
    const Ref<C_Paint_table> table = Table.Lock();
    // The product is limited to one page each way: a delta of 0.25 scrolls 0.75, and from a third
    // upward the result stays at 1.
    if (!table.Is_null()) table->Scroll_lines(std::clamp(delta * 3, -1.0, 1.0));
}
void C_Prototype::Scrolled() {}
void C_Prototype::Do_command(const Str&) {}
void C_Prototype::Hover_command(const Str&) {}

Str C_Prototype::Menu_poll() { return Str(); }
bool C_Prototype::Set_selection_text(const DynAStr&) { return false; }
DynAStr C_Prototype::Selection_text() { return DynAStr(); }
Filter_list C_Prototype::Filters_text() { return Filter_list(); }
void C_Prototype::Setup_columns() {}
bool C_Prototype::Uses_table_painting() { return false; }
int64_t C_Prototype::Shown_count() { return 0; }
bool C_Prototype::Shows_filter_bar() { return false; }
bool C_Prototype::Is_control_disabled(const Str&) { return false; }
void C_Prototype::Paint_filter_bar() {}
double C_Prototype::Paint_status_line() { return 0.0; }
Str C_Prototype::Count_text() { return Str(); }
void C_Prototype::Paint_custom(const Ref<C_Canvas>& canvas, const St_rect& area) {
    KX_NULL_RETURN();
    // Pen and fill share one colour, so the rectangle shows no outline. The canvas keeps these
    // settings afterwards.
    canvas->Pen_color = Color_value(kContent_grey);
    canvas->Fill_color = Color_value(kContent_grey);
    canvas->Fill_style = SOLID_BRUSH;
    canvas->Rectangle(area);
}
void C_Prototype::Paint_cell(const Str&) {}
void C_Prototype::Paint_overlay() {}
void C_Prototype::Prepare_row() {}
