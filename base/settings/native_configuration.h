// The registry that keeps the program's settings: a tree of keys with typed
// values under "HKEY_CURRENT_USER", held in a SQLite database of our own
// ($XDG_CONFIG_HOME/Kestrel/registry.db, WAL mode, busy time-out) so that
// several instances read and write it at once. Key and value names compare
// without regard to case and keep the case of their first writing; values
// list in the order they were first written. Every call goes to the database
// at once: nothing is cached, so another instance sees a write immediately.
//
// The Configuration_* routines are the native layer under C_Config: a handle
// names one key path; each routine opens (creating) the key for that one call.
// Other root keys than "HKEY_CURRENT_USER" hold nothing on Linux: reads give
// their defaults and writes do nothing.
#pragma once

#include <cerrno>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/system/os_error.h"
#include "runtime/arrays.h"
#include "runtime/str.h"

// Value types, with the registry's numbers.
constexpr int32_t kReg_none = 0;
constexpr int32_t kReg_sz = 1;
constexpr int32_t kReg_expand_sz = 2;
constexpr int32_t kReg_binary = 3;
constexpr int32_t kReg_dword = 4;
constexpr int32_t kReg_multi_sz = 7;
constexpr int32_t kReg_qword = 11;

// A write the settings store refused: the value, its key and the database
// file, and the store's reason ("database is locked").
class Registry_error : public Os_exception {
public:
    // `operation` is a literal ("Cannot write the registry value"); `value`
    // names it ("\"Width\" of HKEY_CURRENT_USER\\Software\\Kestrel in /path/registry.db").
    Registry_error(const char* operation, std::string value, std::string reason)
        : Os_exception(Os_error{EIO, operation, std::move(value), std::move(reason)}) {}
};

// One open settings object: the full key path and two flags.
struct TConfiguration {
    Str path;
    bool read_only = false;
    bool create = true;
};

// Puts the object into the lowest empty slot of the handle table, or appends it.
int32_t Configuration_register(std::unique_ptr<TConfiguration> configuration);
// Composes the full path (see C_Config) and registers it in the lowest free
// slot of the handle table; opens no key and never fails.
int32_t Configuration_open(int32_t machine, const Str& key_path, const Str& root_name, bool create, bool writable);
void Configuration_close(int32_t handle);
// The full key path of a handle ("" for a free or unknown handle).
Str Configuration_path(int32_t handle);

// `out` is emptied first; without `write` it receives the value as text.
void Configuration_str(int32_t handle, const Str& name, const Str& new_text, Str& out, bool write);
// The value as a settings object reads text: as Configuration_str reads it,
// except that a 32- or 64-bit integer gives its decimal text ("7", not the
// character of code 7).
Str Configuration_text(int32_t handle, const Str& name);
int32_t Configuration_int(int32_t handle, const Str& name, int32_t new_value, bool write);
bool Configuration_bool(int32_t handle, const Str& name, bool new_value, bool write);
bool Configuration_has_value(int32_t handle, const Str& name);
void Configuration_delete_value(int32_t handle, const Str& name);
// Deletes the named subkey (with its values) only when it has no subkeys.
void Configuration_delete_key(int32_t handle, const Str& subkey);
void Configuration_value_names(int32_t handle, DynAStr& names);
// Every value of the handle's key in one read, in first-written order: its
// name in lower case, its text as Configuration_str reads it and its number
// as Configuration_int reads it (0 for a value that is not a 32-bit integer).
// For a reader that takes a whole section at once.
struct Configuration_value {
    Str lower_name;
    Str text;
    int32_t number = 0;
    bool is_number = false;
};
void Configuration_values(int32_t handle, std::vector<Configuration_value>& out);

// Direct access by full key path, as another program writes the store.
// `data`: UTF-8 text for the string types, the little-endian bytes for
// kReg_dword and kReg_qword, raw bytes for the others.
bool Registry_set_value(const Str& key_path, const Str& name, int32_t type, std::string_view data);
// The type of a value, kReg_none when it or its key is missing.
int32_t Registry_value_type(const Str& key_path, const Str& name);
bool Registry_key_exists(const Str& key_path);
Str Registry_database_path();
// A value that changes whenever the settings may have changed since it was
// last read: another instance's write (SQLite's data_version of this
// process's connection), this process's own writes, a reopened connection.
// Lets a reader keep a section cached and still see other instances' writes.
int64_t Registry_data_version();
// Checkpoints and closes this process's connection, so that registry.db
// alone holds the settings; the next call opens it again. Runs at exit too.
void Registry_close();
// Copies the log's changes into registry.db without waiting for anyone, so
// that a backup of that file alone holds them (run after a session save).
void Registry_checkpoint();
// How long a write waits for another instance's write lock (30 s at start).
void Registry_set_busy_timeout(int32_t ms);
// The window's thread: its setting writes never wait long on another
// instance's lock; they queue and Registry_flush_writes retries them (the
// refresh tick), nothing lost, the last value winning, the exit flushing.
void Registry_queue_writes_here(bool on);
// Retries the queued writes without waiting for the lock; true when none is left.
bool Registry_flush_writes();
int32_t Registry_queued_writes();

// A set of values that belong together (a session) written as one: every
// call of this thread from Registry_begin to Registry_commit is one
// transaction, so a crash leaves the old set or the new one, never a mix.
// Levels nest; a rollback at any level ends the whole in a rollback. While a
// thread's transaction is open, other threads' calls wait for its end.
// Begin takes the write lock at once (waiting up to the busy time-out) and
// raises Registry_error when it can't; so does a commit that fails. A store
// that can't be opened at all (told once) raises nothing: every write then
// fails quietly, as each value's write does, and the settings stay the defaults.
void Registry_begin();
void Registry_commit();
void Registry_rollback();

// A transaction for a scope: commits on Commit(), rolls back when the scope
// ends without it (an exception on the way out included).
class Registry_transaction {
public:
    Registry_transaction() { Registry_begin(); }
    ~Registry_transaction() {
        if (open_) Registry_rollback();
    }
    Registry_transaction(const Registry_transaction&) = delete;
    Registry_transaction& operator=(const Registry_transaction&) = delete;
    void Commit() {
        open_ = false;
        Registry_commit();
    }

private:
    bool open_ = true;
};
