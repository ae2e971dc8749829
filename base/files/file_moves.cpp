// Deleting, renaming, moving and copying files and folders.
#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "base/files/files.h"
#include "base/files/files_p.h"

using namespace kx_files;

namespace {

// ---- Removing

thread_local std::string t_remove_error;

int Remove_one(const char* path, const struct stat* st, int type, struct FTW*) {
    const bool dir = type == FTW_DP || (type != FTW_SL && st && S_ISDIR(st->st_mode));
    if ((dir ? rmdir(path) : unlink(path)) != 0 && t_remove_error.empty())
        t_remove_error = Errno_text(errno) + ": " + path;
    return 0;  // go on: remove whatever can be removed
}

// ---- Copying (used by moves across devices)

std::string Fail(const std::string& what, const std::string& path) {
    return what + ": " + path + " (" + Errno_text(errno) + ")";
}

bool Copy_fd(int in, int out) {
    for (;;) {
        const ssize_t n = copy_file_range(in, nullptr, out, nullptr, 1 << 30, 0);
        if (n == 0) return true;
        if (n > 0) continue;
        if (errno == EINTR) continue;
        if (errno != EXDEV && errno != ENOSYS && errno != EINVAL && errno != EOPNOTSUPP) return false;
        break;  // not offered between these files: plain reads and writes
    }
    static constexpr size_t kChunk = 1 << 17;
    std::vector<char> buf(kChunk);
    for (;;) {
        ssize_t n = read(in, buf.data(), kChunk);
        if (n == 0) return true;
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = write(out, buf.data() + done, static_cast<size_t>(n - done));
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) return false;
            done += w;
        }
    }
}

// Mode, owner (where allowed) and times of `st` onto the new entry.
void Keep_metadata(const std::string& dst, const struct stat& st) {
    struct timespec ts[2] = {st.st_atim, st.st_mtim};
    if (S_ISLNK(st.st_mode)) {
        (void)lchown(dst.c_str(), st.st_uid, st.st_gid);  // only root may give files away
        utimensat(AT_FDCWD, dst.c_str(), ts, AT_SYMLINK_NOFOLLOW);
        return;
    }
    (void)chown(dst.c_str(), st.st_uid, st.st_gid);
    chmod(dst.c_str(), st.st_mode & 07777);
    utimensat(AT_FDCWD, dst.c_str(), ts, 0);
}

