/*
 * Answers questions about the process and its text from /proc, the C library and in-memory
 * conversion. Two parts keep state: the command line, read from /proc on first use and kept for
 * the life of the process, and a mutex-guarded list of search records. A search handle is an index
 * into that list: reserve answers an empty slot, store moves a record in, get lends its pointer,
 * and free stores null so the slot can be given out again. A slot counts as empty until the store,
 * so the record must go in before the next reserve.
 */
#include "base/system/native_os.h"

#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <vector>

#include "runtime/exceptions.h"

namespace {

// Code page 1251 from 0x80 to 0xBF; 0xC0..0xFF are U+0410..U+044F in order.
constexpr uint16_t kCp1251_high[64] = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021, 0x20AC, 0x2030, 0x0409, 0x2039, 0x040A,
    0x040C, 0x040B, 0x040F, 0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x0098, 0x2122,
    0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F, 0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6,
    0x00A7, 0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407, 0x00B0, 0x00B1, 0x0406, 0x0456,
    0x0491, 0x00B5, 0x00B6, 0x00B7, 0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457};

// Read once: callers walk the parameters by index, and reading the whole
// line again for each one made a start with many names take seconds.
const std::vector<std::string>& Command_line() {
    // C++ runs the initialiser of a static local once even when threads race here, so the list
    // needs no lock.
    static const std::vector<std::string> args = [] {
        std::ifstream in("/proc/self/cmdline", std::ios::binary);
        const std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::vector<std::string> out;
        size_t start = 0;
        while (start < all.size()) {
            // Arguments end with a NUL: "ls\0-l\0" gives "ls" (0 to 2), then "-l" (3 to 5), and
            // start 6 ends the loop. Two NULs in a row give an empty argument.
            const size_t end = all.find('\0', start);
            out.push_back(all.substr(start, end - start));
            if (end == std::string::npos) break;
            start = end + 1;
        }
        return out;
    }();
    return args;
}

std::mutex g_search_lock;
std::vector<std::unique_ptr<Search_record_native>> g_searches;

}  // namespace

Str Oem_to_text_native(std::string_view text) { return Str(text); }

Str Bytes_cp1251_to_text_native(const DynAByte& bytes) {
    std::string out;
    for (int64_t i = 0; i < bytes.Count(); ++i) {
        const uint8_t b = bytes.Get(i);
        // 0x88 is entry 8 of the table, U+20AC; 0xFF is 0x0410 + 0x3F, U+044F.
        const uint32_t cp = b < 0x80 ? b : b < 0xC0 ? kCp1251_high[b - 0x80] : 0x0410u + (b - 0xC0u);
        Utf8_append(out, cp);
    }
    return Str(std::move(out));
}

int64_t Param_count_native() {
    const size_t n = Command_line().size();
    // An unreadable command line still counts as 1, since index 0 is answered from /proc/self/exe
    // and not from the list.
    return n == 0 ? 1 : static_cast<int64_t>(n);
}

Str Param_str_native(int64_t index) {
    if (index == 0) {
        char buf[PATH_MAX];
        const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf);
        return n > 0 ? Str(buf, static_cast<size_t>(n)) : Str();
    }
    const std::vector<std::string>& args = Command_line();
    if (index < 0 || index >= static_cast<int64_t>(args.size())) return Str();
    return Str(args[static_cast<size_t>(index)]);
}

Str Env_var_native(std::string_view name) {
    if (name.empty() || name.find('=') != std::string_view::npos) return Str();
    const char* v = std::getenv(std::string(name).c_str());
    return v ? Str(v) : Str();
}

Str Long_path_name_native(std::string_view path) {
    std::string full;
    if (path.empty() || path[0] != '/') {
        char buf[PATH_MAX];
        full = getcwd(buf, sizeof buf) ? buf : "/";
        full += '/';
    }
    full.append(path);
    const bool trailing = full.size() > 1 && full.back() == '/';
    // The steps are views into full, which must not change while they are in use. "/a/./b//../c/"
    // leaves a and c and gives "/a/c/"; a ".." at the root is dropped.
    std::vector<std::string_view> parts;
    std::string_view rest = full;
    while (!rest.empty()) {
        const size_t slash = rest.find('/');
        const std::string_view step = rest.substr(0, slash);
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
        if (step.empty() || step == std::string_view(".")) continue;
        if (step == std::string_view("..")) {
            if (!parts.empty()) parts.pop_back();
            continue;
        }
        parts.push_back(step);
    }
    std::string out;
    for (const auto& p : parts) out.append("/").append(p);
    if (out.empty() || trailing) out += '/';
    return Str(std::move(out));
}

void Recent_errors_clear() { Error_log_clear(); }

int32_t Search_handle_reserve() {
    std::lock_guard<std::mutex> l(g_search_lock);
    for (size_t i = 0; i < g_searches.size(); ++i)
        if (!g_searches[i]) return static_cast<int32_t>(i);
    g_searches.emplace_back();
    return static_cast<int32_t>(g_searches.size() - 1);
}

void Search_handle_store(int32_t handle, std::unique_ptr<Search_record_native> record) {
    // Locals are destroyed in reverse order, so the guard declared after this one unlocks first.
    std::unique_ptr<Search_record_native> old;  // freed outside the lock
    std::lock_guard<std::mutex> l(g_search_lock);
    if (handle < 0 || static_cast<size_t>(handle) >= g_searches.size()) return;
    old = std::move(g_searches[static_cast<size_t>(handle)]);
    g_searches[static_cast<size_t>(handle)] = std::move(record);
}

Search_record_native* Search_handle_get(int32_t handle) {
    // The slot keeps ownership: the pointer is good until that handle is stored to or freed, and
    // the lock does not cover its use.
    std::lock_guard<std::mutex> l(g_search_lock);
    if (handle < 0 || static_cast<size_t>(handle) >= g_searches.size()) return nullptr;
    return g_searches[static_cast<size_t>(handle)].get();
}

void Search_handle_free(int32_t handle) { Search_handle_store(handle, nullptr); }
