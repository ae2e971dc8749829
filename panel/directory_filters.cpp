// The filter bar's model: the buttons computed from the folder's items, the
// active filters a click switches, and the numbers drawn on the buttons.
#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "base/files/files.h"
#include "base/text/ui_texts.h"
#include "panel/directory.h"
#include "panel/filter_classes.h"
#include "runtime/exceptions.h"

using namespace kx_filters;

namespace {

constexpr int64_t kMax_ext_chars = 12;

St_filter_drawn__C_Directory Button(uint8_t kind, const Str& text = Str()) {
    St_filter_drawn__C_Directory b;
    b.Kind = kind;
    b.Text = text;
    return b;
}

// The first byte of a character's UTF-8 form orders the letters.
uint8_t Lead_byte(std::string_view ch) { return ch.empty() ? 0 : static_cast<uint8_t>(ch.front()); }

// The extension as the counts compare it: Path_ext less its first character.
std::string_view Count_ext(std::string_view name) {
    const size_t slash = name.rfind('/');
    const size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return {};
    return name.substr(dot + 1);
}

}  // namespace

int64_t C_Directory::Lowest_char_index(std::string_view text) {
    int64_t best = 0;
    uint8_t lowest = 0;
    int64_t index = 0;
    for (int32_t at = 0; at < static_cast<int32_t>(text.size()); ++index) {
        int32_t len = 0;
        Utf8_decode_at(text, at, &len);
        if (len <= 0) len = 1;
        const uint8_t b = static_cast<uint8_t>(text[static_cast<size_t>(at)]);
        if (index == 0 || b < lowest) {
            lowest = b;
            best = index;
        }
        at += len;
    }
    return best;
}

bool C_Directory::Is_filter_active(const St_filter_drawn__C_Directory& filter) {
    KX_NULL_RETURN(false);
    for (const St_filter_drawn__C_Directory& f : Active_filters)
        if (Same_filter(f, filter)) return true;
    return false;
}

int64_t C_Directory::Find_filter_button(const St_filter_drawn__C_Directory& filter) {
    KX_NULL_RETURN(-1);
    for (int64_t i = 0; i < Filter_buttons.Count(); ++i)
        if (Same_filter(Filter_buttons.Get(i), filter)) return i;
    return -1;
}

// ---- The walk over the items

// What a walk over the items found, kept so that a refresh that only appended
// names walks just those. Age classes move with the clock: the classes are
// counted at `now_ms`, and `age_until_ms` is the first moment a counted item
// leaves its class, after which everything is walked again.
struct C_Directory::Filter_tally {
    // The walk covered positions [0, count) of these lists, the last with this name.
    const void* names = nullptr;
    const void* items = nullptr;
    int64_t count = 0;
    std::string last_name;
    bool valid = false;
    // What the letter keys depend on.
    bool brackets = false, hieroglyphs = false;
    std::vector<std::string> translations;
    Date_time counted_at;  // when the classes were counted
    double age_until_ms = 0;
    int64_t folders = 0;
    // Items that aren't folders per size class (3 to 6) and age class (0, 7 to 10).
    int64_t classes[11] = {};
    // Letters and extensions in the order first met, and as sets.
    std::vector<Str> letters;
    std::unordered_set<std::string> letter_seen;
    std::vector<Str> exts;
    std::unordered_set<std::string> ext_seen;
};

namespace {

// The first moment after `now` at which an item of this age class leaves it
// (the classes only widen as time goes on; an item older than a year stays so).
double Age_class_until(uint8_t age, Date_time modified, Date_time now) {
    const double m = Date_time_to_ms(modified), t = Date_time_to_ms(now);
    const auto months_until = [&](int64_t months, double fewest_days) {
        // Within the fewest days the class holds; past them only the calendar knows.
        if (m + fewest_days * kMs_per_day >= t) return m + fewest_days * kMs_per_day;
        return Date_time_to_ms(Date_time_add_months(modified, months));
    };
    switch (age) {
        case FILTER_TODAY: return m + 24 * 3600000.0;
        case FILTER_THIS_WEEK: return Date_time_to_ms(Date_time_add_days(modified, 7.0));
        case FILTER_THIS_MONTH: return months_until(1, 28);
        case FILTER_THIS_YEAR: return months_until(12, 365);
        default: return std::numeric_limits<double>::infinity();
    }
}

}  // namespace

C_Directory::Filter_tally& C_Directory::Tally() {
    if (!filter_tally_) filter_tally_ = std::make_shared<Filter_tally>();
    return *filter_tally_;
}

