/*
 * Sorts file records through the inherited quicksort, which reaches them only by Compare and Swap.
 * Compare tries one key after another and stops at the first difference, so without By_name files
 * of one size end up adjacent.
 */
#include "base/sorting/sorted_files.h"

#include <string_view>
#include <utility>

#include "base/text/real_math.h"

KX_DEFINE(C_Sorted_files)

namespace {

// The folder part, up to and including the last "/".
std::string_view Dir_of(std::string_view path) {
    const size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? std::string_view() : path.substr(0, slash + 1);
}

std::string_view Name_of(std::string_view path) {
    const size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// The name without its extension (up to the last ".").
std::string_view Stem_of(std::string_view name) {
    // Only the last dot counts: "a.tar.gz" gives "a.tar", and ".profile" gives an empty stem.
    const size_t dot = name.rfind('.');
    return dot == std::string_view::npos ? name : name.substr(0, dot);
}

int64_t Compare_lower(std::string_view a, std::string_view b) { return Str_compare(Str_lower(a), Str_lower(b)); }

}  // namespace

void C_Sorted_files::Sort_all() {
    KX_NULL_RETURN();
    Sort(Files.Count());
}

int64_t C_Sorted_files::Compare(int64_t i, int64_t j) {
    KX_NULL_RETURN(0);
    const St_file__C_Sorted_files& a = Files.Get(i);
    const St_file__C_Sorted_files& b = Files.Get(j);
    if (!By_name) {
        if (int64_t c = Int_sign(a.Size - b.Size)) return c;
        if (int64_t c = Compare_lower(Dir_of(a.Path), Dir_of(b.Path))) return c;
    }
    const std::string_view name_a = Name_of(a.Path), name_b = Name_of(b.Path);
    // The stem goes before the full name: "a.doc" and "a.txt" tie here, and the next line
    // separates them.
    if (int64_t c = Compare_lower(Stem_of(name_a), Stem_of(name_b))) return c;
    if (int64_t c = Compare_lower(name_a, name_b)) return c;
    // Current positions break the last tie, so only an item compared with itself gives 0.
    return Int_sign(i - j);
}

void C_Sorted_files::Swap(int64_t i, int64_t j) {
    KX_NULL_RETURN();
    Files.Swap(i, j);
}

void C_Sorted_files::Release_fields() {
    Files.Clear();
    C_Sorting::Release_fields();
}
