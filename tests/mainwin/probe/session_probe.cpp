// The main window ended by a signal and started again. With KX_PROBE_MODE
// "set" it names its session "Work", turns the dark theme on, writes its
// session's identifier to KX_PROBE_OUT once its message loop runs, and runs
// until it is ended. With "fresh" it saves nothing itself: it writes "ready"
// to KX_PROBE_OUT once its loop runs, and after its end the identifier its
// session then has to KX_PROBE_OUT + ".closed". Otherwise it writes the
// theme, the name and the identifier of the session a plain start came back
// on, one a line, and ends.
#include <cstdio>
#include <string>

#include "app/program_start.h"
#include "base/system/sysinfo.h"
#include "gui/screen.h"
#include "mainwin/kestrel.h"
#include "tests/mainwin/probe/probe_report.h"

// Last: Qt's keyword macros would meet the project's own names.
#include <QTimer>

namespace {

void Probe_main() {
    C_QX9_form::Init_application();
    const Ref<C_Screen> screen = Make<C_Screen>();
    screen->quiet = 1;
    const Ref<C_Kestrel> window = Make<C_Kestrel>(screen);
    screen->Set_main_form(window);
    const std::string out = Env_var("KX_PROBE_OUT").Text();
    if (Env_var("KX_PROBE_MODE") == "set") {
        window->Session_name = "Work";
        window->Set_dark_theme(true);
        window->Save_settings();
        const std::string id = window->Session_id.Text();
        QTimer::singleShot(0, [out, id] { Probe_report(out, id + "\n"); });
        screen->Run(window);
    } else if (Env_var("KX_PROBE_MODE") == "fresh") {
        QTimer::singleShot(0, [out] { Probe_report(out, "ready\n"); });
        screen->Run(window);
        Probe_report(out + ".closed", window->Session_id.Text());
    } else {
        window->Show();
        window->Process_messages();
        Probe_report(out, std::string(window->Dark_theme ? "Dark" : "Light") + "\n" + window->Session_name.Text() + "\n" +
                        window->Session_id.Text() + "\n");
    }
    window->Release_fields();
    screen->Release_fields();
}

}  // namespace

int main(int argc, char** argv) { return Program_run(argc, argv, &Probe_main); }
