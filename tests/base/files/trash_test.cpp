#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <string>

#include "base/files/files.h"
#include "base/files/trash_p.h"
#include "tests/common/temp_dir.h"

namespace {

bool Exists(const std::string& p) {
    struct stat st;
    return lstat(p.c_str(), &st) == 0;
}

// "YYYY-MM-DDThh:mm:ss" and the line end.
bool Is_deletion_date(const std::string& s) {
    const std::string form = "dddd-dd-ddTdd:dd:dd\n";
    if (s.size() != form.size()) return false;
    for (size_t i = 0; i < form.size(); ++i)
        if (form[i] == 'd' ? !isdigit(static_cast<unsigned char>(s[i])) : s[i] != form[i]) return false;
    return true;
}

std::string Home_trash() { return std::string(getenv("XDG_DATA_HOME")) + "/Trash"; }

// Points XDG_DATA_HOME elsewhere for one test.
class Data_home_override {
public:
    explicit Data_home_override(const std::string& p) : old_(getenv("XDG_DATA_HOME")) {
        setenv("XDG_DATA_HOME", p.c_str(), 1);
    }
    ~Data_home_override() { setenv("XDG_DATA_HOME", old_.c_str(), 1); }

private:
    std::string old_;
};

TEST(Trash, Items_go_to_the_home_trash_with_valid_info_files) {
    Temp_dir t;
    t.Write("a;b c.txt", "x");
    t.Write("dir/inner", "y");
    t.Write("again/a;b c.txt", "z");
    DynAStr list;
    list.Append(Str(t / "a;b c.txt"));
    list.Append("");
    list.Append(Str(t / "dir/"));  // the trailing "/" is dropped: the folder goes
    list.Append(Str(t / "again/a;b c.txt"));
    const Path_failures failed = Delete_to_recycle_bin(list);
    EXPECT_EQ(failed.Count(), 0);
    EXPECT_FALSE(Exists(t / "a;b c.txt"));
    EXPECT_FALSE(Exists(t / "dir"));

    const std::string trash = Home_trash();
    EXPECT_EQ(Read_file(trash + "/files/a;b c.txt"), "x");
    EXPECT_EQ(Read_file(trash + "/files/a;b c.txt.2"), "z");  // the taken name gets a number
    EXPECT_EQ(Read_file(trash + "/files/dir/inner"), "y");
    const std::string info = Read_file(trash + "/info/a;b c.txt.trashinfo");
    const std::string head = "[Trash Info]\nPath=" + t.Path() + "/a%3Bb%20c.txt\nDeletionDate=";
    ASSERT_EQ(info.substr(0, head.size()), head) << info;
    EXPECT_TRUE(Is_deletion_date(info.substr(head.size()))) << info;
    EXPECT_TRUE(Exists(trash + "/info/dir.trashinfo"));
    EXPECT_TRUE(Exists(trash + "/info/a;b c.txt.2.trashinfo"));
}

TEST(Trash, An_item_that_cannot_be_trashed_is_reported_and_stays) {
    Temp_dir t;
    t.Write("keep", "x");
    t.Write("blocker", "");
    Data_home_override home(t / "blocker/share");  // below a file: no trash can be made
    DynAStr list;
    list.Append(Str(t / "keep"));
    list.Append(Str(t / "missing"));
    const Path_failures failed = Delete_to_recycle_bin(list);
    ASSERT_EQ(failed.Count(), 2);
    EXPECT_EQ(failed[0].path, Str(t / "keep"));
    EXPECT_NE(failed[0].message.View().find("trash"), std::string_view::npos);
    EXPECT_EQ(failed[1].path, Str(t / "missing"));
    EXPECT_EQ(Read_file(t / "keep"), "x");
}

TEST(Trash, Volume_trash_folders_follow_the_desktop_rules) {
    const std::string uid = std::to_string(geteuid());
    {
        Temp_dir top;  // a shared .Trash with the sticky bit: the user's folder in it
        mkdir((top / ".Trash").c_str(), 01777);
        chmod((top / ".Trash").c_str(), 01777);
        EXPECT_EQ(kx_trash::Volume_trash_folder(top.Path()), top / (".Trash/" + uid));
        EXPECT_TRUE(Exists(top / (".Trash/" + uid + "/files")));
    }
    {
        Temp_dir top;  // without the sticky bit it is not trusted: .Trash-$uid
        mkdir((top / ".Trash").c_str(), 0777);
        EXPECT_EQ(kx_trash::Volume_trash_folder(top.Path()), top / (".Trash-" + uid));
        EXPECT_TRUE(Exists(top / (".Trash-" + uid + "/info")));
    }
    {
        Temp_dir top;  // neither can be used: no trash on this volume
        top.Write(".Trash-" + uid, "not a folder");
        EXPECT_EQ(kx_trash::Volume_trash_folder(top.Path()), "");
    }
    {
        Temp_dir top, elsewhere;  // a link is never taken for the trash
        symlink(elsewhere.Path().c_str(), (top / (".Trash-" + uid)).c_str());
        EXPECT_EQ(kx_trash::Volume_trash_folder(top.Path()), "");
    }
}

TEST(Trash, Volume_trash_info_paths_are_relative_to_the_top) {
    Temp_dir top;
    top.Write("docs/r%port.txt", "x");
    const std::string folder = kx_trash::Volume_trash_folder(top.Path());
    ASSERT_FALSE(folder.empty());
    EXPECT_EQ(kx_trash::Trash_put(top / "docs/r%port.txt", {folder, top.Path()}), "");
    EXPECT_EQ(Read_file(folder + "/files/r%port.txt"), "x");
    const std::string info = Read_file(folder + "/info/r%port.txt.trashinfo");
    EXPECT_NE(info.find("\nPath=docs/r%25port.txt\n"), std::string::npos) << info;
}

}  // namespace
