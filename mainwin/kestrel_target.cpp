// The main window's target dialog of copies and moves.
#include "fileops/target.h"
#include "mainwin/kestrel.h"

Ref<C_Target> C_Kestrel::Target_dialog() {
    KX_NULL_RETURN(Ref<C_Target>());
    if (Target_window.Is_null()) {
        Target_window = Make<C_Target>(registry);
        Target_window->Main_window = Ref_of<C_Form>(this);
        Set_window_colors(Ref_cast<C_Form>(Target_window), -1);
    }
    return Target_window;
}
