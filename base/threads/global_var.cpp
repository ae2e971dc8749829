#include "base/threads/global_var.h"

#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "runtime/str.h"

KX_DEFINE(C_Global_var)

namespace {

// The table keeps its names in the order they were first set; the index maps
// the case-folded name to the entry.
struct Global_table {
    std::mutex lock;
    std::vector<std::pair<std::string, int32_t>> entries;
    std::unordered_map<std::string, size_t> index;
};

// Lives to the very end of the process: a detached worker still ending at
// exit may set a value.
Global_table& Table() {
    static auto* t = new Global_table();
    return *t;
}

std::string Fold(std::string_view name) { return Str_lower(name).Text(); }

}  // namespace

int64_t C_Global_var::Get_int(std::string_view name) {
    const std::string key = Fold(name);
    Global_table& t = Table();
    std::lock_guard<std::mutex> hold(t.lock);
    auto it = t.index.find(key);
    if (it == t.index.end()) return 0;
    return t.entries[it->second].second;
}

void C_Global_var::Set_int(std::string_view name, int64_t value) {
    const int32_t low = static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(value)));
    std::string key = Fold(name);
    Global_table& t = Table();
    std::lock_guard<std::mutex> hold(t.lock);
    auto it = t.index.find(key);
    if (it != t.index.end()) {
        t.entries[it->second].second = low;
        return;
    }
    t.index.emplace(std::move(key), t.entries.size());
    t.entries.emplace_back(std::string(name), low);
}

int64_t C_Global_var::Count() {
    Global_table& t = Table();
    std::lock_guard<std::mutex> hold(t.lock);
    return static_cast<int64_t>(t.entries.size());
}
