/*
 * Makes one home folder per process on first use and hands out uniquely named folders below its
 * tmp, each removed by its object's destructor. Removal first opens up folder permissions and then
 * deletes, leaving errors unreported, while failing to create a folder throws.
 */
#include "tests/common/temp_dir.h"

#include <dirent.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace {
std::string g_home;
}

const std::string& Test_home() {
    if (g_home.empty()) {
        std::string tmpl = (fs::temp_directory_path() / "kestrel-test-XXXXXX").string();
        // mkdtemp replaces the X's in place, so tmpl holds the real path afterwards.
        if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
        g_home = tmpl;
    }
    return g_home;
}

Temp_dir::Temp_dir() {
    std::string tmpl = Test_home() + "/tmp/t-XXXXXX";
    fs::create_directories(Test_home() + "/tmp");
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    path_ = tmpl;
}

Temp_dir::~Temp_dir() { Remove_tree(path_); }

std::string Temp_dir::Write(const std::string& name, const std::string& bytes) const {
    const std::string p = path_ + "/" + name;
    fs::create_directories(fs::path(p).parent_path());
    std::ofstream f(p, std::ios::binary | std::ios::trunc);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return p;
}

void Remove_tree(const std::string& path) {
    // Passing ec picks the overloads that don't throw on file system errors, which matters because
    // a destructor calls this.
    std::error_code ec;
    // Make read-only folders writable again so their contents can go. An
    // entry's own kind only: a link is never followed (it may lead onto a
    // test's hung mount).
    for (auto it = fs::recursive_directory_iterator(path, fs::directory_options::skip_permission_denied, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        // Runs before the increment that would descend into this folder, so one without read
        // permission can still be entered.
        if (it->symlink_status(ec).type() == fs::file_type::directory)
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    }
    fs::permissions(path, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(path, ec);
}

std::string Read_file(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

std::vector<std::string> Names_in(const std::string& folder) {
    std::vector<std::string> names;
    DIR* d = opendir(folder.c_str());
    // A folder that can't be opened gives an empty list.
    while (dirent* e = d ? readdir(d) : nullptr)
        if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") names.push_back(e->d_name);
    if (d) closedir(d);
    return names;
}
