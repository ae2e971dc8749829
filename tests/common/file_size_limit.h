// A scoped file-size limit (RLIMIT_FSIZE) for data-safety tests.
#pragma once

#include <sys/resource.h>

#include <csignal>

// Files larger than `limit` bytes can't be written while it lives: the write
// fails (EFBIG) as it would on a full disk.
class File_size_limit {
public:
    explicit File_size_limit(rlim_t limit) {
        old_signal_ = std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &old_);
        rlimit l = old_;
        l.rlim_cur = limit;
        setrlimit(RLIMIT_FSIZE, &l);
    }
    ~File_size_limit() {
        setrlimit(RLIMIT_FSIZE, &old_);
        std::signal(SIGXFSZ, old_signal_);
    }
    File_size_limit(const File_size_limit&) = delete;
    File_size_limit& operator=(const File_size_limit&) = delete;

private:
    rlimit old_{};
    void (*old_signal_)(int) = nullptr;
};
