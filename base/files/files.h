// File and path routines of the base library: existence, deletion (plain,
// to the trash, permanent), renaming and moving, copying, folder creation and
// listing, file information, times and attributes, path splitting, size texts
// and whole-file reads.
//
// Paths are "/" paths; "/" is the only separator and marks a folder at the end
// of a listed name. A name is any bytes but "/" and NUL and passes to the
// system unchanged. Query routines answer failure by their result; routines
// that change the file system do nothing when their preconditions fail.
// Folder creation, copy and whole-file read raise File_io_error.
#pragma once

#include <functional>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "base/system/os_error.h"
#include "base/time/date_time.h"
#include "runtime/arrays.h"
#include "runtime/str.h"

// An input/output failure of the file routines: the system failure value
// (errno, what was being done, the path) as every base routine raises it.
class File_io_error : public Os_exception {
public:
    // `what` is a literal naming the step ("Cannot open the file").
    File_io_error(const char* what, const Str& path, int error_code);
    explicit File_io_error(Os_error error);
    const Str& Path() const { return path_; }

private:
    Str path_;
};

// Attribute bits of File_info_rec.attributes.
constexpr int64_t kAttr_read_only = 0x1;
constexpr int64_t kAttr_hidden = 0x2;
constexpr int64_t kAttr_system = 0x4;
constexpr int64_t kAttr_folder = 0x10;
constexpr int64_t kAttr_archive = 0x20;
constexpr int64_t kAttr_normal = 0x80;
constexpr int64_t kAttr_link = 0x400;  // symbolic link (the reparse-point bit)

// Information on one entry; a record of zeros stands for a missing entry.
// Times are local, each converted with the zone rules in force at that instant.
struct File_info_rec : Structure_any {
    int64_t attributes = 0;
    double size = 0;
    Date_time created;  // birth time, or the modified time where none is kept
    Date_time modified;
    Date_time accessed;
};

// One item of a list operation that failed, with the reason.
struct Path_failure : Structure_any {
    Str path;
    Str message;
};
using Path_failures = DynARec<Path_failure>;

constexpr int64_t kFile_read_all_limit = 1000000;

// ---- Existence
// True for an entry that is not a folder; the last name may hold the
// wildcards "*" and "?" (the first match by name decides). False for "".
bool File_exists(const Str& path);
// The same for exactly this name: "*" and "?" are ordinary characters. Every
// test of one known name takes this (or Entry_exists, any kind of entry).
bool File_exists_literal(const Str& path);
// True when the path names a folder (a link to a folder too). False for "".
bool Dir_exists(const Str& path);
// True for a program: a regular file (a link to one too) with an x bit for
// this process that starts as an ELF image or a "#!" script. File systems
// without permissions (FAT, exFAT, NTFS mounts) give every file an x bit, so
// the bit alone would run photos and texts.
bool File_is_executable(const Str& path);

// ---- Deleting
void Path_delete(const Str& path);      // when it exists: Path_delete_now
void Path_delete_now(const Str& path);  // empty folder or file (a link, never its target)
// Moves each item to the trash, one at a time; empty items are skipped. Answers
// the items that could not be trashed (they stay where they were).
Path_failures Delete_to_recycle_bin(const DynAStr& paths);
// One item moved to the trash by a caller that may have to put it back:
// where it went (its path in the trash's files/ folder and its .trashinfo).
struct Trashed_item {
    std::string stored, info;
};
// Trashes `path` as Delete_to_recycle_bin does; answers "" with `where`
// filled, else why it stays.
std::string Trash_one(const std::string& path, Trashed_item& where);
// Puts an item Trash_one moved back at `path` (never over an entry there)
// and drops its record; answers "" when done, else why it stays in the trash.
std::string Trash_put_back(const Trashed_item& where, const std::string& path);
// What the trash holds of items trashed from given paths, for a look at
// many paths: each trash folder that may serve a path (the home trash, the
// trashes at the top of its volume) has its records read once. Makes no folder.
class Trash_lookup {
public:
    // An item trashed from `path` at `since` or later (by its record's
    // DeletionDate, whole seconds of local time) is in the trash: a record
    // names the path and its entry stands in files/.
    bool Holds(const std::string& path, Date_time since);

private:
    struct Stored {
        std::string entry;  // its path in files/
        std::string date;   // DeletionDate as written ("2026-12-17T21:06:41")
    };
    void Read(const std::string& folder, const std::string& top);
    std::vector<std::string> read_;               // the trash folders read
    std::multimap<std::string, Stored> by_path_;  // by the absolute path each came from
};
// The home trash's files folder ($XDG_DATA_HOME/Trash/files/, ending with
// "/"), made with the rest of the trash when missing, so that opening the
// trash on a fresh account shows an empty folder rather than an error; ""
// when it can't be made.
Str Trash_files_folder();
// Deletes each item permanently (folders with their content; no link is
// followed). Answers the items that failed.
Path_failures Delete_via_shell(const DynAStr& paths);

