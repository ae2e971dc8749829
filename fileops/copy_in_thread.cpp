/*
 * Copies one source file into each target folder on a thread of its own. For each target a name is
 * settled and a link to an earlier copy is tried; failing that, the bytes go into a temporary file
 * that takes the final name only after its data and attributes are synced. With a named ".part" a
 * stopped copy can go on later from a block boundary. Outcomes gather in Result, and pause and
 * stop requests are looked at while the data moves. When a journal is given, it must cover the
 * work before the first target is touched.
 */
#include "fileops/copy_in_thread.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "base/files/copy_file.h"
#include "base/files/files.h"
#include "base/files/fs_helpers.h"
#include "base/system/os_calls.h"
#include "base/system/sysinfo.h"
#include "base/text/ui_text_ids.h"
#include "fileops/copy_move_records.h"
#include "fileops/journalled_acts.h"

KX_DEFINE(C_Copy_in_thread)

namespace {

int64_t Ns_of(const struct timespec& t) { return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec; }

bool Ends_with_part(const std::string& p) {
    if (p.size() < 5) return false;
    std::string tail = p.substr(p.size() - 5);
    for (char& c : tail) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return tail == ".part";
}

kx_copy::Work_problem Problem(uint8_t kind, std::string_view key, std::string reason, const std::string& target,
                              const std::string& dir) {
    kx_copy::Work_problem p;
    p.kind = kind;
    p.text_id = Ui_find("Copy_move_operations", key);
    p.reason = std::move(reason);
    p.target = target;
    p.target_dir = dir;
    return p;
}

kx_copy::Work_problem Failure_problem(const Os_error& e, const std::string& target, const std::string& dir) {
    // The operation name decides first: trouble labelled "read" is put down to the source,
    // anything else to the target, where a full disk and a used-up quota are treated alike.
    if (std::strcmp(e.operation, "read") == 0) return Problem(COULD_NOT_READ, "Could_not_read_source", e.Text(), target, dir);
    if (e.code == ENOSPC || e.code == EDQUOT)
        return Problem(NO_SPACE_ON_DISK, "Error_writing", e.Text(), target, dir);
    return Problem(COULD_NOT_WRITE, "Error_writing", e.Text(), target, dir);
}

}  // namespace

std::string C_Copy_in_thread::Identity_of(const struct stat& st) {
    // Size, modification time in nanoseconds, device and inode: a change in one of them gives
    // another string, so a ".part" begun from an older state is not continued.
    return std::to_string(st.st_size) + " " + std::to_string(Ns_of(st.st_mtim)) + " " +
           std::to_string(static_cast<uint64_t>(st.st_dev)) + " " + std::to_string(static_cast<uint64_t>(st.st_ino));
}

void C_Copy_in_thread::Wait_while_paused() {
    if (!Pause_requested() || Stop_requested()) return;
    Progress_set(2, 1);  // seen by the owner: no block is written until Continue
    while (Pause_requested() && !Stop_requested()) Sleep_ms(10);
    Progress_set(2, 0);
}

bool C_Copy_in_thread::Compare_block(int in, int part, int64_t offset) {
    buffer_.resize(static_cast<size_t>(Block_size));
    compare_buffer_.resize(static_cast<size_t>(Block_size));
    // Both files must yield a full block; a short file or a read error gives false, so a last
    // partial block never counts as equal. Pread leaves the file positions alone.
    for (auto [fd, buf] : {std::pair{in, &buffer_}, std::pair{part, &compare_buffer_}}) {
        size_t got = 0;
        while (got < buf->size()) {
            const ssize_t n = kx_os::Pread(fd, buf->data() + got, buf->size() - got, static_cast<off_t>(offset + got));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            got += static_cast<size_t>(n);
        }
    }
    return std::memcmp(buffer_.data(), compare_buffer_.data(), buffer_.size()) == 0;
}

