/*
 * Walks the chosen folders level by level, puts their entries to the criteria's tests and hands
 * each hit to a sink. Start_find_job runs this in a job whose sink posts records, the last one
 * telling how the search ended. The reference folder is listed before the walk, because Add_row
 * drops rows already present there. Folders wait in level_; scanning one either collects its
 * subfolders for the next level or, in the date orders, inserts them into the level being walked.
 * Far links are set aside and settled after the walk, within a time limit.
 */
#include "search/find_engine.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <random>
#include <thread>
#include <tuple>
#include <utility>

#include "base/system/os_calls.h"
#include "base/system/volumes.h"
#include "base/threads/job.h"
#include "listing/native_scan_cat.h"
#include "runtime/str.h"
#include "search/cfile_path.h"

namespace {

// Steady clock, so a changed wall clock cannot upset the throttling; only differences between two
// readings mean anything.
int64_t Now_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// An empty path would become "/", the root, so callers with a path that may be empty check it
// first.
std::string With_slash(const std::string& p) { return !p.empty() && p.back() == '/' ? p : p + "/"; }

// Both sides of the reference folder comparison go through this, so "Read.TXT" and "read.txt" give
// the same key.
std::string Folded(std::string_view s) { return Str_lower(s).Text(); }

// The entry's item looked up (a name-only listing leaves it out): by its
// name in the open folder, else by its full path.
bool Look_up(const std::string& folder, int dir_fd, kx_find::Entry& e) {
    if (e.have_info) return true;
    kx_find::Entry full = e;
    // With an open folder the bare name is enough; without one the lookup starts at AT_FDCWD and
    // needs the whole path. The copy takes that change, so the caller's entry keeps its bare name.
    if (dir_fd < 0) full.name = folder + e.name;
    if (!kx_find::Entry_lookup(dir_fd < 0 ? AT_FDCWD : dir_fd, full)) return false;
    e.attributes = full.attributes;
    e.size = full.size;
    e.modified_ms = full.modified_ms;
    e.have_info = true;
    return true;
}

// The function-local static is built at the first call, so setting the search does not depend on
// the order in which globals are initialised.
Find_archive_search& Archive_search() {
    static Find_archive_search search;
    return search;
}

// Turns the engine's calls into records posted through the job's context. It keeps only a
// reference, so the context must outlive it.
class Job_sink : public Find_sink {
public:
    explicit Job_sink(Job_context<Find_record>& c) : c_(c) {}
    void Row(Find_row row) override {
        Find_record r;
        r.row = std::move(row);
        c_.Post(std::move(r));
    }
    void Status(const std::string& folder) override {
        Find_record r;
        r.kind = Find_record::kStatus;
        r.text = folder;
        c_.Post(std::move(r));
    }
    void Failed_archive(const std::string& path, const std::string& missing_program) override {
        Find_record r;
        r.kind = Find_record::kFailed_archive;
        r.text = path;
        r.program = missing_program;
        c_.Post(std::move(r));
    }
    bool Stopped() override { return !c_.Go_on(); }
    void Progress(int32_t counter, int64_t value) override { c_.Progress_set(counter, value); }

private:
    Job_context<Find_record>& c_;
};

}  // namespace

void Find_set_archive_search(Find_archive_search search) { Archive_search() = std::move(search); }

// The context's two callbacks capture this engine: the tests ask it whether to stop and send
// archives back to Search_archive. The engine must therefore stay at its address while the tests
// are in use.
Find_engine::Find_engine(const Find_criteria& criteria, Find_sink& sink)
    : tests_(criteria, Find_context{[this] { return Stopped(); },
                                    [this](const std::string& path) { return Search_archive(path); }}),
      sink_(sink) {}

bool Find_engine::Search_archive(const std::string& path) {
    const Find_archive_search& search = Archive_search();
    // With no archive search set, an archive simply does not match, and no failure is reported for
    // it.
    if (!search) return false;
    Find_archive_result result;
    const bool found = search(tests_, path, result);
    if (result.failed) sink_.Failed_archive(path, result.missing_program);
    return found;
}

