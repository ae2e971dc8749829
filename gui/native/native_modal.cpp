// Modal runs: a dialog shown application-modal inside its own event loop,
// which End_modal (or the dialog's going) ends.
#include <QEventLoop>
#include <QWindow>
#include <algorithm>
#include <utility>
#include <vector>

#include "gui/native/native_p.h"
#include "gui/native/qx9_forms.h"

using namespace kx_native;

namespace {

std::vector<QEventLoop*> g_modal_loops;  // running runs, innermost last

// Everything the run changed comes back when it ends, also on an exception.
class Run_scope {
public:
    Run_scope(TQX9Form* f, QEventLoop* loop)
        : form_(f), blocked_(f), key_guard_(std::exchange(Key_down_guard(), false)), loop_(loop) {
        f->modal_loop = loop;
        g_modal_loops.push_back(loop);
    }
    ~Run_scope() {
        g_modal_loops.erase(std::remove(g_modal_loops.begin(), g_modal_loops.end(), loop_), g_modal_loops.end());
        Key_down_guard() = key_guard_;
        if (!form_) return;
        form_->modal_loop = nullptr;
        form_->hide();
        form_->setWindowModality(Qt::NonModal);
    }
    Run_scope(const Run_scope&) = delete;
    Run_scope& operator=(const Run_scope&) = delete;

private:
    QPointer<TQX9Form> form_;
    Block_others blocked_;
    bool key_guard_;
    QEventLoop* loop_;
};

}  // namespace

kx_native::Block_others::Block_others(const TQX9Form* dialog) {
    for (int64_t h = 1; h < Forms().Size(); ++h) {
        TQX9Form* o = Forms().Get(h);
        if (!o || o == dialog) continue;
        saved_.emplace_back(o, o->modal_blocked);
        o->modal_blocked = true;
    }
}

kx_native::Block_others::~Block_others() {
    for (auto& [form, was] : saved_)
        if (form) form->modal_blocked = was;
}

namespace kx_native {

void End_modal_loop(TQX9Form* f) {
    if (f->modal_loop) f->modal_loop->exit(0);
}

void End_innermost_modal() {
    if (!g_modal_loops.empty()) g_modal_loops.back()->exit(0);
}

}  // namespace kx_native

void Qx9_forms::Run_modal(Form_id dialog) {
    TQX9Form* f = Find(dialog);
    if (!f || f->modal_loop) return;
    f->modal_result = false;
    QEventLoop loop;
    Run_scope scope(f, &loop);
    QPointer<TQX9Form> alive(f);
    Relay([&] {
        f->hidden_by_program = false;
        if (f->isVisible()) f->hide();  // the modality of a shown window can't change
        f->setWindowModality(Qt::ApplicationModal);
        f->show();
        if (!alive) return;
        f->raise();
        f->activateWindow();
        // The showing's handlers may have ended the run already.
        if (alive && !f->modal_result) loop.exec();
    });
}

void Qx9_forms::End_modal(Form_id dialog) {
    With(dialog, [](TQX9Form& f) {
        f.modal_result = true;
        End_modal_loop(&f);
    });
}

void Qx9_forms::Start_drag(Form_id form) {
    With(form, [](TQX9Form& f) {
        if (QWindow* w = f.windowHandle()) w->startSystemMove();
    });
}