void C_Directory::Filter_tally_drop() {
    if (filter_tally_) filter_tally_->valid = false;
}

// Whether the tally still describes the first `count` names: the same lists,
// only grown, the same options, and no counted item past its age class.
bool C_Directory::Filter_tally_holds(Date_time now) {
    if (!filter_tally_ || !filter_tally_->valid) return false;
    const Filter_tally& t = *filter_tally_;
    const double now_ms = Date_time_to_ms(now);
    if (t.names != &Names.Kx_storage() || t.items != &Items.Kx_storage() || t.count > Names.Count() ||
        t.count > Items.Count() || now_ms < Date_time_to_ms(t.counted_at) || now_ms >= t.age_until_ms)
        return false;
    if (t.count > 0 && Names.Get(t.count - 1).View() != t.last_name) return false;
    if (t.brackets != Options.Ignore_1st_square_brackets || t.hieroglyphs != Options.Use_hieroglyphs_in_filters ||
        t.translations.size() != static_cast<size_t>(Options.Translations.Count()))
        return false;
    for (size_t i = 0; i < t.translations.size(); ++i)
        if (Options.Translations.Get(static_cast<int64_t>(i)).View() != t.translations[i]) return false;
    return true;
}

// Walks the names from position `from` on into the tally (from 0: afresh).
void C_Directory::Tally_names(int64_t from, Date_time now) {
    Filter_tally& t = Tally();
    if (from == 0) {
        t = Filter_tally();
        t.age_until_ms = std::numeric_limits<double>::infinity();
        letter_first_.clear();
    }
    t.names = &Names.Kx_storage();
    t.items = &Items.Kx_storage();
    t.brackets = Options.Ignore_1st_square_brackets;
    t.hieroglyphs = Options.Use_hieroglyphs_in_filters;
    t.translations.clear();
    for (const Str& e : Options.Translations) t.translations.emplace_back(e.View());
    t.counted_at = now;
    const int64_t n = Names.Count();
    for (int64_t i = from; i < n; ++i) {
        const Str& name = Names.Get(i);
        if (Is_folder_name(name.View())) {
            ++t.folders;
        } else {
            const File_info_rec& item = Items.Get(i);
            ++t.classes[Size_class(item.size)];
            const uint8_t age = Age_class(item.modified, now);
            ++t.classes[age];
            if (age != 0) t.age_until_ms = std::min(t.age_until_ms, Age_class_until(age, item.modified, now));
            Str ext = Ext_lower(name.View());
            if (ext.Length() <= kMax_ext_chars && t.ext_seen.insert(ext.Text()).second) t.exts.push_back(ext);
        }
        const Str key = Letter_key(name);
        if (!key.Empty() && t.letter_seen.insert(key.Text()).second) {
            t.letters.push_back(key);
            letter_first_.emplace(key.Text(), i);
        }
    }
    t.count = n;
    t.last_name = t.count > 0 ? std::string(Names.Get(t.count - 1).View()) : std::string();
    t.valid = true;
}

void C_Directory::Filter_tally_item_changed(int64_t position, const File_info_rec& before) {
    if (!filter_tally_ || !filter_tally_->valid) return;
    Filter_tally& t = *filter_tally_;
    if (position < 0 || position >= t.count || position >= Items.Count()) return;
    if (Is_folder_name(Names.Get(position).View())) return;  // a folder's item counts for nothing
    const File_info_rec& after = Items.Get(position);
    const Date_time counted_at = t.counted_at;
    --t.classes[Size_class(before.size)];
    --t.classes[Age_class(before.modified, counted_at)];
    ++t.classes[Size_class(after.size)];
    const uint8_t age = Age_class(after.modified, counted_at);
    ++t.classes[age];
    if (age != 0) t.age_until_ms = std::min(t.age_until_ms, Age_class_until(age, after.modified, counted_at));
}

void C_Directory::Rebuild_filter_bar(bool forced) {
    KX_NULL_RETURN();
    Rebuild_filter_bar_from_tally(forced, false);
}

void C_Directory::Update_filter_bar(bool forced) {
    KX_NULL_RETURN();
    Rebuild_filter_bar_from_tally(forced, true);
}

