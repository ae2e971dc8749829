// Private to gui/native/: the bitmap table and the canvas preparation shared by
// the drawing sources. Not API.
#pragma once

#include <QImage>
#include <QPainter>
#include <QTransform>

#include <memory>
#include <mutex>
#include <optional>

#include "gui/native/drawing_client.h"
#include "gui/native/qx9_drawing.h"

namespace kx_drawing {

// One native bitmap: the raster, its world transform and clip as the canvas
// left them, and the buffer of direct pixel access.
struct Bitmap_entry {
    QImage raster;
    // The depth the bitmap was made with where the raster keeps its pixels
    // wider (0: the raster's own). A 24-bit bitmap is kept as 32-bit RGB: the
    // toolkit fills and copies that format itself, while a 3-byte one takes
    // its generic path, which hands every large fill to worker threads.
    int depth = 0;
    bool is_icon = false;               // loaded from an icon or cursor file: drawn blended
    Native_bitmap_client* owner = nullptr;
    QTransform transform;               // identity at creation
    std::optional<QRect> clip;          // device pixels; none: no clipping
    QImage alpha;                       // companion of a 32-bit raster drawn with alpha bytes; made on first need
    std::unique_ptr<uint8_t[]> pixels;  // direct access
    int64_t pixels_size = 0;
    int64_t band_first = 0, band_rows = 0, bytes_per_line = 0;
};

// The table is shared by the GUI thread and image workers: every use of an
// entry happens while the lock is held, and no language call is made under it.
std::unique_lock<std::mutex> Lock_table();
// The entry a handle names (0 names the placeholder); null for a free slot.
// The caller holds the lock.
Bitmap_entry* Entry(Bitmap_id h);
// Entry for a real bitmap (never the placeholder).
Bitmap_entry* Real_entry(Bitmap_id h);
// The bitmap's depth as made (24 for a 24-bit one kept at 32 bits).
inline int Depth_of(const Bitmap_entry& e) { return e.depth != 0 ? e.depth : e.raster.depth(); }

// The toolkit format for a depth.
QImage::Format Format_for_bits(int64_t bits);
// A raster with the screen's resolution, so units and point-size fonts use it.
// The toolkit's reader of the format onto white at 32 bits (the PNG, WebP,
// XPM, TIFF and GIF loaders; the benchmarks' anchor for our own readers).
bool Load_with_toolkit(const Ref<C_Stream>& stream, const char* format, Bitmap_id bitmap);
QImage New_raster(int64_t width, int64_t height, QImage::Format format);
double Raster_dpi(const QImage& image);
double Screen_dpi_any_thread();

// Set by tests only (testing/drawing_testing.h): shown every text with its
// colour and the raster under its box (as drawn, and as cut by the clip) just
// before the glyphs are drawn.
extern void (*Text_probe)(Bitmap_id bitmap, const Str& text, const QColor& color, const QImage& raster,
                          const QRect& whole, const QRect& box);

// An aliased painter on the entry's raster with its transform and clip.
void Begin_painter(QPainter& p, Bitmap_entry& e);
// The same on another image of the entry (its alpha companion).
void Begin_painter_on(QPainter& p, QImage& target, const Bitmap_entry& e);
// A companion alpha bitmap of the size, all 0 (grey values in a 32-bit raster).
QImage New_alpha_companion(int64_t width, int64_t height);

}  // namespace kx_drawing

namespace kx_drawing {
// The handle names a real bitmap now (takes the lock).
bool Real_entry_exists(Bitmap_id h);
}  // namespace kx_drawing
