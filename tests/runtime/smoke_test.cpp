/*
 * Checks that the runtime compiles, links and counts two characters.
 */
#include <gtest/gtest.h>
#include "runtime/runtime.h"
TEST(Smoke, Builds) { EXPECT_EQ(Str("ab").Length(), 2); }
