// Every read of the file goes through one bounded reader that fails at the
// end of the data and remembers it; each format reads in stages, and the
// first failure ends the reading. Writes into the picture are clipped.
#include "gui/native/image_readers.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace kx_image {

namespace {

// The position only moves forward and stays put after a failure, when the numeric reads answer 0.
// A caller can therefore read a whole header in one go and ask Failed() once, before it uses the
// values.
class Byte_reader {
public:
    explicit Byte_reader(std::span<const uint8_t> bytes) : b_(bytes) {}
    bool Failed() const { return failed_; }
    size_t Position() const { return at_; }
    size_t Remaining() const { return b_.size() - at_; }
    uint8_t U8() {
        const auto s = Take(1);
        return s.empty() ? 0 : s[0];
    }
    uint16_t U16le() {
        const auto s = Take(2);
        return s.empty() ? 0 : static_cast<uint16_t>(s[0] | s[1] << 8);
    }
    uint16_t U16be() {
        const auto s = Take(2);
        return s.empty() ? 0 : static_cast<uint16_t>(s[0] << 8 | s[1]);
    }
    uint32_t U32be() {
        const auto s = Take(4);
        // The two high bytes are widened to unsigned first, because a byte of 0x80 or more shifted
        // by 24 would not fit a signed int.
        return s.empty() ? 0 : static_cast<uint32_t>(s[0]) << 24 | static_cast<uint32_t>(s[1]) << 16 | s[2] << 8 | s[3];
    }
    // The next n bytes, or nothing (and the reader failed) when fewer remain.
    std::span<const uint8_t> Take(size_t n) {
        // Comparing n with what remains, instead of adding it to the position, can't overflow for
        // a huge length from the file. Taking 0 bytes also gives an empty span but is no failure,
        // so a caller whose length may be 0 must ask Failed() instead of testing for empty.
        if (failed_ || n > Remaining()) {
            failed_ = true;
            return {};
        }
        const auto s = b_.subspan(at_, n);
        at_ += n;
        return s;
    }
    void Skip(size_t n) { (void)Take(n); }

private:
    std::span<const uint8_t> b_;
    size_t at_ = 0;
    bool failed_ = false;
};

// The picture being filled: starts white and opaque, so what is not written
// (or is transparent) shows white.
class Canvas {
public:
    Canvas(Picture& p, int32_t width, int32_t height) : p_(p) {
        p_.width = width;
        p_.height = height;
        p_.bgra.assign(static_cast<size_t>(width) * static_cast<size_t>(height) * 4, 0xFF);
    }
    void Put(int64_t x, int64_t y, uint8_t r, uint8_t g, uint8_t b, uint8_t a = 0xFF) {
        if (x < 0 || y < 0 || x >= p_.width || y >= p_.height) return;
        uint8_t* px = p_.bgra.data() + (static_cast<size_t>(y) * static_cast<size_t>(p_.width) + static_cast<size_t>(x)) * 4;
        px[0] = On_white(b, a);
        px[1] = On_white(g, a);
        px[2] = On_white(r, a);
        px[3] = 0xFF;
    }
    // Blends one colour byte onto white; the 127 rounds to the nearest value. Black at a = 128
    // gives (0 + 255 * 127 + 127) / 255 = 127, and a = 0 gives 255 for each colour.
    static uint8_t On_white(uint8_t c, uint8_t a) {
        return a == 0xFF ? c : static_cast<uint8_t>((c * a + 255 * (255 - a) + 127) / 255);
    }

private:
    Picture& p_;
};

// Empties the picture before passing the error on, so rows already decoded don't reach the caller.
Read_error Fail(Picture& out, Read_error e) {
    out = Picture();
    return e;
}

struct Rgb {
    uint8_t r = 0, g = 0, b = 0;
};

// ---------------------------------------------------------------- PCX

enum class Pcx_kind { mono, nibbles, planes4, indexed8, rgb };

struct Pcx_header {
    uint8_t encoding = 0, bits = 0, planes = 0, version = 0;
    int32_t width = 0, height = 0;
    // Length of one plane's part of a scan line, so a full line takes this times the planes. It
    // may be more than the width needs; the surplus is decoded but not shown.
    size_t bytes_per_line = 0;
    std::array<Rgb, 16> ega{};
    Pcx_kind kind = Pcx_kind::mono;
};

Read_error Pcx_read_header(Byte_reader& r, Pcx_header& h) {
    // A missing first byte reads as 0, so an empty file is answered as not_this_format and not as
    // truncated.
    if (r.U8() != 0x0A) return Read_error::not_this_format;
    h.version = r.U8();
    h.encoding = r.U8();
    h.bits = r.U8();
    const int xmin = r.U16le(), ymin = r.U16le(), xmax = r.U16le(), ymax = r.U16le();
    r.Skip(4);  // resolution
    const auto ega = r.Take(48);
    r.Skip(1);
    h.planes = r.U8();
    h.bytes_per_line = r.U16le();
    // 68 bytes are read by now, and this completes the 128-byte header. Read_pcx relies on it:
    // success here proves the file has at least 128 bytes to step over.
    r.Skip(128 - 68);
    if (r.Failed()) return Read_error::truncated;
    if (h.encoding > 1) return Read_error::unsupported;
    if (xmax < xmin || ymax < ymin) return Read_error::damaged;
    // Both corners belong to the picture: 0 to 639 is 640 pixels wide.
    h.width = xmax - xmin + 1;
    h.height = ymax - ymin + 1;
    for (size_t i = 0; i < 16; ++i) h.ega[i] = {ega[3 * i], ega[3 * i + 1], ega[3 * i + 2]};
    if (h.bits == 1 && h.planes == 1) h.kind = Pcx_kind::mono;
    else if (h.bits == 4 && h.planes == 1) h.kind = Pcx_kind::nibbles;
    else if (h.bits == 1 && h.planes == 4) h.kind = Pcx_kind::planes4;
    else if (h.bits == 8 && h.planes == 1) h.kind = Pcx_kind::indexed8;
    else if (h.bits == 8 && (h.planes == 3 || h.planes == 4)) h.kind = Pcx_kind::rgb;  // a 4th plane is ignored
    else return Read_error::unsupported;
    if (!Fits_size_limit(h.width, h.height)) return Read_error::too_large;
    // Each plane's line must hold the width, or the pixel loop in Read_pcx would index past it. A
    // width of 101 at 1 bit needs 13 bytes, since 12 * 8 = 96 is too few.
    if (h.bytes_per_line * 8 < static_cast<size_t>(h.width) * h.bits) return Read_error::damaged;
    return Read_error::none;
}

// Runs may go on across scan lines, so the state lives across calls.
class Pcx_runs {
public:
    Pcx_runs(Byte_reader& r, bool coded) : r_(r), coded_(coded) {}
    // Fills one scan line, all planes in sequence. A run longer than the rest of the line keeps
    // its remainder in left_ and value_ for the next call, so lines must be asked for in order,
    // from one object.
    bool Fill(std::vector<uint8_t>& line) {
        for (uint8_t& b : line) {
            if (!coded_) {
                b = r_.U8();
                continue;
            }
            // A run of length 0 (0xC0) is legal and holds nothing.
            while (left_ == 0) {
                // Without this test the end of the data would loop forever: U8 would go on
                // answering 0, or a run of length 0 could be the last thing read.
                if (r_.Failed()) return false;
                const uint8_t c = r_.U8();
                if ((c & 0xC0) == 0xC0) {
                    left_ = c & 0x3F;
                    value_ = r_.U8();
                } else {
                    left_ = 1;
                    value_ = c;
                }
            }
            b = value_;
            --left_;
        }
        // The raw path and a run whose value byte is missing fill in zeros and are only caught
        // here.
        return !r_.Failed();
    }

private:
    Byte_reader& r_;
    bool coded_;
    int left_ = 0;
    uint8_t value_ = 0;
};

}  // namespace

