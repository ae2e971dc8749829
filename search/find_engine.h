// The find engine: walks the chosen folders level by level, tests every
// entry and reports the rows that pass. It runs as a job (Start_find_job):
// the window's tick drains its rows and status, so a slow or hung folder
// never holds the window. Run inline (Find_engine::Start_search with a sink
// of one's own) it gives the same rows in the same order.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "base/threads/job.h"
#include "search/cfile_path.h"
#include "search/find_criteria.h"

// One result row: folders' names end with "/"; the folder holding the item
// ends with "/".
struct Find_row {
    std::string name;
    std::string directory;
    double date = 0;  // local milliseconds since 1899-12-30
    double size = 0;
};

// What the job posts.
struct Find_record {
    enum Kind { kRow, kStatus, kFailed_archive, kDone } kind = kRow;
    Find_row row;
    std::string text;      // kStatus: the folder being searched; kFailed_archive: its path
    std::string program;   // kFailed_archive: the archiver that was not found ("" when it ran)
    bool stopped = false;  // kDone: the search was stopped
    bool walked = false;   // kDone: there was a folder to walk
    int64_t too_large = 0; // kDone: files over 1,000,000 bytes not searched for text
    // kDone: links whose mount did not answer in time: not known whether they match.
    std::vector<std::string> not_searched;
};

// The job's progress counters.
enum Find_progress : int32_t { kFind_level_count = 0, kFind_level_percent = 1, kFind_next_level = 2 };

class Find_sink {
public:
    virtual ~Find_sink() = default;
    virtual void Row(Find_row row) = 0;
    virtual void Status(const std::string& folder) = 0;
    // `missing_program`: the archiver that was not found, or "".
    virtual void Failed_archive(const std::string& path, const std::string& missing_program) = 0;
    virtual bool Stopped() = 0;
    virtual void Progress(int32_t counter, int64_t value) = 0;
};

// What the text search found in a file behind a far link (Find_engine).
struct Far_text {
    bool pass = false;
    bool too_large = false;
    bool archive_failed = false;
    std::string missing_program;  // archive_failed: the archiver that was not found
};

class Find_engine {
public:
    // A folder on the work lists: paths end with "/".
    struct Cat_item {
        std::string path;
        double date = 0;
        double size = 0;
        uint64_t parent_dev = 0;  // the device of the folder it was found in; 0 for a start folder
        // Found in a folder on a mount that never blocks, and no mount that
        // may block is mounted on it: its reads never wait.
        bool local = false;
    };

    Find_engine(const Find_criteria& criteria, Find_sink& sink);
    // The whole search; answers whether a folder was there to walk.
    bool Start_search();
    bool Was_stopped() const { return stopped_; }
    // Files that matched the other criteria but were not searched for text:
    // over 1,000,000 bytes.
    int64_t Too_large_for_text() const { return too_large_ + tests_.Too_large_count(); }
    // The links (full paths) that might have matched and were not searched:
    // they lead onto a mount that did not answer the look at them in time.
    const std::vector<std::string>& Not_searched() const { return not_searched_; }

    // The steps, for tests.
    std::vector<Cat_item>& Level_folders() { return level_; }
    void Order_level(std::vector<Cat_item>& level);
    void Insert_by_date(const std::string& path, double date, size_t k, uint64_t dev, bool local = false);
    void Walk_level(std::vector<Cat_item>& next);
    void Scan_folder(const Cat_item& folder, std::vector<Cat_item>& next, size_t k);
    // Adds the row unless the reference folder holds it, it lies before the
    // period's floor, or it is there already.
    void Add_row(const std::string& name, const std::string& folder, double t, double size);
    void List_reference_folder(const std::string& folder);
    Find_tests& Tests() { return tests_; }

private:
    // A link onto a mount that may block, met in a folder that never does:
    // its look runs on that mount's lane while the walk goes on.
    struct Far_link {
        std::string folder;
        kx_find::Entry entry;
        // A text search's read of the file it leads to, on that mount's lane.
        Job<Far_text> text;
        bool reading = false;
    };
    void Walk_all();
    bool Far_may_match(const std::string& folder, const kx_find::Entry& e);
    // After the walk: each far link's look is waited for, within a bound by
    // the job clock, then tested as the file or folder it turned out to be.
    void Settle_far_links();
    // Tests the link as the file or folder it leads to; true when its text
    // is still to be read (Start_far_text).
    bool Far_link_known(const Far_link& link, uint32_t mode);
    // The file's text read on its mount's lane, never on the walk's thread:
    // that mount may hang. The read carries its own copy of the tests.
    Job<Far_text> Start_far_text(const std::string& path) const;
    void Far_text_read(const Far_link& link, const Far_text& read);
    bool Stopped();
    void Show_progress(const std::string& folder, size_t index, size_t count);
    // Names the folder about to be read: on a slow mount its first call may
    // take long, and the user sees where the search waits meanwhile.
    // `local`: known not to block, so nothing need be asked about it.
    void Announce_folder(const std::string& folder, bool local = false);
    void Collect_start_folders();
    bool Add_start(const std::string& path);
    bool Is_pseudo_mount(const std::string& path);
    bool Search_archive(const std::string& path);

    Find_tests tests_;
    int64_t too_large_ = 0;  // skipped here by their listed size, before any read
    std::vector<Far_link> far_;
    std::vector<std::string> not_searched_;
    Find_sink& sink_;
    std::vector<Cat_item> level_;
    std::vector<Cat_item>* next_ = nullptr;
    std::unordered_set<std::string> visited_paths_;
    struct Dev_ino {
        uint64_t dev, ino;
        bool operator==(const Dev_ino& o) const { return dev == o.dev && ino == o.ino; }
    };
    struct Dev_ino_hash {
        size_t operator()(const Dev_ino& d) const { return std::hash<uint64_t>()(d.dev * 1000003u ^ d.ino); }
    };
    std::unordered_set<Dev_ino, Dev_ino_hash> visited_ids_;
    std::unordered_set<std::string> row_keys_;  // name + NUL + folder
    // The reference listing: lower-cased file names with their size and time,
    // and the lower-cased names of the folders holding them.
    struct Present { double size, modified_ms; };
    std::unordered_multimap<std::string, Present> present_files_;
    std::unordered_set<std::string> present_folders_;
    bool have_present_ = false;
    int64_t level_count_ = 0;
    int64_t last_percent_ = -1;
    int64_t progress_stamp_ms_ = 0;
    int64_t status_stamp_ms_ = 0;
    std::string status_text_;  // the far link the end last said it waits for
    bool stopped_ = false;
};

// The search inside archives and office documents: whether the archive at
// `path` holds a file whose text passes `tests` (Find_tests::Text_contains on
// each extracted text); `result` tells when it could not be extracted. Set
// once by the archive search; until then archives are not searched inside.
struct Find_archive_result {
    bool failed = false;
    std::string missing_program;  // the archiver that was not found
};
using Find_archive_search =
    std::function<bool(const Find_tests& tests, const std::string& path, Find_archive_result& result)>;
void Find_set_archive_search(Find_archive_search search);

// How long the end of a search waits for the looks at links onto mounts
// that may block (job clock): a mount silent that long counts as not answering.
constexpr int64_t kFind_far_link_wait_ms = 5000;

// Runs the search as a job; its records are drained by the window's tick.
Job<Find_record> Start_find_job(const Find_criteria& criteria);
