// The five row orders, folders first in each, and the description file that
// the order by description reads at every sort.
#include <algorithm>
#include <array>
#include <bit>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/files/descriptions.h"
#include "base/files/fs_helpers.h"
#include "base/text/text.h"
#include "draw/paint_table.h"
#include "panel/directory.h"

namespace {

int64_t Sign(double x) { return x < 0 ? -1 : (x > 0 ? 1 : 0); }  // NaN: 0

// Extension from the last "." with the dot, lower-cased; "" when none.
Str Ext_with_dot(std::string_view name) {
    const size_t dot = name.rfind('.');
    return dot == std::string_view::npos ? Str() : Str_lower(name.substr(dot));
}

bool Is_digit_or_cased(uint32_t c) { return (c >= '0' && c <= '9') || Char_lower(c) != Char_upper(c); }

// A key that starts with a bracketed prefix ("[2019] zeta") sorts by what follows it.
Str Skip_bracket_prefix(const Str& key) {
    const std::string_view k = key.View();
    if (k.empty() || k.front() != '[') return key;
    const size_t close = k.find(']');
    if (close == std::string_view::npos) return key;
    return C_Directory::Skip_to_alphanumeric(Str(k.substr(close + 1)));
}

// The code of a byte in a sort lead: the bytes common in lower-cased names
// (digits, letters, blanks and the usual marks) take one 6-bit code each;
// each run of other bytes between them takes one code followed by the
// byte's 7 bits. The codes rise with the bytes and none is a prefix of
// another, so coded texts order as the texts do. 0 is the end of a text,
// 63 a byte of 0x7F or more (which ends the coding).
struct Head_code {
    uint8_t code = 0;
    bool escaped = false;  // the byte's own 7 bits follow
};
constexpr uint64_t kHead_past_ascii = 63;
constexpr std::array<Head_code, 0x7F> kHead_codes = [] {
    std::array<Head_code, 0x7F> t{};
    constexpr std::string_view kCommon = " #&'()+,-.0123456789[]_abcdefghijklmnopqrstuvwxyz{}~";
    uint8_t code = 0;
    bool in_run = false;
    for (size_t b = 0; b < t.size(); ++b) {
        const bool common = kCommon.find(static_cast<char>(b)) != std::string_view::npos;
        if (common || !in_run) ++code;
        in_run = !common;
        t[b] = {code, !common};
    }
    return t;
}();
static_assert(kHead_codes[0x7E].code < kHead_past_ascii);

// The coded head of a text in the top 63 bits, zeros past its end (a text
// that runs out first is padded with the lowest value, as a prefix sorts
// first): two texts whose heads differ compare as their heads do. Texts
// may tie where they differ (past the head, or both past ASCII there), but
// never come out the wrong way round. A plain lower-case name's first ten
// characters fit whole.
uint64_t Head_of(std::string_view text) {
    uint64_t h = 0;
    int used = 0;  // bits of h, up to 63
    const auto put = [&h, &used](uint64_t value, int width) {
        const int room = 63 - used;
        if (width > room) {
            value >>= width - room;  // a cut code still orders by its leading bits
            width = room;
        }
        h = h << width | value;
        used += width;
    };
    for (size_t i = 0; i < text.size() && used < 63; ++i) {
        const auto b = static_cast<uint8_t>(text[i]);
        if (b >= kHead_codes.size()) {
            put(kHead_past_ascii, 6);
            break;
        }
        put(kHead_codes[b].code, 6);
        if (kHead_codes[b].escaped && used < 63) put(b, 7);
    }
    return used == 0 ? 0 : h << (64 - used);
}

// A double as a number whose order is the double's (zeros made one first).
uint64_t Ordered_bits(double x) {
    const uint64_t b = std::bit_cast<uint64_t>(x == 0 ? 0.0 : x);
    return (b >> 63) ? ~b : b | (uint64_t{1} << 63);
}

constexpr size_t kDescription_file_limit = 16u << 20;

// A row as a sort moves it: its lead (see Lead_of) and its position.
struct Lead_row {
    uint64_t lead;
    int64_t position;
};

// A stable merge of sorted rows [0, mid), with their leads side by side, and
// a sorted tail, in place into [0, mid + tail size): the tail's rows are
// placed from the back, each finding its place by a galloping search over
// the leads (the keys are read only where the leads tie), so a few new rows
// cost a few comparisons each and only the rows behind the first place
// move, once.
template <class Tie_less>
void Merge_sorted_tail(int64_t* r, uint64_t* l, size_t mid, const std::vector<Lead_row>& tail, Tie_less tie_less) {
    size_t a = mid;                  // the front's rows not yet moved: [0, a)
    size_t out = mid + tail.size();  // rows placed: [out, mid + tail size)
    for (size_t b = tail.size(); b-- > 0;) {
        const Lead_row v = tail[b];
        const auto before = [&](size_t i) { return v.lead != l[i] ? v.lead < l[i] : tie_less(v.position, r[i]); };
        // The front's rows not after v stay in front of it, as a stable
        // merge has it: the cut is the first row after v, in [lo, hi].
        size_t lo = a, hi = a, step = 1;
        while (lo > 0 && before(lo - 1)) {
            hi = lo - 1;
            lo = hi > step ? hi - step : 0;
            step *= 2;
        }
        size_t cut = lo;
        for (size_t n = hi - lo; n > 0;) {
            const size_t half = n / 2;
            if (before(cut + half)) {
                n = half;
            } else {
                cut += half + 1;
                n -= half + 1;
            }
        }
        std::move_backward(r + cut, r + a, r + out);
        std::move_backward(l + cut, l + a, l + out);
        out -= a - cut;
        --out;
        r[out] = v.position;
        l[out] = v.lead;
        a = cut;
    }
}

}  // namespace

