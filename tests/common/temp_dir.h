// Temporary folders for tests: every test process runs with HOME, the XDG
// folders and TMPDIR pointing into one fresh folder, removed at exit.
#pragma once

#include <string>
#include <vector>

// The process-wide test home (made by the test main).
const std::string& Test_home();

// A fresh folder under the test home, removed with everything in it when the
// object goes out of scope.
class Temp_dir {
public:
    Temp_dir();
    ~Temp_dir();
    Temp_dir(const Temp_dir&) = delete;
    Temp_dir& operator=(const Temp_dir&) = delete;

    const std::string& Path() const { return path_; }
    // Path of a name inside the folder.
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }
    // Writes a file (making its parent folders); answers its path.
    std::string Write(const std::string& name, const std::string& bytes) const;

private:
    std::string path_;
};

// Removes a folder tree (no symbolic link is followed).
void Remove_tree(const std::string& path);
std::string Read_file(const std::string& path);
// The names in a folder (without "." and ".."), in directory order.
std::vector<std::string> Names_in(const std::string& folder);
