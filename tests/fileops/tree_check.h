// "Nothing lost" checks for copies, moves and deletions, for tests that make
// an operation fail, end its process or change files under it.
//
//   auto op = kx_tree_check::Prepare(src_folder, {"a.txt", "B"}, {dst_folder}, /*move=*/true);
//   ... run the operation (kestrel_fileop_driver with KX_FAULT_PLAN, a job, a window) ...
//   EXPECT_EQ(kx_tree_check::Nothing_lost(op), std::vector<std::string>{});
//   ... run it again without faults ...
//   EXPECT_EQ(kx_tree_check::Finished(op), std::vector<std::string>{});   // a rerun converges
//
// Both answer one line per fault found (empty: all holds):
// - Nothing_lost: each source file or link is byte-identical where it was,
//   or (a move only) gone and byte-identical somewhere in a target (under its
//   own or a free name); nothing under a final name in a target holds bytes
//   that are neither a source's nor an old target's (partial data is allowed
//   only under "*.part" and the engine's ".kestrel-*.tmp" names); each old
//   target file is unchanged, or its bytes are in the trash with an info file
//   naming its path, or under another (free) name in its folder tree (a
//   volume trash at a target's top, ".Trash-UID", is searched and left out). With
//   `overwrite` set, an old target may also hold its source's bytes instead.
// - Finished: Nothing_lost, and each source is at every target under its own
//   name (folders too), a move's sources are gone, no partial name is left.
//
// Run_driver runs kestrel_fileop_driver (tests/fileops/driver/) with the
// given arguments and fault plan and answers its exit status (a signal: 128
// + its number) and its report; test_fileops knows its path as
// KX_FILEOP_DRIVER, and so does test_fileops_driven (tests/fileops/driven/);
// another test program adds that definition to use it.
//
// Trees are compared by kind, size and a 64-bit hash of the bytes (links by
// their text), so big files cost no memory. Permissions and times are not
// compared there; Differences_in_full (below) holds one tree against
// another, such as what `cp -a` made, in all that cp -a keeps.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "base/text/field_escape.h"