// Tells one list of rows from another: each row is mixed (splitmix64) into
// a running product, so a moved, changed or swapped row changes the result.
uint64_t C_Directory::Rows_fingerprint(const int64_t* rows, size_t count) {
    uint64_t h = count;
    for (size_t i = 0; i < count; ++i) {
        uint64_t z = static_cast<uint64_t>(rows[i]) + 0x9E3779B97F4A7C15ull * (i + 1);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        h = (h ^ (z ^ (z >> 31))) * 0x100000001B3ull;
    }
    return h;
}

Str C_Directory::Name_key(const Str& name) {
    const std::string_view n = name.View();
    const size_t dot = n.rfind('.');
    return Str_lower(dot == std::string_view::npos ? n : n.substr(0, dot));
}

Str C_Directory::Skip_to_alphanumeric(const Str& text) {
    std::string_view t = text.View();
    while (!t.empty() && static_cast<unsigned char>(t.front()) < 33) t.remove_prefix(1);
    while (!t.empty() && static_cast<unsigned char>(t.back()) < 33) t.remove_suffix(1);
    for (int32_t at = 0; at < static_cast<int32_t>(t.size());) {
        int32_t len = 0;
        const uint32_t c = Utf8_decode_at(t, at, &len);
        if (Is_digit_or_cased(c)) return Str(t.substr(static_cast<size_t>(at)));
        at += len > 0 ? len : 1;
    }
    return Str(t);
}

