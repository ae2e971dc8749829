// kx_slow_fs: a FUSE file system for tests that mirrors a folder (read-only
// unless told otherwise) and waits before every call, standing for a slow or hung network mount.
//   kx_slow_fs BACKING MOUNTPOINT CONTROL [fuse options...]
// CONTROL is a file outside the mount holding the wait in milliseconds; it is
// read again on every call, so a test can make the mount hang and recover.
// Every call that waits first appends the id of the thread that made it and
// the path it asked about to CONTROL.calls, so a test can tell whether a given
// thread reached the mount (and would have waited), and in which order the
// paths were asked, whatever the machine's load.
// With KX_SLOW_FS_NO_KINDS set, the folder's entries come without their kind
// (DT_UNKNOWN), as from file systems that leave it to a look at each entry.
// With KX_SLOW_FS_WRITABLE set it also writes, as cloud-drive and phone mounts
// do: without hard links (EPERM) and without rename flags such as
// RENAME_NOREPLACE (EINVAL).
#define FUSE_USE_VERSION 31
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <fuse.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace {

std::string g_backing;
std::string g_control;
bool g_no_kinds = false;
bool g_writable = false;

long Wait_ms() {
    long ms = 0;
    if (FILE* f = fopen(g_control.c_str(), "r")) {
        if (fscanf(f, "%ld", &ms) != 1) ms = 0;
        fclose(f);
    }
    return ms;
}

void Note_caller(const char* path) {
    // The request's pid is the id of the calling thread, not of its process.
    const std::string line = std::to_string(fuse_get_context()->pid) + " " + (path ? path : "") + "\n";
    const int fd = open((g_control + ".calls").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) return;
    if (write(fd, line.data(), line.size()) < 0) {
        // Nothing to do: a test that asks finds the call missing.
    }
    close(fd);
}

void Wait(const char* path) {
    Note_caller(path);
    // In short steps, so a wait lowered to 0 ends the calls already waiting.
    for (long ms = Wait_ms(); ms > 0; ms = Wait_ms() == 0 ? 0 : ms - 20)
        std::this_thread::sleep_for(std::chrono::milliseconds(ms < 20 ? ms : 20));
}

std::string Real(const char* path) { return g_backing + path; }

int Getattr(const char* path, struct stat* st, struct fuse_file_info*) {
    Wait(path);
    return lstat(Real(path).c_str(), st) == 0 ? 0 : -errno;
}

int Readdir(const char* path, void* buf, fuse_fill_dir_t fill, off_t, struct fuse_file_info*, enum fuse_readdir_flags) {
    Wait(path);
    DIR* d = opendir(Real(path).c_str());
    if (!d) return -errno;
    while (struct dirent* e = readdir(d)) {
        struct stat st {};
        st.st_ino = e->d_ino;
        st.st_mode = g_no_kinds ? 0 : static_cast<mode_t>(DTTOIF(e->d_type));
        if (fill(buf, e->d_name, &st, 0, static_cast<fuse_fill_dir_flags>(0))) break;
    }
    closedir(d);
    return 0;
}

int Open(const char* path, struct fuse_file_info* fi) {
    Wait(path);
    if ((fi->flags & O_ACCMODE) != O_RDONLY && !g_writable) return -EROFS;
    const int fd = open(Real(path).c_str(), fi->flags & ~(O_CREAT | O_EXCL | O_NOFOLLOW));
    if (fd < 0) return -errno;
    fi->fh = static_cast<uint64_t>(fd);
    return 0;
}

int Read(const char* path, char* buf, size_t size, off_t at, struct fuse_file_info* fi) {
    Wait(path);
    const ssize_t n = pread(static_cast<int>(fi->fh), buf, size, at);
    return n < 0 ? -errno : static_cast<int>(n);
}

int Release(const char*, struct fuse_file_info* fi) {
    close(static_cast<int>(fi->fh));
    return 0;
}

int Readlink(const char* path, char* buf, size_t size) {
    Wait(path);
    const ssize_t n = readlink(Real(path).c_str(), buf, size - 1);
    if (n < 0) return -errno;
    buf[n] = '\0';
    return 0;
}

int Statfs(const char* path, struct statvfs* st) {
    Wait(path);
    return statvfs(g_backing.c_str(), st) == 0 ? 0 : -errno;
}

// ---- Writing (KX_SLOW_FS_WRITABLE)

int Create(const char* path, mode_t mode, struct fuse_file_info* fi) {
    Wait(path);
    const int fd = open(Real(path).c_str(), fi->flags | O_CREAT, mode);
    if (fd < 0) return -errno;
    fi->fh = static_cast<uint64_t>(fd);
    return 0;
}

int Write(const char* path, const char* buf, size_t size, off_t at, struct fuse_file_info* fi) {
    Wait(path);
    const ssize_t n = pwrite(static_cast<int>(fi->fh), buf, size, at);
    return n < 0 ? -errno : static_cast<int>(n);
}

int Fsync(const char* path, int, struct fuse_file_info*) {
    Wait(path);
    return 0;
}

int Truncate(const char* path, off_t size, struct fuse_file_info*) {
    Wait(path);
    return truncate(Real(path).c_str(), size) == 0 ? 0 : -errno;
}

int Mkdir(const char* path, mode_t mode) {
    Wait(path);
    return mkdir(Real(path).c_str(), mode) == 0 ? 0 : -errno;
}

int Unlink(const char* path) {
    Wait(path);
    return unlink(Real(path).c_str()) == 0 ? 0 : -errno;
}

int Rmdir(const char* path) {
    Wait(path);
    return rmdir(Real(path).c_str()) == 0 ? 0 : -errno;
}

int Symlink(const char* to, const char* path) {
    Wait(path);
    return symlink(to, Real(path).c_str()) == 0 ? 0 : -errno;
}

int Rename(const char* from, const char* to, unsigned int flags) {
    Wait(from);
    if (flags != 0) return -EINVAL;
    return rename(Real(from).c_str(), Real(to).c_str()) == 0 ? 0 : -errno;
}

int Link(const char* from, const char*) {
    Wait(from);
    return -EPERM;
}

int Chmod(const char* path, mode_t mode, struct fuse_file_info*) {
    Wait(path);
    return chmod(Real(path).c_str(), mode) == 0 ? 0 : -errno;
}

int Chown(const char* path, uid_t uid, gid_t gid, struct fuse_file_info*) {
    Wait(path);
    return lchown(Real(path).c_str(), uid, gid) == 0 ? 0 : -errno;
}

int Utimens(const char* path, const struct timespec tv[2], struct fuse_file_info*) {
    Wait(path);
    return utimensat(AT_FDCWD, Real(path).c_str(), tv, AT_SYMLINK_NOFOLLOW) == 0 ? 0 : -errno;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        fprintf(stderr, "usage: kx_slow_fs BACKING MOUNTPOINT CONTROL [fuse options]\n");
        return 2;
    }
    g_backing = argv[1];
    g_control = argv[3];
    g_no_kinds = getenv("KX_SLOW_FS_NO_KINDS") != nullptr;
    g_writable = getenv("KX_SLOW_FS_WRITABLE") != nullptr;
    struct fuse_operations ops {};
    ops.getattr = Getattr;
    ops.readdir = Readdir;
    ops.open = Open;
    ops.read = Read;
    ops.release = Release;
    ops.readlink = Readlink;
    ops.statfs = Statfs;
    if (g_writable) {
        ops.create = Create;
        ops.write = Write;
        ops.fsync = Fsync;
        ops.truncate = Truncate;
        ops.mkdir = Mkdir;
        ops.unlink = Unlink;
        ops.rmdir = Rmdir;
        ops.symlink = Symlink;
        ops.rename = Rename;
        ops.link = Link;
        ops.chmod = Chmod;
        ops.chown = Chown;
        ops.utimens = Utimens;
    }
    // Foreground, one thread per call (a hung call holds only itself), and
    // the mount point; the rest are the caller's options.
    std::string fuse_args[] = {argv[0], "-f", argv[2]};
    char* args[64];
    int n = 0;
    for (std::string& a : fuse_args) args[n++] = a.data();
    for (int i = 4; i < argc && n < 63; ++i) args[n++] = argv[i];
    args[n] = nullptr;
    return fuse_main(n, args, &ops, nullptr);
}
