// A painted strip of overlapping tabs standing on its bottom edge, one per
// open item, each with a caption and an attached object. The active tab is an
// upright rectangle drawn over its neighbours; the strip scrolls sideways by
// a left-button drag and by itself to bring the active tab into view. A press
// on a tab makes it active and fires the form's select event; the form's
// paint-item hook may recolour each tab (Painting_item tells which).
#pragma once

#include "draw/paintbox.h"
#include "draw/tab_geometry.h"

KX_DECLARE(C_Paint_tabs)

class C_Paint_tabs : public C_Paintbox {
    KX_CLASS(C_Paint_tabs)
public:
    DynAStr Captions;
    DynAObj_weak<QX9_object> Objects;   // the owner's; only referenced
    DynAByte Marks;                     // a marked caption gets a shadow in Mark_color
    int64_t Mark_color = Color_value(0xFF0000FF);
    int32_t Active = 0;
    uint8_t Bring_into_view = 0;        // the next paint scrolls the active tab into view
    uint8_t Dragging = 0;
    double Press_x = 0;
    double Offset_at_press = 0;
    double Offset = 0;                  // never positive
    Tab_shapes Shapes;                  // lefts, widths and corners of the last paint
    int64_t Painting_item = 0;          // -1 before the tabs, the tab, -2 after them
    double Max_tab_width = 100.0;
    double Tab_height = 0;
    double Saved_offset = 0;
    double Target_offset = 0;
    KX_FIELDS(C_Paintbox, Captions, Objects, Marks, Mark_color, Active, Bring_into_view, Offset, Max_tab_width)
public:
    // A strip without scroll bars, 24 points high; the layout gives its width.
    static Ref<C_Paint_tabs> Create_in_form(const Ref<C_Form>& form, const Str& name);
    void Release_fields() override;

    // Past the end appends; the active index stays and no event fires.
    void Insert_tab(const Str& caption, const Ref<QX9_object>& object, int64_t index);
    void Set_tab(const Str& caption, const Ref<QX9_object>& object, int64_t index);
    void Delete_tab(int64_t index);
    // Caption, object and mark move together; the active index stays.
    void Move_tab(int64_t from, int64_t to);
    int64_t Active_tab() { return Active; }
    // Out of range: ignored. Fires the select event also for the active tab.
    void Set_active_tab(int64_t index);
    double Tab_left(int64_t index) { return Shapes.Lefts.Get(index) + Offset; }
    double Tab_width(int64_t index) { return Shapes.Widths.Get(index); }
    // The smallest of the strip's width, the form's and the monitors' span.
    double Visible_width();
    double Clamp_offset(double offset);
    void Text_at(const Str& text, double x, double y);
    // The caption cut by whole characters from its end (at most all but one)
    // until it is narrower than `width` in the canvas font; no ellipsis.
    static Str Fitted_caption(C_Canvas& canvas, const Str& caption, double width);

    int64_t Item_count() override { return Captions.Count(); }  // null-safe
    void Mouse_move_hook() override;
    void Mouse_down_hook() override;
    void Mouse_up_hook() override;
    void Animation_tick() override;
    void Paint_cycle() override;

private:
    void Call_paint_hook(int64_t item);
    void Draw_tab(int64_t tab, double height);
    void Scroll_active_into_view(double height, double width);
};
