/*
 * Loads GIF pictures through the native reader, its own block parser, or the first with the second
 * as fallback. The parser walks the blocks with Block_char holding the introducer of the next one,
 * and stores each image's compressed data unread in a frame. Decoding waits until a frame is
 * needed: Decoded_frame unpacks it once and stores the result back in Frames. Screen_after then
 * draws the frames in order over the background, and Frame_picture turns that screen into a
 * bitmap. Current_frame is the shared work copy of both parsing and decoding, so its changes count
 * only once they are written back to Frames.
 */
#include "draw/gif.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "base/basic_types.h"
#include "base/streams/file_stream.h"
#include "base/threads/global_var.h"
#include "draw/image.h"
#include "draw/lzw.h"
#include "gui/native/image_readers.h"
#include "gui/native/qx9_drawing.h"

KX_DEFINE(C_Gif)

namespace {

// The bytes that introduce an image, an extension and the end of the file.
constexpr uint8_t kImage = 0x2C, kExtension = 0x21, kTrailer = 0x3B;

bool At_end(C_Stream& s) { return s.Position() >= s.Size(); }

int64_t Rgb_at(const DynAInt& table, int64_t i) { return table.Get(i); }

std::string Lower_ascii(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// A colour of the tables (0xBBGGRR) as an opaque pixel: B, G, R, A in memory.
uint32_t Opaque_pixel(int64_t colour) {
    // Red, stored as 0x0000FF, becomes the bytes 00 00 FF FF. Writing bytes and copying them keeps
    // this memory order whatever the processor's byte order.
    const uint8_t bytes[4] = {static_cast<uint8_t>(colour >> 16), static_cast<uint8_t>(colour >> 8),
                              static_cast<uint8_t>(colour), 0xFF};
    uint32_t v;
    std::memcpy(&v, bytes, 4);
    return v;
}

// A frame's rectangle on the screen, cut at the screen's edges (may be empty).
struct Area {
    int64_t left = 0, top = 0, right = 0, bottom = 0;  // right and bottom exclusive
};

Area Area_of(const St_gif_frame__C_Gif& f, int64_t screen_width, int64_t screen_height) {
    const int64_t x = static_cast<int64_t>(f.Position.x), y = static_cast<int64_t>(f.Position.y);
    Area a;
    // On a screen 100 wide, a frame at x 90 with width 20 covers 90 to 100, and one at x 120 gives
    // the empty range 100 to 100. Using left as the lower bound for right keeps the width from
    // going negative.
    a.left = std::clamp<int64_t>(x, 0, screen_width);
    a.top = std::clamp<int64_t>(y, 0, screen_height);
    a.right = std::clamp<int64_t>(x + f.Width, a.left, screen_width);
    a.bottom = std::clamp<int64_t>(y + f.Height, a.top, screen_height);
    return a;
}

// The saved rows lie end to end without gaps, the layout Put_area expects when given the same
// area.
std::vector<uint32_t> Copy_area(const std::vector<uint32_t>& screen, int64_t width, const Area& a) {
    std::vector<uint32_t> out;
    for (int64_t y = a.top; y < a.bottom; ++y)
        out.insert(out.end(), screen.begin() + y * width + a.left, screen.begin() + y * width + a.right);
    return out;
}

void Put_area(std::vector<uint32_t>& screen, int64_t width, const Area& a, const std::vector<uint32_t>& pixels) {
    const int64_t w = a.right - a.left;
    // A save that is too small for the area is ignored, so the copy can't read past its end.
    if (static_cast<int64_t>(pixels.size()) < w * (a.bottom - a.top)) return;
    for (int64_t y = a.top; y < a.bottom; ++y)
        std::copy_n(pixels.begin() + (y - a.top) * w, w, screen.begin() + y * width + a.left);
}

void Fill_area(std::vector<uint32_t>& screen, int64_t width, const Area& a, uint32_t pixel) {
    for (int64_t y = a.top; y < a.bottom; ++y)
        std::fill_n(screen.begin() + y * width + a.left, a.right - a.left, pixel);
}

// The frame over the screen: only its opaque pixels land.
void Draw_over(std::vector<uint32_t>& screen, int64_t width, const St_gif_frame__C_Gif& f, const Area& a) {
    const Ref<C_Bitmap_direct> bitmap = Ref_cast<C_Bitmap_direct>(f.Bitmap.Lock());
    if (bitmap.Is_null() || a.right <= a.left || a.bottom <= a.top) return;
    bitmap->Begin_direct(true);
    const uint8_t* px = bitmap->Pixels.Raw_data();
    // The uncut position is used, so a frame that starts left of or above the screen still shows
    // the right part of itself.
    const int64_t x0 = static_cast<int64_t>(f.Position.x), y0 = static_cast<int64_t>(f.Position.y);
    for (int64_t y = a.top; y < a.bottom && px; ++y) {
        const int64_t row = (y - y0) * bitmap->Row_bytes;
        // Stops at the first row whose visible part would run past the pixel buffer.
        if (row + 4 * (a.right - x0) > bitmap->Pixels.Count()) break;
        for (int64_t x = a.left; x < a.right; ++x) {
            const uint8_t* p = px + row + 4 * (x - x0);
            // Decode_frame gives transparent pixels alpha 0 and others 255, so this test leaves
            // what lies beneath showing.
            if (p[3] != 0) std::memcpy(&screen[static_cast<size_t>(y * width + x)], p, 4);
        }
    }
    bitmap->End_direct(false);
}

}  // namespace

Gif_decoder_mode Gif_mode() {
    // Values other than 1 and 2 choose both decoders, the native one first.
    switch (C_Global_var::Get_int("Gif_code")) {
        case 1: return GIF_NATIVE;
        case 2: return GIF_QX9;
        default: return GIF_BOTH;
    }
}

// The null result means the file is missing, not regular or can't be opened. A file that opens but
// doesn't decode still gives an object, with a width and height of 0 when the parser ran and found
// no frames.
Ref<C_Gif> C_Gif::Load_file(const Str& path) {
    if (!Is_regular_file(path)) return Ref<C_Gif>();
    Ref<C_File_stream> f = C_File_stream::Open_read_shared(path.View());
    if (!f->Is_open()) return Ref<C_Gif>();
    return Load_stream(f);
}

Ref<C_Gif> C_Gif::Load_stream(const Ref<C_Stream>& stream) {
    Ref<C_Gif> g = Make<C_Gif>();
    if (stream.Is_null()) return g;
    // Remembered because the native reader may move the stream, and the parser has to begin at the
    // same place.
    const int64_t start = stream->Position();
    const Gif_decoder_mode mode = Gif_mode();
    if (mode == GIF_BOTH || mode == GIF_NATIVE) {
        // The native reader fills this small bitmap through its id. On success Frames stays empty,
        // which is why Width and Height then ask Composite.
        g->Composite = C_Bitmap_direct::Create_sized(1, 1, 32);
        if (C_QX9_drawing::Load_gif(stream, g->Composite->Native_bitmap_id)) return g;
    }
    if (mode == GIF_BOTH || mode == GIF_QX9) {
        stream->Seek(start, 0);
        // The placeholder must go, otherwise Current_bitmap would answer it instead of composing
        // the first frame.
        g->Composite = Ref<C_Bitmap_direct>();
        g->Read(*stream);
    }
    return g;
}

int64_t C_Gif::Width() {
    if (Is_null_object()) return 0;
    if (Frames.Count() > 0) return Screen_width;
    return Composite.Is_null() ? 0 : Composite->Width;
}

int64_t C_Gif::Height() {
    if (Is_null_object()) return 0;
    if (Frames.Count() > 0) return Screen_height;
    return Composite.Is_null() ? 0 : Composite->Height;
}

Ref<C_Bitmap> C_Gif::Current_bitmap() {
    if (Is_null_object()) return Ref<C_Bitmap>();
    // Composes the first frame on first use. With no frames, or a first frame that doesn't decode,
    // the result stays null.
    if (Composite.Is_null()) Compose_frame(0);
    return Composite;
}

// The end of the stream reads as the trailer, so a file without one still ends the block loop.
void C_Gif::Next_block_char(C_Stream& s) { Block_char = At_end(s) ? kTrailer : s.Read_byte(); }

void C_Gif::Read(C_Stream& s) {
    Str signature;
    for (int i = 0; i < 6; ++i) signature = signature + C_Basic_types::Char_from_byte(s.Read_byte());
    // Other readers take the signature in any letter case ("gif89a").
    const std::string sig = Lower_ascii(signature.View());
    // With any other signature nothing more is read and Frames stays empty.
    if (sig != "gif87a" && sig != "gif89a") return;
    Read_screen_descriptor(s);
    Read_global_table(s);
    Read_blocks(s);
    // Composing the first frame at once makes Composite ready when loading returns.
    if (Frames.Count() > 0) Current_bitmap();
}

void C_Gif::Read_screen_descriptor(C_Stream& s) {
    Screen_width = s.Read_uint16();
    Screen_height = s.Read_uint16();
    Screen_flags = s.Read_byte();
    Background_index = s.Read_byte();
    (void)s.Read_byte();  // pixel aspect ratio
    // The low three bits hold the table size less one: 7 gives 8 bits, a table of 256 colours.
    Global_table_bits = (Screen_flags & 7) + 1;
}

void C_Gif::Read_global_table(C_Stream& s) {
    if (!(Screen_flags & 0x80)) return;
    const int64_t n = int64_t{1} << Global_table_bits;
    for (int64_t i = 0; i < n; ++i) {
        const int64_t r = s.Read_byte(), g = s.Read_byte(), b = s.Read_byte();
        Global_table.Append(r | g << 8 | b << 16);
    }
    // A background index past the table falls back to the first colour, so the lookup stays in
    // range.
    if (Background_index >= n) Background_index = 0;
    Background_color = Rgb_at(Global_table, Background_index);
}

void C_Gif::Read_blocks(C_Stream& s) {
    Next_block_char(s);
    int64_t last = -1;
    // Bounds the loop by the bytes left. Together with the check on the last position, this ends
    // the loop on damaged data that no longer moves the stream on.
    const int64_t rounds = s.Size() - s.Position() + 1;
    for (int64_t round = 0; round < rounds; ++round) {
        if (Block_char == kTrailer || Block_char == 0 || At_end(s) || s.Position() == last) break;
        last = s.Position();
        St_extensions__C_Gif run = Read_extensions(s);
        if (Block_char == kImage) {
            const int64_t index = Frames.Count();
            St_gif_frame__C_Gif f;
            f.Index = static_cast<int32_t>(index);
            f.Extensions = run;
            // The frame goes into the list before it is read, because Read_image fetches it by
            // index and stores the finished version in the same slot.
            Frames.Append(f);
            if (!Read_image(s, index)) Frames.Set_length(index);  // the frame was the last one
            Next_block_char(s);
            Skip_zero_bytes(s);
            // After an image a known introducer must follow. If not, the search goes on from here
            // for the next image, and the line below ends the loop by setting 0 when none is
            // found.
            if (Block_char != kExtension && Block_char != kImage && Block_char != kTrailer) Resync(s, s.Position());
            if (Block_char != kExtension && Block_char != kImage && Block_char != kTrailer) Block_char = 0;
            continue;
        }
        // An extension run with no image after it is searched for comments, as long as none have
        // been collected. Block_char already holds the next introducer, so the loop goes round
        // without reading another.
        if (Comments.Count() == 0 && run.Items.Count() > 0) {
            Collect_comments(run);
            continue;
        }
        // Not a block we know: look for an image separator further on.
        if (Block_char != kTrailer && Block_char != 0) Skip_until(s, kImage);
    }
}

// Starts with Block_char on an extension or on something else, in which case the run is empty. On
// return Block_char holds the first introducer that is not an extension.
St_extensions__C_Gif C_Gif::Read_extensions(C_Stream& s) {
    St_extensions__C_Gif run;
    const int64_t rounds = s.Size() - s.Position() + 1;
    bool read_any = false;
    for (int64_t i = 0; i < rounds && Block_char == kExtension; ++i) {
        read_any = true;
        St_extension__C_Gif e = Read_extension(s);
        // A graphic control block applies to the next graphic: a plain text
        // block is one and takes the run; an application block (the loop
        // count of an animation) is none, so the run goes on past it.
        if (e.Kind == 2)
            run.Items.Clear();
        else
            run.Items.Append(e);
        Next_block_char(s);
    }
    (void)read_any;
    return run;
}

St_extension__C_Gif C_Gif::Read_extension(C_Stream& s) {
    St_extension__C_Gif e;
    e.Label = s.Read_byte();
    // Every extension is a fixed block (its size byte first) and then data
    // sub-blocks; reading the fixed part by its own size and skipping every
    // sub-block keeps our place whatever the label or the sizes say.
    auto fixed_block = [&]() {
        e.Block_size = s.Read_byte();
        DynAByte b;
        s.Read_bytes(b, e.Block_size);
        return b;
    };
    // Kind is 1 for graphic control, 2 for plain text, 3 for an application block, 4 for a comment
    // and 0 for the rest.
    switch (e.Label) {
        case 0xF9: {
            e.Kind = 1;
            const DynAByte b = fixed_block();
            e.Flags = b.Get(0);
            // Two-byte numbers come low byte first: 0A 00 is 10, in hundredths of a second.
            e.Delay = b.Get(1) | b.Get(2) << 8;
            e.Transparent_index = b.Get(3);
            break;
        }
        case 0x01: {
            e.Kind = 2;
            const DynAByte b = fixed_block();
            e.Text_left = b.Get(0) | b.Get(1) << 8;
            e.Text_top = b.Get(2) | b.Get(3) << 8;
            e.Grid_width = b.Get(4) | b.Get(5) << 8;
            e.Grid_height = b.Get(6) | b.Get(7) << 8;
            e.Cell_width = b.Get(8);
            e.Cell_height = b.Get(9);
            e.Foreground_index = b.Get(10);
            e.Background_index = b.Get(11);
            break;
        }
        case 0xFF: {
            e.Kind = 3;
            const DynAByte b = fixed_block();
            for (int64_t i = 0; i < 8; ++i) e.Application_id.Append(b.Get(i));
            for (int64_t i = 8; i < 11; ++i) e.Authentication_code.Append(b.Get(i));
            break;
        }
        // Comments and unknown labels read no fixed part. A leading size byte and its data have
        // the same form as a sub-block, so Read_sub_blocks takes them in.
        case 0xFE: e.Kind = 4; break;
        default: e.Kind = 0; break;
    }
    Read_sub_blocks(s, e);
    return e;
}

void C_Gif::Read_sub_blocks(C_Stream& s, St_extension__C_Gif& e) {
    const int64_t rounds = s.Size() - s.Position() + 1;
    for (int64_t i = 0; i < rounds && !At_end(s); ++i) {
        const uint8_t n = s.Read_byte();
        // A length of 0 closes the extension. If the stream ends first, the sub-blocks read so far
        // are kept.
        if (n == 0) {
            e.Terminator = 0;
            return;
        }
        DynAByte b;
        s.Read_bytes(b, n);
        const int64_t got = b.Count();
        e.Texts.Append(Str(reinterpret_cast<const char*>(b.Raw_data()), static_cast<size_t>(got)));
        // Bytes 1 and 2 taken as a number, low byte first. A loop-count sub-block of 01 05 00
        // gives 5.
        e.Values.Append(b.Get(1) | b.Get(2) << 8);
    }
}

bool C_Gif::Read_image(C_Stream& s, int64_t index) {
    Current_frame = Frames.Get(index);
    Current_frame.Transparent_index = -1;
    Ref<C_Memory_stream_contig> data = C_Memory_stream_contig::Create();
    Current_frame.Data = data;
    // The frame reaches its data through Lock, so the stream is also put in this list, where it
    // stays until Decode_frame takes it out.
    Data_streams.Append(data);
    Read_image_data(s);
    data->Seek(0, 0);
    // A frame without a table of its own gets a copy of the global one, so decoding needs only the
    // frame.
    if (!Current_frame.Has_local_table) Current_frame.Color_table = Global_table.Clone();
    const int64_t colours = Current_frame.Color_table.Count();
    for (const St_extension__C_Gif& e : Current_frame.Extensions.Items) {
        if (e.Kind != 1) continue;
        if (e.Flags & 1) {
            Current_frame.Transparent_index = static_cast<int32_t>(e.Transparent_index);
            // The index is kept even past the table's end, but the colour is looked up only inside
            // it.
            if (e.Transparent_index < colours) {
                Current_frame.Transparent_color = Current_frame.Color_table.Get(e.Transparent_index);
                Current_frame.Has_transparency = 1;
            }
        }
        // Hundredths of a second become milliseconds, so 10 gives 100. With several control blocks
        // the longest delay wins.
        Current_frame.Delay = std::max(Current_frame.Delay, 10 * e.Delay);
        // Bits 2 to 4 hold the disposal: flags of 0x09 give 2. Values above 3 are undefined and
        // leave the field as it was.
        const uint8_t disposal = static_cast<uint8_t>((e.Flags & 0x1C) >> 2);
        if (disposal <= 3) Current_frame.Disposal = disposal;
    }
    // Stores the work copy back; until here the list holds only the index and the extensions.
    Frames.Set(index, Current_frame);
    return true;
}

void C_Gif::Read_image_data(C_Stream& s) {
    St_gif_frame__C_Gif& f = Current_frame;
    const int64_t left = s.Read_uint16(), top = s.Read_uint16();
    f.Position.x = static_cast<double>(left);
    f.Position.y = static_cast<double>(top);
    f.Width = s.Read_uint16();
    f.Height = s.Read_uint16();
    f.Flags = s.Read_byte();
    f.Interlaced = (f.Flags & 0x40) ? 1 : 0;
    if (f.Flags & 0x80) {
        f.Has_local_table = 1;
        // Low bits of 2 give 1 << 3 = 8 colours, three bytes each.
        const int64_t n = int64_t{1} << ((f.Flags & 7) + 1);
        for (int64_t i = 0; i < n; ++i) {
            const int64_t r = s.Read_byte(), g = s.Read_byte(), b = s.Read_byte();
            f.Color_table.Append(r | g << 8 | b << 16);
        }
    }
    Ref<C_Memory_stream_contig> data = f.Data.Lock();
    data->Reserve(1024);
    // The stored data begins with the code size, followed by the sub-blocks with their length
    // bytes. Decode_frame relies on this order.
    data->Write_byte(s.Read_byte());  // LZW minimum code size
    const int64_t rounds = s.Size() - s.Position() + 1;
    for (int64_t i = 0; i < rounds && !At_end(s); ++i) {
        const int64_t n = s.Read_byte();
        // A sub-block that would run past the end is dropped whole and the frame is marked, while
        // the earlier sub-blocks stay usable.
        if (s.Position() + n > s.Size()) {
            f.Truncated = 1;
            break;
        }
        const int64_t need = data->Size() + 1 + n;
        // Capacity grows in steps of 1024 so that small sub-blocks don't each cause a new
        // allocation: a need of 1500 reserves 2048.
        if (data->Capacity() < need) data->Reserve((need + 1023) / 1024 * 1024);
        data->Write_byte(static_cast<uint8_t>(n));
        // The closing zero has already been written, so a complete image keeps its end mark in the
        // stored data.
        if (n == 0) break;
        data->Copy(Ref_of(&s), n);
    }
}

void C_Gif::Skip_zero_bytes(C_Stream& s) {
    while (Block_char == 0 && !At_end(s)) Block_char = s.Read_byte();
}

// Looks for an image separator that follows a zero byte, since 0x2C alone is common inside
// compressed data. If there is none, Block_char keeps its value and the stream is at its end.
bool C_Gif::Resync(C_Stream& s, int64_t position) {
    s.Seek(position, 0);
    // Starting at 0 lets a separator at the very first position count.
    uint8_t previous = 0;
    while (!At_end(s)) {
        const uint8_t b = s.Read_byte();
        if (b == kImage && previous == 0) {
            Block_char = kImage;
            return true;
        }
        previous = b;
    }
    return false;
}

// May also stop at the end of the stream with another byte in Block_char, so the caller's loop
// checks again.
void C_Gif::Skip_until(C_Stream& s, uint8_t c) {
    while (Block_char != c && !At_end(s)) Block_char = s.Read_byte();
}

void C_Gif::Collect_comments(const St_extensions__C_Gif& run) {
    for (const St_extension__C_Gif& e : run.Items) {
        if (e.Kind != 4) continue;
        if (Comments.Count() > 0) {
            Comments.Append(Str());
            Comments.Append(Str());
        }
        for (const Str& t : e.Texts) Comments.Append(t);
    }
}

// Replaces Composite only when the frame decodes and a picture could be made. Otherwise the
// earlier picture stays.
void C_Gif::Compose_frame(int64_t index) {
    if (index < 0 || index >= Frames.Count()) return;
    if (Decoded_frame(index).Bitmap.Lock().Is_null()) return;
    Ref<C_Bitmap_direct> picture = Frame_picture(index);
    if (!picture.Is_null()) Composite = picture;
}

// Builds a new bitmap by replaying the frames from the first one, and leaves Composite alone. The
// cost therefore grows with the index.
Ref<C_Bitmap_direct> C_Gif::Frame_picture(int64_t index) {
    if (Is_null_object() || index < 0 || index >= Frames.Count()) return Ref<C_Bitmap_direct>();
    const int64_t width = std::max<int64_t>(1, Width()), height = std::max<int64_t>(1, Height());
    // A screen that can't be held in memory gets no picture, whatever the frame.
    if (!kx_image::Fits_size_limit(width, height)) return Ref<C_Bitmap_direct>();
    const std::vector<uint32_t> screen = Screen_after(index, width, height);
    Ref<C_Bitmap_direct> out = C_Bitmap_direct::Create_sized(width, height, 32);
    // Opened without reading, since the rows below overwrite the new bitmap's contents.
    out->Begin_direct(false);
    uint8_t* px = out->Pixels.Raw_data();
    // Each row starts at a multiple of Row_bytes, while the screen's rows are packed at width
    // pixels, so they are copied one by one.
    for (int64_t y = 0; y < height && px && (y + 1) * out->Row_bytes <= out->Pixels.Count(); ++y)
        std::memcpy(px + y * out->Row_bytes, screen.data() + y * width, static_cast<size_t>(width) * 4);
    out->End_direct(true);
    return out;
}

// The frames from the first up to `last`, each drawn over what lies beneath
// it (a transparent pixel keeps it), and each but the last then disposed of
// as it asks: 2 gives its area back to the background, 3 restores what the
// area held before it; 0 and 1 leave it.
std::vector<uint32_t> C_Gif::Screen_after(int64_t last, int64_t width, int64_t height) {
    const uint32_t background = Opaque_pixel(Background_color);
    std::vector<uint32_t> screen(static_cast<size_t>(width * height), background);
    std::vector<uint32_t> before;
    for (int64_t k = 0; k <= last; ++k) {
        const St_gif_frame__C_Gif f = Decoded_frame(k);
        const Area a = Area_of(f, width, height);
        // The area must be saved before the frame is drawn over it. The last frame is not disposed
        // of, because it is the picture asked for.
        if (f.Disposal == 3 && k < last) before = Copy_area(screen, width, a);
        Draw_over(screen, width, f, a);
        if (f.Disposal == 2 && k < last) Fill_area(screen, width, a, background);
        if (f.Disposal == 3 && k < last) Put_area(screen, width, a, before);
    }
    return screen;
}

St_gif_frame__C_Gif C_Gif::Decoded_frame(int64_t index) {
    St_gif_frame__C_Gif f = Frames.Get(index);
    // Decodes only a frame that has data and no bitmap yet. A failed decode stores an empty frame
    // with neither, so it isn't tried again and Draw_over skips it.
    if (f.Bitmap.Lock().Is_null() && !f.Data.Lock().Is_null()) {
        f = Decode_frame(f);
        Frames.Set(index, f);
    }
    return f;
}

St_gif_frame__C_Gif C_Gif::Decode_frame(const St_gif_frame__C_Gif& frame) {
    Current_frame = frame;
    St_gif_frame__C_Gif& f = Current_frame;
    const int64_t n = f.Color_table.Count();
    // The depth of the packed rows follows the table: 2 colours use 1 bit, 3 to 16 use 4 bits and
    // larger tables 8.
    const int64_t depth = n <= 2 ? 1 : n <= 16 ? 4 : 8;
    Ref<C_Memory_stream_contig> data = f.Data.Lock();
    // Rewound so that the first byte read is the code size that Read_image_data stored there.
    data->Seek(0, 0);
    const int64_t min_code = data->Read_byte();
    Ref<C_Memory_stream_contig> rows;
    if (kx_image::Fits_size_limit(f.Width, f.Height))
        rows = C_Lzw::Decode(data, f.Interlaced != 0, min_code, depth, f.Height, f.Width);
    // No decoded rows means no picture, and the empty frame tells the callers so.
    if (rows->Size() == 0) return St_gif_frame__C_Gif();

    Ref<C_Bitmap_direct> bitmap = C_Bitmap_direct::Create_sized(f.Width, f.Height, 32);
    // Kept here as well because the frame itself only reaches its bitmap through Lock.
    Decoded_bitmaps.Append(bitmap);
    f.Bitmap = bitmap;
    // Indexes past the table show mid grey.
    uint32_t palette[256];
    for (int64_t i = 0; i < 256; ++i)
        palette[i] = i < n ? static_cast<uint32_t>(f.Color_table.Get(i)) : 0x808080u;
    bitmap->Begin_direct(false);
    uint8_t* px = bitmap->Pixels.Raw_data();
    const int64_t pixels_size = bitmap->Pixels.Count();
    const int64_t row_size = C_Lzw::Row_size_for(depth, f.Width);
    const uint8_t* in = rows->bytes.Raw_data();
    const int64_t transparent = f.Transparent_index;
    // One pixel as its four bytes B, G, R, A, per index.
    auto pixel_of = [&](int64_t index) {
        // Swaps red and blue: the table's 0xBBGGRR becomes 0xAARRGGBB, which lies in memory as B,
        // G, R, A on a little-endian machine. The transparent index gets alpha 0; an index of -1
        // matches no pixel.
        const uint32_t c = palette[index];
        return static_cast<uint32_t>(c >> 16 & 0xFF) | (c & 0xFF00) | (c & 0xFF) << 16 |
               (index == transparent ? 0u : 0xFF000000u);
    };
    // Rows the data never reached are all index 0 (a short file declaring a
    // large picture): they are copied whole from one prepared row.
    uint32_t lut[256];
    // The colours are worked out once per index, so each pixel costs only a lookup.
    for (int64_t i = 0; i < 256; ++i) lut[i] = pixel_of(i);
    std::vector<uint32_t> zero_row(static_cast<size_t>(f.Width), lut[0]);
    const std::vector<uint8_t> zero_in(static_cast<size_t>(row_size), 0);
    for (int64_t y = 0; y < f.Height && px; ++y) {
        const uint8_t* row = in + y * row_size;
        uint8_t* out = px + y * bitmap->Row_bytes;
        // Checked before the row is written, so a buffer smaller than expected ends the picture
        // early.
        if (y * bitmap->Row_bytes + 4 * f.Width > pixels_size) break;
        if (std::memcmp(row, zero_in.data(), static_cast<size_t>(row_size)) == 0) {
            std::memcpy(out, zero_row.data(), static_cast<size_t>(f.Width) * 4);
            continue;
        }
        for (int64_t x = 0; x < f.Width; ++x) {
            // Packed pixels start at the low bits. At depth 4, x = 3 reads the high half of byte
            // 1; at depth 1, x = 10 reads bit 2 of byte 1.
            const int64_t index = depth == 8 ? row[x] : depth == 4 ? (row[x / 2] >> (x % 2 * 4)) & 15 : (row[x / 8] >> (x % 8)) & 1;
            const uint32_t v = lut[index];
            std::memcpy(out + 4 * x, &v, 4);
        }
    }
    bitmap->End_direct(true);
    // The compressed data has done its work and leaves the list. The count is 0 when the stream
    // isn't in it, so no other entry is removed.
    Data_streams.Delete_range(Data_streams.Index_of(data), data.Is_null() || Data_streams.Index_of(data) < 0 ? 0 : 1);
    f.Data = Ref<C_Memory_stream_contig>();
    // f refers to Current_frame, so this returns the frame with its new bitmap and without its
    // data. Decoded_frame writes it to the list.
    return Current_frame;
}

void C_Gif::Release_fields() {
    Composite = Ref<C_Bitmap_direct>();
    Frames = DynARec<St_gif_frame__C_Gif>();
    Data_streams.Clear();
    Decoded_bitmaps.Clear();
    Comments.Clear();
    Global_table.Clear();
    Current_frame = St_gif_frame__C_Gif();
    QX9_object::Release_fields();
}
