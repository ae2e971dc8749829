#include <string>
#include <string_view>

#include "base/files/files.h"
#include "base/files/fs_helpers.h"

Str Path_free_numbered_name(const Str& path) {
    std::string_view p = path.View();
    const bool folder = !p.empty() && p.back() == '/';
    if (folder) p.remove_suffix(1);
    const size_t slash = p.rfind('/');
    const std::string_view dir = slash == std::string_view::npos ? std::string_view() : p.substr(0, slash + 1);
    std::string_view base = p.substr(dir.size());
    std::string_view ending = "/";
    if (!folder) {
        const size_t dot = base.rfind('.');
        ending = dot == std::string_view::npos ? std::string_view() : base.substr(dot);
        base = base.substr(0, base.size() - ending.size());
    }
    size_t digits = base.size();
    while (digits > 0 && base[digits - 1] >= '0' && base[digits - 1] <= '9') --digits;
    // More digits than the count can reach are part of the name, not a number.
    int64_t number = 0;
    if (base.size() - digits <= 9) {
        for (size_t i = digits; i < base.size(); ++i) number = number * 10 + (base[i] - '0');
        base = base.substr(0, digits);
    }
    const std::string stem = std::string(dir) + std::string(base);
    for (int64_t n = number + 1; n <= 1000000000; ++n) {
        const std::string name = stem + std::to_string(n);
        if (!Entry_exists(name + (folder ? std::string() : std::string(ending)))) return Str(name + std::string(ending));
    }
    return Str();
}
