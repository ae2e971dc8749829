// Named process-wide integers through which windows and workers pass flags and
// totals ("Cancel_copy", "App_closed", "Total_files7" ...). Names compare
// ignoring letter case; a value keeps its low 32 bits and reads back
// sign-extended. Every get and set is safe against the others from any thread.
#pragma once

#include <cstdint>
#include <string_view>

#include "runtime/object.h"

KX_DECLARE(C_Global_var)

class C_Global_var : public QX9_object {
    KX_CLASS(C_Global_var)
public:
    // The value stored under the name; 0 for a name never set.
    static int64_t Get_int(std::string_view name);
    // Stores the value's low 32 bits under the name (added at the end when new).
    static void Set_int(std::string_view name, int64_t value);
    // Number of names in the table (diagnostics and tests).
    static int64_t Count();
};
