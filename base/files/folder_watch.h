// A watch on one folder's own entries (inotify): a listing that is read
// again and again can rest until something changed there, instead of
// reading the folder on a timer. Only file systems whose changes all reach
// this machine's kernel report them: a network or FUSE mount, or one of an
// unknown type, is never watched, and its reader keeps its timed passes.
//
// One thread arms the watch (it may touch the file system: a reader's
// worker), another asks whether anything changed (never blocks).
#pragma once

#include <atomic>
#include <string>

class Folder_watch {
public:
    Folder_watch();
    ~Folder_watch();
    Folder_watch(const Folder_watch&) = delete;
    Folder_watch& operator=(const Folder_watch&) = delete;

    // Watches `path`, whose folder `dir_fd` holds open, when its file system
    // reports changes; answers whether the watch is armed. Quick however
    // large the folder: it watches entries made, removed and renamed, and
    // the folder going away.
    bool Arm(int dir_fd, const std::string& path);
    // Once armed, entries written or given new attributes too; false (and
    // no longer armed) when the kernel refused. Takes a while in a large
    // folder, so a reader arms first, hands over its first entries, calls
    // this and looks at those entries again. Later calls answer at once.
    bool Watch_entries(int dir_fd, const std::string& path);
    // Whether Watch_entries was called (its work is done or under way).
    bool Entries_watched() const { return entries_watched_.load(); }
    // Armed and still watching: until a change is seen, nothing changed.
    bool Armed() const { return armed_.load(); }
    // Whether anything changed since the last call (an overflow of the
    // kernel's queue counts as a change). A watch the kernel dropped (the
    // folder deleted or moved) is no longer armed and answers true once.
    bool Changed();
    // A file system whose changes inotify sees (by statfs's type).
    static bool Reports_changes(long fs_type);

private:
    int fd_ = -1;
    std::atomic<bool> armed_{false};
    std::atomic<bool> entries_watched_{false};
};
