// The registry's SQLite store. One connection per process (a forked child
// opens its own), WAL mode and a busy time-out so that several instances
// share the file; every call is its own transaction, so a crash leaves the
// old or the new value and another instance sees a write at once.
#include <sqlite3.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <mutex>
#include <string>

#include "base/settings/native_configuration.h"
#include "base/settings/registry_store.h"

namespace kx_reg {

namespace {

constexpr int kBusy_timeout_ms = 30000;

const char* const kSchema =
    "CREATE TABLE IF NOT EXISTS keys("
    " id INTEGER PRIMARY KEY, parent INTEGER NOT NULL, name TEXT NOT NULL, lpath TEXT NOT NULL UNIQUE);"
    "CREATE INDEX IF NOT EXISTS keys_parent ON keys(parent);"
    "CREATE TABLE IF NOT EXISTS vals("
    " id INTEGER PRIMARY KEY, key INTEGER NOT NULL, name TEXT NOT NULL, lname TEXT NOT NULL,"
    " type INTEGER NOT NULL, data, UNIQUE(key, lname));";

std::string Lower(std::string_view s) { return Str_lower(s).Text(); }

// ---- The connection

struct Connection {
    std::mutex lock;
    sqlite3* db = nullptr;
    pid_t pid = 0;
};
Connection& Conn() {
    static Connection* c = new Connection();  // lives to the end of the process
    return *c;
}

std::string Config_home() {
    const char* x = getenv("XDG_CONFIG_HOME");
    if (x && x[0] == '/') return x;
    const char* h = getenv("HOME");
    return std::string(h ? h : "") + "/.config";
}

void Make_parents(const std::string& folder) {
    for (size_t at = 1; (at = folder.find('/', at)) != std::string::npos; ++at)
        mkdir(folder.substr(0, at).c_str(), 0700);
    mkdir(folder.c_str(), 0700);
}

sqlite3* Open_database() {
    const std::string folder = Config_home() + "/Kestrel";
    Make_parents(folder);
    sqlite3* db = nullptr;
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
    if (sqlite3_open_v2((folder + "/registry.db").c_str(), &db, flags, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return nullptr;
    }
    sqlite3_busy_timeout(db, kBusy_timeout_ms);
    sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;", nullptr, nullptr, nullptr);
    const std::string schema = std::string("BEGIN IMMEDIATE;") + kSchema + "COMMIT;";
    if (sqlite3_exec(db, schema.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) {
        sqlite3_exec(db, "ROLLBACK;", nullptr, nullptr, nullptr);
        sqlite3_close(db);
        return nullptr;
    }
    return db;
}

// The connection of this process, under its lock.
class Session {
public:
    Session() : guard_(Conn().lock) {
        Connection& c = Conn();
        if (c.db && c.pid != getpid()) c.db = nullptr;  // a parent's: never closed in the child
        if (!c.db) {
            c.db = Open_database();
            c.pid = getpid();
        }
        db_ = c.db;
    }
    sqlite3* Db() const { return db_; }
    bool Exec(const char* sql) { return db_ && sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }

private:
    std::lock_guard<std::mutex> guard_;
    sqlite3* db_ = nullptr;
};

// A prepared statement, finalized on scope exit.
class Stmt {
public:
    Stmt(sqlite3* db, const char* sql) {
        if (db && sqlite3_prepare_v2(db, sql, -1, &s_, nullptr) != SQLITE_OK) s_ = nullptr;
    }
    ~Stmt() { sqlite3_finalize(s_); }
    Stmt(const Stmt&) = delete;
    Stmt& operator=(const Stmt&) = delete;
    bool Ok() const { return s_ != nullptr; }
    Stmt& Text(int i, std::string_view t) {
        sqlite3_bind_text(s_, i, t.data(), static_cast<int>(t.size()), SQLITE_TRANSIENT);
        return *this;
    }
    Stmt& Blob(int i, std::string_view t) {
        sqlite3_bind_blob(s_, i, t.data(), static_cast<int>(t.size()), SQLITE_TRANSIENT);
        return *this;
    }
    Stmt& Int(int i, int64_t v) {
        sqlite3_bind_int64(s_, i, v);
        return *this;
    }
    // SQLITE_ROW, SQLITE_DONE or an error code.
    int Step() { return s_ ? sqlite3_step(s_) : SQLITE_ERROR; }
    int64_t Col_int(int i) { return sqlite3_column_int64(s_, i); }
    std::string Col_bytes(int i) {
        const void* p = sqlite3_column_blob(s_, i);
        return p ? std::string(static_cast<const char*>(p), static_cast<size_t>(sqlite3_column_bytes(s_, i)))
                 : std::string();
    }

private:
    sqlite3_stmt* s_ = nullptr;
};

// A write transaction: BEGIN IMMEDIATE takes the write lock at once (waiting
// under the busy time-out), so no reader ever has to upgrade and deadlock.
class Write_tx {
public:
    explicit Write_tx(Session& s) : s_(s), open_(s.Exec("BEGIN IMMEDIATE;")) {}
    ~Write_tx() {
        if (open_) s_.Exec("ROLLBACK;");
    }
    bool Open() const { return open_; }
    bool Commit() {
        if (!open_) return false;
        open_ = false;
        if (s_.Exec("COMMIT;")) return true;
        s_.Exec("ROLLBACK;");
        return false;
    }

private:
    Session& s_;
    bool open_;
};

std::string Lpath(const Key_names& key, size_t count) {
    std::string p;
    for (size_t i = 0; i < count; ++i) p += (i ? "\\" : "") + Lower(key[i]);
    return p;
}

int64_t Find_key(sqlite3* db, const Key_names& key) {
    Stmt st(db, "SELECT id FROM keys WHERE lpath=?1");
    return st.Text(1, Lpath(key, key.size())).Step() == SQLITE_ROW ? st.Col_int(0) : 0;
}

// Inside a write transaction: the key and its missing parents (the hive's
// own key has the empty path).
int64_t Make_key(sqlite3* db, const Key_names& key) {
    int64_t parent = 0;
    for (size_t n = 0; n <= key.size(); ++n) {
        const std::string lp = Lpath(key, n);
        Stmt ins(db, "INSERT OR IGNORE INTO keys(parent, name, lpath) VALUES(?1, ?2, ?3)");
        ins.Int(1, parent).Text(2, n ? key[n - 1] : std::string()).Text(3, lp);
        if (ins.Step() != SQLITE_DONE) return 0;
        Stmt sel(db, "SELECT id FROM keys WHERE lpath=?1");
        if (sel.Text(1, lp).Step() != SQLITE_ROW) return 0;
        parent = sel.Col_int(0);
    }
    return parent;
}

// The key's id for a read: found, or made when `create` says so.
int64_t Key_for_read(Session& s, const Key_names& key, bool create) {
    const int64_t id = Find_key(s.Db(), key);
    if (id || !create) return id;
    Write_tx tx(s);
    const int64_t made = tx.Open() ? Make_key(s.Db(), key) : 0;
    return made && tx.Commit() ? made : 0;
}

// Inside a write transaction.
int64_t Key_for_write(Session& s, const Key_names& key, bool create) {
    return create ? Make_key(s.Db(), key) : Find_key(s.Db(), key);
}

}  // namespace

bool Parse_key(std::string_view full, Key_names& key) {
    static constexpr std::string_view kHkcu = "HKEY_CURRENT_USER\\";
    key.clear();
    if (full.substr(0, kHkcu.size()) != kHkcu) return false;
    std::string_view rest = full.substr(kHkcu.size());
    while (!rest.empty()) {
        const size_t bs = rest.find('\\');
        const std::string_view part = rest.substr(0, bs);
        if (!part.empty()) key.emplace_back(part);
        if (bs == std::string_view::npos) break;
        rest.remove_prefix(bs + 1);
    }
    return true;
}

bool Store_read(const Key_names& key, std::string_view name, bool create, Value& out) {
    Session s;
    const int64_t id = Key_for_read(s, key, create);
    if (!id) return false;
    Stmt st(s.Db(), "SELECT type, data FROM vals WHERE key=?1 AND lname=?2");
    if (st.Int(1, id).Text(2, Lower(name)).Step() != SQLITE_ROW) return false;
    out.type = static_cast<int32_t>(st.Col_int(0));
    out.number = st.Col_int(1);
    out.bytes = (out.type == kReg_dword || out.type == kReg_qword) ? std::string() : st.Col_bytes(1);
    return true;
}

bool Store_write(const Key_names& key, std::string_view name, bool create, const Value& v) {
    Session s;
    Write_tx tx(s);
    const int64_t id = tx.Open() ? Key_for_write(s, key, create) : 0;
    if (!id) return false;
    // An existing value keeps its place in the order and its name's case.
    Stmt st(s.Db(),
            "INSERT INTO vals(key, name, lname, type, data) VALUES(?1, ?2, ?3, ?4, ?5)"
            " ON CONFLICT(key, lname) DO UPDATE SET type=excluded.type, data=excluded.data");
    st.Int(1, id).Text(2, name).Text(3, Lower(name)).Int(4, v.type);
    if (v.type == kReg_dword || v.type == kReg_qword) st.Int(5, v.number);
    else if (v.type == kReg_sz || v.type == kReg_expand_sz || v.type == kReg_multi_sz) st.Text(5, v.bytes);
    else st.Blob(5, v.bytes);
    return st.Step() == SQLITE_DONE && tx.Commit();
}

bool Store_delete_value(const Key_names& key, std::string_view name, bool create) {
    Session s;
    Write_tx tx(s);
    const int64_t id = tx.Open() ? Key_for_write(s, key, create) : 0;
    if (!id) return false;
    Stmt st(s.Db(), "DELETE FROM vals WHERE key=?1 AND lname=?2");
    return st.Int(1, id).Text(2, Lower(name)).Step() == SQLITE_DONE && tx.Commit();
}

bool Store_delete_key(const Key_names& key, const Key_names& subkey, bool create) {
    if (subkey.empty()) return false;
    Session s;
    Write_tx tx(s);
    if (!tx.Open() || !Key_for_write(s, key, create)) return false;
    Key_names full = key;
    full.insert(full.end(), subkey.begin(), subkey.end());
    const int64_t id = Find_key(s.Db(), full);
    if (!id) return false;
    Stmt child(s.Db(), "SELECT 1 FROM keys WHERE parent=?1 LIMIT 1");
    if (child.Int(1, id).Step() == SQLITE_ROW) return false;  // only a key without subkeys goes
    Stmt dv(s.Db(), "DELETE FROM vals WHERE key=?1");
    Stmt dk(s.Db(), "DELETE FROM keys WHERE id=?1");
    return dv.Int(1, id).Step() == SQLITE_DONE && dk.Int(1, id).Step() == SQLITE_DONE && tx.Commit();
}

bool Store_value_names(const Key_names& key, bool create, std::vector<std::string>& names) {
    Session s;
    const int64_t id = Key_for_read(s, key, create);
    if (!id) return false;
    Stmt st(s.Db(), "SELECT name FROM vals WHERE key=?1 ORDER BY id");
    st.Int(1, id);
    while (st.Step() == SQLITE_ROW) names.push_back(st.Col_bytes(0));
    return true;
}

bool Store_key_exists(const Key_names& key) {
    Session s;
    return Find_key(s.Db(), key) != 0;
}

std::string Store_path() { return Config_home() + "/Kestrel/registry.db"; }

}  // namespace kx_reg
