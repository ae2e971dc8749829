// C_Copy_in_thread: the copy of one big file (or a move's copy of it) on a
// thread of its own, so the window can pause or stop it between blocks and
// stays responsive. The owner makes it with Make<>, fills the request and
// calls Start(); it polls the handle Start answers: Progress(0) is the bytes
// now in the target, Progress(1) the total, Progress(2) 1 while it waits in a
// pause (between blocks); Request_pause and Request_stop
// steer it (seen before every block). Once the handle reads finished, the
// owner's handle on the worker holds the result.
//
// The bytes go into the target's name with ".part" appended, which carries
// the source's identity (size, mtime in ns, device, inode) in the extended
// attribute "user.kestrel.source". A later copy of the same source resumes
// after the ".part"'s last whole block: at once when the identity matches,
// block by block compared where the file system keeps no attributes, from
// the start (nothing spliced) when the identity is another source's. Any
// other ".part" whose first block differs can't be resumed: the worker ends with
// Resume_refused, touching nothing, and the owner asks before starting
// again with Restart set. Complete, the ".part" is given the source's
// owner, extended attributes, mode and times (its identity mark goes), synced
// and renamed in, never over an existing entry; a move whose target refuses
// the attributes leaves it (still marked) and says so. A
// source or target that is itself named "*.part" is written like a small file
// (unnamed until complete, never resumed). Stopped or failed, the ".part"
// stays for the next copy.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "base/threads/thread.h"
#include "fileops/copy_move_work.h"
#include "runtime/str.h"

KX_DECLARE(C_Copy_in_thread)

class C_Copy_in_thread : public C_Thread {
    KX_CLASS(C_Copy_in_thread)
public:
    static constexpr int64_t kBlock_size = 1048576;
    static constexpr const char* kIdentity_attribute = "user.kestrel.source";

    // Filled by the owner before Start.
    kx_copy::Copy_request Request;  // one file record with its target folders
    bool Restart = false;           // a ".part" that can't be resumed is written again from the start
    // The task's journal: each act waits for its line there (fileops/journalled_acts.h); none: no lines.
    std::shared_ptr<kx_copy::Act_journal> Journal;
    // Left by the worker, read once it has ended.
    Str Source_path;
    Str Target_path;                // the last target written (or tried)
    bool Succeeded = false;         // every target written
    bool Resume_refused = false;    // a ".part" at Target_path can't be resumed: nothing was touched there
    size_t Refused_target = 0;      // its index in Request.targets
    int64_t Resume_block = 0;       // whole blocks taken over from the last ".part" resumed
    bool Part_named = false;        // the last target was written as "<target>.part" (kept when it fails)
    int64_t Block_size = kBlock_size;
    kx_copy::Copy_result Result;
    KX_FIELDS(C_Thread, Source_path, Target_path)

    void Execute() override;

    // Where a copy of the source (open as `in`, with its status `st`) into
    // `part` goes on: -1 it can't (not this source's, and its first block
    // differs or is not whole), else the byte offset (a whole number of
    // blocks, 0 for the start) up to which the ".part" holds the source.
    int64_t Resume_point(int in, const struct stat& st, const std::string& part);
    // True when the block at `offset` is whole and equal in both files.
    bool Compare_block(int in, int part, int64_t offset);
    // The identity text of a source ("size mtime_ns dev ino").
    static std::string Identity_of(const struct stat& st);

private:
    // One target: false when stopped or failed (its problem in Result).
    bool Copy_to(const std::string& dir);
    bool Copy_to_one(const std::string& dir);
    bool Copy_file(const std::string& src, std::string dst, const std::string& dir);
    void Wait_while_paused();

    std::vector<char> buffer_, compare_buffer_;
};
