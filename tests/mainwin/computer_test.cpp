// The Computer view over fixture volumes made from mountinfo lines: the scan
// that follows mounts, the probe that never touches network or CD volumes,
// selection, the window-free rules of its face, keys, mouse and commands in
// a started window, and pictures of the tab for a person to look at.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/settings/config.h"
#include "base/system/volumes.h"
#include "content/readable.h"
#include "draw/bitmap.h"
#include "draw/paint_table.h"
#include "draw/paintbox.h"
#include "draw/paint_tabs.h"
#include "gui/edit.h"
#include "gui/native/qx9_drawing.h"
#include "gui/native/qx9_form.h"
#include "gui/native/testing/drawing_testing.h"
#include "gui/native/testing/native_testing.h"
#include "base/files/data_file_problems.h"
#include "base/files/files.h"
#include "panel/computer.h"
#include "mainwin/kestrel.h"
#include "tests/common/temp_dir.h"
#include "tests/mainwin/kestrel_env.h"
#include "tests/common/wait.h"

namespace {

// id parent major:minor root mount-point options - type source super-options
const std::vector<std::string> kMounts = {
    "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw",
    "23 22 0:21 / /proc rw,nosuid - proc proc rw",
    "24 22 8:2 / /home rw,relatime shared:2 - ext4 /dev/sda2 rw",
    "40 22 8:17 / /media/user/USB\\040STICK rw,nosuid - vfat /dev/sdb1 rw",
    "41 22 0:50 / /mnt/share rw,relatime - nfs4 server:/export rw",
    "42 22 7:0 / /media/iso ro,relatime - iso9660 /dev/loop0 ro",
    "43 22 0:25 / /dev/shm rw,nosuid - tmpfs tmpfs rw",
};

// Fixture_volumes reads this list afresh at each call, so a test mounts or unmounts a volume by
// editing it and then ticking the view.
std::vector<std::string> g_mounts;  // what the injected source reads
std::mutex g_probe_lock;
// Keyed by mount point and read by the tests, so both sides take g_probe_lock around it.
std::map<std::string, int> g_probe_calls;  // written on the probe worker

// Block devices are fixed but for the stick, whatever this machine's sysfs says.
std::vector<Computer_volume> Fixture_volumes() {
    // Rows follow the order of the lines. Of the seven lines in kMounts, /proc is dropped as a
    // pseudo file system, while the tmpfs on /dev/shm stays, so the view gets six volumes.
    std::vector<Computer_volume> out;
    for (const std::string& line : g_mounts) {
        Volume_info v;
        // The parse has to come first: it fills v, whose file system type the second half of the
        // condition reads. A line that does not parse is skipped like a pseudo file system.
        if (!Mountinfo_parse_line(line, v) || Fs_is_pseudo(v.fs_type.View())) continue;
        uint8_t type = Volume_type_of(v);
        // Only the fixed or removable answer is replaced. The types of the network share, the CD
        // image and the tmpfs do not depend on the block device, so they stay as Volume_type_of
        // gave them.
        if (type == kDrive_fixed || type == kDrive_removable)
            type = v.source == "/dev/sdb1" ? kDrive_removable : kDrive_fixed;
        out.push_back({v.mount_point, type});
    }
    return out;
}

// Sizes by mount point (the rest 100 GB, half free), the label made from it.
Volume_probe_result Fixture_probe_result(const Str& root) {
    // The free shares are picked for the rules under test: /home has 10 % free and /dev/shm 0.4 %.
    // The key holds a real space, because the parser has already turned the \040 of the mount line
    // into one.
    static const std::map<std::string, std::pair<double, double>> sizes = {
        {"/", {500e9, 200e9}}, {"/home", {2e12, 0.1 * 2e12}}, {"/media/user/USB STICK", {64e9, 60e9}},
        {"/dev/shm", {8e9, 0.004 * 8e9}}};
    const auto it = sizes.find(root.Text());
    // The temporary folders of Computer_in_window are not in the table, so they get the 100 GB
    // default.
    const auto [total, free] = it == sizes.end() ? std::pair<double, double>{100e9, 50e9} : it->second;
    return {Str("L") + root, total, free};
}

// Counts the question before answering it, so that a test can tell a volume that was never asked
// from one that was asked and gave nothing.
Volume_probe_result Counting_probe(const Str& root) {
    {
        // The lock covers the counter alone; the answer comes from constant data and needs none.
        std::lock_guard<std::mutex> l(g_probe_lock);
        ++g_probe_calls[root.Text()];
    }
    return Fixture_probe_result(root);
}

int Probe_calls(const std::string& root) {
    std::lock_guard<std::mutex> l(g_probe_lock);
    // Looking up a root that was never probed inserts a zero for it, so even this read changes the
    // map and needs the lock.
    return g_probe_calls[root];
}

// The injected source and probe for one test, the system's again afterwards.
struct Fixture_volumes_in_use {
    // Takes over the global source and prober for as long as the object lives. The list is in
    // place and the old counts are gone before the functions are set, so a scan through them finds
    // this test's volumes and counts from zero.
    explicit Fixture_volumes_in_use(std::vector<std::string> lines = kMounts) {
        g_mounts = std::move(lines);
        {
            std::lock_guard<std::mutex> l(g_probe_lock);
            g_probe_calls.clear();
        }
        Set_computer_volume_source(Fixture_volumes);
        Set_computer_volume_prober(Counting_probe);
    }
    ~Fixture_volumes_in_use() {
        Set_computer_volume_source(nullptr);
        Set_computer_volume_prober(nullptr);
    }
};

// The mount points in row order, so that one comparison checks both which volumes are listed and
// where each one stands.
std::vector<std::string> Roots(const C_Computer& view) {
    std::vector<std::string> out;
    for (const St_disk__C_Computer& d : view.Drives) out.push_back(d.Root.Text());
    return out;
}

class Computer_view : public Shared_kestrel_test {
protected:
    // Each test gets its own copy of kMounts, so one that edits g_mounts leaves nothing behind for
    // the next.
    Fixture_volumes_in_use volumes;
    // A view of the window that is in no tab: it scans, but never lays the table out itself.
    Ref<C_Computer> New_view() { return C_Computer::Create(Ref_of(&W()), W().Table); }
};

// The view is put together by hand here instead of by Create, which already fills the rows. That
// way the very first scan happens inside Refresh_tick and its answer can be checked.
TEST_F(Computer_view, first_scan_lists_the_volumes_in_mount_order_with_their_types_and_answers_whether_a_row_changed) {
    const Ref<C_Computer> view = Make<C_Computer>();
    view->Main_window = Ref_of(&W());
    view->Table = W().Table;
    EXPECT_TRUE(view->Refresh_tick()) << "the rows came";
    EXPECT_EQ(Roots(*view), (std::vector<std::string>{"/", "/home", "/media/user/USB STICK", "/mnt/share",
                                                      "/media/iso", "/dev/shm"}));
    std::vector<int> types;
    for (const St_disk__C_Computer& d : view->Drives) types.push_back(d.Disk_type);
    // Row by row: the two ext4 disks are 3, the vfat stick 2, the nfs4 share 4, the iso9660 image
    // 5 and the tmpfs 6.
    EXPECT_EQ(types, (std::vector<int>{3, 3, 2, 4, 5, 6}));
    // A tick takes what a finished probe left, so the test waits for the worker first; without the
    // wait the tick could come too early and answer false.
    view->Finish_probe();
    EXPECT_TRUE(view->Refresh_tick()) << "the labels and sizes came";
    view->Finish_probe();
    EXPECT_FALSE(view->Refresh_tick()) << "the same rows: nothing to paint";
    EXPECT_EQ(view->Get_path(), kComputer_path);
    // Even with its own path emptied the view must name itself, not answer an empty path.
    view->Path = Str();
    EXPECT_EQ(view->Get_path(), kComputer_path);
    EXPECT_EQ(view->Tab_title(), "Computer");
    Ref_dispose_now(view);
}

// Changes the mounts under a view that has already scanned them, then checks that known rows keep
// their order, new ones are appended, and the cursor follows its volume instead of its row number.
TEST_F(Computer_view, a_new_mount_goes_to_the_end_and_an_unmounted_one_goes) {
    const Ref<C_Computer> view = New_view();
    // Mounted early in the table, yet shown last: rows keep their first order.
    g_mounts.insert(g_mounts.begin() + 1, "50 22 8:33 / /media/user/CARD rw - exfat /dev/sdc1 rw");
    // With the card inserted at index 1 the list reads /, CARD, /proc, /home, so index 3 is /home.
    g_mounts.erase(g_mounts.begin() + 3);  // /home
    // The share stands on row 3 at this point. Once /home has gone it moves up to row 2, and the
    // check below finds out whether the cursor moved with it.
    view->Select_drive(Str("/mnt/share"));
    EXPECT_TRUE(view->Refresh_tick());
    EXPECT_EQ(Roots(*view), (std::vector<std::string>{"/", "/media/user/USB STICK", "/mnt/share", "/media/iso",
                                                      "/dev/shm", "/media/user/CARD"}));
    EXPECT_EQ(view->Drives.Get(W().Table->Current_line()).Root, "/mnt/share") << "the cursor stays on its volume";
    // With no volumes left there is also no row for the cursor to stand on, and the tick has to
    // cope with that.
    g_mounts.clear();
    EXPECT_TRUE(view->Refresh_tick()) << "every row went";
    EXPECT_TRUE(view->Drives.Count() == 0);
    Ref_dispose_now(view);
}

TEST_F(Computer_view, labels_and_sizes_come_from_the_probe_which_never_asks_network_or_cd_volumes) {
    const Ref<C_Computer> view = New_view();
    // Two rounds of waiting and ticking: the first tick takes the labels and sizes, and the second
    // wait lets a probe begun by that tick end before the calls are counted.
    view->Finish_probe();
    view->Refresh_tick();
    view->Finish_probe();
    for (const St_disk__C_Computer& d : view->Drives) {
        const bool asked = d.Disk_type != kDrive_remote && d.Disk_type != kDrive_cdrom;
        SCOPED_TRACE(d.Root.Text());
        EXPECT_EQ(Probe_calls(d.Root.Text()) > 0, asked);
        // A volume that must not be asked has to keep the label and sizes of a default result, so
        // an invented figure fails as surely as a forbidden call does.
        const Volume_probe_result want = asked ? Fixture_probe_result(d.Root) : Volume_probe_result();
        EXPECT_EQ(d.Label, want.label);
        EXPECT_EQ(d.Total_bytes, want.total);
        EXPECT_EQ(d.Free_bytes, want.free);
    }
    // The loop checks only the rows it finds. This sum also catches a call for a share or CD
    // volume that is missing from the rows.
    EXPECT_EQ(Probe_calls("/mnt/share") + Probe_calls("/media/iso"), 0);
    Ref_dispose_now(view);
}

TEST_F(Computer_view, selection_by_text_and_by_root_compares_whole_mount_points) {
    const Ref<C_Computer> view = New_view();
    // The view is in no tab, so nothing else gives the table its lines, and without them there
    // would be no row to select.
    view->Setup_columns();
    struct Case {
        const char* text;
        int64_t row;  // -1: not found
    };
    // One trailing slash is forgiven, so "/home/" finds row 1, but "/home//" finds nothing. "/"
    // must still match as itself and not shrink to an empty name. A mere prefix such as "/hom" is
    // a miss.
    for (const Case& c : {Case{"/home", 1}, Case{"/home/", 1}, Case{"/", 0}, Case{"/media/iso/", 4},
                          Case{"/hom", -1}, Case{"/home//", -1}, Case{"", -1}}) {
        SCOPED_TRACE(c.text);
        // Row 2 is the answer to none of the cases, so a miss shows as a cursor that stayed and a
        // hit as one that moved.
        W().Table->Set_current_line(2);
        DynAStr names;
        names.Append(Str(c.text));
        EXPECT_EQ(view->Set_selection_text(names), c.row >= 0);
        EXPECT_EQ(W().Table->Current_line(), c.row >= 0 ? c.row : 2);
        EXPECT_TRUE(view->Current_drive.Empty());  // restoring a selection chooses no volume
    }
    // Every root begins with "/": only the whole root picks the row.
    view->Select_drive("/mnt/share");
    EXPECT_EQ(W().Table->Current_line(), 3);
    EXPECT_EQ(view->Current_drive, "/mnt/share");
    // Select_drive is stricter than Set_selection_text: here the trailing slash is a miss too. A
    // miss must leave both the row and the chosen volume as they were.
    for (const char* miss : {"/mnt/share/", "/mnt", ""}) {
        view->Select_drive(miss);
        EXPECT_EQ(W().Table->Current_line(), 3) << miss;
        EXPECT_EQ(view->Current_drive, "/mnt/share");
    }
    Ref_dispose_now(view);
}

TEST_F(Computer_view, only_the_level_up_button_is_disabled_and_there_is_no_filter_bar) {
    const Ref<C_Computer> view = New_view();
    // The names are compared with their case, so "level_up" counts as another, enabled control.
    for (const char* name : {"LEVEL_UP", "HISTORY_BACK", "FAVORITES", "level_up", ""})
        EXPECT_EQ(view->Is_control_disabled(Str(name)), std::string(name) == "LEVEL_UP") << name;
    EXPECT_FALSE(view->Shows_filter_bar());
    EXPECT_FALSE(view->Uses_table_painting());
    // One for each fixture volume that is left once /proc is filtered out.
    EXPECT_EQ(view->Shown_count(), 6);
    Ref_dispose_now(view);
}

// A row is 24 points at zoom 1, so 1.5 gives 36. At 0.5 the plain product would be 12, and the
// floor of 22 takes over.
TEST_F(Computer_view, zoom_one_and_a_half_gives_rows_of_36_points_and_a_small_zoom_keeps_two_readable_lines) {
    const Ref<C_Computer> view = New_view();
    W().Set_scale(1.5);
    view->Setup_columns();
    EXPECT_DOUBLE_EQ(W().Table->Line_height(), 36);
    EXPECT_EQ(W().Table->Line_count(), 6);
    W().Set_scale(0.5);
    view->Setup_columns();
    EXPECT_DOUBLE_EQ(W().Table->Line_height(), 22);
    // The scale belongs to the window and not to the view, so disposing of the view would not undo
    // it.
    W().Set_scale(1.0);
    Ref_dispose_now(view);
}

// The large print is the biggest whole size whose line fits the row: with lines of 1.2 times the
// size, 24 points allow 20, and 22 allow 18 (18.33 cut down). The small print must fit twice with
// gaps: at 36 points, two lines of 13 take 31.2 and leave 4.8 for three gaps.
TEST(Computer_rules, row_fonts_fill_the_row_and_keep_the_two_small_lines_apart_and_readable) {
    // Lines 1.2 times as high as the print's size.
    const auto line = [](double points) { return 1.2 * points; };
    struct Case {
        double h, root, text;
    };
    for (const Case& c : {Case{24, 20, 8}, Case{36, 30, 13}, Case{22, 18, 7}, Case{12, 10, 7}, Case{96, 80, 35}}) {
        const kx_computer::Row_fonts f = kx_computer::Row_fonts_for(c.h, line, line);
        EXPECT_DOUBLE_EQ(f.root, c.root) << c.h;
        EXPECT_DOUBLE_EQ(f.text, c.text) << c.h;
        EXPECT_DOUBLE_EQ(f.line, line(f.text));
        // The row of 12 points is below the least row height of 22. There the small print stops at
        // 7 points, whose two lines need 16.8, so they can't fit and the check leaves that case
        // out.
        if (c.h >= kx_computer::Row_height_for(0.2)) {
            EXPECT_LE(2 * f.line + 3 * f.gap, c.h) << c.h;
        }
    }
    EXPECT_DOUBLE_EQ(kx_computer::Row_height_for(1), 24);
    EXPECT_DOUBLE_EQ(kx_computer::Row_height_for(0.2), 22);
}

// ---- Window-free rules

TEST(Computer_rules, bar_length_grows_with_the_volume_size) {
    struct Case {
        const char* name;
        double total;
        double factor;
    };
    for (const Case& c : {Case{"256 MB card", 256.0 * 1024 * 1024, 0.25}, Case{"64 GB stick", 64e9, 0.5},
                          Case{"500 GB disk", 500e9, 0.75}, Case{"4 TB disk", 4e12, 1.0},
                          Case{"just under 500 MB", 499999999, 0.25}, Case{"500 MB", 500e6, 0.5}})
        EXPECT_DOUBLE_EQ(kx_computer::Bar_factor(c.total), c.factor) << c.name;
}

// Colour values carry red in the lowest byte, so 0xFF0000FF is red and 0xFF3399FF orange. The
// fuller the volume, the stronger the warning: at half free the bar keeps the colour of its volume
// type, and at 3 % it is orange.
TEST(Computer_rules, used_part_colour_and_free_share_follow_the_free_fraction) {
    const int64_t type = kx_computer::Type_color(kDrive_fixed);
    struct Case {
        double free_share;
        int64_t color;
        const char* ending;
    };
    for (const Case& c : {Case{0.10, Color_value(0xFF008080), "(10%)"}, Case{0.005, Color_value(0xFF0000FF), "(0%)"},
                          Case{0.03, Color_value(0xFF3399FF), "(3%)"}, Case{0.50, type, "(50%)"}}) {
        SCOPED_TRACE(c.ending);
        EXPECT_EQ(kx_computer::Used_color(c.free_share, type), c.color);
        // The same share, turned into bytes of a volume of 1e12, goes through the text rule, so
        // colour and percentage are checked for one state. A share of 0.5 % reads as 0 %.
        const std::string text = kx_computer::Free_text(c.free_share * 1e12, 1e12).Text();
        EXPECT_TRUE(text.starts_with("Free: ")) << text;
        EXPECT_TRUE(text.ends_with(c.ending)) << text;
    }
    // A volume whose size could not be read: 0 %, not a division by zero.
    EXPECT_EQ(kx_computer::Free_text(0, 0), "Free: 0 Bytes (0%)");
}

// Units go in steps of 1024: 1536 bytes are 1.5 KBytes. Decimals beyond the second are cut off and
// not rounded: 4e12 bytes are 3.637 TBytes and read 3.63.
TEST(Computer_rules, size_texts_keep_the_number_and_name_the_unit) {
    struct Case {
        double bytes;
        const char* text;
    };
    for (const Case& c : {Case{512, "512 Bytes"}, Case{1536, "1.5 KBytes"}, Case{5.5 * 1024 * 1024, "5.5 MBytes"},
                          Case{100e9, "93.13 GBytes"}, Case{4e12, "3.63 TBytes"}})
        EXPECT_EQ(kx_computer::Size_text_units(c.bytes), c.text);
}

TEST(Computer_rules, captions_show_the_last_name_then_label_or_kind_and_the_mount_point) {
    St_disk__C_Computer root;
    root.Root = "/";
    root.Label = "system";
    root.Disk_type = kDrive_fixed;
    EXPECT_EQ(kx_computer::Root_caption(root.Root), "/");
    EXPECT_EQ(kx_computer::Label_caption(root), "[system]");  // the mount point is the large text already
    EXPECT_EQ(kx_computer::Status_text(root), "/ FIXED DRIVE [system]");
    St_disk__C_Computer stick;
    stick.Root = "/media/user/USB STICK";
    stick.Disk_type = kDrive_removable;
    EXPECT_EQ(kx_computer::Root_caption(stick.Root), "USB STICK");
    EXPECT_EQ(kx_computer::Label_caption(stick), "/media/user/USB STICK");  // no label read yet
    stick.Label = "KINGSTON";
    EXPECT_EQ(kx_computer::Label_caption(stick), "[KINGSTON] /media/user/USB STICK");
    EXPECT_EQ(kx_computer::Status_text(stick), "/media/user/USB STICK REMOVABLE [KINGSTON]");
    St_disk__C_Computer share;
    share.Root = "/mnt/share";
    share.Disk_type = kDrive_remote;
    // Set on purpose: a network volume shows its kind in place of a label, so this text must turn
    // up in neither caption nor status.
    share.Label = "never shown";
    EXPECT_EQ(kx_computer::Label_caption(share), "<Network-disk> /mnt/share");
    EXPECT_EQ(kx_computer::Status_text(share), "/mnt/share REMOTE DISK");
    share.Disk_type = kDrive_cdrom;
    EXPECT_EQ(kx_computer::Label_caption(share), "<Compact-disk> /mnt/share");
}

// Each menu line is a command, a colon and the caption, with the shortcut after a tab; a lone "-"
// is a separator. The flag adds the listing commands, and a mount point that is not empty adds a
// separator and the eject line, each independent of the other.
TEST(Computer_rules, the_volume_menu_offers_listing_with_a_current_line_and_eject_for_a_removable_volume) {
    const std::string common =
        "OPEN_NEW:Open in new tab\r\n-\r\nMY_DOC:Open My Documents\tCtrl-D\r\nRECYCLE:Open Recycle Bin\tCtrl-B\r\n"
        "HOME:Open Homework directory\tCtrl-Alt-H\r\nAUTO:Open Autostart directory\tCtrl-Alt-A\r\n";
    const std::string listing = "LISTCAT:Catalog to text list\r\nVIEWTREE:View tree of directories\r\n";
    EXPECT_EQ(kx_computer::Drive_menu_text(false, Str()).Text(), common);
    EXPECT_EQ(kx_computer::Drive_menu_text(true, Str()).Text(), common + listing);
    EXPECT_EQ(kx_computer::Drive_menu_text(true, "/media/user/USB STICK").Text(),
              common + listing + "-\r\nEJECT:Eject drive /media/user/USB STICK\r\n");
    // A line end in a mount point can't make items of its own.
    EXPECT_EQ(kx_computer::Drive_menu_text(false, "/media/a\r\nEJECT:x").Text(),
              common + "-\r\nEJECT:Eject drive /media/a??EJECT:x\r\n");
}

// The turn is cut to whole rows and its sign reversed: 2.7 gives -2. A turn of less than one row
// still moves one, so 0.4 gives -1 and -0.2 gives 1, but no turn at all moves nothing.
TEST(Computer_rules, the_wheel_scrolls_at_least_one_row_against_its_turn) {
    struct Case {
        double delta;
        int64_t rows;
    };
    for (const Case& c : {Case{0.4, -1}, Case{-3, 3}, Case{-0.2, 1}, Case{2.7, -2}, Case{0, 0}})
        EXPECT_EQ(kx_computer::Wheel_rows(c.delta), c.rows) << c.delta;
}

// ---- In a started window

// The Computer view in the active tab, over volumes that are real folders.
struct Computer_in_window {
    // The order of these members matters. The mount lines are built from the path of disks, so
    // disks must exist before volumes; at the end the view is let go first, and the system's
    // source is back before the folders go.
    Started s;
    Temp_dir disks;
    Fixture_volumes_in_use volumes;
    Ref<C_Computer> view;
    Computer_in_window()
        : volumes({"22 1 8:1 / " + disks.Path() + "/one rw - ext4 /dev/sda1 rw",
                   "23 22 8:17 / " + disks.Path() + "/stick rw - vfat /dev/sdb1 rw",
                   "24 22 0:50 / " + disks.Path() + "/share rw - nfs4 server:/export rw"}) {
        // The folders must exist before a test opens a volume, since the opened tab shows the real
        // folder behind it.
        for (const char* d : {"one/a", "stick", "share"}) std::filesystem::create_directories(disks.Path() + "/" + d);
        k().Open_in_place(Str(kComputer_path));
        k().Refresh_tick_step();  // the window's timer: the view lays the table out for its rows
        view = Ref_cast<C_Computer>(k().Current_content());
    }
    C_Kestrel& k() { return s.k(); }
    // The index is also the row number, because the mount lines are given in this order.
    std::string Root(int i) { return disks.Path() + "/" + (i == 0 ? "one" : i == 1 ? "stick" : "share"); }
    bool Key(int64_t code) {
        // Only the key code is set. The modifiers stay as the test left them in key_info, which is
        // how a test tries a key with Ctrl held.
        k().key_info.key_code = code;
        return view->Key_down();
    }
};

// At rest the window's ticks paint nothing: neither the list nor the status
// line, until a volume's figures change as shown.
Volume_probe_result Nearly_full_probe(const Str& root);

TEST(Computer_window, ticks_at_rest_paint_nothing_until_a_shown_figure_changes) {
    Computer_in_window w;
    w.view->Finish_probe();
    w.k().Refresh_tick_step();
    // The first figures have just come and asked for a paint. It has to be done with here, or the
    // loop below would see that request and take it for a new one.
    w.k().Process_messages();
    const auto painting = [&] { return w.k().Table->Repaint_requested != 0 || w.k().Status_box->Repaint_requested != 0; };
    for (int i = 0; i < 3; ++i) {
        w.view->Finish_probe();
        w.k().Refresh_tick_step();
        EXPECT_FALSE(painting()) << "tick " << i;
        w.k().Process_messages();
    }
    Set_computer_volume_prober(Nearly_full_probe);
    // This still waits for a probe that the last tick began with the old prober. The next tick
    // takes those unchanged figures and starts one with the new prober, so the change needs a
    // second wait and tick to arrive.
    w.view->Finish_probe();
    w.k().Refresh_tick_step();  // starts the new probe
    w.view->Finish_probe();
    w.k().Refresh_tick_step();
    EXPECT_TRUE(w.k().Table->Repaint_requested != 0) << "the bars changed";
}

// The codes are the usual virtual keys: 13 Enter, 38 up, 40 down, 65 the letter A. A result of
// true means the view took the key, and false leaves it to the window.
TEST(Computer_window, keys_move_between_volumes_and_are_consumed_at_the_ends) {
    Computer_in_window w;
    ASSERT_FALSE(w.view.Is_null());
    C_Kestrel& k = w.k();
    EXPECT_EQ(k.Table->Line_count(), 3);
    // No current row: Enter has nothing to open, and the first press of the down key lands on row
    // 0.
    k.Table->Set_current_line(-1);
    EXPECT_FALSE(w.Key(13)) << "Enter without a volume is the window's";
    EXPECT_TRUE(w.Key(40));
    EXPECT_EQ(k.Table->Current_line(), 0);
    EXPECT_EQ(w.view->Current_drive.Text(), w.Root(0));
    EXPECT_TRUE(w.Key(38));  // first row: nothing moves, the key is still taken
    EXPECT_EQ(k.Table->Current_line(), 0);
    // From row 0 two presses reach row 2, the last of three; the third must stay there and still
    // be taken.
    EXPECT_TRUE(w.Key(40));
    EXPECT_TRUE(w.Key(40));
    EXPECT_TRUE(w.Key(40));  // last row
    EXPECT_EQ(k.Table->Current_line(), 2);
    EXPECT_EQ(w.view->Current_drive.Text(), w.Root(2));
    k.key_info.ctrl = 1;
    EXPECT_FALSE(w.Key(38)) << "keys with a modifier are not the view's";
    k.key_info.ctrl = 0;
    EXPECT_EQ(k.Table->Current_line(), 2);
    EXPECT_FALSE(w.Key(65));
}

TEST(Computer_window, enter_and_double_click_open_in_place_and_back_returns_to_the_computer_view) {
    Computer_in_window w;
    C_Kestrel& k = w.k();
    const int64_t tabs = k.Tabs->Item_count();
    w.view->Select_drive(Str(w.Root(0)));
    EXPECT_TRUE(w.Key(13));
    // The mount point has no slash at its end, but the path of an opened folder does.
    EXPECT_EQ(k.Current_content()->Get_path().Text(), w.Root(0) + "/");
    EXPECT_EQ(k.Tabs->Item_count(), tabs);
    // This refers to a list inside the current content, so it is read before History_back puts
    // other content in its place.
    const History_list& back = k.Current_content()->History_back;
    ASSERT_GE(back.Count(), 1);
    EXPECT_EQ(back.Get(back.Count() - 1).Path, kComputer_path);
    k.History_back();
    EXPECT_EQ(k.Current_content()->Get_path(), kComputer_path);
    // Fetched again from the tab, as going back need not bring back the object that w.view holds.
    const Ref<C_Computer> again = Ref_cast<C_Computer>(k.Current_content());
    ASSERT_FALSE(again.Is_null());
    again->Select_drive(Str(w.Root(1)));
    // The point is a default one, and still the second volume must open: what counts is the
    // selected volume.
    EXPECT_TRUE(again->Double_click(St_point()));
    EXPECT_EQ(k.Current_content()->Get_path().Text(), w.Root(1) + "/");
    EXPECT_EQ(k.Tabs->Item_count(), tabs);
}

// Opening in a new tab must add exactly one tab, right after the Computer tab, and make it the
// active one, while the old tab keeps the very same view object.
TEST(Computer_window, the_middle_button_and_open_new_open_a_new_tab_and_the_view_stays) {
    Computer_in_window w;
    C_Kestrel& k = w.k();
    const int64_t tabs = k.Tabs->Item_count();
    const int64_t computer_tab = k.Tabs->Active;
    // A press on the second row picks it; the release of the middle button opens it.
    const St_rect bounds = k.Table->Bounds();
    // One and a half line heights down is the middle of the second row. The last argument is the
    // button, 3 for the middle one.
    w.view->Mouse_down(Point_make(bounds.x + 10, bounds.y + k.Table->Line_height() * 1.5), 3);
    EXPECT_EQ(w.view->Current_drive.Text(), w.Root(1));
    w.view->Mouse_up(Point_make(bounds.x + 10, bounds.y + k.Table->Line_height() * 1.5), 3);
    EXPECT_EQ(k.Tabs->Item_count(), tabs + 1);
    EXPECT_EQ(k.Current_content()->Get_path().Text(), w.Root(1) + "/");
    EXPECT_EQ(k.Tabs->Active, computer_tab + 1);
    EXPECT_EQ(Ref_cast<C_Prototype>(k.Tabs->Objects.Get(computer_tab)).Lock().Get(), w.view.Get());
    // A press below the last row picks nothing.
    k.Select_tab(computer_tab);
    // There are three rows, so three and a half line heights down is below the last one.
    w.view->Mouse_down(Point_make(bounds.x + 10, bounds.y + k.Table->Line_height() * 3.5), 1);
    EXPECT_EQ(w.view->Current_drive.Text(), w.Root(1));
    w.view->Select_drive(Str(w.Root(0)));
    w.view->Do_command("OPEN_NEW");
    EXPECT_EQ(k.Tabs->Item_count(), tabs + 2);
    EXPECT_EQ(k.Current_content()->Get_path().Text(), w.Root(0) + "/");
}

TEST(Computer_window, space_shows_the_volume_menu_whose_choice_comes_back_as_a_command) {
    Computer_in_window w;
    C_Kestrel& k = w.k();
    const int64_t tabs = k.Tabs->Item_count();
    w.view->Select_drive(Str(w.Root(2)));
    // The answer has to be set before the key, since the menu is shown while the key is handled.
    // It is cleared afterwards so that no later menu is answered by it.
    w.s.f->screen->preset_popup_answer = "OPEN_NEW";
    EXPECT_TRUE(w.Key(32));
    // The choice is not carried out inside the key press: it waits as a pending command until the
    // window runs it here.
    k.Run_pending_command();
    w.s.f->screen->preset_popup_answer = Str();
    EXPECT_EQ(k.Tabs->Item_count(), tabs + 1);
    EXPECT_EQ(k.Current_content()->Get_path().Text(), w.Root(2) + "/");
}

TEST(Computer_window, the_folder_commands_open_their_folders_in_tabs) {
    Computer_in_window w;
    C_Kestrel& k = w.k();
    const std::string home = w.s.home.Path() + "/";
    const std::string autostart = std::string(getenv("XDG_CONFIG_HOME")) + "/autostart/";
    const struct {
        const char* command;
        std::string path;
    } rows[] = {
        {"MY_DOC", home + "Documents/"},
        {"HOME", home},  // no desktop folder: home
        {"AUTO", autostart},
        {"RECYCLE", Trash_files_folder().Text()},
    };
    for (const auto& row : rows) {
        // Each command leaves its folder as the current content, so every row starts from the
        // first tab again.
        k.Select_tab(0);
        w.view->Do_command(Str(row.command));
        EXPECT_EQ(k.Current_content()->Get_path().Text(), row.path) << row.command;
    }
}

TEST(Computer_window, eject_shows_why_it_failed_in_red) {
    Computer_in_window w;
    C_Kestrel& k = w.k();
    // No volume chosen yet: nothing to eject, and the status line says so.
    w.view->Do_command("EJECT");
    // The eject runs as a job; the tick after its end reports.
    ASSERT_TRUE(w.view->Disk_work.Wait_ended(kx_test::kHang_guard_ms));
    w.view->Refresh_tick();
    EXPECT_NE(k.Status_text.Text().find("No volume holds"), std::string::npos) << k.Status_text.Text();
    EXPECT_EQ(k.Status_color, Color_value(0xFF0000FF));
    // A real device with a stand-in udisksctl that refuses: its own reason is shown.
    Str device_root;
    // Looks through the real mounts, not the fixture's, and keeps the last one whose source is a
    // device. Nothing is unmounted, because the udisksctl found first on PATH below only prints an
    // error and fails.
    for (const Volume_info& v : Volume_list())
        if (v.source.View().starts_with("/dev/")) device_root = v.mount_point;
    if (device_root.Empty()) GTEST_SKIP() << "no mounted block device to name in the eject";
    Temp_dir bin;
    bin.Write("udisksctl", "#!/bin/sh\necho \"Error unmounting: target is busy\" >&2\nexit 1\n");
    std::filesystem::permissions(bin.Path() + "/udisksctl", std::filesystem::perms::owner_all);
    // Kept as a copy, since the pointer from getenv may no longer hold after setenv.
    const std::string old_path = std::getenv("PATH");
    setenv("PATH", (bin.Path() + ":" + old_path).c_str(), 1);
    // Select_drive finds only volumes that have a row, so the real mount point joins the fixture
    // lines, and the tick turns it into one.
    g_mounts.push_back("30 22 8:1 / " + device_root.Text() + " rw - ext4 /dev/sda1 rw");
    w.view->Refresh_tick();
    w.view->Select_drive(device_root);
    w.view->Do_command("EJECT");
    // The job must have ended before PATH is put back, or it could look up udisksctl on the user's
    // own path.
    ASSERT_TRUE(w.view->Disk_work.Wait_ended(kx_test::kHang_guard_ms));
    w.view->Refresh_tick();
    setenv("PATH", old_path.c_str(), 1);
    EXPECT_NE(k.Status_text.Text().find("target is busy"), std::string::npos) << k.Status_text.Text();
    EXPECT_EQ(k.Status_color, Color_value(0xFF0000FF));
}

// ---- A start as a user's

// No stored session: the start has nothing to bring back.
void Forget_sessions() {
    const Ref<C_Config> root = C_Config::Open_write(C_Kestrel::Settings_root_name(), false, Str());
    // The names are gathered first and deleted afterwards, so the list being walked is not the one
    // that changes.
    DynAStr names;
    root->Value_names(names);
    for (const Str& name : names)
        if (name.View().starts_with("session ")) root->Delete_value(name);
}

TEST(Computer_start, a_start_without_a_session_opens_the_one_computer_tab_listing_this_machine) {
    Forget_sessions();
    Kestrel_fixture f(true);
    C_Kestrel& k = *f.window;
    ASSERT_EQ(k.Tabs->Item_count(), 1);
    EXPECT_EQ(k.Tabs->Captions.Get(0), "Computer");
    EXPECT_EQ(k.Address_edit->Text(), kComputer_path);
    EXPECT_FALSE(k.Split_view_on());
    const Ref<C_Computer> view = Ref_cast<C_Computer>(k.Current_content());
    ASSERT_FALSE(view.Is_null());
    k.Refresh_tick_step();
    std::vector<std::string> roots = Roots(*view);
    // No fixture volumes are in use here, so the rows are this machine's own. The root mount is
    // the one that can be counted on everywhere.
    EXPECT_NE(std::find(roots.begin(), roots.end(), "/"), roots.end());
    EXPECT_EQ(k.Table->Line_count(), view->Drives.Count());
}

// ---- Pictures

// Every volume nearly full, so each bar's used part is red or orange: colours
// no text of the fixture is drawn in.
Volume_probe_result Nearly_full_probe(const Str& root) {
    // A free share of 0.03 falls in the orange band and the 0.004 of /home in the red one, so both
    // warning colours appear in the picture. The long label gives the columns a text that presses
    // against its neighbours.
    const double total = root == "/" ? 500e9 : 64e9;
    return {Str("Label of ") + root + " with a long name", total, total * (root == "/home" ? 0.004 : 0.03)};
}

// The texts one paint of a painted control drew (by default the main list).
std::vector<Testing_text_drawn> Table_texts(C_Kestrel& k, const Ref<C_Paintbox>& box = Ref<C_Paintbox>()) {
    // A null box stands for the main list.
    const Ref<C_Paintbox> painted = box.Is_null() ? Ref<C_Paintbox>(k.Table) : box;
    Testing_text_probe_start();
    painted->Invalidate();
    k.Process_messages();
    std::vector<Testing_text_drawn> out;
    // Other controls may paint while the messages are handled, so only texts drawn on this
    // control's own bitmap count. Empty texts have no box to compare and are left out.
    for (Testing_text_drawn& t : Testing_text_probe_stop())
        if (t.bitmap == painted->Native_offscreen_bitmap() && !t.text.empty()) out.push_back(std::move(t));
    return out;
}

// A volume whose size comes late: its probe waits until the test opens the gate.
std::atomic<bool> g_probe_gate_open{true};
Volume_probe_result Gated_probe(const Str& root) {
    // Holds the probe's worker, not the window, so the window keeps painting while the sizes are
    // unknown.
    kx_test::Wait_until([&] { return g_probe_gate_open.load(); });
    return Fixture_probe_result(root);
}

// A start-up message (a damaged data file, told by the refresh timer) holds
// the window's ticks while it is up, and with them the volumes' sizes: those
// not known yet say so rather than 0 Bytes, and show once the ticks take them.
TEST(Computer_start, sizes_not_known_yet_say_unknown_under_the_start_up_message_then_show) {
    Forget_sessions();
    Fixture_volumes_in_use volumes;
    // The gate is shut and the prober set before the window is made, so that already the first
    // probe of the start has to wait.
    g_probe_gate_open = false;
    Set_computer_volume_prober(Gated_probe);
    struct Open_gate {
        // A failed ASSERT leaves the test early; the gate is global and must not stay shut for
        // whatever runs next.
        ~Open_gate() { g_probe_gate_open = true; }
    } open_at_end;
    Kestrel_fixture f(true);
    C_Kestrel& k = *f.window;
    f.Resize(640, 300);
    const Ref<C_Computer> view = Ref_cast<C_Computer>(k.Current_content());
    ASSERT_FALSE(view.Is_null());
    f.screen->quiet = 0;  // the message is a real box, over the window
    Data_file_problem_note(Test_home() + "/.local/share/Kestrel/Colors.kcf", "The file is damaged.");
    // Paints the list anew and picks the lines that tell a volume's total size, the ones that read
    // "unknown" until a probe has answered.
    auto figures = [&] {
        std::vector<std::string> out;
        for (const Testing_text_drawn& t : Table_texts(k))
            if (t.text.starts_with("Total")) out.push_back(t.text);
        return out;
    };
    std::vector<std::string> under_message;
    bool message_up = false;
    {
        // On_timer does not return while the message is up, so the look at the window has to come
        // from a timer set beforehand. It fires inside the message's own loop, takes the texts and
        // the picture, and then closes the message so that On_timer can end.
        const Testing_timer look(100, [&] {
            under_message = figures();
            std::filesystem::create_directories(KX_RENDER_DIR);
            EXPECT_TRUE(C_QX9_form::Grab_to_png(k.native_handle, Str(KX_RENDER_DIR "/computer_under_start_up_message.png")));
            message_up = Testing_close_modal();
        });
        k.event_sender = k.Timer_refresh;  // the refresh timer's tick, which tells the problem
        k.On_timer();
    }
    ASSERT_TRUE(message_up) << "no start-up message";
    // Without any figure the loop below would check nothing and pass.
    ASSERT_FALSE(under_message.empty());
    for (const std::string& t : under_message) {
        EXPECT_EQ(t.find("0 Bytes"), std::string::npos) << t;
        EXPECT_NE(t.find("unknown"), std::string::npos) << t;
    }
    // The probes answer; the window's own ticks take the sizes.
    g_probe_gate_open = true;
    // Pumping messages lets the window's real timer run, so no tick is called by hand. The count
    // is tested first because Get(0) needs a row; row 0 is "/", which gets 500e9 bytes.
    kx_test::Wait_until([&] { return view->Drives.Count() == 0 || view->Drives.Get(0).Total_bytes > 0; }, [&] {
        k.Process_messages();
    });
    const std::vector<std::string> known = figures();
    const std::string root_total = "Total: " + kx_computer::Size_text_units(500e9).Text();
    EXPECT_TRUE(std::any_of(known.begin(), known.end(), [&](const std::string& t) { return t.starts_with(root_total); }))
        << (known.empty() ? "" : known[0]);
    for (const std::string& t : known) EXPECT_EQ(t.find("unknown"), std::string::npos) << t;
}

TEST(Computer_render, bars_and_texts_stand_in_columns_that_never_meet_at_every_zoom_and_no_print_is_too_small) {
    Forget_sessions();
    Fixture_volumes_in_use volumes;
    // Replaces the prober that volumes has just set; the destructor of volumes puts the system's
    // back all the same.
    Set_computer_volume_prober(Nearly_full_probe);
    Kestrel_fixture f(true);
    C_Kestrel& k = *f.window;
    const Ref<C_Computer> view = Ref_cast<C_Computer>(k.Current_content());
    ASSERT_FALSE(view.Is_null());
    view->Finish_probe();
    view->Refresh_tick();
    view->Select_drive("/home");
    const uint32_t bar_fills[] = {0xFF0000, 0xFF9933};  // 0xRRGGBB
    const int64_t least = Points_to_pixels(kx_computer::kLeast_text_points);
    for (const double zoom : {0.2, 0.5, 1.0, 1.5, 2.0, 3.0}) {
        for (const double width : {640.0, 330.0}) {
            SCOPED_TRACE("zoom " + std::to_string(zoom) + ", width " + std::to_string(width));
            f.Resize(width, 420);
            k.Set_scale(zoom);
            // Columns depend on both width and zoom, so they are laid out again after each change
            // and before the paint that is measured.
            view->Setup_columns();
            // Up to zoom 1.5 at least 16 texts are expected: six names, six labels and one figure
            // for each of the four volumes that have sizes. Larger rows leave some volumes out of
            // sight, so six are enough there.
            const std::vector<Testing_text_drawn> texts = Table_texts(k);
            // A name and a label per volume, figures where it has sizes (tall rows run out of sight).
            ASSERT_GE(texts.size(), zoom <= 1.5 ? 6u * 2 + 4 : 6u);
            // The status line's volume text shrinks with the zoom down to the least print.
            const std::vector<Testing_text_drawn> status = Table_texts(k, k.Status_box);
            EXPECT_FALSE(status.empty());
            for (const Testing_text_drawn& t : status) EXPECT_GE(t.height, least - 1) << "status line: " << t.text;
            int bar_pixels = 0;
            const Bitmap_id picture = k.Table->Native_offscreen_bitmap();
            for (size_t i = 0; i < texts.size(); ++i) {
                const Testing_text_drawn& a = texts[i];
                // Point sizes are whole: the line of the least print may be a pixel short of it.
                EXPECT_GE(a.height, least - 1) << a.text;
                for (size_t j = i + 1; j < texts.size(); ++j) {
                    const Testing_text_drawn& b = texts[j];
                    // The smaller right edge minus the larger left edge is the shared width, zero
                    // or less when the boxes are apart. A box from 0 to 50 and one starting at 49
                    // share one pixel, which is let pass. Texts meet only if they overlap by more
                    // than that both across and down.
                    const int across = std::min(a.x + a.width, b.x + b.width) - std::max(a.x, b.x);
                    const int down = std::min(a.y + a.height, b.y + b.height) - std::max(a.y, b.y);
                    EXPECT_FALSE(across > 1 && down > 1) << "\"" << a.text << "\" meets \"" << b.text << "\"";
                }
                // No bar in a text's box.
                for (int y = a.y; y < a.y + a.height; ++y)
                    for (int x = a.x; x < a.x + a.width; ++x) {
                        // The mask drops alpha, as the fills to compare with are given without it.
                        const uint32_t argb = C_QX9_drawing::Bitmap_pixel(picture, x, y) & 0xFFFFFFu;
                        EXPECT_FALSE(argb == bar_fills[0] || argb == bar_fills[1])
                            << "a bar in \"" << a.text << "\" at " << x << "," << y;
                        // One stray bar would fail for each of its pixels, so the test ends at the
                        // first.
                        if (argb == bar_fills[0] || argb == bar_fills[1]) return;
                    }
            }
            // The bars are there where the figures leave room for them.
            const int64_t h = Points_to_pixels(k.Table->Line_height());
            for (int64_t y = 0; y < 6 * h; ++y)
                for (int64_t x = 0; x < Points_to_pixels(width) - 20; ++x) {
                    const uint32_t argb = C_QX9_drawing::Bitmap_pixel(picture, x, y) & 0xFFFFFFu;
                    bar_pixels += argb == bar_fills[0] || argb == bar_fills[1];
                }
            // In a narrow window or at a high zoom the figures may leave the bars no room, so bars
            // are demanded only where there is enough.
            if (width == 640.0 && zoom <= 1.5) {
                EXPECT_GT(bar_pixels, 0);
            }
            if (zoom == 1.0 && width == 640.0) {
                // Every text reads on what it stands on, in either theme.
                for (const bool dark : {false, true}) {
                    // The list is painted again after the switch, since the texts recorded above
                    // carry the colours of the earlier theme.
                    k.Set_dark_theme(dark);
                    std::vector<Testing_text_drawn> texts = Table_texts(k);
                    const std::vector<Testing_text_drawn> status = Table_texts(k, k.Status_box);
                    EXPECT_FALSE(status.empty());
                    texts.insert(texts.end(), status.begin(), status.end());
                    for (const Testing_text_drawn& t : texts) {
                        const auto value = [](uint32_t rgb) {
                            // The recorded colours have red in the high byte and Color_value wants
                            // it in the low one, so the two outer bytes change places: 0xFF9933
                            // becomes 0xFF3399FF.
                            return Color_value(0xFF000000u | ((rgb & 0xFF) << 16) | (rgb & 0xFF00) | ((rgb >> 16) & 0xFF));
                        };
                        EXPECT_GE(kx_theme::Contrast_ratio(value(t.color), value(t.ground)), kx_theme::kReadable_contrast)
                            << (dark ? "dark \"" : "light \"") << t.text << "\"";
                    }
                }
                // Back to light before the picture is taken, and for the zooms still to come.
                k.Set_dark_theme(false);
                std::filesystem::create_directories(KX_RENDER_DIR);
                EXPECT_TRUE(C_QX9_form::Grab_to_png(k.native_handle, std::string(KX_RENDER_DIR) + "/computer_columns.png"));
            }
        }
    }
    k.Set_scale(1.0);
}

// Only the writing of the two pictures is checked here; how they look is left to a person.
TEST(Computer_render, the_computer_tab_over_the_fixture_volumes_light_and_dark) {
    Forget_sessions();
    Fixture_volumes_in_use volumes;
    Kestrel_fixture f(true);
    f.Resize(640, 300);
    C_Kestrel& k = *f.window;
    const Ref<C_Computer> view = Ref_cast<C_Computer>(k.Current_content());
    ASSERT_FALSE(view.Is_null());
    view->Finish_probe();
    view->Refresh_tick();
    view->Setup_columns();
    view->Select_drive("/home");
    std::filesystem::create_directories(KX_RENDER_DIR);
    for (const bool dark : {false, true}) {
        k.Set_dark_theme(dark);
        // Both controls are asked to paint and the messages handled before the picture is taken,
        // or it could still show the theme before.
        k.Table->Invalidate();
        k.Status_box->Invalidate();
        k.Process_messages();
        const std::string name = std::string(KX_RENDER_DIR) + (dark ? "/computer_dark.png" : "/computer_light.png");
        EXPECT_TRUE(C_QX9_form::Grab_to_png(k.native_handle, name));
    }
}

}  // namespace
