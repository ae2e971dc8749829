#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "base/files/files.h"
#include "base/files/trash_p.h"
#include "base/system/os_calls.h"
#include "base/text/field_escape.h"
#include "tests/base/files/scoped_mount.h"
#include "tests/common/fault_plan.h"
#include "tests/common/temp_dir.h"
#include "tests/common/unprivileged.h"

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

TEST(Trash, The_files_folder_is_made_on_first_use_and_empty_when_it_cannot_be) {
    Temp_dir t;
    {
        Data_home_override home(t / "share");
        EXPECT_EQ(Trash_files_folder(), Str(t / "share/Trash/files/"));
        struct stat st;
        ASSERT_EQ(stat((t / "share/Trash/files").c_str(), &st), 0);
        EXPECT_TRUE(S_ISDIR(st.st_mode));
        EXPECT_TRUE(Exists(t / "share/Trash/info"));
    }
    t.Write("blocker", "");
    Data_home_override home(t / "blocker/share");
    EXPECT_EQ(Trash_files_folder(), "");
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

namespace {

// Where the trash keeps an item: the stored name whose valid info file names
// the item's path ("" when none does).
std::string Stored_name_of(const std::string& trash, const std::string& item) {
    for (const std::string& info_name : Names_in(trash + "/info")) {
        const std::string info = Read_file(trash + "/info/" + info_name);
        const std::string head = "[Trash Info]\nPath=";
        const size_t end = info.find('\n', head.size());
        if (info.rfind(head, 0) != 0 || end == std::string::npos) continue;
        if (info.find("\nDeletionDate=", end) != end) continue;
        if (Percent_decode(info.substr(head.size(), end - head.size())) != item) continue;
        const std::string stored = info_name.substr(0, info_name.size() - 10);
        if (Exists(trash + "/files/" + stored)) return stored;
    }
    return "";
}

TEST(Trash, ManyItemsOfOneNameDontProbeFromOneEachTime) {
    Fault_plan_scope guard;
    Temp_dir t;
    Data_home_override home(t / "share");
    DynAStr items;
    for (int i = 0; i < 100; ++i) items.Append(Str(t.Write("d" + std::to_string(i) + "/same", std::to_string(i))));
    // A plan that never fires, so the seam counts the calls.
    kx_os::Fault_plan_set({{kx_os::Call::Open, 1 << 30, EIO}});
    EXPECT_EQ(Delete_to_recycle_bin(items).Count(), 0);
    EXPECT_LT(kx_os::Calls_counted(kx_os::Call::Open), 3 * 100);  // probing from 1 each time: ~5,000
    kx_os::Fault_plan_clear();
    for (int i = 0; i < 100; i += 33)
        EXPECT_EQ(Read_file(t / ("share/Trash/files/" + Stored_name_of(t / "share/Trash", items[i].Text()))),
                  std::to_string(i));
}

TEST(Trash, PastTheNumberedNamesARandomSuffixIsUsed) {
    Temp_dir t;
    Data_home_override home(t / "share");
    const std::string trash = kx_trash::Home_trash_folder();
    ASSERT_FALSE(trash.empty());
    // Every numbered name is taken, as after years of one name.
    for (int n = 1; n <= 9999; ++n) {
        const std::string stored = n == 1 ? "log" : "log." + std::to_string(n);
        close(open((trash + "/info/" + stored + ".trashinfo").c_str(), O_CREAT | O_WRONLY, 0600));
    }
    const std::string item = t.Write("log", "latest");
    DynAStr list;
    list.Append(Str(item));
    ASSERT_EQ(Delete_to_recycle_bin(list).Count(), 0);
    const std::string stored = Stored_name_of(trash, item);
    ASSERT_EQ(stored.rfind("log.", 0), 0u) << stored;
    EXPECT_GT(std::stoll(stored.substr(4)), 9999);
    EXPECT_EQ(Read_file(trash + "/files/" + stored), "latest");
}

// The info file's name adds ".trashinfo" to the stored name, so names of
// 246-255 bytes are stored shortened; the info file keeps the whole path.
TEST(Trash, NamesTooLongForTheirInfoFileAreStoredShortened) {
    Temp_dir t;
    Data_home_override home(t / "share");
    const std::string ascii = std::string(246, 'a') + ".txt";  // 250 bytes
    std::string accented;
    while (accented.size() < 253) accented += "\xC3\xA9";  // 254 bytes of two-byte characters
    DynAStr list;
    list.Append(Str(t.Write("one/" + ascii, "1")));
    list.Append(Str(t.Write("two/" + ascii, "2")));
    list.Append(Str(t.Write(accented, "3")));
    const Path_failures failed = Delete_to_recycle_bin(list);
    ASSERT_EQ(failed.Count(), 0) << failed[0].message.Text();
    const std::string trash = t / "share/Trash";
    std::vector<std::string> stored;
    for (int i = 0; i < 3; ++i) {
        stored.push_back(Stored_name_of(trash, list[i].Text()));
        ASSERT_FALSE(stored.back().empty()) << i;
        EXPECT_LE(stored.back().size() + 10, 255u);
        EXPECT_EQ(Read_file(trash + "/files/" + stored.back()), std::to_string(i + 1));
    }
    EXPECT_NE(stored[0], stored[1]);
    EXPECT_EQ(stored[0].substr(stored[0].size() - 4), ".txt");  // the extension survives the cut
    EXPECT_EQ(stored[2].size() % 2, 0u);  // never half a character
}

TEST(Trash, AMountPointIsRefusedBeforeAnythingIsMade) {
    Temp_dir t;
    Data_home_override home(t / "share");
    const std::string point = t / "mnt";
    const Scoped_mount mounted = Scoped_mount::Tmpfs(point);
    if (!mounted.Ok()) GTEST_SKIP() << mounted.Why();
    {
        std::ofstream f(point + "/inside");
        f << "kept";
    }
    DynAStr list;
    list.Append(Str(point));
    const Path_failures failed = Delete_to_recycle_bin(list);
    ASSERT_EQ(failed.Count(), 1);
    EXPECT_NE(failed[0].message.View().find("mount point"), std::string_view::npos) << failed[0].message.Text();
    EXPECT_EQ(Read_file(point + "/inside"), "kept");
    EXPECT_EQ(Names_in(t.Path()), std::vector<std::string>{"mnt"});  // no trash folder, no data home
}

TEST(Trash, APathHoldingANulByteTouchesNothing) {
    Temp_dir t;
    Data_home_override home(t / "share");
    t.Write("v/file", "x");
    DynAStr list;
    list.Append(Str(t.Path() + "/v/" + std::string("\0junk", 5)));
    const Path_failures failed = Delete_to_recycle_bin(list);
    ASSERT_EQ(failed.Count(), 1);
    EXPECT_NE(failed[0].message.View().find("NUL"), std::string_view::npos) << failed[0].message.Text();
    EXPECT_EQ(Read_file(t / "v/file"), "x");
}

// The pass rule of the fault table: every item is where it was, whole, or
// whole in the trash with a valid info file naming it; a reported success is
// always in the trash.
struct Trash_case {
    Temp_dir t;
    std::vector<std::string> items;
    std::string trash;
    Trash_case() {
        items.push_back(t.Write("src/file", std::string(5000, 'F')));
        t.Write("src/folder/inner", "I");
        items.push_back(t / "src/folder");
        symlink("file", (t / "src/link").c_str());
        items.push_back(t / "src/link");
        trash = t / "share/Trash";
    }
    DynAStr List() const {
        DynAStr l;
        for (const std::string& i : items) l.Append(Str(i));
        return l;
    }
    // "" when the rule holds for every item, else what broke it.
    std::string Check(const Path_failures* failed) const {
        for (size_t i = 0; i < items.size(); ++i) {
            const bool at_source = Exists(items[i]);
            const std::string stored = Stored_name_of(trash, items[i]);
            const std::string where = at_source ? items[i] : trash + "/files/" + stored;
            if (at_source == !stored.empty()) return items[i] + (at_source ? " is in both places" : " is lost");
            const bool whole = i == 0   ? Read_file(where) == std::string(5000, 'F')
                               : i == 1 ? Read_file(where + "/inner") == "I"
                                        : Exists(where);
            if (!whole) return items[i] + " is not whole at " + where;
            if (failed == nullptr) continue;
            bool reported = false;
            for (const Path_failure& f : *failed) reported = reported || f.path == Str(items[i]);
            if (reported != at_source) return items[i] + (reported ? " reported failed but trashed" : " reported done but stayed");
        }
        return "";
    }
};

TEST(Trash, FaultTableLosesNothing) {
    using kx_os::Call;
    const struct {
        Call call;
        int calls;
    } kinds[] = {{Call::Open, 4}, {Call::Write, 3}, {Call::Fsync, 3}, {Call::Close, 3}, {Call::Rename, 3},
                 {Call::Unlink, 2}, {Call::Mkdir, 6}, {Call::Stat, 8}};
    for (const auto& kind : kinds) {
        for (int nth = 1; nth <= kind.calls; ++nth) {
            const std::string where = std::string(kx_os::Call_name(kind.call)) + " #" + std::to_string(nth);
            for (int err : {EIO, ENOSPC, EACCES}) {
                Fault_plan_scope guard;
                Trash_case c;
                Data_home_override home(c.t / "share");
                kx_os::Fault_plan_set({{kind.call, nth, err}});
                const Path_failures failed = Delete_to_recycle_bin(c.List());
                kx_os::Fault_plan_clear();
                EXPECT_EQ(c.Check(&failed), "") << where << " errno " << err;
            }
            Trash_case c;
            Data_home_override home(c.t / "share");
            const int code = Run_in_child([&] {
                kx_os::Fault_plan_set({{kind.call, nth, 0, kx_os::Fault::Exit}});
                (void)Delete_to_recycle_bin(c.List());
            });
            EXPECT_EQ(c.Check(nullptr), "") << "ended at " << where << " (child " << code << ")";
        }
    }
}

// A folder the user may not change: the item stays, and no stray info file
// is left in the trash.
TEST(Trash, AnItemInAFolderWeMayNotWriteStays) {
    Temp_dir t;
    const std::string item = t.Write("locked/file", "x");
    Hand_over_tree(t.Path());
    chmod((t / "locked").c_str(), 0555);
    KX_RUN_UNPRIVILEGED([&]() -> std::string {
        setenv("XDG_DATA_HOME", (t / "share").c_str(), 1);
        DynAStr list;
        list.Append(Str(item));
        const Path_failures failed = Delete_to_recycle_bin(list);
        if (failed.Count() != 1) return "the item was reported trashed";
        if (failed[0].message.View().find("Permission denied") == std::string_view::npos)
            return "unclear reason: " + failed[0].message.Text();
        if (Read_file(item) != "x") return "the item changed";
        if (!Names_in(t / "share/Trash/info").empty()) return "a stray info file was left";
        return "";
    });
}

}  // namespace

namespace {

// A list of items costs one sync of the trash's file system, and every item
// of the list has its synced record before the first one moves.
TEST(Trash, A_list_writes_every_record_then_syncs_once_then_moves) {
    Temp_dir t;
    Data_home_override home(t / "share");
    DynAStr list;
    for (int i = 0; i < 40; ++i) list.Append(Str(t.Write("items/f" + std::to_string(i), "x")));
    Fault_plan_scope guard;
    int records_at_first_move = -1;
    long syncs_at_first_move = -1;
    kx_os::Fault before;
    before.call = kx_os::Call::Rename;
    before.action = kx_os::Fault::Before;
    before.before = [&] {
        int n = 0;
        if (DIR* d = opendir((Home_trash() + "/info").c_str())) {
            while (const dirent* e = readdir(d)) n += e->d_name[0] != '.';
            closedir(d);
        }
        records_at_first_move = n;
        syncs_at_first_move = kx_os::Calls_counted(kx_os::Call::Fsync);
    };
    kx_os::Fault_plan_set({before});
    EXPECT_EQ(Delete_to_recycle_bin(list).Count(), 0);
    EXPECT_EQ(kx_os::Calls_counted(kx_os::Call::Fsync), 1);
    kx_os::Fault_plan_clear();
    EXPECT_EQ(records_at_first_move, 40);
    EXPECT_EQ(syncs_at_first_move, 1);
    for (int i = 0; i < 40; ++i) {
        EXPECT_TRUE(Exists(Home_trash() + "/files/f" + std::to_string(i)));
        EXPECT_TRUE(Exists(Home_trash() + "/info/f" + std::to_string(i) + ".trashinfo"));
    }
}

// A name taken in the trash by a stray file without its record, or by a
// record without its file: the next name is used and nothing is replaced.
TEST(Trash, Taken_names_in_the_trash_are_passed_over) {
    Temp_dir t;
    Data_home_override home(t / "share");
    ASSERT_FALSE(Trash_files_folder().Empty());
    t.Write("share/Trash/files/a", "stray");
    t.Write("share/Trash/info/b.trashinfo", "[Trash Info]\n");
    DynAStr list;
    list.Append(Str(t.Write("a", "new a")));
    list.Append(Str(t.Write("b", "new b")));
    EXPECT_EQ(Delete_to_recycle_bin(list).Count(), 0);
    std::ifstream stray(Home_trash() + "/files/a");
    std::string kept((std::istreambuf_iterator<char>(stray)), std::istreambuf_iterator<char>());
    EXPECT_EQ(kept, "stray");
    EXPECT_TRUE(Exists(Home_trash() + "/files/a.2"));
    EXPECT_TRUE(Exists(Home_trash() + "/info/a.2.trashinfo"));
    EXPECT_FALSE(Exists(Home_trash() + "/files/b"));
    EXPECT_TRUE(Exists(Home_trash() + "/files/b.2"));
}

// Another program takes the stored name after it was found free and before
// the item moves: the item goes under the next name, the other file stays,
// whether one item is trashed (an overwrite's old target) or a list.
TEST(Trash, A_name_taken_between_its_look_and_the_move_is_passed_over) {
    for (const bool one : {true, false}) {
        SCOPED_TRACE(one ? "Trash_one" : "a list");
        Temp_dir t;
        Data_home_override home(t / "share");
        ASSERT_FALSE(Trash_files_folder().Empty());
        const std::string item = t.Write("raced", "mine");
        Fault_plan_scope plan;
        kx_os::Fault taker;
        taker.call = kx_os::Call::Rename;
        taker.action = kx_os::Fault::Before;
        taker.in_path = "/raced";
        taker.before = [&] { t.Write("share/Trash/files/raced", "theirs"); };
        kx_os::Fault_plan_set({taker});
        if (one) {
            Trashed_item where;
            EXPECT_EQ(Trash_one(item, where), "");
            EXPECT_EQ(where.stored, Home_trash() + "/files/raced.2");
        } else {
            DynAStr list;
            list.Append(Str(item));
            const Path_failures failed = Delete_to_recycle_bin(list);
            EXPECT_EQ(failed.Count(), 0) << (failed.Count() ? failed.Get(0).message.Text() : "");
        }
        kx_os::Fault_plan_clear();
        EXPECT_FALSE(Exists(item));
        std::ifstream theirs(Home_trash() + "/files/raced"), mine(Home_trash() + "/files/raced.2");
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(theirs), {}), "theirs");
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(mine), {}), "mine");
        EXPECT_TRUE(Exists(Home_trash() + "/info/raced.2.trashinfo"));
        EXPECT_FALSE(Exists(Home_trash() + "/info/raced.trashinfo"));
    }
}

}  // namespace

