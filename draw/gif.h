// C_Gif: a GIF file turned into a picture, a 32-bit bitmap of the logical
// screen's size showing the first image over the background colour. The
// toolkit's reader, our own decoder, or the toolkit's with ours behind it,
// as the process-wide value "Gif_code" says (1, 2, anything else).
//
// Our decoder reads every block of the file into frame records, decodes and
// composes the first image while loading, and keeps the others' compressed
// data until a picture of their frame is asked for. It never raises: a
// damaged file gives what could be read.
#pragma once

#include <cstdint>
#include <vector>

#include "base/streams/memory_stream.h"
#include "draw/bitmap_direct.h"

KX_DECLARE(C_Gif)

enum Gif_decoder_mode : int64_t { GIF_BOTH = 0, GIF_NATIVE = 1, GIF_QX9 = 2 };
Gif_decoder_mode Gif_mode();

// One extension block. Kind: 0 other label, 1 graphic control, 2 plain text,
// 3 application, 4 comment.
struct St_extension__C_Gif : Structure_any {
    uint8_t Kind = 0;
    uint8_t Label = 0;
    Rec_array<DynAStr> Texts;    // one per data sub-block, its bytes as they are
    Rec_array<DynAInt> Values;   // bytes 1 and 2 of each sub-block, little-endian
    uint8_t Block_size = 0;
    uint8_t Flags = 0;           // graphic control: bit 0 transparency, bits 2..4 disposal
    int64_t Delay = 0;           // hundredths of a second
    int64_t Transparent_index = 0;
    uint8_t Terminator = 0;
    int64_t Text_left = 0, Text_top = 0, Grid_width = 0, Grid_height = 0;
    int64_t Cell_width = 0, Cell_height = 0, Foreground_index = 0, Background_index = 0;
    Rec_array<DynAByte> Application_id;
    Rec_array<DynAByte> Authentication_code;
};

struct St_extensions__C_Gif : Structure_any {
    Rec_array<DynARec<St_extension__C_Gif>> Items;
};

// One image of the file. Colours are 0xBBGGRR (alpha 0).
struct St_gif_frame__C_Gif : Structure_any {
    int32_t Index = 0;
    uint8_t Truncated = 0;        // the file ended inside the image data
    Weak<C_Bitmap> Bitmap;        // the decoded image; C_Gif.Decoded_bitmaps owns it
    Point Position;               // left and top on the logical screen
    St_extensions__C_Gif Extensions;
    int64_t Delay = 0;            // milliseconds
    uint8_t Disposal = 0;
    int64_t Transparent_color = 0;
    int32_t Transparent_index = -1;
    uint8_t Has_transparency = 0;
    uint8_t Interlaced = 0;
    uint8_t Has_local_table = 0;
    Weak<C_Memory_stream_contig> Data;  // minimum code size, then the sub-blocks; C_Gif.Data_streams owns it
    int64_t Width = 0, Height = 0;
    uint8_t Flags = 0;
    Rec_array<DynAInt> Color_table;     // the local table, or a copy of the global one
};

class C_Gif : public QX9_object {
    KX_CLASS(C_Gif)
public:
    Ref<C_Bitmap_direct> Composite;
    DynARec<St_gif_frame__C_Gif> Frames;
    DynAObj<C_Memory_stream_contig> Data_streams = DynAObj_new_owning<C_Memory_stream_contig>();
    DynAObj<C_Bitmap> Decoded_bitmaps = DynAObj_new_owning<C_Bitmap>();
    DynAStr Comments;
    int64_t Screen_width = 0, Screen_height = 0;
    int64_t Screen_flags = 0;
    int32_t Background_index = 0;
    int64_t Global_table_bits = 0;
    DynAInt Global_table;
    int64_t Background_color = 0;
    uint8_t Block_char = 0;       // the block introducer being looked at
    St_gif_frame__C_Gif Current_frame;
    KX_FIELDS(QX9_object, Composite, Frames, Data_streams, Decoded_bitmaps, Comments, Screen_width, Screen_height,
              Screen_flags, Background_index, Global_table_bits, Global_table, Background_color, Block_char)
public:

    // The null C_Gif unless the path names an existing regular file.
    static Ref<C_Gif> Load_file(const Str& path);
    // From the stream's position; never fails (no GIF: no frames, no picture).
    static Ref<C_Gif> Load_stream(const Ref<C_Stream>& stream);

    int64_t Width();
    int64_t Height();
    // The first frame's picture, composed on first use; the null bitmap when there is none.
    Ref<C_Bitmap> Current_bitmap();
    // A new picture of the screen as it shows frame `index` of the animation:
    // the frames before it drawn and disposed of in turn. The null bitmap
    // for an index out of range or a screen too large to hold.
    Ref<C_Bitmap_direct> Frame_picture(int64_t index);

    void Release_fields() override;

private:
    void Read(C_Stream& s);
    void Read_screen_descriptor(C_Stream& s);
    void Read_global_table(C_Stream& s);
    void Read_blocks(C_Stream& s);
    St_extensions__C_Gif Read_extensions(C_Stream& s);
    St_extension__C_Gif Read_extension(C_Stream& s);
    void Read_sub_blocks(C_Stream& s, St_extension__C_Gif& e);
    bool Read_image(C_Stream& s, int64_t index);
    void Read_image_data(C_Stream& s);
    void Skip_zero_bytes(C_Stream& s);
    bool Resync(C_Stream& s, int64_t position);
    void Skip_until(C_Stream& s, uint8_t c);
    void Collect_comments(const St_extensions__C_Gif& run);
    void Compose_frame(int64_t index);
    std::vector<uint32_t> Screen_after(int64_t last, int64_t width, int64_t height);
    St_gif_frame__C_Gif Decoded_frame(int64_t index);
    St_gif_frame__C_Gif Decode_frame(const St_gif_frame__C_Gif& frame);
    void Next_block_char(C_Stream& s);
};
