/*
 * Gives a file or folder a shorter name when the file system refuses the full one as too long.
 * Shorten_refused looks at the errno of the first attempt and, through Open_shortened, lets
 * Try_shortened build candidates and hand them to the caller's `make`, which does the work on
 * disk. Shortened_folders keeps, under its own lock, which folders got another name, so that later
 * paths can be led to them.
 */
#include "fileops/shorten_names.h"

#include <cerrno>
#include <string>

namespace kx_copy {

namespace {

bool Continues_character(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

size_t Characters_in(std::string_view s) {
    size_t n = 0;
    for (char c : s) n += Continues_character(c) ? 0 : 1;
    return n;
}

// The stem and extension (with its dot) of a name; a folder has no extension.
std::pair<std::string_view, std::string_view> Split_name(std::string_view name, bool folder) {
    // The last dot counts: "a.tar.gz" keeps ".gz", and ".profile" has an empty stem, so it is not
    // shortened.
    const size_t dot = folder ? std::string_view::npos : name.rfind('.');
    if (dot == std::string_view::npos) return {name, {}};
    return {name.substr(0, dot), name.substr(dot)};
}

std::string Shortened_stem(std::string_view stem) {
    // Counted in characters, while the cut below is in bytes: eight three-byte characters are left
    // alone. An empty answer tells the callers that the name can't be shortened.
    if (Characters_in(stem) <= 8) return {};
    // Nine two-byte characters take 18 bytes: the half, 9, falls inside a character, so the cut
    // goes back to 8 and then on to 10, which keeps five whole characters.
    size_t cut = stem.size() / 2;
    while (cut > 0 && Continues_character(stem[cut])) --cut;
    // One character more, whole.
    if (cut < stem.size()) ++cut;
    while (cut < stem.size() && Continues_character(stem[cut])) ++cut;
    std::string_view kept = stem.substr(0, cut);
    while (!kept.empty() && static_cast<unsigned char>(kept.front()) < 33) kept.remove_prefix(1);
    while (!kept.empty() && static_cast<unsigned char>(kept.back()) < 33) kept.remove_suffix(1);
    return std::string(kept);
}

std::string Try_shortened(const std::string& path, bool folder, const std::function<int(const std::string&)>& make,
                          int& e) {
    const size_t slash = path.rfind('/');
    const std::string dir = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    const auto [stem, extension] = Split_name(std::string_view(path).substr(dir.size()), folder);
    const std::string kept = Shortened_stem(stem);
    if (kept.empty()) return {};
    // At most 1001 tries: "abcdef.txt", then "abcdef1.txt" up to "abcdef1000.txt". A candidate
    // that is still too long ends them: the name is halved once.
    for (int n = 0; n <= 1000; ++n) {
        const std::string candidate = dir + kept + (n == 0 ? std::string() : std::to_string(n)) + std::string(extension);
        e = make(candidate);
        if (e == 0) return candidate;
        // A number helps only where the name is taken.
        if (e != EEXIST) return {};
    }
    return {};
}

}  // namespace

std::string Shortened_name(std::string_view name, bool folder) {
    const auto [stem, extension] = Split_name(name, folder);
    const std::string kept = Shortened_stem(stem);
    return kept.empty() ? std::string() : kept + std::string(extension);
}

std::string Open_shortened(const std::string& path, bool folder, const std::function<int(const std::string&)>& make,
                           int* error) {
    int e = ENAMETOOLONG;  // the name's own, when it is not shortened
    std::string made = Try_shortened(path, folder, make, e);
    if (error != nullptr) *error = made.empty() ? e : 0;
    return made;
}

int Shorten_refused(int e, std::string& path, bool folder, bool shorten,
                    const std::function<int(const std::string&)>& make) {
    if (e != ENAMETOOLONG || !shorten) return e;
    int last = e;
    std::string made = Open_shortened(path, folder, make, &last);
    if (made.empty()) return last;
    // `path` changes only on success, so after a failure the caller still has the full name.
    path = std::move(made);
    return 0;
}

std::string Shortened_folders::Map(const std::string& path) const {
    // Takes no lock while nothing was shortened; the acquire pairs with the release store in Add.
    if (!any_.load(std::memory_order_acquire)) return path;
    const bool slash = path.size() > 1 && path.back() == '/';
    std::string r = slash ? path.substr(0, path.size() - 1) : path;
    std::lock_guard<std::mutex> g(lock_);
    // From the top down: a folder made below a shortened one is known by the shortened path.
    size_t at = 0;
    // With "/t/Long" made as "/t/Lo" and "/t/Lo/Deep" as "/t/Lo/De", "/t/Long/Deep/f" becomes
    // "/t/Lo/Deep/f" and then "/t/Lo/De/f".
    while (at < r.size()) {
        const size_t next = r.find('/', at + 1);
        size_t end = next == std::string::npos ? r.size() : next;
        const auto it = folders_.find(r.substr(0, end));
        if (it != folders_.end()) {
            r = it->second + r.substr(end);
            end = it->second.size();
        }
        at = end;
    }
    return slash ? r + "/" : r;
}

void Shortened_folders::Add(const std::string& long_path, const std::string& short_path) {
    std::lock_guard<std::mutex> g(lock_);
    folders_[long_path] = short_path;
    any_.store(true, std::memory_order_release);
}

}  // namespace kx_copy
