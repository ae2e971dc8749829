// Volumes stand where drives stood: the mounts of /proc/self/mountinfo, less
// pseudo file systems and repeated mounts of one device. A "drive of a path"
// is the volume that holds the path.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/arrays.h"
#include "runtime/str.h"

struct stat;

// Drive type codes, the system's numbering.
constexpr uint8_t kDrive_unknown = 0;
constexpr uint8_t kDrive_no_root_dir = 1;
constexpr uint8_t kDrive_removable = 2;
constexpr uint8_t kDrive_fixed = 3;
constexpr uint8_t kDrive_remote = 4;
constexpr uint8_t kDrive_cdrom = 5;
constexpr uint8_t kDrive_ramdisk = 6;

struct Volume_info {
    Str mount_point;
    Str source;   // the mounted device or remote name ("/dev/sda1", "server:/export")
    Str fs_type;  // "ext4", "vfat", "nfs4" ...
    Str options;  // the file system's own options (overlay's layers ...)
    uint32_t dev_major = 0;
    uint32_t dev_minor = 0;
};

// One line of mountinfo, or false when it is malformed. Mount points and
// sources come back with the kernel's octal escapes (\040 ...) decoded.
bool Mountinfo_parse_line(std::string_view line, Volume_info& out);
// The type code for a mount (network, CD, RAM, removable by sysfs, fixed);
// pseudo file systems are kDrive_unknown.
uint8_t Volume_type_of(const Volume_info& v);
bool Fs_is_pseudo(std::string_view fs_type);

// May a call on the path wait long (or for ever)? Decided by what backs the
// mount the path reaches, whatever its file system's name: a fixed local
// block device (followed through device-mapper, md and loop to the disks
// below, by sysfs) or memory never waits, nor do the kernel's own tables or
// a file system stacked on local folders (overlay, ecryptfs); a removable or
// USB disk, a network file system, FUSE without a local device (fuseblk on a
// fixed disk is local), autofs, and a path no mount holds may block, and so
// does a mount the job pool found held in the kernel (Mount_stalled_set).
// The path's symbolic links are followed while they lie on local mounts (a
// link into a network mount may block), through the seam's looks; nothing
// is asked of a mount that may block, so the window may ask it of any path.
// "smb://" paths may block; other paths that are not absolute ("computer:")
// reach no file system and do not.
bool May_block(std::string_view path);
// The same, with the mount point of the mount it found ("" when none).
bool May_block_where(std::string_view path, Str& mount_point);
// May_block for many paths in a row, as a folder's listing asks it of each
// link in the folder: every folder on the way (the listed one, and the ones
// the links lead into) is walked once while the memo lives, and forgotten
// when the mount table or its stalled mounts change. Keep one for a single
// pass over a folder: a link on a folder's path changed meanwhile is not
// seen until the next. It judges by its own copy of the mount table, taken
// again after any change the table has seen (a stall, a new reading); the
// kernel is asked whether the mounts changed once in 64 asks, not at each.
// The local folders links lead into stay open until Clear() or its end.
// Used by one thread at a time.
class May_block_memo {
public:
    May_block_memo();
    ~May_block_memo();
    May_block_memo(const May_block_memo&) = delete;
    May_block_memo& operator=(const May_block_memo&) = delete;
    bool May_block(std::string_view path);
    // Where a link in `folder` leads, given its text as readlink read it:
    // true when that may block (nothing there is looked at). Else `found`
    // tells whether it leads to anything and `st` is then what stat would
    // say of it. The folder the text leads into is walked once and kept
    // open (while the memo holds its walks): a link whose last name is not
    // a link again costs one look at that name in it, no path walked.
    bool Link_may_block(std::string_view folder, std::string_view target, struct stat& st, bool& found);
    // Whether any mount of the table may block (a stalled one counted in).
    // Where none does, no path reaches one: a link may be followed without
    // reading where it leads.
    bool Any_may_block();
    // Forgets the walks, and lets go of the folders kept open for links.
    void Clear();
    struct Folders;  // the walks kept

private:
    std::unique_ptr<Folders> folders_;
};
// While held (one let-go per keep), May_block's answer for the path (with or
// without trailing slashes) is kept until the mount table changes: a shown
// folder is asked about many times a tick, and the walk looks at each part of
// its path, which waits while the kernel holds a large folder (as when a
// watch is set on it). A kept answer older than a second (by the job clock)
// is walked again by a job, so a link on the path changed meanwhile is seen.
void May_block_keep(std::string_view path);
void May_block_let_go(std::string_view path);
// The job pool's word on a mount whose calls stay held in the kernel: while
// stalled, every mount of its device may block; it is unmarked once its
// calls answer again, or once that mount is gone (a later mount given its
// device number is not stalled).
void Mount_stalled_set(std::string_view mount_point, bool stalled);
// Whether the pool marked the mount at `mount_point` stalled (and not unmarked since).
bool Mount_stalled(std::string_view mount_point);
// Which mount is at `mount_point` now, by its device ("" when none is): a
// mount made at the point of one lazily unmounted, whose calls are still
// held, is told apart from it.
std::string Mount_at_point_identity(std::string_view mount_point);
// The mount point of the mount the path reaches, as May_block finds it ("" when none).
Str Mount_point_of(std::string_view path);
// Where the path leads now, for a worker about to work on it: true, with the
// mount point of a mount that may block ("" when no mount holds the path),
// when the path reaches one, by its links while they stay local (as
// May_block) or else by the device stat finds at its end (its nearest folder's
// when it does not exist yet), matched against the table's mounts that may block
// (under a fixture, whose devices are made up, by the links alone). Unlike
// May_block it asks the path itself, which may wait: never on the window's
// thread.
bool Blocking_mount_reached(std::string_view path, Str& mount_point);
// The mount point of a mount that may block holding the device ("" when none).
Str Blocking_mount_of_device(uint32_t dev_major, uint32_t dev_minor);
// The mount points of the table's mounts that may block by what backs them
// (a stall mark aside), in mount order.
std::vector<std::string> Blocking_mount_points();
// The names in `folder` (by its text) on which a mount that may block is
// mounted: a listing there leaves them unasked.
std::vector<std::string> Blocking_mount_names_in(std::string_view folder);
// The type code of that mount (kDrive_no_root_dir when none holds the path).
uint8_t Mount_type_of(std::string_view path);
// Counts the readings of the mount table: it is read again only after the
// mounts change (or a fixture is set).
int64_t Mount_table_generation();

