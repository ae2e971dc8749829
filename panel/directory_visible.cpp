// Which items the panel shows: the hidden and system options, items this
// panel deleted, and the active filters; the letter key the filter bar files
// items under; and the visible rows with the list's line count and scroll.
#include <string_view>
#include <vector>

#include "base/files/files.h"
#include "mainwin/path_is_dir.h"
#include "panel/directory.h"
#include "panel/filter_classes.h"
#include "runtime/exceptions.h"

using namespace kx_filters;

bool C_Directory::Item_passes(Date_time now, int64_t position) {
    KX_NULL_RETURN(false);
    const Str& name = Names.Get(position);
    const bool folder = Is_folder_name(name.View());
    const File_info_rec& item = Items.Get(position);
    bool result = true;
    if (item.attributes & kAttr_hidden) result = Options.Show_hidden;
    if (item.attributes & kAttr_system) result = result && Options.Show_system;
    // Not asked on a network or CD file system, where the question could
    // block the window: the cache's pass drops the item once it is gone.
    if (result && (item.attributes & kAttr_deleted_here) && !C_Cached_dir::Is_network_path(Path)) {
        const Str full = Path + name;
        result = folder ? C_Path_is_dir::Path_is_dir(full) : File_exists(full);
    }
    if (!result) return false;
    for (const St_filter_drawn__C_Directory& f : Active_filters) {
        bool condition = false;
        switch (f.Kind) {
            case FILTER_DIRECTORY: condition = folder; break;
            case FILTER_LETTER: {
                const Str key = Letter_key(name);
                condition = key == f.Text || Translate_letter(key) == f.Text;
                break;
            }
            case FILTER_EXT:
                if (folder) return false;
                condition = Ext_lower(name.View()) == f.Text;
                break;
            default:
                if (Is_size_kind(f.Kind)) {
                    if (folder) continue;
                    condition = Size_in_class(f.Kind, item.size);
                } else {
                    condition = Age_in_class(f.Kind, item.modified, now);
                }
        }
        result = result && (Inverts(f.Kind) && Filters_inverted ? !condition : condition);
    }
    return result;
}

Str C_Directory::Letter_key(const Str& name) {
    KX_NULL_RETURN(Str("-"));
    std::string_view text = name.View();
    if (Options.Ignore_1st_square_brackets && !text.empty() && text.front() == '[') {
        const size_t close = text.find(']');
        if (close != std::string_view::npos) text.remove_prefix(close + 1);
    }
    Str key;
    for (int32_t at = 0; at < static_cast<int32_t>(text.size());) {
        int32_t len = 0;
        const uint32_t c = Utf8_decode_at(text, at, &len);
        if (len <= 0) len = 1;
        const std::string_view ch = text.substr(static_cast<size_t>(at), static_cast<size_t>(len));
        if (Char_lower(c) != Char_upper(c)) {
            key = Str_upper(ch);
        } else if ((Options.Use_hieroglyphs_in_filters && c >= 1280) || (c >= '0' && c <= '9')) {
            key = Str(ch);
        }
        if (!key.View().empty()) break;
        at += len;
    }
    if (key.View().empty()) return Str("-");
    for (const Str& entry : Options.Translations)
        if (Second_char(entry.View()) == key) return First_char(entry.View());
    return key;
}

// The plain Latin capitals are never translated: a translation files other
// letters under them, not the other way round.
Str C_Directory::Translate_letter(const Str& key) {
    KX_NULL_RETURN(Str());
    const std::string_view k = key.View();
    if (k.size() == 1 && k[0] >= 'A' && k[0] <= 'Z') return Str();
    for (const Str& entry : Options.Translations)
        if (Second_char(entry.View()) == key) return First_char(entry.View());
    return Str();
}

void C_Directory::Update_visible_items() {
    KX_NULL_RETURN();
    try {
        Read_window_options();
        const Date_time now = Date_time_now();
        const int64_t n = Names.Count();
        std::vector<uint8_t> passes(static_cast<size_t>(n));
        for (int64_t i = 0; i < n; ++i) passes[static_cast<size_t>(i)] = Item_passes(now, i);
        // Rows that still pass keep their order; new ones go to the end for the sort.
        std::vector<uint8_t> shown(static_cast<size_t>(n), 0);
        std::vector<int64_t>& rows = Visible.Kx_storage();
        size_t out = 0;
        for (int64_t p : rows) {
            if (p < 0 || p >= n || !passes[static_cast<size_t>(p)] || shown[static_cast<size_t>(p)]) {
                Visible_changed = true;
                continue;
            }
            shown[static_cast<size_t>(p)] = 1;
            rows[out++] = p;
        }
        rows.resize(out);
        for (int64_t i = 0; i < n; ++i) {
            if (passes[static_cast<size_t>(i)] && !shown[static_cast<size_t>(i)]) {
                rows.push_back(i);
                Visible_changed = true;
            }
        }
        if (Visible.Count() == 0) {
            Setup_columns();
            return;
        }
        Ref<C_Paint_table> table = Table.Lock();
        const int64_t lines = Compact ? Rows_per_column() + 1 : Visible.Count();
        if (!table.Is_null() && table->Line_count() - (table->First_row_header ? 1 : 0) != lines)
            table->Set_line_count(lines);
        if (Visible_changed) Sort(Visible.Count());
        if (!User_scrolled && !table.Is_null()) {
            const int64_t shown_lines = table->Visible_line_count();
            const int64_t first = table->First_visible_line();
            const int64_t per_column = Rows_per_column();
            if (Keep_end_in_view && Selected.Count() == 0) {
                const int64_t end_row = lines - shown_lines - 1;
                Scroll_to_top_row(true, Sort_descending ? 0 : (end_row > 0 ? end_row : 0));
            } else if (shown_lines >= per_column && Selected.Count() == 0) {
                Scroll_to_top_row(true, 0);
            } else if (first + shown_lines - 1 > per_column + 1) {
                const int64_t top = per_column - shown_lines + 1;
                Scroll_to_top_row(true, top > 0 ? top : 0);
            }
        }
        Setup_columns();
    } catch (const std::exception& e) {
        // Visible keeps the state reached.
        Error_log_add(e);
    }
}
