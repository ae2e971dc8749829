// Image decoding, ours beside the toolkit's on the same bytes in memory:
// a 4000 x 3000 GIF of 256 colours and the first frame of a 200-frame
// animation (C_Gif in mode 2, our decoder, beside mode 1, the toolkit's); an
// uncompressed 4000 x 3000 TGA; PCX and PSD, which the toolkit can't read,
// beside the toolkit reading the same pixels from a BMP.
#include <cstdlib>

#include "base/streams/memory_stream.h"
#include "base/threads/global_var.h"
#include "bench/paired.h"
#include "draw/bitmap.h"
#include "draw/gif.h"
#include "gui/native/qx9_drawing.h"
#include "gui/native/qx9_form.h"
#include "gui/native/testing/drawing_testing.h"
#include "runtime/runtime.h"
#include "tests/common/gif_writer.h"
#include "tests/common/image_writers.h"

namespace {

using kx_test::Bytes;

// Gives every load a fresh stream holding its own copy of the bytes, so no run starts where an
// earlier one stopped reading. The loaders below call it inside the measured functions, so both
// sides of a pair pay for the copy.
Ref<C_Memory_stream_contig> Stream_of(const Bytes& b) {
    Ref<C_Memory_stream_contig> s = C_Memory_stream_contig::Create();
    // The copy writes straight through the raw pointer, so the room must exist first.
    s->Set_size(static_cast<int64_t>(b.size()));
    std::copy(b.begin(), b.end(), s->bytes.Raw_data());
    return s;
}

// A photo-like picture: smooth gradients with some noise.
kx_test::Rgba_picture Photo(int w, int h) {
    kx_test::Rgba_picture p{w, h, {}};
    p.pixels.reserve(static_cast<size_t>(w) * static_cast<size_t>(h));
    // A fixed seed gives the same pixels on every run, which keeps figures comparable.
    uint32_t s = 1;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            s = s * 1664525u + 1013904223u;
            const uint32_t n = s >> 29;
            // Red rises with x and green with y, each plus 0 to 7 of noise from the top three bits
            // of s. Near the far edge the sum can pass 255 and wrap: x = 3999 of 4000 gives 254,
            // and noise 7 makes 261, stored as 5. Blue has no noise; it climbs by 8 every 16
            // pixels along x + y and starts again after 512.
            p.pixels.push_back(0xFF000000u | ((x * 255 / w + n) & 0xFF) << 16 | ((y * 255 / h + n) & 0xFF) << 8 |
                               (((x + y) / 16 * 8) & 0xFF));
        }
    return p;
}

kx_test::Gif_file Gif_of(int w, int h, int frames) {
    kx_test::Gif_file g{w, h, {}, 0, {}, frames > 1, ""};
    // Only the last entry needs the mask: 255 * 0x010203 is 0x10100FD, cut to 0x0100FD.
    for (int i = 0; i < 256; ++i) g.global_table.push_back(static_cast<uint32_t>(i * 0x010203) & 0xFFFFFF);
    for (int f = 0; f < frames; ++f) {
        kx_test::Gif_frame fr;
        fr.width = w, fr.height = h, fr.delay = 4;
        fr.indexes.resize(static_cast<size_t>(w) * static_cast<size_t>(h));
        // Seeding by frame number gives each frame different noise.
        uint32_t s = static_cast<uint32_t>(f + 1);
        for (size_t i = 0; i < fr.indexes.size(); ++i) {
            s = s * 1664525u + 1013904223u;
            const size_t x = i % static_cast<size_t>(w), y = i / static_cast<size_t>(w);
            // Blocks of 8 x 8 pixels share a base index, which moves on by one per frame. The XOR
            // changes only the low two bits, so the result stays within the 256 colours: x = 80, y
            // = 16, f = 0 gives 12, and noise 3 turns it into 15.
            fr.indexes[i] = static_cast<uint8_t>((x / 8 + y / 8 + f) % 256 ^ (s >> 30));
        }
        g.frames.push_back(fr);
    }
    return g;
}

// A plain 24-bit BMP of the picture, bottom row first.
Bytes Bmp_of(const kx_test::Rgba_picture& p) {
    // BMP rows are padded to a multiple of 4 bytes: 5 pixels take 15 bytes and become 16, while
    // 4000 pixels take 12000 and need none.
    const uint32_t row = static_cast<uint32_t>((p.width * 3 + 3) / 4 * 4), data = row * static_cast<uint32_t>(p.height);
    Bytes b;
    auto u16 = [&](uint32_t v) { b.push_back(v & 0xFF), b.push_back(v >> 8 & 0xFF); };
    auto u32 = [&](uint32_t v) { u16(v & 0xFFFF), u16(v >> 16); };
    b.push_back('B'), b.push_back('M');
    // The pixels start at 54, after a 14-byte file header and a 40-byte info header. The positive
    // height is what declares the rows bottom first, so it must agree with the loop below.
    u32(54 + data), u32(0), u32(54), u32(40), u32(static_cast<uint32_t>(p.width)), u32(static_cast<uint32_t>(p.height));
    u16(1), u16(24), u32(0), u32(data), u32(2835), u32(2835), u32(0), u32(0);
    for (int y = p.height - 1; y >= 0; --y) {
        for (int x = 0; x < p.width; ++x) {
            const uint32_t c = p.pixels[static_cast<size_t>(y * p.width + x)];
            // Blue goes first, as BMP stores it; the alpha byte is dropped.
            b.push_back(c & 0xFF), b.push_back(c >> 8 & 0xFF), b.push_back(c >> 16 & 0xFF);
        }
        b.resize(b.size() + row - static_cast<uint32_t>(p.width) * 3, 0);
    }
    return b;
}

