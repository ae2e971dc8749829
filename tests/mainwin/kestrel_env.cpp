#include "tests/mainwin/kestrel_env.h"

#include <gtest/gtest.h>

Kestrel_fixture::Kestrel_fixture() {
    screen = Make<C_Screen>();
    screen->quiet = 1;
    window = Make<C_Kestrel>(screen);
    window->Show();
    window->Process_messages();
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

namespace {
class Kestrel_environment : public ::testing::Environment {
public:
    void SetUp() override { C_QX9_form::Init_application(); }
};
const auto* const kEnv = ::testing::AddGlobalTestEnvironment(new Kestrel_environment);
}  // namespace
