// C_Stream: the abstract byte stream. Sizes and positions are 64-bit; bytes
// move through byte arrays (or views of them); text moves in the stream's
// encoding, which Detect_encoding can find from the first bytes.
//
// No operation raises for an exhausted or closed stream: reads give false, 0
// or the empty text, writes answer the number of bytes actually written.
#pragma once

#include <cstdint>
#include <string_view>

#include "base/text/encodings.h"
#include "runtime/arrays.h"
#include "runtime/object.h"
#include "runtime/str.h"

KX_DECLARE(C_Stream)

class C_Stream : public QX9_object {
    KX_CLASS(C_Stream)
public:
    bool closed = false;
    Text_encoding encoding = Text_encoding::DEFAULT;
    Str pending_text;           // decoded by the line reader; returned up to pending_used
    int64_t pending_used = 0;   // bytes of pending_text already returned
    int64_t text_block = 4096;  // characters the line reader asks for at a time

    // ---- Overridden by every stream class.
    virtual int64_t Size() {
        KX_NULL_RETURN(0);
        return 0;
    }
    virtual int64_t Position() {
        KX_NULL_RETURN(0);
        return 0;
    }
    // origin: 0 start, 1 current position, 2 end. The base only empties the
    // pending text; the stream classes also move (clamped to 0 ... size).
    virtual void Seek(int64_t position, int32_t origin);
    virtual bool End_of_text();
    virtual void Close();
    virtual bool Is_closed();
    // Sets `bytes` to the bytes read (each stream says when it answers true).
    virtual bool Read_bytes(DynAByte& bytes, int64_t count);
    // Fills as much of the array or view as the stream holds; answers the count.
    virtual int64_t Read_into(DynAByte target);
    // Fills as much of the array as the stream holds from the position without
    // moving it; answers the count, or -1 for a stream that cannot look ahead.
    virtual int64_t Peek_into(DynAByte target);
    // Moves the position n bytes on, as reading them would (after Peek_into);
    // the pending text stays.
    virtual void Skip_peeked(int64_t n);
    // The next byte, or 0 when none can be read.
    virtual uint8_t Read_byte();
    // Writes every element at the position; answers how many were written.
    virtual int64_t Write_bytes(const DynAByte& bytes);
    virtual void Write_byte(uint8_t value);
    // Copies up to count bytes from the source's position, 1 MiB at a time.
    virtual void Copy(const Ref<C_Stream>& source, int64_t count);
    virtual Str Read_line();

    // ---- Not overridden.
    void Rewind() { Seek(0, 0); }
    bool End_of_bytes() { return Position() >= Size(); }
    int64_t Read_uint16();
    void Write_int32(int64_t value);
    void Copy_from(const Ref<C_Stream>& source);
    void Set_encoding(Text_encoding new_encoding);
    Text_encoding Encoding() const { return encoding; }
    // Sets the encoding from a byte-order mark or a zero-byte pattern at the
    // position; without a mark an encoding already set stays.
    void Detect_encoding();
    // count characters in the stream's encoding (fewer at the end).
    Str Read_text(int64_t count);
    bool Write_text(std::string_view text);
    bool Write_line(std::string_view text);
    void Write_byte_order_mark();

    // ---- Steps of the text readers, shared with the stream classes.
    // Reads the continuation bytes that a UTF-8 sequence cut at the end of
    // `bytes` still lacks (none at the end of the stream).
    void Complete_utf8_char(DynAByte& bytes);
    Str Read_line_text();
    // The lines from the position on that hold `word`, counted as Read_line
    // reads them. UTF-8 text is searched in blocks of `block` bytes, and a
    // line is looked at only where the word occurs; other encodings are
    // read line by line.
    int64_t Count_lines_containing(std::string_view word, int64_t block = 1 << 20);

protected:
    // Appends up to n more bytes from the stream to `bytes`; answers how many.
    int64_t Read_more(DynAByte& bytes, int64_t n);

private:
    Str Read_text_utf8(int64_t count);
    int64_t Peek_text_utf8(int64_t count, DynAByte& ahead, std::string_view& text);
    void Complete_shifted_run(DynAByte& bytes);
    void Complete_surrogate(DynAByte& bytes, int64_t unit_size);
    Str Read_line_utf8();
    Str Read_line_any_end();
    // The decoded text not yet returned by the line reader.
    std::string_view Pending() const;
    void Pending_clear();
    // Returns `count` bytes of the pending text (skipping `skip` more after them).
    Str Pending_take(size_t count, size_t skip);
    void Pending_append(std::string_view text);
};

// The mark Write_byte_order_mark writes for an encoding (none for DEFAULT and
// ASCII: their bytes are the text's own UTF-8 bytes).
std::string_view Byte_order_mark_of(Text_encoding encoding);
