/*
 * Remembers the process's numeric and time locale names, then tries installed German and French
 * locales before having localedef build one, which LOCPATH makes findable for a last try. The
 * destructor restores both names. Since setlocale changes the whole process, overlapping guards
 * must end in the reverse order of their start.
 */
#include "tests/common/locale_guard.h"

#include <sys/wait.h>
#include <unistd.h>

#include <clocale>
#include <cstdlib>
#include <filesystem>

#include "tests/common/temp_dir.h"

namespace {

bool Try_set(const char* name) { return std::setlocale(LC_NUMERIC, name) && std::setlocale(LC_TIME, name); }

// localedef into a folder of the test home; glibc finds it through LOCPATH.
bool Generate_de_locale() {
    const std::string dir = Test_home() + "/locale";
    std::filesystem::create_directories(dir);
    const std::string out = dir + "/de_DE.UTF-8";
    if (!std::filesystem::exists(out)) {
        const pid_t pid = fork();
        if (pid < 0) return false;
        if (pid == 0) {
            execlp("localedef", "localedef", "-i", "de_DE", "-f", "UTF-8", out.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        int status = 0;
        waitpid(pid, &status, 0);
    }
    setenv("LOCPATH", dir.c_str(), 1);
    return std::filesystem::exists(out);
}

}  // namespace

Comma_locale_guard::Comma_locale_guard() {
    // A null name only asks; the answer is copied because a later setlocale may overwrite it.
    old_numeric_ = std::setlocale(LC_NUMERIC, nullptr);
    old_time_ = std::setlocale(LC_TIME, nullptr);
    ok_ = Try_set("de_DE.UTF-8") || Try_set("de_DE.utf8") || Try_set("fr_FR.UTF-8") ||
          (Generate_de_locale() && Try_set("de_DE.UTF-8"));
}

Comma_locale_guard::~Comma_locale_guard() {
    std::setlocale(LC_NUMERIC, old_numeric_.c_str());
    std::setlocale(LC_TIME, old_time_.c_str());
}
