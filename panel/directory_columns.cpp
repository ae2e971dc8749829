// The two layouts (detailed: name, extension, size, date; compact: names in
// columns), the preparation of each row before the table paints it, and the
// cell texts, among them the size text that the whole program uses.
#include <algorithm>
#include <cmath>
#include <charconv>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "base/text/text.h"
#include "base/text/ui_texts.h"
#include "draw/bitmap.h"
#include "panel/date_column.h"
#include "panel/directory.h"
#include "panel/directory_totals.h"
#include "runtime/exceptions.h"

namespace {

const Str& Dir_text(std::string_view key) { return Ui_text("Directory", key); }

constexpr int64_t kBlack = 0xFF000000;
constexpr int64_t kWhite = 0xFFFFFFFF;
constexpr int64_t kDark_grey = 0xFF404040;
constexpr int64_t kSilver = 0xFFC0C0C0;
constexpr int64_t kWhite_silver_mean = 0xFFE0E0E0;
constexpr int64_t kShadow_strength = 40;

// The number's shortest decimal text, cut (not rounded) to at most `decimals`
// places: 1.0 gives "1", 0.9000005 with two places "0.90".
std::string Cut_number(double x, int decimals) {
    if (decimals == 0) return std::to_string(static_cast<int64_t>(std::trunc(x)));
    char buffer[64];
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, x, std::chars_format::fixed);
    std::string s(buffer, r.ptr);
    const size_t dot = s.find('.');
    if (dot != std::string::npos && s.size() > dot + 1 + static_cast<size_t>(decimals))
        s.resize(dot + 1 + static_cast<size_t>(decimals));
    return s;
}

}  // namespace

Str C_Directory::Size_text(double x) {
    struct Step {
        double below;
        double unit;
        int decimals;
        const char* word;
    };
    static constexpr double K = 1024.0;
    static const Step steps[] = {
        {1024.0, 1.0, 0, " Bytes"},
        {0.9 * K * K, K, 1, " KBytes"},
        {0.9 * K * K * K, K * K, 2, " MBytes"},
        {0.75 * K * K * K * K, K * K * K, 2, " GBytes"},
        {0.75 * K * K * K * K * K, K * K * K * K, 2, " TBytes"},
        {0.75 * K * K * K * K * K * K, K * K * K * K * K, 2, " PBytes"},
    };
    std::string text;
    for (const Step& s : steps) {
        if (x < s.below) {
            text = Cut_number(x / s.unit, s.decimals) + s.word;
            break;
        }
    }
    if (text.empty()) text = Cut_number(x / (K * K * K * K * K * K), 2) + " HBytes";
    Str t = Str_replace_first(text, "Bytes", "B");
    for (const char* unit : {"KB", "MB", "GB", "TB", "PB"})
        if (t.View().find(unit) != std::string_view::npos) return Str_replace_first(t.View(), unit, Dir_text(unit).View());
    if (t.View().find("HB") == std::string_view::npos) return Str_replace_first(t.View(), "B", Dir_text("B").View());
    return Str_replace_first(t.View(), "HB", Dir_text("HB").View());
}

// " today 14:05:09", " yesterday ...", " 05.03.05 ..." (a year 2000..2099 shown
// with two digits), or the whole date-time text; "" for a zero time.
Str C_Directory::Date_text(Date_time t, Date_time now) {
    const Str text = Date_time_to_text(t);
    auto time_part = [&]() {
        const Date_time day = Date_time_date_part(t);
        const std::string midnight(Date_time_to_text(day).View());
        const std::string eleven(Date_time_to_text(Date_time_add_hours(day, 11)).View());
        size_t at = 0;
        while (at < midnight.size() && at < eleven.size() && midnight[at] == eleven[at]) ++at;
        const std::string_view v = text.View();
        return Str_trim(at < v.size() ? v.substr(at) : std::string_view());
    };
    const double day = Date_time_date_part(t).value;
    if (day == Date_time_date_part(now).value) return Str(" ") + Dir_text("today") + " " + time_part();
    if (day == Date_time_date_part(Date_time_add_hours(now, -24)).value)
        return Str(" ") + Dir_text("yesterday") + " " + time_part();
    const int64_t year = t.value > 0 ? Date_time_year(t) : 0;
    if (year >= 2000 && year <= 2099) {
        const std::string four = std::to_string(year);
        const std::string two = four.substr(2);
        return Str(" ") + Str_replace_first(text.View(), four, two);
    }
    if (t.value > 0) return Str(" ") + text;
    return Str();
}

