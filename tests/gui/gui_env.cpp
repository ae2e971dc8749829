// The application object for the window tests, made through the native layer.
#include <gtest/gtest.h>

#include "gui/native/qx9_form.h"
#include "tests/gui/recording_form.h"

KX_DEFINE(Recording_form)

namespace {
class Gui_environment : public ::testing::Environment {
public:
    void SetUp() override { C_QX9_form::Init_application(); }
};
const auto* const kEnv = ::testing::AddGlobalTestEnvironment(new Gui_environment);
}  // namespace
