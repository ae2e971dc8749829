// The form class alone, so benchmarks can use it without the test library.
#include "tests/panel/panel_form.h"

KX_DEFINE(Panel_form)