// Returns the byte to go on from, a multiple of Block_size, or -1 when the ".part" can't be
// opened, is no regular file or can't be tied to this source. 0 means starting over in the same
// file.
int64_t C_Copy_in_thread::Resume_point(int in, const struct stat& st, const std::string& part) {
    // O_NOFOLLOW refuses a symbolic link, and O_NONBLOCK keeps the open from hanging on a FIFO,
    // which S_ISREG then turns away.
    const int p = kx_os::Open(part, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK);
    if (p < 0) return -1;
    struct stat pst {};
    int64_t at = -1;
    if (kx_os::Fstat(p, &pst) == 0 && S_ISREG(pst.st_mode)) {
        // Counts the blocks complete in both files: if blocks were 4 bytes, 10 bytes written of
        // 100 would make whole 2 and the resume point 8.
        const int64_t whole = std::min<int64_t>(pst.st_size, st.st_size) / Block_size;
        char id[128];
        const ssize_t n = kx_os::Getxattr(part, kIdentity_attribute, id, sizeof id - 1);
        if (n >= 0 && std::string(id, static_cast<size_t>(n)) == Identity_of(st)) {
            at = whole * Block_size;  // this very source wrote it
        } else if (Compare_block(in, p, 0)) {
            if (n >= 0) {
                at = 0;  // another version of the source wrote it: nothing of it is taken over
            } else {
                // No identity kept here: every block up to the resume point is compared.
                int64_t k = 1;
                while (k < whole && !Stop_requested() && Compare_block(in, p, k * Block_size)) ++k;
                // k is the first block not shown to be equal: if block 3 differs, blocks 0 to 2
                // are kept. A stop ends the comparison early, which only makes the kept part
                // shorter.
                at = k * Block_size;
            }
        }
    }
    kx_os::Close(p);
    return at;
}