int64_t C_Directory::Compare_keys(const Str& a, const Str& b) {
    // Byte order of UTF-8 is code-point order; a prefix sorts first.
    const int c = a.View().compare(b.View());
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

// Keys are made once per name, and a list that is already in order but for
// rows appended since (a listing that grows tick by tick) only sorts the new
// rows and merges them in. The rows the last sort ordered are not compared
// again while they stand unchanged in front and no key changed since. The
// order is total, so the result is the one a full sort gives. A tick's sort
// costs what the tick added: the rows in front are known unchanged from the
// edit count, not read again.
void C_Directory::Sort(int64_t count) {
    KX_NULL_RETURN();
    std::vector<int64_t>& rows = Visible.Kx_storage();
    const size_t end = static_cast<size_t>(std::clamp<int64_t>(count, 0, static_cast<int64_t>(rows.size())));
    const int64_t n = Names.Count();
    const size_t known = sorted_.count;
    // Only a tick's update (it names the keys to check) vouches that rows
    // changed by nothing but appends while the edit count stood still; any
    // other caller may have moved rows by hand.
    const bool front_unchanged = keys_to_check_ != nullptr && sorted_.list == &rows &&
                                 sorted_.edits == visible_edits_ && known <= end && sorted_.names <= n &&
                                 row_flags_.size() == static_cast<size_t>(sorted_.names);
    sorted_.list = nullptr;  // until this sort is through
    Visible_changed = false;
    // A sort that gets through moves rows only: the rows' growth holds on.
    const bool growth_holds = rows_growth_.Extends(rows, visible_edits_, rows.size());
    rows_growth_.valid = false;
    ++visible_edits_;
    const int64_t selected_row = Selected.Count() > 0 ? Visible.Index_of(Selected.Get(0)) : -1;
    Sort_order_used = Sort_order;
    Sort_descending_used = Sort_descending;
    Read_window_options();
    if (Sort_order_used == BY_DESCR) Load_descriptions();
    // Per position, whether it is a row. A row outside Names would have no
    // keys: rows are positions, checked once here (the ones in front were
    // checked by the sort that left them).
    std::vector<uint8_t>& keyed = row_flags_;
    size_t check_from = known;
    if (front_unchanged) {
        keyed.resize(static_cast<size_t>(n), 0);
    } else {
        keyed.assign(static_cast<size_t>(n), 0);
        check_from = 0;
    }
    for (size_t r = check_from; r < end; ++r) {
        if (rows[r] < 0 || rows[r] >= n) return;
        keyed[static_cast<size_t>(rows[r])] = 1;
    }
    if (keys_to_check_ != nullptr) {
        // A refresh tick names the positions whose names or items it changed;
        // the other rows' keys stand as made.
        for (int64_t p : *keys_to_check_)
            if (p >= 0 && p < n && keyed[static_cast<size_t>(p)]) Sort_keys_of(p);
    } else {
        // Keys in position order: the names and items are read in memory order.
        for (int64_t p = 0; p < n; ++p)
            if (keyed[static_cast<size_t>(p)]) Sort_keys_of(p);
    }
    const bool same_way = sorted_.order == Sort_order_used && sorted_.descending == Sort_descending_used &&
                          sorted_.brackets == Options.Ignore_1st_square_brackets && Sort_order_used != BY_DESCR &&
                          sorted_.keys_changed == keys_changed_;
    // The rows the last sort left stand in front, in order, their keys as
    // they were: so do their leads.
    const bool front_sorted =
        same_way && known > 0 && known <= end &&
        (front_unchanged || (sorted_.fingerprint_made && Rows_fingerprint(rows.data(), known) == sorted_.fingerprint));
    Make_row_leads(rows, end, keyed, front_sorted ? known : 0);
    int64_t* const r = rows.data();
    uint64_t* const lead = sort_leads_.data();
    const auto tie_less = [this](int64_t a, int64_t b) { return Compare_positions(a, b) < 0; };
    // The first row out of order, from the last of the front on.
    size_t sorted_end = front_sorted ? known : 1;
    while (sorted_end < end &&
           (lead[sorted_end] != lead[sorted_end - 1] ? lead[sorted_end] > lead[sorted_end - 1]
                                                     : !tie_less(r[sorted_end], r[sorted_end - 1])))
        ++sorted_end;
    sorted_end = std::min(sorted_end, end);
    if (sorted_end != end && end - sorted_end > end / 2) {
        Sort_rows_whole(rows, end);
    } else if (sorted_end != end) {
        std::vector<Lead_row> tail(end - sorted_end);
        for (size_t k = 0; k < tail.size(); ++k) tail[k] = {lead[sorted_end + k], r[sorted_end + k]};
        std::sort(tail.begin(), tail.end(), [&tie_less](const Lead_row& x, const Lead_row& y) {
            return x.lead != y.lead ? x.lead < y.lead : tie_less(x.position, y.position);
        });
        Merge_sorted_tail(r, lead, sorted_end, tail, tie_less);
    }
    sorted_.count = end;
    // The next tick's sort goes by the edit count; a fingerprint, a pass over
    // all rows, is only made for the sorts that must check the rows by it.
    sorted_.fingerprint_made = keys_to_check_ == nullptr;
    if (sorted_.fingerprint_made) sorted_.fingerprint = Rows_fingerprint(rows.data(), end);
    sorted_.order = Sort_order_used;
    sorted_.descending = Sort_descending_used;
    sorted_.brackets = Options.Ignore_1st_square_brackets;
    sorted_.keys_changed = keys_changed_;
    sorted_.list = &rows;
    sorted_.edits = visible_edits_;
    sorted_.names = n;
    if (growth_holds) {
        rows_growth_.valid = true;
        rows_growth_.edits = visible_edits_;
    }
    if (selected_row >= 0 && Visible.Index_of(Selected.Get(0)) != selected_row && !Keep_end_in_view && !User_scrolled)
        Scroll_to_selected();
    else
        Keep_cursor_on_item();
}

int64_t C_Directory::Cursor_item_to_keep() {
    if (!tick_update_ || !listed_whole_ || Compact) return -1;
    const Ref<C_Paint_table> table = Table.Lock();
    const int64_t line = table.Is_null() ? -1 : table->Current_line();
    return line >= 0 && line < Visible.Count() ? Visible.Get(line) : -1;
}

// The tick's sort moved the cursor's item: the cursor goes with it, and the
// view follows when the item went below the shown lines.
void C_Directory::Keep_cursor_on_item() {
    if (cursor_item_ < 0) return;
    const Ref<C_Paint_table> table = Table.Lock();
    const int64_t row = Visible.Index_of(cursor_item_);
    if (table.Is_null() || row < 0 || row == table->Current_line()) return;
    const int64_t was = table->Current_line();
    const int64_t first = table->First_visible_line();
    const int64_t shown = table->Visible_line_count();
    table->Set_current_line(row);
    if (!User_scrolled && shown > 0 && was >= first && was < first + shown && row >= first + shown) {
        table->Set_first_visible_line(row - shown + 1);
        Window_repaint(Str("EDITOR"));
    }
}

// Most of the order in one number, so that sorting and merging compare
// numbers held side by side and read the keys only on ties: folders first,
// then the order's leading key (the coded head of a text, or a size or
// date), turned for a descending order. Equal numbers say nothing; unequal
// ones order as Compare_positions does. A NaN size or date compares equal
// to everything: then every lead is 0 (leads_usable_ turns false).
uint64_t C_Directory::Lead_of(int64_t p) {
    const Name_sort_keys& k = sort_keys_[static_cast<size_t>(p)];
    uint64_t v = 0;
    switch (Sort_order_used) {
        case BY_NAME: v = Options.Ignore_1st_square_brackets ? 0 : Head_of(k.Key(Names.Get(p).View())); break;
        case BY_EXT: v = Head_of(k.Ext(Names.Get(p).View())); break;
        case BY_SIZE:
        case BY_DATE: {
            const File_info_rec& item = Items.Get(p);
            const double x = Sort_order_used == BY_SIZE ? item.size : item.modified.value;
            if (x != x) leads_usable_ = false;
            v = Ordered_bits(x);
            break;
        }
        default: break;
    }
    if (Sort_descending_used) v = ~v;
    const uint64_t file = Is_folder_name(Names.Get(p).View()) ? 0 : 1;
    return file << 63 | v >> 1;
}

// The leads of rows [0, end), in row order. The first `kept` rows are the
// ones the last sort left, in the same order and way: their leads stand
// and only the rows after them get theirs. Otherwise all are made, in
// position order (the names and keys are read in memory order).
void C_Directory::Make_row_leads(const std::vector<int64_t>& rows, size_t end, const std::vector<uint8_t>& keyed,
                                 size_t kept) {
    const uint32_t way = 1u << 16 | static_cast<uint32_t>(Sort_order_used) |
                         static_cast<uint32_t>(Sort_descending_used) << 8 |
                         static_cast<uint32_t>(Options.Ignore_1st_square_brackets) << 9;
    if (way != leads_way_ || !leads_usable_ || sort_leads_.size() < kept) kept = 0;
    leads_way_ = way;
    sort_leads_.resize(end);
    if (kept > 0) {
        for (size_t r = kept; r < end; ++r) sort_leads_[r] = Lead_of(rows[r]);
    } else {
        leads_usable_ = true;
        std::vector<uint64_t> by_position(keyed.size(), 0);
        for (size_t p = 0; p < keyed.size(); ++p)
            if (keyed[p]) by_position[p] = Lead_of(static_cast<int64_t>(p));
        for (size_t r = 0; r < end; ++r) sort_leads_[r] = by_position[static_cast<size_t>(rows[r])];
    }
    if (!leads_usable_) std::fill(sort_leads_.begin(), sort_leads_.end(), 0);
}

// A sort of all rows: pairs of lead and position side by side.
void C_Directory::Sort_rows_whole(std::vector<int64_t>& rows, size_t end) {
    std::vector<Lead_row> sorted(end);
    for (size_t r = 0; r < end; ++r) sorted[r] = {sort_leads_[r], rows[r]};
    std::sort(sorted.begin(), sorted.end(), [this](const Lead_row& a, const Lead_row& b) {
        if (a.lead != b.lead) return a.lead < b.lead;
        return Compare_positions(a.position, b.position) < 0;
    });
    for (size_t r = 0; r < end; ++r) {
        rows[r] = sorted[r].position;
        sort_leads_[r] = sorted[r].lead;
    }
}

namespace {

uint64_t Mix(uint64_t z) {
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// What a position's keys were made from: its name, size and date. Never 0,
// which marks keys not made.
uint64_t Keys_made_from(std::string_view name, uint64_t size_bits, uint64_t modified_bits) {
    return Mix(Mix(std::hash<std::string_view>()(name) ^ size_bits) ^ modified_bits) | 1;
}

// The first bytes of a name too long to key whole, cut before a character.
std::string_view Keyed_part(std::string_view name) {
    if (name.size() <= Name_sort_keys::kName_limit) return name;
    size_t cut = Name_sort_keys::kName_limit;
    while (cut > 0 && (static_cast<uint8_t>(name[cut]) & 0xC0) == 0x80) --cut;
    return name.substr(0, cut);
}

}  // namespace

const Name_sort_keys& C_Directory::Sort_keys_of(int64_t position) {
    static const Name_sort_keys kNone;
    if (position < 0 || position >= Names.Count()) return kNone;
    if (sort_keys_.size() < static_cast<size_t>(Names.Count())) sort_keys_.resize(static_cast<size_t>(Names.Count()));
    Name_sort_keys& k = sort_keys_[static_cast<size_t>(position)];
    uint64_t size_bits = 0, modified_bits = 0;
    if (position < Items.Count()) {
        const File_info_rec& item = Items.Get(position);
        size_bits = std::bit_cast<uint64_t>(item.size);
        modified_bits = std::bit_cast<uint64_t>(item.modified.value);
    }
    const uint64_t made_from = Keys_made_from(Names.Get(position).View(), size_bits, modified_bits);
    if (k.made_from == made_from) return k;
    // Another name, size or date under keys made before: a sort no longer
    // trusts the order it left.
    if (k.made_from != 0) ++keys_changed_;
    k.made_from = made_from;
    const std::string_view name = Keyed_part(Names.Get(position).View());
    // A plain ASCII name without a leading "[" (most names): its key and
    // extension are the two parts of its lower case, made in one pass.
    if ((name.empty() || name.front() != '[') &&
        std::all_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
        const size_t dot = name.rfind('.');
        const size_t key_to = dot == std::string_view::npos ? name.size() : dot;
        k.lower_to = k.text_to = static_cast<uint16_t>(name.size());
        k.key_from = 0;
        k.ext_from = static_cast<uint16_t>(key_to);
        k.bracket_from = 0;
        k.bracket_to = static_cast<uint16_t>(key_to);
        k.text.reset();
        if (std::any_of(name.begin(), name.end(), [](char c) { return c >= 'A' && c <= 'Z'; })) {
            k.text = std::make_unique<char[]>(name.size());
            for (size_t i = 0; i < name.size(); ++i) {
                const char c = name[i];
                k.text[i] = c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
            }
        }
        return k;
    }
    const Str lower = Str_lower(name);
    const Str key = Name_key(Str(name));
    const Str ext = Ext_with_dot(name);
    const std::string_view lv = lower.View(), kv = key.View(), ev = ext.View();
    const bool parts = lv.size() == kv.size() + ev.size() && lv.starts_with(kv) && lv.ends_with(ev);
    // At most three texts of a cut name's lower case: within 16 bits.
    k.lower_to = static_cast<uint16_t>(lv.size());
    k.key_from = parts ? 0 : k.lower_to;
    k.ext_from = static_cast<uint16_t>(k.key_from + kv.size());
    k.text_to = static_cast<uint16_t>(k.ext_from + ev.size());
    k.text.reset();
    if (!parts || lv != name) {
        k.text = std::make_unique<char[]>(k.text_to);
        std::copy(lv.begin(), lv.end(), k.text.get());
        if (!parts) {
            std::copy(kv.begin(), kv.end(), k.text.get() + k.key_from);
            std::copy(ev.begin(), ev.end(), k.text.get() + k.ext_from);
        }
    }
    // What follows a bracketed prefix is a part of the key (trimmed at both
    // ends): any place of the same bytes in the key serves.
    const Str bracket = Skip_bracket_prefix(key);
    const size_t at = key.View().find(bracket.View());
    const bool found = at != std::string_view::npos;
    k.bracket_from = static_cast<uint16_t>(k.key_from + (found ? at : 0));
    k.bracket_to = static_cast<uint16_t>(k.bracket_from + (found ? bracket.View().size() : 0));
    return k;
}

// A whole listing keeps no sort state at rest (about 41 bytes a name in
// keys, leads and flags): a later sort makes the keys of every row again,
// in position order, and finds the rows already in order but for its
// changes, a pass rather than a full sort.
void C_Directory::Drop_sort_keys() {
    std::deque<Name_sort_keys>().swap(sort_keys_);
    std::vector<uint64_t>().swap(sort_leads_);
    std::vector<uint8_t>().swap(row_flags_);
    sorted_.Clear();
    Rows_memo_unkeyed();
}

int64_t C_Directory::Compare_positions(int64_t pa, int64_t pb) {
    const Name_sort_keys& a = sort_keys_[static_cast<size_t>(pa)];
    const Name_sort_keys& b = sort_keys_[static_cast<size_t>(pb)];
    const std::string_view na = Names.Get(pa).View(), nb = Names.Get(pb).View();
    const bool fa = Is_folder_name(na), fb = Is_folder_name(nb);
    if (fa && !fb) return -1;
    if (!fa && fb) return 1;
    const auto cmp = [](std::string_view x, std::string_view y) -> int64_t {
        const int c = x.compare(y);
        return c < 0 ? -1 : (c > 0 ? 1 : 0);
    };
    int64_t r = 0;
    switch (Sort_order_used) {
        case BY_NAME:
            if (Options.Ignore_1st_square_brackets) r = cmp(a.Bracket_key(na), b.Bracket_key(nb));
            if (r == 0) r = cmp(a.Key(na), b.Key(nb));
            break;
        case BY_EXT: r = cmp(a.Ext(na), b.Ext(nb)); break;
        case BY_SIZE: r = Sign(Items.Get(pa).size - Items.Get(pb).size); break;
        case BY_DATE: r = Sign(Items.Get(pa).modified.value - Items.Get(pb).modified.value); break;
        case BY_DESCR: r = cmp(Descriptions.Get(pa).View(), Descriptions.Get(pb).View()); break;
        default: break;
    }
    if (r == 0) r = cmp(a.Lower(na), b.Lower(nb));
    if (r == 0) r = cmp(na, nb);
    return Sort_descending_used ? -r : r;
}

int64_t C_Directory::Compare(int64_t i, int64_t j) {
    KX_NULL_RETURN(0);
    const int64_t pa = Visible.Get(i), pb = Visible.Get(j);
    if (pa < 0 || pb < 0 || pa >= Names.Count() || pb >= Names.Count()) return 0;
    Sort_keys_of(pa);
    Sort_keys_of(pb);
    return Compare_positions(pa, pb);
}

void C_Directory::Swap(int64_t i, int64_t j) {
    KX_NULL_RETURN();
    ++visible_edits_;
    Visible.Swap(i, j);
}

void C_Directory::Set_sort_order(uint8_t order) {
    KX_NULL_RETURN();
    Sort_order = order;
    Sort(Visible.Count());
    Window_repaint(Str("EDITOR"));
    Window_save_settings();
}

void C_Directory::Set_sort_descending(bool descending) {
    KX_NULL_RETURN();
    Sort_descending = descending;
    Sort(Visible.Count());
    Window_repaint(Str("EDITOR"));
}

// Lines "name description" or "\"name with blanks\" description"; a line
// that begins with a blank or a tab continues the one before and is skipped.
// A later entry for an item overwrites an earlier one.
void C_Directory::Take_description_text() {
    KX_NULL_RETURN();
    Job_budget budget(5);
    bool changed = false;
    Descr_read_job.Drain(budget, [&](Job_result<std::string>& r) {
        changed = changed || Descr_read_folder != Path || r.value != Descr_read_text;
        Descr_read_folder = Path;
        Descr_read_text = std::move(r.value);
    });
    if (!changed || Sort_order_used != BY_DESCR) return;
    Sort(Visible.Count());
    Window_repaint(Str("EDITOR"));
}

void C_Directory::Load_descriptions() {
    KX_NULL_RETURN();
    Description_lines.Clear();
    // A network or CD file system: its items go by name.
    const bool may_read = !C_Cached_dir::Is_network_path(Path);
    if (may_read && Descr_read_job.Is_finished()) {
        const std::string folder = Path.Text(), language = Options.Language.Text();
        const std::string own = folder + "description." + language, ion = folder + "descript.ion";
        // On the lane of either file: one linked onto a mount holds that mount's lane.
        Descr_read_job = Job<std::string>::Start(Job_lane_of_paths(own, ion), [folder, language](Job_context<std::string>& c) {
            c.Post(Description_text_of_folder(folder, language, kDescription_file_limit));
        });
    }
    const std::string text = may_read && Descr_read_folder == Path ? Descr_read_text : std::string();
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string_view line(text.data() + start, end - start);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        Description_lines.Append(Str(line));
        start = end + 1;
    }

    const int64_t n = Names.Count();
    std::vector<Str> keys(static_cast<size_t>(n));
    for (const Str& l : Description_lines) {
        const std::string_view line = l.View();
        if (Str_trim(line).View().empty() || line.front() == ' ' || line.front() == '\t') continue;
        std::string name, rest;
        if (line.front() == '"') {
            const size_t close = line.find('"', 1);
            if (close == std::string_view::npos) continue;
            name = std::string(line.substr(1, close - 1));
            rest = std::string(line.substr(close + 1));
        } else {
            std::string flat(line);
            for (char& c : flat)
                if (c == '\t') c = ' ';
            const size_t blank = flat.find(' ');
            name = flat.substr(0, blank);
            rest = blank == std::string::npos ? std::string() : flat.substr(blank);
        }
        int64_t p = Position_of(Str(name));
        if (p < 0) p = Position_of(Str(name + "/"));
        if (p >= 0) keys[static_cast<size_t>(p)] = Str_trim(rest);
    }
    Descriptions.Clear();
    for (int64_t i = 0; i < n; ++i) {
        const Str& k = keys[static_cast<size_t>(i)];
        Descriptions.Append(Str_lower(k.View().empty() ? Names.Get(i).View() : k.View()));
    }
}
