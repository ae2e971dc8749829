// C_File_stream: a stream on a file of the disk. The object holds only a
// handle into the opening thread's file table, so a file stream is used in the
// thread that opened it; from another thread it reads and writes nothing.
//
// The write kinds create a missing file; the read kinds open only a regular
// file that exists (never a FIFO, socket or device, and never through a
// dangling link). Sharing follows the Windows rules the callers were written
// for, kept with open-file-description locks: a plain reader and a writer
// refuse to share writing, a shared reader shares all. Other programs are not
// bound by these (advisory) locks.
#pragma once

#include <cstdint>
#include <string_view>

#include "base/streams/stream.h"

KX_DECLARE(C_File_stream)

class C_File_stream : public C_Stream {
    KX_CLASS(C_File_stream)
public:
    enum Kind : int32_t { kRead = 0, kCreate = 1, kUpdate = 2, kRead_shared = 3 };

    int64_t handle = 0;  // slot in the opening thread's file table; 0 without a file
    Str file_name;
    int32_t kind = kRead;
    bool created = false;      // kind 1: Size answers the position
    bool io_error = false;     // a read, write or size change failed on the platform
    int64_t owner_table = 0;   // the opening thread's table

    // Read, others may read but not write. A file whose size reads 0 but
    // holds bytes (/proc) is read whole at the open.
    static Ref<C_File_stream> Open_read(std::string_view path);
    // Read, others may read and write.
    static Ref<C_File_stream> Open_read_shared(std::string_view path);
    // update false: created or truncated; true: read and write, content kept.
    static Ref<C_File_stream> Open_write(std::string_view path, bool update);

    int64_t Size() override;
    int64_t Position() override;
    void Seek(int64_t position, int32_t origin) override;
    bool End_of_text() override;
    void Close() override;
    bool Is_closed() override;
    bool Read_bytes(DynAByte& bytes, int64_t count) override;
    int64_t Read_into(DynAByte target) override;
    int64_t Peek_into(DynAByte target) override;
    void Skip_peeked(int64_t n) override;
    int64_t Write_bytes(const DynAByte& bytes) override;
    // From another file stream of this thread the kernel copies the bytes
    // (copy_file_range); otherwise, or where it refuses, the buffered copy.
    void Copy(const Ref<C_Stream>& source, int64_t count) override;

    // Sets the file's size (cut or extended with zeros); the position stays,
    // but never past the new end. False when there is no file or it fails.
    bool Set_size(int64_t size);
    // True when a file is open in this thread for this stream.
    bool Is_open();

    void Release_fields() override;

private:
    struct File_entry* Entry();
    void Fail(std::string_view what, int error);
};

// Number of slots (placeholder included) of this thread's file table; 0
// before the first open in the thread.
int64_t File_stream_table_size();
