// STAND-IN, replaced in one place by the issue that builds the real one:
// the Computer view (New_computer_view_content).
#include "base/text/ui_text_ids.h"
#include "mainwin/kestrel.h"

KX_DECLARE(C_Computer_stand_in)
// STAND-IN (Computer view): a content that only names itself.
class C_Computer_stand_in : public C_Prototype {
    KX_CLASS(C_Computer_stand_in)
public:
    Str Kind_name() override { return Str("Directory"); }  // null-safe
    Str Tab_title() override { return Ui_text(Ui_id("Kestrel", "Computer")); }  // null-safe
};
KX_DEFINE(C_Computer_stand_in)

Ref<C_Prototype> C_Kestrel::New_computer_view_content() {
    KX_NULL_RETURN(Ref<C_Prototype>());
    const Ref<C_Computer_stand_in> view = Make<C_Computer_stand_in>();
    view->Path = kComputer_path;
    view->Main_window = Ref_of(this);
    view->Table = Table;
    return view;
}
