/*
 * Carries out one batch of delete entries inside a job: strings of a kind character plus a path go
 * in, events come out. Run_batch builds a Runner, which first sorts the '?' and '@' entries and
 * then walks the batch in order; Take looks at an entry afresh on the disk, picks the act by its
 * kind and returns false to end the run. Folder contents are not walked in place but posted back
 * as Requeue entries. Where a line is recorded, the order is fixed: Record, act, then Journal or
 * Not_deleted. A trailing slash marks a folder entry.
 */
#include "fileops/delete_work.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <random>
#include <set>

#include "base/files/files.h"
#include "base/files/fs_helpers.h"
#include "base/system/os_calls.h"
#include "fileops/journal_writer.h"
#include "fileops/journalled_acts.h"
#include "runtime/arrays.h"

namespace kx_delete {

namespace {

// Takes off one trailing slash, so that lstat, rmdir and rename act on the entry itself: with
// "link/" the kernel would go through the link to its target. The root "/" stays as it is.
std::string Strip_slash(std::string_view p) {
    std::string s(p);
    if (s.size() > 1 && s.back() == '/') s.pop_back();
    return s;
}

// The slash is kept so a name can be appended directly: "/a/b" gives "/a/", and a bare "b" gives
// "", which leaves the new name relative as well.
std::string Folder_of(const std::string& name) {
    const size_t slash = name.rfind('/');
    return slash == std::string::npos ? std::string() : name.substr(0, slash + 1);
}

bool Lstat(const std::string& p, struct stat& st) { return kx_os::Fstatat(AT_FDCWD, p, &st, AT_SYMLINK_NOFOLLOW) == 0; }

// A real folder (never a link to one).
bool Is_folder(const std::string& p) {
    struct stat st;
    return Lstat(Strip_slash(p), st) && S_ISDIR(st.st_mode);
}

// Removes the entry itself: an empty folder or anything else (a link as a link).
void Remove_entry(const std::string& p) {
    struct stat st;
    if (!Lstat(p, st)) return;
    if (S_ISDIR(st.st_mode)) (void)kx_os::Rmdir(p);
    else (void)kx_os::Unlink(p);
}

// A folder's entries: real subfolders (names ending with "/") and the rest
// (files, links and other kinds), each sorted by name.
struct Listing {
    // False when the folder could not be opened or reading broke off midway. The names gathered
    // may then be incomplete, so a folder must not be judged empty before this is checked.
    bool ok = false;
    std::vector<std::string> folders;
    std::vector<std::string> others;
};

Listing List_folder(const std::string& folder) {
    Listing l;
    DIR* d = kx_os::Opendir(Strip_slash(folder));
    if (!d) return l;
    const std::string base = Strip_slash(folder) + "/";
    for (;;) {
        // readdir returns null both at the end and on an error; only errno tells them apart, so it
        // is cleared before each call.
        errno = 0;
        const struct dirent* e = kx_os::Readdir(d);
        if (!e) {
            l.ok = errno == 0;
            break;
        }
        const std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        // Some file systems give no type in the entry, and then lstat decides. A link to a folder
        // counts as "other" either way, so it is never descended into.
        bool dir = e->d_type == DT_DIR;
        if (e->d_type == DT_UNKNOWN) {
            struct stat st;
            dir = Lstat(base + name, st) && S_ISDIR(st.st_mode);
        }
        (dir ? l.folders : l.others).push_back(dir ? name + "/" : name);
    }
    kx_os::Closedir(d);
    std::sort(l.folders.begin(), l.folders.end());
    std::sort(l.others.begin(), l.others.end());
    return l;
}

// Writes go on after a short write or an interrupting signal until all n bytes are out. A write of
// 0 bytes would loop forever, so it counts as a failure and gets EIO, as errno would otherwise say
// nothing about it.
bool Pwrite_all(int fd, const unsigned char* data, size_t n, off_t at) {
    while (n > 0) {
        const ssize_t w = kx_os::Pwrite(fd, data, n, at);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) {
            if (w == 0) errno = EIO;
            return false;
        }
        data += w;
        n -= static_cast<size_t>(w);
        at += w;
    }
    return true;
}

// getrandom may give fewer bytes than asked, hence the loop. On an error the generator fills only
// from `done` on, keeping the bytes already received.
void Fill_random(std::vector<unsigned char>& buf, size_t n) {
    size_t done = 0;
    while (done < n) {
        const ssize_t r = getrandom(buf.data() + done, n - done, 0);
        if (r <= 0) break;
        done += static_cast<size_t>(r);
    }
    if (done == n) return;
    // No kernel source: any unpredictable bytes serve the overwrite.
    thread_local std::mt19937_64 gen{std::random_device{}()};
    for (; done < n; ++done) buf[done] = static_cast<unsigned char>(gen());
}

// Gives the reason the data must not be overwritten, or a default Os_error, whose Failed() is
// false. It judges a stat result, not a path, so it serves both a look by name and a look at an
// open descriptor.
Os_error Not_wiped(const std::string& path, const struct stat& st) {
    if (S_ISLNK(st.st_mode) || !S_ISREG(st.st_mode)) return Os_error{EINVAL, "wipe", path, "not a regular file"};
    if (st.st_nlink > 1)
        return Os_error{EMLINK, "wipe", path, "the file has other hard links, which would keep showing its data"};
    return Os_error();
}

}  // namespace