// The answer latches: once the sink has said stop, it is not asked again and every loop of the
// walk sees the same verdict.
bool Find_engine::Stopped() {
    if (!stopped_ && sink_.Stopped()) stopped_ = true;
    return stopped_;
}

bool Find_engine::Add_start(const std::string& path) {
    struct stat st {};
    // Named before the Fstatat call, so the status already shows the folder if its mount is slow
    // to answer.
    if (!path.empty()) Announce_folder(With_slash(path));
    // Flag 0 follows links, so a start folder may itself be a link to a directory, unlike the
    // subfolder links met during the walk.
    if (path.empty() || kx_os::Fstatat(AT_FDCWD, path, &st, 0) != 0 || !S_ISDIR(st.st_mode)) return false;
    Cat_item item;
    item.path = With_slash(path);
    item.date = Date_time_to_ms(Date_time_from_unix(st.st_mtim.tv_sec, st.st_mtim.tv_nsec));
    item.size = static_cast<double>(st.st_size);
    level_.push_back(std::move(item));
    return true;
}

// An unknown scope adds nothing, which Start_search then reports as nothing to walk.
void Find_engine::Collect_start_folders() {
    const Find_criteria& c = tests_.Criteria();
    switch (c.scope) {
        case kScope_folder:
            Add_start(c.folder);
            break;
        case kScope_tabs:
            for (const std::string& p : c.tab_folders) Add_start(p);
            break;
        case kScope_all_disks:
            for (const std::string& p : c.disks) Add_start(p);
            break;
        default:
            break;
    }
}

// Returns false only when no start folder turned out to be a directory; a search stopped midway
// still returns true. The reference folder comes first because rows are sent as they are found and
// cannot be taken back.
bool Find_engine::Start_search() {
    const Find_criteria& c = tests_.Criteria();
    level_.clear();
    visited_paths_.clear();
    visited_ids_.clear();
    row_keys_.clear();
    present_files_.clear();
    present_folders_.clear();
    have_present_ = false;
    level_count_ = 0;
    far_.clear();
    not_searched_.clear();
    if (!c.reference_folder.empty()) List_reference_folder(With_slash(c.reference_folder));
    Collect_start_folders();
    if (level_.empty()) return false;
    Walk_all();
    Settle_far_links();
    return true;
}

void Find_engine::Walk_all() {
    const Find_criteria& c = tests_.Criteria();
    std::vector<Cat_item> next;
    for (;;) {
        if (Stopped()) return;
        Order_level(level_);
        // Counted before the walk, so Walk_level sees 1 for the start folders and keeps their
        // paths for the duplicate check.
        sink_.Progress(kFind_level_count, ++level_count_);
        next.clear();
        Walk_level(next);
        last_percent_ = 0;
        sink_.Progress(kFind_level_percent, 0);
        if (Stopped()) return;
        level_.clear();
        // In the date orders subfolders join level_ itself and next stays empty, so the whole tree
        // is walked as one level and the loop ends here.
        if (!c.recursive || next.empty()) return;
        level_.swap(next);
        sink_.Progress(kFind_next_level, 0);
    }
}

// Sorted on (key, path, date) records, never on joined texts, so a path
// holding any character keeps its place and its whole self.
void Find_engine::Order_level(std::vector<Cat_item>& level) {
    const int64_t d = tests_.Criteria().direction;
    // Without a direction, or with a value outside the list, the level keeps the order in which
    // the listings gave it.
    if (d < kDir_newer || d > kDir_random) return;
    struct Keyed {
        int64_t key;
        // Points into the level, which must not change until the ordered copies are made.
        const Cat_item* item;
    };
    std::vector<Keyed> keyed;
    keyed.reserve(level.size());
    std::mt19937_64 random(std::random_device{}());
    for (const Cat_item& f : level) {
        int64_t key = 0;
        // Dates 5400 and 5900 both give key 5, so the path decides between them. For kDir_abc and
        // kDir_zyx the key stays 0 and the path alone decides.
        if (d == kDir_newer || d == kDir_elder) key = static_cast<int64_t>(std::floor(f.date / 1000.0));  // to the second
        else if (d == kDir_shorter || d == kDir_longer) key = Text_char_count(f.path);
        else if (d == kDir_random) key = static_cast<int64_t>(random() % 1000000);
        keyed.push_back({key, &f});
    }
    std::sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
        return std::tie(a.key, a.item->path, a.item->date) < std::tie(b.key, b.item->path, b.item->date);
    });
    // Reversing the whole order also reverses the ties: with kDir_newer, two folders of the same
    // second come with the later path first.
    if (d == kDir_newer || d == kDir_zyx || d == kDir_longer) std::reverse(keyed.begin(), keyed.end());
    std::vector<Cat_item> ordered;
    ordered.reserve(level.size());
    for (const Keyed& k : keyed) ordered.push_back(*k.item);
    level.swap(ordered);
}