Read_error Read_pcx(std::span<const uint8_t> file, Picture& out) {
    Byte_reader r(file);
    Pcx_header h;
    if (Read_error e = Pcx_read_header(r, h); e != Read_error::none) return Fail(out, e);

    // The 256-colour palette closes the file behind a 0x0C byte; the pixel data ends before it.
    std::array<Rgb, 256> palette{};
    std::span<const uint8_t> data = file.subspan(128);
    if (h.kind == Pcx_kind::indexed8) {
        // The marker and 256 colours of 3 bytes make 769 bytes. In a file of 10000 bytes the
        // marker is at 9231 and the colours start at 9232. The size test keeps these bytes from
        // overlapping the header.
        const bool has = file.size() >= 128 + 769 && file[file.size() - 769] == 0x0C;
        // From version 5 on, a missing palette is an error; an older file gets a grey ramp
        // instead, where index 7 shows as (7, 7, 7).
        if (!has && h.version >= 5) return Fail(out, Read_error::truncated);
        for (size_t i = 0; i < 256; ++i) {
            palette[i] = has ? Rgb{file[file.size() - 768 + 3 * i], file[file.size() - 767 + 3 * i],
                                   file[file.size() - 766 + 3 * i]}
                             : Rgb{uint8_t(i), uint8_t(i), uint8_t(i)};
        }
        if (has) data = data.first(data.size() - 769);
    }

    // No allocation for a picture the data can't fill: a run of two bytes
    // gives at most 63 bytes.
    const size_t needed = h.bytes_per_line * h.planes * static_cast<size_t>(h.height);
    // 63 bytes from 2 is 31.5 per byte, rounded up to 32 so that no decodable file is refused.
    // Passing this test doesn't prove the data is enough; Fill still checks each line.
    if (data.size() * (h.encoding == 1 ? 32 : 1) < needed) return Fail(out, Read_error::truncated);
    Byte_reader pixels(data);
    Pcx_runs runs(pixels, h.encoding == 1);
    std::vector<uint8_t> line(h.bytes_per_line * h.planes);
    const size_t bpl = h.bytes_per_line;
    Canvas c(out, h.width, h.height);
    for (int32_t y = 0; y < h.height; ++y) {
        if (!runs.Fill(line)) return Fail(out, Read_error::truncated);
        for (int32_t x = 0; x < h.width; ++x) {
            const size_t ux = static_cast<size_t>(x);
            Rgb p;
            switch (h.kind) {
                case Pcx_kind::mono:
                    // The leftmost pixel is the highest bit: x = 10 is in byte 1, shifted right by
                    // 7 - 2 = 5.
                    p = (line[ux / 8] >> (7 - ux % 8) & 1) ? Rgb{255, 255, 255} : Rgb{};
                    break;
                case Pcx_kind::nibbles:
                    // The even pixel sits in the high half of the byte: x = 4 and x = 5 share byte
                    // 2, shifted by 4 and by 0.
                    p = h.ega[line[ux / 2] >> (ux % 2 ? 0 : 4) & 15];
                    break;
                case Pcx_kind::planes4: {
                    int i = 0;
                    // Each plane gives one bit of the colour index, plane 0 the lowest. Set bits
                    // in planes 0 and 2 alone give index 5.
                    for (size_t plane = 0; plane < 4; ++plane) i |= (line[plane * bpl + ux / 8] >> (7 - ux % 8) & 1) << plane;
                    p = h.ega[static_cast<size_t>(i)];
                    break;
                }
                case Pcx_kind::indexed8:
                    p = palette[line[ux]];
                    break;
                case Pcx_kind::rgb:
                    // The line holds all reds, then all greens, then all blues, each bpl bytes
                    // apart.
                    p = {line[ux], line[bpl + ux], line[2 * bpl + ux]};
                    break;
            }
            c.Put(x, y, p.r, p.g, p.b);
        }
    }
    return Read_error::none;
}

