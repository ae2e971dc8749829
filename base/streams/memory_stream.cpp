/*
 * Keeps a stream's bytes in memory, either in one growable array or in a chain of such arrays. The
 * single-array stream separates the array's length from `size`, so it can hold spare room past the
 * data. The chained stream delegates to its blocks: its position is the sizes of the blocks before
 * `current_block` plus the position inside that block. Writes fill the last block to its capacity
 * before another is appended, and reads and writes cross from block to block through the same
 * step, so the bytes already stored are not moved as the stream grows.
 */
#include "base/streams/memory_stream.h"

#include <algorithm>
#include <cstring>

#include "base/streams/file_stream.h"

KX_DEFINE(C_Memory_stream_contig)
KX_DEFINE(C_Memory_stream)

namespace {

constexpr int64_t kMax_block = 1048576;

// Target of a seek: from the start (0), the position (1) or the end (2),
// clamped to 0 ... size.
int64_t Seek_target(int64_t offset, int32_t origin, int64_t position, int64_t size) {
    const int64_t base = origin == 1 ? position : origin == 2 ? size : 0;
    int64_t t = 0;
    // The base lies in 0 ... size, so only a large positive offset can overflow, and that means
    // the end. With size 100 and position 40, origin 1 and offset 100 give 140, clamped to 100;
    // origin 2 and offset -30 give 70.
    if (__builtin_add_overflow(base, offset, &t)) t = offset < 0 ? 0 : size;
    return std::clamp<int64_t>(t, 0, size);
}

// In these encodings a byte 10 or 13 may be part of another character (U+010A in UTF-16 holds a
// byte 10), so Read_line can't look for line ends byte by byte.
bool Is_wide(Text_encoding e) {
    return e == Text_encoding::UTF16 || e == Text_encoding::UTF16_BIG || e == Text_encoding::UTF32 ||
           e == Text_encoding::UTF32_BIG;
}

}  // namespace

// ======== C_Memory_stream_contig

Ref<C_Memory_stream_contig> C_Memory_stream_contig::Create() { return Make<C_Memory_stream_contig>(); }

// A file that can't be opened gives an empty stream, just as an empty file does. Setting the size
// first lets Copy fill storage that is already long enough.
Ref<C_Memory_stream_contig> C_Memory_stream_contig::Load_file(std::string_view path) {
    auto stream = Create();
    auto file = C_File_stream::Open_read_shared(path);
    if (!file->Is_open()) return stream;
    const int64_t n = file->Size();
    stream->Set_size(n);
    stream->Copy(file, n);
    file->Close();
    stream->Rewind();
    return stream;
}

// Lengthens the storage but leaves `size` alone: bytes past `size` are spare room, not data, until
// a write or copy raises it.
void C_Memory_stream_contig::Grow_to(int64_t n) {
    if (bytes.Count() < n) bytes.Set_length(n);
}

void C_Memory_stream_contig::Reserve(int64_t n) {
    if (Is_null_object()) return;
    Grow_to(n);
}

// A smaller n is ignored, so data is never cut here; n equal to `size` drops the spare room.
void C_Memory_stream_contig::Set_size(int64_t n) {
    if (Is_null_object() || n < size) return;
    bytes.Set_length(n);
    size = n;
    position = std::min(position, size);
}

int64_t C_Memory_stream_contig::Size() {
    KX_NULL_RETURN(0);
    return size;
}

int64_t C_Memory_stream_contig::Position() {
    KX_NULL_RETURN(0);
    return position;
}

void C_Memory_stream_contig::Seek(int64_t offset, int32_t origin) {
    KX_NULL_RETURN();
    C_Stream::Seek(offset, origin);
    position = Seek_target(offset, origin, position, size);
}

// Drops the data, yet the stream stays usable: Is_closed still answers false and a later write
// starts again at 0.
void C_Memory_stream_contig::Close() {
    KX_NULL_RETURN();
    bytes.Clear();
    size = 0;
    position = 0;
}

bool C_Memory_stream_contig::Is_closed() { return false; }

// True only when the whole count was there. With size 10, position 7 and count 5, target gets 3
// bytes and the answer is false, unlike a file stream, which answers true from one byte on.
bool C_Memory_stream_contig::Read_bytes(DynAByte& target, int64_t count) {
    KX_NULL_RETURN(false);
    const int64_t n = std::max<int64_t>(0, std::min(count, size - position));
    target.Set_length(n);
    Read_into(target);
    return n == count;
}

int64_t C_Memory_stream_contig::Read_into(DynAByte target) {
    KX_NULL_RETURN(0);
    const int64_t n = std::max<int64_t>(0, std::min(target.Count(), size - position));
    if (n == 0) return 0;
    std::memmove(target.Raw_data(), bytes.Raw_data() + position, static_cast<size_t>(n));
    position += n;
    return n;
}

