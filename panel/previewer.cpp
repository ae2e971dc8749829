/*
 * Gives the base previewer passive defaults: it paints nothing, answers false to mouse moves and
 * presses, and names no playing file, so a kind overrides just what it needs. The logged wrappers
 * call the virtual methods, so a kind's own override runs inside them.
 */
#include "panel/previewer.h"

#include <exception>

#include "draw/paint_table.h"
#include "panel/panel_host.h"

KX_DEFINE(C_Preview)

void C_Preview::Release_fields() {
    Owner = Weak<C_Form>();
    Path = Str();
    QX9_object::Release_fields();
}

void C_Preview::Start() {}
bool C_Preview::Size_not_counted() { return false; }
void C_Preview::Paint(const Ref<C_Canvas>&, const St_rect&) {}
bool C_Preview::Mouse_move(const St_point&, int64_t) { return false; }
bool C_Preview::Mouse_down(const St_point&, int64_t) { return false; }
void C_Preview::Mouse_up(const St_point&, int64_t) {}
void C_Preview::Double_click(const St_point&, int64_t) {}
void C_Preview::Timer_tick() {}
void C_Preview::Withdraw() {}
Str C_Preview::Playing_file() { return Str(); }

void C_Preview::Invalidate() {
    KX_NULL_RETURN();
    // Owner is a weak reference, so the window may be gone by now; there is then no table to
    // repaint.
    const Host_ref owner = Host_of(Owner);
    if (owner.Is_null()) return;
    owner->Main_table()->Invalidate_rect(Rect);
}

namespace {
// Runs a previewer's operation; an exception is added to the recent errors and passed on.
template <class F>
void Logged(F&& operation) {
    // An exception not derived from std::exception passes through without an entry in the log.
    try {
        operation();
    } catch (const std::exception& e) {
        Error_log_add(e);
        throw;
    }
}
}  // namespace

void C_Preview::Paint_logged(const Ref<C_Canvas>& canvas, const St_rect& area) {
    KX_NULL_RETURN();
    KX_HOLD_SELF();
    Logged([&] { Paint(canvas, area); });
}

void C_Preview::Timer_tick_logged() {
    KX_NULL_RETURN();
    KX_HOLD_SELF();
    Logged([&] { Timer_tick(); });
}
