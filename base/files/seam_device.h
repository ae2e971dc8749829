// A Qt device on a descriptor whose every read, write, size look and close
// goes through the system-call seam (kx_os::), so a call held in the kernel
// there is seen by the job pool's watcher as any other file call is, and a
// fault plan reaches it. Qt's own file engine calls libc directly.
#pragma once

#include <QtCore/QIODevice>

#include <memory>

class Seam_file_device : public QIODevice {
public:
    // Takes `fd` over: it is closed with the device. Unbuffered, so what Qt
    // writes reaches the file at once and what it reads is read where asked.
    Seam_file_device(int fd, OpenMode mode);
    ~Seam_file_device() override;
    Seam_file_device(const Seam_file_device&) = delete;
    Seam_file_device& operator=(const Seam_file_device&) = delete;

    bool isSequential() const override { return false; }
    qint64 size() const override;
    bool seek(qint64 pos) override;
    void close() override;

protected:
    qint64 readData(char* data, qint64 max) override;
    qint64 writeData(const char* data, qint64 n) override;

private:
    int fd_;
    qint64 at_ = 0;  // the file's offset of the next read or write
};

// The device on `fd` opened in `mode` (read, write or both); the descriptor
// is closed when it can't be opened.
std::unique_ptr<QIODevice> Seam_device_on(int fd, QIODevice::OpenMode mode);
