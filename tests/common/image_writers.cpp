/*
 * Encodes small in-memory pictures as PCX, TGA and PSD files, and makes the patterned pictures to
 * feed them. Each writer builds a header, rearranges the pixels into the layout its format stores
 * (bit planes, colour planes or whole pixels) and then writes them raw or through that format's
 * own run-length coding. PCX and TGA numbers go low byte first, PSD numbers high byte first. Pixel
 * values are 0xAARRGGBB, and pictures are held top row first with no padding between rows.
 */
#include "tests/common/image_writers.h"

#include <algorithm>

namespace kx_test {

namespace {

// Keeps only the low byte, so callers may pass a wider value.
void U8(Bytes& o, int v) { o.push_back(static_cast<uint8_t>(v)); }
void Le16(Bytes& o, int v) {
    U8(o, v & 0xFF);
    U8(o, v >> 8 & 0xFF);
}
void Be16(Bytes& o, int v) {
    U8(o, v >> 8 & 0xFF);
    U8(o, v & 0xFF);
}
void Be32(Bytes& o, uint32_t v) {
    Be16(o, static_cast<int>(v >> 16));
    Be16(o, static_cast<int>(v & 0xFFFF));
}

// PCX runs: a byte with both top bits set, or any repeat, goes as count | 0xC0, value.
void Pcx_rle(Bytes& o, const Bytes& line) {
    for (size_t i = 0; i < line.size();) {
        size_t n = 1;
        while (i + n < line.size() && line[i + n] == line[i] && n < 63) ++n;
        // The count has six bits, hence the limit of 63. A lone 0xC8 becomes 0xC1, 0xC8, since
        // bare it would read as a count; 64 bytes of 5 become 0xFF, 5 and then a plain 5.
        if (n > 1 || line[i] >= 0xC0) U8(o, 0xC0 | static_cast<int>(n));
        U8(o, line[i]);
        i += n;
    }
}

// PackBits: runs of 3 or more repeat, the rest goes literally, 128 at most each.
Bytes Pack_bits(const Bytes& row) {
    Bytes o;
    for (size_t i = 0; i < row.size();) {
        size_t run = 1;
        while (i + run < row.size() && row[i + run] == row[i] && run < 128) ++run;
        if (run >= 3) {
            // A run of 3 gives 254 and one of 128 gives 129, so the value 128, which PackBits
            // keeps as a no-op, never comes out.
            U8(o, static_cast<int>(257 - run));  // -(run - 1) as a signed byte
            U8(o, row[i]);
            i += run;
            continue;
        }
        size_t lit = 0;
        while (i + lit < row.size() && lit < 128) {
            // Literals stop where three equal bytes begin, while a pair stays inside them: 7 7 9 9
            // 9 becomes 1, 7, 7, then 254, 9. This can't stop at the very first byte, because run
            // is below 3 here, so lit is at least 1 and the loop moves on.
            if (i + lit + 2 < row.size() && row[i + lit] == row[i + lit + 1] && row[i + lit] == row[i + lit + 2]) break;
            ++lit;
        }
        U8(o, static_cast<int>(lit - 1));
        o.insert(o.end(), row.begin() + static_cast<long>(i), row.begin() + static_cast<long>(i + lit));
        i += lit;
    }
    return o;
}

Bytes Pcx_header(int w, int h, int bits, int planes, int bpl, bool rle, const std::vector<uint32_t>& ega) {
    Bytes o;
    U8(o, 0x0A);
    U8(o, 5);
    U8(o, rle ? 1 : 0);
    U8(o, bits);
    Le16(o, 0);
    Le16(o, 0);
    // The header stores the last column and row, not the size, with the first corner at 0, 0.
    Le16(o, w - 1);
    Le16(o, h - 1);
    Le16(o, 72);
    Le16(o, 72);
    // The table has 16 entries in every file; those without a colour are black.
    for (size_t i = 0; i < 16; ++i) {
        const uint32_t c = i < ega.size() ? ega[i] : 0;
        U8(o, static_cast<int>(c >> 16 & 0xFF));
        U8(o, static_cast<int>(c >> 8 & 0xFF));
        U8(o, static_cast<int>(c & 0xFF));
    }
    U8(o, 0);
    U8(o, planes);
    Le16(o, bpl);
    Le16(o, 1);
    // The fields above take 70 bytes; zeros fill the header up to its fixed 128.
    o.resize(128, 0);
    return o;
}

// Called once per picture row with all its planes joined, so a run may pass from one plane to the
// next but never into the next row.
void Pcx_line(Bytes& o, const Bytes& line, bool rle) {
    if (rle)
        Pcx_rle(o, line);
    else
        o.insert(o.end(), line.begin(), line.end());
}

}  // namespace

Bytes Pcx_write_indexed(const Indexed_picture& p, int bits, bool rle, bool planes4) {
    const int planes = planes4 ? 4 : 1, plane_bits = planes4 ? 1 : bits;
    // For 5 pixels of 4 bits: 20 bits need 3 bytes, rounded up to 4. The spare bytes stay zero and
    // are written with the row.
    const int bpl = ((p.width * plane_bits + 7) / 8 + 1) / 2 * 2;  // even, as the format asks
    Bytes o = Pcx_header(p.width, p.height, plane_bits, planes, bpl, rle, p.palette);
    for (int y = 0; y < p.height; ++y) {
        Bytes line(static_cast<size_t>(bpl * planes), 0);
        for (int x = 0; x < p.width; ++x) {
            const int v = p.indexes[static_cast<size_t>(y * p.width + x)];
            if (planes4) {
                // Each bit of the index goes to its own plane, the lowest to plane 0: index 5 at x
                // = 0 sets 0x80 in planes 0 and 2.
                for (int pl = 0; pl < 4; ++pl)
                    if (v >> pl & 1) line[static_cast<size_t>(pl * bpl + x / 8)] |= static_cast<uint8_t>(0x80 >> (x % 8));
            } else if (bits == 1) {
                if (v & 1) line[static_cast<size_t>(x / 8)] |= static_cast<uint8_t>(0x80 >> (x % 8));
            } else if (bits == 4) {
                // The left pixel of a pair takes the high four bits.
                line[static_cast<size_t>(x / 2)] |= static_cast<uint8_t>((v & 15) << (x % 2 ? 0 : 4));
            } else {
                line[static_cast<size_t>(x)] = static_cast<uint8_t>(v);
            }
        }
        Pcx_line(o, line, rle);
    }
    // The header has room for 16 colours only, so the 256-colour table follows the pixels, after
    // its marker byte 0x0C.
    if (bits == 8) {
        U8(o, 0x0C);
        for (size_t i = 0; i < 256; ++i) {
            const uint32_t c = i < p.palette.size() ? p.palette[i] : 0;
            U8(o, static_cast<int>(c >> 16 & 0xFF));
            U8(o, static_cast<int>(c >> 8 & 0xFF));
            U8(o, static_cast<int>(c & 0xFF));
        }
    }
    return o;
}

Bytes Pcx_write_rgb(const Rgba_picture& p, bool rle) {
    const int bpl = (p.width + 1) / 2 * 2;
    Bytes o = Pcx_header(p.width, p.height, 8, 3, bpl, rle, {});
    for (int y = 0; y < p.height; ++y) {
        Bytes line(static_cast<size_t>(bpl * 3), 0);
        for (int x = 0; x < p.width; ++x) {
            const uint32_t c = p.pixels[static_cast<size_t>(y * p.width + x)];
            // The row holds all its reds, then all greens, then all blues; alpha is dropped.
            for (int pl = 0; pl < 3; ++pl) line[static_cast<size_t>(pl * bpl + x)] = static_cast<uint8_t>(c >> (16 - 8 * pl));
        }
        Pcx_line(o, line, rle);
    }
    return o;
}

namespace {

// Pixels of `bpp` bytes each, in TGA packets: runs of 2 or more, else raw.
void Tga_packets(Bytes& o, const std::vector<Bytes>& px, bool rle) {
    if (!rle) {
        for (const Bytes& b : px) o.insert(o.end(), b.begin(), b.end());
        return;
    }
    // The list is the whole picture, so a packet may run on from one row into the next. Encoded
    // pixels are compared, so colours that became equal at a lower depth join one run.
    for (size_t i = 0; i < px.size();) {
        size_t run = 1;
        while (i + run < px.size() && px[i + run] == px[i] && run < 128) ++run;
        if (run >= 2) {
            U8(o, 0x80 | static_cast<int>(run - 1));
            o.insert(o.end(), px[i].begin(), px[i].end());
            i += run;
            continue;
        }
        // The first pixel is known to differ from its follower, so it is taken unchecked; the rest
        // stop before a pair. A, B, B becomes 0, A, then 0x81, B.
        size_t lit = 1;
        while (i + lit < px.size() && lit < 128 && !(i + lit + 1 < px.size() && px[i + lit] == px[i + lit + 1])) ++lit;
        U8(o, static_cast<int>(lit - 1));
        for (size_t k = 0; k < lit; ++k) o.insert(o.end(), px[i + k].begin(), px[i + k].end());
        i += lit;
    }
}

Bytes Tga_header(int type, int map_length, int map_bits, int w, int h, int depth, int descriptor) {
    Bytes o;
    U8(o, 0);  // no id
    U8(o, map_length > 0 ? 1 : 0);
    U8(o, type);
    Le16(o, 0);
    Le16(o, map_length);
    U8(o, map_bits);
    Le16(o, 0);
    Le16(o, 0);
    Le16(o, w);
    Le16(o, h);
    U8(o, depth);
    U8(o, descriptor);
    return o;
}

// The stored order of the picture's pixel positions.
std::vector<size_t> Tga_order(int w, int h, bool top_down, bool right_to_left) {
    std::vector<size_t> order;
    for (int r = 0; r < h; ++r)
        for (int c = 0; c < w; ++c) {
            // A 2 x 2 picture stored bottom-up gives 2, 3, 0, 1, and from right to left as well 3,
            // 2, 1, 0.
            const int y = top_down ? r : h - 1 - r, x = right_to_left ? w - 1 - c : c;
            order.push_back(static_cast<size_t>(y * w + x));
        }
    return order;
}

}  // namespace

Bytes Tga_write_rgb(const Rgba_picture& p, int depth, bool rle, bool top_down, bool right_to_left) {
    // The descriptor's low four bits tell how many alpha bits a pixel has; a 32-bit top-down
    // picture gets 0x28.
    const int alpha_bits = depth == 32 ? 8 : depth == 16 ? 1 : 0;
    Bytes o = Tga_header(rle ? 10 : 2, 0, 0, p.width, p.height, depth,
                         alpha_bits | (top_down ? 0x20 : 0) | (right_to_left ? 0x10 : 0));
    std::vector<Bytes> px;
    for (size_t i : Tga_order(p.width, p.height, top_down, right_to_left)) {
        const uint32_t c = p.pixels[i];
        const int r = c >> 16 & 0xFF, g = c >> 8 & 0xFF, b = c & 0xFF, a = c >> 24 & 0xFF;
        Bytes v;
        if (depth <= 16) {
            // Each colour keeps its top five bits, and the top bit is alpha at depth 16 only:
            // opaque white is 0xFFFF there and 0x7FFF at depth 15.
            const int w = (r >> 3) << 10 | (g >> 3) << 5 | b >> 3 | (depth == 16 && a >= 128 ? 0x8000 : 0);
            Le16(v, w);
        } else {
            // TGA stores blue first, in pixels and colour map alike.
            v = {static_cast<uint8_t>(b), static_cast<uint8_t>(g), static_cast<uint8_t>(r)};
            if (depth == 32) U8(v, a);
        }
        px.push_back(v);
    }
    Tga_packets(o, px, rle);
    return o;
}

Bytes Tga_write_indexed(const Indexed_picture& p, bool grey, bool rle, bool top_down) {
    const int map = grey ? 0 : static_cast<int>(p.palette.size());
    // Adding 8 turns a raw type into its run-length form: 1 becomes 9, 3 becomes 11. A grey
    // picture has no map, as its indexes are the brightness itself.
    Bytes o = Tga_header((grey ? 3 : 1) + (rle ? 8 : 0), map, grey ? 0 : 24, p.width, p.height, 8, top_down ? 0x20 : 0);
    for (int i = 0; i < map; ++i) {
        const uint32_t c = p.palette[static_cast<size_t>(i)];
        U8(o, static_cast<int>(c & 0xFF));
        U8(o, static_cast<int>(c >> 8 & 0xFF));
        U8(o, static_cast<int>(c >> 16 & 0xFF));
    }
    std::vector<Bytes> px;
    for (size_t i : Tga_order(p.width, p.height, top_down, false)) px.push_back({p.indexes[i]});
    Tga_packets(o, px, rle);
    return o;
}

namespace {

Bytes Psd_file(int w, int h, int mode, const std::vector<Bytes>& channels, const Bytes& colour_data, bool rle) {
    Bytes o = {'8', 'B', 'P', 'S'};
    Be16(o, 1);
    o.insert(o.end(), 6, 0);
    Be16(o, static_cast<int>(channels.size()));
    // Height comes before width here, unlike in the other two formats.
    Be32(o, static_cast<uint32_t>(h));
    Be32(o, static_cast<uint32_t>(w));
    Be16(o, 8);
    Be16(o, mode);
    Be32(o, static_cast<uint32_t>(colour_data.size()));
    o.insert(o.end(), colour_data.begin(), colour_data.end());
    Be32(o, 0);  // no resources
    Be32(o, 0);  // no layers
    // One compression word covers all the channels.
    Be16(o, rle ? 1 : 0);
    if (!rle) {
        for (const Bytes& c : channels) o.insert(o.end(), c.begin(), c.end());
        return o;
    }
    // The lengths of all rows of all channels stand before the first packed byte, so every row
    // must be packed before any is written. Three channels of 2 rows give 6 lengths, 12 bytes.
    // Rows are packed one by one, so no run crosses a row end.
    std::vector<Bytes> rows;
    for (const Bytes& c : channels)
        for (int y = 0; y < h; ++y)
            rows.push_back(Pack_bits(Bytes(c.begin() + static_cast<long>(y) * w, c.begin() + static_cast<long>(y + 1) * w)));
    for (const Bytes& r : rows) Be16(o, static_cast<int>(r.size()));
    for (const Bytes& r : rows) o.insert(o.end(), r.begin(), r.end());
    return o;
}

}  // namespace

Bytes Psd_write_rgb(const Rgba_picture& p, bool alpha, bool rle) {
    std::vector<Bytes> ch(alpha ? 4 : 3);
    for (uint32_t c : p.pixels) {
        ch[0].push_back(static_cast<uint8_t>(c >> 16));
        ch[1].push_back(static_cast<uint8_t>(c >> 8));
        ch[2].push_back(static_cast<uint8_t>(c));
        if (alpha) ch[3].push_back(static_cast<uint8_t>(c >> 24));
    }
    return Psd_file(p.width, p.height, 3, ch, {}, rle);
}

Bytes Psd_write_indexed(const Indexed_picture& p, bool grey, bool rle) {
    Bytes table;
    if (!grey) {
        // The table holds 256 reds, then 256 greens, then 256 blues: colour 1 lies at 1, 257 and
        // 513. Unused entries stay black.
        table.assign(768, 0);
        for (size_t i = 0; i < p.palette.size() && i < 256; ++i) {
            table[i] = static_cast<uint8_t>(p.palette[i] >> 16);
            table[256 + i] = static_cast<uint8_t>(p.palette[i] >> 8);
            table[512 + i] = static_cast<uint8_t>(p.palette[i]);
        }
    }
    return Psd_file(p.width, p.height, grey ? 1 : 2, {p.indexes}, table, rle);
}

// The picture is the same on every call. colours must be 1 to 256, as it is a divisor and each
// index is one byte. With 16 colours, x = 7, y = 3 gives 2 + 7 = 9, while its right neighbour gets
// the plain band value 2.
Indexed_picture Test_indexed(int width, int height, int colours) {
    Indexed_picture p{width, height, {}, {}};
    for (int i = 0; i < colours; ++i)
        p.palette.push_back(static_cast<uint32_t>((i * 37 + 11) % 256) << 16 | static_cast<uint32_t>((i * 91 + 5) % 256) << 8 |
                            static_cast<uint32_t>((255 - i * 13 % 256)));
    // Bands with noise: both runs and literals in every coding.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            p.indexes.push_back(static_cast<uint8_t>(((x / 5 + y / 3) + (x * y % 7 == 0 ? x : 0)) % colours));
    return p;
}

Rgba_picture Test_rgba(int width, int height, bool with_alpha) {
    Rgba_picture p{width, height, {}};
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // Alpha climbs from 0 at the left edge to 255 at the right: width 5 gives 0, 63, 127,
            // 191, 255. The max keeps a width of 1 from dividing by zero.
            const uint32_t a = with_alpha ? static_cast<uint32_t>(x * 255 / std::max(1, width - 1)) : 255;
            const uint32_t r = static_cast<uint32_t>(x * 8 % 256), g = static_cast<uint32_t>(y * 16 % 256),
                           b = static_cast<uint32_t>((x / 4 + y / 2) % 2 ? 200 : 40);
            p.pixels.push_back(a << 24 | r << 16 | g << 8 | b);
        }
    return p;
}

}  // namespace kx_test