// Finds a subfolder's place among the folders still to be walked. The search begins after index k,
// so the current folder and those before it keep their positions. With kDir_newer and remaining
// dates 90, 70, 50, a new 70 goes before the old 70; a new 95 is walked next.
void Find_engine::Insert_by_date(const std::string& path, double date, size_t k, uint64_t dev, bool local) {
    const bool newer = tests_.Criteria().direction == kDir_newer;
    size_t at = k + 1;
    for (; at < level_.size(); ++at) {
        if (newer ? level_[at].date <= date : level_[at].date >= date) break;
    }
    level_.insert(level_.begin() + static_cast<std::ptrdiff_t>(std::min(at, level_.size())),
                  Cat_item{path, date, 0, dev, local});
}

void Find_engine::Walk_level(std::vector<Cat_item>& next) {
    const Find_criteria& c = tests_.Criteria();
    progress_stamp_ms_ = Now_ms();
    // Lets Show_progress see whether a next level is already filling up; cleared again when the
    // level is done.
    next_ = &next;
    // The date orders insert into the level while it is walked: index, never iterators.
    for (size_t i = 0; !Stopped() && i < level_.size(); ++i) {
        // A copy, because an insertion into level_ during the scan may move its items, while
        // Scan_folder keeps using this one's path.
        Cat_item folder = level_[i];
        folder.path = With_slash(folder.path);
        // A subfolder's path is its folder's path and its name, so only a
        // start folder's path can come again (as a subfolder of another
        // start folder): only the first level's paths are kept.
        if (level_count_ <= 1 ? !visited_paths_.insert(folder.path).second : visited_paths_.count(folder.path) != 0)
            continue;
        // With path_mask_is set, a folder that fails the mask is still walked, since paths deeper
        // down may match it.
        if (!c.path_mask_is && !tests_.Path_mask_test(folder.path)) continue;  // pruned with all below it
        if (Now_ms() - progress_stamp_ms_ >= 100) Show_progress(folder.path, i, level_.size());
        Scan_folder(folder, next, i);
    }
    next_ = nullptr;
}

bool Find_engine::Is_pseudo_mount(const std::string& path) {
    Volume_info v;
    // A path whose volume cannot be told counts as an ordinary folder and is walked.
    if (!Volume_of_path(path, v)) return false;
    return Fs_is_pseudo(v.fs_type.View());
}

