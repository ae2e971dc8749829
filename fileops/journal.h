// C_Journal: the operations journal as a tab content. STAND-IN until the
// journal view is built: it names itself, answers the journal's path and
// records the commands handed to it, so the main window's dispatch can be
// checked against it.
#pragma once

#include "content/prototype.h"
#include "runtime/arrays.h"

KX_DECLARE(C_Journal)

// The journal view's path, as shown and stored.
inline constexpr const char* kJournal_path = "journal:";

class C_Journal : public C_Prototype {
    KX_CLASS(C_Journal)
public:
    DynAStr Commands;  // every command handed on to it, oldest first

    void Init() override;
    void Release_fields() override;
    Str Kind_name() override;                 // null-safe
    Str Tab_title() override;                 // null-safe
    void Do_command(const Str& name) override;  // null-safe
};
