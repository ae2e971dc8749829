// The main window ended by a signal and started again. With KX_PROBE_MODE
// "set" it names its session "Work", turns the dark theme on, writes its
// session's identifier to KX_PROBE_OUT once its message loop runs, and runs
// until it is ended. Otherwise it writes the theme, the name and the
// identifier of the session a plain start came back on, one a line, and ends.
#include <cstdio>
#include <string>

#include "app/program_start.h"
#include "base/system/sysinfo.h"
#include "gui/screen.h"
#include "mainwin/kestrel.h"

// Last: Qt's keyword macros would meet the project's own names.
#include <QTimer>

namespace {

void Report(const std::string& path, const std::string& text) {
    // Written aside and renamed, so that the waiting test never reads half of it.
    const std::string part = path + ".part";
    if (std::FILE* f = std::fopen(part.c_str(), "wb")) {
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
        std::rename(part.c_str(), path.c_str());
    }
}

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
        QTimer::singleShot(0, [out, id] { Report(out, id + "\n"); });
        screen->Run(window);
    } else {
        window->Show();
        window->Process_messages();
        Report(out, std::string(window->Dark_theme ? "Dark" : "Light") + "\n" + window->Session_name.Text() + "\n" +
                        window->Session_id.Text() + "\n");
    }
    window->Release_fields();
    screen->Release_fields();
}

}  // namespace

int main(int argc, char** argv) { return Program_run(argc, argv, &Probe_main); }
