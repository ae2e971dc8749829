// Splitting paths and writing byte counts.
#include <string>
#include <string_view>

#include "base/files/files.h"
#include "runtime/exceptions.h"

namespace {

// The byte offset of the extension's dot: the last "." of the last name.
// A dot in a folder name is no extension (hidden folders are common here).
size_t Ext_dot(std::string_view p) {
    const size_t slash = p.rfind('/');
    const size_t dot = p.rfind('.');
    if (dot == std::string_view::npos) return dot;
    if (slash != std::string_view::npos && dot < slash) return std::string_view::npos;
    return dot;
}

// The number with at most `decimals` characters after its ".".
Str Cut_decimals(double value, int decimals) {
    std::string t = Real_to_text(value).Text();
    const size_t dot = t.find('.');
    if (dot != std::string::npos && t.size() > dot + 1 + static_cast<size_t>(decimals))
        t.resize(dot + 1 + static_cast<size_t>(decimals));
    return Str(std::move(t));
}

}  // namespace

Str Path_ext(const Str& path) {
    const size_t dot = Ext_dot(path.View());
    return dot == std::string_view::npos ? Str() : Str(path.View().substr(dot));
}

Str Path_change_ext(const Str& path, const Str& ext) {
    const size_t dot = Ext_dot(path.View());
    if (dot == std::string_view::npos) return path + ext;
    return Str(path.View().substr(0, dot)) + ext;
}

Str Path_dir(const Str& path) {
    const size_t slash = path.View().rfind('/');
    return slash == std::string_view::npos ? Str() : Str(path.View().substr(0, slash + 1));
}

Str Path_name(const Str& path) {
    const size_t slash = path.View().rfind('/');
    return slash == std::string_view::npos ? path : Str(path.View().substr(slash + 1));
}

Str Size_text(double x) {
    struct Step {
        double limit;  // the first value of the next unit
        double unit;
        int decimals;
        const char* name;
    };
    constexpr double k = 1024.0;
    static constexpr Step steps[] = {
        {921.6 * k, k, 1, " KBytes"},
        {921.6 * k * k, k * k, 2, " MBytes"},
        {768.0 * k * k * k, k * k * k, 2, " GBytes"},
        {768.0 * k * k * k * k, k * k * k * k, 2, " TBytes"},
        {768.0 * k * k * k * k * k, k * k * k * k * k, 2, " PBytes"},
    };
    if (x < k) return Int_to_text(Real_to_int(x)) + " Bytes";
    for (const Step& s : steps)
        if (x < s.limit) return Cut_decimals(x / s.unit, s.decimals) + s.name;
    return Cut_decimals(x / (k * k * k * k * k * k), 2) + " HBytes";
}