// ---- Renaming, moving, copying
// rename(2) that never replaces an existing target and never copies across
// devices: answers 0 or the errno (EEXIST when the name is taken). Where the
// file system refuses RENAME_NOREPLACE, a file is placed by link + unlink
// (where hard links are refused too: renamed once the name was found free,
// as mv does) and a folder renamed onto an empty folder it made at the new
// name first.
int Path_rename_no_replace(const std::string& old_path, const std::string& new_path);
// True when `folder` (or, while it doesn't exist, the nearest folder above it
// that does) is `item` or lies below it, by device and inode up the real ".."
// chain: a way in through a link or a bind mount counts too.
bool Path_is_inside(const std::string& folder, const std::string& item);
// The last step of a move: deletes the source only when the target is all
// there. Syncs the target's data and its folder first; a file source goes only
// when the target has exactly `size` bytes and the source still has the size
// and modification time (`mtime_ns`, from stat) read for the copy; a folder
// only when empty. Answers "" when the source is gone, else why it stays.
std::string Path_delete_moved(const std::string& source, const std::string& target, int64_t size, int64_t mtime_ns);
// Copies a file's bytes when the source is a file and the target's folder
// exists; the target gets the source's access time. Raises File_io_error when
// the source can't be read, the target can't be written, or both are the same file.
void File_copy(const Str& source, const Str& target);

// ---- Folders
void Dir_create(const Str& path);    // with its missing parents; raises File_io_error
void Dir_make_one(const Str& path);  // one folder; raises File_io_error
// Entry names in the system's order; folders (and links to folders) end with "/".
void Dir_list_into(const Str& folder, DynAStr& names);
void Dir_list(DynAStr& names, const Str& folder);
// Names plus one record per name (infos[i] belongs to names[i]).
void Dir_list_with_info(const Str& folder, DynAStr& names, DynARec<File_info_rec>& infos);

// ---- Information, times, attributes
File_info_rec File_info(const Str& path);
// The entry itself (lstat: a link is not followed, and comes with kAttr_link
// and its own size and times; no hidden mark is looked up); zeros when missing.
// It opens nothing, so the window may ask it of a listed local folder's entry.
File_info_rec File_info_no_follow(const Str& path);
// The same of the entry `name` in the folder open as `dir_fd` (a Walked_fd),
// or of the entry `dir_fd` itself when `name` is "": the look acts on what
// the walk opened, never on a path a swap meanwhile may lead elsewhere.
File_info_rec File_info_at_no_follow(int dir_fd, const std::string& name);
// The search step of File_info: answers the size, appends the attributes to
// `attributes` and the created, modified and accessed times to `times`.
double File_find_info(const Str& path, DynAInt& attributes, DynAReal& times);
void File_set_modified_time(const Str& path, Date_time d);
void File_set_accessed_time(const Str& path, Date_time d);
// Linux keeps no settable creation time: does nothing and answers false.
bool File_set_created_time(const Str& path, Date_time d);
// Where a feature keeps a "last used" time (the extended attribute
// "user.kestrel.used", decimal Unix milliseconds); empty when none is stored.
bool File_set_used_time(const Str& path, Date_time d);
// The same on the entry itself, reached from "/" by Open_no_follow: refused
// when a link stands at the path or on the way to it (Linux keeps no user
// attributes on links).
bool File_set_used_time_no_follow(const Str& path, Date_time d);
Date_time File_used_time(const Str& path);
// Letters: "H" hidden (the folder's ".hidden" list), "R" read-only (no w bits);
// "S" is never set on Linux. A path ending with "/" must be a folder.
void File_set_attributes(const Str& path, const Str& letters);

// ---- Owners (the entry itself; a link is never followed)
// "user:group" by name (a number where the name is unknown); "" when missing.
Str File_owner_text(const Str& path);
// The process may give files to itself (CAP_CHOWN), or may change the mode
// of the entry (its owner, or CAP_FOWNER): else the reason, in the user's words.
Str Owner_change_refusal();
Str Access_grant_refusal(const Str& path);
// Makes the process's user and group the entry's owner; false when refused.
bool File_become_owner(const Str& path);
// Gives the owner read and write (and search on a folder); links are left
// alone. False when refused.
bool File_grant_owner_access(const Str& path);

// ---- Paths and texts
Str Path_change_ext(const Str& path, const Str& ext);
Str Path_ext(const Str& path);   // from the last "." of the last name, dot included
Str Path_dir(const Str& path);   // up to and including the last "/"
Str Path_name(const Str& path);  // after the last "/"
// The path with the first free number put into its name: "a.txt" gives
// "a1.txt", "a9.txt" "a10.txt", the folder "docs/" "docs1/". Each candidate is
// tested by its exact name (any kind of entry, a dangling link too).
Str Path_free_numbered_name(const Str& path);
Str Size_text(double bytes);
// The whole content of a regular file of at most 1,000,000 bytes ("" when
// larger or missing). Raises File_io_error when it exists but can't be
// opened, or is no regular file (a FIFO, socket or device is never opened:
// "not a regular file").
Str File_read_all(const Str& path);
// The same, read a piece at a time while `go_on` answers true: a reader no
// longer wanted (a preview left) gives its mount back between pieces, and
// answers "" (part of a file is no answer).
Str File_read_all(const Str& path, const std::function<bool()>& go_on);
Str File_read_bytes(const Str& path);
