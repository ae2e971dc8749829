// Animations as other programs write them: ImageMagick and gifsicle make
// them here, and our decoder must show every frame as the toolkit's reader
// does. Where the toolkit shows nothing (a transparent pixel), ours shows the
// screen's background.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/files/files.h"
#include "base/system/process.h"
#include "base/threads/global_var.h"
#include "draw/gif.h"
#include "gui/native/qx9_drawing.h"
#include "gui/native/testing/drawing_testing.h"
#include "tests/common/temp_dir.h"

namespace {

// A program that answers "-version" with the text, or "".
Str Tool_with_version(std::initializer_list<const char*> names, std::string_view text) {
    // The names are tried in order and the first match wins. The text must appear in the output
    // because an unrelated program can bear the same name, as "convert" does on Windows.
    for (const char* name : names) {
        const Str program = Program_find(name);
        if (program.Empty()) continue;
        Str output;
        DynAStr args;
        args.Append(Str("--version"));
        if (Run_capture_exit_code(program, args, output) == 0 && output.View().find(text) != std::string_view::npos)
            return program;
    }
    return Str();
}

// Runs a tool with the arguments and then the path of the file it makes.
void Make(const Str& tool, std::vector<std::string> arguments, const std::string& path) {
    // The list is passed by value, so the path joins this copy and the caller's list stays as it
    // was.
    arguments.push_back(path);
    DynAStr args;
    for (const std::string& a : arguments) args.Append(Str(a));
    Str output;
    // A fatal assertion only leaves this function, so callers wrap the call in
    // ASSERT_NO_FATAL_FAILURE to stop the test as well.
    ASSERT_EQ(Run_capture_exit_code(tool, args, output), 0) << path << ": " << output.Text();
}

// Loads the bytes with the global "Gif_code" set to 2, our decoder, and puts the old value back
// before returning. Frame_picture is therefore called later under the old value.
Ref<C_Gif> Our_reading(const std::string& bytes) {
    const int64_t old = C_Global_var::Get_int("Gif_code");
    C_Global_var::Set_int("Gif_code", 2);
    Ref<C_Memory_stream_contig> s = C_Memory_stream_contig::Create();
    // The size must be set before the copy, which writes through a raw pointer and can't grow the
    // buffer.
    s->Set_size(static_cast<int64_t>(bytes.size()));
    std::copy(bytes.begin(), bytes.end(), s->bytes.Raw_data());
    Ref<C_Gif> g = C_Gif::Load_stream(s);
    C_Global_var::Set_int("Gif_code", old);
    return g;
}

// Compares frame count, picture size and then each pixel. A failed ASSERT ends the check of this
// file only; the caller goes on with the next one.
void Expect_same_frames(const std::string& path, const std::string& name) {
    SCOPED_TRACE(name);
    const std::string bytes = Read_file(path);
    const std::vector<Testing_picture> theirs = Testing_toolkit_gif_frames(bytes);
    const Ref<C_Gif> ours = Our_reading(bytes);
    // Without this, two readers that both found no frame would agree and nothing would be
    // compared.
    ASSERT_GT(theirs.size(), 0u) << "the toolkit reads no frame";
    ASSERT_EQ(ours->Frames.Count(), static_cast<int64_t>(theirs.size()));
    const uint32_t c = static_cast<uint32_t>(ours->Background_color);
    // Background_color has red in its lowest byte, while the pixels are compared as 0xRRGGBB, so
    // red and blue change places: 0xC08040 becomes 0x4080C0. The cast has already dropped the
    // upper half of the 64-bit value.
    const uint32_t background = (c & 0xFF) << 16 | (c & 0xFF00) | (c >> 16 & 0xFF);
    for (size_t i = 0; i < theirs.size(); ++i) {
        const Testing_picture& t = theirs[i];
        const Ref<C_Bitmap> picture = ours->Frame_picture(static_cast<int64_t>(i));
        ASSERT_FALSE(picture.Is_null()) << "frame " << i;
        // Equal sizes are required before the pixel loop, which uses the toolkit's width and
        // height to read both pictures.
        ASSERT_EQ(picture->Width, t.width);
        ASSERT_EQ(picture->Height, t.height);
        int64_t wrong = 0;
        std::string first;
        for (int64_t y = 0; y < t.height; ++y)
            for (int64_t x = 0; x < t.width; ++x) {
                const uint32_t want = t.pixels[static_cast<size_t>(y * t.width + x)];
                // Only alpha 0 counts as transparent; with any other alpha the colour alone is
                // compared.
                const uint32_t want_rgb = want >> 24 == 0 ? background : want & 0xFFFFFF;
                const uint32_t got = C_QX9_drawing::Bitmap_pixel(picture->Native_bitmap_id, x, y) & 0xFFFFFF;
                if (got == want_rgb) continue;
                char text[64];
                std::snprintf(text, sizeof text, "at %lld,%lld: %06x for %06x", static_cast<long long>(x),
                              static_cast<long long>(y), got, want_rgb);
                // Mismatches are counted and only the first is described, so a bad frame gives one
                // message instead of one for each pixel.
                if (wrong++ == 0) first = text;
            }
        EXPECT_EQ(wrong, 0) << "frame " << i << ", first " << first;
        // For a person to look at: our frames, one file each.
        std::filesystem::create_directories(KX_RENDER_DIR);
        // Written for frames with mismatches too, since the check above isn't fatal. The name
        // becomes part of the file name, so it must be unique among the cases and hold no slash.
        Testing_bitmap_to_png(picture->Native_bitmap_id,
                              Str(std::string(KX_RENDER_DIR) + "/gif " + name + " " + std::to_string(i) + ".png"));
    }
}

// ImageMagick makes the first animations, gifsicle rewrites some of them, and only when all exist
// are they compared. Both tools are needed, as gifsicle's inputs come from ImageMagick.
TEST(Gif_corpus, Animations_of_other_writers_decode_as_the_toolkit_shows_them) {
    const Str magick = Tool_with_version({"magick", "convert", "/usr/bin/convert"}, "Version: ImageMagick");
    const Str gifsicle = Tool_with_version({"gifsicle"}, "Gifsicle");
    if (magick.Empty() || gifsicle.Empty())
        GTEST_SKIP() << "ImageMagick or gifsicle is not installed: the animations can't be made";
    Temp_dir dir;
    const auto at = [&](const std::string& name) { return dir / name; };
    // Three pictures with transparent parts, as ImageMagick draws them.
    const std::vector<std::string> shapes = {
        "-size", "29x19", "xc:none", "-fill", "red", "-draw", "rectangle 2,2 14,11",
        "(", "-size", "29x19", "xc:none", "-fill", "blue", "-draw", "circle 14,9 20,12", ")",
        "(", "-size", "29x19", "xc:none", "-fill", "#20c040", "-draw", "polygon 0,18 28,0 28,18", ")"};
    struct Made {
        std::string name;
        std::vector<std::string> arguments;  // for ImageMagick; the file's path follows
    };
    const std::vector<Made> by_magick = {
        {"colours with a loop", {"-delay", "20", "-loop", "0", "-size", "16x12", "xc:red", "xc:navy", "xc:#808000"}},
        {"gradients with local tables",
         {"-loop", "0", "-size", "33x17", "gradient:yellow-navy", "-size", "33x17", "gradient:red-cyan",
          "-size", "33x17", "gradient:white-black"}},
        {"interlaced, odd size", {"-interlace", "GIF", "-size", "37x23", "gradient:orange-purple", "-size", "37x23",
                                  "xc:teal"}},
        {"optimized layers",
         {"-delay", "10", "-size", "30x30", "xc:white", "-fill", "black", "-draw", "circle 15,15 20,15", "(", "+clone",
          "-draw", "rectangle 0,0 5,5", ")", "(", "+clone", "-draw", "rectangle 24,24 29,29", ")", "-layers",
          "Optimize"}},
    };
    std::vector<std::pair<std::string, std::string>> files;  // name, path
    for (const Made& m : by_magick) {
        // ImageMagick takes the output format from the ".gif" ending.
        ASSERT_NO_FATAL_FAILURE(Make(magick, m.arguments, at(m.name + ".gif")));
        files.emplace_back(m.name, at(m.name + ".gif"));
    }
    // These settings stand before the shapes because ImageMagick applies them to the images it
    // reads afterwards.
    std::vector<std::string> args = {"-loop", "0", "-dispose", "None"};
    args.insert(args.end(), shapes.begin(), shapes.end());
    const std::string none = at("transparent shapes.gif");
    ASSERT_NO_FATAL_FAILURE(Make(magick, args, none));
    files.emplace_back("ImageMagick, transparent shapes", none);
    // gifsicle merges, optimizes and rewrites them (each ImageMagick run
    // costs a second or more; gifsicle's are quick).
    const std::string grads = at("gradients with local tables.gif");
    // These paths repeat names from by_magick; renaming a case there without changing it here
    // leaves gifsicle with no input.
    const std::string colours = at("colours with a loop.gif"), layers = at("optimized layers.gif");
    // Each entry holds a name, then the options and input files. Inputs given together are joined
    // into one animation: the first entry puts three 16x12 frames and three 33x17 frames in one
    // file.
    const std::vector<std::pair<std::string, std::vector<std::string>>> by_gifsicle = {
        {"merged, local palettes", {"--loopcount=forever", "--delay", "5", colours, grads}},
        {"optimized", {"-O2", none, grads}},
        {"disposal background", {"--disposal", "background", none}},
        {"disposal previous", {"--disposal", "previous", none}},
        {"interlaced", {"--interlace", grads}},
        {"16 colours, resized to an odd size", {"--colors", "16", "--resize", "13x7", grads}},
        {"cropped at an odd corner", {"--crop", "3,2+17x11", none}},
        {"layers unoptimized", {"-U", layers}},
    };
    for (const auto& [name, arguments] : by_gifsicle) {
        std::vector<std::string> with_output = arguments;
        // "-o" has to come last, because Make appends the path right after it.
        with_output.push_back("-o");
        ASSERT_NO_FATAL_FAILURE(Make(gifsicle, with_output, at("gifsicle " + name + ".gif")));
        files.emplace_back("gifsicle, " + name, at("gifsicle " + name + ".gif"));
    }
    // The lists above give 4 + 1 + 8 = 13 files, so the floor lets one case be removed but not
    // two.
    ASSERT_GE(files.size(), 12u);
    for (const auto& [name, path] : files) Expect_same_frames(path, name);
}

}  // namespace
