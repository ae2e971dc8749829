// The application object for the drawing tests, made through the native layer.
#include <gtest/gtest.h>

#include "gui/native/qx9_form.h"

namespace {
class Draw_environment : public ::testing::Environment {
public:
    void SetUp() override { C_QX9_form::Init_application(); }
};
const auto* const kEnv = ::testing::AddGlobalTestEnvironment(new Draw_environment);
}  // namespace
