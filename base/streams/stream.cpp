#include "base/streams/stream.h"

#include <algorithm>
#include <cstring>

KX_DEFINE(C_Stream)

namespace {

constexpr int64_t kCopy_block = 1048576;

DynAByte Bytes_of(std::string_view data) {
    DynAByte bytes;
    bytes.Set_length(static_cast<int64_t>(data.size()));
    if (!data.empty()) std::memcpy(bytes.Raw_data(), data.data(), data.size());
    return bytes;
}

// Byte offset of the character `index` (the run time's lead-byte rule), or the
// text's size when it holds fewer characters.
size_t Offset_of_char(std::string_view s, int64_t index) {
    size_t at = 0;
    while (index > 0 && at < s.size()) {
        at += static_cast<size_t>(Utf8_char_len(static_cast<unsigned char>(s[at]),
                                                static_cast<int32_t>(std::min<size_t>(s.size() - at, 8))));
        --index;
    }
    return at;
}

// Total length of the UTF-8 sequence a lead byte announces (its leading ones).
int Utf8_announced_length(unsigned char lead) {
    int n = 0;
    while (n < 8 && (lead & (0x80 >> n))) ++n;
    return n;
}

// A line end that is complete: a LF, or a CR that is not the last character
// (a last CR may be the first half of a CR LF still in the stream).
bool Has_complete_line_end(std::string_view p) {
    const size_t at = p.find_first_of("\r\n");
    if (at == std::string_view::npos) return false;
    return p[at] == '\n' || at + 1 < p.size();
}

struct Line_cut {
    std::string_view line;
    std::string_view rest;
};

// Ends at LF, at CR LF (dropped whole) or at a lone CR.
Line_cut Cut_at_any_end(std::string_view p) {
    const size_t at = p.find_first_of("\r\n");
    if (at == std::string_view::npos) return {p, {}};
    size_t after = at + 1;
    if (p[at] == '\r' && after < p.size() && p[after] == '\n') ++after;
    return {p.substr(0, at), p.substr(after)};
}

}  // namespace

std::string_view Byte_order_mark_of(Text_encoding encoding) {
    using namespace std::string_view_literals;
    switch (encoding) {
        case Text_encoding::UTF8: return "\xEF\xBB\xBF"sv;
        case Text_encoding::UTF16: return "\xFF\xFE"sv;
        case Text_encoding::UTF16_BIG: return "\xFE\xFF"sv;
        // U+FEFF alone in UTF-7 is "+/v8" closed by "-"; an open "+/v+" would
        // make other readers take the first characters as base64.
        case Text_encoding::UTF7: return "+/v8-"sv;
        case Text_encoding::UTF32: return "\xFF\xFE\x00\x00"sv;
        case Text_encoding::UTF32_BIG: return "\x00\x00\xFE\xFF"sv;
        default: return {};  // DEFAULT and ASCII are written as plain UTF-8 bytes
    }
}

// ---- Base behaviour of the overridable operations.

void C_Stream::Seek(int64_t, int32_t) {
    KX_NULL_RETURN();
    Pending_clear();
}

bool C_Stream::End_of_text() {
    KX_NULL_RETURN(true);
    // Pending text first: while it lasts, no size need be asked.
    return Pending().empty() && Position() >= Size();
}

void C_Stream::Close() {
    KX_NULL_RETURN();
    closed = true;
}

bool C_Stream::Is_closed() {
    KX_NULL_RETURN(true);
    return closed;
}

bool C_Stream::Read_bytes(DynAByte&, int64_t) {
    KX_NULL_RETURN(false);
    return false;
}

int64_t C_Stream::Read_into(DynAByte) {
    KX_NULL_RETURN(0);
    return 0;
}

int64_t C_Stream::Peek_into(DynAByte) {
    KX_NULL_RETURN(-1);
    return -1;
}

void C_Stream::Skip_peeked(int64_t) {}

uint8_t C_Stream::Read_byte() {
    KX_NULL_RETURN(0);
    DynAByte one;
    if (!Read_bytes(one, 1) || one.Count() < 1) return 0;
    return one.Get(0);
}

int64_t C_Stream::Write_bytes(const DynAByte&) {
    KX_NULL_RETURN(0);
    return 0;
}

void C_Stream::Write_byte(uint8_t value) {
    KX_NULL_RETURN();
    DynAByte one;
    one.Append(value);
    Write_bytes(one);
}

