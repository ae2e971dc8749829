// The registry's SQLite store. One connection per process (a forked child
// opens its own), WAL mode and a busy time-out so that several instances
// share the file; every call is its own transaction, so a crash leaves the
// old or the new value and another instance sees a write at once. A caller
// that saves a set of values that belong together opens one transaction
// around them (Store_begin): its thread keeps the connection until the end,
// and the calls of other threads wait for it.
//
// Reads never take the write lock: a WAL reader sees the last commit while
// another connection writes, so a starting instance reads its settings even
// while a second one holds the lock. Writes wait up to the busy time-out and
// then fail with SQLite's reason, kept for the caller (Store_last_error).
#include <fcntl.h>
#include <pthread.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <atomic>
#include <cstdio>
#include <algorithm>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/settings/native_configuration.h"
#include "base/settings/registry_store.h"

#include "base/files/data_file_problems.h"
#include "base/system/data_folder.h"
#include "runtime/exceptions.h"

namespace kx_reg {

namespace {

constexpr int kBusy_timeout_ms = 30000;
// At exit another instance may still read the file; waiting for it longer
// than this would hold up the program's end (its own exit checkpoints).
constexpr int kExit_checkpoint_wait_ms = 200;

const char* const kSchema =
    "CREATE TABLE IF NOT EXISTS keys("
    " id INTEGER PRIMARY KEY, parent INTEGER NOT NULL, name TEXT NOT NULL, lpath TEXT NOT NULL UNIQUE);"
    "CREATE INDEX IF NOT EXISTS keys_parent ON keys(parent);"
    "CREATE TABLE IF NOT EXISTS vals("
    " id INTEGER PRIMARY KEY, key INTEGER NOT NULL, name TEXT NOT NULL, lname TEXT NOT NULL,"
    " type INTEGER NOT NULL, data, UNIQUE(key, lname));";

// The statements every connection keeps prepared.
enum Sql {
    kBegin, kCommit, kRollback, kSavepoint, kRelease, kRollback_to,
    kRead_value, kFind_key, kInsert_key, kUpsert_by_id, kUpsert_by_path,
    kDelete_value, kHas_child, kDelete_values_of, kDelete_key, kValue_names, kData_version, kKey_values,
    kSql_count
};
const char* const kSql[kSql_count] = {
    "BEGIN IMMEDIATE",
    "COMMIT",
    "ROLLBACK",
    "SAVEPOINT kx_inner",
    "RELEASE kx_inner",
    "ROLLBACK TO kx_inner",
    "SELECT v.type, v.data FROM vals v JOIN keys k ON v.key=k.id WHERE k.lpath=?1 AND v.lname=?2",
    "SELECT id FROM keys WHERE lpath=?1",
    "INSERT OR IGNORE INTO keys(parent, name, lpath) VALUES(?1, ?2, ?3)",
    // An existing value keeps its place in the order and its name's case.
    "INSERT INTO vals(key, name, lname, type, data) VALUES(?1, ?2, ?3, ?4, ?5)"
    " ON CONFLICT(key, lname) DO UPDATE SET type=excluded.type, data=excluded.data",
    // The same for a key that exists, in one statement (no row when it doesn't).
    "INSERT INTO vals(key, name, lname, type, data) SELECT id, ?2, ?3, ?4, ?5 FROM keys WHERE lpath=?1"
    " ON CONFLICT(key, lname) DO UPDATE SET type=excluded.type, data=excluded.data",
    "DELETE FROM vals WHERE key=?1 AND lname=?2",
    "SELECT 1 FROM keys WHERE parent=?1 LIMIT 1",
    "DELETE FROM vals WHERE key=?1",
    "DELETE FROM keys WHERE id=?1",
    "SELECT v.name FROM vals v JOIN keys k ON v.key=k.id WHERE k.lpath=?1 ORDER BY v.id",
    "PRAGMA data_version",
    "SELECT v.lname, v.type, v.data FROM vals v JOIN keys k ON v.key=k.id WHERE k.lpath=?1 ORDER BY v.id",
};

thread_local std::string t_last_error;
// The calling thread's last failure was another connection's lock.
thread_local bool t_last_busy = false;

// The calling thread's open transaction (Store_begin): its depth, and the
// process that opened it (a forked child inherits the thread's variables,
// not the parent's transaction). While it is open this thread holds the
// connection's lock from call to call.
struct Outer_tx {
    pid_t pid = 0;
    int depth = 0;
    bool doomed = false;  // an inner level rolled back: the whole ends in a rollback
};
thread_local Outer_tx t_tx;
bool Tx_held() { return t_tx.depth > 0 && t_tx.pid == getpid(); }

// Bumped by this process's own changes and by every new connection: SQLite's
// data_version counts only other connections' commits, and starts afresh
// with each connection.
std::atomic<int64_t> g_local_changes{0};
void Note_local_change() { g_local_changes.fetch_add(1, std::memory_order_relaxed); }
// Declared first in a writing routine, so it counts the change after the
// commit: a reader in between still sees the old version and reads again.
struct Local_change_note {
    ~Local_change_note() { Note_local_change(); }
};

void Set_error(std::string reason) {
    t_last_busy = false;
    t_last_error = std::move(reason);
}
void Set_error(sqlite3* db, std::string reason) {
    t_last_busy = db && (sqlite3_errcode(db) & 0xFF) == SQLITE_BUSY;
    t_last_error = std::move(reason);
}

// Names compare without regard to case; most are ASCII, which needs no
// round trip through the Unicode tables.
std::string Lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) {
        if (static_cast<unsigned char>(c) >= 0x80) return Str_lower(s).Text();
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

// ---- The connection

struct Connection {
    std::mutex lock;
    sqlite3* db = nullptr;
    pid_t pid = 0;
    sqlite3_stmt* stmts[kSql_count] = {};
    int busy_ms = kBusy_timeout_ms;
    bool exit_hook = false;
    bool failure_logged = false;  // an unusable store is logged once per process
    // The last open was refused (no busy lock): the user was told once, and
    // the settings stay at their defaults, their saves refused without more.
    std::atomic<bool> refused{false};
};
void Register_fork_handlers();
Connection& Conn() {
    static Connection* c = [] {
        Register_fork_handlers();
        return new Connection();  // lives to the end of the process
    }();
    return *c;
}

void Make_parents(const std::string& folder) {
    for (size_t at = 1; (at = folder.find('/', at)) != std::string::npos; ++at)
        mkdir(folder.substr(0, at).c_str(), 0700);
    mkdir(folder.c_str(), 0700);
}

bool Exists(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

void Log_once(Connection& c, const std::string& text) {
    if (c.failure_logged) return;
    c.failure_logged = true;
    Error_log_add_line("Registry", text);
    std::fprintf(stderr, "Kestrel: %s\n", text.c_str());
}

// Moves a damaged database (and its log) aside under a dated name; answers
// the new name, "" when it could not be moved.
std::string Move_aside(const std::string& path) {
    char stamp[32];
    const time_t now = time(nullptr);
    struct tm local;
    localtime_r(&now, &local);
    strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
    std::string aside = path + ".damaged-" + stamp;
    for (int n = 2; Exists(aside) && n < 1000; ++n) aside = path + ".damaged-" + stamp + "-" + std::to_string(n);
    if (rename(path.c_str(), aside.c_str()) != 0) return std::string();
    // The old log belongs to the old file: replayed into a fresh one it
    // would write pages of the damaged database into it.
    if (rename((path + "-wal").c_str(), (aside + "-wal").c_str()) != 0 && errno != ENOENT)
        unlink((path + "-wal").c_str());
    unlink((path + "-shm").c_str());
    return aside;
}

// SQLite's codes that say the file's content is bad; a file that can't be
// opened (another owner, no permission) or is busy is no damage.
bool Is_damage(int rc) {
    const int primary = rc & 0xFF;
    return primary == SQLITE_NOTADB || primary == SQLITE_CORRUPT;
}

int Exec(sqlite3* db, const char* sql) { return sqlite3_exec(db, sql, nullptr, nullptr, nullptr); }

// Makes the tables when they are missing. Only a new database needs the
// write lock here: an existing one is checked by a read.
int Prepare_schema(sqlite3* db) {
    sqlite3_stmt* st = nullptr;
    int rc = sqlite3_prepare_v2(db, "SELECT count(*) FROM sqlite_master WHERE type='table' AND name IN ('keys','vals')",
                                -1, &st, nullptr);
    if (rc != SQLITE_OK) return rc;
    rc = sqlite3_step(st);
    const bool ready = rc == SQLITE_ROW && sqlite3_column_int(st, 0) == 2;
    sqlite3_finalize(st);
    if (rc != SQLITE_ROW) return rc;
    if (ready) return SQLITE_OK;
    const std::string schema = std::string("BEGIN IMMEDIATE;") + kSchema + "COMMIT;";
    rc = Exec(db, schema.c_str());
    if (rc != SQLITE_OK) Exec(db, "ROLLBACK;");
    return rc;
}

// The first damage a read of every page finds; SQLITE_OK when there is none.
int Quick_check(sqlite3* db) {
    sqlite3_stmt* st = nullptr;
    int rc = sqlite3_prepare_v2(db, "PRAGMA quick_check(1)", -1, &st, nullptr);
    if (rc != SQLITE_OK) return rc;
    rc = sqlite3_step(st);
    if (rc == SQLITE_ROW) {
        const unsigned char* t = sqlite3_column_text(st, 0);
        rc = t && std::string_view(reinterpret_cast<const char*>(t)) == "ok" ? SQLITE_OK : SQLITE_CORRUPT;
    }
    sqlite3_finalize(st);
    return rc;
}

// SQLite opens whatever stands at the database's name and at its log's and
// shared memory's, and would wait for good on a FIFO there, or take a link to
// /dev/zero for an empty database that keeps nothing. It also looks for a
// rollback journal at every first read, even of a database in WAL mode, and
// opens what it finds there. A link is not followed at all: it may lead onto
// a mount that hangs. The first of these that is no regular file, with why
// in `why`; "" when each is one or is missing.
std::string First_no_file(const std::string& path, std::string& why) {
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
        const std::string p = path + suffix;
        struct stat st;
        if (lstat(p.c_str(), &st) != 0 || S_ISREG(st.st_mode)) continue;
        if (S_ISLNK(st.st_mode)) {
            why = "it is a link, which Kestrel does not follow to its settings";
            return p;
        }
        why = Unreadable_reason(p);
        if (!why.empty()) return p;  // else gone meanwhile
    }
    return std::string();
}

// Opens the file as this process's database; SQLite's code of the first
// failing step, with its reason in `reason`.
int Open_file(const std::string& path, int busy_ms, sqlite3*& out, std::string& reason) {
    out = nullptr;
    // A new database is private to the user; SQLite would make it 0644.
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) close(fd);
    sqlite3* db = nullptr;
    // No link on the way either, should one be put there after the look.
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_NOFOLLOW;
    int rc = sqlite3_open_v2(path.c_str(), &db, flags, nullptr);
    // SQLite opens a file it may not write read-only, and every save would fail.
    if (rc == SQLITE_OK && sqlite3_db_readonly(db, "main") == 1) {
        sqlite3_close(db);
        reason = "Kestrel may not write to it";
        return SQLITE_READONLY;
    }
    if (rc == SQLITE_OK) {
        sqlite3_extended_result_codes(db, 1);
        sqlite3_busy_timeout(db, busy_ms);
        rc = Exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;");
        if (rc == SQLITE_OK) rc = Quick_check(db);
        if (rc == SQLITE_OK) rc = Prepare_schema(db);
    }
    if (rc != SQLITE_OK) {
        reason = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
        if ((rc & 0xFF) == SQLITE_CORRUPT && reason == "not an error") reason = "the file is damaged";
        // SQLite says only "unable to open database file".
        if ((rc & 0xFF) == SQLITE_CANTOPEN && access(path.c_str(), R_OK | W_OK) != 0 && errno == EACCES)
            reason = "Kestrel may not read and write it";
        sqlite3_close(db);
        return rc;
    }
    out = db;
    return SQLITE_OK;
}

void Close_at_exit();

// A fork copies the lock as it stands: taken by another thread (which the
// child lacks) or by the forking thread's transaction, it would never be
// free in the child. So the fork waits for the lock (its own transaction
// holds it already) and the child starts with it free; the child drops the
// parent's connection on first use.
bool g_fork_took_lock = false;
void Fork_prepare() {
    g_fork_took_lock = !Tx_held();
    if (g_fork_took_lock) Conn().lock.lock();
}
void Fork_parent() {
    if (g_fork_took_lock) Conn().lock.unlock();
}
void Fork_child() {
    Conn().lock.unlock();  // the forking thread holds it: by prepare or by its transaction
    t_tx = Outer_tx{};
}
void Register_fork_handlers() { pthread_atfork(&Fork_prepare, &Fork_parent, &Fork_child); }

// Opens the store, starting afresh when the file is damaged or can't be
// opened as a database (the old one is kept under a dated name).
sqlite3* Open_database(Connection& c) {
    sqlite3* db = nullptr;
    std::string reason;
    // Kestrel runs on its default settings and saves none until the file can
    // be opened; the file is left alone.
    auto cant_open = [&](const std::string& file) {
        c.refused = true;
        Set_error("the settings database " + file + " can't be opened: " + reason);
        Log_once(c, "The settings database " + file + " can't be opened (" + reason + ").");
        Data_file_problem_note(file, "The settings database can't be opened (" + reason +
                                         "). Kestrel runs with its default settings and saves no settings "
                                         "until the file can be opened; the file is left as it is.");
    };
    // The folder is looked at once, by a job at the first open: the window
    // (which opens the store lazily) never follows a link on the way to it
    // nor waits on a mount that may hang. Only a local folder with no link
    // on the way is opened, at its resolved path, so that no later call of
    // SQLite's follows a link; anywhere else the settings stay at their
    // defaults for the run.
    std::string folder;
    switch (Config_folder_settle(Config_folder_named(), folder)) {
        case Data_folder_way::kDirect: break;
        case Data_folder_way::kJobs:
            reason = "its folder lies on a network, FUSE or removable disk, or is reached through a link onto one: "
                     "a disk that may not answer, which Kestrel does not wait on";
            cant_open(Store_path());
            return nullptr;
        case Data_folder_way::kUnanswered:
            reason = "its folder did not answer at start: its disk may not answer";
            cant_open(Store_path());
            return nullptr;
        case Data_folder_way::kRefused:
            reason = "its folder can't be used: it is no folder, Kestrel may not open it, or where it leads can't "
                     "be found";
            cant_open(Store_path());
            return nullptr;
    }
    folder.pop_back();  // the resolved folder ends with "/"
    Make_parents(folder);
    const std::string path = folder + "/registry.db";
    if (const std::string no_file = First_no_file(path, reason); !no_file.empty()) {
        cant_open(no_file);
        return nullptr;
    }
    int rc = Open_file(path, c.busy_ms, db, reason);
    if (rc != SQLITE_OK && Is_damage(rc) && Exists(path)) {
        const std::string aside = Move_aside(path);
        if (!aside.empty()) {
            Log_once(c, "The settings database " + path + " could not be used (" + reason + "); it was moved to " +
                            aside + " and a new one was started.");
            Data_file_problem_note(path, "The settings database is damaged (" + reason + "). It was kept as " + aside +
                                             " and Kestrel started again with its default settings.");
            rc = Open_file(path, c.busy_ms, db, reason);
        }
    }
    if (rc != SQLITE_OK) {
        // Busy is no damage and passes: the next call tries again.
        const bool busy = (rc & 0xFF) == SQLITE_BUSY;
        if (busy) Set_error("the settings database " + path + " can't be opened: " + reason);
        else cant_open(path);
        if (busy) c.refused = false;
        t_last_busy = busy;
        return nullptr;
    }
    c.refused = false;
    if (!c.exit_hook) {
        c.exit_hook = true;
        atexit(Close_at_exit);
    }
    return db;
}

void Close_connection(Connection& c) {
    if (c.db && c.pid == getpid()) {
        for (sqlite3_stmt*& s : c.stmts) sqlite3_finalize(s);
        // Folds the log into registry.db, so the file alone holds the settings.
        sqlite3_busy_timeout(c.db, kExit_checkpoint_wait_ms);
        sqlite3_wal_checkpoint_v2(c.db, nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
        sqlite3_close(c.db);
    }
    // A parent's connection is never touched in a forked child: it is dropped.
    c.db = nullptr;
    for (sqlite3_stmt*& s : c.stmts) s = nullptr;
}

void Close_at_exit() {
    Connection& c = Conn();
    // A thread still inside the store at exit keeps its connection; its data
    // is committed already, only the checkpoint is left to the next start.
    if (!c.lock.try_lock()) return;
    c.lock.unlock();
    // The window's queued writes wait for the lock as long as any write does.
    if (!Tx_held() && !Store_flush_queue(c.busy_ms)) Log_once(c, "Settings could not be saved at exit: " + t_last_error);
    if (!c.lock.try_lock()) return;
    Close_connection(c);
    c.lock.unlock();
}

// The connection of this process, under its lock (held already by a thread
// inside its own transaction).
class Session {
public:
    Session() : guard_(Conn().lock, std::defer_lock) {
        if (!Tx_held()) guard_.lock();
        Connection& c = Conn();
        if (c.db && c.pid != getpid()) Close_connection(c);
        if (!c.db) {
            c.db = Open_database(c);
            c.pid = getpid();
            Note_local_change();
        }
    }
    sqlite3* Db() const { return Conn().db; }
    // The statement, prepared on first use; null when it can't be.
    sqlite3_stmt* Prepared(Sql which) {
        Connection& c = Conn();
        if (!c.db) return nullptr;
        if (!c.stmts[which] && sqlite3_prepare_v3(c.db, kSql[which], -1, SQLITE_PREPARE_PERSISTENT,
                                                  &c.stmts[which], nullptr) != SQLITE_OK) {
            Set_error(c.db, Reason());
            c.stmts[which] = nullptr;
        }
        return c.stmts[which];
    }
    std::string Reason() const {
        sqlite3* db = Db();
        return db ? sqlite3_errmsg(db) : t_last_error;
    }
    void Set_busy_timeout(int ms) {
        if (Db()) sqlite3_busy_timeout(Db(), ms);
    }

private:
    std::unique_lock<std::mutex> guard_;
};

// One use of a kept statement: bound, stepped, and reset on scope exit.
class Stmt {
public:
    Stmt(Session& s, Sql which) : s_(s.Prepared(which)) {}
    ~Stmt() {
        if (s_) {
            sqlite3_reset(s_);
            sqlite3_clear_bindings(s_);
        }
    }
    Stmt(const Stmt&) = delete;
    Stmt& operator=(const Stmt&) = delete;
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
    sqlite3_stmt* s_;
};

// Runs a statement without parameters or rows.
bool Run(Session& s, Sql which) {
    Stmt st(s, which);
    if (st.Step() == SQLITE_DONE) return true;
    Set_error(s.Db(), s.Reason());
    return false;
}

// A write transaction: BEGIN IMMEDIATE takes the write lock at once (waiting
// under the busy time-out), so no reader ever has to upgrade and deadlock.
// Inside a caller's transaction it is a savepoint: its rollback undoes its
// own changes only.
class Write_tx {
public:
    explicit Write_tx(Session& s) : s_(s), nested_(Tx_held()), open_(Run(s, nested_ ? kSavepoint : kBegin)) {}
    ~Write_tx() {
        if (!open_) return;
        if (!nested_) {
            Run(s_, kRollback);
        } else if (Run(s_, kRollback_to)) {
            Run(s_, kRelease);
        }
    }
    bool Open() const { return open_; }
    bool Commit() {
        if (!open_) return false;
        open_ = false;
        if (Run(s_, nested_ ? kRelease : kCommit)) return true;
        const std::string reason = t_last_error;
        const bool busy = t_last_busy;
        Run(s_, kRollback);
        Set_error(reason);
        t_last_busy = busy;
        return false;
    }

private:
    Session& s_;
    bool nested_;
    bool open_;
};

std::string Lpath(const Key_names& key, size_t count) {
    std::string p;
    for (size_t i = 0; i < count; ++i) p += (i ? "\\" : "") + Lower(key[i]);
    return p;
}

int64_t Find_key(Session& s, const std::string& lpath) {
    Stmt st(s, kFind_key);
    return st.Text(1, lpath).Step() == SQLITE_ROW ? st.Col_int(0) : 0;
}

// Inside a write transaction: the key and its missing parents (the hive's
// own key has the empty path).
int64_t Make_key(Session& s, const Key_names& key) {
    if (const int64_t id = Find_key(s, Lpath(key, key.size()))) return id;
    int64_t parent = 0;
    for (size_t n = 0; n <= key.size(); ++n) {
        const std::string lp = Lpath(key, n);
        Stmt ins(s, kInsert_key);
        ins.Int(1, parent).Text(2, n ? key[n - 1] : std::string()).Text(3, lp);
        if (ins.Step() != SQLITE_DONE) {
            Set_error(s.Db(), s.Reason());
            return 0;
        }
        parent = Find_key(s, lp);
        if (!parent) return 0;
    }
    return parent;
}

// A read with `create` makes a missing key, but only when the write lock is
// free at once: a read never waits on a writer, and the value is missing
// either way (the next write makes the key).
void Make_key_if_free(Session& s, const Key_names& key) {
    s.Set_busy_timeout(0);
    {
        Write_tx tx(s);
        if (tx.Open() && Make_key(s, key)) (void)tx.Commit();
    }
    s.Set_busy_timeout(Conn().busy_ms);
}

// Inside a write transaction.
int64_t Key_for_write(Session& s, const Key_names& key, bool create) {
    return create ? Make_key(s, key) : Find_key(s, Lpath(key, key.size()));
}

void Bind_value(Stmt& st, const Value& v) {
    st.Int(4, v.type);
    if (v.type == kReg_dword || v.type == kReg_qword) st.Int(5, v.number);
    else if (v.type == kReg_sz || v.type == kReg_expand_sz || v.type == kReg_multi_sz) st.Text(5, v.bytes);
    else st.Blob(5, v.bytes);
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

namespace {

bool Write_value(Session& s, const Key_names& key, std::string_view name, bool create, const Value& v) {
    if (!s.Db()) return false;
    const std::string lname = Lower(name);
    {
        // The common case, a key that exists: one statement, its own transaction.
        Stmt st(s, kUpsert_by_path);
        st.Text(1, Lpath(key, key.size())).Text(2, name).Text(3, lname);
        Bind_value(st, v);
        if (st.Step() != SQLITE_DONE) {
            Set_error(s.Db(), s.Reason());
            return false;
        }
        if (sqlite3_changes(s.Db()) > 0) return true;
    }
    if (!create) {
        Set_error("the key is missing");
        return false;
    }
    Write_tx tx(s);
    const int64_t id = tx.Open() ? Make_key(s, key) : 0;
    if (!id) return false;
    Stmt st(s, kUpsert_by_id);
    st.Int(1, id).Text(2, name).Text(3, lname);
    Bind_value(st, v);
    if (st.Step() != SQLITE_DONE) {
        Set_error(s.Db(), s.Reason());
        return false;
    }
    return tx.Commit();
}

bool Delete_value(Session& s, const Key_names& key, std::string_view name, bool create) {
    Write_tx tx(s);
    if (!tx.Open()) return false;
    const int64_t id = Key_for_write(s, key, create);
    if (!id) return !create;  // no key, no value: nothing to delete
    Stmt st(s, kDelete_value);
    if (st.Int(1, id).Text(2, Lower(name)).Step() != SQLITE_DONE) {
        Set_error(s.Db(), s.Reason());
        return false;
    }
    return tx.Commit();
}

}  // namespace

namespace {

// ---- The window's writes
//
// The window's thread never waits long on another instance's lock: its write
// waits kQueue_wait_ms, then joins a queue that the refresh tick retries and
// the exit flushes. Reads in this process see queued values; while any wait,
// the window's later writes queue behind them without waiting, and a queued
// value written again keeps only its last value.

constexpr int kQueue_wait_ms = 200;

struct Queued {
    uint64_t seq = 0;
    bool remove = false;  // a deleted value, else a written one
    Key_names key;
    std::string lpath;
    std::string name;
    std::string lname;
    bool create = true;
    Value v;
};

struct Write_queue {
    std::mutex m;
    std::vector<Queued> ops;
    uint64_t next_seq = 1;
    std::atomic<std::thread::id> owner{};
};

Write_queue& Queue() {
    static Write_queue* q = new Write_queue();  // used by the exit hook
    return *q;
}

bool Queue_thread() { return Queue().owner.load() == std::this_thread::get_id() && !Tx_held(); }

bool Queue_waiting() {
    std::lock_guard<std::mutex> l(Queue().m);
    return !Queue().ops.empty();
}

void Queue_put(Queued op) {
    Write_queue& q = Queue();
    std::lock_guard<std::mutex> l(q.m);
    std::erase_if(q.ops, [&](const Queued& o) { return o.lpath == op.lpath && o.lname == op.lname; });
    op.seq = q.next_seq++;
    q.ops.push_back(std::move(op));
}

// A value written or deleted directly is newer than a queued one.
void Queue_forget(const std::string& lpath, const std::string& lname) {
    Write_queue& q = Queue();
    std::lock_guard<std::mutex> l(q.m);
    std::erase_if(q.ops, [&](const Queued& o) { return o.lpath == lpath && (lname.empty() || o.lname == lname); });
}

// After a failed direct attempt: queues the change when the window's thread
// met another connection's lock.
bool Queue_on_busy(Queued op) {
    if (!Queue_thread() || !t_last_busy) return false;
    Queue_put(std::move(op));
    return true;
}

// The window's thread waits kQueue_wait_ms for the lock; others the full time.
class Wait_scope {
public:
    Wait_scope(Session& s, int ms) : s_(s), set_(ms >= 0) {
        if (set_) s_.Set_busy_timeout(ms);
    }
    ~Wait_scope() {
        if (set_) s_.Set_busy_timeout(Conn().busy_ms);
    }
    Wait_scope(const Wait_scope&) = delete;
    Wait_scope& operator=(const Wait_scope&) = delete;

private:
    Session& s_;
    bool set_;
};

// The queued change of a value: none, written (`out` set) or deleted.
enum class Queued_state { None, Written, Deleted };
Queued_state Queue_lookup(const std::string& lpath, const std::string& lname, Value* out) {
    Write_queue& q = Queue();
    std::lock_guard<std::mutex> l(q.m);
    for (const Queued& o : q.ops) {
        if (o.lpath != lpath || o.lname != lname) continue;
        if (o.remove) return Queued_state::Deleted;
        if (out) *out = o.v;
        return Queued_state::Written;
    }
    return Queued_state::None;
}

std::vector<Queued> Queue_of_key(const std::string& lpath) {
    Write_queue& q = Queue();
    std::lock_guard<std::mutex> l(q.m);
    std::vector<Queued> of;
    for (const Queued& o : q.ops)
        if (o.lpath == lpath) of.push_back(o);
    return of;
}

Queued Op(bool remove, const Key_names& key, std::string_view name, bool create, const Value* v) {
    Queued op;
    op.remove = remove;
    op.key = key;
    op.lpath = Lpath(key, key.size());
    op.name = std::string(name);
    op.lname = Lower(name);
    op.create = create;
    if (v) op.v = *v;
    return op;
}

// One change, direct or queued.
template <class Apply>
bool Change(Queued op, Apply apply) {
    const Local_change_note note;
    const bool queue_thread = Queue_thread();
    // Behind values that wait, a change of the window's waits too: it keeps
    // their order and costs the tick nothing.
    if (queue_thread && Queue_waiting()) {
        Queue_put(std::move(op));
        return true;
    }
    Session s;
    const Wait_scope wait(s, queue_thread ? kQueue_wait_ms : -1);
    if (apply(s)) {
        Queue_forget(op.lpath, op.lname);
        return true;
    }
    return Queue_on_busy(std::move(op));
}

}  // namespace

bool Store_write(const Key_names& key, std::string_view name, bool create, const Value& v) {
    return Change(Op(false, key, name, create, &v), [&](Session& s) { return Write_value(s, key, name, create, v); });
}

bool Store_delete_value(const Key_names& key, std::string_view name, bool create) {
    return Change(Op(true, key, name, create, nullptr), [&](Session& s) { return Delete_value(s, key, name, create); });
}

void Store_queue_writes_here(bool on) {
    Queue().owner.store(on ? std::this_thread::get_id() : std::thread::id());
    Connection& c = Conn();
    std::lock_guard<std::mutex> g(c.lock);
    if (on && !c.exit_hook) {
        c.exit_hook = true;
        atexit(Close_at_exit);
    }
}

bool Store_flush_queue(int wait_ms) {
    while (true) {
        Queued op;
        {
            Write_queue& q = Queue();
            std::lock_guard<std::mutex> l(q.m);
            if (q.ops.empty()) return true;
            op = q.ops.front();
        }
        {
            const Local_change_note note;
            Session s;
            const Wait_scope wait(s, wait_ms);
            const bool ok = op.remove ? Delete_value(s, op.key, op.name, op.create)
                                      : Write_value(s, op.key, op.name, op.create, op.v);
            if (!ok) return false;
        }
        Write_queue& q = Queue();
        std::lock_guard<std::mutex> l(q.m);
        // Written again meanwhile: the newer value stays queued.
        std::erase_if(q.ops, [&](const Queued& o) { return o.seq == op.seq; });
    }
}

size_t Store_queued_count() {
    std::lock_guard<std::mutex> l(Queue().m);
    return Queue().ops.size();
}

bool Store_read(const Key_names& key, std::string_view name, bool create, Value& out) {
    const std::string lpath = Lpath(key, key.size());
    switch (Queue_lookup(lpath, Lower(name), &out)) {
        case Queued_state::Written: return true;
        case Queued_state::Deleted: Set_error("the value is missing"); return false;
        case Queued_state::None: break;
    }
    Session s;
    if (!s.Db()) return false;
    {
        Stmt st(s, kRead_value);
        const int rc = st.Text(1, lpath).Text(2, Lower(name)).Step();
        if (rc == SQLITE_ROW) {
            out.type = static_cast<int32_t>(st.Col_int(0));
            out.number = st.Col_int(1);
            out.bytes = (out.type == kReg_dword || out.type == kReg_qword) ? std::string() : st.Col_bytes(1);
            return true;
        }
        if (rc != SQLITE_DONE) {
            Set_error(s.Db(), s.Reason());
            return false;
        }
    }
    if (create && !Find_key(s, lpath)) Make_key_if_free(s, key);
    Set_error("the value is missing");
    return false;
}


bool Store_delete_key(const Key_names& key, const Key_names& subkey, bool create) {
    const Local_change_note note;
    if (subkey.empty()) return false;
    Session s;
    Write_tx tx(s);
    if (!tx.Open() || !Key_for_write(s, key, create)) return false;
    Key_names full = key;
    full.insert(full.end(), subkey.begin(), subkey.end());
    const int64_t id = Find_key(s, Lpath(full, full.size()));
    if (!id) return false;
    {
        Stmt child(s, kHas_child);
        if (child.Int(1, id).Step() == SQLITE_ROW) return false;  // only a key without subkeys goes
    }
    Stmt dv(s, kDelete_values_of);
    Stmt dk(s, kDelete_key);
    if (dv.Int(1, id).Step() != SQLITE_DONE || dk.Int(1, id).Step() != SQLITE_DONE) {
        Set_error(s.Db(), s.Reason());
        return false;
    }
    if (!tx.Commit()) return false;
    Queue_forget(Lpath(full, full.size()), std::string());  // its queued values went with it
    return true;
}

bool Store_value_names(const Key_names& key, bool create, std::vector<std::string>& names) {
    Session s;
    if (!s.Db()) return false;
    const std::string lpath = Lpath(key, key.size());
    if (!Find_key(s, lpath)) {
        if (!create) return false;
        Make_key_if_free(s, key);
        return true;  // a new key has no values
    }
    Stmt st(s, kValue_names);
    st.Text(1, lpath);
    int rc;
    while ((rc = st.Step()) == SQLITE_ROW) names.push_back(st.Col_bytes(0));
    if (rc != SQLITE_DONE) {
        Set_error(s.Db(), s.Reason());
        return false;
    }
    for (const Queued& o : Queue_of_key(lpath)) {
        const auto at = std::find_if(names.begin(), names.end(), [&](const std::string& n) { return Lower(n) == o.lname; });
        if (o.remove && at != names.end()) names.erase(at);
        if (!o.remove && at == names.end()) names.push_back(o.name);
    }
    return true;
}

bool Store_values(const Key_names& key, std::vector<std::pair<std::string, Value>>& out) {
    Session s;
    if (!s.Db()) return false;
    const std::string lpath = Lpath(key, key.size());
    Stmt st(s, kKey_values);
    st.Text(1, lpath);
    int rc;
    while ((rc = st.Step()) == SQLITE_ROW) {
        Value v;
        v.type = static_cast<int32_t>(st.Col_int(1));
        v.number = st.Col_int(2);
        if (v.type != kReg_dword && v.type != kReg_qword) v.bytes = st.Col_bytes(2);
        out.emplace_back(st.Col_bytes(0), std::move(v));
    }
    if (rc != SQLITE_DONE) {
        Set_error(s.Db(), s.Reason());
        return false;
    }
    for (const Queued& o : Queue_of_key(lpath)) {
        const auto at = std::find_if(out.begin(), out.end(), [&](const auto& e) { return e.first == o.lname; });
        if (o.remove) {
            if (at != out.end()) out.erase(at);
        } else if (at != out.end()) {
            at->second = o.v;
        } else {
            out.emplace_back(o.lname, o.v);
        }
    }
    return true;
}

bool Store_key_exists(const Key_names& key) {
    const std::string lpath = Lpath(key, key.size());
    for (const Queued& o : Queue_of_key(lpath))
        if (!o.remove) return true;
    Session s;
    return s.Db() && Find_key(s, lpath) != 0;
}

int64_t Store_data_version() {
    Session s;
    int64_t version = -1;
    if (s.Db()) {
        Stmt st(s, kData_version);
        if (st.Step() == SQLITE_ROW) version = st.Col_int(0);
    }
    // Local changes in the high bits: data_version stays far below 2^40.
    return (g_local_changes.load(std::memory_order_relaxed) << 40) ^ version;
}

bool Store_begin() {
    if (Tx_held()) {
        ++t_tx.depth;
        return true;
    }
    Conn().lock.lock();
    t_tx = Outer_tx{getpid(), 1, false};  // from here the Session below skips the lock
    bool ok;
    {
        Session s;
        ok = s.Db() && Run(s, kBegin);
    }
    if (!ok) {
        t_tx = Outer_tx{};
        Conn().lock.unlock();
    }
    return ok;
}

namespace {

// Ends the outermost level: commits unless `commit` is false or a level
// rolled back; answers whether the changes were committed.
bool End_outer_tx(bool commit) {
    const Local_change_note note;
    bool ok = false;
    {
        Session s;
        if (commit && !t_tx.doomed) {
            ok = Run(s, kCommit);
            if (!ok) {
                const std::string reason = t_last_error;
                Run(s, kRollback);
                Set_error(reason);
            }
        } else {
            // SQLite may have rolled back already (a full disk): then there is nothing left to undo.
            if (s.Db() && !sqlite3_get_autocommit(s.Db())) Run(s, kRollback);
            if (commit) Set_error("an inner part of the transaction failed");
        }
    }
    t_tx = Outer_tx{};
    Conn().lock.unlock();
    return ok;
}

}  // namespace

bool Store_commit() {
    if (!Tx_held()) {
        Set_error("no transaction is open");
        return false;
    }
    if (t_tx.depth > 1) {
        --t_tx.depth;
        return true;
    }
    return End_outer_tx(true);
}

void Store_rollback() {
    if (!Tx_held()) return;
    if (t_tx.depth > 1) {
        --t_tx.depth;
        t_tx.doomed = true;
        return;
    }
    End_outer_tx(false);
}

bool Store_in_transaction() { return Tx_held(); }

std::string Store_path() { return Config_folder_named() + "registry.db"; }

std::string Store_last_error() { return t_last_error; }

bool Store_refused() { return Conn().refused.load(); }

void Store_close() {
    if (Tx_held()) return;  // the thread's own transaction still needs the connection
    (void)Store_flush_queue(Conn().busy_ms);  // what still fails stays queued for the next try
    Connection& c = Conn();
    std::lock_guard<std::mutex> g(c.lock);
    Close_connection(c);
}

void Store_checkpoint() {
    if (Tx_held()) return;
    Session s;
    if (s.Db()) sqlite3_wal_checkpoint_v2(s.Db(), nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
}

void Store_set_busy_timeout(int ms) {
    Connection& c = Conn();
    std::unique_lock<std::mutex> g(c.lock, std::defer_lock);
    if (!Tx_held()) g.lock();
    c.busy_ms = ms;
    if (c.db && c.pid == getpid()) sqlite3_busy_timeout(c.db, ms);
}

}  // namespace kx_reg
