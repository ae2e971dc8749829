// The native configuration layer: a handle table of key paths and one routine
// per registry operation, each opening the key for that one call.
#include "base/settings/native_configuration.h"
#include "runtime/str.h"

#include <cerrno>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/settings/registry_store.h"
#include "runtime/exceptions.h"

using kx_reg::Key_names;

namespace {

// ---- Handle table

struct Handle_table {
    // Guards `slots` and the objects in it. It is held for the table step alone and released
    // before the store is called, so a slow database does not block other handles.
    std::mutex lock;
    // The index is the handle. A closed handle leaves a null entry, so the others keep their
    // numbers.
    std::vector<std::unique_ptr<TConfiguration>> slots;
};
Handle_table& Table() {
    static Handle_table* t = new Handle_table();  // kept to the end of the process
    return *t;
}

// Copies the entry out under the lock, so an operation works on its own copy and a close on
// another thread can't take the object away in the middle of it.
bool Config_of(int32_t handle, TConfiguration& out) {
    Handle_table& t = Table();
    std::lock_guard<std::mutex> g(t.lock);
    if (handle < 0 || static_cast<size_t>(handle) >= t.slots.size() || !t.slots[handle]) return false;
    out = *t.slots[handle];
    return true;
}

// Opens the handle's key for one operation: its configuration and its key
// below HKEY_CURRENT_USER; false for a free handle or any other root (which
// holds nothing on Linux).
bool Configuration_open_key(int32_t handle, TConfiguration& c, Key_names& key) {
    // Parse_key drops empty parts, so an empty key path names the root name's own key:
    // "HKEY_CURRENT_USER\Software\Kestrel\" gives the parts Software and Kestrel.
    return Config_of(handle, c) && kx_reg::Parse_key(c.path.View(), key);
}

// ---- UTF-16 text from raw bytes, as a string read of a non-string value gives it


// Little-endian 16-bit units up to the first zero unit; a lone surrogate
// becomes U+FFFD.
std::string Utf16le_to_utf8(std::string_view b) {
    std::string out;
    // Whole units only: an odd last byte is ignored.
    const size_t n = b.size() / 2;
    // Each byte goes through uint8_t because char may be signed: 0xE9 would otherwise set the bits
    // above it too.
    auto unit = [&](size_t i) {
        return static_cast<uint32_t>(static_cast<uint8_t>(b[2 * i]) | (static_cast<uint8_t>(b[2 * i + 1]) << 8));
    };
    for (size_t i = 0; i < n; ++i) {
        uint32_t u = unit(i);
        if (u == 0) break;
        // A high surrogate counts only with a low one right behind it; the test of i + 1 keeps the
        // look ahead inside the data.
        if (u >= 0xD800 && u < 0xDC00 && i + 1 < n && unit(i + 1) >= 0xDC00 && unit(i + 1) < 0xE000) {
            // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600; the extra step of i then
            // skips the low half.
            u = 0x10000 + ((u - 0xD800) << 10) + (unit(i + 1) - 0xDC00);
            ++i;
        } else if (u >= 0xD800 && u < 0xE000) {
            u = 0xFFFD;
        }
        Utf8_append(out, u);
    }
    return out;
}

std::string Le_bytes(int64_t v, int count) {
    std::string b;
    // Lowest byte first: 65 with count 4 gives 41 00 00 00. A count of 4 drops the upper half of
    // the number.
    for (int i = 0; i < count; ++i) b += static_cast<char>((static_cast<uint64_t>(v) >> (8 * i)) & 0xFF);
    return b;
}

// The value as text, whatever its type.
std::string Value_text(const kx_reg::Value& v) {
    // String types end at the first zero byte, or run to the end when there is none. Integers are
    // read as if their bytes were UTF-16, so 0x00420041 gives "AB" and 0 gives an empty text;
    // Configuration_text handles them before it comes here.
    switch (v.type) {
        case kReg_sz:
        case kReg_expand_sz:
        case kReg_multi_sz: return v.bytes.substr(0, v.bytes.find('\0'));  // a multi-string's first
        case kReg_dword: return Utf16le_to_utf8(Le_bytes(v.number, 4));
        case kReg_qword: return Utf16le_to_utf8(Le_bytes(v.number, 8));
        default: return Utf16le_to_utf8(v.bytes);
    }
}

// Missing high bytes count as zero and bytes past the eighth are ignored. Nothing is
// sign-extended: FF FF FF FF gives 4294967295, and a caller that wants -1 must narrow it.
int64_t Le_number(std::string_view b) {
    uint64_t v = 0;
    for (size_t i = 0; i < b.size() && i < 8; ++i) v |= static_cast<uint64_t>(static_cast<uint8_t>(b[i])) << (8 * i);
    return static_cast<int64_t>(v);
}

// Integer and boolean reads: only a 32-bit value answers.
bool Read_dword(const Key_names& key, const TConfiguration& c, const Str& name, int32_t& out) {
    kx_reg::Value v;
    // On false `out` keeps its value, so callers preset it to their default. A 64-bit value is
    // turned down even if its number would fit.
    if (!kx_reg::Store_read(key, name.View(), c.create, v) || v.type != kReg_dword) return false;
    out = static_cast<int32_t>(static_cast<uint32_t>(v.number));
    return true;
}

// "Cannot write the registry value "X" of KEY in FILE: REASON".
// The value, its key and the database file, as a failure names them.
std::string Value_text(const TConfiguration& c, const Str& name) {
    return "\"" + name.Text() + "\" of " + c.path.Text() + " in " + kx_reg::Store_path();
}

// The reason is the calling thread's last store error, so build this before another store call on
// the thread replaces it.
Registry_error Write_failure(const TConfiguration& c, const Str& name) {
    return Registry_error("Cannot write the registry value", Value_text(c, name), kx_reg::Store_last_error());
}

void Write_dword(const Key_names& key, const TConfiguration& c, const Str& name, int32_t value) {
    if (c.read_only) return;
    kx_reg::Value v;
    // Without `create` only a value that is already stored is replaced; a new one is not added.
    if (!c.create && !kx_reg::Store_read(key, name.View(), false, v)) return;
    v.type = kReg_dword;
    v.number = value;
    // Integer and boolean writes raise their failure, while string writes log it. A write that the
    // store has put in its queue counts as done.
    if (!kx_reg::Store_write(key, name.View(), c.create, v) && !kx_reg::Store_refused()) throw Write_failure(c, name);
}

}  // namespace

