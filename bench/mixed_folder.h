// A generated folder of 100,000 files (or `count`) with mixed sizes (sparse), times and
// extensions, for the listing and panel benchmarks. Only bench/ programs
// include this header.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <string>

namespace kx_bench {

inline void Make_mixed_folder(const std::string& folder, int64_t count = 100000) {
    mkdir(folder.c_str(), 0755);
    static const char* const kExt[] = {".txt", ".jpg", ".mp3", ".cpp", ".pdf", ".tar.gz", ""};
    uint32_t r = 12345;
    for (int64_t i = 0; i < count; ++i) {
        r = r * 1103515245u + 12345u;
        const std::string p = folder + "/item" + std::to_string(i) + kExt[r % 7];
        const int fd = open(p.c_str(), O_WRONLY | O_CREAT, 0644);
        if (fd < 0) continue;
        if (ftruncate(fd, static_cast<off_t>((r >> 8) % 200000)) != 0) {
        }  // sparse: sizes without the bytes
        const struct timespec t[2] = {{1500000000 + static_cast<time_t>(r % 200000000), static_cast<long>(r % 1000000000)},
                                      {1500000000 + static_cast<time_t>((r >> 3) % 200000000), static_cast<long>(r % 999)}};
        futimens(fd, t);
        close(fd);
    }
}

}  // namespace kx_bench
