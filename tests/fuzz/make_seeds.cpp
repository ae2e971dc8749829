// Writes the seed corpus of the fuzz targets from our own writers:
// fuzz_make_seeds <tests/fuzz/corpus>. Crashes found later go beside them.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/common/gif_writer.h"
#include "tests/common/image_writers.h"

using namespace kx_test;

namespace {

// Corpus folder that Put writes under; main sets it from the first argument before the first Put
// call.
std::string g_root;

// Each target gets its own subfolder, created on demand, so Put("gif", "depth1", ...) ends up in
// gif/seed_depth1. The same target and name overwrite the earlier file, so names must differ
// within a target.
void Put(const std::string& target, const std::string& name, const Bytes& b) {
    const std::string dir = g_root + "/" + target;
    std::filesystem::create_directories(dir);
    std::ofstream(dir + "/seed_" + name, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

// Builds a one-frame GIF whose frame covers the whole screen and takes its colours from the global
// palette. Callers change the returned value to reach other cases.
Gif_file Gif_of(int w, int h, int colours, bool interlaced) {
    const Indexed_picture p = Test_indexed(w, h, colours);
    Gif_file g{w, h, p.palette, 0, {}, false, ""};
    Gif_frame f;
    f.width = w, f.height = h, f.indexes = p.indexes, f.interlaced = interlaced;
    g.frames.push_back(f);
    return g;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    g_root = argv[1];
    Put("gif", "depth1", Gif_write(Gif_of(17, 9, 2, false)));
    Put("gif", "depth4_interlaced", Gif_write(Gif_of(21, 10, 16, true)));
    Gif_file anim = Gif_of(24, 16, 256, false);
    anim.loop_extension = true;
    anim.comment = "seed";
    anim.frames[0].transparent = 3;
    // The copy is taken after the transparent index is set, so both frames carry it.
    anim.frames.push_back(anim.frames[0]);
    anim.frames[1].local_table = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF};
    // One index per pixel of the 24 x 16 frame; each picks entry 1 of the local table, 0x00FF00.
    anim.frames[1].indexes.assign(24 * 16, 1);
    Put("gif", "animation", Gif_write(anim));
    Gif_file full = Gif_of(200, 100, 256, false);
    // 200 x 100 gives 20000 indexes, against the 4096 codes a GIF LZW table can hold.
    full.frames[0].lzw.clear_when_full = false;
    Put("gif", "full_table", Gif_write(full));

    for (int depth : {1, 4, 8}) {
        const int colours = depth == 1 ? 2 : depth == 4 ? 16 : 256;
        const Indexed_picture p = Test_indexed(30, 12, colours);
        // GIF's LZW has no minimum code size below 2, so one-bit pictures use 2 as well.
        const int min_code = depth == 8 ? 8 : depth == 4 ? 4 : 2;
        // The four bytes fuzz_lzw reads first. Its depth index sits in bits 1 and 2 of the second
        // byte: 0, 2 and 4 give entries 0, 1 and 2, which are depths 1, 4 and 8.
        Bytes b = {static_cast<uint8_t>(min_code), static_cast<uint8_t>(depth == 1 ? 0 : depth == 4 ? 2 : 4), 30, 12};
        const Bytes sub = Sub_blocks(Lzw_encode(p.indexes, min_code));
        b.insert(b.end(), sub.begin(), sub.end());
        Put("lzw", "depth" + std::to_string(depth), b);
        // Bit 0 is the interlace flag; the depth bits and the codes stay as they were.
        b[1] |= 1;
        Put("lzw", "interlaced" + std::to_string(depth), b);
    }

    // A width of 13 leaves the last byte of a row partly filled: 5 bits used at one bit per pixel,
    // 4 at four.
    const Indexed_picture c16 = Test_indexed(13, 7, 16), c256 = Test_indexed(20, 9, 256);
    Indexed_picture mono = Test_indexed(13, 7, 2);
    const Rgba_picture rgb = Test_rgba(11, 6, false), rgba = Test_rgba(11, 6, true);
    for (bool rle : {false, true}) {
        // The suffix keeps the second pass from overwriting the first.
        const std::string k = rle ? "_rle" : "_raw";
        Put("pcx", "1bit" + k, Pcx_write_indexed(mono, 1, rle));
        Put("pcx", "4bit" + k, Pcx_write_indexed(c16, 4, rle));
        Put("pcx", "4planes" + k, Pcx_write_indexed(c16, 4, rle, true));
        Put("pcx", "8bit" + k, Pcx_write_indexed(c256, 8, rle));
        Put("pcx", "24bit" + k, Pcx_write_rgb(rgb, rle));
        Put("psd", "rgb" + k, Psd_write_rgb(rgb, false, rle));
        Put("psd", "rgba" + k, Psd_write_rgb(rgba, true, rle));
        Put("psd", "grey" + k, Psd_write_indexed(c256, true, rle));
        Put("psd", "indexed" + k, Psd_write_indexed(c256, false, rle));
        Put("tga", "24" + k, Tga_write_rgb(rgb, 24, rle, false));
        Put("tga", "32_top" + k, Tga_write_rgb(rgba, 32, rle, true));
        Put("tga", "16" + k, Tga_write_rgb(rgb, 16, rle, false, true));
        Put("tga", "mapped" + k, Tga_write_indexed(c256, false, rle, true));
        Put("tga", "grey" + k, Tga_write_indexed(c256, true, rle, false));
    }
    std::printf("seeds written under %s\n", g_root.c_str());
    return 0;
}