// Lists one folder, then deals with each entry as a far link, a folder or a file. k is the
// folder's index in level_, needed for the progress and as the starting point for date insertions.
void Find_engine::Scan_folder(const Cat_item& folder, std::vector<Cat_item>& next, size_t k) {
    const Find_criteria& c = tests_.Criteria();
    const std::string& F = folder.path;
    const bool date_order = c.direction == kDir_newer || c.direction == kDir_elder;
    std::vector<kx_find::Entry> entries;
    uint64_t dev = 0, ino = 0;
    // Whether a subfolder's reads may wait follows from this folder's, by the
    // mounts on its subfolders' names: no walk of each path for it.
    const bool local = folder.local || !May_block(F);
    Announce_folder(F, local);
    // The mount names are fetched at most once per folder, and only when a subfolder is about to
    // be queued.
    bool blocking_known = false;
    std::vector<std::string> blocking;
    // Folder names end with "/", which is cut off before the comparison with the mount names.
    // Below a folder that is not local the answer is false, and the child's own scan asks
    // May_block again.
    const auto Local_child = [&](const std::string& name) {
        if (!local) return false;
        if (!blocking_known) {
            blocking = Blocking_mount_names_in(F);
            blocking_known = true;
        }
        return std::find(blocking.begin(), blocking.end(), std::string_view(name).substr(0, name.size() - 1)) ==
               blocking.end();
    };
    int listed_fd = -1;
    // A search by name looks its hits up while the folder is open: by name,
    // with no second open or walk of the path.
    const kx_find::Entry_wanted hits = [&](const kx_find::Entry& e) {
        // Repeats the checks of the loop below, so that the entries looked up during the listing
        // are those that can become rows there.
        if (e.hidden && !c.show_hidden) return false;
        if (e.folder ? c.files_only || !tests_.Name_test(std::string_view(e.name).substr(0, e.name.size() - 1))
                     : !tests_.Name_test(e.name))
            return false;
        return tests_.Path_mask_test(F + e.name);
    };
    const bool names_only = !c.containing_text && !c.dirs_only;
    // A text search reads every file: by name in the open folder.
    const int listed = kx_find::List_folder(F, c.and_date || date_order, entries, &dev, &ino,
                                            c.containing_text ? &listed_fd : nullptr, names_only ? &hits : nullptr);
    // Closes the folder on each of the early returns below as well as at the end; -1 means it was
    // not kept open.
    struct Fd_keep {
        int fd;
        ~Fd_keep() {
            if (fd >= 0) kx_os::Close(fd);  // a folder read only
        }
    } keep{listed_fd};
    // A listing that failed partway still has its entries searched; only one that gave nothing is
    // dropped.
    if (listed != 0 && entries.empty()) return;
    // Each folder once, also where a bind mount or a start folder shows it again.
    if (!visited_ids_.insert(Dev_ino{dev, ino}).second) return;
    // A device differing from the parent's marks a mount point, and only then is the volume looked
    // up. A parent_dev of 0 skips the check.
    if (folder.parent_dev != 0 && dev != folder.parent_dev && Is_pseudo_mount(F)) return;
    // Removed before the loop, so hidden folders are not walked either.
    if (!c.show_hidden) {
        entries.erase(std::remove_if(entries.begin(), entries.end(), [](const kx_find::Entry& e) { return e.hidden; }),
                      entries.end());
    }
    const size_t n = entries.size();
    const int fd = keep.fd;
    for (size_t i = 0; i < n; ++i) {
        if (Stopped()) return;
        kx_find::Entry& e = entries[i];
        // A text search may spend long on a single file, so it reports at each entry; otherwise
        // every hundredth is enough.
        if (c.containing_text || i % 100 == 0) {
            // With a single folder in the level, the percentage follows its entries, as counting
            // folders would show 100 from the start.
            if (level_.size() <= 1) Show_progress(F, i, n);
            else Show_progress(F, k, level_.size());
        }
        if (e.far) {
            // Never walked into, as any link: only its own row may come, once its look answers.
            if (Far_may_match(F, e)) {
                uint32_t mode = 0;
                (void)kx_search::Far_link_kind(F + e.name, e.link_time, mode);  // its look starts now
                // Copies the folder path and the entry, since both are gone when Settle_far_links
                // comes to them.
                far_.push_back(Far_link{F, e});
            }
            continue;
        }
        if (e.folder) {
            const std::string bare = e.name.substr(0, e.name.size() - 1);
            // Links to folders are not descended into, which keeps a link to a parent from
            // looping; they may still become rows below.
            if (c.recursive && !e.link) {
                if (date_order) {
                    Look_up(F, fd, e);
                    if (!c.dirs_only || tests_.Date_test(e.modified_ms))
                        Insert_by_date(F + e.name, e.modified_ms, k, dev, Local_child(e.name));
                } else {
                    // The device travels with the subfolder, so that its own scan can notice a
                    // mount point.
                    next.push_back(Cat_item{F + e.name, e.modified_ms, 0, dev, Local_child(e.name)});
                }
            }
            // Comes after the queuing above: a search for files still has to go down into the
            // folders.
            if (c.files_only || c.containing_text) continue;
            // The path mask sees the folder with its closing "/", the name patterns see it
            // without.
            if (!tests_.Path_mask_test(F + e.name) || !tests_.Name_test(bare)) continue;
            if (!Look_up(F, fd, e)) continue;
            Add_row(e.name, F, e.modified_ms, e.size);
            continue;
        }
        if (c.dirs_only) continue;
        // Tested on the bare name first, so the full path is only built for entries whose name
        // fits.
        if (!tests_.Name_test(e.name)) continue;
        const std::string path = F + e.name;
        if (!tests_.Path_mask_test(path)) continue;
        // A plain file's text is read first when nothing else needs its item:
        // the read refuses what is too large, and only a hit is looked up.
        const bool text_first = c.containing_text && fd >= 0 && !c.and_date && !c.and_size &&
                                !Find_tests::Is_archive_path(e.name);
        if (text_first && !tests_.Text_test_at(fd, e.name, path, e.regular)) continue;
        // An entry that cannot be looked up, for instance one deleted since the listing, is left
        // out without a message.
        if (!Look_up(F, fd, e)) continue;
        if (!tests_.Date_test(e.modified_ms) || !tests_.Size_test(path, e.size)) continue;
        // A file of exactly 1000000 bytes is still read; one byte more and it is only counted. On
        // the text_first route the limit is applied inside the text test.
        if (!text_first && c.containing_text && e.size > 1000000.0) {
            ++too_large_;
            continue;
        }
        if (!text_first && c.containing_text &&
            !(fd >= 0 ? tests_.Text_test_at(fd, e.name, path, e.regular) : tests_.Text_test(path)))
            continue;
        Add_row(e.name, F, e.modified_ms, e.size);
        Show_progress(F, k, level_.size());
    }
}

