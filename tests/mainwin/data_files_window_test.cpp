// Kestrel's own data files as the window meets them: something that is no
// file in place of one (a FIFO, a link to /dev/zero) never holds the start or
// the window that reads it, and a message names it; two damaged files at one
// start are both told.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/files/data_file_problems.h"
#include "base/settings/config.h"
#include "base/settings/native_configuration.h"
#include "fileops/copy_move.h"
#include "fileops/journal_writer.h"
#include "mainwin/kestrel.h"
#include "panel/computer.h"
#include "panel/directory.h"
#include "tests/common/temp_dir.h"
#include "tests/common/wait.h"
#include "tests/mainwin/kestrel_env.h"

namespace {

// Sets an environment variable and puts the old value back.
class Env_set {
public:
    Env_set(const char* name, const std::string& value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old, had_ = true;
        setenv(name, value.c_str(), 1);
    }
    ~Env_set() { had_ ? setenv(name_, old_.c_str(), 1) : unsetenv(name_); }
    Env_set(const Env_set&) = delete;
    Env_set& operator=(const Env_set&) = delete;

private:
    const char* name_;
    std::string old_;
    bool had_ = false;
};

// A window's thread held in open() on a FIFO would hang the suite: the case
// ends the process, saying which, should it not come back in time.
class Watchdog {
public:
    explicit Watchdog(std::string what)
        : what_(std::move(what)), thread_([this] {
              std::unique_lock<std::mutex> l(m_);
              if (!cv_.wait_for(l, std::chrono::seconds(120), [this] { return done_; })) {
                  std::fprintf(stderr, "the window was held by %s\n", what_.c_str());
                  std::_Exit(3);
              }
          }) {}
    ~Watchdog() {
        {
            std::lock_guard<std::mutex> l(m_);
            done_ = true;
        }
        cv_.notify_all();
        thread_.join();
    }

private:
    std::string what_;
    std::mutex m_;
    std::condition_variable cv_;
    bool done_ = false;
    std::thread thread_;
};

// A home of its own for one start: the settings database opens afresh in it.
struct Own_home {
    class Temp_dir dir;  // "class": sysinfo.h has a Temp_dir function too
    Env_set home{"HOME", dir.Path()};
    Env_set config{"XDG_CONFIG_HOME", dir / ".config"};
    Env_set data{"XDG_DATA_HOME", dir / ".local/share"};
    Own_home() {
        Registry_close();
        std::filesystem::create_directories(Config());
        std::filesystem::create_directories(Data());
        Data_file_problems_take();  // earlier tests' notes
    }
    ~Own_home() {
        Registry_close();
        Data_file_problems_take();  // what no tick took stays out of later tests
    }
    std::string Config() const { return dir / ".config/Kestrel/"; }
    std::string Data() const { return dir / ".local/share/Kestrel/"; }
};

void Tick(C_Kestrel& k, const Ref<C_Timer>& timer) {
    k.event_sender = timer;
    k.On_timer();
    k.event_sender = Ref<C_Control>();
}

void Command(C_Kestrel& k, const std::string& id) {
    k.Pending_command = Str(id);
    k.Run_pending_command();
}

// The messages the window gave that name the file.
std::vector<std::string> Told_of(C_Kestrel& k, const std::string& path) {
    std::vector<std::string> told;
    for (const Str& t : k.registry->quiet_texts)
        if (t.View().find(path + "\n") != std::string_view::npos) told.push_back(t.Text());
    return told;
}

// Journal_start: the journal's start job, which takes in pending lines.
enum class Reader { Start, Journal_start, Journal, Monitor, Open_with, Copy };

struct Data_file_case {
    const char* name;
    bool in_config;  // else in the data folder
    Reader reader;   // what makes the window read it
};

const Data_file_case kData_files[] = {
    {"registry.db", true, Reader::Start},
    {"registry.db-wal", true, Reader::Start},
    {"registry.db-shm", true, Reader::Start},
    {"registry.db-journal", true, Reader::Start},  // looked for at the first read, even in WAL mode
    {"Colors.kcf", false, Reader::Start},
    {"Favorites.fav", false, Reader::Start},
    {"Deutsch_DE.lng", false, Reader::Start},  // the language the settings name
    {"Operations.log", false, Reader::Journal},
    {"Operations.index", false, Reader::Journal},
    {"Operations.old.log", false, Reader::Journal},
    {"Operations.old.index", false, Reader::Journal},
    {"Operations.pending", false, Reader::Journal_start},
    {"Operations.log", false, Reader::Journal_start},  // told at the start too, without the journal's view
    {"Alerts.txt", false, Reader::Monitor},
    {"Associations.ini", false, Reader::Open_with},
    {"Ignored_to_copy.txt", false, Reader::Copy},
};

// Makes the window read the case's file the way a user's would.
void Read_as_the_window_does(C_Kestrel& k, const Own_home& h, Reader reader) {
    switch (reader) {
        case Reader::Start: break;  // the window was just started
        case Reader::Journal_start:
            ASSERT_TRUE(Jobs_finish_lane(Job_lane_named("journal"), kx_test::kHang_guard_ms));
            break;
        case Reader::Journal:
            Command(k, "JOURNAL");
            ASSERT_EQ(k.Current_content()->Kind_name(), "Journal");
            k.Refresh_tick_step();
            k.Table->Invalidate();
            k.Process_messages();  // the rows paint: each reads its record
            break;
        case Reader::Monitor:
            Command(k, "MONITOR_DISK");
            ASSERT_FALSE(k.Monitor_window.Is_null());
            break;
        case Reader::Open_with: {
            // One file selected: its open-with buttons are painted.
            k.Open_folder(Str(h.dir.Path() + "/"), false, 0);
            Settle_listings(k);
            const Ref<C_Directory> view = Ref_cast<C_Directory>(k.Current_content());
            view->Selected.Clear();
            view->Select_item(view->Position_of(Str("gamma.txt")));
            k.Update_controls();
            k.Table->Invalidate();
            k.Status_box->Invalidate();
            k.Process_messages();
            break;
        }
        case Reader::Copy: {
            k.Open_folder(Str(h.dir.Path() + "/"), false, 0);
            Settle_listings(k);
            const Ref<C_Directory> view = Ref_cast<C_Directory>(k.Current_content());
            view->Selected.Clear();
            view->Select_item(view->Position_of(Str("gamma.txt")));
            const int64_t target = k.Add_menu_path(Str(h.dir / "dst/"));
            Command(k, "COPY " + std::to_string(target));
            ASSERT_FALSE(k.Copy_window.Is_null());
            ASSERT_TRUE(k.Copy_window->Run_until_idle(kx_test::kHang_guard_ms));
            EXPECT_EQ(Read_file(h.dir / "dst/gamma.txt"), "g") << "the copy went on";
            break;
        }
    }
}

// A FIFO, a link to /dev/zero and a folder in place of each data file: the
// start goes on, the window that reads the file goes on, one message names
// it, and the thing stays as it was. Before, a FIFO log held the journal's window in
// open() for good, and an index or log as either gave no message.
TEST(Kestrel_data_files, Something_that_is_no_file_in_place_of_one_is_told_and_never_waited_on) {
    for (const Data_file_case& c : kData_files) {
        for (const int kind : {0, 1, 2}) {
            const bool fifo = kind == 0, folder = kind == 2;
            // A folder is no language file: the list of languages leaves it out.
            if (folder && std::string_view(c.name).ends_with(".lng")) continue;
            const std::string what =
                std::string(fifo ? "a FIFO" : folder ? "a folder" : "a link to /dev/zero") + " as " + c.name;
            SCOPED_TRACE(what);
            Own_home h;
            h.dir.Write("gamma.txt", "g");
            std::filesystem::create_directories(h.dir / "dst");
            // A journal of one record in each pair, so that a row reads its log.
            for (const char* pair : {"Operations", "Operations.old"}) {
                h.dir.Write(".local/share/Kestrel/" + std::string(pair) + ".index", std::string(16, '\0'));
                h.dir.Write(".local/share/Kestrel/" + std::string(pair) + ".log", "x\r\n");
            }
            if (std::string_view(c.name).ends_with(".lng"))
                C_Config::Open_write("Kestrel", false, Str())->Write_str("Language", "DE");
            const std::string path = (c.in_config ? h.Config() : h.Data()) + c.name;
            std::filesystem::remove(path);
            ASSERT_EQ(fifo     ? mkfifo(path.c_str(), 0600)
                      : folder ? mkdir(path.c_str(), 0700)
                               : symlink("/dev/zero", path.c_str()),
                      0);
            Registry_close();  // the start opens the settings as a new process does

            Watchdog dog(what);
            Kestrel_fixture f(c.reader == Reader::Start || c.reader == Reader::Journal_start);
            C_Kestrel& k = *f.window;
            Read_as_the_window_does(k, h, c.reader);
            Tick(k, k.Timer_refresh);
            const std::vector<std::string> told = Told_of(k, path);
            EXPECT_EQ(told.size(), 1u) << "the window gave " << k.registry->quiet_texts.Count() << " messages";
            for (const std::string& t : told) {
                EXPECT_NE(t.find("can't be"), std::string::npos) << t;
                // A link in the data folder is refused before its target is looked at.
                EXPECT_NE(t.find(fifo ? "named pipe" : folder ? "a folder" : "link"), std::string::npos) << t;
            }
            // The window goes on: its next tick runs and tells nothing more.
            Tick(k, k.Timer_refresh);
            EXPECT_EQ(Told_of(k, path).size(), 1u);
            struct stat st {};
            ASSERT_EQ(lstat(path.c_str(), &st), 0);
            EXPECT_TRUE(fifo ? S_ISFIFO(st.st_mode) : folder ? S_ISDIR(st.st_mode) : S_ISLNK(st.st_mode))
                << "left as it was";
        }
    }
}

// Each file the window reads whole, a sparse file of 10 GB (no list Kestrel
// keeps comes near): it is refused unread, told once, and neither read nor
// replaced when a favourite is added and the window closes. Before, the
// window read it all into memory.
TEST(Kestrel_data_files, A_far_too_large_file_is_told_and_never_read_whole) {
    constexpr off_t kHuge = off_t{10} << 30;
    for (const Data_file_case& c : kData_files) {
        if (c.in_config || c.reader == Reader::Journal || c.reader == Reader::Journal_start) continue;
        SCOPED_TRACE(c.name);
        Own_home h;
        h.dir.Write("gamma.txt", "g");
        std::filesystem::create_directories(h.dir / "dst");
        if (std::string_view(c.name).ends_with(".lng"))
            C_Config::Open_write("Kestrel", false, Str())->Write_str("Language", "DE");
        const std::string path = h.Data() + c.name;
        h.dir.Write(".local/share/Kestrel/" + std::string(c.name), "");
        ASSERT_EQ(truncate(path.c_str(), kHuge), 0);
        Registry_close();
        {
            Watchdog dog(std::string("a huge ") + c.name);
            Kestrel_fixture f(c.reader == Reader::Start);
            C_Kestrel& k = *f.window;
            Read_as_the_window_does(k, h, c.reader);
            Command(k, "ADD_TO_FAV");
            Tick(k, k.Timer_refresh);
            Tick(k, k.Timer_refresh);
            const std::vector<std::string> told = Told_of(k, path);
            ASSERT_EQ(told.size(), 1u) << "the window gave " << k.registry->quiet_texts.Count() << " messages";
            EXPECT_NE(told[0].find("can't be read (it holds 10240 MB"), std::string::npos) << told[0];
        }
        EXPECT_EQ(std::filesystem::file_size(path), static_cast<uintmax_t>(kHuge)) << "left as it was";
    }
}

// Journal lines an earlier run left pending, among them a record cut short
// by a crash and one that is no record: the start takes the whole ones into
// the log, keeps the others in a side file and names both in one message.
// Before, the cut one went in as a line with a cut destination, the other as
// an empty COPY line, and nothing was told.
TEST(Kestrel_data_files, Torn_and_foreign_pending_journal_records_are_set_aside_and_told_at_start) {
    Own_home h;
    const std::string log = h.Data() + "Operations.log";
    const std::string pending = h.Data() + "Operations.pending";
    {
        // Written as a writer does while another one holds the log.
        const int held = open(log.c_str(), O_RDWR | O_CREAT, 0600);
        ASSERT_EQ(flock(held, LOCK_EX), 0);
        std::string error;
        ASSERT_TRUE(Journal_append(log,
                                   {{Date_time_now(), Journal_kind::MOVE, "/S/a", "/T/a", ""},
                                    {Date_time_now(), Journal_kind::MOVE, "/S/b", "/T/zz", ""}},
                                   0, error))
            << error;
        close(held);
    }
    const std::string whole = Read_file(pending);
    const std::string cut = whole.substr(0, whole.size() - 3);  // ".../T/z"
    h.dir.Write(".local/share/Kestrel/Operations.pending", cut + "\nnot a record\n");

    Kestrel_fixture f(true);
    C_Kestrel& k = *f.window;
    ASSERT_TRUE(Jobs_finish_lane(Job_lane_named("journal"), kx_test::kHang_guard_ms));
    Tick(k, k.Timer_refresh);
    const std::vector<std::string> told = Told_of(k, pending);
    ASSERT_EQ(told.size(), 1u) << "the window gave " << k.registry->quiet_texts.Count() << " messages";
    EXPECT_NE(told[0].find("2 records"), std::string::npos) << told[0];
    EXPECT_NE(told[0].find(pending + ".bad"), std::string::npos) << told[0];
    EXPECT_EQ(Read_file(log), "'MOVE'\"/S/a\"/T/a\r\n");
    EXPECT_EQ(Read_file(pending), "");
    EXPECT_EQ(Read_file(pending + ".bad"), cut.substr(cut.rfind('\n') + 1) + "\nnot a record\n");
}

// Garbage in the settings database and in the colour scheme at one start:
// each is told, one message after the other. Before, the colour scheme was
// read only once a folder wanted its colours, so a start on the Computer
// view told the database alone.
TEST(Kestrel_data_files, Two_damaged_files_at_one_start_are_each_told) {
    Own_home h;
    std::string noise(8192, '\0');
    for (size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<char>((i * 7919 + 13) % 251);
    h.dir.Write(".config/Kestrel/registry.db", noise);
    h.dir.Write(".local/share/Kestrel/Colors.kcf", "[Not the colours]\r\nbits\r\n");
    Registry_close();

    Kestrel_fixture f(true);
    C_Kestrel& k = *f.window;
    ASSERT_FALSE(Ref_cast<C_Computer>(k.Current_content()).Is_null()) << "a start on the Computer view";
    Tick(k, k.Timer_refresh);
    const std::vector<std::string> database = Told_of(k, h.Config() + "registry.db");
    const std::vector<std::string> colours = Told_of(k, h.Data() + "Colors.kcf");
    ASSERT_EQ(database.size(), 1u);
    ASSERT_EQ(colours.size(), 1u);
    EXPECT_NE(database[0].find("damaged"), std::string::npos) << database[0];
    EXPECT_NE(colours[0].find("damaged"), std::string::npos) << colours[0];
}

// A start on no session (the last one ended by a crash, or the settings
// started afresh) reads the favourites all the same: the first save keeps
// the file, where it once removed it as an emptied list; a file that can't be
// read is neither replaced nor removed by a save.
TEST(Kestrel_data_files, A_start_without_a_session_keeps_the_favourites) {
    Own_home h;
    const std::string file = h.Data() + "Favorites.fav";
    h.dir.Write(".local/share/Kestrel/Favorites.fav", "/a/\r\n/b/");
    {
        Kestrel_fixture f(true);
        C_Kestrel& k = *f.window;
        EXPECT_NE(k.Favorites_menu_text().View().find("FAV_1:/b/"), std::string_view::npos) << k.Favorites_menu_text().Text();
        k.Open_folder(Str(h.dir.Path() + "/"), false, 0);  // a change of content saves the settings
        EXPECT_EQ(Read_file(file), "/a/\r\n/b/");
    }
    std::filesystem::remove(file);
    ASSERT_EQ(mkfifo(file.c_str(), 0600), 0);
    Kestrel_fixture f(true);
    f.window->Open_folder(Str(h.dir.Path() + "/"), false, 0);
    struct stat st {};
    ASSERT_EQ(lstat(file.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

}  // namespace
