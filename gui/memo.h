// A multi-line text. Option bits: 1 read-only, 2 no horizontal bar, 4 no
// vertical bar, 32 centred text; without a horizontal bar lines wrap.
#pragma once

#include "gui/control.h"

KX_DECLARE(C_Memo)

class C_Memo : public C_Control {
    KX_CLASS(C_Memo)
public:
    uint8_t Read_only = 0;
    uint8_t No_horizontal_bar = 0;
    uint8_t No_vertical_bar = 0;
    int64_t Option_bits = 0;

    void Create_native() override;
    Str Selected_text() override;
    void Insert_text(const Str& text) override;
    Str Item(int64_t index, int64_t column) override;
    // Replaces a line; at Item_count appends one; elsewhere nothing.
    void Set_item(int64_t index, int64_t column, const Str& text) override;
    int64_t Item_count() override;
    void Clear() override;
    void Add_line(const Str& text) { Set_item(Item_count(), 0, text); }
};

Ref<C_Memo> New_memo(const Ref<C_Form>& form, const Str& name, int64_t option_bits);
