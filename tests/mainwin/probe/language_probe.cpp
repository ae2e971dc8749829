// The main window through a real restart. Started plainly, it switches to the
// language named by KX_PROBE_CODE and answers yes to the restart; the instance
// that restart starts (it has the "/session:" argument) writes its language
// code, Kestrel's Address text and that argument to KX_PROBE_OUT, one a line.
#include <cstdio>
#include <string>

#include "app/program_start.h"
#include "base/system/sysinfo.h"
#include "base/text/ui_texts.h"
#include "gui/screen.h"
#include "mainwin/kestrel.h"
#include "tests/mainwin/probe/probe_report.h"

namespace {

// The first instance stays until the second has reported: a virtual X
// server started for it ends with it. Only a hang ends the wait otherwise.
void Wait_for(const std::string& path) {
    for (int i = 0; i < 3600; ++i) {
        if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
            std::fclose(f);
            return;
        }
        Sleep_ms(50);
    }
}

void Probe_main() {
    C_QX9_form::Init_application();
    const Ref<C_Screen> screen = Make<C_Screen>();
    screen->quiet = 1;
    screen->preset_answer = 1;
    const Ref<C_Kestrel> window = Make<C_Kestrel>(screen);
    screen->Set_main_form(window);
    window->Show();
    window->Process_messages();
    const std::string out = Env_var("KX_PROBE_OUT").Text();
    const Str session = Param_str(1);
    if (session.View().starts_with("/session:")) {
        Probe_report(out, window->Language_code.Text() + "\n" + Ui_text("Kestrel", "Address").Text() + "\n" +
                        session.Text() + "\n");
    } else {
        window->Apply_language(Env_var("KX_PROBE_CODE"));
        window->Process_messages();  // frees the closed form
        Wait_for(out);
    }
    window->Release_fields();
    screen->Release_fields();
}

}  // namespace

int main(int argc, char** argv) { return Program_run(argc, argv, &Probe_main); }
