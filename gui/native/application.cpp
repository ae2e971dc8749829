// The application object, the message pumps, the exception relay, units and monitors.
#include <QApplication>
#include <QCursor>
#include <QEventLoop>
#include <QScreen>
#include <QSocketNotifier>
#include <cmath>
#include <cerrno>
#include <csignal>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "gui/native/native_p.h"
#include "gui/native/qx9_application.h"


namespace {

int g_argc = 1;
char g_arg0[] = "kestrel";
char* g_argv[] = {g_arg0, nullptr};

// A kept system exception waiting for the routine that pumped the toolkit.
std::exception_ptr g_pending;
int g_relay_depth = 0;

Weak<QX9_object> g_registry;
Form_id g_main_form;
std::vector<int64_t> g_monitors;  // four integers per monitor, pixels

// Holds the registry for the program's life, as the run time's handler list expects.
class TScreen_handler final : public QX9_handler {
public:
    explicit TScreen_handler(const Ref<QX9_object>& registry) : registry_(registry) {}
    // The application's exception handler: exceptions reaching the loop are dropped.
    void Handle() override {}

private:
    Ref<QX9_object> registry_;
};

}  // namespace

namespace kx_native {

void Ensure_application() {
    if (QApplication::instance()) return;
    auto* app = new QApplication(g_argc, g_argv);  // lives until the process ends
    app->setApplicationName("Kestrel");
    app->setQuitOnLastWindowClosed(false);  // closing the main form ends the loop
}

namespace {

// Writes a dropped exception to the recent errors: its kind and its text.
void Log_dropped(const std::exception_ptr& e) noexcept {
    try {
        std::rethrow_exception(e);
    } catch (const std::exception& x) {
        Error_log_add(x);
    } catch (...) {
        Error_log_add_line("unknown exception", "raised by a handler; not derived from std::exception");
    }
}

bool Is_system_exception(const std::exception_ptr& e) noexcept {
    try {
        std::rethrow_exception(e);
    } catch (const QX9_Exception&) {
        return true;
    } catch (...) {
        return false;
    }
}

}  // namespace

void Guard_failed(std::exception_ptr e) noexcept {
    // A system exception waits for the routine that pumped the toolkit, which
    // raises it again; everything else is dropped here, as the message loop
    // would drop it, but never without a trace.
    if (g_relay_depth > 0 && !g_pending && Is_system_exception(e)) {
        g_pending = std::move(e);
        End_innermost_modal();  // a modal run ends so that its caller sees the exception
        return;
    }
    try {
        Log_dropped(e);
    } catch (...) {
        // Logging itself failed (out of memory): nothing more can be done here.
    }
}

std::exception_ptr Relay_enter() {
    ++g_relay_depth;
    return std::exchange(g_pending, nullptr);
}

void Relay_leave(std::exception_ptr outer, bool raise) {
    --g_relay_depth;
    std::exception_ptr mine = std::exchange(g_pending, std::move(outer));
    if (mine && raise) std::rethrow_exception(mine);
}

double Dpi() {
    Ensure_application();
    QScreen* s = QGuiApplication::primaryScreen();
    const double dpi = s ? s->logicalDotsPerInch() : 96.0;
    return dpi > 0 ? dpi : 96.0;
}

int Px(double points) { return static_cast<int>(Qx9_application::Points_to_pixels(points)); }
double Pt(double pixels) { return Qx9_application::Pixels_to_points(pixels); }

}  // namespace kx_native

using namespace kx_native;

void Qx9_application::Init_application() { Ensure_application(); }

void Qx9_application::Install_screen_handler(const Ref<QX9_object>& registry) {
    Ensure_application();
    Handler_list_add(new TScreen_handler(registry));
    if (g_registry.Is_null()) g_registry = registry;
}