// Answers 0 at the end too, so a caller must test for the end to tell it from a stored 0.
uint8_t C_Memory_stream_contig::Read_byte() {
    KX_NULL_RETURN(0);
    if (position >= size) return 0;
    return bytes.Get(position++);
}

int64_t C_Memory_stream_contig::Write_bytes(const DynAByte& source) {
    KX_NULL_RETURN(0);
    const int64_t len = source.Count();
    if (len <= 0) return 0;
    Grow_to(position + len);
    // The source may be a view of this very storage: read its address only
    // after the storage has grown.
    std::memmove(bytes.Raw_data() + position, source.Raw_data(), static_cast<size_t>(len));
    position += len;
    // Overwriting inside the data keeps the size: with size 10, writing 3 bytes at 4 moves the
    // position to 7 and leaves 10.
    size = std::max(size, position);
    return len;
}

void C_Memory_stream_contig::Write_byte(uint8_t value) {
    KX_NULL_RETURN();
    Grow_to(position + 1);
    bytes.Set(position++, value);
    size = std::max(size, position);
}

void C_Memory_stream_contig::Copy(const Ref<C_Stream>& source, int64_t count) {
    KX_NULL_RETURN();
    // The storage grows for what the source still holds, not for a count that
    // no memory could take.
    count = std::min(count, source->Size() - source->Position());
    if (count < 1) return;
    Grow_to(position + count);
    // Reads straight into the storage through a slice with inclusive bounds. Only the bytes that
    // arrived count towards `size`, so a short read just leaves spare room.
    const int64_t got = source->Read_into(bytes.Slice(nullptr, position, position + count - 1));
    if (got <= 0) return;
    position += got;
    size = std::max(size, position);
}

Str C_Memory_stream_contig::Read_line() {
    KX_NULL_RETURN(Str());
    const int64_t start = position;
    const Text_encoding at_call = encoding;
    if (position == 0 && encoding == Text_encoding::DEFAULT) Detect_encoding();
    if (Is_wide(encoding)) {
        // Back to the state of the call; the generic reader detects again.
        position = start;
        encoding = at_call;
        return Read_line_text();
    }
    const uint8_t* d = bytes.Raw_data();
    // Starts at `position`, not `start`, so anything Detect_encoding has consumed stays out of the
    // line.
    int64_t end = position;
    while (end < size && d[end] != 10 && d[end] != 13) ++end;
    // CR, LF and CR LF each end a line and are consumed but not returned. For "ab", CR, LF, "cd"
    // the scan stops at 2, the next line starts at 4 and bytes 0 to 1 are decoded.
    int64_t next = end < size ? end + 1 : size;
    if (end < size && d[end] == 13 && end + 1 < size && d[end + 1] == 10) next = end + 2;
    const int64_t from = position;
    position = next;
    return Bytes_decode(encoding, bytes.Slice(nullptr, from, end - 1));
}

void C_Memory_stream_contig::Release_fields() {
    bytes.Clear();
    size = 0;
    position = 0;
    C_Stream::Release_fields();
}

// ======== C_Memory_stream

Ref<C_Memory_stream> C_Memory_stream::Create() { return Make<C_Memory_stream>(); }

Ref<C_Memory_stream_contig> C_Memory_stream::Current() { return blocks.Get(current_block); }

int64_t C_Memory_stream::Size() {
    KX_NULL_RETURN(0);
    int64_t total = 0;
    for (const auto& b : blocks) total += b->Size();
    return total;
}

int64_t C_Memory_stream::Position() {
    KX_NULL_RETURN(0);
    int64_t total = 0;
    for (int32_t i = 0; i < current_block && i < blocks.Count(); ++i) total += blocks.Get(i)->Size();
    return total + Current()->Position();
}

void C_Memory_stream::Seek(int64_t offset, int32_t origin) {
    KX_NULL_RETURN();
    C_Stream::Seek(offset, origin);
    const int64_t n = blocks.Count();
    if (n == 0) return;
    const int64_t size = Size();
    int64_t t = Seek_target(offset, origin, Position(), size);
    if (t <= 0) {
        current_block = 0;
        Current()->Rewind();
        return;
    }
    if (t >= size) {
        current_block = static_cast<int32_t>(n - 1);
        Current()->Seek(0, 2);
        return;
    }
    // An offset equal to a block's size belongs to the next block. With blocks of 4096 and 6144
    // bytes, 4096 lands at 0 of the second and 5000 at 904. Positions left in other blocks don't
    // matter, as Step_if_full rewinds a block on entering it.
    int32_t i = 0;
    while (i < n - 1 && t >= blocks.Get(i)->Size()) t -= blocks.Get(i++)->Size();
    current_block = i;
    Current()->Seek(t, 0);
}

// `block_size` keeps its grown value, so the next first block is that large.
void C_Memory_stream::Close() {
    KX_NULL_RETURN();
    blocks.Clear();
    current_block = 0;
}

