#include "listing/path_is_dir.h"

#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "base/files/files.h"
#include "listing/cached_dir.h"

KX_DEFINE(C_Path_is_dir)

namespace {

constexpr int kLooks = 11;  // 1 ms each

std::atomic<C_Path_is_dir::Probe> g_probe{nullptr};

// Mount points with a check in flight (plain values: the workers clear their own).
std::mutex g_lock;
std::set<std::string> g_in_flight;

bool Claim(const std::string& mount) {
    std::lock_guard<std::mutex> l(g_lock);
    return g_in_flight.insert(mount).second;
}

void Release(const std::string& mount) {
    std::lock_guard<std::mutex> l(g_lock);
    g_in_flight.erase(mount);
}

}  // namespace

void C_Path_is_dir::Set_probe_for_test(Probe probe) { g_probe = probe; }

int C_Path_is_dir::In_flight() {
    std::lock_guard<std::mutex> l(g_lock);
    return static_cast<int>(g_in_flight.size());
}

bool C_Path_is_dir::Path_is_dir(const Str& path) {
    if (path.Empty()) return false;
    // A server root is a view the folder cache lists (its shares); other
    // "smb://" texts name nothing on this machine's file systems.
    if (path.View().starts_with("smb://")) return !C_Cached_dir::Server_address(path).Empty();
    if (!C_Cached_dir::Is_network_path(path)) return Dir_exists(path);
    const Str mount = C_Cached_dir::Mount_point_of(path);
    if (!Claim(mount.Text())) return false;
    Ref<C_Path_is_dir> w = Make<C_Path_is_dir>();
    w->Path = path;
    w->Mount = mount;
    const Ref<C_Thread> h = w->Start();
    if (h.Is_null()) {
        Release(mount.Text());
        return false;
    }
    for (int look = 0; look < kLooks; ++look) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // While the worker runs, `w` reads the null object: Done is false.
        if (h->Is_finished() && w->Done) return w->Is_dir;
    }
    return false;  // the worker finishes on its own and clears its mark
}

bool C_Path_is_dir::Path_is_dir_reconnect(const Str& path) { return Path_is_dir(path); }

void C_Path_is_dir::Execute() {
    KX_NULL_RETURN();
    {
        // The mark goes whatever the probe does, or the mount would never be checked again.
        struct Clear_mark {
            std::string mount;
            ~Clear_mark() { Release(mount); }
        } clear{Mount.Text()};
        const Probe probe = g_probe.load();
        Is_dir = probe ? probe(Path) : Dir_exists(Path);
    }
    Done = true;
    C_Thread::Execute();
}
