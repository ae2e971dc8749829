/*
 * Builds a shown form with a painted table, puts a folder view on it and ticks that view until its
 * listing is complete. A test calls Make_panel_form, then Panel_on, then Tick_until_complete, and
 * can read the result with Row_names. Each form is kept with its screen in one static list, which
 * a listener empties after every test, so the tests need not dispose of them.
 */
#include "tests/panel/panel_form.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <utility>
#include <vector>

#include "gui/native/qx9_form.h"
#include "tests/common/wait.h"

namespace {

// The forms a test made, with their registries: taken down when the test ends,
// since the native window holds each form for as long as it is open.
std::vector<std::pair<Ref<Panel_form>, Ref<C_Screen>>>& Made_forms() {
    static std::vector<std::pair<Ref<Panel_form>, Ref<C_Screen>>> made;
    return made;
}

class Form_disposer : public ::testing::EmptyTestEventListener {
    void OnTestEnd(const ::testing::TestInfo&) override {
        auto& made = Made_forms();
        for (auto& [form, screen] : made) {
            // The panel holds the form's table, so it is disposed of while the form still exists.
            if (!form.Is_null() && !form->panel.Is_null()) Ref_dispose_now(form->panel);
            Ref_dispose_now(form);
            Ref_dispose_now(screen);
        }
        made.clear();
        C_QX9_form::Process_messages();
    }
};

class Panel_environment : public ::testing::Environment {
public:
    void SetUp() override {
        C_QX9_form::Init_application();
        ::testing::UnitTest::GetInstance()->listeners().Append(new Form_disposer);
    }
};
// Registration happens while statics are initialised, before the tests are run; the test library
// owns the environment and calls its SetUp once ahead of the first test.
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
    Made_forms().emplace_back(f, screen);
    return f;
}

Ref<C_Directory> Panel_on(const Ref<Panel_form>& form, const std::string& path) {
    Ref<C_Directory> d = Make<C_Directory>();
    d->Content_mode = 1;
    // The view gets its path with a closing slash: "/data" becomes "/data/", and "/data/" stays as
    // it is. The path must not be empty, since back() needs a character.
    d->Path = Str(path.back() == '/' ? path : path + "/");
    d->Table = form->table;
    d->Last_own_change_time = Date_time_now();
    form->panel = d;
    return d;
}

int Tick_until_complete(const Ref<C_Directory>& panel) {
    int ticks = 0;
    // The folder is read by a worker between ticks.
    kx_test::Wait_until([&] { return panel->Listing_complete; }, [&] {
        panel->Refresh_tick();
        ++ticks;
    });
    return ticks;
}

std::vector<std::string> Row_names(const Ref<C_Directory>& panel) {
    std::vector<std::string> out;
    for (int64_t p : panel->Visible) out.emplace_back(panel->Names.Get(p).View());
    return out;
}