namespace kx_tree_check {

// One entry: 'f' file, 'd' folder, 'l' link, 's' anything else (FIFO, socket, device).
struct Node {
    char kind = 'f';
    int64_t size = 0;
    uint64_t hash = 0;  // of the bytes (a link: of its text)
    bool operator==(const Node&) const = default;
};
// Paths relative to the tree's root; a folder's end with "/".
using Tree = std::map<std::string, Node>;

struct Operation {
    std::string from;                 // the folder holding the sources
    std::vector<std::string> names;   // source names in it (no "/")
    std::vector<std::string> targets; // target folders
    bool move = false;
    bool overwrite = false;           // old targets may be replaced by their sources
    Tree sources;                     // the sources' entries, as "name", "name/", "name/x" ...
    std::vector<Tree> old_targets;    // each target folder's tree before
    // Each holding files/ and info/; Prepare names this process's home trash
    // (a driver run uses the one below its --home: set that here).
    std::vector<std::string> trash_folders;
};

// The original path an info file names ("Path=" with %XX escapes).
inline std::string Trashed_path(const std::string& info_file) {
    std::string text;
    if (FILE* f = fopen(info_file.c_str(), "rb")) {
        char buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
        fclose(f);
    }
    const size_t at = text.find("\nPath=");
    if (at == std::string::npos) return "";
    const size_t end = text.find('\n', at + 6);
    return Percent_decode(text.substr(at + 6, end == std::string::npos ? std::string::npos : end - at - 6));
}

namespace detail {

inline uint64_t Fnv(uint64_t h, const char* p, size_t n) {
    for (size_t i = 0; i < n; ++i) h = (h ^ static_cast<unsigned char>(p[i])) * 1099511628211ULL;
    return h;
}

inline bool Look(const std::string& path, Node& out) {
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0) return false;
    out = Node{};
    uint64_t h = 14695981039346656037ULL;
    if (S_ISDIR(st.st_mode)) {
        out.kind = 'd';
    } else if (S_ISLNK(st.st_mode)) {
        char buf[4096];
        const ssize_t n = readlink(path.c_str(), buf, sizeof buf);
        out.kind = 'l';
        out.size = n > 0 ? n : 0;
        out.hash = Fnv(h, buf, static_cast<size_t>(out.size));
    } else if (S_ISREG(st.st_mode)) {
        out.kind = 'f';
        const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        std::vector<char> buf(1 << 20);
        ssize_t n = 0;
        while (fd >= 0 && (n = read(fd, buf.data(), buf.size())) > 0) {
            h = Fnv(h, buf.data(), static_cast<size_t>(n));
            out.size += n;
        }
        if (fd >= 0) close(fd);
        out.hash = h;
    } else {
        out.kind = 's';  // never opened: a FIFO would block
    }
    return true;
}

inline void Walk(const std::string& root, const std::string& rel, Tree& out) {
    DIR* d = opendir((root + "/" + rel).c_str());
    if (d == nullptr) return;
    std::vector<std::string> names;
    while (dirent* e = readdir(d)) {
        const std::string n = e->d_name;
        if (n != "." && n != "..") names.push_back(n);
    }
    closedir(d);
    for (const std::string& n : names) {
        Node node;
        if (!Look(root + "/" + rel + n, node)) continue;
        if (node.kind == 'd') {
            out[rel + n + "/"] = node;
            Walk(root, rel + n + "/", out);
        } else {
            out[rel + n] = node;
        }
    }
}

inline bool Is_partial_name(const std::string& rel) {
    const size_t slash = rel.rfind('/');
    const std::string name = slash == std::string::npos ? rel : rel.substr(slash + 1);
    return name.ends_with(".part") || (name.starts_with(".kestrel-") && name.ends_with(".tmp"));
}

// True when `node`, once at `path`, is in a trash with its info.
inline bool In_trash(const Operation& op, const std::string& path, const Node& node) {
    for (const std::string& t : op.trash_folders) {
        Tree files;
        Walk(t + "/files", "", files);
        for (const auto& [rel, n] : files) {
            if (rel.find('/') != std::string::npos || !(n == node)) continue;
            if (Trashed_path(t + "/info/" + rel + ".trashinfo") == path) return true;
        }
    }
    return false;
}

// Takes a volume trash at the root of a target's tree out of it.
inline void Drop_trash(Tree& t) {
    for (auto it = t.begin(); it != t.end();) {
        if (it->first.starts_with(".Trash/") || it->first.starts_with(".Trash-")) it = t.erase(it);
        else ++it;
    }
}

inline std::string Show(const std::string& p) {
    std::string out;
    for (char c : p) out += c == '\n' ? std::string("\\n") : std::string(1, c);
    return out;
}

}  // namespace detail

// The tree below `root` ("" keys nothing: the root itself is not listed).
inline Tree Snapshot(const std::string& root) {
    Tree t;
    detail::Walk(root, "", t);
    return t;
}

// Takes the snapshots; run it before the operation.
inline Operation Prepare(const std::string& from, const std::vector<std::string>& names,
                         const std::vector<std::string>& targets, bool move, bool overwrite = false) {
    Operation op;
    op.from = from;
    op.names = names;
    op.targets = targets;
    op.move = move;
    op.overwrite = overwrite;
    for (const std::string& n : names) {
        Node node;
        if (!detail::Look(from + "/" + n, node)) continue;
        if (node.kind == 'd') {
            op.sources[n + "/"] = node;
            detail::Walk(from, n + "/", op.sources);
        } else {
            op.sources[n] = node;
        }
    }
    for (const std::string& t : targets) op.old_targets.push_back(Snapshot(t));
    const char* data = std::getenv("XDG_DATA_HOME");
    const char* home = std::getenv("HOME");
    if (data != nullptr && *data != '\0') op.trash_folders.push_back(std::string(data) + "/Trash");
    else if (home != nullptr) op.trash_folders.push_back(std::string(home) + "/.local/share/Trash");
    return op;
}

