// The run time in one include: objects and handles, texts, arrays, exceptions.
#pragma once

#include "runtime/arrays.h"
#include "runtime/exceptions.h"
#include "runtime/object.h"
#include "runtime/str.h"
