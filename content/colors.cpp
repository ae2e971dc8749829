#include "content/colors.h"

#include <sys/stat.h>

#include <map>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/settings/config.h"
#include "content/settings_root.h"
#include "base/settings/native_configuration.h"
#include "base/system/os_calls.h"
#include "base/text/text.h"
#include "base/time/random_soft.h"
#include "base/files/files.h"
#include "base/files/fs_helpers.h"
#include "base/system/sysinfo.h"
#include "base/text/ui_text_ids.h"
#include "draw/colors.h"
#include "gui/native/desktop_services.h"
#include "content/color_scheme.h"

namespace kx_colors {

namespace {

const Str kRoot = kSettings_root;
const Str kSection = "DirColors";

bool Is_separator(std::string_view line) { return !line.empty() && line[0] == '='; }

// A palette line's colour: the six hex digits after "#" as RRGGBB, turned
// into 0xAABBGGRR with alpha 0xff.
int64_t Line_color(std::string_view line) {
    const size_t hash = line.find('#');
    uint32_t h = 0;
    if (hash != std::string_view::npos) {
        for (size_t i = hash + 1; i < line.size() && i <= hash + 6; ++i) {
            const char c = line[i];
            const int d = c >= '0' && c <= '9'   ? c - '0'
                          : c >= 'A' && c <= 'F' ? c - 'A' + 10
                          : c >= 'a' && c <= 'f' ? c - 'a' + 10
                                                 : -1;
            if (d < 0) break;
            h = h * 16 + static_cast<uint32_t>(d);
        }
    }
    return Color_value(0xFF000000u + (h & 0xFF) * 65536 + (h & 0xFF00) + ((h >> 16) & 0xFF));
}

// The palette lines: the non-empty lines before the separator.
std::vector<std::string_view> Make_palette_lines() {
    std::vector<std::string_view> out;
    for (const std::string_view line : Builtin_lines()) {
        if (Is_separator(line)) break;
        if (!Str_trim(line).Empty()) out.push_back(line);
    }
    return out;
}

const std::vector<std::string_view>& Palette_lines() {
    static const std::vector<std::string_view> lines = Make_palette_lines();
    return lines;
}

const std::vector<int64_t>& Palette_values() {
    static const std::vector<int64_t> values = [] {
        std::vector<int64_t> v;
        for (const std::string_view line : Palette_lines()) v.push_back(Line_color(line));
        return v;
    }();
    return values;
}

}  // namespace

void Append_palette(DynAInt& out) {
    for (const int64_t c : Palette_values()) out.Append(c);
}

int64_t Palette_color(int64_t index) {
    const std::vector<int64_t>& v = Palette_values();
    return index >= 0 && index < static_cast<int64_t>(v.size()) ? v[static_cast<size_t>(index)] : 0;
}

Str Color_names_text() {
    std::string out;
    for (const std::string_view line : Palette_lines()) {
        out += line.substr(0, line.find('\t'));
        out += "\r\n";
    }
    return Str(out);
}

void History_lines(DynAStr& list) {
    bool after = false;
    for (const std::string_view line : Builtin_lines()) {
        after = after || Is_separator(line);
        if (after && !Str_trim(line).Empty()) list.Append(Str(line));
    }
}

// ---- Folder colours

uint32_t Path_hash(std::string_view text) {
    const int32_t size = static_cast<int32_t>(text.size());
    uint32_t h = 0;
    int32_t at = 0;  // byte offset of the next character
    for (int32_t i = 0; i < size; ++i) {
        uint32_t c = 0;
        if (at < size) {
            const auto lead = static_cast<unsigned char>(text[static_cast<size_t>(at)]);
            c = lead;
            at += Utf8_char_len(lead, size - at);
        }
        h = ((h << 1) | (h >> 31)) ^ c;
    }
    return h;
}

int64_t Generated_color(std::string_view path) {
    std::string_view trimmed = path;
    if (!trimmed.empty() && trimmed.back() == '/') trimmed.remove_suffix(1);
    const size_t slash = trimmed.rfind('/');
    const std::string_view last = slash == std::string_view::npos ? trimmed : trimmed.substr(slash + 1);
    Long_int seed;
    seed.lo = last.empty() ? 0 : static_cast<unsigned char>(last[0]);
    // The hash covers the whole path as given, a trailing "/" included.
    seed.hi = static_cast<int32_t>(Path_hash(path));
    const std::vector<int64_t>& v = Palette_values();
    return v[static_cast<size_t>(C_Random_soft::Step(seed, static_cast<int64_t>(v.size())))];
}

int64_t Dir_color(std::string_view path, int64_t stored, const kx_theme::Switches& s) {
    const int64_t c = kx_theme::Back_color(s, stored >= 0 ? Palette_color(stored) : Generated_color(path));
    return s.dark ? c : Color_average(c, Color_value(0xFFFFFFFFu));
}

// ---- The "DirColors" section

namespace {

struct Dir_entry {
    std::string dir;
    int64_t color = 0;
    bool subdir = false;
};

// The section as last read, with the store's version at that read, and
// indexes over it: a lookup or a change costs the same with 1000 entries as
// with 10.
struct Dir_cache {
    std::mutex lock;
    bool valid = false;
    int64_t version = 0;
    std::vector<Dir_entry> entries;
    // Each folder text's first entry, and the same for the entries with
    // "Subdir" set, whose texts can only be prefixes of a path of one of
    // these lengths.
    std::unordered_map<std::string, int64_t> exact, subdirs;
    std::map<size_t, int64_t> subdir_lengths;  // length -> entries of it
    bool repeats = false;  // a folder text stands in two entries (written by hand)
};
Dir_cache& Cache() {
    static Dir_cache* c = new Dir_cache();  // lives to the end of the process
    return *c;
}

Str Name(const char* prefix, int64_t n) { return Str(prefix + std::to_string(n)); }

// The section in one read: with 1000 entries, value by value would be 4000
// queries each time another instance writes a setting.
std::vector<Dir_entry> Read_entries() {
    std::vector<Configuration_value> values;
    C_Config::Open_read(kRoot, false, kSection)->Read_values(values);
    std::unordered_map<std::string_view, const Configuration_value*> by_name;
    for (const Configuration_value& v : values) by_name.emplace(v.lower_name.View(), &v);
    const auto find = [&](const char* prefix, int64_t n) -> const Configuration_value* {
        const auto it = by_name.find(Name(prefix, n).View());
        return it == by_name.end() ? nullptr : it->second;
    };
    std::vector<Dir_entry> out;
    for (int64_t n = 0; n < kMax_dir_colors; ++n) {
        const Configuration_value* dir = find("dir", n);
        if (!dir) break;
        const Configuration_value* color = find("color", n);
        const Configuration_value* subdir = find("subdir", n);
        out.push_back({dir->text.Text(), color ? color->number : 0, subdir && subdir->number != 0});
    }
    return out;
}

void Index_entries(Dir_cache& cache) {
    cache.exact.clear();
    cache.subdirs.clear();
    cache.subdir_lengths.clear();
    for (size_t n = 0; n < cache.entries.size(); ++n) {
        const Dir_entry& e = cache.entries[n];
        cache.exact.emplace(e.dir, static_cast<int64_t>(n));  // the first keeps its place
        if (!e.subdir) continue;
        if (cache.subdirs.emplace(e.dir, static_cast<int64_t>(n)).second) ++cache.subdir_lengths[e.dir.size()];
    }
    cache.repeats = cache.exact.size() != cache.entries.size();
}

// The indexes of the entry at `slot` (folder texts unique): set or dropped.
void Index_slot(Dir_cache& cache, int64_t slot) {
    const Dir_entry& e = cache.entries[static_cast<size_t>(slot)];
    cache.exact[e.dir] = slot;
    if (!e.subdir) return;
    if (cache.subdirs.insert_or_assign(e.dir, slot).second) ++cache.subdir_lengths[e.dir.size()];
}
void Unindex_slot(Dir_cache& cache, int64_t slot) {
    const Dir_entry& e = cache.entries[static_cast<size_t>(slot)];
    cache.exact.erase(e.dir);
    if (cache.subdirs.erase(e.dir) == 0) return;
    const auto it = cache.subdir_lengths.find(e.dir.size());
    if (--it->second == 0) cache.subdir_lengths.erase(it);
}

// The other processes' part of a store version (SQLite's data_version); the
// high bits count this process's own writes.
int64_t Others_part(int64_t version) { return version & ((int64_t{1} << 40) - 1); }

void Load_if_stale(Dir_cache& cache) {
    const int64_t version = Registry_data_version();
    if (cache.valid && cache.version == version) return;
    cache.entries = Read_entries();
    Index_entries(cache);
    cache.version = version;
    cache.valid = true;
}

int64_t Slot_of(const Dir_cache& cache, std::string_view dir) {
    const auto it = cache.exact.find(std::string(dir));
    return it == cache.exact.end() ? -1 : it->second;
}

}  // namespace

int64_t Find_dir_color(std::string_view path) {
    Dir_cache& cache = Cache();
    std::lock_guard<std::mutex> g(cache.lock);
    Load_if_stale(cache);
    int64_t first = Slot_of(cache, path);
    std::string prefix;
    for (const auto& [length, count] : cache.subdir_lengths) {
        if (length > path.size()) break;
        prefix.assign(path.substr(0, length));
        const auto it = cache.subdirs.find(prefix);
        if (it != cache.subdirs.end() && (first < 0 || it->second < first)) first = it->second;
    }
    return first < 0 ? -1 : cache.entries[static_cast<size_t>(first)].color;
}

void Drop_dir_color_cache() {
    Dir_cache& cache = Cache();
    std::lock_guard<std::mutex> g(cache.lock);
    cache.valid = false;
    cache.entries.clear();
    Index_entries(cache);
}

Store_result Store_dir_color(const Str& path, bool subdirs, int64_t index) {
    Dir_cache& cache = Cache();
    std::lock_guard<std::mutex> g(cache.lock);
    Load_if_stale(cache);
    const int64_t before = cache.version;
    const int64_t count = static_cast<int64_t>(cache.entries.size());
    const int64_t found = Slot_of(cache, path.View());
    Store_result result = Store_result::kUnchanged;
    try {
        Ref<C_Config> c = C_Config::Open_write(kRoot, false, kSection);
        if (index >= 0) {
            const int64_t slot = found >= 0 ? found : count;
            if (slot >= kMax_dir_colors) return Store_result::kFull;
            if (found < 0) c->Write_str(Name("Dir", slot), path);
            c->Write_int(Name("Color", slot), index);
            c->Write_bool(Name("Subdir", slot), subdirs);
            if (found < 0) cache.entries.emplace_back();
            else Unindex_slot(cache, slot);
            cache.entries[static_cast<size_t>(slot)] = {path.Text(), index, subdirs};
            Index_slot(cache, slot);
            result = Store_result::kStored;
        } else if (found >= 0) {
            const int64_t last = count - 1;
            if (found != last) {
                // The last entry fills the hole, so the numbers stay without gaps.
                const Dir_entry& moved = cache.entries[static_cast<size_t>(last)];
                c->Write_str(Name("Dir", found), Str(moved.dir));
                c->Write_int(Name("Color", found), moved.color);
                c->Write_bool(Name("Subdir", found), moved.subdir);
            }
            c->Delete_value(Name("Dir", last));
            c->Delete_value(Name("Color", last));
            c->Delete_value(Name("Subdir", last));
            Unindex_slot(cache, found);
            if (found != last) {
                Unindex_slot(cache, last);
                cache.entries[static_cast<size_t>(found)] = cache.entries[static_cast<size_t>(last)];
                Index_slot(cache, found);
            }
            cache.entries.pop_back();
            result = Store_result::kRemoved;
        }
    } catch (...) {
        cache.valid = false;  // part may be written: the next look reads the section
        throw;
    }
    if (result == Store_result::kUnchanged) return result;
    if (cache.repeats) Index_entries(cache);  // the first of a repeated text may have moved
    // Only this process wrote meanwhile: the cache is the section as it now stands.
    const int64_t after = Registry_data_version();
    if (Others_part(after) == Others_part(before))
        cache.version = after;
    else
        cache.valid = false;
    return result;
}

// ---- Extension colours

namespace {

struct Color_group {
    uint32_t color;
    std::string_view extensions;
    std::string_view separator;
};

// The text of a group is split keeping empty pieces: the video group's
// trailing blank gives it the empty extension, which files without one match.
constexpr Color_group kDefault_groups[] = {
    {0xff800000, "txt,xml,ion,kcf", ","},
    {0xffff0000, "doc,docx,pdf", ","},
    {0xff800080, "xls,xlsx", ","},
    {0xff008000, "ppt,pptx,gif,jpg,jpeg,bmp,png,ico,cur,ani,webp", ","},
    {0xff701ba1,
     "avi mp4 mpeg wmv wma asf mpg wav mkv webm 3gp mov ts divx flv m4v rmvb vob ogm 3gpp rm mts mpe dat ", " "},
    {0xff3399ff, "zip,7z,rar,arj,tar,gz", ","},
    {0xff0000ff, "exe,bat,cmd", ","},
    {0xffd000ff, "sh", ","},
    {0xffb15e32, "pas,cs,qx9", ","},
    {0xff00d285, "bak", ","},
    {0xffec7a26, "htm,html", ","},
};

}  // namespace

void Append_default_color_groups(Color_sets_array& sets) {
    DynAStr pieces;
    for (const Color_group& g : kDefault_groups) {
        Str_split(pieces, g.extensions, g.separator);
        for (const Str& e : pieces) {
            St_color_set__C_Kestrel r;
            r.Color = Color_value(g.color);
            r.Extension = e;
            sets.Append(r);
        }
    }
}

int64_t Extension_color(const Color_sets_array& sets, std::string_view extension, const kx_theme::Switches& s) {
    int64_t c = Color_value(0xFF000000u);
    for (const St_color_set__C_Kestrel& r : sets) {
        if (r.Extension.View() == extension) {
            c = r.Color;
            break;
        }
    }
    // The lightness alone is inverted: the text theme's lightening would wash
    // the group colours out.
    if (s.dark) c = Color_invert_lightness(c);
    return s.gray_fore ? kx_theme::Color_to_gray(c) : c;
}

struct Extension_color_map::Map {
    struct Hash {
        using is_transparent = void;
        size_t operator()(std::string_view v) const { return std::hash<std::string_view>()(v); }
    };
    std::unordered_map<std::string, int64_t, Hash, std::equal_to<>> colors;  // as shown
    Color_sets_array source;
    int64_t count = -1;
    kx_theme::Switches switches;
    int64_t black = 0;  // an extension in no group
};

Extension_color_map::Extension_color_map() = default;
Extension_color_map::~Extension_color_map() = default;

void Extension_color_map::Forget() { map_.reset(); }

int64_t Extension_color_map::Color(const Color_sets_array& sets, std::string_view extension,
                                   const kx_theme::Switches& s) {
    const bool same = map_ && map_->source.Same_array(sets) && map_->count == sets.Count() &&
                      map_->switches.dark == s.dark && map_->switches.gray_fore == s.gray_fore &&
                      map_->switches.gray_back == s.gray_back;
    if (!same) {
        map_ = std::make_unique<Map>();
        map_->source = sets;
        map_->count = sets.Count();
        map_->switches = s;
        // The first record of an extension wins, as in the plain search.
        for (const St_color_set__C_Kestrel& r : sets)
            map_->colors.try_emplace(r.Extension.Text(), Extension_color(sets, r.Extension.View(), s));
        map_->black = Extension_color(Color_sets_array(), "", s);
    }
    const auto at = map_->colors.find(extension);
    return at == map_->colors.end() ? map_->black : at->second;
}

// ---- Typed characters

DynAStr Load_find_translations() {
    DynAStr out;
    Str_split(out, C_Config::Open_read(kRoot, false, "Find")->Read_str("Translations").View(), " ");
    return out;
}

Str Translate_char(const DynAStr& translations, std::string_view c) {
    if (c.empty()) return Str(c);
    int32_t len = 0;
    const uint32_t code = Utf8_decode_at(c, 0, &len);
    const uint32_t upper = Char_upper(code);
    for (const Str& entry : translations) {
        const std::string_view e = entry.View();
        if (e.empty()) continue;
        int32_t first_len = 0;
        const uint32_t replacement = Utf8_decode_at(e, 0, &first_len);
        for (int32_t at = first_len; at < static_cast<int32_t>(e.size());) {
            int32_t n = 0;
            if (Utf8_decode_at(e, at, &n) == upper) {
                std::string out;
                Utf8_append(out, upper != code ? Char_lower(replacement) : replacement);
                return Str(out);
            }
            at += n > 0 ? n : 1;
        }
    }
    return Str(c);
}

// ---- Paths

bool Path_exists(std::string_view path) {
    const bool folder_name = !path.empty() && path.back() == '/' && path.size() > 1;
    if (folder_name) path.remove_suffix(1);
    struct stat st {};
    // lstat alone: a link names an entry, a dangling one too, but where it
    // leads is not looked at here (it may be a mount that hangs).
    if (Entry_walk_no_follow(std::string(path), &st) != Entry_walk::kFound) return false;
    return !folder_name || S_ISDIR(st.st_mode);
}

bool Listed_entry_exists(std::string_view path) {
    const bool folder_name = !path.empty() && path.back() == '/';
    if (folder_name) path.remove_suffix(1);
    if (path.empty()) return false;
    struct stat st;
    if (kx_os::Fstatat(AT_FDCWD, std::string(path), &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
    return !folder_name || S_ISDIR(st.st_mode) || S_ISLNK(st.st_mode);
}

}  // namespace kx_colors
