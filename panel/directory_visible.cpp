// Which items the panel shows: the hidden and system options, items this
// panel deleted, and the active filters; the letter key the filter bar files
// items under; and the visible rows with the list's line count and scroll.
#include <algorithm>
#include <bit>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/files/files.h"
#include "base/files/fs_helpers.h"
#include "base/system/memory.h"
#include "listing/path_is_dir.h"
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
    // A file is looked at with lstat alone; when the folder is reached
    // through a link nothing is asked here either (where it leads is not known).
    if (result && (item.attributes & kAttr_deleted_here) && !C_Cached_dir::Is_network_path(Path)) {
        const Str full = Path + name;
        if (folder) result = C_Path_is_dir::Path_is_dir(full);
        else if (const Entry_walk w = Entry_walk_no_follow(full.Text()); w != Entry_walk::kLink_on_path)
            result = w == Entry_walk::kFound;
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

// What the last whole update saw, and what the ticks changed since.
struct C_Directory::Rows_memo {
    bool valid = false;
    const void* names = nullptr;
    const void* items = nullptr;
    int64_t count = 0;
    std::string last_name;
    File_info_rec last_item;
    bool show_hidden = false, show_system = false, inverted = false, brackets = false, hieroglyphs = false;
    std::string path;
    std::vector<std::pair<uint8_t, std::string>> filters;
    std::vector<std::string> translations;
    // Visible as the update left it: its list, length, ends and the edit
    // count then. Rows a tick appended follow these; any other change of
    // the list moves the count (or its length or ends), so an idle tick
    // checks the rows in constant time.
    const void* rows_list = nullptr;
    size_t rows_count = 0;
    int64_t first_row = -1, last_row = -1;
    uint64_t visible_edits = 0;
    std::vector<uint8_t> shown;  // per position below count: a row
    bool keyed = false;          // every row's sort keys are made
    std::vector<int64_t> changed;  // positions whose items a tick replaced
};

namespace {

bool Same_item(const File_info_rec& a, const File_info_rec& b) {
    return a.attributes == b.attributes && std::bit_cast<uint64_t>(a.size) == std::bit_cast<uint64_t>(b.size) &&
           std::bit_cast<uint64_t>(a.modified.value) == std::bit_cast<uint64_t>(b.modified.value);
}

// Filters whose answer does not move with the clock.
bool Timeless_filter(uint8_t kind) {
    return kind == FILTER_DIRECTORY || kind == FILTER_LETTER || kind == FILTER_EXT || Is_size_kind(kind);
}

}  // namespace

void C_Directory::Remember_row_list() {
    Rows_memo& m = *rows_memo_;
    const std::vector<int64_t>& rows = Visible.Kx_storage();
    m.rows_list = &rows;
    m.rows_count = rows.size();
    m.first_row = rows.empty() ? -1 : rows.front();
    m.last_row = rows.empty() ? -1 : rows.back();
    m.visible_edits = visible_edits_;
}

namespace {

}  // namespace

void C_Directory::Rows_memo_item_changed(int64_t position) {
    if (rows_memo_ && rows_memo_->valid) rows_memo_->changed.push_back(position);
}

void C_Directory::Rows_memo_drop() {
    if (rows_memo_) rows_memo_->valid = false;
}

void C_Directory::Rows_memo_fit() {
    if (!rows_memo_) return;
    Drop_spare_room(rows_memo_->shown);
    Drop_spare_room(rows_memo_->changed);
}

// The sort keys were let go of: a tick's sort can no longer check only the
// keys its changes touched.
void C_Directory::Rows_memo_unkeyed() {
    if (rows_memo_) rows_memo_->keyed = false;
}

// The state the rows now answer to, kept for the next tick. Not kept while
// an answer may change with time alone (an age filter, an item deleted here
// whose file is looked for).
void C_Directory::Remember_rows(const std::vector<uint8_t>& passes, bool time_bound) {
    if (!rows_memo_) rows_memo_ = std::make_shared<Rows_memo>();
    Rows_memo& m = *rows_memo_;
    m.changed.clear();
    m.valid = false;
    if (time_bound || Names.Count() != Items.Count()) return;
    for (const St_filter_drawn__C_Directory& f : Active_filters)
        if (!Timeless_filter(f.Kind)) return;
    m.names = &Names.Kx_storage();
    m.items = &Items.Kx_storage();
    m.count = Names.Count();
    m.last_name = m.count > 0 ? std::string(Names.Get(m.count - 1).View()) : std::string();
    m.last_item = m.count > 0 ? Items.Get(m.count - 1) : File_info_rec();
    m.show_hidden = Options.Show_hidden;
    m.show_system = Options.Show_system;
    m.inverted = Filters_inverted;
    m.brackets = Options.Ignore_1st_square_brackets;
    m.hieroglyphs = Options.Use_hieroglyphs_in_filters;
    m.path = Path.Text();
    m.filters.clear();
    for (const St_filter_drawn__C_Directory& f : Active_filters) m.filters.emplace_back(f.Kind, f.Text.Text());
    m.translations.clear();
    for (const Str& t : Options.Translations) m.translations.emplace_back(t.View());
    Remember_row_list();
    m.shown = passes;
    m.valid = true;
}

// The tick's update from what it changed: the rows come out as the whole
// walk would leave them (rows that still pass in their order, then the
// positions that newly pass, ascending). False when the memo does not hold.
bool C_Directory::Update_visible_from_memo(Date_time now) {
    if (!rows_memo_ || !rows_memo_->valid) return false;
    Rows_memo& m = *rows_memo_;
    const int64_t n = Names.Count();
    if (m.names != &Names.Kx_storage() || m.items != &Items.Kx_storage() || n != Items.Count() || n < m.count)
        return false;
    if (m.count > 0 && (Names.Get(m.count - 1).View() != m.last_name || !Same_item(Items.Get(m.count - 1), m.last_item)))
        return false;
    if (m.show_hidden != Options.Show_hidden || m.show_system != Options.Show_system || m.inverted != Filters_inverted ||
        m.brackets != Options.Ignore_1st_square_brackets || m.hieroglyphs != Options.Use_hieroglyphs_in_filters ||
        m.path != Path.View() || m.filters.size() != static_cast<size_t>(Active_filters.Count()) ||
        m.translations.size() != static_cast<size_t>(Options.Translations.Count()))
        return false;
    for (size_t i = 0; i < m.filters.size(); ++i) {
        const St_filter_drawn__C_Directory& f = Active_filters.Get(static_cast<int64_t>(i));
        if (f.Kind != m.filters[i].first || f.Text.View() != m.filters[i].second) return false;
    }
    for (size_t i = 0; i < m.translations.size(); ++i)
        if (Options.Translations.Get(static_cast<int64_t>(i)).View() != m.translations[i]) return false;
    std::vector<int64_t>& rows = Visible.Kx_storage();
    if (m.rows_list != &rows || m.visible_edits != visible_edits_ || rows.size() < m.rows_count) return false;
    // The rows' growth goes on from the remembered rows only.
    Rows_growth& growth = rows_growth_;
    if (!growth.Extends(rows, visible_edits_, m.rows_count)) growth.valid = false;
    if (m.rows_count > 0 && (rows.front() != m.first_row || rows[m.rows_count - 1] != m.last_row)) return false;
    const auto deleted_here = [this](int64_t p) { return (Items.Get(p).attributes & kAttr_deleted_here) != 0; };
    // Positions to test again: those whose items changed, and the appended.
    std::vector<int64_t> todo;
    for (int64_t p : m.changed)
        if (p >= 0 && p < m.count) todo.push_back(p);
    std::sort(todo.begin(), todo.end());
    todo.erase(std::unique(todo.begin(), todo.end()), todo.end());
    for (int64_t p = m.count; p < n; ++p) todo.push_back(p);
    for (int64_t p : todo)
        if (deleted_here(p)) return false;
    std::vector<uint8_t>& shown = m.shown;
    Reserve_room(shown);
    shown.resize(static_cast<size_t>(n), 0);
    std::vector<uint8_t> passes_now(todo.size());
    bool drop = false;
    for (size_t k = 0; k < todo.size(); ++k) {
        passes_now[k] = Item_passes(now, todo[k]);
        if (todo[k] < m.count && shown[static_cast<size_t>(todo[k])] && !passes_now[k]) drop = true;
    }
    const auto passes_at = [&](int64_t p) {
        const auto it = std::lower_bound(todo.begin(), todo.end(), p);
        return it != todo.end() && *it == p ? passes_now[static_cast<size_t>(it - todo.begin())] != 0
                                            : shown[static_cast<size_t>(p)] != 0;
    };
    // Rows past the remembered ones: appended by the tick's merge.
    std::vector<uint8_t> in_rows(static_cast<size_t>(n - m.count), 0);
    bool tail_ok = true;
    for (size_t r = m.rows_count; r < rows.size() && tail_ok; ++r) {
        const int64_t p = rows[r];
        tail_ok = p >= m.count && p < n && !in_rows[static_cast<size_t>(p - m.count)] && passes_at(p);
        if (tail_ok) in_rows[static_cast<size_t>(p - m.count)] = 1;
    }
    if (!tail_ok) {
        growth.valid = false;
        return false;  // rows the whole walk must sort out
    }
    if (drop) {
        growth.valid = false;
        size_t out = 0;
        for (int64_t p : rows) {
            if (p < m.count && !passes_at(p)) {
                shown[static_cast<size_t>(p)] = 0;
                continue;
            }
            rows[out++] = p;
        }
        rows.resize(out);
        ++visible_edits_;
        Visible_changed = true;
    }
    for (int64_t p : todo) {
        const bool row = p < m.count ? shown[static_cast<size_t>(p)] != 0 : in_rows[static_cast<size_t>(p - m.count)] != 0;
        if (!row && passes_at(p)) {
            rows.push_back(p);
            Visible_changed = true;
        }
        shown[static_cast<size_t>(p)] = passes_at(p);
    }
    // Past half the rows, a walk of them costs no more than the list.
    if (growth.valid && growth.added.size() + (rows.size() - m.rows_count) > rows.size() / 2 + 1024) growth.valid = false;
    if (growth.valid) growth.added.insert(growth.added.end(), rows.begin() + static_cast<std::ptrdiff_t>(m.rows_count), rows.end());
    if (!growth.valid) growth.added.clear();
    return true;
}

void C_Directory::Update_visible_items() {
    KX_NULL_RETURN();
    try {
        Read_window_options();
        const Date_time now = Date_time_now();
        const int64_t n = Names.Count();
        // Taken before rows are dropped or appended.
        cursor_item_ = Cursor_item_to_keep();
        const bool from_memo = tick_update_ && Update_visible_from_memo(now);
        std::vector<uint8_t> passes;
        bool time_bound = false;
        std::vector<int64_t> keys_to_check;
        bool sorted_now = false;
        if (from_memo) {
            keys_to_check = std::move(rows_memo_->changed);
            for (int64_t p = rows_memo_->count; p < n; ++p) keys_to_check.push_back(p);
        } else {
            passes.resize(static_cast<size_t>(n));
            const bool network = C_Cached_dir::Is_network_path(Path);
            for (int64_t i = 0; i < n; ++i) {
                passes[static_cast<size_t>(i)] = Item_passes(now, i);
                if (!network && (Items.Get(i).attributes & kAttr_deleted_here)) time_bound = true;
            }
            // Rows that still pass keep their order; new ones go to the end for the sort.
            std::vector<uint8_t> shown(static_cast<size_t>(n), 0);
            std::vector<int64_t>& rows = Visible.Kx_storage();
            size_t out = 0;
            for (int64_t p : rows) {
                if (p < 0 || p >= n || !passes[static_cast<size_t>(p)] || shown[static_cast<size_t>(p)]) {
                    ++visible_edits_;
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
        }
        // The memo is kept before the columns are set up: their update of the
        // rows finds nothing changed.
        const auto remember = [&] {
            if (from_memo) {
                Rows_memo& m = *rows_memo_;
                m.changed.clear();
                m.count = n;
                m.last_name = n > 0 ? std::string(Names.Get(n - 1).View()) : std::string();
                m.last_item = n > 0 ? Items.Get(n - 1) : File_info_rec();
                Remember_row_list();
                m.keyed = m.keyed || sorted_now;
            } else {
                Remember_rows(passes, time_bound);
                rows_memo_->keyed = sorted_now;
            }
        };
        if (Visible.Count() == 0) {
            cursor_item_ = -1;
            remember();
            Setup_columns();
            return;
        }
        Ref<C_Paint_table> table = Table.Lock();
        const int64_t lines = Compact ? Rows_per_column() + 1 : Visible.Count();
        if (!table.Is_null() && table->Line_count() - (table->First_row_header ? 1 : 0) != lines)
            table->Set_line_count(lines);
        if (Visible_changed) {
            // The tick's update names the keys that may have changed, once
            // every row's keys are made.
            const bool keyed = from_memo && rows_memo_->keyed;
            keys_to_check_ = keyed ? &keys_to_check : nullptr;
            Sort(Visible.Count());
            keys_to_check_ = nullptr;
            sorted_now = true;
        }
        cursor_item_ = -1;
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
        remember();
        Setup_columns();
    } catch (const std::exception& e) {
        // Visible keeps the state reached; the next update walks it whole.
        keys_to_check_ = nullptr;
        cursor_item_ = -1;
        Rows_memo_drop();
        Error_log_add(e);
    }
}