// ---------------------------------------------------------------- TGA

namespace {

struct Tga_header {
    uint8_t id_length = 0, map_type = 0, type = 0, depth = 0, descriptor = 0, map_bits = 0;
    uint16_t map_first = 0, map_length = 0;
    int32_t width = 0, height = 0;
    bool coded() const { return type >= 9; }
    // The coded types are the raw ones plus 8, so the low three bits make 9, 10 and 11 into 1, 2
    // and 3.
    uint8_t base_type() const { return static_cast<uint8_t>(type & 7); }  // 1 mapped, 2 true colour, 3 grey
};

Read_error Tga_read_header(Byte_reader& r, Tga_header& h) {
    h.id_length = r.U8();
    h.map_type = r.U8();
    h.type = r.U8();
    h.map_first = r.U16le();
    h.map_length = r.U16le();
    h.map_bits = r.U8();
    r.Skip(4);  // origin on the screen
    h.width = r.U16le();
    h.height = r.U16le();
    h.depth = r.U8();
    h.descriptor = r.U8();
    if (r.Failed()) return Read_error::truncated;
    // TGA has no signature: only a consistent header is taken for one.
    const bool known_type = h.type == 1 || h.type == 2 || h.type == 3 || h.type == 9 || h.type == 10 || h.type == 11;
    if (!known_type || h.map_type > 1) return Read_error::not_this_format;
    const uint8_t t = h.base_type();
    if (t == 1 && (h.map_type != 1 || (h.depth != 8 && h.depth != 16))) return Read_error::unsupported;
    if (t == 2 && h.depth != 15 && h.depth != 16 && h.depth != 24 && h.depth != 32) return Read_error::unsupported;
    if (t == 3 && h.depth != 8 && h.depth != 16) return Read_error::unsupported;
    // The map's entry size is checked for the other types too, because a map they carry still has
    // to be read to reach the pixels.
    if (h.map_type == 1 && h.map_bits != 15 && h.map_bits != 16 && h.map_bits != 24 && h.map_bits != 32)
        return Read_error::unsupported;
    if (h.width == 0 || h.height == 0) return Read_error::damaged;
    if (!Fits_size_limit(h.width, h.height)) return Read_error::too_large;
    return Read_error::none;
}

struct Rgba {
    uint8_t r = 0, g = 0, b = 0, a = 0xFF;
};

// A true-colour value of 15, 16, 24 or 32 bits, stored B, G, R (, A).
Rgba Tga_colour(const uint8_t* p, int bits, bool alpha) {
    if (bits <= 16) {
        const int v = p[0] | p[1] << 8;
        // Repeats the top bits in the low ones so that the full range is reached: 31 becomes 248 |
        // 7 = 255, where a plain shift would stop at 248.
        auto five = [](int c) { return static_cast<uint8_t>(c << 3 | c >> 2); };
        // At 16 bits the top bit is the transparency: clear means fully transparent, but only when
        // the header declares alpha bits. At 15 bits it is ignored.
        return {five(v >> 10 & 31), five(v >> 5 & 31), five(v & 31),
                static_cast<uint8_t>(bits == 16 && alpha && !(v & 0x8000) ? 0 : 0xFF)};
    }
    return {p[2], p[1], p[0], static_cast<uint8_t>(bits == 32 && alpha ? p[3] : 0xFF)};
}

}  // namespace

