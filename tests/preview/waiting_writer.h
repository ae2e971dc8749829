// A FIFO with a writer waiting on it: a previewer must never open it, and
// the writer's data must reach the reader that does.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <thread>

class Waiting_writer {
public:
    Waiting_writer(const std::string& path, const std::string& data) : path_(path) {
        made_ = mkfifo(path.c_str(), 0600) == 0;
        if (!made_) return;
        writer_ = std::thread([path, data] {
            const int fd = ::open(path.c_str(), O_WRONLY);  // waits for a reader
            if (fd < 0) return;
            (void)::write(fd, data.data(), data.size());
            ::close(fd);
        });
    }
    ~Waiting_writer() {
        if (writer_.joinable()) (void)Read_back();
    }
    Waiting_writer(const Waiting_writer&) = delete;
    Waiting_writer& operator=(const Waiting_writer&) = delete;

    bool Made() const { return made_; }
    // Opens the FIFO as the reader; answers what the writer wrote.
    std::string Read_back() {
        std::string got;
        const int fd = ::open(path_.c_str(), O_RDONLY);
        char buf[256];
        ssize_t n = 0;
        while (fd >= 0 && (n = ::read(fd, buf, sizeof buf)) > 0) got.append(buf, size_t(n));
        if (fd >= 0) ::close(fd);
        if (writer_.joinable()) writer_.join();
        return got;
    }

private:
    std::string path_;
    bool made_ = false;
    std::thread writer_;
};