void C_Directory::Rebuild_filter_bar_from_tally(bool forced, bool appended_only) {
    try {
        Read_window_options();
        Window_load_find_translations();
        const Date_time now = Date_time_now();
        const int64_t active_before = Active_filters.Count();
        std::vector<std::pair<uint8_t, Str>> before;
        for (const St_filter_drawn__C_Directory& b : Filter_buttons) before.emplace_back(b.Kind, b.Text);

        Tally_names(appended_only && Filter_tally_holds(now) ? filter_tally_->count : 0, now);
        const Filter_tally& t = *filter_tally_;
        const int64_t n = Names.Count();
        const int64_t folders = t.folders;
        // Letters by the first byte of their UTF-8 form, those sharing it in
        // the order met: what taking the lowest one out again and again gives.
        std::vector<Str> letters = t.letters;
        std::stable_sort(letters.begin(), letters.end(),
                         [](const Str& a, const Str& b) { return Lead_byte(a.View()) < Lead_byte(b.View()); });
        std::vector<Str> exts = t.exts;
        std::sort(exts.begin(), exts.end(), [](const Str& a, const Str& b) { return a.View() < b.View(); });

        Filter_buttons.Clear();
        if (!forced && n <= 1) return;
        if (folders > 0) Filter_buttons.Append(Button(FILTER_DIRECTORY, Str("<>")));
        if (letters.size() >= 2)
            for (const Str& l : letters) Filter_buttons.Append(Button(FILTER_LETTER, l));
        for (const Str& e : exts) Filter_buttons.Append(Button(FILTER_EXT, e));
        // A single size class, or a single age class, is not offered.
        for (uint8_t first : {uint8_t(FILTER_SMALL), uint8_t(FILTER_TODAY)}) {
            int set = 0;
            for (uint8_t k = first; k < first + 4; ++k) set += t.classes[k] > 0;
            for (uint8_t k = first; k < first + 4; ++k)
                if (set >= 2 && t.classes[k] > 0) Filter_buttons.Append(Button(k));
        }

        // Active filters that no longer apply are dropped. A folder filter
        // stays while any name is a folder (inverted: while any is not).
        for (int64_t i = Active_filters.Count() - 1; i >= 0; --i) {
            const St_filter_drawn__C_Directory& f = Active_filters.Get(i);
            bool stays = false;
            switch (f.Kind) {
                case FILTER_DIRECTORY: stays = Filters_inverted ? folders < n : folders > 0; break;
                case FILTER_LETTER: stays = !f.Text.Empty() && t.letter_seen.count(f.Text.Text()) > 0; break;
                case FILTER_EXT: stays = t.ext_seen.count(f.Text.Text()) > 0; break;
                default: stays = Find_filter_button(Button(f.Kind)) >= 0;
            }
            if (!stays) Active_filters.Delete_range(i, 1);
        }

        bool differs = before.size() != static_cast<size_t>(Filter_buttons.Count());
        for (size_t i = 0; !differs && i < before.size(); ++i) {
            const St_filter_drawn__C_Directory& b = Filter_buttons.Get(static_cast<int64_t>(i));
            differs = b.Kind != before[i].first || b.Text != before[i].second;
        }
        if (differs) Window_repaint(Str("FILTERS"));
        Filter_bar_dirty = false;
        if (Active_filters.Count() == 0 && active_before > 0) {
            Update_visible_items();
            Setup_columns();
            Window_repaint(Str("EDITOR"));
            Window_repaint(Str("FILTERS"));
            Filter_bar_changed = true;
        }
    } catch (const std::exception& e) {
        Error_log_add(e);
        throw;
    }
}

void C_Directory::Filter_bar_click(const St_point& point, int64_t button) {
    KX_NULL_RETURN();
    Filter_dragging = false;
    if (std::hypot(point.x - Filter_drag_start.x, point.y - Filter_drag_start.y) > 2.0) return;  // a drag ended
    auto refresh = [&] {
        Window_repaint(Str("FILTERS"));
        Update_visible_items();
        Setup_columns();
        Window_repaint(Str("EDITOR"));
    };
    if (button == 2) {
        Filter_scroll = Filter_scroll_at_drag = 0;
        Filter_scrolled = false;
        Active_filters.Clear();
        refresh();
        return;
    }
    const St_rect bounds = Window_filters_bounds();
    const double x = point.x - bounds.x, y = point.y - bounds.y;
    int64_t hit = -1;
    double hit_distance = 0;
    for (int64_t i = 0; i < Filter_buttons.Count(); ++i) {
        const St_rect& r = Filter_buttons.Get(i).Drawn_rect;
        if (x < r.x || x > r.x + r.width || y < r.y || y > r.y + r.height) continue;
        const double d = std::hypot(x - (r.x + r.width / 2), y - (r.y + r.height / 2));
        if (hit < 0 ? d <= 2 * r.height : d < hit_distance) {
            hit = i;
            hit_distance = d;
        }
    }
    if (hit < 0) return;
    const St_filter_drawn__C_Directory b = Filter_buttons.Get(hit);
    if (Is_filter_active(b)) {
        if (Inverts(b.Kind)) {
            Filters_inverted = !Filters_inverted;
            if (Filters_inverted) {
                refresh();
                return;
            }
        }
        for (int64_t i = Active_filters.Count() - 1; i >= 0; --i) {
            if (Same_filter(Active_filters.Get(i), b)) {
                Active_filters.Delete_range(i, 1);
                break;
            }
        }
    } else {
        for (int64_t i = Active_filters.Count() - 1; i >= 0; --i)
            if (Filter_group(Active_filters.Get(i).Kind) == Filter_group(b.Kind)) Active_filters.Delete_range(i, 1);
        Active_filters.Append(b);
    }
    refresh();
}

