#include "tests/draw/table_form.h"

#include "gui/native/qx9_drawing.h"
#include "gui/native/testing/drawing_testing.h"

KX_DEFINE(Table_form)

Ref<Table_form> Make_table_form(const Ref<C_Screen>& screen, const char* options, double width, double height) {
    // White window, black text, a blue highlight with white text.
    Testing_pin_list_palette(0xFFFFFF, 0x000000, 0x3366CC, 0xFFFFFF);
    Ref<Table_form> f = Make<Table_form>(screen);
    // The table keeps the size the test gives it (a stretching table would
    // take the column less its margins).
    f->Add_column("FILL", 0, C_Form::New_sizes_col());
    f->table = C_Paint_table::Create_in_form(f, "T", options);
    f->table->Set_font_name("Liberation Sans");
    f->table->Set_font_size(8);
    f->table->Set_size(width, height);
    f->Set_client_size(2, width, height);
    f->Show();
    f->Process_messages();
    return f;
}

uint32_t Table_pixel(const Ref<C_Paint_table>& table, double x_points, double y_points) {
    return C_QX9_drawing::Bitmap_pixel(table->Bitmap->Native_bitmap_id, C_QX9_form::Points_to_pixels(x_points),
                                       C_QX9_form::Points_to_pixels(y_points)) &
           0xFFFFFF;
}