bool C_Memory_stream::Is_closed() { return false; }

bool C_Memory_stream::Read_bytes(DynAByte& target, int64_t count) {
    KX_NULL_RETURN(false);
    const int64_t n = std::max<int64_t>(0, std::min(count, Size() - Position()));
    target.Set_length(n);
    return Read_into(target) == count;
}

// Moves to the next block once the current one is used up to its capacity, not merely its size;
// the overall position stays the same. Answers false when there is no next block.
bool C_Memory_stream::Step_if_full() {
    auto b = Current();
    if (current_block + 1 >= blocks.Count() || b->Position() < b->Capacity()) return false;
    ++current_block;
    Current()->Rewind();
    return true;
}

int64_t C_Memory_stream::Read_into(DynAByte target) {
    KX_NULL_RETURN(0);
    const int64_t n = std::max<int64_t>(0, std::min(target.Count(), Size() - Position()));
    int64_t got = 0;
    while (got < n) {
        auto b = Current();
        // With 96 bytes left in the current block, a read of 200 takes those, steps on, and takes
        // 104 from the next.
        const int64_t k = std::min(n - got, b->Size() - b->Position());
        if (k > 0) got += b->Read_into(target.Slice(nullptr, got, got + k - 1));
        if (got >= n || b->Position() < b->Size()) break;
        if (!Step_if_full()) break;  // the end of the data
    }
    return got;
}

uint8_t C_Memory_stream::Read_byte() {
    KX_NULL_RETURN(0);
    if (End_of_text() || blocks.Count() == 0) return 0;
    // A read that ended exactly at a block's end leaves that block current.
    Step_if_full();
    const uint8_t v = Current()->Read_byte();
    Step_if_full();
    return v;
}

void C_Memory_stream::Append_block() {
    if (blocks.Count() >= 1 && growth) {
        // Blocks grow by half, 4096 to 6144 to 9216, up to kMax_block; a `block_size` set above
        // that limit is kept. Zero would stay zero, hence the 4096.
        int64_t next = block_size * 3 / 2;
        if (next == 0) next = 4096;
        block_size = std::max(block_size, std::min(next, kMax_block));
    }
    auto b = C_Memory_stream_contig::Create();
    b->Reserve(block_size);
    blocks.Append(b);
    current_block = static_cast<int32_t>(blocks.Count() - 1);
}

// Calls piece(block, bytes done, k) for each stretch that fits in one block; it must answer how
// many bytes it placed, and fewer than k ends the write.
template <class F>
int64_t C_Memory_stream::Write_pieces(int64_t n, F&& piece) {
    int64_t done = 0;
    while (done < n) {
        const bool last = current_block + 1 >= blocks.Count();
        if (blocks.Count() == 0 || (last && Current()->Position() >= Current()->Capacity())) Append_block();
        if (Step_if_full()) continue;
        auto b = Current();
        // Limited by capacity so that a block never lengthens its own storage. Writing 5000 bytes
        // to an empty stream with `block_size` 4096 and growth on puts 4096 in the first block and
        // 904 in a second of 6144.
        const int64_t k = std::min(n - done, b->Capacity() - b->Position());
        const int64_t placed = piece(b, done, k);
        done += placed;
        if (placed < k) break;  // the source ran dry
        Step_if_full();
    }
    return done;
}

int64_t C_Memory_stream::Write_bytes(const DynAByte& source) {
    KX_NULL_RETURN(0);
    return Write_pieces(source.Count(), [&](const Ref<C_Memory_stream_contig>& b, int64_t at, int64_t k) {
        return b->Write_bytes(source.Slice(nullptr, at, at + k - 1));
    });
}

void C_Memory_stream::Write_byte(uint8_t value) {
    KX_NULL_RETURN();
    if (blocks.Count() > 0) {
        Step_if_full();
        auto b = Current();
        // A byte inside existing data is overwritten in place; at the end of the data Write_bytes
        // does the work, since it can append a block.
        if (b->Position() < b->Size()) {
            b->Write_byte(value);
            return;
        }
    }
    DynAByte one;
    one.Append(value);
    Write_bytes(one);
}

void C_Memory_stream::Copy(const Ref<C_Stream>& source, int64_t count) {
    KX_NULL_RETURN();
    if (count < 1) return;
    Write_pieces(count, [&](const Ref<C_Memory_stream_contig>& b, int64_t, int64_t k) {
        // The block's Copy answers nothing, so the move of its position tells Write_pieces how
        // much came. A count beyond the source's end therefore stops at the first short piece,
        // with memory taken block by block.
        const int64_t before = b->Position();
        b->Copy(source, k);
        return b->Position() - before;
    });
}

void C_Memory_stream::Release_fields() {
    Close();
    C_Stream::Release_fields();
}
