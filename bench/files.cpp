// The settings store beside raw sqlite3 on the same schema (prepared
// statements kept, WAL, synchronous=NORMAL): 2,000 reads and 2,000 writes of
// one value per run; a folder listing with information beside
// readdir + fstatat over the same 1,000 files.
#include <dirent.h>
#include <fcntl.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "base/files/files.h"
#include "base/settings/config.h"
#include "bench/paired.h"

namespace {

// Each comparison handed to kx_bench::Add pairs the program's own code with a bare counterpart
// doing the same job: C_Config against Raw_db, Dir_list_with_info against plain directory calls.
// The two settings pairs share one open C_Config and one Raw_db, which open_both creates on its
// first call and main releases after kx_bench::Main returns. Reads and listings add their sizes or
// counts to g_sink, so their results are used. XDG_CONFIG_HOME has to be set before open_both
// runs, because the store is opened there.
constexpr int kOps = 2000;

// The store's tables and its two statements for a read and a write of a value
// of a key that exists.
const char* const kSchema =
    "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;"
    "CREATE TABLE IF NOT EXISTS keys("
    " id INTEGER PRIMARY KEY, parent INTEGER NOT NULL, name TEXT NOT NULL, lpath TEXT NOT NULL UNIQUE);"
    "CREATE INDEX IF NOT EXISTS keys_parent ON keys(parent);"
    "CREATE TABLE IF NOT EXISTS vals("
    " id INTEGER PRIMARY KEY, key INTEGER NOT NULL, name TEXT NOT NULL, lname TEXT NOT NULL,"
    " type INTEGER NOT NULL, data, UNIQUE(key, lname));"
    "INSERT OR IGNORE INTO keys(parent, name, lpath) VALUES(0, 'Bench', 'kestrel\\bench');";
// keys.lpath is unique and so is (key, lname) in vals, so at most one row comes back. The value is
// column 1, after the type.
const char* const kRead =
    "SELECT v.type, v.data FROM vals v JOIN keys k ON v.key=k.id WHERE k.lpath=?1 AND v.lname=?2";
// The key's id comes from the SELECT, so a path without a row in keys inserts nothing and still
// ends in SQLITE_DONE; that is why the schema adds the 'kestrel\bench' key itself. On a conflict
// only type and data change, and the row keeps its id and its name.
const char* const kWrite =
    "INSERT INTO vals(key, name, lname, type, data) SELECT id, ?2, ?3, ?4, ?5 FROM keys WHERE lpath=?1"
    " ON CONFLICT(key, lname) DO UPDATE SET type=excluded.type, data=excluded.data";

struct Raw_db {
    sqlite3* db = nullptr;
    sqlite3_stmt* read = nullptr;
    sqlite3_stmt* write = nullptr;

