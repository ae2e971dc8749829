// The totals of the folder view's rows, kept from call to call: a listing
// that grows by a step a tick adds only the step's rows, so neither the
// status line nor the extension column walks a large folder's names at
// every tick (which made a first listing quadratic in its size).
#include "panel/directory_totals.h"

#include <algorithm>
#include <string_view>

#include "base/system/memory.h"

namespace {

// The extension column's text of a name: the folder mark, the extension, or
// nothing.
std::string_view Column_text(std::string_view n, std::string_view unfinished, std::string_view mark) {
    if (Is_folder_name(n)) return mark;
    const size_t dot = Column_extension_dot(n, unfinished);
    return dot == std::string_view::npos ? std::string_view() : n.substr(dot + 1);
}

}  // namespace

void C_Directory::Shown_totals_drop() {
    if (shown_totals_) shown_totals_->valid = false;
}

void C_Directory::Shown_totals_fit() {
    if (shown_totals_) Drop_spare_room(shown_totals_->counted);
}

// A replaced item moves the sizes by its change; its name, and so its
// column text, stays.
void C_Directory::Shown_totals_item_changed(int64_t position, const File_info_rec& before) {
    if (!shown_totals_ || !shown_totals_->valid) return;
    Shown_totals& t = *shown_totals_;
    if (position < 0 || position >= t.count || position >= Items.Count()) return;
    if (Is_folder_name(Names.Get(position).View())) return;
    const double by = Items.Get(position).size - before.size;
    t.all_files_size += by;
    const int64_t counted = t.counted[static_cast<size_t>(position)];
    const bool was_unknown = (before.attributes & kAttr_kind_unknown) != 0;
    const bool is_unknown = (Items.Get(position).attributes & kAttr_kind_unknown) != 0;
    // A link whose look answered "a file" (or was asked again) moves between the counts.
    if (was_unknown != is_unknown) {
        const int64_t sign = was_unknown ? 1 : -1;
        t.unknown -= sign * counted;
        t.files += sign * counted;
        t.files_size += sign * (was_unknown ? Items.Get(position).size : before.size) * counted;
        return;
    }
    if (!is_unknown) t.files_size += by * counted;
}

const C_Directory::Shown_totals& C_Directory::Totals() {
    if (!shown_totals_) shown_totals_ = std::make_shared<Shown_totals>();
    Shown_totals& t = *shown_totals_;
    const int64_t n = Names.Count();
    const std::string_view unfinished = Options.Unfinished_extensions.View();
    const std::string_view mark = Options.Dir_mark.View();
    const bool holds = t.valid && t.names == &Names.Kx_storage() && t.items == &Items.Kx_storage() && t.count <= n &&
                       t.count <= Items.Count() && (t.count == 0 || Names.Get(t.count - 1).View() == t.last_name) &&
                       t.unfinished == unfinished && t.mark == mark;
    const auto add_text = [&t](std::string_view text, int64_t by) {
        if (text.empty()) return;
        const auto [it, added] = t.exts.try_emplace(std::string(text), 0);
        it->second += by;
        if (added) t.by_length.emplace(text.size(), std::string(text));
        if (it->second <= 0) {
            t.by_length.erase({text.size(), it->first});
            t.exts.erase(it);
        }
    };
    const auto add_row = [&](int64_t p) {
        const std::string_view name = Names.Get(p).View();
        ++t.rows;
        if (Is_folder_name(name)) {
        } else if ((Items.Get(p).attributes & kAttr_kind_unknown) != 0) {
            ++t.unknown;
        } else {
            ++t.files;
            t.files_size += Items.Get(p).size;
        }
        add_text(Column_text(name, unfinished, mark), 1);
        ++t.counted[static_cast<size_t>(p)];
    };
    const auto afresh = [&] {
        t = Shown_totals();
        t.unfinished = std::string(unfinished);
        t.mark = std::string(mark);
    };
    if (!holds) afresh();
    const int64_t m = std::min(n, Items.Count());
    // Asked again with nothing changed (the status line asks several times a paint).
    const std::vector<int64_t>& rows = Visible.Kx_storage();
    if (holds && m == t.count && t.rows_list == &rows && t.rows_size == rows.size() && t.rows_edits == visible_edits_)
        return t;
    // Rows only appended (and sorted) since the last count: those are added,
    // the others are known counted.
    const Rows_growth& growth = rows_growth_;
    const bool grown = holds && t.rows_list == &rows && t.rows == static_cast<int64_t>(t.rows_size) && growth.list == &rows &&
                       growth.from_edits == t.rows_edits && growth.from_size == t.rows_size &&
                       growth.Extends(rows, visible_edits_, rows.size());
    const auto restart_growth = [&] {
        rows_growth_.valid = true;
        rows_growth_.list = &rows;
        rows_growth_.from_edits = rows_growth_.edits = visible_edits_;
        rows_growth_.from_size = rows.size();
        rows_growth_.added.clear();
    };
    t.rows_list = &rows;
    t.rows_size = rows.size();
    t.rows_edits = visible_edits_;
    // Names appended since: their sizes join the whole folder's.
    for (int64_t p = t.count; p < m; ++p)
        if (!Is_folder_name(Names.Get(p).View())) t.all_files_size += Items.Get(p).size;
    Reserve_room(t.counted);
    t.counted.resize(static_cast<size_t>(std::max<int64_t>(m, 0)), 0);
    t.names = &Names.Kx_storage();
    t.items = &Items.Kx_storage();
    t.count = m;
    t.last_name = m > 0 ? std::string(Names.Get(m - 1).View()) : std::string();
    t.valid = true;
    std::vector<int64_t> grown_rows;
    if (grown) grown_rows.swap(rows_growth_.added);
    restart_growth();
    if (grown) {
        bool fresh = true;
        for (const int64_t p : grown_rows)
            if (p >= 0 && p < m && t.counted[static_cast<size_t>(p)] != 0) fresh = false;
        if (fresh) {
            for (const int64_t p : grown_rows)
                if (p >= 0 && p < m) add_row(p);
            return t;
        }
    }
    // The rows: those counted before must all be there still (else the
    // totals are made again), the others are added.
    int64_t kept = 0;
    std::vector<int64_t> added;
    for (const int64_t p : rows) {
        if (p < 0 || p >= m) continue;  // no name: nothing to count
        if (t.counted[static_cast<size_t>(p)] != 0)
            ++kept;
        else
            added.push_back(p);
    }
    if (kept != t.rows) {
        const double all = t.all_files_size;
        afresh();
        t.counted.assign(static_cast<size_t>(m), 0);
        t.names = &Names.Kx_storage();
        t.items = &Items.Kx_storage();
        t.count = m;
        t.last_name = m > 0 ? std::string(Names.Get(m - 1).View()) : std::string();
        t.all_files_size = all;
        t.valid = true;
        t.rows_list = &rows;
        t.rows_size = rows.size();
        t.rows_edits = visible_edits_;
        for (const int64_t p : rows)
            if (p >= 0 && p < m) add_row(p);
        return t;
    }
    for (const int64_t p : added) add_row(p);
    return t;
}
