// The main window's class, declared for headers that only hold a handle on it.
#pragma once

#include "runtime/object.h"

KX_DECLARE(C_Kestrel)
