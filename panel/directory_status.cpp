// The folder view's status texts (counts of the selected, shown and present
// items, files apart from folders, and their sizes), the split view's
// summaries, and the active filters as a list that can be applied again.
#include <string>

#include "base/files/files.h"
#include "base/text/ui_text_ids.h"
#include "panel/directory.h"
#include "panel/directory_totals.h"
#include "panel/filter_classes.h"
#include "panel/launch.h"

namespace {

#define KX_STATUS_TEXT(key) Ui_text(Ui_id("Directory", key))

std::string Count_of(int64_t n) { return std::to_string(n); }

// " [files: F dirs: D]    ", with the links whose kind is not known yet
// apart: they are neither until their looks answer.
std::string Status_bracket(int64_t files, int64_t dirs, int64_t unknown = 0) {
    return " [" + KX_STATUS_TEXT("files").Text() + " " + Count_of(files) + " " + KX_STATUS_TEXT("dirs").Text() + " " + Count_of(dirs) +
           (unknown > 0 ? " not known yet: " + Count_of(unknown) : std::string()) + "]    ";
}

bool Kind_unknown(const File_info_rec& item) { return (item.attributes & kAttr_kind_unknown) != 0; }

}  // namespace

int64_t C_Directory::File_count(bool selected_only) {
    KX_NULL_RETURN(0);
    if (!selected_only) return Totals().files;
    int64_t n = 0;
    for (int64_t p : Selected)
        if (!Is_folder_name(Names.Get(p).View()) && !Kind_unknown(Items.Get(p))) ++n;
    return n;
}

double C_Directory::Files_size(bool selected_only) {
    KX_NULL_RETURN(0.0);
    if (!selected_only) return Totals().files_size;
    double total = 0;
    for (int64_t p : Selected)
        if (!Is_folder_name(Names.Get(p).View()) && !Kind_unknown(Items.Get(p))) total += Items.Get(p).size;
    return total;
}

double C_Directory::All_files_size() {
    KX_NULL_RETURN(0.0);
    return Totals().all_files_size;
}

Str C_Directory::Status_text(bool short_text) {
    KX_NULL_RETURN(Str());
    const int64_t selected = Selected.Count();
    const int64_t shown = Visible.Count();
    const int64_t items = Names.Count();
    const std::string from_total = KX_STATUS_TEXT("from_total").Text();
    // Enter on an item of a kind not known yet waits for its look (a slow
    // mount answers it after a while): said, not left silent.
    if (!short_text && !Open_kind_probe.Is_null())
        return Str("Reading " + kx_launch::Item_path(Path.View(), Open_kind_name.View()).Text() + " ...");
    std::string t;
    if (selected > 0) {
        if (short_text) return Str(KX_STATUS_TEXT("Selected_status").Text() + " " + Count_of(selected) + "   ");
        t = KX_STATUS_TEXT("from").Text() + " " + Count_of(items) + " " + KX_STATUS_TEXT("total_of").Text() + "   ";
        // One walk of a large selection gives both its file count and size.
        int64_t files = 0, unknown = 0;
        double size = 0;
        for (const int64_t p : Selected) {
            if (Is_folder_name(Names.Get(p).View())) continue;
            const File_info_rec item = Items.Get(p);
            if (Kind_unknown(item)) {
                ++unknown;
                continue;
            }
            ++files;
            size += item.size;
        }
        if (files != selected || shown > selected) t += Status_bracket(files, selected - files - unknown, unknown);
        if (size > 0) {
            t += "    " + Size_text(size).Text();
            if (shown > selected) t += " " + from_total + " " + Size_text(Files_size(false)).Text();
        }
        return Str(t);
    }
    if (short_text) return Str();
    // A folder on a slow mount brings nothing for a while: it is said to be
    // on its way, not shown as empty.
    if (items == 0 && !Listing_complete && C_Cached_dir::Is_network_path(Path))
        return Str("Reading " + Path.Text() + " ...");
    // A folder that could not be read says why, where its count would stand.
    if (items == 0 && Listing_complete && !Cached.Is_null() && !Cached->Listing_error.Empty()) return Cached->Listing_error;
    const bool filtered = items > shown;
    if (filtered)
        t = KX_STATUS_TEXT("Shown_status").Text() + " " + Count_of(shown) + "   " + KX_STATUS_TEXT("from").Text() + " " + Count_of(items) +
            " " + KX_STATUS_TEXT("total_of").Text() + "   ";
    else
        t = KX_STATUS_TEXT("Total_status").Text() + " " + Count_of(items) + "   ";
    const int64_t files = File_count(false), unknown = Totals().unknown;
    if (files != 0 || shown != 0) t += Status_bracket(files, (filtered ? shown : items) - files - unknown, unknown);
    const double size = Files_size(false);
    if (size > 0) {
        t += "    " + Size_text(size).Text();
        if (!filtered) t += " " + from_total + " " + Size_text(All_files_size()).Text();
    }
    return Str(t);
}

