#include "base/system/data_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "base/files/data_file_problems.h"
#include "base/files/fs_helpers.h"
#include "base/system/os_calls.h"
#include "base/system/sysinfo.h"
#include "base/system/volumes.h"
#include "base/threads/job.h"

namespace {

// The look's answer: the folder with every link resolved (its missing tail
// by name), and whether it lies on a mount that may block.
struct Data_folder_look {
    std::string folder;  // ends with "/"; "" when it could not be resolved
    bool may_block = false;
    bool no_access = false;  // it exists, but its files can't be reached (no read or search permission)
};

// The look's answer with the job clock's time it was made at.
struct Data_folder_answer {
    Data_folder_look look;
    int64_t at_ms = 0;
};

// One gated folder's decision: the data folder's, the settings database's.
struct Folder_gate {
    std::mutex m;
    std::string key;  // the named folder the decision was made for
    bool decided = false;
    Data_folder_way way = Data_folder_way::kRefused;
    std::string folder;  // the resolved folder, when kDirect
    // A look at a folder on a mount that may block, which the start does not
    // wait for: its answer is taken by a later settle on the thread that
    // started it. Meanwhile the way is kUnanswered (nothing read, nothing written).
    bool pending = false;
    Job<Data_folder_answer> look;
    std::thread::id look_owner;
    int64_t asked_ms = 0;
    int64_t wait_ms = 0;
    // The device the resolved folder (or, while it is missing, the nearest
    // folder above it) was on at the window's first use since the decision.
    dev_t dev = 0;
    bool dev_known = false;
};

Folder_gate& Data_state() {
    static Folder_gate* s = new Folder_gate;  // kept to the end: jobs may still ask
    return *s;
}

Folder_gate& Config_state() {
    static Folder_gate* s = new Folder_gate;  // the same: the store opens from any thread
    return *s;
}

// In the job: realpath of the nearest part that exists, the missing names after it.
Data_folder_look Look_at(const std::string& named) {
    std::string head = named;
    while (head.size() > 1 && head.back() == '/') head.pop_back();
    std::string tail, resolved;
    while (!kx_os::Realpath(head, resolved)) {
        const size_t slash = head.rfind('/');
        if (errno != ENOENT || slash == std::string::npos || head == "/") return {};
        // A dangling link: where it leads can't be found, and a save there
        // would make folders wherever it points.
        struct stat st {};
        if (kx_os::Fstatat(AT_FDCWD, head, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode)) return {};
        const std::string name = head.substr(slash + 1);
        // A missing "." or ".." can't be named without knowing what lies below it.
        if (name == "." || name == "..") return {};
        tail = "/" + name + tail;
        head = slash == 0 ? std::string("/") : head.substr(0, slash);
    }
    if (resolved.empty() || resolved[0] != '/') return {};
    if (resolved.back() == '/') resolved.pop_back();
    Data_folder_look look;
    look.folder = resolved + tail + "/";
    // Every file in it would fail on its own, each told apart: refused as one.
    if (tail.empty() && kx_os::Faccessat(AT_FDCWD, resolved, R_OK | X_OK, AT_EACCESS) != 0 && errno == EACCES)
        look.no_access = true;
    Str mount;
    look.may_block = Blocking_mount_reached(look.folder, mount);
    return look;
}

// On the window's thread, with the look's answer: direct only when the
// resolved folder is local and an lstat walk meets no link on the way.
Data_folder_way Way_of(const Data_folder_look& look, std::string& folder) {
    if (look.folder.empty() || look.no_access) return Data_folder_way::kRefused;
    if (look.may_block || May_block(look.folder)) return Data_folder_way::kJobs;
    std::string bare = look.folder;
    bare.pop_back();
    struct stat st {};
    switch (Entry_walk_no_follow(bare, &st)) {
        case Entry_walk::kLink_on_path: return Data_folder_way::kJobs;  // changed since the look
        case Entry_walk::kMissing: break;                                 // the window may make it
        case Entry_walk::kFound:
            if (S_ISLNK(st.st_mode)) return Data_folder_way::kJobs;
            if (!S_ISDIR(st.st_mode)) return Data_folder_way::kRefused;
            break;
    }
    folder = look.folder;
    return Data_folder_way::kDirect;
}

void Tell_way(Data_folder_way way, const std::string& named) {
    switch (way) {
        case Data_folder_way::kDirect: return;
        case Data_folder_way::kJobs:
            Data_file_problem_note(named, "Kestrel's data folder lies on a network, FUSE or removable disk, or is "
                                          "reached through a link onto one. The window never waits on it: only the "
                                          "favourites are read and saved there, in the background; built-in "
                                          "settings stand for the rest.");
            return;
        case Data_folder_way::kUnanswered:
            Data_file_problem_note(named, "Kestrel's data folder did not answer at start (its disk may hang). Built-in "
                                          "settings are used, and nothing is saved there until the next start, so "
                                          "nothing of yours is overwritten.");
            return;
        case Data_folder_way::kRefused:
            Data_file_problem_note(named, "Kestrel's data folder can't be used (it is no folder, Kestrel may not "
                                          "open it, or where it leads can't be found). Built-in settings are used, "
                                          "and nothing is saved there.");
            return;
    }
}

Job<Data_folder_answer> Start_look(const std::string& named) {
    return Job<Data_folder_answer>::Start(Job_lane_of_path(named), [named](Job_context<Data_folder_answer>& c) {
        Data_folder_look look = Look_at(named);
        c.Post({std::move(look), Job_clock_ms()});
    });
}

// The way a look's answer gives, once the look has ended or its time is up.
// A look that never answered (held on its mount, or still queued behind a
// call held there) did not answer: that is the reason told, never a guess
// at what the folder is. A look that answered after the start's bound
// counts as unanswered too, so the run's way doesn't depend on when it is asked.
Data_folder_way Way_of_answer(Job<Data_folder_answer>& job, int64_t asked_ms, int64_t wait_ms, std::string& folder) {
    if (!job.Is_ended()) return Data_folder_way::kUnanswered;
    bool answered = false;
    Data_folder_answer a;
    for (Job_result<Data_folder_answer>& r : job.Take_all())
        if (!r.error.Failed()) a = std::move(r.value), answered = true;
    if (!answered) return job.Stop_requested() ? Data_folder_way::kUnanswered : Data_folder_way::kRefused;
    if (a.at_ms > asked_ms + wait_ms) return Data_folder_way::kUnanswered;
    return Way_of(a.look, folder);
}

void Decide(Folder_gate& s, const std::string& named, Data_folder_way way, const std::string& folder) {
    std::lock_guard<std::mutex> l(s.m);
    s.dev_known = false;
    s.key = named;
    s.decided = true;
    s.pending = false;
    s.look = Job<Data_folder_answer>();
    s.way = way;
    s.folder = folder;
}

// A pending look, asked again on the thread that started it: decided once it
// has answered or its time is up. Answers false while it is still pending.
bool Settle_pending(Folder_gate& s, const std::string& named) {
    Job<Data_folder_answer> job;
    int64_t asked_ms = 0, wait_ms = 0;
    {
        std::lock_guard<std::mutex> l(s.m);
        if (s.look_owner != std::this_thread::get_id()) return false;
        job = s.look;
        asked_ms = s.asked_ms;
        wait_ms = s.wait_ms;
    }
    if (!job.Is_ended() && Job_clock_ms() < asked_ms + wait_ms) return false;
    if (!job.Is_ended()) job.Request_stop();
    std::string folder;
    const Data_folder_way way = Way_of_answer(job, asked_ms, wait_ms, folder);
    Decide(s, named, way, folder);
    return true;
}

// The gate's decision for `named`: made once, then kept. A folder on a mount
// that may block is never waited for: the settings database's is not opened
// there anyway (kJobs at once), and the data folder's look goes on behind the
// start, which takes its answer later (`pending`). Any other folder's look is
// waited for at most `wait_ms` by the job clock. `fresh` tells whether this
// call made the decision.
Data_folder_way Settle(Folder_gate& s, const std::string& named, int64_t wait_ms, std::string& resolved, bool& fresh,
                       bool look_behind = false) {
    fresh = false;
    bool pending = false;
    {
        std::lock_guard<std::mutex> l(s.m);
        if (s.decided && s.key == named && !s.pending) {
            resolved = s.folder;
            return s.way;
        }
        pending = s.decided && s.key == named && s.pending;
    }
    if (pending) {
        resolved.clear();
        if (!Settle_pending(s, named)) return Data_folder_way::kUnanswered;
        fresh = true;
        std::lock_guard<std::mutex> l(s.m);
        resolved = s.folder;
        return s.way;
    }
    if (May_block(named)) {
        resolved.clear();
        if (!look_behind) {
            Decide(s, named, Data_folder_way::kJobs, std::string());
            fresh = true;
            return Data_folder_way::kJobs;
        }
        std::lock_guard<std::mutex> l(s.m);
        s.key = named;
        s.decided = true;
        s.pending = true;
        s.look = Start_look(named);
        s.look_owner = std::this_thread::get_id();
        s.asked_ms = Job_clock_ms();
        s.wait_ms = wait_ms;
        s.way = Data_folder_way::kUnanswered;
        s.folder.clear();
        return s.way;
    }
    const int64_t asked_ms = Job_clock_ms();
    Job<Data_folder_answer> job = Start_look(named);
    // The start's one wait, bounded: a local disk that stops answering holds
    // only the look's lane, and the start goes on with defaults.
    while (!job.Wait_ended(10))
        if (Job_clock_ms() >= asked_ms + wait_ms) break;
    if (!job.Is_ended()) job.Request_stop();
    std::string folder;
    const Data_folder_way way = Way_of_answer(job, asked_ms, wait_ms, folder);
    Decide(s, named, way, folder);
    resolved = folder;
    fresh = true;
    return way;
}

void Forget(Folder_gate& s) {
    std::lock_guard<std::mutex> l(s.m);
    s.dev_known = false;
    if (s.pending) s.look.Request_stop();
    s.pending = false;
    s.look = Job<Data_folder_answer>();
    s.decided = false;
    s.key.clear();
    s.folder.clear();
}

}  // namespace

