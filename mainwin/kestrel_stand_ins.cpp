// STAND-IN, replaced in one place by the issue that builds the real one:
// tabs by path (Open_path_in_tab).
#include "mainwin/kestrel.h"

// STAND-IN (tabs by path): a tab showing exactly the path, else a new tab.
void C_Kestrel::Open_path_in_tab(const Str& path, bool /*near_tabs*/) {
    KX_NULL_RETURN();
    KX_HOLD_SELF();
    for (int64_t i = 0; i < Tabs->Item_count(); ++i) {
        if (Ref_cast<C_Prototype>(Tabs->Objects.Get(i)).Lock()->Get_path() == path) {
            Select_tab(i);
            return;
        }
    }
    Add_tab(New_folder_content(path));
}
