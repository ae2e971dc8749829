// The folder view's clipboard commands (copy, cut, paste, paste into the
// selected folder), the free numbered names pastes use, and the disk-image
// commands with a recording udisksctl.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <stdio.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "base/files/files.h"
#include "base/files/fs_helpers.h"
#include "base/system/disk_images.h"
#include "base/system/volumes.h"
#include "draw/colors.h"
#include "gui/native/clipboard.h"
#include "gui/screen.h"
#include "panel/directory.h"
#include "tests/common/temp_dir.h"
#include "tests/common/wait.h"
#include "tests/panel/recording_host.h"

namespace panel_clipboard_tests {

// A folder view of a real folder on a recording window; its names are set by hand.
struct Clip_view {
    Ref<C_Screen> screen = Make<C_Screen>();
    Ref<Recording_host> host = Make<Recording_host>(screen);
    Ref<C_Directory> view = Make<C_Directory>();
    Clip_view(const std::string& folder, const std::vector<std::string>& names) {
        view->Path = Str(folder + "/");
        for (const std::string& name : names) {
            view->Visible.Append(view->Names.Count());
            view->Names.Append(Str(name));
            view->Items.Append(File_info_rec());
        }
        view->Main_window = host;
    }
    ~Clip_view() {
        Clipboard_set_text(Str());
        Ref_dispose_now(view);
        Ref_dispose_now(host);
        Ref_dispose_now(screen);
    }
    void Select(const std::vector<std::string>& names) {
        view->Selected.Clear();
        for (const std::string& n : names) view->Select_item(view->Position_of(Str(n)));
    }
    std::vector<std::string> Calls_after(const char* id) {
        host->calls.clear();
        view->Run_command(Str(id));
        return host->calls;
    }
    // A disk command runs as a job: its report comes with the tick after it ends.
    std::vector<std::string> Calls_after_disk(const char* id) {
        Calls_after(id);
        EXPECT_TRUE(view->Disk_work.Wait_ended(kx_test::kHang_guard_ms)) << id;
        view->Refresh_tick();
        return host->calls;
    }
};

DynAStr Paths(const std::vector<std::string>& paths) {
    DynAStr out;
    for (const std::string& p : paths) out.Append(Str(p));
    return out;
}

using Calls = std::vector<std::string>;

TEST(Directory_clipboard, Copy_and_cut_report_what_reads_back) {
    Clip_view h("/data", {"a.txt", "b.txt", "c/"});
    h.Select({"a.txt", "b.txt", "c/"});
    EXPECT_EQ(h.Calls_after("COPY"), Calls{"Status_message Files copied: 3 3"});
    EXPECT_EQ(h.host->last_status_color, Color_value(0xFF008000));
    DynAStr back;
    EXPECT_FALSE(Clipboard_get_files(back));
    EXPECT_EQ(back.Count(), 3);
    EXPECT_EQ(back.Get(2).Text(), "/data/c/");

    h.Select({"b.txt"});
    EXPECT_EQ(h.Calls_after("CUT"), Calls{"Status_message File cut 3"});
    EXPECT_TRUE(Clipboard_get_files(back));
    EXPECT_EQ(back.Count(), 1);
    h.Select({"a.txt", "b.txt"});
    EXPECT_EQ(h.Calls_after("CUT"), Calls{"Status_message Files cut: 2 3"});

    h.Select({});
    EXPECT_EQ(h.Calls_after("COPY"), Calls{});  // nothing selected: the clipboard keeps its list
    EXPECT_TRUE(Clipboard_get_files(back));
}

TEST(Directory_clipboard, Copies_into_their_own_folder_get_free_numbered_names) {
    Temp_dir dir;
    for (const char* f : {"a.txt", "a9.txt", "a1.txt", "docs/x"}) dir.Write(f, "x");
    Temp_dir other;
    other.Write("b.txt", "y");
    Clip_view h(dir.Path(), {"a.txt"});
    const std::string d = dir.Path() + "/";
    Clipboard_set_files(Paths({d + "a.txt", d + "a9.txt", d + "docs/", other / "b.txt"}), false);
    EXPECT_EQ(h.Calls_after("PASTE"), Calls{"Start_paste COPY " + d + "|" + d + "a.txt>a2.txt|" + d +
                                            "a9.txt>a10.txt|" + d + "docs/>docs1/|" + other / "b.txt>"});
    // A copied list stays for the next paste; Shift overwrites in that paste's task only.
    h.host->key_info.shift = 1;
    const Calls again = h.Calls_after("PASTE");
    ASSERT_EQ(again.size(), 1u);
    EXPECT_NE(again[0].find(" overwrite|"), std::string::npos) << again[0];
    h.host->key_info.shift = 0;
    EXPECT_EQ(h.Calls_after("PASTE")[0].find(" overwrite"), std::string::npos);
    // The pasted names are selected after the next refresh.
    EXPECT_EQ(h.view->Pending_selection.Count(), 4);
}

TEST(Directory_clipboard, A_folder_that_may_block_gets_its_numbered_names_from_a_job) {
    Temp_dir dir;
    for (const char* f : {"a.txt", "a1.txt"}) dir.Write(f, "x");
    const std::string d = dir.Path() + "/";
    Volume_fixture_set("21 1 0:30 / / rw - ext4 /dev/fixture1 rw\n"
                       "22 21 0:40 / " + dir.Path() + " rw - fuse.sshfs host:/x rw\n");
    ASSERT_TRUE(May_block(d));
    Clip_view h(dir.Path(), {"a.txt"});
    Clipboard_set_files(Paths({d + "a.txt", "/elsewhere/b.txt"}), false);
    // Nothing of the folder is looked at here; two pastes start in the order they were made.
    EXPECT_EQ(h.Calls_after("PASTE"), Calls{});
    h.host->key_info.shift = 1;
    EXPECT_EQ(h.Calls_after("PASTE"), Calls{});
    h.host->key_info.shift = 0;
    ASSERT_EQ(h.view->Paste_jobs.size(), 2u);
    ASSERT_TRUE(h.view->Paste_jobs.back().Wait_ended(kx_test::kHang_guard_ms));
    h.view->Refresh_tick();
    Volume_fixture_set("");
    const std::string pasted = "|" + d + "a.txt>a2.txt|/elsewhere/b.txt>";
    EXPECT_EQ(h.host->calls, (Calls{"Start_paste COPY " + d + pasted, "Start_paste COPY " + d + " overwrite" + pasted}));
    EXPECT_TRUE(h.view->Paste_jobs.empty());
    EXPECT_EQ(h.view->Pending_selection.Count(), 2);
}

// The pasted folder swapped for a link and back by another thread
// (RENAME_EXCHANGE): "a" holds "x" alone, the folder past the link "x" and
// "x1". A paste the window names at once gets "x1", the free name in the
// folder it walked; one met by the link goes to a job. Never "x2", the free
// name past the link.
TEST(Directory_clipboard, Raced_by_a_folder_swapped_for_a_link_the_window_names_copies_in_the_walked_folder) {
    Temp_dir d;
    d.Write("a/x", "near");
    d.Write("far/x", "far");
    d.Write("far/x1", "far");
    std::filesystem::create_directory_symlink(d / "far", d / "b");
    std::atomic<bool> stop{false};
    std::atomic<long> swaps{0};
    std::thread swapper([&] {
        const std::string a = d / "a", b = d / "b";
        while (!stop.load())
            if (renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0) ++swaps;
    });
    Clip_view h(d / "a", {"x"});
    const std::string folder = d / "a/";
    Clipboard_set_files(Paths({folder + "x"}), false);
    const std::string near = "Start_paste COPY " + folder + "|" + folder + "x>x1";
    long named = 0, to_a_job = 0, wrong = 0;
    std::string first_wrong;
    for (int i = 0; i < 20000; ++i) {
        const Calls calls = h.Calls_after("PASTE");
        if (calls.empty()) {
            ++to_a_job;
            continue;
        }
        ++named;
        if (calls != Calls{near} && wrong++ == 0) first_wrong = calls[0];
    }
    stop.store(true);
    swapper.join();
    for (auto& job : h.view->Paste_jobs) EXPECT_TRUE(job.Wait_ended(kx_test::kHang_guard_ms));
    h.view->Paste_jobs.clear();
    EXPECT_EQ(wrong, 0) << first_wrong << " (" << named << " named here, " << to_a_job << " by a job, " << swaps.load()
                        << " swaps)";
    EXPECT_GT(named, 0);
    EXPECT_GT(to_a_job, 0) << "the swap never met the walk";
}

TEST(Directory_clipboard, A_cut_list_moves_once) {
    Temp_dir dir;
    Clip_view h(dir.Path(), {});
    Clipboard_set_files(Paths({"/src/a.txt", "/src/sub/"}), true);
    EXPECT_EQ(h.Calls_after("PASTE"),
              Calls{"Start_paste MOVE " + dir.Path() + "/|/src/a.txt>|/src/sub/>"});
    EXPECT_FALSE(Clipboard_has_files());
    EXPECT_EQ(h.Calls_after("PASTE"), Calls{});
}

TEST(Directory_clipboard, Paste_into_selected_folder_needs_one_selected_folder) {
    Clip_view h("/data", {"a.txt", "sub/", "two/"});
    Clipboard_set_files(Paths({"/src/x.txt"}), false);
    struct Row {
        std::vector<std::string> selection;
        bool moves;
    } const rows[] = {{{"sub/", "two/"}, false}, {{"a.txt"}, false}, {{}, false}, {{"sub/"}, true}};
    for (const Row& r : rows) {
        h.Select(r.selection);
        const Calls calls = h.Calls_after("MOVE_CLIPBOARD_INTO");
        EXPECT_EQ(calls.size(), r.moves ? 1u : 0u) << (r.selection.empty() ? "" : r.selection[0]);
        if (r.moves) {
            EXPECT_EQ(calls[0], "Start_paste MOVE /data/sub/|/src/x.txt>");
        }
    }
    // Copied or cut, the files moved: the list is gone.
    EXPECT_FALSE(Clipboard_has_files());
}

TEST(Directory_clipboard, Free_numbered_names_are_tested_by_their_exact_names) {
    Temp_dir dir;
    for (const char* f : {"a.txt", "a1.txt", "a9.txt", "photo12.jpg", "noext", "docs/x", "docs1", "ab1.txt",
                          "v.1.2", "n12345678901.txt"})
        dir.Write(f, "x");
    const std::string d = dir.Path() + "/";
    struct Row {
        const char* given;
        const char* free;
    } const rows[] = {
        {"a.txt", "a2.txt"},          // a1.txt is taken
        {"a9.txt", "a10.txt"},        // the number counts on
        {"photo12.jpg", "photo13.jpg"},
        {"noext", "noext1"},          // no extension: the number ends the name
        {"docs/", "docs2/"},          // a file named docs1 takes that number too
        {"a?.txt", "a?1.txt"},        // "?" is a character here, not a wildcard matching ab1.txt
        {"v.1.2", "v.2.2"},           // the extension is from the last dot
        {"n12345678901.txt", "n123456789011.txt"},  // too many digits to count: part of the name
    };
    for (const Row& r : rows) EXPECT_EQ(Path_free_numbered_name(Str(d + r.given)).Text(), d + r.free) << r.given;
}

// ---- Disk images

// A udisksctl that logs each argument on a line of its own and answers as the real one does.
struct Udisks_stand_in {
    Temp_dir dir;
    std::string old_path = std::getenv("PATH");
    explicit Udisks_stand_in(int exit_code = 0) {
        dir.Write("bin/udisksctl",
                  "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> \"" + dir.Path() +
                      "/log\"; done\n"
                      "[ \"$1\" = loop-setup ] && echo \"Mapped file $4 as /dev/loop7.\"\n"
                      "[ " + std::to_string(exit_code) + " = 0 ] || echo 'Error: not authorized'\n"
                      "exit " + std::to_string(exit_code) + "\n");
        std::filesystem::permissions(dir / "bin/udisksctl", std::filesystem::perms::owner_all);
        setenv("PATH", (dir.Path() + "/bin").c_str(), 1);
    }
    ~Udisks_stand_in() { setenv("PATH", old_path.c_str(), 1); }
    std::string Log() { return Entry_exists(dir / "log") ? Read_file(dir / "log") : std::string(); }
};

TEST(Directory_disk_images, Mount_hands_udisksctl_the_name_whole) {
    Temp_dir images;
    const std::string name = "my \"$(x) disk.ISO";
    images.Write(name, "iso");
    images.Write("disk.img", "img");
    Clip_view h(images.Path(), {name, "disk.img"});
    {
        Udisks_stand_in udisks;
        h.Select({name});
        EXPECT_EQ(h.Calls_after_disk("MOUNT_ISO"), Calls{});
        EXPECT_EQ(udisks.Log(), "loop-setup\n-r\n-f\n" + images / name + "\nmount\n-b\n/dev/loop7\n");

        h.Select({"disk.img"});
        EXPECT_EQ(h.Calls_after_disk("MOUNT_ISO"), Calls{"Show_message Iso image did not found: " + images / "disk.img"});
    }
    {
        Udisks_stand_in refusing(1);
        h.Select({name});
        const Calls calls = h.Calls_after_disk("MOUNT_ISO");
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_NE(calls[0].find("not authorized"), std::string::npos) << calls[0];
    }
    Temp_dir empty;
    const std::string old_path = std::getenv("PATH");
    setenv("PATH", empty.Path().c_str(), 1);
    const Calls calls = h.Calls_after_disk("MOUNT_ISO");
    setenv("PATH", old_path.c_str(), 1);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_NE(calls[0].find("udisksctl"), std::string::npos) << calls[0];
}

TEST(Directory_disk_images, Udisksctl_waits_in_a_job_and_the_tick_reports_its_end) {
    Temp_dir images;
    images.Write("a.iso", "iso");
    Clip_view h(images.Path(), {"a.iso"});
    Temp_dir bin;
    // Answers only once the test opens the gate, as a password prompt would.
    bin.Write("udisksctl", "#!/bin/sh\nwhile [ ! -e \"" + bin.Path() + "/gate\" ]; do sleep 0.01; done\n"
                           "echo \"Error: $1 refused\"\nexit 1\n");
    std::filesystem::permissions(bin / "udisksctl", std::filesystem::perms::owner_all);
    const std::string old_path = std::getenv("PATH");
    setenv("PATH", (bin.Path() + ":" + old_path).c_str(), 1);
    h.Select({"a.iso"});
    EXPECT_EQ(h.Calls_after("MOUNT_ISO"), Calls{});
    EXPECT_TRUE(h.view->Disk_work.Running());
    h.view->Refresh_tick();
    EXPECT_EQ(h.host->calls, Calls{});
    // One disk command at a time: an eject meanwhile starts nothing.
    EXPECT_EQ(h.Calls_after("EJECT"), Calls{});
    bin.Write("gate", "");
    ASSERT_TRUE(h.view->Disk_work.Wait_ended(kx_test::kHang_guard_ms));
    h.view->Refresh_tick();
    setenv("PATH", old_path.c_str(), 1);
    EXPECT_EQ(h.host->calls, Calls{"Show_message Error: loop-setup refused"});
    h.host->calls.clear();
    h.view->Refresh_tick();
    EXPECT_EQ(h.host->calls, Calls{});  // reported once
}

TEST(Directory_disk_images, The_loop_device_is_read_from_udisksctls_answer) {
    EXPECT_EQ(Disk_image_loop_device("Mapped file /a/x.iso as /dev/loop12.\n").Text(), "/dev/loop12");
    EXPECT_EQ(Disk_image_loop_device("Mapped file /dev/loopy as /dev/loop0.").Text(), "/dev/loop0");
    EXPECT_EQ(Disk_image_loop_device("Error setting up loop device").Text(), "");
}

}  // namespace panel_clipboard_tests
