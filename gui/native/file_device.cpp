#include "gui/native/file_device.h"

#include <QtCore/QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A name with a NUL byte names no file: open(2) would read only its start.
bool Usable(const Str& path) { return !path.Empty() && path.View().find('\0') == std::string_view::npos; }

std::unique_ptr<QFile> Device_on(int fd, QIODevice::OpenMode mode) {
    auto file = std::make_unique<QFile>();
    if (!file->open(fd, mode, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return nullptr;
    }
    return file;
}

}  // namespace

std::unique_ptr<QFile> File_device_read(const Str& path) {
    if (!Usable(path)) return nullptr;
    // Non-blocking, so opening a FIFO can't hang; blocking again once it is known regular.
    const int fd = ::open(path.C_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return nullptr;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || ::fcntl(fd, F_SETFL, 0) != 0) {
        ::close(fd);
        return nullptr;
    }
    return Device_on(fd, QIODevice::ReadOnly);
}

std::unique_ptr<QFile> File_device_write(const Str& path) {
    if (!Usable(path)) return nullptr;
    const int fd = ::open(path.C_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return nullptr;
    return Device_on(fd, QIODevice::WriteOnly);
}