std::string Copy_regular(const std::string& src, const std::string& dst) {
    const int in = open(src.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (in < 0) return Fail("Cannot open the file", src);
    const int out = open(dst.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (out < 0) {
        close(in);
        return Fail("Cannot create the file", dst);
    }
    const bool ok = Copy_fd(in, out);
    const std::string err = ok ? std::string() : Fail("Cannot copy the file", src);
    close(in);
    if (close(out) != 0 && ok) return Fail("Cannot write the file", dst);
    return err;
}

// One entry that is not a folder: a link as a link, a FIFO or device as a new node.
std::string Copy_node(const std::string& src, const std::string& dst, const struct stat& st) {
    std::string err;
    if (S_ISREG(st.st_mode)) {
        err = Copy_regular(src, dst);
    } else if (S_ISLNK(st.st_mode)) {
        std::string target(static_cast<size_t>(st.st_size) + 1, '\0');
        const ssize_t n = readlink(src.c_str(), target.data(), target.size());
        if (n < 0) return Fail("Cannot read the link", src);
        target.resize(static_cast<size_t>(n));
        if (symlink(target.c_str(), dst.c_str()) != 0) return Fail("Cannot create the link", dst);
    } else if (S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) {
        if (mknod(dst.c_str(), st.st_mode, st.st_rdev) != 0) return Fail("Cannot create the node", dst);
    } else {
        errno = ENOTSUP;
        return Fail("Cannot copy a socket", src);
    }
    if (err.empty()) Keep_metadata(dst, st);
    return err;
}

// Copies an entry, a folder with everything below it, without following any
// link. Iterative, so the depth of a tree is no limit.
std::string Copy_tree(const std::string& src, const std::string& dst) {
    struct stat st;
    if (lstat(src.c_str(), &st) != 0) return Fail("Cannot read", src);
    if (!S_ISDIR(st.st_mode)) return Copy_node(src, dst, st);
    std::vector<std::pair<std::string, std::string>> todo{{src, dst}};
    std::vector<std::pair<std::string, struct stat>> made;  // folders: metadata last
    if (mkdir(dst.c_str(), 0700) != 0) return Fail("Cannot create the folder", dst);
    made.push_back({dst, st});
    while (!todo.empty()) {
        auto [s, d] = todo.back();
        todo.pop_back();
        DIR* dir = opendir(s.c_str());
        if (!dir) return Fail("Cannot read the folder", s);
        std::string err;
        for (;;) {
            errno = 0;
            const dirent* de = readdir(dir);
            if (!de) {
                // The end of the listing, or a read error: the copy would miss entries.
                if (errno != 0) err = Fail("Cannot read the folder", s);
                break;
            }
            const std::string n = de->d_name;
            if (n == "." || n == "..") continue;
            const std::string cs = s + "/" + n, cd = d + "/" + n;
            struct stat cst;
            if (lstat(cs.c_str(), &cst) != 0) {
                err = Fail("Cannot read", cs);
            } else if (S_ISDIR(cst.st_mode)) {
                if (mkdir(cd.c_str(), 0700) != 0) err = Fail("Cannot create the folder", cd);
                else {
                    todo.push_back({cs, cd});
                    made.push_back({cd, cst});
                }
            } else {
                err = Copy_node(cs, cd, cst);
            }
            if (!err.empty()) break;
        }
        closedir(dir);
        if (!err.empty()) return err;
    }
    for (auto it = made.rbegin(); it != made.rend(); ++it) Keep_metadata(it->first, it->second);
    return std::string();
}

// ---- Renaming

// rename(2); with `no_replace` an existing target is never replaced.
int Rename_call(const std::string& o, const std::string& n, bool no_replace) {
    if (!no_replace) return rename(o.c_str(), n.c_str());
    if (renameat2(AT_FDCWD, o.c_str(), AT_FDCWD, n.c_str(), RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS) return -1;
    struct stat st;  // a file system without the flag: test, then rename
    if (lstat(n.c_str(), &st) == 0) {
        errno = EEXIST;
        return -1;
    }
    return rename(o.c_str(), n.c_str());
}

// Across devices: a full copy under a private name beside the target, put in
// place with one rename, then the source removed. A failed copy leaves source
// and target as they were.
bool Move_across(const std::string& o, const std::string& n, bool no_replace) {
    std::string stage = Parent_of(n) + ".kx-move-XXXXXX";
    if (Parent_of(n).empty()) stage = "./" + stage;
    if (!mkdtemp(stage.data())) return false;
    const std::string copy = stage + "/" + Last_name(n);
    bool ok = Copy_tree(o, copy).empty() && Rename_call(copy, n, no_replace) == 0;
    Remove_tree(stage);
    if (ok) Remove_tree(o);
    return ok;
}

// Files replace an existing file when `replace_files`; a folder never replaces anything.
bool Path_rename_now(const std::string& o, const std::string& n, bool replace_files) {
    struct stat st;
    if (lstat(o.c_str(), &st) != 0) return false;
    const bool no_replace = S_ISDIR(st.st_mode) || !replace_files;
    if (Rename_call(o, n, no_replace) == 0) return true;
    if (errno != EXDEV) return false;
    return Move_across(o, n, no_replace);
}

}  // namespace

namespace kx_files {

std::string Remove_tree(const std::string& path) {
    t_remove_error.clear();
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) return Fail("Cannot find", path);
    if (!S_ISDIR(st.st_mode)) return unlink(path.c_str()) == 0 ? std::string() : Fail("Cannot delete", path);
    if (nftw(path.c_str(), Remove_one, 32, FTW_DEPTH | FTW_PHYS) != 0 && t_remove_error.empty())
        t_remove_error = Fail("Cannot delete", path);
    std::string r;
    r.swap(t_remove_error);
    return r;
}

}  // namespace kx_files

void Path_delete_now(const Str& path) {
    const std::string p = Strip_one_slash(path.View());
    struct stat st;
    if (lstat(p.c_str(), &st) != 0) return;
    // A link is removed, never its target; only an empty folder goes.
    if (S_ISDIR(st.st_mode)) rmdir(p.c_str());
    else unlink(p.c_str());
}

void Path_delete(const Str& path) {
    if (File_exists(path) || Dir_exists(path)) Path_delete_now(path);
}

namespace {

// Removes each item with everything below it; empty items are skipped.
Path_failures Shell_delete_permanent(const DynAStr& items) {
    Path_failures failed;
    for (const Str& item : items) {
        if (item.Empty()) continue;
        const std::string err = Remove_tree(Strip_one_slash(item.View()));
        if (!err.empty()) failed.Append(Path_failure{{}, item, Str(err)});
    }
    return failed;
}

}  // namespace

Path_failures Delete_via_shell(const DynAStr& paths) { return Shell_delete_permanent(paths); }

bool Path_rename(const Str& old_path, const Str& new_path) {
    if (!File_exists(old_path) && !Dir_exists(old_path)) return false;
    return Path_rename_now(Strip_one_slash(old_path.View()), Strip_one_slash(new_path.View()), true);
}

bool Path_move(const Str& old_path, const Str& new_path) { return Path_rename(old_path, new_path); }

void Path_rename_quiet(const Str& old_path, const Str& new_path) {
    (void)Path_rename_now(old_path.Text(), new_path.Text(), false);  // failures are not reported here
}

namespace {

// Copies the bytes of a file into a new or emptied target, which then gets the
// source's access time.
void File_copy_now(const Str& source, const Str& target) {
    const int in = open(source.C_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (in < 0) throw File_io_error("Cannot open the file", source, errno);
    struct stat sst, tst;
    if (fstat(in, &sst) != 0 || !S_ISREG(sst.st_mode)) {
        close(in);
        throw File_io_error("Not a regular file", source, EINVAL);
    }
    // Opened without O_TRUNC: a target that is the source itself must not be emptied.
    // O_NONBLOCK: a FIFO target without a reader fails at once instead of waiting.
    const int out = open(target.C_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0666);
    if (out < 0) {
        const int code = errno;
        close(in);
        throw File_io_error("Cannot create the file", target, code);
    }
    if (fstat(out, &tst) != 0 || !S_ISREG(tst.st_mode)) {
        close(in);
        close(out);
        throw File_io_error("Not a regular file", target, EINVAL);
    }
    if (tst.st_dev == sst.st_dev && tst.st_ino == sst.st_ino) {
        close(in);
        close(out);
        throw File_io_error("Source and target are the same file", target, EINVAL);
    }
    fcntl(in, F_SETFL, fcntl(in, F_GETFL) & ~O_NONBLOCK);
    fcntl(out, F_SETFL, fcntl(out, F_GETFL) & ~O_NONBLOCK);
    bool ok = ftruncate(out, 0) == 0 && Copy_fd(in, out);
    const int code = errno;
    const struct timespec ts[2] = {sst.st_atim, {0, UTIME_OMIT}};
    futimens(out, ts);
    close(in);
    if (close(out) != 0) ok = false;
    if (!ok) throw File_io_error("Cannot copy the file", target, code ? code : EIO);
}

}  // namespace

void File_copy(const Str& source, const Str& target) {
    if (File_exists(source) && Dir_exists(Path_dir(target))) File_copy_now(source, target);
}