bool Find_engine::Far_may_match(const std::string& folder, const kx_find::Entry& e) {
    const Find_criteria& c = tests_.Criteria();
    if (!tests_.Path_mask_test(folder + e.name) || !tests_.Name_test(e.name)) return false;
    // As a folder or as a file, whichever it turns out to be.
    return !c.dirs_only || (!c.files_only && !c.containing_text);
}

// Polls the links set aside during the walk. Each goes through up to two stages: its kind becomes
// known, then, if its text matters, a job reads it. The time limit is shared by all links, not
// granted to each.
void Find_engine::Settle_far_links() {
    if (far_.empty()) return;
    std::vector<Far_link> left;
    left.swap(far_);
    const int64_t until = Job_clock_ms() + kFind_far_link_wait_ms;
    while (!Stopped()) {
        // The index advances only past links that stay; erasing one moves the next into its place.
        for (size_t i = 0; i < left.size();) {
            Far_link& l = left[i];
            if (l.reading) {
                if (!l.text.Is_ended()) {
                    ++i;
                    continue;
                }
                for (const Job_result<Far_text>& r : l.text.Take_all()) Far_text_read(l, r.value);
            } else {
                uint32_t mode = 0;
                if (!kx_search::Far_link_kind(l.folder + l.entry.name, l.entry.link_time, mode)) {
                    ++i;
                    continue;
                }
                // True means the text still has to be read; on false the link is finished, with or
                // without a row, and is erased below.
                if (Far_link_known(l, mode)) {
                    l.text = Start_far_text(l.folder + l.entry.name);
                    l.reading = true;
                    ++i;
                    continue;
                }
            }
            left.erase(left.begin() + static_cast<std::ptrdiff_t>(i));
        }
        // Checked after a full pass, so links that have already answered are settled before the
        // limit ends the wait.
        if (left.empty() || Job_clock_ms() >= until) break;
        // The user sees what the end waits for.
        const std::string waiting = left.front().folder + left.front().entry.name;
        if (status_text_ != waiting) {
            status_text_ = waiting;
            sink_.Status(waiting);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // A read still queued ends at once; one held by its mount ends there
    // on its own copies, the search no longer waiting for it.
    for (const Far_link& l : left) l.text.Request_stop();
    // After a stop by the user the remaining links are not listed; only those given up at the time
    // limit are.
    if (Stopped()) return;
    for (const Far_link& l : left) not_searched_.push_back(l.folder + l.entry.name);
}

// Decides on a link once the kind of its target is known. It adds the row itself when no text is
// asked for, and returns true only for a file whose text must be read first.
bool Find_engine::Far_link_known(const Far_link& link, uint32_t mode) {
    const Find_criteria& c = tests_.Criteria();
    const kx_find::Entry& e = link.entry;
    const std::string path = link.folder + e.name;
    if (S_ISDIR(mode)) {
        if (c.files_only || c.containing_text) return false;
        // The entry was listed without a "/", as its kind was unknown; it is added now so the row
        // looks like any other folder's.
        Add_row(e.name + "/", link.folder, e.modified_ms, e.size);
        return false;
    }
    if (c.dirs_only) return false;
    if (!tests_.Date_test(e.modified_ms) || !tests_.Size_test(path, e.size)) return false;
    if (c.containing_text) {
        if (e.size > 1000000.0) {
            ++too_large_;
            return false;
        }
        return true;
    }
    Add_row(e.name, link.folder, e.modified_ms, e.size);
    return false;
}

Job<Far_text> Find_engine::Start_far_text(const std::string& path) const {
    // The job captures copies of the criteria and the path and nothing of the engine, so it may go
    // on after the search has stopped waiting for it.
    return Job<Far_text>::Start(Job_lane_of_path(path), [criteria = tests_.Criteria(), path](Job_context<Far_text>& c) {
        Far_text out;
        // The archive callback needs the tests object it is itself passed to, so it goes through
        // this pointer, set once the object exists and before Text_test can call back.
        const Find_tests* self = nullptr;
        const Find_tests tests(criteria, Find_context{[&c] { return !c.Go_on(); }, [&](const std::string& archive) {
                                                          const Find_archive_search& search = Archive_search();
                                                          if (!search) return false;
                                                          Find_archive_result result;
                                                          const bool found = search(*self, archive, result);
                                                          out.archive_failed = result.failed;
                                                          out.missing_program = result.missing_program;
                                                          return found;
                                                      }});
        self = &tests;
        out.pass = tests.Text_test(path);
        out.too_large = tests.Too_large_count() > 0;
        c.Post(std::move(out));
    });
}

// Runs in the search's own loop: the reading job only returns its findings, and the sink, the
// count and the rows are touched here.
void Find_engine::Far_text_read(const Far_link& link, const Far_text& read) {
    const std::string path = link.folder + link.entry.name;
    if (read.archive_failed) sink_.Failed_archive(path, read.missing_program);
    if (read.too_large) ++too_large_;
    if (read.pass) Add_row(link.entry.name, link.folder, link.entry.modified_ms, link.entry.size);
}

// The last filter before the sink: drops what the reference folder already has, what is older than
// the period allows, and what was sent before.
void Find_engine::Add_row(const std::string& name, const std::string& folder, double t, double size) {
    const Find_criteria& c = tests_.Criteria();
    if (have_present_) {
        if (c.dirs_only) {
            std::string bare = name;
            if (!bare.empty() && bare.back() == '/') bare.pop_back();
            // A folder counts as present when the reference tree has one of that name directly
            // holding at least one file.
            if (present_folders_.count(Folded(bare)) != 0) return;
        } else {
            const auto range = present_files_.equal_range(Folded(name));
            for (auto it = range.first; it != range.second; ++it) {
                // Same name, size and nearly the same time make a file present. With equal sizes,
                // times of 10000 and 11500 ms match; 10000 and 12500 do not, being more than 2000
                // apart.
                if (std::fabs(it->second.size - size) < 0.5 && std::fabs(it->second.modified_ms - t) <= 2000.0) return;
            }
        }
    }
    double floor_ms = 0;
    if (c.and_date && tests_.Period_floor(floor_ms) && t < floor_ms) return;
    // The zero byte cannot occur in a path, so two different pairs of name and folder never join
    // into the same key.
    if (!row_keys_.insert(name + '\0' + folder).second) return;
    sink_.Row(Find_row{name, folder, t, size});
}

void Find_engine::Show_progress(const std::string& folder, size_t index, size_t count) {
    // Index 2 of 8 gives 300 / 8, so 37. In the date orders the count grows during the walk, so
    // the figure may also fall.
    const int64_t percent = count == 0 ? 0 : static_cast<int64_t>((index + 1) * 100 / count);
    if (percent != last_percent_) {
        last_percent_ = percent;
        sink_.Progress(kFind_level_percent, percent);
    }
    sink_.Progress(kFind_next_level, next_ != nullptr && !next_->empty() ? 1 : 0);
    // The status names the folder at most every 50 ms: the window shows one per tick anyway.
    const int64_t now = Now_ms();
    if (now - status_stamp_ms_ >= 50 || status_stamp_ms_ == 0) {
        status_stamp_ms_ = now;
        sink_.Status(folder);
    }
    // Walk_level measures its 100 ms from here, so reports made during a scan put off its own.
    progress_stamp_ms_ = now;
}

void Find_engine::Announce_folder(const std::string& folder, bool local) {
    // Local folders go by faster than anyone reads: at most one name per 50 ms.
    // A folder on a mount that may block is named each time.
    const int64_t now = Now_ms();
    // May_block is asked last, only for a name that would otherwise be held back. The stamp is
    // shared with Show_progress, so both together keep to the interval.
    if (status_stamp_ms_ != 0 && now - status_stamp_ms_ < 50 && (local || !May_block(folder))) return;
    status_stamp_ms_ = now;
    sink_.Status(folder);
}

// Files before the subfolders of the same folder, depth first, on an
// explicit stack so that no depth is too deep.
void Find_engine::List_reference_folder(const std::string& folder) {
    std::vector<std::string> stack{folder};
    std::vector<kx_find::Entry> entries;
    while (!stack.empty() && !Stopped()) {
        const std::string f = std::move(stack.back());
        stack.pop_back();
        if (kx_find::List_folder(f, true, entries) != 0 && entries.empty()) continue;
        std::string holder = f.substr(0, f.size() - 1);
        // "/a/b/" gives "b"; for the root the name is empty, as rfind finds nothing and npos + 1
        // is 0.
        holder = holder.substr(holder.rfind('/') + 1);
        std::vector<std::string> subfolders;
        for (const kx_find::Entry& e : entries) {
            if (e.far) continue;  // not known to be there at all
            if (e.folder) {
                // Links are left out here too, so the listing cannot run in a circle.
                if (!e.link) subfolders.push_back(f + e.name);
                continue;
            }
            // Every copy of a name is kept with its own size and time, since Add_row accepts a
            // match with any of them. Hidden files count as well, whatever show_hidden says.
            present_files_.emplace(Folded(e.name), Present{e.size, e.modified_ms});
            present_folders_.insert(Folded(holder));
            have_present_ = true;
        }
        // Pushed in reverse, so the first subfolder is on top of the stack and is listed next.
        for (auto it = subfolders.rbegin(); it != subfolders.rend(); ++it) stack.push_back(std::move(*it));
    }
}

Job<Find_record> Start_find_job(const Find_criteria& criteria) {
    // A start folder on a mount that may block takes that mount's lane, so a
    // hung server holds only the searches there; local searches run side by side.
    std::string where;
    // For tabs and disks the path stays empty and the search takes the local lane, as there is no
    // single folder to choose a mount by.
    if (criteria.scope == kScope_folder) where = criteria.folder;
    // A search the user started goes ahead of re-listings on a slow mount's lane.
    return Job<Find_record>::Start(where.empty() ? Job_lane_local() : Job_lane_user_first(Job_lane_of_path(where)),
                                   [criteria](Job_context<Find_record>& c) {
                                       // Declared before the engine, which uses it throughout the
                                       // search.
                                       Job_sink sink(c);
                                       Find_engine engine(criteria, sink);
                                       const bool walked = engine.Start_search();
                                       Find_record done;
                                       done.kind = Find_record::kDone;
                                       // False tells the receiver that no start folder could be
                                       // used, as opposed to a search that ran and found nothing.
                                       done.walked = walked;
                                       done.stopped = engine.Was_stopped();
                                       done.too_large = engine.Too_large_for_text();
                                       done.not_searched = engine.Not_searched();
                                       // Posted after Start_search has returned, so it follows all
                                       // rows, and it comes after a stopped search too.
                                       c.Post(std::move(done));
                                   });
}