void C_Stream::Copy(const Ref<C_Stream>& source, int64_t count) {
    KX_NULL_RETURN();
    if (count < 1) return;
    const int64_t block = std::min(count, kCopy_block);
    // Worked out so that no count, however large, overflows.
    const int64_t from = source->Position(), size = source->Size();
    const int64_t end = count < size - from ? from + count : size;
    DynAByte buffer;
    buffer.Set_length(block);
    const int64_t rounds = count / block + (count % block != 0 ? 1 : 0) + 1;
    for (int64_t r = 0; r < rounds; ++r) {
        if (source->End_of_text()) break;
        const int64_t n = std::min(block, end - source->Position());
        if (n <= 0) break;
        const int64_t got = source->Read_into(buffer.Slice(nullptr, 0, n - 1));
        if (got <= 0) break;
        Write_bytes(buffer.Slice(nullptr, 0, got - 1));
    }
}

Str C_Stream::Read_line() {
    KX_NULL_RETURN(Str());
    return Read_line_text();
}

// ---- Typed values and copies.

int64_t C_Stream::Read_uint16() {
    const int64_t lo = Read_byte();
    const int64_t hi = Read_byte();
    return lo + 256 * hi;
}

void C_Stream::Write_int32(int64_t value) {
    const auto v = static_cast<uint32_t>(value);
    for (int k = 0; k < 4; ++k) Write_byte(static_cast<uint8_t>((v >> (8 * k)) & 0xFF));
}

void C_Stream::Copy_from(const Ref<C_Stream>& source) { Copy(source, source->Size() - source->Position()); }

void C_Stream::Set_encoding(Text_encoding new_encoding) {
    encoding = new_encoding;
    if (new_encoding != Text_encoding::UTF8) Pending_clear();
}

// ---- Encoding detection.

void C_Stream::Detect_encoding() {
    if (Is_null_object()) return;
    const int64_t p = Position();
    DynAByte head;
    head.Set_length(4);
    const int64_t n = Read_into(head);
    if (n <= 0) return;
    const uint8_t b0 = head[0], b1 = head[1], b2 = head[2], b3 = head[3];
    auto found = [&](Text_encoding e, int64_t skip) {
        encoding = e;
        Seek(p + skip, 0);
    };
    if (b0 == 0xEF && b1 == 0xBB && b2 == 0xBF) return found(Text_encoding::UTF8, 3);
    if (b0 == 0xFE && b1 == 0xFF) return found(Text_encoding::UTF16_BIG, 2);
    if (b0 == 0xFF && b1 == 0xFE && b2 == 0 && b3 == 0 && n == 4) return found(Text_encoding::UTF32, 4);
    if (b0 == 0xFF && b1 == 0xFE) return found(Text_encoding::UTF16, 2);
    if (b0 == 0x2B && b1 == 0x2F && b2 == 0x76 && (b3 == 0x38 || b3 == 0x39 || b3 == 0x2B || b3 == 0x2F)) {
        // "+/v8-" is the whole mark; the "-" only closes the shifted run.
        found(Text_encoding::UTF7, 4);
        if (b3 == 0x38) {
            DynAByte dash;
            dash.Set_length(1);
            if (Read_into(dash) == 1 && dash[0] != '-') Seek(p + 4, 0);
        }
        return;
    }
    if (b0 == 0 && b1 == 0 && b2 == 0xFE && b3 == 0xFF) return found(Text_encoding::UTF32_BIG, 4);

    // Without a mark, an encoding already chosen stays.
    if (encoding == Text_encoding::DEFAULT) {
        if (b0 >= 32) {
            encoding = Text_encoding::ASCII;
            if (b1 == 0 && b2 == 0 && b3 == 0 && n == 4)
                encoding = Text_encoding::UTF32;
            else if (b1 == 0 && n >= 2)
                encoding = Text_encoding::UTF16;
        }
        if (b0 == 0 && b1 == 0 && n == 4) encoding = Text_encoding::UTF32_BIG;
        if (encoding == Text_encoding::DEFAULT && b0 == 0 && b1 != 0) encoding = Text_encoding::UTF16_BIG;
    }
    Seek(p, 0);
}

// ---- Text reading.

