// The bitmap table, direct pixel access and drawing one bitmap onto another.
#include <QGuiApplication>
#include <QScreen>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <vector>

#include "gui/native/drawing_p.h"
#include "gui/native/drawing_probes.h"

// Keeps the rasters behind bitmap handles in one table, a handle's value being the index of its
// slot. Entry and Real_entry turn a handle into its entry and expect the caller to hold the lock
// from Lock_table for as long as the pointer is used. New_bitmap fills a slot and Free_bitmap
// empties it. Direct access works as a pair: Lock_pixels prepares a packed buffer for a band of
// rows and hands out a view of it, and Unlock_pixels paints that band back into the raster when
// asked to write.
KX_DEFINE(C_QX9_drawing)

namespace kx_drawing {
namespace {

// Not recursive: code that holds it must not call a routine that takes it again, such as
// Bitmap_width.
std::mutex g_table_mutex;
// A freed slot stays as a null pointer instead of being erased, so the other handles keep their
// indexes.
std::vector<std::unique_ptr<Bitmap_entry>> g_table;  // [0] the placeholder, made on first use
// Atomic because workers read it while the GUI thread may be storing a new value; 96 holds until a
// screen has been read.
std::atomic<double> g_screen_dpi{96};

void Ensure_placeholder() {
    if (!g_table.empty()) return;
    auto e = std::make_unique<Bitmap_entry>();
    e->raster = New_raster(1, 1, QImage::Format_RGB32);
    g_table.push_back(std::move(e));
}

constexpr double kInches_per_metre = 39.37007874015748;
// Rasters are limited to what the toolkit's painter can address.
constexpr int64_t kMax_side = 32767;

// Clamps before narrowing, so a huge 64-bit size can't wrap: -5 gives 0 and 40000 gives 32767.
int Side(int64_t v) { return static_cast<int>(std::clamp<int64_t>(v, 0, kMax_side)); }

}  // namespace

std::unique_lock<std::mutex> Lock_table() { return std::unique_lock<std::mutex>(g_table_mutex); }

// Null for an index outside the table and for a freed slot. The pointer is good only under the
// lock, since Free_bitmap may destroy the entry afterwards.
Bitmap_entry* Entry(Bitmap_id h) {
    Ensure_placeholder();
    const int64_t i = h.Value();
    if (i < 0 || static_cast<uint64_t>(i) >= g_table.size()) return nullptr;
    return g_table[static_cast<size_t>(i)].get();
}

// Refuses the none handle, so resizing, freeing and pixel locking can't be applied through it.
Bitmap_entry* Real_entry(Bitmap_id h) { return h.Is_none() ? nullptr : Entry(h); }

QImage::Format Format_for_bits(int64_t bits) {
    switch (bits) {
        // The painter can't draw on indexed images: the low depths keep 32-bit pixels.
        case 1:
        case 4:
        case 8: return QImage::Format_RGB32;
        case 15: return QImage::Format_RGB555;
        case 16: return QImage::Format_RGB16;
        case 24: return QImage::Format_RGB32;  // direct access still sees B,G,R (see Bitmap_entry::depth)
        default: return QImage::Format_ARGB32;  // B,G,R,A in memory on little-endian machines
    }
}

double Screen_dpi_any_thread() {
    // The screen is read on the GUI thread; a worker uses the value seen there last.
    auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (app && QThread::currentThread() == app->thread()) {
        if (QScreen* s = QGuiApplication::primaryScreen()) g_screen_dpi = s->logicalDotsPerInchX();
    }
    return g_screen_dpi;
}

QImage New_raster(int64_t width, int64_t height, QImage::Format format) {
    QImage img(Side(width), Side(height), format);
    // A null image is expected when a side is 0, so only a failed allocation of a real size gets
    // the 1 by 1 substitute.
    if (img.isNull() && width > 0 && height > 0) img = QImage(1, 1, format);  // out of memory: stays usable
    img.fill(Qt::white);
    // At 96 dpi this is 96 * 39.37 = 3779.5, stored as 3780 dots per metre.
    const int dpm = static_cast<int>(std::lround(Screen_dpi_any_thread() * kInches_per_metre));
    img.setDotsPerMeterX(dpm);
    img.setDotsPerMeterY(dpm);
    return img;
}

// Undoes the whole-number storage of the resolution: 3780 / 39.37 is 96.01, which rounds back to
// 96.
double Raster_dpi(const QImage& image) {
    const int dpm = image.dotsPerMeterX();
    return dpm > 0 ? std::round(dpm / kInches_per_metre) : 96.0;
}

void Begin_painter(QPainter& p, Bitmap_entry& e) { Begin_painter_on(p, e.raster, e); }

// Black reads as alpha 0 in Bitmap_alpha_value; the white that New_raster leaves would read as
// 255.
QImage New_alpha_companion(int64_t width, int64_t height) {
    QImage a = New_raster(width, height, QImage::Format_RGB32);
    a.fill(Qt::black);
    return a;
}

// The target is separate from the entry so that the raster and its alpha companion are drawn with
// the same clip and transform.
void Begin_painter_on(QPainter& p, QImage& target, const Bitmap_entry& e) {
    p.begin(&target);
    p.setRenderHint(QPainter::Antialiasing, false);
    // The clip is in device pixels: set it before the transform.
    if (e.clip) p.setClipRect(*e.clip);
    p.setWorldTransform(e.transform);
}

}  // namespace kx_drawing

