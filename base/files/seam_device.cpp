/*
 * Gives Qt random access to a descriptor through positioned reads and writes, which leave the
 * descriptor's own offset alone. The position lives in at_: a seek sets it and each transfer
 * advances it by the bytes really moved. The device owns the descriptor from construction until
 * close(), which sets fd_ to -1 so that the destructor's second call closes nothing.
 */
#include "base/files/seam_device.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "base/system/os_calls.h"

Seam_file_device::Seam_file_device(int fd, OpenMode mode) : fd_(fd) {
    if (fd_ >= 0) QIODevice::open(mode | QIODevice::Unbuffered);
}

Seam_file_device::~Seam_file_device() { Seam_file_device::close(); }

qint64 Seam_file_device::size() const {
    struct stat st {};
    return fd_ >= 0 && kx_os::Fstat(fd_, &st) == 0 ? static_cast<qint64>(st.st_size) : 0;
}

bool Seam_file_device::seek(qint64 pos) {
    if (!QIODevice::seek(pos)) return false;
    at_ = pos;
    return true;
}

void Seam_file_device::close() {
    // A device that never opened can still own a descriptor, so the two are checked separately.
    if (isOpen()) QIODevice::close();
    if (fd_ >= 0) kx_os::Close(fd_);
    fd_ = -1;
}

qint64 Seam_file_device::readData(char* data, qint64 max) {
    while (true) {
        const ssize_t n = kx_os::Pread(fd_, data, static_cast<size_t>(max), static_cast<off_t>(at_));
        if (n >= 0) {
            at_ += n;
            return n;
        }
        if (errno == EINTR) continue;
        setErrorString(QString::fromLocal8Bit(std::strerror(errno)));
        return -1;
    }
}

qint64 Seam_file_device::writeData(const char* data, qint64 n) {
    qint64 done = 0;
    while (done < n) {
        const ssize_t w = kx_os::Pwrite(fd_, data + done, static_cast<size_t>(n - done), static_cast<off_t>(at_));
        if (w < 0 && errno == EINTR) continue;
        // A write of 0 bytes counts as a full disk, or the loop would never end. If 4096 of 10000
        // bytes went out before the failure, 4096 is returned, not -1.
        if (w <= 0) {
            setErrorString(QString::fromLocal8Bit(std::strerror(w < 0 ? errno : ENOSPC)));
            return done > 0 ? done : -1;
        }
        at_ += w;
        done += w;
    }
    return done;
}

std::unique_ptr<QIODevice> Seam_device_on(int fd, QIODevice::OpenMode mode) {
    if (fd < 0) return nullptr;
    auto device = std::make_unique<Seam_file_device>(fd, mode);
    if (!device->isOpen()) return nullptr;  // its destructor closes the descriptor
    return device;
}