    // The order of the chain matters: the statements are compiled against the tables, so the
    // schema has to run before either prepare. Any failure ends the program with SQLite's message.
    explicit Raw_db(const std::string& path) {
        if (sqlite3_open(path.c_str(), &db) != SQLITE_OK || sqlite3_exec(db, kSchema, nullptr, nullptr, nullptr) != SQLITE_OK ||
            sqlite3_prepare_v3(db, kRead, -1, SQLITE_PREPARE_PERSISTENT, &read, nullptr) != SQLITE_OK ||
            sqlite3_prepare_v3(db, kWrite, -1, SQLITE_PREPARE_PERSISTENT, &write, nullptr) != SQLITE_OK) {
            std::fprintf(stderr, "sqlite3: %s\n", sqlite3_errmsg(db));
            std::exit(1);
        }
    }
    ~Raw_db() {
        // Both statements go before the connection: sqlite3_close refuses with SQLITE_BUSY while a
        // prepared statement is still open.
        sqlite3_finalize(read);
        sqlite3_finalize(write);
        sqlite3_close(db);
    }
    void Write(const char* name, const std::string& text) {
        std::string lname(name);
        // The cast to unsigned char keeps bytes above 127 from reaching tolower as negative
        // values, which is undefined. "Value" is stored with the lname "value".
        for (char& c : lname) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        sqlite3_bind_text(write, 1, "kestrel\\bench", -1, SQLITE_STATIC);
        sqlite3_bind_text(write, 2, name, -1, SQLITE_STATIC);
        sqlite3_bind_text(write, 3, lname.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int(write, 4, 1);
        sqlite3_bind_text(write, 5, text.c_str(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
        if (sqlite3_step(write) != SQLITE_DONE) std::abort();
        // A statement that has been stepped must be reset before new values can be bound, so the
        // next call depends on this.
        sqlite3_reset(write);
    }
    // Expects the name already in lower case, unlike Write, which lowers it itself. A value that
    // isn't there gives an empty string.
    std::string Read(const char* lname) {
        sqlite3_bind_text(read, 1, "kestrel\\bench", -1, SQLITE_STATIC);
        sqlite3_bind_text(read, 2, lname, -1, SQLITE_STATIC);
        std::string out;
        // The bytes are copied into out before the reset, which invalidates the pointer that
        // sqlite3_column_text returned.
        if (sqlite3_step(read) == SQLITE_ROW)
            out.assign(reinterpret_cast<const char*>(sqlite3_column_text(read, 1)),
                       static_cast<size_t>(sqlite3_column_bytes(read, 1)));
        sqlite3_reset(read);
        return out;
    }
};

int64_t g_sink = 0;

void Make_listing(const std::string& dir) {
    ::mkdir(dir.c_str(), 0755);
    for (int i = 0; i < 1000; ++i) kx_bench::Write_file(dir + "/file" + std::to_string(i) + ".txt", "x");
}

void Kestrel_listing(const std::string& dir) {
    DynAStr names;
    DynARec<File_info_rec> infos;
    Dir_list_with_info(Str(dir), names, infos);
    g_sink += names.Count();
}

void Plain_listing(const std::string& dir) {
    DIR* d = ::opendir(dir.c_str());
    if (!d) return;
    int64_t n = 0;
    while (dirent* e = ::readdir(d)) {
        struct stat st;
        // Skips "." and ".." only: a name such as ".hidden" has a further character that fails
        // both tests and is counted.
        if (e->d_name[0] == '.' && (!e->d_name[1] || (e->d_name[1] == '.' && !e->d_name[2]))) continue;
        // The comparison adds 1 for each entry whose stat succeeds, so 1,000 files give n = 1000
        // while the stat result is really read.
        if (::fstatat(dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0) n += st.st_size >= 0;
    }
    ::closedir(d);
    g_sink += n;
}

}  // namespace

int main(int argc, char** argv) {
    Runtime_init();
    kx_bench::Temp_folder home;
    // The store lives under XDG_CONFIG_HOME: a private one here.
    setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
    // Static storage lets the lambdas below use both without capturing them.
    static Ref<C_Config> config;
    static Raw_db* raw = nullptr;
    const std::string raw_path = home / "raw.db";
    // Given to both settings pairs as their setup; the test of raw makes the second call do
    // nothing. "Text" is written to both stores here so that the read pair finds a value.
    auto open_both = [raw_path] {
        if (raw) return;
        config = C_Config::Open_write("Kestrel", false, "Bench");
        config->Write_str("Text", "some setting");
        raw = new Raw_db(raw_path);
        raw->Write("Text", "some setting");
    };
    kx_bench::Add({.name = "settings read x2000 / sqlite3 prepared",
                   .ours = [] {
                       for (int i = 0; i < kOps; ++i) g_sink += config->Read_str("Text").Bytes();
                   },
                   .anchor = [] {
                       for (int i = 0; i < kOps; ++i) g_sink += static_cast<int64_t>(raw->Read("text").size());
                   },
                   .target = 1.5,
                   .pairs = 9,
                   .setup = open_both});
    kx_bench::Add({.name = "settings write x2000 / sqlite3 prepared",
                   .ours = [] {
                       // The number changes with each pass, so no write repeats the value stored
                       // just before it.
                       for (int i = 0; i < kOps; ++i) config->Write_str("Value", Str(std::to_string(i)));
                   },
                   .anchor = [] {
                       for (int i = 0; i < kOps; ++i) raw->Write("Value", std::to_string(i));
                   },
                   .target = 1.5,
                   .pairs = 9,
                   .setup = open_both});
    const std::string listing = home / "list";
    kx_bench::Add({.name = "Dir_list_with_info 1,000 files / readdir+fstatat",
                   .ours = [listing] { Kestrel_listing(listing); },
                   .anchor = [listing] { Plain_listing(listing); },
                   .pairs = 15,
                   .setup = [listing] { Make_listing(listing); }});
    const int rc = kx_bench::Main(argc, argv);
    // Both stores are let go while the temporary folder still exists. If no settings pair ran, raw
    // is null and delete does nothing.
    delete raw;
    config = Ref<C_Config>();
    return rc;
}