int64_t C_Stream::Read_more(DynAByte& bytes, int64_t n) {
    if (n <= 0) return 0;
    DynAByte extra;
    Read_bytes(extra, n);
    const int64_t got = extra.Count();
    if (got <= 0) return 0;
    const int64_t old = bytes.Count();
    bytes.Set_length(old + got);
    std::memcpy(bytes.Raw_data() + old, extra.Raw_data(), static_cast<size_t>(got));
    return got;
}

void C_Stream::Complete_utf8_char(DynAByte& bytes) {
    const int64_t n = bytes.Count();
    int64_t i = n - 1;
    while (i >= 0 && i > n - 7 && (bytes[i] & 0xC0) == 0x80) --i;
    if (i < 0 || bytes[i] < 0xC0) return;
    const int64_t missing = std::min<int64_t>(Utf8_announced_length(bytes[i]) - (n - i), 6);
    if (missing > 0 && !End_of_bytes()) Read_more(bytes, missing);
}

// UTF-7: a shifted (base64) run cut by the block end would decode as plain
// characters, so the run is read to its end.
void C_Stream::Complete_shifted_run(DynAByte& bytes) {
    enum { kDirect, kPlus, kShifted } state = kDirect;
    auto step = [&](uint8_t c) {
        const bool b64 = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                         c == '+' || c == '/';
        if (state == kDirect)
            state = c == '+' ? kPlus : kDirect;
        else if (state == kPlus)
            state = c != '-' && b64 ? kShifted : kDirect;
        else if (!b64)
            state = kDirect;
    };
    for (int64_t i = 0; i < bytes.Count(); ++i) step(bytes[i]);
    while (state != kDirect && !End_of_bytes()) {
        const int64_t at = bytes.Count();
        if (Read_more(bytes, 1) != 1) break;
        step(bytes[at]);
    }
}

// UTF-16 and UTF-32: a high surrogate cut from its low half would become two
// replacement characters.
void C_Stream::Complete_surrogate(DynAByte& bytes, int64_t unit_size) {
    const int64_t n = bytes.Count() - bytes.Count() % unit_size;
    if (n < unit_size) return;
    const bool big = encoding == Text_encoding::UTF16_BIG || encoding == Text_encoding::UTF32_BIG;
    const int64_t at = n - unit_size;
    uint32_t v = 0;
    for (int64_t k = 0; k < unit_size; ++k) v = (v << 8) | bytes[at + (big ? k : unit_size - 1 - k)];
    if (v >= 0xD800 && v <= 0xDBFF && !End_of_bytes()) Read_more(bytes, unit_size);
}

namespace {

// The bytes the piece loop of Read_text_utf8 takes for `count` characters,
// worked out on bytes `b` seen from the position: the same pieces, the same
// completion of a cut character and the same count of each piece on its own.
// -1 when `b` ends before the answer does and the stream holds more.
int64_t Utf8_piece_bytes(std::string_view b, bool reaches_end, int64_t count) {
    const int64_t size = static_cast<int64_t>(b.size());
    int64_t at = 0;
    bool short_of_bytes = false;
    auto take = [&](int64_t want) {  // what a read of `want` bytes gets
        if (at + want <= size) return want;
        if (!reaches_end) short_of_bytes = true;
        return size - at;
    };
    auto at_end = [&] { return reaches_end && at >= size; };
    auto piece_chars = [&](int64_t n) -> int64_t {
        if (n <= 0 || at_end()) return 0;
        const int64_t start = at;
        at += take(n);
        int64_t i = at - 1;
        while (i >= start && i > at - 7 && (static_cast<unsigned char>(b[i]) & 0xC0) == 0x80) --i;
        if (i >= start && static_cast<unsigned char>(b[i]) >= 0xC0) {
            const int64_t missing = std::min<int64_t>(Utf8_announced_length(static_cast<unsigned char>(b[i])) - (at - i), 6);
            if (missing > 0 && !at_end()) at += take(missing);
        }
        return at == start ? -1 : Text_char_count(b.substr(static_cast<size_t>(start), static_cast<size_t>(at - start)));
    };
    int64_t chars = std::max<int64_t>(piece_chars(count), 0);
    while (chars < count && !at_end() && !short_of_bytes) {
        const int64_t more = piece_chars(count - chars);
        if (more < 0) break;
        chars += more;
    }
    return short_of_bytes ? -1 : at;
}

}  // namespace

