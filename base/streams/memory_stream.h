// Streams in memory. C_Memory_stream_contig keeps one byte array (text and
// language files are read into it whole); C_Memory_stream keeps a list of such
// arrays of growing size, so a large stream is never moved as a whole.
// Both belong to one thread; Close empties them and leaves them usable.
#pragma once

#include <cstdint>
#include <string_view>

#include "base/streams/stream.h"

KX_DECLARE(C_Memory_stream_contig)
KX_DECLARE(C_Memory_stream)

class C_Memory_stream_contig : public C_Stream {
    KX_CLASS(C_Memory_stream_contig)
public:
    DynAByte bytes;        // the storage; its length is the capacity
    int64_t position = 0;
    int64_t size = 0;      // bytes of data; storage past it is zero

    static Ref<C_Memory_stream_contig> Create();
    // The whole file, positioned at 0; an unreadable file gives an empty stream.
    static Ref<C_Memory_stream_contig> Load_file(std::string_view path);

    int64_t Capacity() const { return bytes.Count(); }
    // Grows the storage to exactly n bytes when it is smaller.
    void Reserve(int64_t n);
    // n at least the size: storage and size become n; a smaller n does nothing.
    void Set_size(int64_t n);

    int64_t Size() override;
    int64_t Position() override;
    void Seek(int64_t position, int32_t origin) override;
    void Close() override;
    bool Is_closed() override;
    bool Read_bytes(DynAByte& target, int64_t count) override;
    int64_t Read_into(DynAByte target) override;
    uint8_t Read_byte() override;
    int64_t Write_bytes(const DynAByte& source) override;
    void Write_byte(uint8_t value) override;
    void Copy(const Ref<C_Stream>& source, int64_t count) override;
    // LF, CR LF and a lone CR end a line, scanned on the bytes; UTF-16 and
    // UTF-32 go through the generic reader.
    Str Read_line() override;

    void Release_fields() override;

private:
    void Grow_to(int64_t n);
};

class C_Memory_stream : public C_Stream {
    KX_CLASS(C_Memory_stream)
public:
    DynAObj<C_Memory_stream_contig> blocks = DynAObj_new_owning<C_Memory_stream_contig>();
    int32_t current_block = 0;
    int64_t block_size = 4096;  // capacity of the next new block
    bool growth = true;         // each new block is half as big again, up to 1 MiB

    static Ref<C_Memory_stream> Create();

    int64_t Size() override;
    int64_t Position() override;
    void Seek(int64_t position, int32_t origin) override;
    void Close() override;
    bool Is_closed() override;
    bool Read_bytes(DynAByte& target, int64_t count) override;
    int64_t Read_into(DynAByte target) override;
    uint8_t Read_byte() override;
    int64_t Write_bytes(const DynAByte& source) override;
    void Write_byte(uint8_t value) override;
    void Copy(const Ref<C_Stream>& source, int64_t count) override;

    void Release_fields() override;

private:
    Ref<C_Memory_stream_contig> Current();
    void Append_block();
    // Moves to the next block when the current one is full and read or written to its end.
    bool Step_if_full();
    // Writes n bytes taken from `piece(block, offset, k)`; answers the bytes placed.
    template <class F>
    int64_t Write_pieces(int64_t n, F&& piece);
};
