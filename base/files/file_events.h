// File_event_source: the changes below one folder tree, as plain records,
// from a worker of the job layer. With CAP_SYS_ADMIN the source uses one
// fanotify file-system mark on the volume; otherwise (or where the mark is
// refused) inotify, one watch per folder, set up breadth first while events
// already flow, within a watch budget shared by every source (half of
// fs.inotify.max_user_watches, so other programs keep theirs).
//
// Start makes only the notification descriptor (it touches no path): the
// watches, the reads, the path resolution and the merging all run on the
// worker, so a hung file system never holds the caller. The owner takes the
// records on its own tick (Drain); the queue is bounded: at its limit the
// worker drops records and posts one TOO_MANY. Stop (or the destructor) asks
// the worker to end and wakes it; nothing waits for it.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/threads/job.h"

struct File_event {
    uint8_t op = 0;  // 0 added, 1 changed, 2 deleted, 3 renamed (path: the new name), 4 too many (path: the root)
    std::string path;
    std::string old_path;  // a rename's old name
    bool is_dir = false;   // the path named a folder when the event was read
};

struct File_events_options {
    int64_t queue_limit = 10000;  // records posted and not yet drained
    bool allow_fanotify = true;
    // Folders inside the tree that inotify watches before walking the rest (a
    // whole volume takes seconds to walk): the ones a user works in.
    std::vector<std::string> first_folders;
};

// The watch budget of all inotify sources together: -1 (the default) is half
// of fs.inotify.max_user_watches; tests set a small one.
void File_events_set_watch_budget(int64_t watches);
int64_t File_events_watch_budget();
// Watches held now by every inotify source.
int64_t File_events_watches_in_use();

class File_event_source {
public:
    File_event_source() = default;
    ~File_event_source() { Stop(); }
    File_event_source(const File_event_source&) = delete;
    File_event_source& operator=(const File_event_source&) = delete;

    // Watches the tree below `root` (ending with "/"). False when no
    // notification descriptor could be made (Message says why).
    bool Start(const std::string& root, const File_events_options& options = {});
    void Stop();
    bool Is_running() const { return !job_.Is_null() && !job_.Is_ended(); }
    bool Is_ended() const { return job_.Is_ended(); }
    // Fanotify is used (false: inotify).
    bool Uses_fanotify() const { return shared_ ? shared_->fanotify.load() : fanotify_; }
    // Why fanotify was not used, or why nothing started ("" when nothing to say).
    const std::string& Message() const { return message_; }

    // Takes records in order until none is left or the budget is spent.
    template <class Take>
    int64_t Drain(const Job_budget& budget, Take&& take) {
        const int64_t n = job_.Drain(budget, [&](Job_result<File_event>& r) { take(r.value); });
        if (shared_) shared_->pending.fetch_sub(n);
        return n;
    }

    // What owner and worker share: plain values only.
    struct Shared {
        std::atomic<int64_t> pending{0};
        std::atomic<bool> fanotify{false};  // false again when the volume refused the mark
        int notify_fd = -1;
        int wake_fd = -1;
        ~Shared();
    };

private:
    Job<File_event> job_;
    std::shared_ptr<Shared> shared_;
    bool fanotify_ = false;
    std::string message_;
};
