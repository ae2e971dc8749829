#include "base/files/replace_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <random>

#include "base/files/fs_helpers.h"
#include "base/system/os_calls.h"

namespace {

constexpr int kMax_link_hops = 40;  // the kernel's own bound for a path walk

std::string Folder_of(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

Os_result<std::string> Read_link(const std::string& path) {
    std::string buf(256, '\0');
    for (;;) {
        const ssize_t n = kx_os::Readlink(path, buf.data(), buf.size());
        if (n < 0) return Os_error_now("readlink", path);
        if (static_cast<size_t>(n) < buf.size()) {
            buf.resize(static_cast<size_t>(n));
            return buf;
        }
        buf.resize(buf.size() * 2);  // the target may have been cut off: try a larger buffer
    }
}

// The file a path names once its links are followed: the path itself when it
// is no link or names nothing yet (a dangling link answers its target).
// `exists` and `st` tell what the final path names (its own status: it is no link).
Os_result<std::string> Resolve_links(std::string path, struct stat& st, bool& exists) {
    for (int hop = 0; hop <= kMax_link_hops; ++hop) {
        exists = false;
        if (kx_os::Fstatat(AT_FDCWD, path, &st, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno == ENOENT) return path;
            return Os_error_now("stat", path);
        }
        exists = true;
        if (!S_ISLNK(st.st_mode)) return path;
        Os_result<std::string> target = Read_link(path);
        if (!target.Ok()) return target.Error();
        path = (!target.Value().empty() && target.Value()[0] == '/') ? target.Value()
                                                                     : Folder_of(path) + target.Value();
    }
    return Os_error{ELOOP, "readlink", path};
}

std::string Random_suffix() {
    thread_local std::mt19937 gen{std::random_device{}()};
    static const char kChars[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::string s(8, 'x');
    for (char& c : s) c = kChars[gen() % (sizeof kChars - 1)];
    return s;
}

// A new file beside the target, created with `mode` (less the umask). The
// name stays within NAME_MAX however long the target's name is.
Os_result<int> Make_temporary(const std::string& path, std::string& temp, mode_t mode) {
    const std::string folder = Folder_of(path);
    std::string name = path.substr(folder.size());
    if (name.size() > 200) name.resize(200);
    for (int attempt = 0; attempt < 100; ++attempt) {
        temp = folder + "." + name + ".kx-" + Random_suffix();
        const int fd = kx_os::Open(temp, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd >= 0) return fd;
        if (errno != EEXIST) return Os_error_now("open", temp);
    }
    return Os_error{EEXIST, "open", temp};
}

Os_status Sync_and_close(int fd, const std::string& path) {
    if (kx_os::Fsync(fd) != 0) {
        const Os_error e = Os_error_now("fsync", path);
        kx_os::Close(fd);
        return e;
    }
    if (kx_os::Close(fd) != 0) return Os_error_now("close", path);
    return Os_ok();
}

Os_status Sync_folder(const std::string& path) {
    const std::string folder = path.find('/') == std::string::npos ? std::string(".") : Folder_of(path);
    const int fd = kx_os::Open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return Os_error_now("open", folder);
    return Sync_and_close(fd, folder);
}

// Writes over the target itself: the caller chose this, knowing a failure
// part-way leaves the file partly written.
Os_status Write_in_place(const std::string& path, const Replace_writer& writer) {
    const int fd = kx_os::Open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0) return Os_error_now("open", path);
    Os_status done = kx_os::Ftruncate(fd, 0) == 0 ? writer(fd) : Os_status(Os_error_now("ftruncate", path));
    if (!done.Ok()) {
        kx_os::Close(fd);
        return done;
    }
    return Sync_and_close(fd, path);
}

// The mode and owner the new file takes over from the old one (a file that
// is new was created with its mode: the kernel applied the umask, or the
// folder's default ACL).
Os_status Take_over_identity(int fd, const std::string& temp, const struct stat* old, const Replace_options& options) {
    if (old == nullptr) return Os_ok();
    mode_t mode = old->st_mode & 07777;
    bool owner_kept = old->st_uid == geteuid() && old->st_gid == getegid();
    // Another owner can only be given by a privileged process; otherwise
    // the new file is ours, as it would be after any editor's save.
    if (!owner_kept && options.keep_owner) owner_kept = kx_os::Fchown(fd, old->st_uid, old->st_gid) == 0;
    // A set-ID bit on a file of another owner would hand out our identity.
    if (!owner_kept) mode &= ~static_cast<mode_t>(S_ISUID | S_ISGID);
    if (kx_os::Fchmod(fd, mode) != 0) return Os_error_now("chmod", temp);
    return Os_ok();
}

// Writes, syncs and closes the temporary file; answers the first failure.
Os_status Fill_temporary(int fd, const std::string& temp, const struct stat* old, const Replace_writer& writer,
                         const Replace_options& options) {
    Os_status s = writer(fd);
    if (s.Ok()) s = Take_over_identity(fd, temp, old, options);
    if (!s.Ok()) {
        kx_os::Close(fd);
        return s;
    }
    if (old == nullptr && !options.sync_when_new) {
        if (kx_os::Close(fd) != 0) return Os_error_now("close", temp);
        return Os_ok();
    }
    return Sync_and_close(fd, temp);
}

bool Folder_refuses_new_files(int code) { return code == EACCES || code == EPERM || code == EROFS; }

}  // namespace

Os_status Replace_file_with(const std::string& target, const Replace_writer& writer, const Replace_options& options) {
    if (target.empty()) return Os_error{ENOENT, "open", target};
    struct stat st;
    bool exists = false;
    Os_result<std::string> resolved = Resolve_links(target, st, exists);
    if (!resolved.Ok()) return resolved.Error();
    const std::string& path = resolved.Value();
    if (exists && !S_ISREG(st.st_mode)) return Os_error{S_ISDIR(st.st_mode) ? EISDIR : EINVAL, "replace", path};
    if (exists && kx_os::Faccessat(AT_FDCWD, path, W_OK, AT_EACCESS) != 0) return Os_error_now("access", path);
    if (exists && st.st_nlink > 1 && options.in_place_for_hard_links) return Write_in_place(path, writer);

    std::string temp;
    // Over an existing file the copy stays private (0600) until it takes the
    // old file's mode; a new file is made with its own mode at once (its
    // half-written copy has a hidden name and shows nothing the file won't).
    Os_result<int> fd = Make_temporary(path, temp, exists ? 0600 : options.new_file_mode & 07777);
    if (!fd.Ok()) {
        if (exists && options.direct_write_fallback && Folder_refuses_new_files(fd.Error().code))
            return Write_in_place(path, writer);
        return fd.Error();
    }
    Os_status s = Fill_temporary(fd.Value(), temp, exists ? &st : nullptr, writer, options);
    if (s.Ok() && kx_os::Rename(temp, path) != 0) s = Os_error_now("rename", path);
    if (!s.Ok()) {
        kx_os::Unlink(temp);  // the target is untouched; only our copy goes
        return s;
    }
    if (!exists && !options.sync_when_new) return Os_ok();
    return Sync_folder(path);
}

Os_status Write_new_file(const std::string& target, const Replace_writer& writer, const Replace_options& options) {
    if (target.empty()) return Os_error{ENOENT, "open", target};
    // O_EXCL fails on any entry in the name's place, a dangling link included (it is not followed).
    const int fd = kx_os::Open(target, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, options.new_file_mode & 07777);
    if (fd < 0) return Os_error_now("open", target);
    Os_status s = writer(fd);
    if (!s.Ok()) kx_os::Close(fd);
    else if (options.sync_when_new) s = Sync_and_close(fd, target);
    else if (kx_os::Close(fd) != 0) s = Os_error_now("close", target);
    if (s.Ok() && options.sync_when_new) s = Sync_folder(target);
    if (!s.Ok()) kx_os::Unlink(target);  // ours alone: nothing was there before
    return s;
}

Os_status Replace_file(const std::string& target, std::string_view bytes, const Replace_options& options) {
    return Replace_file_with(target, [&](int fd) { return Write_all(fd, bytes, target); }, options);
}