namespace {

// A bind mount of a folder on the home trash's file system shares its device,
// but nothing renames from it into the home trash: its items go to the trash
// at the bind mount's top, and where none can be made there they are refused
// before any record is written or any file system synced.
TEST(Trash, An_item_on_a_bind_mount_uses_its_own_mount_or_is_refused_at_once) {
    Temp_dir t;
    Data_home_override home(t / "share");
    ASSERT_FALSE(Trash_files_folder().Empty());
    mkdir((t / "src").c_str(), 0755);
    const Scoped_mount bound = Scoped_mount::Bind(t / "src", t / "bind");
    if (!bound.Ok()) GTEST_SKIP() << bound.Why();
    t.Write("src/mine", "x");
    {
        Fault_plan_scope guard({{kx_os::Call::Link, 1000000, EIO, kx_os::Fault::Fail}});  // counts only
        DynAStr list;
        list.Append(Str(t / "bind/mine"));
        const Path_failures failed = Delete_to_recycle_bin(list);
        if (geteuid() == 0) {
            // The mount's top is ours to write: its own trash takes the item.
            EXPECT_EQ(failed.Count(), 0) << (failed.Count() ? failed[0].message.Text() : "");
            const std::string own = t / ("bind/.Trash-" + std::to_string(geteuid()));
            EXPECT_EQ(Read_file(own + "/files/mine"), "x");
            EXPECT_NE(Read_file(own + "/info/mine.trashinfo").find("\nPath=mine\n"), std::string::npos);
        }
        EXPECT_TRUE(Names_in(Home_trash() + "/info").empty()) << "no record in the home trash";
    }
    // The top is root's: no trash there, and the refusal costs no sync.
    t.Write("src/user/theirs", "y");
    Hand_over_tree(t / "src/user");
    Hand_over_tree(t / "share");
    KX_RUN_UNPRIVILEGED([&]() -> std::string {
        kx_os::Fault_plan_set({{kx_os::Call::Link, 1000000, EIO, kx_os::Fault::Fail}});  // counts only
        DynAStr list;
        list.Append(Str(t / "bind/user/theirs"));
        const Path_failures failed = Delete_to_recycle_bin(list);
        if (failed.Count() != 1) return "not refused";
        if (failed[0].message.View().find("no usable trash") == std::string_view::npos)
            return "reason: " + failed[0].message.Text();
        if (kx_os::Calls_counted(kx_os::Call::Fsync) != 0) return "a file system was synced for a refusal";
        if (!Names_in(Home_trash() + "/info").empty()) return "a record was left in the home trash";
        return std::string();
    });
    EXPECT_EQ(Read_file(t / "src/user/theirs"), "y");
}

}  // namespace