// ---- Counts

namespace {

// Every letter a name counts under for the letter buttons: its first
// character, the translation targets of that character, and, scanning from
// the start, each character's upper-case form and translation targets up to
// and including the first cased letter, digit or (with hieroglyphs) character
// of code point 1280 or more.
void Letters_of_name(std::string_view name, const DynAStr& translations, bool hieroglyphs,
                     std::vector<std::string>& out) {
    out.clear();
    auto add = [&](std::string_view s) {
        if (std::find(out.begin(), out.end(), s) == out.end()) out.emplace_back(s);
    };
    auto add_targets = [&](std::string_view ch) {
        if (translations.Count() == 0) return;
        const Str lower = Str_lower(ch);
        for (const Str& entry : translations)
            if (Str_lower(Second_char(entry.View()).View()) == lower) add(First_char(entry.View()).View());
    };
    if (name.empty()) return;
    const Str first = First_char(name);
    add(first.View());
    add_targets(first.View());
    for (int32_t at = 0; at < static_cast<int32_t>(name.size());) {
        int32_t len = 0;
        const uint32_t c = Utf8_decode_at(name, at, &len);
        if (len <= 0) len = 1;
        const std::string_view ch = name.substr(static_cast<size_t>(at), static_cast<size_t>(len));
        if (len == 1) {
            const char up = ch[0] >= 'a' && ch[0] <= 'z' ? static_cast<char>(ch[0] - 'a' + 'A') : ch[0];
            add(std::string_view(&up, 1));
        } else {
            add(Str_upper(ch).View());
        }
        add_targets(ch);
        if (Char_lower(c) != Char_upper(c) || (c >= '0' && c <= '9') || (hieroglyphs && c >= 1280)) break;
        at += len;
    }
}

// The lower-cased extension the extension filter compares with its button's
// text, into a buffer kept between items (plain ASCII needs no text of its own).
void Lower_ext(std::string_view ext, std::string& out) {
    out.assign(ext);
    for (char& ch : out) {
        if (static_cast<unsigned char>(ch) >= 0x80) {
            out = Str_lower(ext).Text();
            return;
        }
        if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
    }
}

}  // namespace

int64_t C_Directory::Count_letter_items(const Str& letter) {
    KX_NULL_RETURN(0);
    Window_load_find_translations();
    std::vector<std::string> letters;
    int64_t count = 0;
    for (const Str& name : Names) {
        Letters_of_name(name.View(), Options.Translations, Options.Use_hieroglyphs_in_filters, letters);
        if (std::find(letters.begin(), letters.end(), letter.View()) != letters.end()) ++count;
    }
    return count;
}

int64_t C_Directory::Count_folder_or_ext_items(const Str& text) {
    KX_NULL_RETURN(0);
    int64_t count = 0;
    if (text == "<>") {
        for (const File_info_rec& item : Items) count += (item.attributes & kAttr_folder) != 0;
        return count;
    }
    // The button's text is an extension, never a pattern: "a?b" counts what
    // its filter shows, names ending ".a?b" (folders have none).
    std::string ext;
    for (const Str& name : Names) {
        if (Is_folder_name(name.View())) continue;
        Lower_ext(Count_ext(name.View()), ext);
        count += ext == text.View();
    }
    return count;
}

int64_t C_Directory::Count_items_up_to_size(double bytes) {
    KX_NULL_RETURN(0);
    int64_t count = 0;
    for (const File_info_rec& item : Items) count += item.size <= bytes;
    return count;
}

int64_t C_Directory::Count_date_class_items(uint8_t kind) {
    KX_NULL_RETURN(0);
    if (!Is_age_kind(kind)) return 0;
    const Date_time now = Date_time_now();
    int64_t count = 0;
    for (const File_info_rec& item : Items) count += Age_in_class(kind, item.modified, now);
    return count;
}

