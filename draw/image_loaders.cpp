// The format loaders: each hands a stream to its native reader with a new
// bitmap and answers the bitmap, or the null bitmap when nothing was read.
#include "base/streams/file_stream.h"
#include "draw/image.h"
#include "gui/native/qx9_drawing.h"
#include "draw/jpeg.h"
#include "draw/png.h"
#include "draw/bmp.h"
#include "draw/webp.h"
#include "draw/pcd.h"
#include "draw/pcx.h"
#include "draw/psd.h"
#include "draw/tga.h"
#include "draw/tiff.h"
#include "draw/xpm.h"

namespace {

using Reader = bool (*)(const Ref<C_Stream>&, Bitmap_id);

// The bitmap starts at 1 x 1 because the picture's size is not known before reading; the reader
// reaches it through its native id. When the reader answers false, the only reference is dropped
// here, so a half-filled bitmap never gets to the caller.
Ref<C_Bitmap> Load_with(const Ref<C_Stream>& stream, Reader read) {
    // A null stream is how Open_existing reports a file it did not open, which lets each Load_file
    // chain the two calls without a check of its own.
    if (stream.Is_null()) return Ref<C_Bitmap>();
    Ref<C_Bitmap> b = C_Bitmap::Create_sized(1, 1, 0);
    return read(stream, b->Native_bitmap_id) ? b : Ref<C_Bitmap>();
}

// The readers that take a reduction factor (JPEG, PNG).
Ref<C_Bitmap> Load_scaled(const Ref<C_Stream>& stream, int64_t reduction,
                          bool (*read)(const Ref<C_Stream>&, int64_t, Bitmap_id)) {
    if (stream.Is_null()) return Ref<C_Bitmap>();
    Ref<C_Bitmap> b = C_Bitmap::Create_sized(1, 1, 0);
    // The code becomes a factor only here: code 2 reaches the reader as 4. A code outside 0..3 is
    // passed on as factor 0, not rejected at this point.
    return read(stream, Reduction_factor(reduction), b->Native_bitmap_id) ? b : Ref<C_Bitmap>();
}

// A file deleted or replaced by a FIFO meanwhile is not opened, let alone created.
// Shared reading: a preview must not make a copy that writes the file fail.
Ref<C_Stream> Open_existing(const Str& path) {
    // The type test has to come before the open, since opening a FIFO for reading can block until
    // a writer appears.
    if (!Is_regular_file(path)) return Ref<C_Stream>();
    Ref<C_File_stream> f = C_File_stream::Open_read_shared(path.View());
    // A regular file can still fail to open, for lack of read permission for example; it then ends
    // as the null bitmap, like a missing one.
    return f->Is_open() ? Ref<C_Stream>(f) : Ref<C_Stream>();
}

}  // namespace

// Spelled out as cases, so a negative or huge code lands in the default instead of in an undefined
// shift.
int64_t Reduction_factor(int64_t code) {
    switch (code) {
        case 0: return 1;
        case 1: return 2;
        case 2: return 4;
        case 3: return 8;
        default: return 0;
    }
}

KX_DEFINE(C_Jpeg)
KX_DEFINE(C_Png)
KX_DEFINE(C_Bmp)
KX_DEFINE(C_WebP)
KX_DEFINE(C_Pcd)
KX_DEFINE(C_Pcx)
KX_DEFINE(C_Psd)
KX_DEFINE(C_Tga)
KX_DEFINE(C_Tiff)
KX_DEFINE(C_Xpm)

Ref<C_Bitmap> C_Jpeg::Load_file(const Str& path, int64_t reduction) { return Load_stream(Open_existing(path), reduction); }
// Callers pass the code, not the factor: asking for a quarter of the size takes 2, while 4 would
// turn into factor 0.
Ref<C_Bitmap> C_Jpeg::Load_stream(const Ref<C_Stream>& stream, int64_t reduction) {
    return Load_scaled(stream, reduction, C_QX9_drawing::Load_jpeg);
}
Ref<C_Bitmap> C_Png::Load_file(const Str& path, int64_t reduction) { return Load_stream(Open_existing(path), reduction); }
Ref<C_Bitmap> C_Png::Load_stream(const Ref<C_Stream>& stream, int64_t reduction) {
    return Load_scaled(stream, reduction, C_QX9_drawing::Load_png);
}
// The temporary stream lives until the end of the full expression, so the reader has finished
// before this reference to it goes.
Ref<C_Bitmap> C_Bmp::Load_file(const Str& path) { return Load_stream(Open_existing(path)); }
// From here on the formats take no reduction code, so a caller who wants a smaller picture has to
// scale the result.
Ref<C_Bitmap> C_Bmp::Load_stream(const Ref<C_Stream>& stream) { return Load_with(stream, C_QX9_drawing::Load_bmp); }
Ref<C_Bitmap> C_WebP::Load_file(const Str& path) { return Load_stream(Open_existing(path)); }
Ref<C_Bitmap> C_WebP::Load_stream(const Ref<C_Stream>& stream) { return Load_with(stream, C_QX9_drawing::Load_webp); }
Ref<C_Bitmap> C_Pcd::Load_file(const Str& path) { return Load_stream(Open_existing(path)); }
Ref<C_Bitmap> C_Pcd::Load_stream(const Ref<C_Stream>& stream) { return Load_with(stream, C_QX9_drawing::Load_pcd); }
Ref<C_Bitmap> C_Pcx::Load_file(const Str& path) { return Load_stream(Open_existing(path)); }
Ref<C_Bitmap> C_Pcx::Load_stream(const Ref<C_Stream>& stream) { return Load_with(stream, C_QX9_drawing::Load_pcx); }
Ref<C_Bitmap> C_Psd::Load_file(const Str& path) { return Load_stream(Open_existing(path)); }
Ref<C_Bitmap> C_Psd::Load_stream(const Ref<C_Stream>& stream) { return Load_with(stream, C_QX9_drawing::Load_psd); }
Ref<C_Bitmap> C_Tga::Load_file(const Str& path) { return Load_stream(Open_existing(path)); }
Ref<C_Bitmap> C_Tga::Load_stream(const Ref<C_Stream>& stream) { return Load_with(stream, C_QX9_drawing::Load_tga); }
Ref<C_Bitmap> C_Tiff::Load_file(const Str& path) { return Load_stream(Open_existing(path)); }
Ref<C_Bitmap> C_Tiff::Load_stream(const Ref<C_Stream>& stream) { return Load_with(stream, C_QX9_drawing::Load_tiff); }
// A further format needs such a pair and also a branch in C_Image::Load_full, without which its
// files load as nothing.
Ref<C_Bitmap> C_Xpm::Load_file(const Str& path) { return Load_stream(Open_existing(path)); }
Ref<C_Bitmap> C_Xpm::Load_stream(const Ref<C_Stream>& stream) { return Load_with(stream, C_QX9_drawing::Load_xpm); }
