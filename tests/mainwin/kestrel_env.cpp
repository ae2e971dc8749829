#include "tests/mainwin/kestrel_env.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "panel/directory.h"

Kestrel_fixture::Kestrel_fixture(bool split_view) {
    screen = Make<C_Screen>();
    screen->quiet = 1;
    window = Make<C_Kestrel>(screen);
    window->Show();
    window->Process_messages();
    if (split_view && !window->Split_view_on()) {
        // Unsaved, as the start leaves a window: no session is stored for it yet.
        Set_for_now<bool> unsaved(window->Loading_settings, true);
        window->Toggle_split_view();
        window->Process_messages();
    }
}

Kestrel_fixture::~Kestrel_fixture() {
    window->Release_fields();
    screen->Release_fields();
}

void Kestrel_fixture::Resize(double width, double height) {
    window->Set_size(2, width, height);
    window->Process_messages();
    window->Place_address_row();
    window->Update_controls();
    window->Process_messages();
}

void Settle_listings(C_Kestrel& k) {
    for (int i = 0; i < 300; ++i) {
        k.Refresh_tick_step();
        const Ref<C_Directory> a = Ref_cast<C_Directory>(k.Current_content());
        const Ref<C_Directory> b = Ref_cast<C_Directory>(k.Second_content());
        if ((a.Is_null() || a->Listing_complete) && (b.Is_null() || b->Listing_complete)) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));  // the panels read their folders at most so often
    }
}

Started::Started() : old_home(std::getenv("HOME")) {
    std::filesystem::create_directories(home.Path() + "/alpha/inner");
    std::filesystem::create_directories(home.Path() + "/beta");
    home.Write("gamma.txt", "g");
    setenv("HOME", home.Path().c_str(), 1);
    f = new Kestrel_fixture();
    Settle_listings(*f->window);
}

Started::~Started() {
    delete f;
    setenv("HOME", old_home.c_str(), 1);
}

namespace {
class Kestrel_environment : public ::testing::Environment {
public:
    void SetUp() override { C_QX9_form::Init_application(); }
};
const auto* const kEnv = ::testing::AddGlobalTestEnvironment(new Kestrel_environment);
}  // namespace
