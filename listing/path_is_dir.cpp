#include "listing/path_is_dir.h"

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <set>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>

#include "base/files/files.h"
#include "base/files/fs_helpers.h"
#include "base/system/os_calls.h"
#include "base/system/volumes.h"
#include "base/threads/job.h"
#include "listing/cached_dir.h"

KX_DEFINE(C_Path_is_dir)

namespace {

constexpr int64_t kWait_ms = 11;
// A late answer stands this long: the next look (a tick later) has it.
constexpr int64_t kLate_answer_ms = 3000;

std::atomic<C_Path_is_dir::Probe> g_probe{nullptr};

struct Late_answer {
    bool is_dir = false;
    int64_t at_ms = 0;
};

// Mount points with a check in flight, and answers that came late (plain
// values: the jobs write their own).
std::mutex g_lock;
std::set<std::string> g_in_flight;
std::map<std::string, Late_answer> g_late;

bool Claim(const std::string& mount) {
    std::lock_guard<std::mutex> l(g_lock);
    return g_in_flight.insert(mount).second;
}

void Release(const std::string& mount, const std::string& path, bool is_dir) {
    std::lock_guard<std::mutex> l(g_lock);
    g_in_flight.erase(mount);
    if (g_late.size() > 256) g_late.clear();  // a bound, not a cache policy
    g_late[path] = Late_answer{is_dir, Job_clock_ms()};
}

bool Late_answer_of(const std::string& path, bool& is_dir) {
    std::lock_guard<std::mutex> l(g_lock);
    const auto at = g_late.find(path);
    if (at == g_late.end()) return false;
    const Late_answer a = at->second;
    g_late.erase(at);
    if (Job_clock_ms() - a.at_ms > kLate_answer_ms) return false;
    is_dir = a.is_dir;
    return true;
}

// What the walk of a local path with lstat alone found.
enum class Walk { kDir, kNot_dir, kLink };

// The path's components in turn, with lstat alone (Entry_walk_no_follow).
Walk Walk_no_follow(const std::string& path) {
    struct stat st {};
    switch (Entry_walk_no_follow(path, &st)) {
        case Entry_walk::kMissing: return Walk::kNot_dir;
        case Entry_walk::kLink_on_path: return Walk::kLink;
        case Entry_walk::kFound: break;
    }
    if (S_ISLNK(st.st_mode)) return Walk::kLink;
    return S_ISDIR(st.st_mode) ? Walk::kDir : Walk::kNot_dir;
}

}  // namespace

void C_Path_is_dir::Set_probe_for_test(Probe probe) { g_probe = probe; }

int C_Path_is_dir::In_flight() {
    std::lock_guard<std::mutex> l(g_lock);
    return static_cast<int>(g_in_flight.size());
}

void C_Path_is_dir::Forget_answers() {
    std::lock_guard<std::mutex> l(g_lock);
    g_late.clear();
}

bool C_Path_is_dir::Known_now(const Str& path, bool& is_dir) {
    is_dir = false;
    if (path.Empty() || path.View().starts_with("smb://")) return true;
    if (May_block(path.View())) return false;
    const Walk w = Walk_no_follow(path.Text());
    is_dir = w == Walk::kDir;
    return w != Walk::kLink;
}

bool C_Path_is_dir::Path_is_dir(const Str& path) {
    if (path.Empty()) return false;
    // A server root is a view the folder cache lists (its shares); other
    // "smb://" texts name nothing on this machine's file systems.
    if (path.View().starts_with("smb://")) return !C_Cached_dir::Server_address(path).Empty();
    // A local path is walked at once with lstat; one through a link is
    // followed by a job, as a path that may block is.
    const bool may_block = May_block(path.View());
    if (!may_block) {
        const Walk w = Walk_no_follow(path.Text());
        if (w != Walk::kLink) return w == Walk::kDir;
    }
    bool is_dir = false;
    if (Late_answer_of(path.Text(), is_dir)) return is_dir;
    // One check in flight per mount that may block; a local one per path, so
    // a second local path is never "not a folder" for a look still running.
    const std::string mount = may_block ? Mount_point_of(path.View()).Text() : "\n" + path.Text();
    if (!Claim(mount)) return false;
    Job<bool> job = Job<bool>::Start(Job_lane_of_path(path.View()), [path = path.Text(), mount](Job_context<bool>& c) {
        // The mark goes whatever the probe does, or the mount would never be checked again.
        bool answer = false;
        struct Clear_mark {
            const std::string& mount;
            const std::string& path;
            bool& answer;
            ~Clear_mark() { Release(mount, path, answer); }
        } clear{mount, path, answer};
        const Probe probe = g_probe.load();
        answer = probe ? probe(Str(path)) : Dir_exists(Str(path));
        c.Post(answer);
    });
    // The one bounded wait of the window on a file system: the job's end, at most 11 ms.
    if (!job.Wait_ended(kWait_ms)) return false;
    Late_answer_of(path.Text(), is_dir);  // in time: no late answer stands
    for (const Job_result<bool>& r : job.Take_all()) is_dir = r.value;
    return is_dir;
}

Job<bool> C_Path_is_dir::Look_in_job(const Str& path) {
    return Job<bool>::Start(Job_lane_of_path(path.View()), [path = path.Text()](Job_context<bool>& c) {
        const Probe probe = g_probe.load();
        c.Post(probe ? probe(Str(path)) : Dir_exists(Str(path)));
    });
}

bool C_Path_is_dir::Path_is_dir_reconnect(const Str& path) { return Path_is_dir(path); }
