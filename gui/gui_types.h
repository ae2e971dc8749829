// Declarations of the window library's classes, so that handles of them need
// no complete type (forms, controls and the registry refer to each other).
#pragma once

#include "runtime/object.h"

KX_DECLARE(C_Screen)
KX_DECLARE(C_Long_operation)
KX_DECLARE(C_Form)
KX_DECLARE(C_Control)
KX_DECLARE(C_Button)