inline std::vector<std::string> Nothing_lost(const Operation& op_in) {
    using detail::Show;
    Operation op = op_in;
    std::vector<std::string> faults;
    std::vector<Tree> now;
    std::multiset<std::pair<int64_t, uint64_t>> target_content;  // every non-partial file and link in the targets
    for (size_t i = 0; i < op.targets.size(); ++i) {
        // A target that is a volume's top holds that volume's trash: searched, not compared.
        for (const std::string& trash : {".Trash-" + std::to_string(getuid()), ".Trash/" + std::to_string(getuid())})
            op.trash_folders.push_back(op.targets[i] + "/" + trash);
        detail::Drop_trash(op.old_targets[i]);
    }
    for (const std::string& t : op.targets) {
        now.push_back(Snapshot(t));
        detail::Drop_trash(now.back());
        for (const auto& [rel, n] : now.back())
            if ((n.kind == 'f' || n.kind == 'l') && !detail::Is_partial_name(rel)) target_content.insert({n.size, n.hash});
    }
    std::set<std::pair<int64_t, uint64_t>> known;  // bytes allowed under a final name
    for (const auto& [rel, n] : op.sources) known.insert({n.size, n.hash});
    for (const Tree& t : op.old_targets)
        for (const auto& [rel, n] : t) known.insert({n.size, n.hash});
    known.insert({0, 14695981039346656037ULL});  // an empty file is never lost data

    for (const auto& [rel, was] : op.sources) {
        if (was.kind != 'f' && was.kind != 'l') continue;
        Node is;
        if (detail::Look(op.from + "/" + rel, is)) {
            if (!(is == was)) faults.push_back("source changed: " + Show(rel));
        } else if (!op.move) {
            faults.push_back("source gone in a copy: " + Show(rel));
        } else if (target_content.count({was.size, was.hash}) == 0) {
            faults.push_back("moved source not in a target: " + Show(rel));
        }
    }
    for (size_t i = 0; i < op.targets.size(); ++i) {
        const Tree& old = op.old_targets[i];
        for (const auto& [rel, n] : now[i]) {
            if ((n.kind != 'f' && n.kind != 'l') || detail::Is_partial_name(rel)) continue;
            const auto o = old.find(rel);
            if (o != old.end() && o->second == n) continue;
            if (known.count({n.size, n.hash}) == 0)
                faults.push_back("foreign or partial bytes under a final name: " + Show(op.targets[i] + "/" + rel));
        }
        for (const auto& [rel, was] : old) {
            if (was.kind != 'f' && was.kind != 'l') continue;
            const auto is = now[i].find(rel);
            if (is != now[i].end() && is->second == was) continue;
            bool kept = detail::In_trash(op, op.targets[i] + "/" + rel, was);
            for (const auto& [r2, n2] : now[i])
                if (!kept && r2 != rel && n2 == was && !detail::Is_partial_name(r2)) kept = true;
            if (!kept && op.overwrite && is != now[i].end()) {
                for (const auto& [sr, sn] : op.sources)
                    if (sn == is->second) kept = true;  // replaced by a source, as asked
            }
            if (!kept) faults.push_back("old target lost: " + Show(op.targets[i] + "/" + rel));
        }
    }
    return faults;
}

inline std::vector<std::string> Finished(const Operation& op) {
    using detail::Show;
    std::vector<std::string> faults = Nothing_lost(op);
    for (const std::string& t : op.targets) {
        Tree now = Snapshot(t);
        detail::Drop_trash(now);
        for (const auto& [rel, n] : now)
            if (detail::Is_partial_name(rel)) faults.push_back("partial left: " + Show(t + "/" + rel));
        for (const auto& [rel, was] : op.sources) {
            if (was.kind == 's') continue;  // FIFOs and devices are not copied
            const auto is = now.find(rel);
            if (is == now.end()) faults.push_back("missing at the target: " + Show(t + "/" + rel));
            else if (!(is->second == was)) faults.push_back("differs at the target: " + Show(t + "/" + rel));
        }
    }
    if (op.move) {
        for (const std::string& n : op.names) {
            Node is;
            if (detail::Look(op.from + "/" + n, is)) faults.push_back("moved source still there: " + Show(n));
        }
    }
    return faults;
}

// ---- Everything cp -a keeps

struct Full_node {
    Node node;
    mode_t mode = 0;  // type and permission bits
    uid_t uid = 0;
    gid_t gid = 0;
    int64_t mtime_ns = 0;
    std::string group;  // the names of its file within the tree, when it has several ("" else)
    std::map<std::string, std::string> attributes;
};
using Full_tree = std::map<std::string, Full_node>;