void C_Directory::Set_line_height() {
    KX_NULL_RETURN();
    Ref<C_Paint_table> table = Table.Lock();
    if (table.Is_null()) return;
    // 14 points a unit of zoom, but never so low that the cells' print (5
    // points less than the row) falls below the least readable print.
    const double least = kLeast_size_points + 5;
    double wanted = Pixels_to_points(static_cast<double>(Points_to_pixels(std::max(14.0 * Options.Scale, least))));
    if (wanted < least - 1e-9) wanted += Pixels_to_points(1);  // rounded to whole pixels, not below it
    if (std::fabs(table->Line_height() - wanted) > 1e-9 * wanted) table->Set_line_height(wanted);
}

void C_Directory::Setup_columns() {
    KX_NULL_RETURN();
    Ref<C_Paint_table> table = Table.Lock();
    if (table.Is_null()) return;
    Read_window_options();
    Set_line_height();
    if (In_setup_columns) return;
    In_setup_columns = true;
    try {
        table->Set_first_row_header(!Compact);
        // A full-strength black copy under coloured text reads as smudged print.
        table->Emboss_strength = kShadow_strength;
        table->Set_virtual_rows(true);
        if (Compact)
            Setup_compact_columns();
        else
            Setup_detailed_columns();
        Set_line_height();
        if (Date_time_to_ms(Date_time_now()) - Date_time_to_ms(Last_scroll_time) >= 5000) Keep_current_line_in_view();
        Update_visible_items();
        if (table->Caret_x != -4) table->Set_caret_x(-4);
        if (table->Visible_line_count() >= table->Line_count() && table->First_visible_line() > 0)
            table->Set_first_visible_line(0);
    } catch (...) {
        In_setup_columns = false;
        throw;
    }
    In_setup_columns = false;
}

double Date_column_least_width(const Ref<C_Paint_table>& table, const Str& font_name) {
    const Ref<C_Bitmap> scratch = C_Bitmap::Create_sized(1, 1, 0);
    const Ref<C_Canvas> c = scratch->Canvas();
    c->Font->Name = font_name.Empty() ? table->Font_name() : font_name;
    c->Font->Size = table->Line_height() - 5;
    c->Font->Bold = 1;
    // Two-digit fields at their widest, as a date and as today's and
    // yesterday's (the words may be the wider, as "yesterday" is here).
    const Date_time widest = Date_time_add_ms(Date_time_from_ymd(2028, 12, 28), ((23 * 60 + 58) * 60 + 58) * 1000);
    double width = 0;
    for (const Date_time now : {Date_time_from_ymd(2000, 1, 1), widest, Date_time_from_ymd(2028, 12, 29)})
        width = std::max(width, c->Text_extent(C_Directory::Date_text(widest, now) + " ").width);
    Ref_dispose_now(scratch);
    return width;
}

void Fit_date_column(const Ref<C_Paint_table>& table, const C_Directory& view) {
    if (view.Compact || table->Columns.Count() != 4) return;
    const double least = Date_column_least_width(table, view.Options.Font_name);
    if (table->Columns.Get(3).Width < least) table->Set_column_width(least, 3);
}

void C_Directory::Setup_detailed_columns() {
    Ref<C_Paint_table> table = Table.Lock();
    const bool built = table->Columns.Count() == 4 && table->Columns.Get(0).Caption != "0";
    if (!built) {
        In_column_change = true;
        table->Columns.Clear();
        // Widths for the zoom's print; widths kept from before follow it already.
        const double z = Options.Scale > 0 ? Options.Scale : 1;
        table->Add_column(Str(" ") + Dir_text("Name"), 0, 170 * z);
        table->Add_column(Dir_text("Ext"), 1, 20 * z);
        table->Add_column(Dir_text("Size") + " ", 2, 70 * z);
        table->Add_column(Str(" ") + Dir_text("Date"), 0, 90 * z);
        Fit_date_column(table, *this);
        for (int64_t k = 0; k < Column_widths.Count() && k < 4; ++k) table->Set_column_width(Column_widths.Get(k), k);
        table->Invalidate();
        In_column_change = false;
    }
    Fit_extension_column();
    // The widths the user gave are kept for the next rebuild.
    Column_widths.Clear();
    for (int64_t k = 0; k < table->Columns.Count(); ++k) Column_widths.Append(table->Columns.Get(k).Width);
    // An empty folder still has the one line that says so.
    const int64_t lines = Names.Count() == 0 ? 1 : Visible.Count();
    if (table->Line_count() - 1 != lines) table->Set_line_count(lines);
}