// ---------------------------------------------------------------------------

int32_t Configuration_open(int32_t machine, const Str& key_path, const Str& root_name, bool create, bool writable) {
    auto c = std::make_unique<TConfiguration>();
    // The prefix is matched with its case, and a full path leaves `machine` and `root_name`
    // without effect. Otherwise root "Kestrel" and key "Window" give
    // "HKEY_CURRENT_USER\Software\Kestrel\Window". Paths under other roots are registered too;
    // Parse_key turns them down at each use.
    const bool full = key_path.View().substr(0, 5) == std::string_view("HKEY_");
    if (full) c->path = key_path;
    else if (machine == 1) c->path = "HKEY_LOCAL_MACHINE\\" + key_path;
    else c->path = "HKEY_CURRENT_USER\\Software\\" + root_name + "\\" + key_path;
    c->read_only = !writable;
    c->create = create;
    return Configuration_register(std::move(c));
}

int32_t Configuration_register(std::unique_ptr<TConfiguration> c) {
    Handle_table& t = Table();
    std::lock_guard<std::mutex> g(t.lock);
    // With slots 0, 1 and 2 in use and 1 closed, the next object gets 1. A handle must therefore
    // not be used after its close: it may name another key by then.
    for (size_t i = 0; i < t.slots.size(); ++i)
        if (!t.slots[i]) {
            t.slots[i] = std::move(c);
            return static_cast<int32_t>(i);
        }
    t.slots.push_back(std::move(c));
    return static_cast<int32_t>(t.slots.size() - 1);
}

void Configuration_close(int32_t handle) {
    Handle_table& t = Table();
    std::lock_guard<std::mutex> g(t.lock);
    if (handle >= 0 && static_cast<size_t>(handle) < t.slots.size()) t.slots[handle].reset();
}

Str Configuration_path(int32_t handle) {
    TConfiguration c;
    return Config_of(handle, c) ? c.path : Str();
}

