/*
 * Pairs KX_DEFINE with the header's KX_DECLARE; the language-file methods are in
 * basic_types_language.cpp.
 */
#include "base/basic_types.h"

KX_DEFINE(C_Basic_types)