// A stream that can look ahead hands over the whole run of pieces at once:
// one read instead of two or three system calls per piece. Answers the bytes
// taken (0 at the end of the stream), their text a view into `ahead`; -1 when
// the stream cannot look ahead or the look-ahead cannot tell, so the pieces
// must be read one by one.
int64_t C_Stream::Peek_text_utf8(int64_t count, DynAByte& ahead, std::string_view& text) {
    if (count <= 0 || count > (int64_t{1} << 24)) return -1;
    for (const int64_t want : {2 * count + 64, 4 * count + 64}) {
        ahead.Set_length(want);
        const int64_t seen = Peek_into(ahead);
        if (seen < 0) return -1;
        const std::string_view b(reinterpret_cast<const char*>(ahead.Raw_data()), static_cast<size_t>(seen));
        const int64_t n = Utf8_piece_bytes(b, seen < want, count);
        if (n < 0) continue;
        Skip_peeked(n);
        text = b.substr(0, static_cast<size_t>(n));
        return n;
    }
    return -1;
}

Str C_Stream::Read_text_utf8(int64_t count) {
    const bool utf7 = encoding == Text_encoding::UTF7;
    DynAByte ahead;
    std::string_view at_once;
    if (!utf7 && Peek_text_utf8(count, ahead, at_once) >= 0) return Str(at_once);
    auto read_piece = [&](int64_t n) {
        DynAByte bytes;
        Read_bytes(bytes, std::min(n, Size() - Position()));
        if (utf7)
            Complete_shifted_run(bytes);
        else
            Complete_utf8_char(bytes);
        return Bytes_decode(encoding, bytes);
    };
    Str text = read_piece(count);
    int64_t chars = text.Length();
    // Every character takes at least one byte, so asking for the characters
    // still missing as bytes never overshoots.
    while (chars < count && !End_of_bytes()) {
        const Str more = read_piece(count - chars);
        if (more.Empty()) break;
        text += more.View();
        chars += more.Length();
        if (End_of_text()) break;
    }
    return text;
}

namespace {

// Bytes for count units of unit_size bytes, at most the bytes left.
int64_t Bytes_for(int64_t count, int64_t unit_size, int64_t left) {
    return count > left / unit_size ? left : count * unit_size;
}

}  // namespace

Str C_Stream::Read_text(int64_t count) {
    if (Is_null_object() || count <= 0 || End_of_bytes()) return Str();
    const int64_t left = Size() - Position();
    DynAByte bytes;
    switch (encoding) {
        case Text_encoding::UTF8:
        case Text_encoding::UTF7: return Read_text_utf8(count);
        case Text_encoding::UTF16:
        case Text_encoding::UTF16_BIG:
            Read_bytes(bytes, Bytes_for(count, 2, left));
            Complete_surrogate(bytes, 2);
            break;
        case Text_encoding::UTF32:
        case Text_encoding::UTF32_BIG:
            Read_bytes(bytes, Bytes_for(count, 4, left));
            Complete_surrogate(bytes, 4);
            break;
        default: Read_bytes(bytes, Bytes_for(count, 1, left)); break;
    }
    return Bytes_decode(encoding, bytes);
}

// ---- Line reading.
//
// The pending text is kept whole and an offset marks what was returned, so a
// line costs only its own copy; the stream's size (a system call for a file)
// is asked only when the pending text holds no complete line.

std::string_view C_Stream::Pending() const {
    const std::string_view p = pending_text.View();
    return pending_used < static_cast<int64_t>(p.size()) ? p.substr(static_cast<size_t>(pending_used))
                                                         : std::string_view();
}

void C_Stream::Pending_clear() {
    pending_text = Str();
    pending_used = 0;
}

Str C_Stream::Pending_take(size_t count, size_t skip) {
    Str taken(Pending().substr(0, count));
    pending_used += static_cast<int64_t>(count + skip);
    if (pending_used >= pending_text.Bytes()) Pending_clear();
    return taken;
}

void C_Stream::Pending_append(std::string_view text) {
    if (pending_used == 0) {
        pending_text += text;
        return;
    }
    const std::string_view rest = Pending();
    std::string joined;
    joined.reserve(rest.size() + text.size());
    joined.append(rest).append(text);
    pending_text = Str(std::move(joined));
    pending_used = 0;
}

