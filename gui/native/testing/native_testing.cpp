#include "gui/native/testing/native_testing.h"

#include <QApplication>
#include <QTimer>

#include "gui/native/native_p.h"

using namespace kx_native;

int64_t Testing_form_count() {
    int64_t n = 0;
    for (int64_t h = 1; h < Forms().Size(); ++h)
        if (Forms().Get(h)) ++n;
    return n;
}

int64_t Testing_control_count() { return Controls().Size(); }

bool Testing_is_spare_control(Control_id control) { return Control_widget(control) == Control_widget(Control_id()); }

Testing_timer::Testing_timer(int ms, std::function<void()> body) {
    Ensure_application();
    timer_ = new QTimer();  // deleted by the destructor
    timer_->setSingleShot(true);
    QObject::connect(timer_, &QTimer::timeout, [body = std::move(body)] { Guard(body); });
    timer_->start(ms);
}

Testing_timer::~Testing_timer() { delete timer_; }

bool Testing_close_modal() {
    QWidget* w = QApplication::activeModalWidget();
    if (!w) return false;
    w->close();
    return true;
}