Str C_Directory::Split_summary() {
    KX_NULL_RETURN(Str());
    int64_t files = 0, dirs = 0;
    int64_t bytes = 0;
    for (int64_t p : Visible) {
        if (Is_folder_name(Names.Get(p).View())) {
            ++dirs;
        } else if (Kind_unknown(Items.Get(p))) {
            continue;  // neither, until its look answers
        } else {
            ++files;
            bytes += static_cast<int64_t>(Items.Get(p).size);
        }
    }
    std::string t;
    const auto part = [&t](const std::string& piece) { t += (t.empty() ? "" : ", ") + piece; };
    if (files > 0) part(Count_of(files) + " " + KX_STATUS_TEXT("FilesCount1").Text());
    if (dirs > 0) part(Count_of(dirs) + " " + KX_STATUS_TEXT("DirsCount1").Text());
    if (bytes > 0) part(::Size_text(static_cast<double>(bytes)).Text());
    if (Names.Count() > Visible.Count())
        t += " " + KX_STATUS_TEXT("from_total").Text() + " " + Count_of(Names.Count()) + " " + KX_STATUS_TEXT("ItemsTotal1").Text();
    return Str(t);
}

// ---- Filters as a list

namespace {

constexpr const char* kNegated_ext = "<->";

// The size and age classes' letters, by kind.
char Filter_class_letter(uint8_t kind) {
    switch (kind) {
        case FILTER_SMALL: return 'S';
        case FILTER_MEDIUM: return 'M';
        case FILTER_LARGE: return 'L';
        case FILTER_HUGE: return 'H';
        case FILTER_TODAY: return 't';
        case FILTER_THIS_WEEK: return 'w';
        case FILTER_THIS_MONTH: return 'm';
        case FILTER_THIS_YEAR: return 'y';
        default: return 0;
    }
}

// A filter as it is applied: which one, and the sign it sets ('+' clears the
// negation, '-' sets it, 0 leaves it).
struct Filter_entry_read {
    St_filter_drawn__C_Directory filter;
    char sign = 0;
    bool negates_ext = false;
    bool known = false;
};

// An entry of a filters list carries the negation the way the filter bar's
// token does: an extension's text ends with "<->", an age class's text is "-".
Filter_entry_read Read_filter_entry(const St_filter_drawn__C_Directory& entry) {
    Filter_entry_read r;
    r.filter.Kind = entry.Kind;
    const std::string_view text = entry.Text.View();
    switch (entry.Kind) {
        case FILTER_DIRECTORY:
            r.filter.Text = Str("<>");
            r.sign = '+';
            break;
        case FILTER_LETTER:
            if (kx_filters::First_char(text).View() != text || text.empty()) return r;
            r.filter.Text = entry.Text;
            break;
        case FILTER_EXT:
            r.negates_ext = text.ends_with(kNegated_ext);
            r.filter.Text = Str(r.negates_ext ? text.substr(0, text.size() - 3) : text);
            break;
        default:
            if (Filter_class_letter(entry.Kind) == 0) return r;
            r.sign = kx_filters::Is_age_kind(entry.Kind) && text == "-" ? '-' : '+';
            break;
    }
    r.known = true;
    return r;
}

}  // namespace

Filter_list C_Directory::Filters_text() {
    KX_NULL_RETURN(Filter_list());
    Filter_list list;
    for (const St_filter_drawn__C_Directory& f : Active_filters) {
        St_filter_drawn__C_Directory entry;
        entry.Kind = f.Kind;
        entry.Text = f.Text;
        if (f.Kind == FILTER_EXT && Filters_inverted) entry.Text = f.Text + kNegated_ext;
        if (kx_filters::Is_age_kind(f.Kind)) entry.Text = Str(Filters_inverted ? "-" : "");
        if (kx_filters::Is_size_kind(f.Kind)) entry.Text = Str();
        list.Append(entry);
    }
    return list;
}

void C_Directory::Apply_filters_text(const Filter_list& filters) {
    KX_NULL_RETURN();
    KX_HOLD_SELF();
    // Rows filtered by what is cleared here must come back even when nothing
    // new applies.
    bool applied = Active_filters.Count() > 0;
    Active_filters.Clear();
    for (const St_filter_drawn__C_Directory& entry : filters) {
        const Filter_entry_read r = Read_filter_entry(entry);
        if (!r.known) continue;
        if (r.negates_ext) Filters_inverted = true;
        // Only a filter the bar offers now: a size or age class needs its
        // class's button, the others the button of the same text.
        bool offered = false;
        for (const St_filter_drawn__C_Directory& b : Filter_buttons) {
            const bool by_class = kx_filters::Is_size_kind(r.filter.Kind) || kx_filters::Is_age_kind(r.filter.Kind);
            if (b.Kind == r.filter.Kind && (by_class || b.Text == r.filter.Text)) offered = true;
        }
        if (!offered) continue;
        if (r.sign == '-') Filters_inverted = true;
        if (r.sign == '+') Filters_inverted = false;
        Active_filters.Append(r.filter);
        applied = true;
    }
    if (!applied) return;
    Update_visible_items();
    Host()->Repaint_filters();
}

#undef KX_STATUS_TEXT
