// A drop-down list: the user picks an item but can't type.
#pragma once

#include "gui/control.h"

KX_DECLARE(C_Combo)

class C_Combo : public C_Control {
    KX_CLASS(C_Combo)
public:
    void Create_native() override;
    Str Read_text() override;  // the selected item ("" when none)
    Str Item(int64_t index, int64_t column) override;
    void Set_item(int64_t index, int64_t column, const Str& text) override;
    int64_t Item_count() override;
    void Clear() override;
    // Items are the lines of the text (CR LF, LF or CR); a final break adds none.
    void Set_items_text(const Str& text);
    void Set_items(const DynAStr& items);
    int64_t Index_of(const Str& text);
    int64_t Add(const Str& text);
    int64_t Item_index();
    int64_t Selected() { return Item_index(); }
    // -1 .. count - 1 selects (-1 clears) and runs the select handling; the
    // form re-evaluates its controls in every case.
    void Set_item_index(int64_t index);
    // Editable: the user may also type; Read_text then answers the typed
    // text (or the chosen item's), and each edit raises the change event.
    uint8_t Editable = 0;
    void Set_editable(bool on);
    void Set_edit_text(const Str& text);
};

Ref<C_Combo> New_combo(const Ref<C_Form>& form, const Str& name, const Str& items_text);