namespace {

// SIGTERM (a logout, a service manager, `kill`), SIGINT and SIGHUP end the
// program as its close box does: the main form closes, so the session is saved
// and marked closed and the next plain start comes back on it. The handler
// only writes a byte to a pipe; the loop reads it on the window's thread.
constexpr int kEnd_signals[] = {SIGTERM, SIGINT, SIGHUP};
int g_end_pipe[2] = {-1, -1};

void On_end_signal(int) {
    const int saved = errno;
    const char byte = 1;
    (void)!write(g_end_pipe[1], &byte, 1);
    errno = saved;
}

void Close_main_form_for_end_signal() {
    char bytes[16];
    while (read(g_end_pipe[0], bytes, sizeof bytes) > 0) {
    }
    // A second signal ends the process at once, should this close hang.
    for (const int s : kEnd_signals) std::signal(s, SIG_DFL);
    With(g_main_form, [](TQX9Form& f) {
        f.session_ending = true;  // no question holds a program told to end
        Relay([&] { f.close(); });
    });
}

// For the message loop's run: out of it no loop would read the pipe, and a
// signal must end the process as it would by default.
void Watch_end_signals() {
    if (g_end_pipe[0] < 0) {
        if (pipe2(g_end_pipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
        auto* notifier = new QSocketNotifier(g_end_pipe[0], QSocketNotifier::Read, QCoreApplication::instance());
        QObject::connect(notifier, &QSocketNotifier::activated, notifier, [] { Close_main_form_for_end_signal(); });
    }
    struct sigaction action {};
    action.sa_handler = On_end_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int s : kEnd_signals) sigaction(s, &action, nullptr);
}

}  // namespace

void Qx9_application::Run_application(const Ref<QX9_object>& registry, Form_id main_form) {
    Ensure_application();
    g_main_form = main_form;
    g_registry = registry;
    Watch_end_signals();
    // The outermost loop: guards find no relay and log and drop system exceptions.
    QApplication::exec();
    for (const int s : kEnd_signals) std::signal(s, SIG_DFL);
}

void Qx9_application::Process_messages() {
    Ensure_application();
    Relay([] {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        // Forms closed by the pass are freed now, as a native close frees at
        // once; inside a callback the object being called back may be among them.
        if (!Callback_scope::Any()) QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    });
}

void Qx9_application::Quit_application() {
    if (QCoreApplication::instance()) QCoreApplication::quit();
}

Form_id Qx9_application::Main_form_handle() { return g_main_form; }

int64_t Qx9_application::Points_to_pixels_at(double points, double dpi) {
    const double v = points * dpi / 72.0 + 0.000001;
    if (std::isnan(v)) return 0;
    if (v == -INFINITY) return 0;
    if (v == INFINITY) return 1000000;
    if (v >= 9.2e18 || v <= -9.2e18) return 0;  // can't be converted: a failed conversion answers 0
    return static_cast<int64_t>(std::trunc(v));
}

int64_t Qx9_application::Points_to_pixels(double points) { return Points_to_pixels_at(points, Dpi()); }

double Qx9_application::Pixels_to_points(double pixels) { return pixels / Dpi() * 72.0; }

double Qx9_application::Screen_dpi() { return Dpi(); }

int64_t Qx9_application::Enum_monitors() {
    Ensure_application();
    g_monitors.clear();
    for (QScreen* s : QGuiApplication::screens()) {
        const QRect r = s->geometry();
        g_monitors.insert(g_monitors.end(), {r.x(), r.y(), r.width(), r.height()});
    }
    return 1;
}

int64_t Qx9_application::Monitor_count() { return static_cast<int64_t>(g_monitors.size() / 4); }

St_rect Qx9_application::Monitor_rect(int64_t index) {
    St_rect r;
    if (index < 0 || index >= Monitor_count()) return r;
    const size_t i = static_cast<size_t>(index) * 4;
    r.x = Pt(static_cast<double>(g_monitors[i]));
    r.y = Pt(static_cast<double>(g_monitors[i + 1]));
    r.width = Pt(static_cast<double>(g_monitors[i + 2]));
    r.height = Pt(static_cast<double>(g_monitors[i + 3]));
    return r;
}

St_rect Qx9_application::Work_area() {
    Ensure_application();
    St_rect r;
    QScreen* s = QGuiApplication::primaryScreen();
    if (!s) return r;
    const QRect a = s->availableGeometry();
    r.x = Pt(a.x());
    r.y = Pt(a.y());
    r.width = Pt(a.width());
    r.height = Pt(a.height());
    return r;
}

St_point Qx9_application::Cursor_screen_position() {
    Ensure_application();
    const QPoint p = QCursor::pos();
    St_point r;
    r.x = Pt(p.x());
    r.y = Pt(p.y());
    return r;
}