void C_Directory::Count_filter_buttons() {
    KX_NULL_RETURN();
    bool need_letters = false, need_exts = false, need_other = false;
    for (const St_filter_drawn__C_Directory& b : Filter_buttons) {
        if (b.Count != 0) continue;
        need_letters |= b.Kind == FILTER_LETTER;
        need_exts |= b.Kind == FILTER_EXT;
        need_other |= b.Kind != FILTER_LETTER && b.Kind != FILTER_EXT;
    }
    if (!need_letters && !need_exts && !need_other) return;
    Window_load_find_translations();
    const Date_time now = Date_time_now();
    std::unordered_map<std::string, int64_t> letter_counts, ext_counts;  // ext_counts: lower-cased
    int64_t folders = 0, sizes[3] = {}, ages[11] = {};
    std::vector<std::string> letters;
    std::string ext_key;
    const int64_t n = Names.Count();
    for (int64_t i = 0; i < n; ++i) {
        const std::string_view name = Names.Get(i).View();
        const File_info_rec& item = Items.Get(i);
        if (need_letters) {
            Letters_of_name(name, Options.Translations, Options.Use_hieroglyphs_in_filters, letters);
            for (const std::string& l : letters) ++letter_counts[l];
        }
        if (need_exts && !Is_folder_name(name)) {
            Lower_ext(Count_ext(name), ext_key);
            ++ext_counts[ext_key];
        }
        if (need_other) {
            folders += (item.attributes & kAttr_folder) != 0;
            sizes[0] += item.size <= kSmall_limit;
            sizes[1] += item.size <= kMedium_limit;
            sizes[2] += item.size <= kLarge_limit;
            ++ages[Age_class(item.modified, now)];
        }
    }
    for (int64_t i = 0; i < Filter_buttons.Count(); ++i) {
        St_filter_drawn__C_Directory b = Filter_buttons.Get(i);
        if (b.Count != 0) continue;
        switch (b.Kind) {
            case FILTER_DIRECTORY: b.Count = folders; break;
            case FILTER_LETTER: {
                const auto it = letter_counts.find(b.Text.Text());
                b.Count = it == letter_counts.end() ? 0 : it->second;
                break;
            }
            case FILTER_EXT: {
                // Compared as the filter compares: the text as it stands, no pattern.
                const auto it = ext_counts.find(b.Text.Text());
                b.Count = it == ext_counts.end() ? 0 : it->second;
                break;
            }
            case FILTER_SMALL: b.Count = sizes[0]; break;
            case FILTER_MEDIUM: b.Count = sizes[1] - sizes[0]; break;
            case FILTER_LARGE: b.Count = sizes[2] - sizes[1]; break;
            case FILTER_HUGE: b.Count = n - sizes[2]; break;
            default:
                b.Count = 0;
                for (uint8_t k = FILTER_TODAY; k <= b.Kind; ++k) b.Count += ages[k];
        }
        Filter_buttons.Set(i, b);
    }
}

// ---- Colours and words of the buttons

int64_t C_Directory::Letter_button_color(const Str& letter) {
    KX_NULL_RETURN(0);
    auto color_of = [&](int64_t i) {
        const Str& name = Names.Get(i);
        Letter_item_is_folder = Is_folder_name(name.View());
        return Letter_item_is_folder ? Window_theme_fore_color(Options.Dir_color)
                                     : Window_extension_color(Ext_lower(name.View()).View());
    };
    // The rebuild's map (a changed listing rebuilds the bar before it is
    // painted); checked, and walked past when the names moved meanwhile.
    const auto it = letter_first_.find(letter.Text());
    if (it != letter_first_.end() && it->second < Names.Count() && Letter_key(Names.Get(it->second)) == letter)
        return color_of(it->second);
    for (int64_t i = 0; i < Names.Count(); ++i)
        if (Letter_key(Names.Get(i)) == letter) return color_of(i);
    return Window_theme_fore_color(Color_value(0xFF000000u));
}

Str C_Directory::Date_class_word(uint8_t kind) {
    KX_NULL_RETURN(Str());
    switch (kind) {
        case FILTER_TODAY: return Ui_text("Directory", "day_filter");
        case FILTER_THIS_WEEK: return Ui_text("Directory", "week_filter");
        case FILTER_THIS_MONTH: return Ui_text("Directory", "month_filter");
        case FILTER_THIS_YEAR: return Ui_text("Directory", "year_filter");
        default: return Str();
    }
}
