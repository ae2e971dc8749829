#include "fileops/shortcut_files.h"

#include <fcntl.h>
#include <limits.h>

#include <string>

#include "base/system/os_calls.h"

Os_error File_create_shortcut(const Str& link, const Str& target) {
    // symlinkat(2) fails with EEXIST on any entry at the name, a dangling link too.
    if (kx_os::Symlinkat(target, AT_FDCWD, link) != 0) return Os_error_now("symlink", link.Text());
    return Os_error();
}

Str File_shortcut_target(const Str& link) {
    std::string path = link.Text();
    while (path.size() > 1 && path.back() == '/') path.pop_back();  // the link itself, not what it points at
    std::string buf(PATH_MAX, '\0');
    const ssize_t n = kx_os::Readlink(path, buf.data(), buf.size());
    if (n <= 0 || static_cast<size_t>(n) >= buf.size()) return Str();
    buf.resize(static_cast<size_t>(n));
    if (buf.front() == '/') return Str(buf);
    const size_t slash = path.rfind('/');
    return Str((slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) + buf);
}
