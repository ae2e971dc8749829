#include "dialogs/show_last_messages.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "base/text/ui_text_ids.h"
#include "draw/paint_table.h"

KX_DEFINE(C_Show_last_messages)

namespace {

St_log_reports__C_Kestrel Entry_of_row(const DynARec<St_log_reports__C_Kestrel>& log, int64_t row) {
    return log.Get(log.Count() - (row + 1));
}

// Scroll bar and frame beside the two columns.
constexpr double kTable_margin = 18;

}  // namespace

Str Last_message_time(const DynARec<St_log_reports__C_Kestrel>& log, int64_t row) {
    if (row < 0 || row >= log.Count()) return Str();
    return Date_time_format(Entry_of_row(log, row).Time, "[HH:mm:ss]");
}

Str Last_message_text(const DynARec<St_log_reports__C_Kestrel>& log, int64_t row) {
    if (row < 0 || row >= log.Count()) return Str();
    const Str kept = Entry_of_row(log, row).Text;
    const std::string_view text = kept.View();
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c != '\r' && c != '\n') {
            out += c;
            continue;
        }
        // CR LF is one break; a lone CR or LF (system messages) is one too.
        if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        out += " | ";
    }
    return Str(std::move(out));
}

void C_Show_last_messages::Init() {
    C_Form_common::Init();
    if (Is_null_object()) return;
    const Ref<C_Form> self = Ref_of(this);
    Add_fill_column();
    Table = C_Paint_table::Create_in_form(self, "PAINT_TABLE", "");
    Table->Set_stretch(true);
    Table->Set_columns_text("Time:60\r\nMessage:300");
    Set_size(0, 600, 300);
    Set_caption(Ui_text(Ui_id("Show_last_messages", "LastMes")));
    Table->Set_virtual_rows(true);
    // Again from the translatable texts, so a language file can rename the columns and change their widths.
    Table->Set_columns_text(Ui_text(Ui_id("Show_last_messages", "Time")) + "\r\n" +
                            Ui_text(Ui_id("Show_last_messages", "Message")));
}

void C_Show_last_messages::Release_fields() {
    Table = Ref<C_Paint_table>();
    Log_reports = DynARec<St_log_reports__C_Kestrel>();
    C_Form_common::Release_fields();
}

void C_Show_last_messages::Show_log(const DynARec<St_log_reports__C_Kestrel>& log, double zoom) {
    KX_NULL_RETURN();
    Log_reports = log;
    Zoom = zoom;
    Show();
    Refresh_rows();  // also when it was shown already
}

void C_Show_last_messages::Refresh_rows() {
    Table->Set_row_count(Log_reports.Count());
    const double points = std::round(12 * Zoom);
    Table->Set_font_size(points);
    // The common row colours draw the text 2 points below the line height:
    // the lines grow with the zoom, so the text shows at the zoomed size.
    if (Table->Line_height() != points + 2) Table->Set_line_height(points + 2);
    Table->Invalidate();
}

void C_Show_last_messages::On_show() {
    KX_NULL_RETURN();
    C_Form_common::On_show();
    Refresh_rows();
}

void C_Show_last_messages::On_activate() {
    KX_NULL_RETURN();
    C_Form_common::On_activate();
    Refresh_rows();
}

bool C_Show_last_messages::On_close_query() {
    KX_NULL_RETURN(false);
    Hide();
    return true;
}

void C_Show_last_messages::On_resize() {
    KX_NULL_RETURN();
    C_Form_common::On_resize();
    const double rest = Table->Width() - kTable_margin - Table->Columns.Get(0).Width;
    Table->Set_column_width(std::max(rest, 0.0), 1);
}

void C_Show_last_messages::On_paint_table() {
    KX_NULL_RETURN();
    C_Form_common::On_paint_table();
    if (event_sender.Get() != Table.Get()) return;
    const int64_t row = Table->Paint_state.Painted_row;
    if (row < 0) return;
    Table->Row_texts.Clear();
    Table->Row_texts.Append(Last_message_time(Log_reports, row));
    Table->Row_texts.Append(Last_message_text(Log_reports, row));
}