Data_folder_way Data_folder_settle(int64_t wait_ms) {
    const std::string named = Program_user_data_dir().Text();
    std::string folder;
    bool fresh = false;
    const Data_folder_way way = Settle(Data_state(), named, wait_ms, folder, fresh, true);
    if (fresh) Tell_way(way, named);
    return way;
}

namespace {

// The way the window may use the decided folder now. It may have been moved
// away and a link left in its place, or a mount put over it, since the start
// decided: it is walked again (no link followed), and a device other than
// the one it had at the first use is judged anew. A missing folder is judged
// by the nearest folder above it (the window may make it there).
Data_folder_way Way_now(const std::string& folder, dev_t& dev, bool& dev_known) {
    std::string at = folder;
    while (at.size() > 1 && at.back() == '/') at.pop_back();
    while (true) {
        struct stat st {};
        switch (Entry_walk_no_follow(at, &st)) {
            case Entry_walk::kLink_on_path: return Data_folder_way::kJobs;
            case Entry_walk::kFound:
                if (S_ISLNK(st.st_mode)) return Data_folder_way::kJobs;
                if (!S_ISDIR(st.st_mode)) return Data_folder_way::kRefused;
                if (dev_known && st.st_dev != dev && May_block(folder)) return Data_folder_way::kJobs;
                dev = st.st_dev;
                dev_known = true;
                return Data_folder_way::kDirect;
            case Entry_walk::kMissing: break;
        }
        const size_t slash = at.rfind('/');
        if (slash == std::string::npos || at == "/") return Data_folder_way::kDirect;
        at.resize(slash == 0 ? 1 : slash);
    }
}

}  // namespace

