// The folder view's two view modes: the detailed view (a header row and
// the name, extension, size and date columns) and the compact view (names
// flowing through equal columns). The menu's view commands and the Alt keys
// all come here.
#include <cmath>

#include "draw/paint_table.h"
#include "panel/directory.h"
#include "runtime/set_for_now.h"

int64_t C_Directory::Compact_columns() {
    KX_NULL_RETURN(0);
    return Compact ? Compact_column_count : 0;
}

int64_t C_Directory::Row_count() {
    KX_NULL_RETURN(0);
    if (!Compact) return Visible.Count();
    const int64_t columns = Compact_column_count;
    const int64_t rows = Visible.Count() + columns - 1;
    // The run time's rule for a divisor of 0.
    if (columns == 0) return rows <= 0 ? -1 : 2147483647;
    return rows / columns;
}

void C_Directory::Remember_detailed_columns() {
    KX_NULL_RETURN();
    const Ref<C_Paint_table> table = Table.Lock();
    if (table->Columns.Count() == 0) return;
    const double first = table->Columns.Get(0).Width;
    // The compact view's columns are never kept as detailed ones: a narrow
    // first column, or the captions the compact layout numbers them with.
    if (first <= 4 || table->Columns.Get(0).Caption == "0") return;
    Column_widths.Clear();
    Saved_column_captions.Clear();
    for (int64_t k = 0; k < table->Columns.Count(); ++k) {
        Column_widths.Append(table->Columns.Get(k).Width);
        Saved_column_captions.Append(table->Columns.Get(k).Caption);
    }
}

void C_Directory::Switch_to_compact() {
    KX_NULL_RETURN();
    KX_HOLD_SELF();
    if (!In_column_change && !Compact) Remember_detailed_columns();
    Compact = true;
    const Ref<C_Paint_table> table = Table.Lock();
    table->Columns.Clear();  // the compact layout is built for the current count
    Setup_columns();
    table->Invalidate();
    Window_save_settings();
}

void C_Directory::Show_detailed() {
    KX_NULL_RETURN();
    KX_HOLD_SELF();
    const Ref<C_Paint_table> table = Table.Lock();
    {
        Set_for_now<bool> changing(In_column_change, true);
        table->Set_first_row_header(true);
        Compact = false;
        table->Columns.Clear();
        const DynAReal widths = Column_widths.Clone();
        Setup_columns();
        for (int64_t k = 0; k < widths.Count() && k < table->Columns.Count(); ++k)
            table->Set_column_width(widths.Get(k), k);
    }
    Window_save_settings();
    table->Invalidate();
}

void C_Directory::Change_compact_columns(int64_t delta) {
    KX_NULL_RETURN();
    Compact_column_count = Compact_column_count + delta < 1 ? 1 : Compact_column_count + delta;
    Setup_columns();
    Table.Lock()->Invalidate();
}

double C_Directory::Animation_phase() {
    KX_NULL_RETURN(0.0);
    const Date_time now = Date_time_now();
    Phase += Date_time_diff_ms(now, Phase_time) / 30.0;
    if (Phase >= 100) Phase -= 100;
    if (Phase < 0 || Phase > 200 || std::isnan(Phase)) Phase = 0;
    Phase_time = now;
    return Phase;
}

Str C_Directory::First_selected_name() {
    KX_NULL_RETURN(Str());
    return Names.Get(Selected.Count() == 0 ? 0 : Selected.Get(0));
}