Str C_Stream::Read_line_text() {
    if (Is_null_object()) return Str();
    if (encoding == Text_encoding::DEFAULT && Position() == 0) Detect_encoding();
    return encoding == Text_encoding::UTF8 ? Read_line_utf8() : Read_line_any_end();
}

// UTF-8: only LF ends a line (a CR before it is dropped, a lone CR stays); a
// line longer than one text block comes back in pieces of a block.
Str C_Stream::Read_line_utf8() {
    const int64_t block = text_block > 0 ? text_block : 4096;
    size_t lf = Pending().find('\n');
    for (int i = 0; i < 4096 && lf == std::string_view::npos; ++i) {
        const int64_t have = Text_char_count(Pending());
        // Two characters past the block, so a line of exactly one block is not
        // split from its CR LF.
        if (have > block + 1) break;
        const size_t searched = Pending().size();
        DynAByte ahead;
        std::string_view more;
        const int64_t got = Peek_text_utf8(block + 2 - have, ahead, more);
        if (got == 0) break;  // the end of the stream
        if (got > 0) {
            Pending_append(more);
        } else {
            if (End_of_text() || Position() >= Size()) break;
            Pending_append(Read_text(block + 2 - have).View());
        }
        lf = Pending().find('\n', searched);
    }
    const std::string_view p = Pending();
    if (lf != std::string_view::npos) {
        const size_t len = lf > 0 && p[lf - 1] == '\r' ? lf - 1 : lf;
        return Pending_take(len, lf + 1 - len);
    }
    return Pending_take(Offset_of_char(p, block), 0);
}

// Other encodings: LF, CR LF and a lone CR each end a line.
Str C_Stream::Read_line_any_end() {
    if (!Has_complete_line_end(Pending()) && !End_of_bytes()) {
        Pending_append(Read_text(text_block > 0 ? text_block : 4096).View());
        const std::string_view p = Pending();
        if (!p.empty() && p.back() == '\r' && !Has_complete_line_end(p) && !End_of_bytes())
            Pending_append(Read_text(1).View());
    }
    const std::string_view p = Pending();
    const Line_cut cut = Cut_at_any_end(p);
    return Pending_take(cut.line.size(), p.size() - cut.rest.size() - cut.line.size());
}

int64_t C_Stream::Count_lines_containing(std::string_view word, int64_t block) {
    if (Is_null_object()) return 0;
    if (encoding == Text_encoding::DEFAULT && Position() == 0) Detect_encoding();
    // A word holding a line end (or the CR a line end drops) is looked for
    // in the lines as they are read.
    if (encoding != Text_encoding::UTF8 || word.empty() || word.find_first_of("\r\n") != std::string_view::npos) {
        int64_t n = 0;
        while (!End_of_text()) n += Read_line().View().find(word) != std::string_view::npos;
        return n;
    }
    std::string text(Pending());  // decoded already: it comes first
    Pending_clear();
    DynAByte bytes;
    bytes.Set_length(std::max<int64_t>(block, 1));
    int64_t count = 0;
    for (bool end = false; !end;) {
        const int64_t got = Read_into(bytes);
        if (got > 0) text.append(reinterpret_cast<const char*>(bytes.Raw_data()), static_cast<size_t>(got));
        else end = true;
        // Whole lines only; the last one waits for its end or the stream's.
        const size_t whole = end ? text.size() : text.rfind('\n') + 1;
        const std::string_view lines(text.data(), whole);
        for (size_t at = 0; at < whole;) {
            const size_t hit = lines.find(word, at);
            if (hit == std::string_view::npos) break;
            ++count;
            const size_t lf = lines.find('\n', hit);
            at = lf == std::string_view::npos ? whole : lf + 1;
        }
        text.erase(0, whole);
    }
    return count;
}

// ---- Text writing.

bool C_Stream::Write_text(std::string_view text) {
    if (Is_null_object()) return false;
    DynAByte bytes;
    Text_encode(encoding, text, bytes);
    return Write_bytes(bytes) == bytes.Count();
}

bool C_Stream::Write_line(std::string_view text) {
    std::string t(text);
    t += "\r\n";
    return Write_text(t);
}

void C_Stream::Write_byte_order_mark() {
    if (Is_null_object() || Position() != 0) return;
    const std::string_view mark = Byte_order_mark_of(encoding);
    if (mark.empty()) return;
    Write_bytes(Bytes_of(mark));
}
