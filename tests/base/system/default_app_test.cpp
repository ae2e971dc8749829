// Default applications: a desktop entry's Exec line into an argument vector,
// and finding the entry of an id.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "base/system/default_app.h"
#include "tests/common/temp_dir.h"

namespace {

std::vector<std::string> Vec(const DynAStr& a) {
    std::vector<std::string> v;
    for (const Str& s : a) v.emplace_back(s.View());
    return v;
}

TEST(Default_app, Exec_lines_become_argument_vectors_with_the_file_whole) {
    const Str file("/d/a \"b\" $(c).txt");
    struct Case {
        const char* exec;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"gedit %U", {"gedit", "/d/a \"b\" $(c).txt"}},
        {"eog --new-instance %f --icon %i %c %k", {"eog", "--new-instance", "/d/a \"b\" $(c).txt", "--icon"}},
        {"\"/opt/my app/bin\" --file=%f 100%%", {"/opt/my app/bin", "--file=/d/a \"b\" $(c).txt", "100%"}},
        {"sh -c \"echo \\\"\\$x\\\"\" %F", {"sh", "-c", "echo \"$x\"", "/d/a \"b\" $(c).txt"}},
        {"viewer", {"viewer", "/d/a \"b\" $(c).txt"}},  // no code: the file is appended
        {"", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.exec);
        EXPECT_EQ(Vec(Desktop_exec_argv(c.exec, file)), c.expected);
    }
}

TEST(Default_app, Exec_of_the_desktop_entry_group_and_the_entry_of_an_id) {
    EXPECT_EQ(Desktop_entry_exec("[Desktop Action new]\nExec=wrong\n[Desktop Entry]\nName=V\nExec[de]=x\n"
                                 "Exec = viewer\\s--x %f\r\nExec=later\n")
                  .View(),
              "viewer --x %f");
    EXPECT_EQ(Desktop_entry_exec("[Desktop Entry]\nName=No exec\n").View(), "");
    Temp_dir dir;
    dir.Write("applications/vendor/app.desktop", "[Desktop Entry]\nExec=app %f\n");
    dir.Write("applications/plain.desktop", "[Desktop Entry]\nExec=plain\n");
    const char* old = std::getenv("XDG_DATA_DIRS");
    const std::string saved = old ? old : "";
    setenv("XDG_DATA_DIRS", dir.Path().c_str(), 1);
    EXPECT_EQ(std::string(Desktop_entry_path("vendor-app.desktop").View()), dir / "applications/vendor/app.desktop");
    EXPECT_EQ(std::string(Desktop_entry_path("plain.desktop").View()), dir / "applications/plain.desktop");
    EXPECT_EQ(Desktop_entry_path("missing.desktop").View(), "");
    EXPECT_EQ(Desktop_entry_path("../plain.desktop").View(), "");
    if (old)
        setenv("XDG_DATA_DIRS", saved.c_str(), 1);
    else
        unsetenv("XDG_DATA_DIRS");
}

}  // namespace