using namespace kx_drawing;

Bitmap_id Qx9_drawing::New_bitmap(Native_bitmap_client* owner, int64_t bits_per_pixel) {
    const int64_t w = owner ? owner->Native_width() : 0;
    const int64_t h = owner ? owner->Native_height() : 0;
    auto e = std::make_unique<Bitmap_entry>();
    e->raster = New_raster(w, h, Format_for_bits(bits_per_pixel));
    // Recorded apart because the raster's format, RGB32, is the same one the low depths get.
    if (bits_per_pixel == 24) e->depth = 24;
    e->owner = owner;
    auto lock = Lock_table();
    Ensure_placeholder();
    // Takes the first freed slot after the placeholder, so the value of a freed handle can come
    // back for a new bitmap.
    for (size_t i = 1; i < g_table.size(); ++i) {
        if (!g_table[i]) {
            g_table[i] = std::move(e);
            return Bitmap_id(static_cast<int64_t>(i));
        }
    }
    g_table.push_back(std::move(e));
    return Bitmap_id(static_cast<int64_t>(g_table.size() - 1));
}

void Qx9_drawing::Resize_bitmap(Bitmap_id bitmap, int64_t width, int64_t height) {
    auto lock = Lock_table();
    Bitmap_entry* e = Real_entry(bitmap);
    // Compares with the clamped sizes, so asking for 40000 on a side already 32767 long counts as
    // no change.
    if (!e || (e->raster.width() == Side(width) && e->raster.height() == Side(height))) return;
    // The pixels that fit stay where they were, as a platform bitmap's resize keeps them.
    auto resized = [&](const QImage& old, QImage r) {
        QPainter p(&r);
        // Copies pixels with their alpha; the default mode would blend translucent ones into the
        // white ground.
        p.setCompositionMode(QPainter::CompositionMode_Source);
        p.drawImage(0, 0, old);
        // The painter must let go of the image before it is returned.
        p.end();
        return r;
    };
    e->raster = resized(e->raster, New_raster(width, height, e->raster.format()));
    // The companion has to keep the raster's size; its newly gained area starts at alpha 0.
    if (!e->alpha.isNull()) e->alpha = resized(e->alpha, New_alpha_companion(width, height));
}

// Gives -1 when there is no companion or the point lies outside it. The companion is drawn in
// greys, so the red channel alone carries the alpha.
int Bitmap_alpha_value(Bitmap_id bitmap, int64_t x, int64_t y) {
    auto lock = Lock_table();
    Bitmap_entry* e = Entry(bitmap);
    if (!e || e->alpha.isNull() || x < 0 || y < 0 || x >= e->alpha.width() || y >= e->alpha.height()) return -1;
    return qRed(e->alpha.pixel(static_cast<int>(x), static_cast<int>(y)));
}

void Qx9_drawing::Free_bitmap(Bitmap_id bitmap) {
    // Declared outside the locked block, so the entry and its pixels are destroyed after the lock
    // is released.
    std::unique_ptr<Bitmap_entry> gone;
    {
        auto lock = Lock_table();
        if (!Real_entry(bitmap)) return;
        gone = std::move(g_table[static_cast<size_t>(bitmap.Value())]);
    }
}

int64_t Qx9_drawing::Bitmap_width(Bitmap_id bitmap) {
    auto lock = Lock_table();
    Bitmap_entry* e = Entry(bitmap);
    return e ? e->raster.width() : 0;
}

int64_t Qx9_drawing::Bitmap_height(Bitmap_id bitmap) {
    auto lock = Lock_table();
    Bitmap_entry* e = Entry(bitmap);
    return e ? e->raster.height() : 0;
}

int64_t Qx9_drawing::Bitmap_depth(Bitmap_id bitmap) {
    auto lock = Lock_table();
    Bitmap_entry* e = Entry(bitmap);
    return e ? Depth_of(*e) : 0;
}

uint32_t Qx9_drawing::Bitmap_pixel(Bitmap_id bitmap, int64_t x, int64_t y) {
    auto lock = Lock_table();
    Bitmap_entry* e = Entry(bitmap);
    if (!e || x < 0 || y < 0 || x >= e->raster.width() || y >= e->raster.height()) return 0;
    // The toolkit's order, 0xAARRGGBB, not the 0x..BBGGRR of the canvas colours.
    return e->raster.pixel(static_cast<int>(x), static_cast<int>(y));
}

