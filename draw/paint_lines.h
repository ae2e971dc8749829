// A vertically scrolling list of equal-height lines with a current line and a
// text caret. It draws nothing itself: the table and the tree derive from it
// and paint the lines. The line height is the paint box's scroll step.
#pragma once

#include "draw/paintbox.h"

struct St_key_info__C_Form;

KX_DECLARE(C_Paint_lines)

class C_Paint_lines : public C_Paintbox {
    KX_CLASS(C_Paint_lines)
public:
    double Lines_width = 1000.0;  // replaces the content width while above 0
    int64_t Lines_count = 0;      // never negative
    int64_t Current = -1;         // the current line; -1: none
    double Caret_x = 0;           // content coordinates
    double Caret_width = 0.1;     // at least a pixel on the screen
    double Caret_height = 0;      // 0 or less: the line height
    uint8_t Caret_shown = 0;
    // While set, a change of the line count or the lines' size repaints
    // nothing: the owner repaints the lines that changed.
    uint8_t Keep_picture = 0;
    KX_FIELDS(C_Paintbox, Lines_width, Lines_count, Current, Caret_x, Caret_width, Caret_height, Caret_shown,
              Keep_picture)
public:
    // A list on the form: options "v", "h", "f" (any case), one line of 20
    // points, no current line, 20 % bitmap margins.
    static Ref<C_Paint_lines> Create_in_form(const Ref<C_Form>& form, const Str& name, const Str& options);

    // ---- Slots.
    // The native panel learns the line height, which its bar scrolls by.
    void Create_native() override;
    int64_t Item_count() override { return Line_count(); }  // null-safe
    // Pulls the list back when scrolled past its last page, moves the caret, repaints.
    void Scrolled() override;
    // The lines width stands for the width while it is above 0.
    void Set_content_size(double width, double height) override;
    // Also the inner paint area's cursor.
    void Set_cursor(int64_t kind) override;

    // ---- Added operations.
    virtual void Set_line_count(int64_t n);
    // Lines wholly visible; a line cut at the bottom does not count.
    virtual int64_t Visible_line_count();
    // The line at y (paint area, from its top); not clamped to the line count.
    virtual int64_t Line_at_y(double y);
    virtual int64_t Current_line() { return Current; }  // null-safe
    // Stored as it is, then the form's select event; it does not scroll.
    virtual void Set_current_line(int64_t n);
    // The current line's top in the paint area.
    virtual double Current_line_y();
    // Home, End, Up, Down, Page Up, Page Down move the current line and keep it in view.
    virtual void Key_down(const St_key_info__C_Form& key);

    int64_t Line_count() { return Lines_count; }
    double Line_height() { return Scroll_step; }
    // Below 0.001 becomes 0.001; the vertical bar's arrow step follows.
    void Set_line_height(double h);
    void Set_lines_width(double w);
    // Content size from the lines, the caret, a repaint of the visible area.
    void Update_content();
    // The visible top over the line height, rounded half to even.
    int64_t First_visible_line();
    void Set_first_visible_line(int64_t n);
    void Set_caret_x(double x);
    void Set_caret_width(double w);
    void Set_caret_height(double h);
    bool Is_focused();
    // Only while the list is its form's focused control.
    void Update_caret();
    // The wheel: -delta x the visible lines (3/4 of a page per notch of 0.75).
    void Scroll_lines(double delta);
};