// Compares the end of the path with ASCII letters lowered, so "Film.AVI.PART" matches ".part".
// Other bytes, such as those of UTF-8 letters, are left unchanged.
bool Is_unfinished_extension(std::string_view path) {
    static const char* const kExtensions[] = {".part", ".!qb", ".!bt", ".bt!", ".!bc",
                                               ".bc!", ".!ut", ".xlx", ".crdownload"};
    std::string lower(path);
    for (char& ch : lower) ch = static_cast<char>(ch >= 'A' && ch <= 'Z' ? ch - 'A' + 'a' : ch);
    for (const char* e : kExtensions)
        if (lower.ends_with(e)) return true;
    return false;
}

// Cuts the last extension: "/d/film.avi.part" gives "/d/film.avi", and the folder "/d/film.part/"
// gives "/d/film". The result is empty when the name has no dot, when the last dot belongs to a
// parent folder ("/a.b/c"), or when nothing stands before it: in "/d/.part" the slash is at 2 and
// the dot at 3, below 2 + 2.
std::string Finished_name(std::string_view path) {
    const std::string p = Strip_slash(path);
    const size_t slash = p.rfind('/');
    const size_t dot = p.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash + 2)) return std::string();
    return p.substr(0, dot);
}

// Overwrites the data in place, block by block, once with random bytes and once with zeros; the
// file keeps its name and size, and removing it is left to the caller. `go_on` gets the percentage
// before a block is written, and its false stops the wipe with that block untouched.
Wipe_outcome Wipe_file(const std::string& path, const std::function<bool(double)>& go_on) {
    Wipe_outcome out;
    auto fail = [&](Wipe_outcome::End end, Os_error e) {
        out.end = end;
        out.error = std::move(e);
        return out;
    };
    struct stat st;
    if (!Lstat(path, st)) return fail(Wipe_outcome::Open_failed, Os_error_now("lstat", path));
    if (Os_error e = Not_wiped(path, st); e.Failed()) return fail(Wipe_outcome::Open_failed, e);
    // A read-only file is the user's own: it gets its write permission to be wiped.
    if (!(st.st_mode & S_IWUSR) && kx_os::Chmod(path, (st.st_mode & 07777) | S_IWUSR) != 0)
        return fail(Wipe_outcome::Open_failed, Os_error_now("chmod", path));
    // The name may have changed since the lstat: O_NOFOLLOW refuses a link put in its place, and
    // O_NONBLOCK keeps the open from waiting on a pipe or device.
    const int fd = kx_os::Open(path, O_RDWR | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return fail(Wipe_outcome::Open_failed, Os_error_now("open", path));
    struct stat fst;
    // The same test again, now on the file actually opened. The error is built before Close, which
    // could change errno.
    Os_error e = kx_os::Fstat(fd, &fst) != 0 ? Os_error_now("fstat", path) : Not_wiped(path, fst);
    if (e.Failed()) {
        kx_os::Close(fd);
        return fail(Wipe_outcome::Open_failed, e);
    }
    std::vector<unsigned char> random(kWipe_block), zeros(kWipe_block, 0), read(kWipe_block);
    const off_t size = fst.st_size;
    off_t pos = 0;
    int64_t written = 0;
    // An empty file counts as complete, which also avoids a division by zero. With 1 MiB of 4 MiB
    // passed the result is 25.
    auto percent = [&] { return size > 0 ? static_cast<double>(pos) * 100 / static_cast<double>(size) : 100.0; };
    while (pos < size) {
        const size_t n = static_cast<size_t>(std::min<off_t>(kWipe_block, size - pos));
        const ssize_t r = kx_os::Pread(fd, read.data(), n, pos);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) {
            e = Os_error_now("read", path);
            break;
        }
        // The file has become shorter than the size taken at the start; there is nothing left to
        // overwrite.
        if (r == 0) break;
        const size_t got = static_cast<size_t>(r);
        // A block that already reads as zeros is passed over without a write, so a wipe started
        // again after a cancel soon gets past the part already done.
        if (std::all_of(read.begin(), read.begin() + r, [](unsigned char b) { return b == 0; })) {
            pos += r;
            continue;
        }
        // `written` counts only blocks that held data, so the random bytes are renewed for the
        // 1st, 11th, 21st such block and reused in between.
        if (written % 10 == 0) Fill_random(random, got);
        ++written;
        if (!go_on(percent())) {
            out.end = Wipe_outcome::Cancelled;
            break;
        }
        // Set before the write, because even a failed write may have changed part of the block.
        out.something_written = true;
        // The sync between the passes matters: without it the zeros could replace the random bytes
        // in the page cache, and only the zeros would reach the disk.
        if (!Pwrite_all(fd, random.data(), got, pos) || kx_os::Fdatasync(fd) != 0 ||
            !Pwrite_all(fd, zeros.data(), got, pos) || kx_os::Fdatasync(fd) != 0) {
            e = Os_error_now("write", path);
            break;
        }
        pos += r;
    }
    // A close error is reported only if nothing else ended the wipe, so it never hides an earlier
    // error or a cancel.
    if (kx_os::Close(fd) != 0 && !e.Failed() && out.end == Wipe_outcome::Done) e = Os_error_now("close", path);
    if (e.Failed()) return fail(Wipe_outcome::Io_failed, e);
    // The last block reported the percentage at its start, so the full 100 is sent here. The
    // answer is ignored, as nothing is left to stop.
    if (out.end == Wipe_outcome::Done) go_on(100);
    return out;
}

