#include <gtest/gtest.h>

#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "base/system/sysinfo.h"
#include "tests/common/temp_dir.h"
#include "tests/common/unprivileged.h"
#include "tests/common/wait.h"

namespace {

// Sets or clears one environment variable for a scope.
class Env_override {
public:
    Env_override(const char* name, const char* value) : name_(name) {
        const char* old = getenv(name);
        had_ = old != nullptr;
        if (had_) old_ = old;
        if (value) setenv(name, value, 1);
        else unsetenv(name);
    }
    ~Env_override() {
        if (had_) setenv(name_, old_.c_str(), 1);
        else unsetenv(name_);
    }

private:
    const char* name_;
    bool had_;
    std::string old_;
};

TEST(Sysinfo, Temp_dir_with_and_without_variables) {
    {
        Env_override v("TMPDIR", "/var/tmp/x");
        EXPECT_EQ(Temp_dir(), "/var/tmp/x/");
    }
    {
        Env_override v("TMPDIR", "/var/tmp/y/");
        EXPECT_EQ(Temp_dir(), "/var/tmp/y/");
    }
    {
        Env_override v("TMPDIR", nullptr);
        EXPECT_EQ(Temp_dir(), "/tmp/");
    }
    const Str p = Private_temp_dir();
    ASSERT_FALSE(p.Empty());
    EXPECT_EQ(p, Private_temp_dir());  // one per process
    struct stat st;
    ASSERT_EQ(stat(p.C_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST(Sysinfo, Special_folders_follow_the_xdg_user_dirs) {
    const std::string home = getenv("HOME");
    const std::string config = getenv("XDG_CONFIG_HOME");
    class Temp_dir t;
    {
        FILE* f = fopen((config + "/user-dirs.dirs").c_str(), "w");
        ASSERT_NE(f, nullptr);
        fprintf(f, "# written by xdg-user-dirs-update\nXDG_DESKTOP_DIR=\"$HOME/Arbeitsflaeche\"\n"
                   "XDG_MUSIC_DIR=\"%s/tunes/\"\n", t.Path().c_str());
        fclose(f);
    }
    EXPECT_EQ(Special_folder(kCsidl_desktop_directory), Str(home + "/Arbeitsflaeche"));
    EXPECT_EQ(Special_folder(kCsidl_my_music), Str(t.Path() + "/tunes"));
    EXPECT_EQ(Special_folder(kCsidl_personal), Str(home + "/Documents"));  // not listed: the default
    EXPECT_EQ(Special_folder(kCsidl_appdata), Str(getenv("XDG_DATA_HOME")));
    EXPECT_EQ(Special_folder(kCsidl_internet_cache), Str(getenv("XDG_CACHE_HOME")));
    EXPECT_EQ(Special_folder(kCsidl_programs), Str(std::string(getenv("XDG_DATA_HOME")) + "/applications"));
    EXPECT_EQ(Special_folder(kCsidl_startup), Str(config + "/autostart"));
    EXPECT_EQ(Special_folder(kCsidl_common_appdata), "");  // no Linux meaning
    EXPECT_EQ(Special_folder(12345), "");
    EXPECT_EQ(Program_user_data_dir(), Str(std::string(getenv("XDG_DATA_HOME")) + "/Kestrel/"));
    remove((config + "/user-dirs.dirs").c_str());
}

// The window asks for these folders: user-dirs.dirs is read only where no
// link is on the way (a link may lead onto a mount that hangs); else the
// defaults stand.
TEST(Sysinfo, Special_folders_read_no_user_dirs_through_a_link) {
    const std::string home = getenv("HOME");
    class Temp_dir t;
    t.Write("real/user-dirs.dirs", "XDG_DESKTOP_DIR=\"$HOME/Arbeitsflaeche\"\n");
    ASSERT_EQ(symlink("real", (t / "linked").c_str()), 0);
    ASSERT_EQ(mkdir((t / "file_linked").c_str(), 0755), 0);
    ASSERT_EQ(symlink((t / "real/user-dirs.dirs").c_str(), (t / "file_linked/user-dirs.dirs").c_str()), 0);
    ASSERT_EQ(mkdir((t / "fifo").c_str(), 0755), 0);
    ASSERT_EQ(mkfifo((t / "fifo/user-dirs.dirs").c_str(), 0644), 0);
    // Opening the FIFO would release a writer waiting there, which then loses
    // what it writes: the window's read only looks at it.
    const int opens = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(opens, 0);
    ASSERT_GE(inotify_add_watch(opens, (t / "fifo/user-dirs.dirs").c_str(), IN_OPEN), 0);
    // The window's own read follows no link; the start's job follows links
    // and its answer stands once it came. A FIFO is read by neither.
    const struct {
        const char* config;
        const char* desktop;
        const char* looked_at;
    } cases[] = {
        {"real", "/Arbeitsflaeche", "/Arbeitsflaeche"},
        {"linked", "/Desktop", "/Arbeitsflaeche"},  // the config folder is a link
        {"linked/", "/Desktop", "/Arbeitsflaeche"},
        {"file_linked", "/Desktop", "/Arbeitsflaeche"},  // the file is a link
        {"fifo", "/Desktop", "/Desktop"},
    };
    for (const auto& c : cases) {
        const std::string folder = t / c.config;
        Env_override config("XDG_CONFIG_HOME", folder.c_str());
        EXPECT_EQ(Special_folder(kCsidl_desktop_directory), Str(home + c.desktop)) << c.config;
        char event[sizeof(inotify_event) + 256];
        EXPECT_LT(read(opens, event, sizeof event), 0) << c.config << ": the FIFO was opened";
        User_dirs_look();
        ASSERT_TRUE(kx_test::Wait_until(User_dirs_answered));
        EXPECT_EQ(Special_folder(kCsidl_desktop_directory), Str(home + c.looked_at)) << c.config << ", looked at";
    }
    close(opens);
}

TEST(Sysinfo, Platform_text_describes_linux_and_this_build) {
    const std::string p = Platform_text_lower().Text();
    EXPECT_NE(p.find("linux("), std::string::npos);
    EXPECT_NE(p.find(kPlatform_build_tag), std::string::npos);
    EXPECT_EQ(p.find("windows"), std::string::npos);
    EXPECT_EQ(Windows_version_tag(), "Linux;");
    EXPECT_FALSE(Windows_version_text().Empty());
}

TEST(Sysinfo, Command_line_and_program_paths) {
    EXPECT_GE(Param_count(), 1);
    const Str exe = Param_str(0);
    EXPECT_EQ(exe.View().substr(0, 1), "/");
    EXPECT_EQ(Program_dir() + Program_file_name(), exe);
    EXPECT_EQ(Program_file_name(), "test_base");
    EXPECT_EQ(Param_str(Param_count()), "");
    EXPECT_EQ(Param_str(-1), "");
}

TEST(Sysinfo, Environment_current_folder_and_path_forms) {
    Env_override v("KX_SOME_VAR", "value with spaces");
    EXPECT_EQ(Env_var("KX_SOME_VAR"), "value with spaces");
    EXPECT_EQ(Env_var("KX_NO_SUCH_VAR"), "");
    const std::string long_value(5000, 'x');
    Env_override l("KX_LONG_VAR", long_value.c_str());
    EXPECT_EQ(Env_var("KX_LONG_VAR").Text(), long_value);  // no buffer limit

    class Temp_dir t;
    const Str before = Current_dir();
    Set_current_dir(Str(t.Path()));
    EXPECT_EQ(Current_dir(), Str(t.Path() + "/"));
    EXPECT_EQ(Long_path_name("a/./b/../c"), Str(t.Path() + "/a/c"));
    EXPECT_EQ(Long_path_name("/x//y/../z/"), "/x/z/");
    EXPECT_EQ(Short_path_name("missing"), "");
    t.Write("here", "");
    EXPECT_EQ(Short_path_name("here"), Str(t.Path() + "/here"));
    Set_current_dir(before);
    EXPECT_FALSE(User_name().Empty());
}

}  // namespace

namespace {

// The private folder goes at exit with everything in it, but never what a
// link inside it points to.
TEST(Sysinfo, The_private_temp_folder_is_removed_at_exit_without_following_links) {
    class Temp_dir outside;
    const std::string kept = outside.Write("kept", "x");
    const std::string record = outside / "private";
    const int code = Run_in_child([&] {
        const std::string p = Private_temp_dir().Text();
        std::ofstream(record) << p;
        std::filesystem::create_directories(p + "a/b/c");
        std::ofstream(p + "a/b/c/f") << "data";
        std::filesystem::create_directory_symlink(outside.Path(), p + "a/out");
        std::exit(0);  // runs the exit handlers, as the program's end does
    });
    EXPECT_EQ(code, 0);
    const std::string p = Read_file(record);
    ASSERT_FALSE(p.empty());
    struct stat st;
    EXPECT_NE(lstat(p.c_str(), &st), 0);
    EXPECT_EQ(Read_file(kept), "x");
}

}  // namespace