Read_error Read_tga(std::span<const uint8_t> file, Picture& out) {
    Byte_reader r(file);
    Tga_header h;
    if (Read_error e = Tga_read_header(r, h); e != Read_error::none) return Fail(out, e);
    r.Skip(h.id_length);
    // The low four bits count the alpha bits of a pixel. With 0 the extra byte or bit has no
    // meaning and the pixels are taken as opaque.
    const bool alpha = (h.descriptor & 0x0F) != 0;

    std::vector<Rgba> map;
    if (h.map_type == 1) {
        // Rounds up to whole bytes, so an entry of 15 bits takes 2.
        const size_t entry = (h.map_bits + 7u) / 8u;
        const auto bytes = r.Take(entry * h.map_length);
        // When Take failed, bytes is empty and must not be indexed; the test after the block then
        // reports the truncation.
        for (size_t i = 0; i < h.map_length && !bytes.empty(); ++i) map.push_back(Tga_colour(&bytes[i * entry], h.map_bits, alpha));
    }
    if (r.Failed()) return Fail(out, Read_error::truncated);

    const size_t bpp = (h.depth + 7u) / 8u;
    const uint8_t t = h.base_type();
    auto colour = [&](const uint8_t* p) -> Rgba {
        if (t == 2) return Tga_colour(p, h.depth, alpha);
        if (t == 3) return {p[0], p[0], p[0], static_cast<uint8_t>(h.depth == 16 && alpha ? p[1] : 0xFF)};
        // The map holds only entries from map_first on. With map_first = 16, index 20 is map[4]
        // and index 3 lies below the map.
        const size_t i = bpp == 2 ? static_cast<size_t>(p[0] | p[1] << 8) : p[0];
        // An index outside the map shows black.
        return i >= h.map_first && i - h.map_first < map.size() ? map[i - h.map_first] : Rgba{};
    };
    // Without the first flag the file's first row is the bottom one, so row 0 is put at height -
    // 1.
    const bool top_down = h.descriptor & 0x20, right_to_left = h.descriptor & 0x10;
    const size_t total = static_cast<size_t>(h.width) * static_cast<size_t>(h.height);
    // No allocation for a picture the data can't fill: a packet of 1 + bpp bytes gives at most 128 pixels.
    if (r.Remaining() < (h.coded() ? (total + 127) / 128 * (1 + bpp) : total * bpp)) return Fail(out, Read_error::truncated);
    Canvas c(out, h.width, h.height);
    size_t n = 0;
    // Takes the pixels in file order and works out their place from the running count n, which is
    // what lets a packet go on into the next row.
    auto put = [&](const Rgba& p) {
        const int64_t row = static_cast<int64_t>(n / static_cast<size_t>(h.width));
        const int64_t col = static_cast<int64_t>(n % static_cast<size_t>(h.width));
        c.Put(right_to_left ? h.width - 1 - col : col, top_down ? row : h.height - 1 - row, p.r, p.g, p.b, p.a);
        ++n;
    };
    if (!h.coded()) {
        const auto bytes = r.Take(total * bpp);
        if (bytes.empty()) return Fail(out, Read_error::truncated);
        for (size_t i = 0; i < total; ++i) put(colour(&bytes[i * bpp]));
        return Read_error::none;
    }
    // Packets may run across rows; one that runs past the picture is cut there.
    while (n < total) {
        // At the end of the data this reads 0, a raw packet of one pixel. The Take below then
        // fails, so the loop still ends.
        const uint8_t head = r.U8();
        // The low seven bits hold the count less one: 0x84 is 5 copies of one pixel, 0x04 is 5
        // separate pixels.
        const size_t count = std::min<size_t>((head & 0x7Fu) + 1u, total - n);
        if (head & 0x80) {
            const auto p = r.Take(bpp);
            if (p.empty()) return Fail(out, Read_error::truncated);
            const Rgba v = colour(p.data());
            for (size_t i = 0; i < count; ++i) put(v);
        } else {
            const auto p = r.Take(count * bpp);
            if (p.empty()) return Fail(out, Read_error::truncated);
            for (size_t i = 0; i < count; ++i) put(colour(&p[i * bpp]));
        }
    }
    return Read_error::none;
}

