#include "tests/panel/panel_form.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "gui/native/qx9_form.h"

KX_DEFINE(Panel_form)

namespace {
class Panel_environment : public ::testing::Environment {
public:
    void SetUp() override { C_QX9_form::Init_application(); }
};
const auto* const kEnv = ::testing::AddGlobalTestEnvironment(new Panel_environment);
}  // namespace

Ref<Panel_form> Make_panel_form(double width, double height) {
    Ref<C_Screen> screen = Make<C_Screen>();
    Ref<Panel_form> f = Make<Panel_form>(screen);
    f->Add_column("FILL", 0, C_Form::New_sizes_col());
    f->table = C_Paint_table::Create_in_form(f, "EDITOR", "vhf");
    f->table->Set_font_name("Liberation Sans");
    f->table->Set_stretch(true);
    f->table->Set_size(width, height);
    f->Set_client_size(2, width, height);
    f->Show();
    f->Process_messages();
    return f;
}

Ref<C_Directory> Panel_on(const Ref<Panel_form>& form, const std::string& path) {
    Ref<C_Directory> d = Make<C_Directory>();
    d->Content_mode = 1;
    d->Path = Str(path.back() == '/' ? path : path + "/");
    d->Table = form->table;
    d->Last_own_change_time = Date_time_now();
    form->panel = d;
    return d;
}

int Tick_until_complete(const Ref<C_Directory>& panel, int limit) {
    int ticks = 0;
    while (!panel->Listing_complete && ticks < limit) {
        panel->Refresh_tick();
        ++ticks;
        // The folder is read by a worker between ticks.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return ticks;
}

std::vector<std::string> Row_names(const Ref<C_Directory>& panel) {
    std::vector<std::string> out;
    for (int64_t p : panel->Visible) out.emplace_back(panel->Names.Get(p).View());
    return out;
}
