#include "fileops/journal.h"

#include "base/text/ui_text_ids.h"

KX_DEFINE(C_Journal)

void C_Journal::Init() {
    C_Prototype::Init();
    if (Is_null_object()) return;
    Path = kJournal_path;
}

void C_Journal::Release_fields() {
    C_Prototype::Release_fields();
    Commands = DynAStr();
}

Str C_Journal::Kind_name() { return Str("Journal"); }

Str C_Journal::Tab_title() { return Ui_text(Ui_id("Journal_view", "Op_journal")); }

void C_Journal::Do_command(const Str& name) {
    KX_NULL_RETURN();
    Commands.Append(name);
}