inline Full_tree Full_snapshot(const std::string& root) {
    Full_tree out;
    std::map<std::pair<dev_t, ino_t>, std::vector<std::string>> names;
    for (const auto& [rel, node] : Snapshot(root)) {
        const std::string path = root + "/" + (node.kind == 'd' ? rel.substr(0, rel.size() - 1) : rel);
        struct stat st {};
        if (lstat(path.c_str(), &st) != 0) continue;
        Full_node& f = out[rel];
        f.node = node;
        if (node.kind == 'd') f.node.size = 0;  // a folder's size is its file system's affair
        f.mode = st.st_mode;
        f.uid = st.st_uid;
        f.gid = st.st_gid;
        f.mtime_ns = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
        if (node.kind == 'f' && st.st_nlink > 1) names[{st.st_dev, st.st_ino}].push_back(rel);
        char list[4096];
        const ssize_t n = llistxattr(path.c_str(), list, sizeof list);
        for (ssize_t at = 0; at < n;) {
            const std::string name = list + at;
            at += static_cast<ssize_t>(name.size()) + 1;
            char value[4096];
            const ssize_t v = lgetxattr(path.c_str(), name.c_str(), value, sizeof value);
            f.attributes[name] = v < 0 ? std::string("(unreadable)") : std::string(value, static_cast<size_t>(v));
        }
    }
    for (const auto& [id, rels] : names) {
        std::string group;
        for (const std::string& r : rels) group += detail::Show(r) + " ";
        if (rels.size() > 1)
            for (const std::string& r : rels) out[r].group = group;
    }
    return out;
}

// One line per difference between the trees below `a` and `b` (both roots
// themselves included, as "."): kind, mode, owner, modification time, size
// and bytes, link text, hard-link group, extended attributes.
inline std::vector<std::string> Differences_in_full(const std::string& a, const std::string& b) {
    using detail::Show;
    Full_tree ta = Full_snapshot(a), tb = Full_snapshot(b);
    for (auto [root, tree] : {std::pair{&a, &ta}, std::pair{&b, &tb}}) {
        struct stat st {};
        if (lstat(root->c_str(), &st) != 0) continue;
        Full_node& f = (*tree)["./"];
        f.node.kind = 'd';
        f.mode = st.st_mode;
        f.uid = st.st_uid;
        f.gid = st.st_gid;
        f.mtime_ns = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
        char list[4096];
        const ssize_t n = llistxattr(root->c_str(), list, sizeof list);
        for (ssize_t at = 0; at < n;) {
            const std::string name = list + at;
            at += static_cast<ssize_t>(name.size()) + 1;
            char value[4096];
            const ssize_t v = lgetxattr(root->c_str(), name.c_str(), value, sizeof value);
            f.attributes[name] = v < 0 ? std::string("(unreadable)") : std::string(value, static_cast<size_t>(v));
        }
    }
    std::vector<std::string> out;
    for (const auto& [rel, x] : ta) {
        const auto it = tb.find(rel);
        if (it == tb.end()) {
            out.push_back("only in the first: " + Show(rel));
            continue;
        }
        const Full_node& y = it->second;
        if (x.node.kind != y.node.kind) out.push_back("kind: " + Show(rel));
        else if (!(x.node == y.node)) out.push_back(std::string(x.node.kind == 'l' ? "link text: " : "size or bytes: ") + Show(rel));
        if (x.mode != y.mode) out.push_back("mode: " + Show(rel));
        if (x.uid != y.uid || x.gid != y.gid) out.push_back("owner: " + Show(rel));
        if (x.mtime_ns != y.mtime_ns) out.push_back("modification time: " + Show(rel));
        if (x.group != y.group) out.push_back("hard-link group: " + Show(rel) + " [" + x.group + "] [" + y.group + "]");
        if (x.attributes != y.attributes) out.push_back("extended attributes: " + Show(rel));
    }
    for (const auto& [rel, y] : tb)
        if (ta.count(rel) == 0) out.push_back("only in the second: " + Show(rel));
    return out;
}

