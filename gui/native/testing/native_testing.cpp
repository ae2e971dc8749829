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

void Testing_run_later(int ms, std::function<void()> body) {
    Ensure_application();
    QTimer::singleShot(ms, QCoreApplication::instance(), [body = std::move(body)] { Guard(body); });
}

bool Testing_close_modal() {
    QWidget* w = QApplication::activeModalWidget();
    if (!w) return false;
    w->close();
    return true;
}
