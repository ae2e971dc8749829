/*
 * Both functions turn a path into a descriptor and hand it to Seam_device_on; an empty path or
 * failed open gives null before any device exists.
 */
#include "gui/native/file_device.h"

#include <fcntl.h>
#include <sys/stat.h>

#include "base/files/seam_device.h"
#include "base/system/os_calls.h"

std::unique_ptr<QIODevice> File_device_read(const Str& path) {
    if (path.Empty()) return nullptr;
    // Non-blocking, so opening a FIFO can't hang; blocking again once it is known regular.
    const int fd = kx_os::Open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return nullptr;
    struct stat st {};
    // Checking the descriptor, not the path, means a rename after the open can't change which file
    // was tested.
    if (kx_os::Fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || ::fcntl(fd, F_SETFL, 0) != 0) {
        kx_os::Close(fd);
        return nullptr;
    }
    return Seam_device_on(fd, QIODevice::ReadOnly);
}

std::unique_ptr<QIODevice> File_device_write(const Str& path) {
    if (path.Empty()) return nullptr;
    // O_TRUNC discards old content at the open, even if nothing is written afterwards.
    const int fd = kx_os::Open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd < 0) return nullptr;
    return Seam_device_on(fd, QIODevice::WriteOnly);
}