// The volumes a user keeps files on, in mount order: no pseudo file system
// and nothing mounted inside one, a stacked mount once (the one on top), a
// device once.
std::vector<Volume_info> Volume_list();
// Tests: the volume calls read this mountinfo text in place of the system's
// (without adding a root of their own) until called again with "".
void Volume_fixture_set(std::string_view mountinfo);
// Tests: the folder standing for /sys when mounts are judged by their
// devices ("" restores /sys). A device sysfs does not show counts as fixed.
void Volume_sysfs_root_set(std::string_view root);
// The volume holding the path (the deepest mount above its real path); false
// when the path does not exist.
bool Volume_of_path(std::string_view path, Volume_info& out);

// The mount points of the volumes (there are no drive letters).
DynAStr Drive_letters();
uint8_t Drive_type(const Str& path);
Str Drive_volume_label(const Str& path);
Str Drive_file_system(const Str& path);
double Drive_total_size(const Str& path);
double Drive_free_space(const Str& path);
// Unmounts the volume and powers its drive off through udisksctl. True when
// the volume was unmounted (a drive that would not power off is noted in the
// message); false with a message that says why otherwise (not installed, not
// a device, or the tool's own reason when unmounting failed, in which case
// nothing is powered off).
bool Drive_eject(const Str& path, Str* message = nullptr);

// The native calls, on a volume's mount point.
bool Drive_eject_native(const Str& root, Str* message = nullptr);
int64_t Disk_space_native(const Str& root, bool free_flag);
Str Volume_label_native(const Str& root);
Str File_system_name_native(const Str& root);