// Cuts a regular file to length 0 and leaves its name in place. Other kinds of entry return no
// error although nothing was done, so a caller that records the cut must check the kind first.
Os_error Nullify_file(const std::string& path) {
    struct stat st;
    if (!Lstat(path, st)) return Os_error_now("lstat", path);
    if (!S_ISREG(st.st_mode)) return Os_error();  // links, folders and the rest stay as they are
    // The mask keeps the permission bits without the file type and adds the owner's write bit:
    // 0444 becomes 0644.
    if (!(st.st_mode & S_IWUSR) && kx_os::Chmod(path, (st.st_mode & 07777) | S_IWUSR) != 0)
        return Os_error_now("chmod", path);
    const int fd = kx_os::Open(path, O_WRONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return Os_error_now("open", path);
    // Looked at on the open file, so a name swapped in since the lstat is not cut.
    struct stat fst;
    Os_error e = kx_os::Fstat(fd, &fst) != 0 ? Os_error_now("fstat", path) : Not_wiped(path, fst);
    if (!e.Failed() && kx_os::Ftruncate(fd, 0) != 0) e = Os_error_now("truncate", path);
    if (kx_os::Close(fd) != 0 && !e.Failed()) e = Os_error_now("close", path);
    return e;
}

// Renames the entry to the first free number in its own folder, then removes it there. With "/a/0"
// taken, "/a/b.txt" becomes "/a/1" and is unlinked. Nothing is returned: a caller that needs the
// outcome checks whether the old name still exists. A folder goes only if it is empty, as rmdir
// removes no other.
void Delete_item_forced(const std::string& path) {
    const std::string name = Strip_slash(path);
    if (name.empty() || name == "/") return;
    // A folder gets a plain rmdir first; the rename is tried only if it is still there.
    if (path.ends_with("/")) {
        (void)kx_os::Rmdir(name);
        if (!Entry_exists(name)) return;
    }
    const std::string folder = Folder_of(name);
    std::string free;
    for (int k = 0; k <= 1000 && free.empty(); ++k)
        if (!Entry_exists(folder + std::to_string(k))) free = folder + std::to_string(k);
    if (free.empty() || Path_rename_no_replace(name, free) != 0) {
        Remove_entry(name);
        return;
    }
    Remove_entry(free);
    // The removal failed, so the entry gets its own name back; otherwise it would stay behind
    // under a number.
    if (Entry_exists(free)) (void)Path_rename_no_replace(free, name);
}

namespace {

// One run over a batch; the job's body.
class Runner {
public:
    // Work on the disk starts here already, since Pre_pass removes empty folders. What it queues
    // stands ahead of the ordinary entries. After this batch_ must not change: done_ matches it by
    // index, and Take holds a reference into it.
    Runner(const Batch& b, Job_context<Event>& c) : c_(c) {
        Pre_pass(b);
        for (const std::string& e : b.entries)
            if (!e.empty() && (e[0] != '@' || Keep_unfinished(e.substr(1)))) batch_.push_back(e);
        done_.assign(batch_.size(), false);
    }

    // Whichever way the loop ends (finished, paused, stopped, or Take returning false), the gate
    // is finished and a Done event posted last.
    void Run() {
        const int64_t n = static_cast<int64_t>(batch_.size());
        bool ended = false;
        for (int64_t i = 0; i < n && !ended; ++i) {
            if (done_[static_cast<size_t>(i)]) continue;
            Event step;
            step.index = i;
            step.count = n;
            step.path = batch_[static_cast<size_t>(i)];
            c_.Post(step);
            c_.Progress_set(kProgress_entry, i);
            // On a pause the current entry goes back too, as it has not been started. Entries that
            // Join has already dealt with are left out, so they are not queued twice. A stop,
            // tested below, hands nothing back.
            if (c_.Pause_requested()) {
                Event back;
                back.kind = Event::Returned;
                for (int64_t j = i; j < n; ++j)
                    if (!done_[static_cast<size_t>(j)]) back.entries.push_back(batch_[static_cast<size_t>(j)]);
                c_.Post(back);
                break;
            }
            if (!c_.Go_on()) break;
            done_[static_cast<size_t>(i)] = true;
            ended = !Take(i);
        }
        gate_.Finish();
        Event end;
        end.kind = Event::Done;
        end.count = empty_deleted_;
        end.last_kind = last_kind_;
        c_.Post(end);
    }

private:
    // "?" entries before the loop: an empty folder goes at once; one holding
    // only folders comes after its subfolders; one holding a file is dropped.
    void Pre_pass(const Batch& b) {
        for (const std::string& e : b.empty_folders) {
            if (e.size() < 2) continue;
            const std::string path = e.substr(1);
            if (!path.ends_with("/") || !Is_folder(path)) continue;
            const Listing l = List_folder(path);
            if (!l.ok) continue;
            if (l.folders.empty() && l.others.empty()) {
                Delete_item_forced(path);
                continue;
            }
            // Subfolders come before their parent, so the parent may be empty by its turn: "?/a/"
            // holding b and c gives "?/a/b/", "?/a/c/", "?/a/".
            for (const std::string& sub : l.folders) batch_.push_back("?" + path + sub);
            if (l.others.empty()) batch_.push_back(e);
        }
    }

    // An unfinished download goes only beside its finished file (a folder
    // download too), which is looked up by its exact name.
    static bool Keep_unfinished(const std::string& path) {
        // Folders skip the extension test; what counts for them is that the name without its
        // extension exists.
        if (!path.ends_with("/") && !Is_unfinished_extension(path)) return false;
        const std::string finished = Finished_name(path);
        return !finished.empty() && Entry_exists(finished);
    }

    static Journal_value Line(const std::string& path, const char* how) {
        return Journal_value{Date_time_now(), Journal_kind::DELETE, path, how, ""};
    }

    // Record, then act: the lines of what is about to go are on the disk
    // first. False when the journal refused them: nothing more is deleted.
    bool Record(const std::vector<std::string>& paths, const char* how) {
        std::vector<Journal_value> lines;
        lines.reserve(paths.size());
        for (const std::string& p : paths) lines.push_back(Line(p, how));
        if (gate_.Record(lines)) return true;
        Event r;
        r.kind = Event::Refused;
        r.reason = gate_.Refusal();
        c_.Post(r);
        return false;
    }
    bool Record(const std::string& path, const char* how) { return Record(std::vector<std::string>{path}, how); }

    // The act of a recorded line did not happen: the line is closed.
    void Not_deleted(const std::string& path, const char* how) { gate_.Not_done(Line(path, how), kx_copy::kJournal_not_deleted); }

    // Done as recorded: the window counts it.
    void Journal(const std::string& path, const char* how) {
        Event j;
        j.kind = Event::Journal;
        j.path = path;
        j.how = how;
        c_.Post(j);
    }

    // A failure: posted alone, or asked about in a larger batch. False ends the batch.
    bool Report(const std::string& path, const std::string& reason) {
        // The size is that of the whole batch, finished entries included, so the last entry of a
        // larger batch is still asked about.
        if (batch_.size() <= 1) {
            Event f;
            f.kind = Event::Failed;
            f.path = path;
            f.reason = reason;
            c_.Post(f);
            return true;
        }
        return c_.Ask(Job_question{1, reason, {path}, Os_error()}) == kQuestion_go_on;
    }

    // Always returns false, so that `return Message(...)` in Take both tells the user and ends the
    // batch.
    bool Message(int text, const std::string& path, const Os_error& e) {
        Event m;
        m.kind = Event::Message;
        m.text = text;
        m.path = path;
        m.reason = e.Failed() ? e.Text() : std::string();
        c_.Post(m);
        return false;
    }

    // Pending files of the kinds joined to the list from the end of the batch
    // back towards `i`, while the list is shorter than `limit` bytes.
    void Join(int64_t i, std::string_view kinds, size_t limit, std::vector<std::string>& list) {
        // The limit is tested before an entry is added, so the list can pass it by one path: at 90
        // of 100 bytes a 40-byte entry still joins, and 130 ends the loop. e.size() includes the
        // kind character, which the + 1 matches for the first path.
        size_t length = list[0].size() + 1;
        for (int64_t j = static_cast<int64_t>(batch_.size()) - 1; j > i && length < limit; --j) {
            const std::string& e = batch_[static_cast<size_t>(j)];
            if (done_[static_cast<size_t>(j)] || e.size() < 2 || kinds.find(e[0]) == std::string_view::npos ||
                e.ends_with("/"))
                continue;
            struct stat st;
            if (!Lstat(e.substr(1), st) || S_ISDIR(st.st_mode)) continue;
            // Marks the entry as taken, so Run skips it when it gets there. Entries passed over
            // above stay pending and have their own turn.
            done_[static_cast<size_t>(j)] = true;
            list.push_back(e.substr(1));
            length += e.size();
        }
    }

    // Deletes a list at once; each success is journalled, each failure reported.
    bool Delete_list(const std::vector<std::string>& list, bool permanent) {
        const char* how = permanent ? kJournal_permanent : "";
        if (!Record(list, how)) return false;
        DynAStr paths;
        for (const std::string& p : list) paths.Append(Str(p));
        const Path_failures failed = permanent ? Delete_via_shell(paths) : Delete_to_recycle_bin(paths);
        std::set<std::string> bad;
        // Failures are matched to the list by exact path text, so the paths must be passed on
        // unaltered.
        for (const Path_failure& f : failed) bad.insert(f.path.Text());
        // All the lines are settled before the first question below, so an answer that ends the
        // batch leaves no line of this list open.
        for (const std::string& p : list) {
            if (!bad.count(p)) Journal(p, how);
            else Not_deleted(p, how);
        }
        for (const Path_failure& f : failed)
            if (!Report(f.path.Text(), f.message.Text())) return false;
        return true;
    }

    // One entry; false ends the batch.
    bool Take(int64_t i) {
        const std::string& cur = batch_[static_cast<size_t>(i)];
        if (cur.size() < 2) return true;
        const char kind = cur[0];
        last_kind_ = kind;
        std::string path = cur.substr(1);
        struct stat st;
        // Looked at without the slash, so a link standing where a folder was chosen shows up as a
        // link and not as its target.
        const bool exists = Lstat(Strip_slash(path), st);
        if (!exists) return true;  // gone already: nothing to do, nothing to journal
        // A folder entry that is now a link is the link itself.
        if (S_ISLNK(st.st_mode)) path = Strip_slash(path);
        // A file chosen that is a folder now, or the reverse, is not what the
        // user chose: it is left whole.
        else if (path.ends_with('/') != S_ISDIR(st.st_mode)) return true;
        const bool folder = S_ISDIR(st.st_mode);
        switch (kind) {
            case ' ':
            case '*':
            case '@': {
                std::vector<std::string> list{path};
                // '*' and '@' entries bypass the trash alike and may share one list; ' ' entries
                // join only their own kind. A folder is deleted alone.
                const bool permanent = kind != ' ';
                if (!folder)
                    Join(i, permanent ? "*@" : " ", permanent ? kPermanent_join_limit : kRecycle_join_limit, list);
                return Delete_list(list, permanent);
            }
            case '?': {
                if (!folder) return true;
                // The folder is listed again because it may have changed since it was queued; one
                // that now holds a file is left alone.
                const Listing l = List_folder(path);
                if (!l.ok || !l.others.empty()) return true;
                if (!l.folders.empty()) {
                    Event q;
                    // The subfolders go back ahead of the folder itself, which needs another turn
                    // once they have been dealt with.
                    q.kind = Event::Requeue;
                    for (const std::string& sub : l.folders) q.entries.push_back("?" + path + sub);
                    q.entries.push_back(cur);
                    c_.Post(q);
                    return true;
                }
                Delete_item_forced(path);
                if (!Entry_exists(Strip_slash(path))) ++empty_deleted_;
                return true;
            }
            // '#' and '-' go on below. A new kind needs its own case: without one, its files would
            // take the '#' path and be wiped.
            default: break;
        }
        if (folder) {
            const Listing l = List_folder(path);
            if (!l.ok) return Report(path, "Cannot list the folder");
            // The children inherit the folder's kind and go back to the window. A '-' folder comes
            // here even when empty, since only files are cut and the folder itself stays.
            if (!l.folders.empty() || !l.others.empty() || kind == '-') {
                Event q;
                q.kind = Event::Requeue;
                for (const std::string& name : l.folders) q.entries.push_back(std::string(1, kind) + path + name);
                for (const std::string& name : l.others) q.entries.push_back(std::string(1, kind) + path + name);
                // A '#' folder follows its contents, so that a later turn can find it empty and
                // remove it.
                if (kind == '#') q.entries.push_back(cur);
                c_.Post(q);
                return true;
            }
            // An empty folder has no data to overwrite, so its line says permanent, not wiped.
            if (!Record(path, kJournal_permanent)) return false;
            return Delete_forced_recorded(path, kJournal_permanent);
        }
        if (kind == '-') {
            if (S_ISLNK(st.st_mode)) return true;  // a link's target is not the user's selection
            // Only a regular file is cut; recorded as cut, not as gone.
            if (!S_ISREG(st.st_mode)) return true;
            if (!Record(path, kJournal_nullified)) return false;
            if (Nullify_file(path).Failed()) Not_deleted(path, kJournal_nullified);
            else Journal(path, kJournal_nullified);
            return true;
        }
        // '#': a link is removed as it is; its target is never wiped.
        const bool wiped = !S_ISLNK(st.st_mode);
        const char* how = wiped ? kJournal_wiped : kJournal_permanent;
        if (!Record(path, how)) return false;
        if (wiped) {
            // Progress is set in tenths of a percent: 25.3 becomes 253. A stop request makes the
            // callback return false, which ends the wipe before its next write.
            const Wipe_outcome w = Wipe_file(path, [this](double percent) {
                c_.Progress_set(kProgress_wipe, static_cast<int64_t>(percent * 10));
                return !c_.Stop_requested();
            });
            // Any end but Done leaves the file in place, so its recorded line is closed before the
            // message goes out.
            if (w.end != Wipe_outcome::Done) Not_deleted(path, how);
            if (w.end == Wipe_outcome::Open_failed) return Message(0, path, w.error);
            if (w.end == Wipe_outcome::Io_failed) return Message(2, path, w.error);
            // A cancel before the first write ends the batch silently, as the file is intact;
            // after that the user is told, since part of its data may be gone.
            if (w.end == Wipe_outcome::Cancelled) return w.something_written ? Message(1, path, Os_error()) : false;
        }
        return Delete_forced_recorded(path, how);
    }

    // Its line is written: the item goes, or the line is closed.
    bool Delete_forced_recorded(const std::string& path, const char* how) {
        Delete_item_forced(path);
        if (Entry_exists(Strip_slash(path))) {
            Not_deleted(path, how);
            return Report(path, std::string());
        }
        Journal(path, how);
        return true;
    }

    Job_context<Event>& c_;
    // One gate serves the whole run; Run finishes it after the last act and before posting Done.
    kx_copy::Line_gate gate_;
    std::vector<std::string> batch_;
    std::vector<bool> done_;
    // Counts '?' folders that Take found empty and that were gone afterwards; sent with the Done
    // event.
    int64_t empty_deleted_ = 0;
    char last_kind_ = 0;
};

}  // namespace

// The Runner keeps a reference to the context, so it lives only within this call; the batch is
// copied as far as it is needed.
void Run_batch(const Batch& batch, Job_context<Event>& c) {
    Runner r(batch, c);
    r.Run();
}

}  // namespace kx_delete