// The decoder is chosen through a global variable, so it must be set before the load, and on every
// call, because both sides of a pair share it. A failed decode aborts rather than passing for a
// fast one.
void Gif_load(const Bytes& bytes, int64_t mode) {
    C_Global_var::Set_int("Gif_code", mode);
    Ref<C_Gif> g = C_Gif::Load_stream(Stream_of(bytes));
    if (g->Current_bitmap().Is_null() || g->Width() < 1) std::abort();
}

// The 1 x 1 bitmap only provides a native id for the loader to fill. Success is all that is
// checked; the pixels aren't compared.
void Bitmap_load(const Bytes& bytes, bool (*load)(const Ref<C_Stream>&, Bitmap_id)) {
    Ref<C_Bitmap> b = C_Bitmap::Create_sized(1, 1, 0);
    if (!load(Stream_of(bytes), b->Native_bitmap_id)) std::abort();
}

void Toolkit_load(const Bytes& bytes, const char* format) {
    Ref<C_Bitmap> b = C_Bitmap::Create_sized(1, 1, 0);
    if (!Testing_toolkit_load(Stream_of(bytes), format, b->Native_bitmap_id)) std::abort();
}

}  // namespace

int main(int argc, char** argv) {
    // Qt picks its platform plugin when the application is created, so this has to come before
    // Init_application. With "offscreen" no display is needed.
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    Runtime_init();
    C_QX9_form::Init_application();

    // Static, so the lambdas below can use them without captures.
    static Bytes gif_big, gif_anim, tga, pcx, psd, bmp;
    auto make_gif = [] {
        if (gif_big.empty()) gif_big = kx_test::Gif_write(Gif_of(4000, 3000, 1));
    };
    kx_bench::Add({.name = "GIF 4000x3000 256 colours: C_Gif mode 2 / mode 1",
                   .ours = [] { Gif_load(gif_big, 2); },
                   .anchor = [] { Gif_load(gif_big, 1); },
                   .pairs = 5,
                   .setup = make_gif});
    kx_bench::Add({.name = "GIF first of 200 frames 400x300: mode 2 / mode 1",
                   .ours = [] { Gif_load(gif_anim, 2); },
                   .anchor = [] { Gif_load(gif_anim, 1); },
                   .pairs = 9,
                   .setup = [] { gif_anim = kx_test::Gif_write(Gif_of(400, 300, 200)); }});
    auto make_photo = [] {
        // Three pairs share this setup; whichever runs first builds all four files from one
        // picture, and the others return here.
        if (!tga.empty()) return;
        const kx_test::Rgba_picture p = Photo(4000, 3000);
        tga = kx_test::Tga_write_rgb(p, 24, false, false);
        // The toolkit's reader takes only files with the newer footer; ours reads either.
        const char footer[] = "\0\0\0\0\0\0\0\0TRUEVISION-XFILE.";
        // sizeof counts the closing zero byte, which belongs to the footer: 8 + 17 + 1 = 26 bytes.
        tga.insert(tga.end(), footer, footer + sizeof footer);
        pcx = kx_test::Pcx_write_rgb(p, true);
        psd = kx_test::Psd_write_rgb(p, false, true);
        bmp = Bmp_of(p);
    };
    kx_bench::Add({.name = "TGA 4000x3000 uncompressed: ours / toolkit",
                   .ours = [] { Bitmap_load(tga, C_QX9_drawing::Load_tga); },
                   .anchor = [] { Toolkit_load(tga, "tga"); },
                   .pairs = 5,
                   .setup = make_photo});
    kx_bench::Add({.name = "PCX 4000x3000 RLE: ours / toolkit BMP",
                   .ours = [] { Bitmap_load(pcx, C_QX9_drawing::Load_pcx); },
                   .anchor = [] { Toolkit_load(bmp, "bmp"); },
                   .pairs = 5,
                   .setup = make_photo});
    kx_bench::Add({.name = "PSD 4000x3000 PackBits: ours / toolkit BMP",
                   .ours = [] { Bitmap_load(psd, C_QX9_drawing::Load_psd); },
                   .anchor = [] { Toolkit_load(bmp, "bmp"); },
                   .pairs = 5,
                   .setup = make_photo});
    return kx_bench::Main(argc, argv);
}