void Qx9_drawing::Draw_bitmap(Bitmap_id bitmap, Native_canvas_client& canvas, double x, double y, double width,
                              double height) {
    if (bitmap.Is_none()) return;
    Native_canvas_state st;
    // Asked before the table is locked: a canvas that used the table while answering would
    // otherwise block on the same mutex.
    canvas.Native_canvas(st);
    auto lock = Lock_table();
    Bitmap_entry* src = Real_entry(bitmap);
    Bitmap_entry* dst = Entry(st.target);
    if (!src || !dst) return;
    // A bitmap drawn onto itself is read from a copy.
    const QImage source = src == dst ? src->raster.copy() : src->raster;
    QPainter p;
    Begin_painter(p, *dst);
    // Bitmaps land at device pixels: the target's origin is set aside meanwhile (its clip stays).
    p.resetTransform();
    // A plain bitmap replaces the target's pixels, alpha included; an icon is blended so its
    // transparent parts show the ground.
    if (!src->is_icon) p.setCompositionMode(QPainter::CompositionMode_Source);
    const int l = static_cast<int>(std::lrint(x)), t = static_cast<int>(std::lrint(y));
    if (width == source.width() && height == source.height()) {
        p.drawImage(QPoint(l, t), source);
        return;
    }
    // The far edges are rounded on their own, so adjoining bitmaps meet: x 10.4 and width 5.3 give
    // 10 to 16, six pixels, though 5.3 alone rounds to 5.
    const int r = static_cast<int>(std::lrint(x + width)), b = static_cast<int>(std::lrint(y + height));
    if (st.stretch_quality == 0 || st.stretch_quality == 1 || src->is_icon)
        p.setRenderHint(QPainter::SmoothPixmapTransform, true);
    p.drawImage(QRect(l, t, r - l, b - t), source);
}

void Qx9_drawing::Lock_pixels(Native_bitmap_client& bitmap, bool read, int64_t first_row, int64_t row_count) {
    DynAByte view;
    int64_t bpl = 0;
    {
        auto lock = Lock_table();
        Bitmap_entry* e = Real_entry(bitmap.Native_bitmap());
        if (!e) return;
        const bool wide = Depth_of(*e) == 32;
        const QImage::Format band_format = wide ? QImage::Format_ARGB32 : QImage::Format_BGR888;
        const int64_t w = e->raster.width();
        first_row = std::clamp<int64_t>(first_row, 0, e->raster.height());
        // Cuts the band at the last row: with 100 rows, first row 90 and count 20 leave 10.
        row_count = std::clamp<int64_t>(row_count, 0, e->raster.height() - first_row);
        bpl = w * (wide ? 4 : 3);
        const int64_t size = bpl * row_count;
        // A buffer of the same size is reused with its old bytes; a new one starts zeroed. Without
        // read, that is what the caller sees, and what a write puts into rows it didn't fill.
        if (!e->pixels || e->pixels_size != size) {
            e->pixels.reset(new uint8_t[static_cast<size_t>(std::max<int64_t>(size, 1))]());
            e->pixels_size = size;
        }
        if (read && size > 0) {
            const QImage band = e->raster.copy(0, static_cast<int>(first_row), static_cast<int>(w),
                                               static_cast<int>(row_count))
                                    .convertToFormat(band_format);
            // The toolkit pads its rows to 4 bytes; the buffer's rows are packed.
            for (int64_t r = 0; r < row_count; ++r)
                std::memcpy(e->pixels.get() + r * bpl, band.constScanLine(static_cast<int>(r)), static_cast<size_t>(bpl));
        }
        // Unlock_pixels is given no row numbers and relies on these.
        e->band_first = first_row;
        e->band_rows = row_count;
        e->bytes_per_line = bpl;
        view = DynAByte::View_memory(nullptr, e->pixels.get(), size, 0, size - 1);
    }
    // Called with the lock released, as this runs the client's own code.
    bitmap.Native_set_pixels(view, bpl);
}

void Qx9_drawing::Unlock_pixels(Native_bitmap_client& bitmap, bool write) {
    if (!write) return;
    auto lock = Lock_table();
    Bitmap_entry* e = Real_entry(bitmap.Native_bitmap());
    if (!e || !e->pixels || e->band_rows <= 0 || e->bytes_per_line <= 0) return;
    // The row length tells the format used at locking: at width 10, 40 bytes mean four per pixel
    // and 30 mean three.
    const bool wide = e->bytes_per_line == e->raster.width() * 4;
    // Wraps the buffer without copying. The row length is passed because packed rows needn't be a
    // multiple of 4: width 5 at three bytes gives 15.
    const QImage band(e->pixels.get(), e->raster.width(), static_cast<int>(e->band_rows),
                      static_cast<qsizetype>(e->bytes_per_line), wide ? QImage::Format_ARGB32 : QImage::Format_BGR888);
    QPainter p(&e->raster);
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.drawImage(0, static_cast<int>(e->band_first), band);
}