void C_Directory::Setup_compact_columns() {
    Ref<C_Paint_table> table = Table.Lock();
    const int64_t count = Compact_column_count > 0 ? Compact_column_count : 1;
    if (table->Columns.Count() == count) return;
    table->Columns.Clear();
    double width = (table->Width() - 120) / static_cast<double>(count);
    if (width < 30) width = table->Width() / static_cast<double>(count);
    for (int64_t k = 0; k < count; ++k) table->Add_column(Int_to_text(k), 0, width);
    const int64_t lines = Rows_per_column() + 1;
    if (table->Line_count() != lines) table->Set_line_count(lines);
    table->Invalidate();
}

void C_Directory::Keep_current_line_in_view() {
    Ref<C_Paint_table> table = Table.Lock();
    const int64_t c = table->Current_line();
    if (c < 0) return;
    const int64_t first = table->First_visible_line();
    const int64_t shown = table->Visible_line_count();
    if (c < first)
        Scroll_to_top_row(false, c);
    else if (c > first + shown - 1)
        Scroll_to_top_row(false, c - shown + 1 > 0 ? c - shown + 1 : 0);
}

void C_Directory::Prepare_row() {
    KX_NULL_RETURN();
    Ref<C_Paint_table> table = Table.Lock();
    if (table.Is_null()) return;
    try {
        Ref<C_Canvas> canvas = table->Canvas;
        const int64_t row = table->Paint_state.Painted_row;
        const double pixel = Pixels_to_points(1);
        Row_striped = false;
        Note_painted_line(row);
        if (row == -1) {
            const bool dark = Options.Dark_theme;
            table->Grid_color = Color_value(dark ? kWhite : kBlack);
            table->Emboss_color = Color_value(dark ? kDark_grey : kWhite);
            canvas->Pen_color = Color_value(dark ? kWhite : kBlack);
            canvas->Fill_color = Color_value(dark ? kDark_grey : kWhite);
            canvas->Font->Bold = 1;
            canvas->Font->Italic = 1;
            canvas->Font->Size = table->Line_height() - 5;
            table->Emboss_offset = -pixel;
            return;
        }
        canvas->Font->Italic = 0;
        canvas->Font->Bold = Options.All_bold;
        table->Row_texts.Clear();
        if (Names.Count() == 0) {
            if (row == 0) table->Row_texts.Append(Dir_text("No_items"));
            return;
        }
        table->Emboss_offset = 0;
        table->Emboss_twice = 0;
        int64_t item = -1;
        const int64_t per_column = Rows_per_column();
        if (!Compact && row >= 0 && row < Visible.Count()) {
            item = Visible.Get(row);
            Set_cell_texts(item);
        } else if (Compact && row >= 0 && row < per_column) {
            const int64_t pen = canvas->Pen_color;
            for (int64_t k = 0; k < Compact_column_count; ++k) {
                const int64_t index = k * per_column + row;
                if (index < Visible.Count())
                    Set_cell_texts(Visible.Get(index));
                else
                    table->Row_texts.Append(Str());
            }
            canvas->Pen_color = pen;  // each cell's own look comes with Paint_cell
            table->Emboss_offset = 0;
        } else {
            canvas->Fill_color = Color_value(kSilver);
        }
        table->Grid_color = Color_value(Options.Dark_theme ? kWhite_silver_mean : kDark_grey);
        if (!Options.Font_name.View().empty()) canvas->Font->Name = Options.Font_name;
        if (Compact) return;
        const bool folder = Is_folder_name(Names.Get(item).View());
        Set_item_text_color(folder, item);
        Set_item_back_color(item);
        Set_row_colors(item);
        canvas->Font->Bold = folder && Options.Dir_bold ? 1 : Options.All_bold;
        Compute_last_use_highlight(item);
    } catch (const std::exception& e) {
        // The row is painted with what was set so far.
        Error_log_add(e);
    }
}

void C_Directory::Apply_folder_look() {
    Ref<C_Paint_table> table = Table.Lock();
    Ref<C_Canvas> canvas = table->Canvas;
    const double pixel = Pixels_to_points(1);
    table->Emboss_offset = !Options.Dark_theme ? 0 : Options.Scale >= 1 ? pixel : pixel / 2;  // none on light fills
    const int64_t dir_color = Color_value(static_cast<uint32_t>(Options.Dir_color));
    if (canvas->Fill_color != dir_color)
        canvas->Pen_color = Window_theme_fore_color(dir_color);
    table->Emboss_color = Window_theme_back_color(Color_value(kBlack));
}

namespace {

// A symbolic link's name carries an arrow, as the link's mark.
Str Name_cell(std::string_view n, bool link) {
    const Str shown = Visible_name(n);
    return link ? Str(shown.Text() + " \u2192") : shown;
}

}  // namespace