Str Data_folder_for_window() {
    if (Data_folder_settle() != Data_folder_way::kDirect) return Str();
    Folder_gate& s = Data_state();
    std::string folder;
    dev_t dev = 0;
    bool dev_known = false;
    {
        std::lock_guard<std::mutex> l(s.m);
        folder = s.folder;
        dev = s.dev;
        dev_known = s.dev_known;
    }
    const Data_folder_way way = Way_now(folder, dev, dev_known);
    const std::string named = Program_user_data_dir().Text();
    {
        std::lock_guard<std::mutex> l(s.m);
        if (!s.decided || s.key != named || s.way != Data_folder_way::kDirect || s.folder != folder) return Str();
        if (way == Data_folder_way::kDirect) {
            s.dev = dev;
            s.dev_known = dev_known;
            return Str(folder);
        }
        // From now on the jobs' (or nobody's), as if the start had found it so.
        s.way = way;
        s.folder.clear();
    }
    Tell_way(way, named);
    return Str();
}

Str Data_file_for_window(std::string_view name, std::string_view subject, std::string_view instead) {
    const Str folder = Data_folder_for_window();
    if (folder.Empty()) return Str();
    const std::string path = folder.Text() + std::string(name);
    struct stat st {};
    // The folder has no link on the way: one lstat tells whether the entry is one.
    if (kx_os::Fstatat(AT_FDCWD, path, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode)) {
        Data_file_problem_note(path, std::string(subject) + " can't be read (it is a link, which Kestrel does not "
                                                            "follow from its window). " +
                                         std::string(instead) + "; the link is left as it is.");
        return Str();
    }
    // Read whole on the window's thread: one far too large is refused, never replaced.
    if (Data_file_oversized_note(path, subject, instead)) return Str();
    return Str(path);
}

Str Data_folder_named() { return Program_user_data_dir(); }

bool Data_folder_writes_allowed() {
    const Data_folder_way way = Data_folder_settle();
    return way == Data_folder_way::kDirect || way == Data_folder_way::kJobs;
}

bool Data_folder_writes_refused() {
    Folder_gate& s = Data_state();
    std::lock_guard<std::mutex> l(s.m);
    return s.decided && s.key == Program_user_data_dir().Text() &&
           (s.way == Data_folder_way::kUnanswered || s.way == Data_folder_way::kRefused);
}

void Data_folder_save_refused(std::string_view subject) {
    Data_file_problem_note(Program_user_data_dir().View(),
                           std::string(subject) + " is not saved this run: Kestrel's data folder can't be reached "
                                                  "without waiting on its disk.");
}

void Data_folder_forget() { Forget(Data_state()); }

Data_folder_way Config_folder_settle(const std::string& named, std::string& resolved, int64_t wait_ms) {
    bool fresh = false;
    return Settle(Config_state(), named, wait_ms, resolved, fresh);
}

void Config_folder_forget() { Forget(Config_state()); }

std::string Config_folder_named() {
    const char* x = getenv("XDG_CONFIG_HOME");
    if (x && x[0] == '/') return std::string(x) + "/Kestrel/";
    const char* h = getenv("HOME");
    return std::string(h ? h : "") + "/.config/Kestrel/";
}
