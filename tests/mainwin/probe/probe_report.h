// How a probe program hands its answer to the test that started it.
#pragma once

#include <cstdio>
#include <string>

// Written aside and renamed, so that the waiting test never reads half of it.
inline void Probe_report(const std::string& path, const std::string& text) {
    const std::string part = path + ".part";
    if (std::FILE* f = std::fopen(part.c_str(), "wb")) {
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
        std::rename(part.c_str(), path.c_str());
    }
}
