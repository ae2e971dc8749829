// Private to base/registry*.cpp: the SQLite store under the registry. Not API.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kx_reg {

// A key below "HKEY_CURRENT_USER", as its names (empty names dropped).
using Key_names = std::vector<std::string>;

// Splits a full key path; false for every root but "HKEY_CURRENT_USER"
// (and for a path with no recognised root).
bool Parse_key(std::string_view full_path, Key_names& key);

struct Value {
    int32_t type = 0;
    std::string bytes;   // text of string types, raw bytes of binary types
    int64_t number = 0;  // kReg_dword and kReg_qword
};

// Each call is one transaction of its own; false when the store can't be
// reached or refuses (or, for reads, when the value is missing). `create`
// makes the key and its missing parents first; a read makes it only when
// the write lock is free at once, since a read never waits on a writer.
bool Store_read(const Key_names& key, std::string_view name, bool create, Value& out);
bool Store_write(const Key_names& key, std::string_view name, bool create, const Value& v);
bool Store_delete_value(const Key_names& key, std::string_view name, bool create);
bool Store_delete_key(const Key_names& key, const Key_names& subkey, bool create);
bool Store_value_names(const Key_names& key, bool create, std::vector<std::string>& names);
// Every value of the key in one read, in first-written order, with its name
// in lower case; a missing key has none.
bool Store_values(const Key_names& key, std::vector<std::pair<std::string, Value>>& out);
bool Store_key_exists(const Key_names& key);
// One transaction around the calling thread's following calls, up to the
// matching Store_commit or Store_rollback (levels nest; a rollback at any
// level ends the whole in a rollback). Begin takes the write lock at once,
// waiting under the busy time-out; other threads' calls wait for the end.
bool Store_begin();
// False when the changes were not committed (the reason: Store_last_error).
bool Store_commit();
void Store_rollback();
bool Store_in_transaction();
// Changes whenever the store's contents may have changed since the last call:
// another connection's commit, this process's own writes, a new connection.
int64_t Store_data_version();
std::string Store_path();
// Why the calling thread's last failing call failed ("database is locked").
std::string Store_last_error();
// The store can't be opened (no folder that may be used, a file that is no
// database, a link): the user was told once, and its writes fail with
// nothing more to tell. A busy lock is no refusal.
bool Store_refused();
// Checkpoints the log into the database file and closes this process's
// connection; the next call opens it again. Also run at exit.
void Store_close();
// Copies what the log holds into the database file as far as no reader
// needs it (a passive checkpoint: it never waits), so that a copy of
// registry.db alone holds the settings. Nothing inside a transaction.
void Store_checkpoint();
// How long a write waits for another connection's write lock.
void Store_set_busy_timeout(int ms);
// The calling thread (the window's) waits at most 200 ms for another
// instance's lock: then its writes and deletes of values queue and answer
// success, reads in this process see them, and Store_flush_queue writes them
// (the refresh tick; Store_close and the exit flush them as well). `on`
// false: no thread queues.
void Store_queue_writes_here(bool on);
// Writes the queued changes in order, each waiting at most wait_ms for the
// lock; true when none is left.
bool Store_flush_queue(int wait_ms);
size_t Store_queued_count();

}  // namespace kx_reg