void Configuration_str(int32_t handle, const Str& name, const Str& new_text, Str& out, bool write) {
    // `new_text` must be another object than `out`, or the text would be emptied before it is
    // written.
    out = Str();
    TConfiguration c;
    Key_names key;
    if (!Configuration_open_key(handle, c, key)) return;
    if (!write) {
        kx_reg::Value v;
        if (kx_reg::Store_read(key, name.View(), c.create, v)) out = Str(Value_text(v));
        return;
    }
    if (c.read_only) return;
    kx_reg::Value v;
    // The stored type changes with the text: a value that was a number becomes a string.
    v.type = kReg_sz;
    v.bytes = new_text.Text();
    // A string write raises nothing; its failure goes to the recent errors.
    if (!kx_reg::Store_write(key, name.View(), c.create, v) && !kx_reg::Store_refused())
        Error_log_add(Write_failure(c, name));
}

Str Configuration_text(int32_t handle, const Str& name) {
    TConfiguration c;
    Key_names key;
    kx_reg::Value v;
    if (!Configuration_open_key(handle, c, key) || !kx_reg::Store_read(key, name.View(), c.create, v)) return Str();
    // Narrowed first, so that the text agrees with Configuration_int: a stored 4294967295 gives
    // "-1".
    if (v.type == kReg_dword) return Str(std::to_string(static_cast<int32_t>(static_cast<uint32_t>(v.number))));
    if (v.type == kReg_qword) return Str(std::to_string(v.number));
    return Str(Value_text(v));
}

int32_t Configuration_int(int32_t handle, const Str& name, int32_t new_value, bool write) {
    TConfiguration c;
    Key_names key;
    if (!Configuration_open_key(handle, c, key)) return 0;
    if (write) {
        Write_dword(key, c, name, new_value);
        return 0;
    }
    int32_t v = 0;
    // A 0 may be a stored zero, a missing value or one of another type; Configuration_has_value
    // tells whether a value is there.
    return Read_dword(key, c, name, v) ? v : 0;
}

bool Configuration_bool(int32_t handle, const Str& name, bool new_value, bool write) {
    TConfiguration c;
    Key_names key;
    if (!Configuration_open_key(handle, c, key)) return false;
    if (write) {
        Write_dword(key, c, name, new_value ? 1 : 0);
        // The result after a write is a fixed false and says nothing about success.
        return false;
    }
    int32_t v = 0;
    return Read_dword(key, c, name, v) && v != 0;
}

bool Configuration_has_value(int32_t handle, const Str& name) {
    TConfiguration c;
    Key_names key;
    kx_reg::Value v;
    // A value of any type counts. With `create` set, the question itself may add a missing key,
    // though no value.
    return Configuration_open_key(handle, c, key) && kx_reg::Store_read(key, name.View(), c.create, v);
}

void Configuration_delete_value(int32_t handle, const Str& name) {
    TConfiguration c;
    Key_names key;
    if (!Configuration_open_key(handle, c, key) || c.read_only) return;
    // A missing value is no failure.
    if (!kx_reg::Store_delete_value(key, name.View(), c.create) && !kx_reg::Store_refused())
        Error_log_add(
            Registry_error("Cannot delete the registry value", Value_text(c, name), kx_reg::Store_last_error()));
}

void Configuration_delete_key(int32_t handle, const Str& subkey) {
    TConfiguration c;
    Key_names key, sub;
    if (!Configuration_open_key(handle, c, key)) return;
    // Parse_key takes full paths only, so the root is put in front just to split the relative
    // subkey: "A\B" gives A and B, which the store appends to the handle's key. An empty subkey
    // gives no parts, and the store turns it down.
    kx_reg::Parse_key("HKEY_CURRENT_USER\\" + subkey.Text(), sub);
    (void)kx_reg::Store_delete_key(key, sub, c.create);  // a refusal is ignored
}

void Configuration_value_names(int32_t handle, DynAStr& names) {
    names.Clear();
    TConfiguration c;
    Key_names key;
    if (!Configuration_open_key(handle, c, key)) return;
    std::vector<std::string> list;
    // The store has already merged in the writes and deletions that still wait in this process's
    // queue.
    kx_reg::Store_value_names(key, c.create, list);
    for (std::string& n : list) names.Append(Str(std::move(n)));
}