// ---------------------------------------------------------------- PSD

namespace {

enum Psd_mode : uint16_t { kPsd_grey = 1, kPsd_indexed = 2, kPsd_rgb = 3 };

struct Psd_header {
    uint16_t channels = 0, mode = 0;
    int32_t width = 0, height = 0;
    std::array<Rgb, 256> palette{};
};

Read_error Psd_read_header(Byte_reader& r, Psd_header& h) {
    const auto sig = r.Take(4);
    // A file shorter than the signature is also answered as not_this_format.
    if (sig.empty() || std::memcmp(sig.data(), "8BPS", 4) != 0) return Read_error::not_this_format;
    const uint16_t version = r.U16be();
    r.Skip(6);
    h.channels = r.U16be();
    const uint32_t height = r.U32be(), width = r.U32be();
    const uint16_t depth = r.U16be();
    h.mode = r.U16be();
    if (r.Failed()) return Read_error::truncated;
    if (version != 1) return Read_error::unsupported;  // 2 is the large-document variant
    if (depth != 8 || (h.mode != kPsd_grey && h.mode != kPsd_indexed && h.mode != kPsd_rgb))
        return Read_error::unsupported;
    if (h.channels < 1 || h.channels > 56 || (h.mode == kPsd_rgb && h.channels < 3)) return Read_error::damaged;
    if (width == 0 || height == 0) return Read_error::damaged;
    // Checked while the sizes are still 32-bit unsigned; a value that passes also fits the int32_t
    // fields below.
    if (!Fits_size_limit(width, height)) return Read_error::too_large;
    h.width = static_cast<int32_t>(width);
    h.height = static_cast<int32_t>(height);
    return Read_error::none;
}

// The sections between the header and the pixels: the colour table of an
// indexed picture, then the resources and the layers, which are skipped.
Read_error Psd_read_sections(Byte_reader& r, Psd_header& h) {
    // Each section starts with its own length. This one is read in every mode, since the reader
    // must pass it to reach the next.
    const auto table = r.Take(r.U32be());
    if (h.mode == kPsd_indexed) {
        // A short table has two causes: the file ended inside it, or the stated length itself is
        // too small.
        if (table.size() < 768) return r.Failed() ? Read_error::truncated : Read_error::damaged;
        // The table is stored by colour, not by entry: index 5 takes bytes 5, 261 and 517.
        for (size_t i = 0; i < 256; ++i) h.palette[i] = {table[i], table[256 + i], table[512 + i]};
    }
    r.Skip(r.U32be());
    r.Skip(r.U32be());
    return r.Failed() ? Read_error::truncated : Read_error::none;
}

// One PackBits-coded row into `row`; false when its bytes don't make exactly one row.
bool Unpack_bits(std::span<const uint8_t> in, std::span<uint8_t> row) {
    size_t i = 0, o = 0;
    while (i < in.size() && o < row.size()) {
        // The control byte is signed: 0x02 copies the next 3 bytes, 0xFE (-2) repeats the next
        // byte 3 times, and -128 does nothing.
        const int n = static_cast<int8_t>(in[i++]);
        if (n >= 0) {
            const size_t k = static_cast<size_t>(n) + 1;
            if (i + k > in.size() || o + k > row.size()) return false;
            std::memcpy(row.data() + o, in.data() + i, k);
            i += k;
            o += k;
        } else if (n != -128) {
            const size_t k = static_cast<size_t>(1 - n);
            if (i >= in.size() || o + k > row.size()) return false;
            std::memset(row.data() + o, in[i++], k);
            o += k;
        }
    }
    return o == row.size();
}

}  // namespace

