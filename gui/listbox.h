// A list of items, one or several of which can be selected.
#pragma once

#include "gui/control.h"

KX_DECLARE(C_Listbox)

class C_Listbox : public C_Control {
    KX_CLASS(C_Listbox)
public:
    uint8_t Multi_select = 0;

    void Init() override;
    void Create_native() override;
    // Replaces all items by the pieces of the text between CR LFs (empty pieces stay).
    void Set_text(const Str& text) override;
    Str Item(int64_t index, int64_t column) override;
    void Set_item(int64_t index, int64_t column, const Str& text) override;
    int64_t Item_count() override;
    void Clear() override;
    int64_t Add(const Str& text);
    // Deletes the item; when that changed the selection, the select handling runs once.
    void Delete(int64_t index);
    int64_t Next_selected(int64_t after);
    int64_t First_selected() { return Next_selected(-1); }
    int64_t Selected_index() { return Next_selected(-1); }
    int64_t Selected_count();
};

Ref<C_Listbox> New_listbox(const Ref<C_Form>& form, const Str& name, bool multi_select);
