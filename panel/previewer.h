// C_Preview: the base of the quick view's previewers, as the file panel sees
// them. A previewer is passive: the main window makes it (preview/ holds the
// kinds), keeps it in a cache and drops it; the panel asks it to paint into a
// rectangle of its table and hands it the mouse events inside that
// rectangle; the main window's refresh timer gives it ticks.
#pragma once

#include <cstdint>

#include "base/time/date_time.h"
#include "draw/canvas.h"
#include "gui/form.h"
#include "gui/native/qx9_types.h"
#include "runtime/object.h"
#include "runtime/str.h"

KX_DECLARE(C_Preview)

class C_Preview : public QX9_object {
    KX_CLASS(C_Preview)
public:
    Weak<C_Form> Owner;     // the window whose main table shows the preview
    Str Path;               // a folder's path ends with "/"
    St_rect Rect;           // where it last painted, in the table's content coordinates
    double Load_ms = 0;     // how long the last load took; read by the cache trim
    bool Busy = false;      // a load runs
    Date_time Last_used;
    Date_time File_time;    // the file's modification time when previewed
    double File_size = 0;   // bytes, when previewed
    KX_FIELDS(QX9_object, Owner, Path)

public:
    void Release_fields() override;

    // Called once by the maker after Owner, Path, Rect and File_time are set
    // (for the folder, image, video and audio kinds): where a scan or load begins.
    virtual void Start();                                                 // null-safe
    // True for previewers whose file size stays out of the cache's byte total
    // (players, video frames, archive listings).
    virtual bool Size_not_counted();                                      // null-safe
    virtual void Paint(const Ref<C_Canvas>& canvas, const St_rect& area);  // null-safe
    // Points in Rect's coordinates; button 1 left, 2 right, 3 middle, 0 none.
    virtual bool Mouse_move(const St_point& at, int64_t button);          // null-safe
    virtual bool Mouse_down(const St_point& at, int64_t button);          // null-safe
    virtual void Mouse_up(const St_point& at, int64_t button);            // null-safe
    virtual void Double_click(const St_point& at, int64_t button);        // null-safe
    virtual void Timer_tick();                                            // null-safe
    // Its row was left: a read still queued or under way for it is
    // withdrawn, so the mount's lane serves what the user looks at now (a
    // later paint starts it again).
    virtual void Withdraw();                                              // null-safe
    // The file it plays now; "" for every previewer but a playing audio player.
    virtual Str Playing_file();                                           // null-safe
    // Asks the owner's table to repaint Rect.
    void Invalidate();
    // Paint and Timer_tick as callers make them: an exception is added to
    // the recent errors and passed on.
    void Paint_logged(const Ref<C_Canvas>& canvas, const St_rect& area);
    void Timer_tick_logged();
};