bool C_Copy_in_thread::Copy_file(const std::string& src, std::string dst, const std::string& dir) {
    Source_path = Str(src);
    Target_path = Str(dst);
    Part_named = false;
    kx_copy::Copy_result& r = Result;
    struct stat st {};
    Os_result<int> opened = Open_regular_for_reading(src, &st, true);
    if (!opened.Ok()) {
        r.problems.push_back(Failure_problem(Os_error{opened.Error().code, "read", src, opened.Error().reason}, dst, dir));
        return false;
    }
    const int in = opened.Value();
    struct statx sx {};
    (void)kx_os::Statx(in, "", AT_EMPTY_PATH, STATX_BASIC_STATS, &sx);
    // A "*.part" of its own is never resumed: it goes in unnamed, like a small file.
    bool named_part = !Ends_with_part(src) && !Ends_with_part(dst);
    std::string part = named_part ? dst + ".part" : std::string();
    int64_t start = 0;
    kx_copy::Unplaced_file out;
    if (named_part) {
        if (Entry_exists(part)) {
            start = Resume_point(in, st, part);
            if (start < 0 && !Restart) {
                // No problem is recorded: the flag tells the owner, the ".part" stays untouched,
                // and Execute notes the target's index.
                Resume_refused = true;
                kx_os::Close(in);
                return false;
            }
            start = std::max<int64_t>(start, 0);
        }
        out.temp = part;
        out.keep = true;  // for a later resume
        // Without O_TRUNC the bytes already there survive for the resume. The mode opens a newly
        // made file to its owner alone until the attributes are set.
        out.fd = kx_os::Open(part, O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, 0600);
        if (out.fd < 0 && errno == ENAMETOOLONG) {
            // The name leaves no room for ".part": written unnamed, never resumed.
            named_part = false;
            part.clear();
            start = 0;
            (void)kx_copy::Open_unplaced(dir, out);
        }
        // Cuts the file back to the resume point, dropping a partial or unproven block. The error
        // is taken before the clean-up calls can change errno.
        if (named_part && out.fd >= 0 && kx_os::Ftruncate(out.fd, start) != 0) {
            const Os_error e = Os_error_now("write", part);
            kx_copy::Drop_unplaced(out);
            kx_os::Close(in);
            r.problems.push_back(Failure_problem(e, dst, dir));
            return false;
        }
        if (named_part && out.fd >= 0) {
            // Written before the data, so that a copy broken off midway can be recognised. Where
            // it can't be stored, Resume_point compares blocks instead.
            const std::string id = Identity_of(st);
            (void)kx_os::Setxattr(part, kIdentity_attribute, id.data(), id.size(), 0);  // kept where the file system can
        }
        Resume_block = start / Block_size;
    } else {
        (void)kx_copy::Open_unplaced(dir, out);
    }
    if (out.fd < 0) {
        r.problems.push_back(Failure_problem(Os_error_now("write", named_part ? part : dst), dst, dir));
        kx_os::Close(in);
        return false;
    }
    auto fail = [&](const kx_copy::Work_problem* p) {
        if (p != nullptr) r.problems.push_back(*p);
        kx_copy::Drop_unplaced(out);
        kx_os::Close(in);
        return false;
    };
    const std::string written_path = named_part ? part : dst;
    Part_named = named_part;
    // Bytes kept from before count as progress, but not in r.bytes, which grows with what is moved
    // now.
    Progress_add(0, start);
    Wait_while_paused();
    if (Stop_requested()) return fail(nullptr);  // the ".part" stays for the next copy
    File_copy_steps steps;
    steps.from = start;
    steps.block = Block_size;
    steps.write_behind = true;
    // Called as data moves; returning false makes the copy end with ECANCELED, which is handled
    // below as a stop and not as a failure.
    steps.go_on = [this, &r](int64_t moved) {
        r.bytes += moved;
        Progress_add(0, moved);
        Wait_while_paused();
        return !Stop_requested();
    };
    Os_result<int64_t> n = Copy_file_data(in, out.fd, src, written_path, steps);
    if (!n.Ok() && n.Error().code == ECANCELED) return fail(nullptr);
    if (!n.Ok()) {
        const kx_copy::Work_problem p = Failure_problem(n.Error(), dst, dir);
        return fail(&p);
    }
    const int64_t at = n.Value();
    // The whole source, as it was when the copy began: a change meanwhile
    // leaves the ".part" and says so (a move keeps its source).
    if (kx_copy::Changed_while_copied(in, st, at)) {
        const kx_copy::Work_problem p =
            Problem(COULD_NOT_READ, "Error_copying", "the file changed while it was copied", dst, dir);
        return fail(&p);
    }
    Attribute_outcome attributes;
    Os_status meta = Keep_everything_fd(in, out.fd, sx, dst, attributes);
    if (meta.Ok() && !attributes.Ok() && Request.move && Request.answer != Copy_answer::Ignore) {
        // A move would lose them with its source: the ".part" (still marked) waits for an answer.
        const kx_copy::Work_problem p = kx_copy::Attributes_problem(attributes, dst, dir);
        return fail(&p);
    }
    if (named_part) (void)kx_os::Fremovexattr(out.fd, kIdentity_attribute);  // ours, not the file's
    // Its bytes and its attributes on the disk before it takes the name (and a move's source goes).
    if (meta.Ok() && kx_os::Fsync(out.fd) != 0) meta = Os_error_now("fsync", written_path);
    if (!meta.Ok()) {
        const kx_copy::Work_problem p = Failure_problem(meta.Error(), dst, dir);
        return fail(&p);
    }
    // When a name is refused and Request.shorten is set, another name may be tried. It goes
    // through Act_before first, so the journal hears of it before the file appears there; dst then
    // holds the name used.
    const int placed =
        kx_copy::Shorten_refused(kx_copy::Place_unplaced(out, dst), dst, false, Request.shorten != nullptr,
                                 [this, &out, &r](const std::string& name) {
                                     return kx_copy::Act_before(Request, name, r) ? kx_copy::Place_unplaced(out, name)
                                                                                 : ECANCELED;
                                 });
    Target_path = Str(dst);
    if (placed == ECANCELED && r.journal_refused) return fail(nullptr);
    if (placed != 0) {
        const kx_copy::Work_problem p = kx_copy::Placing_problem(placed, dst, dir);
        return fail(&p);
    }
    kx_os::Close(out.fd);
    kx_os::Close(in);
    // Done by path, so it has to wait until the file has its final name.
    if ((File_info(Str(src)).attributes & kAttr_hidden) != 0) File_set_attributes(Str(dst), Str("H"));
    r.written += 1;
    r.written_to.push_back(dst);
    r.source_size = at;
    r.source_mtime_ns = Ns_of(st.st_mtim);
    return true;
}