Read_error Read_psd(std::span<const uint8_t> file, Picture& out) {
    Byte_reader r(file);
    Psd_header h;
    if (Read_error e = Psd_read_header(r, h); e != Read_error::none) return Fail(out, e);
    if (Read_error e = Psd_read_sections(r, h); e != Read_error::none) return Fail(out, e);
    const uint16_t compression = r.U16be();
    if (r.Failed()) return Fail(out, Read_error::truncated);
    if (compression > 1) return Fail(out, Read_error::unsupported);

    // Channels in file order: RGB takes three colours and a transparency, grey
    // and indexed one and (grey) a transparency; further channels are not read.
    const size_t colours = h.mode == kPsd_rgb ? 3 : 1;
    // RGB with 3 channels uses 3, with 5 it uses 4; grey with 2 uses 2.
    const size_t used = std::min<size_t>(h.channels, h.mode == kPsd_indexed ? 1 : colours + 1);
    const size_t w = static_cast<size_t>(h.width), ht = static_cast<size_t>(h.height);
    std::vector<uint8_t> counts;
    if (compression == 1) {
        // The row lengths of all channels come before the first pixel row, so the table is taken
        // whole even when some channels are not used.
        const auto table = r.Take(2 * ht * h.channels);
        if (table.empty()) return Fail(out, Read_error::truncated);
        counts.assign(table.begin(), table.end());
    }
    // No allocation for a picture the data can't fill: raw planes are whole,
    // and a coded row of w bytes takes at least 2 bytes per 128.
    const size_t least = compression == 0 ? w * ht * used : (w + 127) / 128 * 2 * ht * used;
    if (r.Remaining() < least) return Fail(out, Read_error::truncated);
    // The channels land in the picture's bytes (B, G, R, A); the colours are
    // worked out and put onto white afterwards.
    out.width = h.width;
    out.height = h.height;
    // The fill also serves as the transparency: without such a channel byte 3 stays 0xFF and the
    // colours come through unchanged.
    out.bgra.assign(w * ht * 4, 0xFF);
    std::vector<uint8_t> row(w);
    for (size_t ch = 0; ch < used; ++ch) {
        // Red, green and blue (channels 0, 1, 2) go to bytes 2, 1, 0. Grey or the palette index
        // waits in byte 0, and the transparency goes to byte 3.
        const size_t slot = ch == colours ? 3 : (h.mode == kPsd_rgb ? 2 - ch : 0);
        for (size_t y = 0; y < ht; ++y) {
            if (compression == 0) {
                const auto in = r.Take(w);
                if (in.empty()) return Fail(out, Read_error::truncated);
                std::copy(in.begin(), in.end(), row.begin());
            } else {
                // Lengths are stored channel by channel as big-endian pairs: with 10 rows, channel
                // 2, row 3 is entry 23, bytes 46 and 47.
                const size_t k = ch * ht + y;
                const auto in = r.Take(static_cast<size_t>(counts[2 * k] << 8 | counts[2 * k + 1]));
                // Asks the reader and not the span, since a stated length of 0 gives an empty span
                // without a failure. Unpack_bits then turns that row down as damaged.
                if (r.Failed()) return Fail(out, Read_error::truncated);
                if (!Unpack_bits(in, row)) return Fail(out, Read_error::damaged);
            }
            uint8_t* px = out.bgra.data() + y * w * 4 + slot;
            for (size_t x = 0; x < w; ++x) px[4 * x] = row[x];
        }
    }
    for (size_t i = 0; i < w * ht; ++i) {
        uint8_t* p = out.bgra.data() + i * 4;
        // The colour is copied out first because the writes below replace the bytes it comes from.
        // Byte 3 is set last, as the three blends still read it.
        const Rgb v = h.mode == kPsd_rgb    ? Rgb{p[2], p[1], p[0]}
                      : h.mode == kPsd_grey ? Rgb{p[0], p[0], p[0]}
                                            : h.palette[p[0]];
        p[0] = Canvas::On_white(v.b, p[3]);
        p[1] = Canvas::On_white(v.g, p[3]);
        p[2] = Canvas::On_white(v.r, p[3]);
        p[3] = 0xFF;
    }
    return Read_error::none;
}

bool Fits_size_limit(int64_t width, int64_t height) {
    // Limiting each side first keeps the product within 64 bits. With the 256 MiB limit, 8192 x
    // 8192 just fits and 8193 x 8192 does not.
    return width > 0 && height > 0 && width <= kMax_picture_bytes && height <= kMax_picture_bytes &&
           width * height <= kMax_picture_bytes / 4;
}

}  // namespace kx_image
