// The test programs' precompiled headers: the common ones and GoogleTest.
#pragma once
#include "scripts/pch/common.h"
#include <filesystem>
#include <thread>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
