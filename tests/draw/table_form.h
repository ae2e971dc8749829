// A form holding one painted table that records its hooks: every row-hook
// call as "R<row>:<hook column>:<pass>" and every cell-hook call as
// "C<row>:<column>:<pass>" (pass 1 first, 0 second), and counts the select
// events. With virtual rows it fills the row texts itself, as a file panel does.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "draw/paint_table.h"
#include "gui/form.h"
#include "gui/native/qx9_form.h"
#include "gui/screen.h"

KX_DECLARE(Table_form)

class Table_form : public C_Form {
    KX_CLASS(Table_form)
public:
    using C_Form::C_Form;
    Ref<C_Paint_table> table;
    std::vector<std::string> hooks;
    int selects = 0;
    // Texts of a virtual row, by row; empty leaves the row without cells.
    std::function<std::vector<std::string>(int64_t row)> row_texts = [](int64_t row) {
        return std::vector<std::string>{"File " + std::to_string(row), "txt", std::to_string(row * 7)};
    };
    std::function<void(C_Paint_table&)> on_row;   // after the recording, in the row hook
    std::function<void(C_Paint_table&)> on_cell;  // after the recording, in the cell hook

    void On_paint_table() override {
        C_Paint_table& t = *table;
        hooks.push_back("R" + std::to_string(t.Paint_state.Painted_row) + ":" + std::to_string(t.Hook_column) + ":" +
                        std::to_string(t.Paint_state.Paint_pass));
        if (t.Virtual_rows && t.Hook_column == -1 && t.Paint_state.Painted_row >= 0) {
            t.Row_texts.Clear();
            for (const auto& s : row_texts(t.Paint_state.Painted_row)) t.Row_texts.Append(Str(s));
        }
        if (on_row) on_row(t);
    }
    void On_paint_item() override {
        C_Paint_table& t = *table;
        hooks.push_back("C" + std::to_string(t.Paint_state.Painted_row) + ":" +
                        std::to_string(t.Paint_state.Paint_column) + ":" + std::to_string(t.Paint_state.Paint_pass));
        if (on_cell) on_cell(t);
    }
    void On_select() override { ++selects; }
    // The navigation keys go to the table, as the forms with the user's colour scheme hand them over.
    bool On_key_down() override {
        const int64_t k = key_info.key_code;
        if (k < 33 || k > 40 || k == 37 || k == 39) return false;
        table->Key_down(key_info);
        return true;
    }

    int Count(const std::string& entry) const {
        int n = 0;
        for (const auto& h : hooks) n += h == entry;
        return n;
    }
    // Repaints the whole table now.
    void Repaint() {
        table->Invalidate();
        Process_messages();
    }
};

// A shown form of 400 x 300 points with a table of the options filling a
// `width` x `height` area, the pinned palette and a plain font.
Ref<Table_form> Make_table_form(const Ref<C_Screen>& screen, const char* options, double width, double height);

// The off-screen bitmap's pixel (0xRRGGBB) at a point position.
uint32_t Table_pixel(const Ref<C_Paint_table>& table, double x_points, double y_points);