// ---------------------------------------------------------------------------

bool Registry_set_value(const Str& key_path, const Str& name, int32_t type, std::string_view data) {
    Key_names key;
    if (!kx_reg::Parse_key(key_path.View(), key)) return false;
    kx_reg::Value v;
    v.type = type;
    // Bytes past the fourth are cut off, and the narrowing restores the sign, which gives the same
    // form as Write_dword stores.
    if (type == kReg_dword) v.number = static_cast<int32_t>(static_cast<uint32_t>(Le_number(data.substr(0, 4))));
    else if (type == kReg_qword) v.number = Le_number(data.substr(0, 8));
    else v.bytes = std::string(data);
    // No handle is involved, so no read-only flag applies, and a missing key is made. Failure is
    // only returned, neither raised nor logged.
    return kx_reg::Store_write(key, name.View(), true, v);
}

int32_t Registry_value_type(const Str& key_path, const Str& name) {
    Key_names key;
    kx_reg::Value v;
    // Reads with `create` off, so asking for a type adds no key.
    if (!kx_reg::Parse_key(key_path.View(), key) || !kx_reg::Store_read(key, name.View(), false, v)) return kReg_none;
    return v.type;
}

bool Registry_key_exists(const Str& key_path) {
    Key_names key;
    return kx_reg::Parse_key(key_path.View(), key) && kx_reg::Store_key_exists(key);
}

Str Registry_database_path() { return Str(kx_reg::Store_path()); }

void Configuration_values(int32_t handle, std::vector<Configuration_value>& out) {
    out.clear();
    TConfiguration c;
    Key_names key;
    std::vector<std::pair<std::string, kx_reg::Value>> values;
    // Unlike the single reads, this one never makes a missing key; the list just stays empty.
    if (!Configuration_open_key(handle, c, key) || !kx_reg::Store_values(key, values)) return;
    for (const auto& [name, v] : values) {
        Configuration_value r;
        r.lower_name = Str(name);
        r.text = Str(Value_text(v));
        // Test this before using the text: a 32-bit 65 arrives as text "A" and number 65. A 64-bit
        // value leaves it false and `number` at 0.
        r.is_number = v.type == kReg_dword;
        if (r.is_number) r.number = static_cast<int32_t>(static_cast<uint32_t>(v.number));
        out.push_back(std::move(r));
    }
}

// Two counters are packed into the number, so compare two readings only for being equal or not.
int64_t Registry_data_version() { return kx_reg::Store_data_version(); }

// Does nothing inside this thread's own transaction; otherwise the queued writes are tried before
// the connection closes.
void Registry_close() { kx_reg::Store_close(); }

void Registry_checkpoint() { kx_reg::Store_checkpoint(); }

void Registry_set_busy_timeout(int32_t ms) { kx_reg::Store_set_busy_timeout(ms); }

// One thread is recorded at a time: a call with true replaces the earlier one, and false from any
// thread clears it.
void Registry_queue_writes_here(bool on) { kx_reg::Store_queue_writes_here(on); }
// Stops at the first write that fails, which stays queued for the next try.
bool Registry_flush_writes() { return kx_reg::Store_flush_queue(0); }
int32_t Registry_queued_writes() { return static_cast<int32_t>(kx_reg::Store_queued_count()); }

void Registry_begin() {
    // A failed begin has already given the connection's lock back, so there is nothing to roll
    // back when this raises.
    if (!kx_reg::Store_begin() && !kx_reg::Store_refused())
        throw Registry_error("Cannot start a registry transaction", kx_reg::Store_path(), kx_reg::Store_last_error());
}

void Registry_commit() {
    // An inner level only lowers the depth; the outermost one writes. When that fails, the store
    // has already rolled back and released the connection, which is why Registry_transaction
    // clears its flag before it calls this.
    if (!kx_reg::Store_commit() && !kx_reg::Store_refused())
        throw Registry_error("Cannot commit the registry transaction", kx_reg::Store_path(), kx_reg::Store_last_error());
}

// Without an open transaction this does nothing, so a Registry_transaction whose begin failed
// quietly can still end normally.
void Registry_rollback() { kx_reg::Store_rollback(); }
