// "Shorten too long file names": a target name the file system refuses as
// too long (ENAMETOOLONG) is made under a shorter one, the first half of the
// name plus one character, numbered when that is taken. The file system's
// limit is in bytes, so the half is taken in bytes and cut where a UTF-8
// character starts. A task keeps the folders it made under shorter names, so
// the records that follow into them find them.
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

namespace kx_copy {

// The shortened name for `name` (a file's stem is shortened and its
// extension kept; a folder's name is shortened whole): the first half of its
// bytes, moved back to the start of a character, plus one character, without
// leading or trailing characters below code 33. "" when the part to shorten
// has 8 characters or fewer (it is not shortened).
std::string Shortened_name(std::string_view name, bool folder);

// Makes `path` under a shortened name: `make` is tried with the folder part
// of `path` + the shortened name, then with "1" up to "1000" before the
// extension, and answers 0 or the errno; a name where something already is
// (EEXIST) is passed over. Answers the path made, or "" when none could be
// (the name is not shortened, or every try failed: `error` gets the last errno).
std::string Open_shortened(const std::string& path, bool folder, const std::function<int(const std::string&)>& make,
                           int* error = nullptr);

// After `make` answered `e` for `path`: when that is ENAMETOOLONG and
// `shorten` is set, the shortened names are made instead (Open_shortened).
// Answers 0 with `path` set to the name made, else the errno (`e`, or the
// last try's: EXDEV tells a rename it must copy).
int Shorten_refused(int e, std::string& path, bool folder, bool shorten,
                    const std::function<int(const std::string&)>& make);

// The target folders a task made under a shortened name, shared by its jobs.
class Shortened_folders {
public:
    // `path` (with or without its trailing "/") with a folder made under a
    // shorter name replaced by the folder made, the deepest one first.
    std::string Map(const std::string& path) const;
    // `long_path` was made as `short_path` (both without a trailing "/").
    void Add(const std::string& long_path, const std::string& short_path);

private:
    mutable std::mutex lock_;
    std::map<std::string, std::string> folders_;
    std::atomic<bool> any_{false};
};

}  // namespace kx_copy