// Where a file's name splits into the name and extension columns: its last
// dot, or the dot before it for an unfinished download ("movie.mkv.part"
// shows "movie" and "mkv.part"); npos for none (".bashrc": the extension
// would be the whole name).
size_t Column_extension_dot(std::string_view n, std::string_view unfinished) {
    const size_t dot = n.rfind('.');
    if (dot == std::string_view::npos || (n.front() == '.' && dot == 0)) return std::string_view::npos;
    const size_t inner = dot == 0 ? std::string_view::npos : n.rfind('.', dot - 1);
    if (inner != std::string_view::npos && Is_unfinished_extension(unfinished, n.substr(dot))) return inner;
    return dot;
}

void C_Directory::Fit_extension_column() {
    const Ref<C_Paint_table> table = Table.Lock();
    if (table.Is_null() || Compact || table->Columns.Count() != 4) return;
    Ext_fit_key key;
    key.line = table->Line_height();
    key.names = Names.Count();
    key.visible = Visible.Count();
    key.filters = Active_filters.Count();
    key.generation = merged_generation_;
    key.cache = merged_from_;
    key.font = Options.Font_name.Text();
    key.mark = Options.Dir_mark.Text();
    // Measured again only when the rows or their print changed; a zoom or a
    // hand that narrowed the column meanwhile is undone all the same.
    if (key == ext_fit_key_) {
        if (table->Columns.Get(1).Width < ext_fit_width_) table->Set_column_width(ext_fit_width_, 1);
        return;
    }
    ext_fit_key_ = key;
    // The distinct texts of the column, kept with the rows; the longest few
    // in bytes are measured (a folder of unique extensions costs no more
    // than a few).
    constexpr size_t kMeasured = 16;
    std::vector<std::string_view> texts;
    for (const auto& [length, text] : Totals().by_length) {
        if (texts.size() == kMeasured) break;
        texts.push_back(text);
    }
    const Ref<C_Bitmap> scratch = C_Bitmap::Create_sized(1, 1, 0);
    const Ref<C_Canvas> c = scratch->Canvas();
    c->Font->Name = Options.Font_name.Empty() ? table->Font_name() : Options.Font_name;
    c->Font->Size = table->Line_height() - 5;
    c->Font->Bold = 1;
    c->Font->Italic = 1;  // the caption's look: the widest
    double widest = c->Text_extent(table->Columns.Get(1).Caption).width;
    c->Font->Italic = 0;
    for (const std::string_view t : texts) widest = std::max(widest, c->Text_extent(Visible_name(t)).width);
    Ref_dispose_now(scratch);
    // A centred text starts 2 points in: room for that on both sides and a
    // little air. A freak extension may not take more than a quarter of the
    // list: its cell is not clipped, so it still shows whole.
    ext_fit_width_ = std::min(widest + 6, std::max(20.0 * Options.Scale, table->Width() / 4));
    if (table->Columns.Get(1).Width < ext_fit_width_) table->Set_column_width(ext_fit_width_, 1);
}

void C_Directory::Set_cell_texts(int64_t position) {
    KX_NULL_RETURN();
    Ref<C_Paint_table> table = Table.Lock();
    Ref<C_Canvas> canvas = table->Canvas;
    const Str& name = Names.Get(position);
    const std::string_view n = name.View();
    const File_info_rec& item = Items.Get(position);
    DynAStr& cells = table->Row_texts;
    table->Emboss_offset = 0;
    table->Emboss_twice = 0;
    const bool folder = Is_folder_name(n);
    const bool link = (item.attributes & kAttr_link) != 0;
    if (folder) {
        cells.Append(Name_cell(n.substr(0, n.size() - 1), link));
        if (!Compact) cells.Append(Options.Dir_mark);
        Apply_folder_look();
    } else if (Compact) {
        cells.Append(Name_cell(n, link));
    } else {
        const size_t dot = Column_extension_dot(n, Options.Unfinished_extensions.View());
        if (dot == std::string_view::npos) {
            cells.Append(Name_cell(n, link));
            cells.Append(Str());
        } else {
            cells.Append(Name_cell(n.substr(0, dot), link));
            cells.Append(Visible_name(n.substr(dot + 1)));
        }
    }
    if (Compact) return;
    // A link whose target is not known yet has no size to show.
    const bool kind_unknown = (item.attributes & kAttr_kind_unknown) != 0;
    cells.Append(folder || kind_unknown ? Str() : Size_text(item.size));
    cells.Append(Date_text(item.modified, Date_time_now()));
}