bool C_Copy_in_thread::Copy_to(const std::string& dir) {
    const bool done = Copy_to_one(dir);
    kx_copy::Settle_overwritten(Result);
    return done;
}

bool C_Copy_in_thread::Copy_to_one(const std::string& dir) {
    kx_copy::Copy_result& r = Result;
    const kx_copy::Act_request_scope acts(Request, r);
    const size_t problems = r.problems.size();
    const std::string dst = kx_copy::Prepare_file_target(Request, dir, r, [this] {
        Wait_while_paused();
        return !Stop_requested();
    });
    // An empty name is not always a failure: if no problem was added and nothing was cancelled,
    // the target counts as dealt with and the result is true.
    if (dst.empty()) return r.problems.size() == problems && !r.cancel;
    if (!kx_copy::Act_before(Request, dst, r)) return false;
    if (kx_copy::Link_to_earlier_copy(Request, dst, r)) {
        // No data moves for a link, so the full size is added to keep up with the total set in
        // Execute.
        Progress_add(0, Request.size);
        return true;
    }
    // Into the folder as made (a shorter name's, when it had to be).
    if (!Copy_file(Request.source, dst, std::string(kx_copy::Folder_holding(dst)))) return false;
    kx_copy::Note_copy(Request, dst);
    return true;
}

void C_Copy_in_thread::Execute() {
    KX_NULL_RETURN();
    Result.id = Request.id;
    Request.resumes_part = true;  // its space check counts what a ".part" there holds
    Progress_set(1, Request.size * static_cast<int64_t>(Request.targets.size()));
    Succeeded = true;
    std::optional<kx_copy::Act_gate> gate;
    if (Journal) gate.emplace(Journal);
    // Declared after gate and so destroyed before it: the pointer held here never outlives the
    // gate.
    const kx_copy::Act_gate_scope scope(gate ? &*gate : nullptr);
    const std::vector<kx_copy::Copy_request> one{Request};
    if (gate && !gate->Cover(one, 0)) {
        Result.problems.push_back(kx_copy::Journal_refused_problem(gate->Refusal()));
        Result.journal_refused = true;
        Succeeded = false;
        C_Thread::Execute();
        return;
    }
    if (kx_copy::Moves_into_own_folder(Request, Result, Is_same_file)) {
        Succeeded = false;
        C_Thread::Execute();
        return;
    }
    for (size_t i = 0; i < Request.targets.size(); ++i) {
        if (Stop_requested()) {
            Succeeded = false;
            break;
        }
        if (!Copy_to(Request.targets[i])) {
            // One failed target does not stop the others; a refused resume, a cancel or a stop
            // request does.
            Succeeded = false;
            if (Resume_refused) {
                Refused_target = i;
                break;
            }
            if (Result.cancel || Stop_requested()) break;
            continue;
        }
        // Once a skip has happened under this answer, the remaining targets are left out, and
        // Succeeded stays as it was.
        if (Request.answer == Copy_answer::Skip && Result.skipped) break;
    }
    // An empty target list never enters the loop, so it would otherwise pass as a success.
    if (Request.targets.empty()) Succeeded = false;
    if (gate) {
        gate->After(Request, Result);
        gate->Finish();
    }
    C_Thread::Execute();
}
