// Real mounts for tests of walks that must stop at a file system boundary.
// Made with mount(2) (root only); a test skips, saying so, where the machine
// refuses. The mount is always undone, even when the test fails.
#pragma once

#include <sys/mount.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <string>

class Scoped_mount {
public:
    // A fresh tmpfs at `folder` (made if missing).
    static Scoped_mount Tmpfs(const std::string& folder, const char* options = "size=64m") {
        return Of_type("tmpfs", folder, options);
    }
    // A file system of `type` ("ramfs" ...) at `folder` (made if missing).
    static Scoped_mount Of_type(const char* type, const std::string& folder, const char* options = nullptr) {
        mkdir(folder.c_str(), 0755);
        Scoped_mount m;
        if (mount("none", folder.c_str(), type, 0, options) == 0) m.at_ = folder;
        else m.why_ = std::strerror(errno);
        return m;
    }
    // `source` shown again at `folder` (made if missing).
    static Scoped_mount Bind(const std::string& source, const std::string& folder) {
        mkdir(folder.c_str(), 0755);
        Scoped_mount m;
        if (mount(source.c_str(), folder.c_str(), nullptr, MS_BIND, nullptr) == 0) m.at_ = folder;
        else m.why_ = std::strerror(errno);
        return m;
    }
    Scoped_mount(Scoped_mount&& o) noexcept : at_(std::move(o.at_)), why_(std::move(o.why_)) { o.at_.clear(); }
    Scoped_mount(const Scoped_mount&) = delete;
    Scoped_mount& operator=(const Scoped_mount&) = delete;
    ~Scoped_mount() {
        if (!at_.empty()) umount2(at_.c_str(), MNT_DETACH);
    }
    bool Ok() const { return !at_.empty(); }
    // Why mounting was refused, for the skip message.
    std::string Why() const { return "mounting refused here (" + why_ + ")"; }

private:
    Scoped_mount() = default;
    std::string at_;
    std::string why_;
};