// A system tool (cp, mv ...) from an argument vector, until it ends: its exit status (-1 when it did not run or end).
inline int Run_tool(std::vector<std::string> text) {
    std::vector<char*> argv;
    for (std::string& t : text) argv.push_back(t.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
    int st = 0;
    if (waitpid(pid, &st, 0) != pid || !WIFEXITED(st)) return -1;
    return WEXITSTATUS(st);
}

struct Driver_result {
    int status = -1;     // exit status; 128 + n when signal n ended it
    std::string report;  // its stdout
};

namespace detail {

// Spawns the driver with `args`, its environment this one's with the fault
// plan in place of any other; its stdout goes to `out` (-1: /dev/null).
// Answers its pid, -1 when it could not start.
inline pid_t Spawn_driver(const std::string& driver, const std::vector<std::string>& args, const std::string& plan,
                          int out) {
    std::vector<std::string> env_text;
    for (char** e = environ; *e != nullptr; ++e)
        if (!std::string(*e).starts_with("KX_FAULT_PLAN=")) env_text.push_back(*e);
    if (!plan.empty()) env_text.push_back("KX_FAULT_PLAN=" + plan);
    std::vector<char*> env, argv;
    for (std::string& e : env_text) env.push_back(e.data());
    env.push_back(nullptr);
    std::vector<std::string> arg_text = {driver};
    arg_text.insert(arg_text.end(), args.begin(), args.end());
    for (std::string& a : arg_text) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    if (out >= 0) posix_spawn_file_actions_adddup2(&fa, out, 1);
    else posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    if (posix_spawn(&pid, driver.c_str(), &fa, nullptr, argv.data(), env.data()) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&fa);
    return pid;
}

}  // namespace detail

inline Driver_result Run_driver(const std::string& driver, const std::vector<std::string>& args,
                                const std::string& fault_plan = "") {
    Driver_result r;
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return r;
    const pid_t pid = detail::Spawn_driver(driver, args, fault_plan, fds[1]);
    close(fds[1]);
    char buf[4096];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof buf)) > 0) r.report.append(buf, static_cast<size_t>(n));
    close(fds[0]);
    if (pid < 0) return r;
    int st = 0;
    if (waitpid(pid, &st, 0) == pid) r.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    return r;
}

// The driver started with a fault plan and left running (its report goes
// nowhere): its pid, -1 when it could not start.
inline pid_t Start_driver(const std::string& driver, const std::vector<std::string>& args, const std::string& plan) {
    return detail::Spawn_driver(driver, args, plan, -1);
}

#ifdef KX_FILEOP_DRIVER
inline Driver_result Run_driver(const std::vector<std::string>& args, const std::string& fault_plan = "") {
    return Run_driver(KX_FILEOP_DRIVER, args, fault_plan);
}

// A copy of the driver in `folder` (made, mode 0755) that another user can
// run: the build folder may lie in a checkout that only its owner can enter.
// Answers its path, or "" when it could not be copied.
inline std::string Driver_copy_in(const std::string& folder) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    const std::string copy = folder + "/kestrel_fileop_driver";
    std::filesystem::copy_file(KX_FILEOP_DRIVER, copy, std::filesystem::copy_options::overwrite_existing, ec);
    if (ec || chmod(folder.c_str(), 0755) != 0 || chmod(copy.c_str(), 0755) != 0) return std::string();
    // The sanitizers' suppressions may lie in the same unreachable checkout:
    // a copy beside the driver, which Use_copied_suppressions points to.
    if (const char* lsan = std::getenv("LSAN_OPTIONS")) {
        const std::string options = lsan;
        const size_t at = options.find("suppressions=");
        if (at != std::string::npos) {
            const size_t from = at + 13, end = options.find_first_of(" :", from);
            const std::string supp = options.substr(from, end == std::string::npos ? std::string::npos : end - from);
            std::filesystem::copy_file(supp, folder + "/lsan.supp", std::filesystem::copy_options::overwrite_existing, ec);
            chmod((folder + "/lsan.supp").c_str(), 0644);
        }
    }
    return copy;
}

// In the child that runs the copy as another user: the leak checker reads
// the suppressions copied beside it (an unreadable file would fail its run).
inline void Use_copied_suppressions(const std::string& folder) {
    if (std::getenv("LSAN_OPTIONS") == nullptr || access((folder + "/lsan.supp").c_str(), R_OK) != 0) return;
    setenv("LSAN_OPTIONS", ("suppressions=" + folder + "/lsan.supp").c_str(), 1);
}
#endif

}  // namespace kx_tree_check
