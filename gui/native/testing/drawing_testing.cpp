/*
 * Lets tests steer and inspect the drawing layer: it saves bitmaps and generated pictures, pins
 * palette colours, moves the pointer, decodes GIFs through Qt and records texts as they are drawn.
 * The recording is the one part with state here. Its start makes a fresh list and hooks a callback
 * into the drawing code, each text drawn then adds a record, and its stop unhooks the callback and
 * hands the list over.
 */
#include "gui/native/testing/drawing_testing.h"

#include <QApplication>
#include <QBuffer>
#include <QImageReader>
#include <QCursor>
#include <QIODevice>
#include <QImageWriter>
#include <QPalette>
#include <QPainter>

#include <string_view>
#include <unordered_map>

#include "gui/native/drawing_p.h"
#include "gui/native/file_device.h"
#include "gui/native/native_p.h"

bool Testing_bitmap_to_png(Bitmap_id bitmap, const Str& path) {
    QImage copy;
    {
        // The table lock covers only the lookup and the deep copy of the pixels; the slower PNG
        // encoding and file write run after it is released.
        auto lock = kx_drawing::Lock_table();
        const kx_drawing::Bitmap_entry* e = kx_drawing::Real_entry(bitmap);
        if (!e) return false;
        copy = e->raster.copy();
    }
    const std::unique_ptr<QIODevice> file = File_device_write(path);
    return file && copy.save(file.get(), "PNG");
}

bool Testing_write_picture(const Str& path, const char* format, int64_t width, int64_t height) {
    QImage img(static_cast<int>(width), static_cast<int>(height), QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    // The red part starts at width / 2 rounded down: a width of 5 gives 2 transparent columns and
    // 3 red ones. The painter is a temporary, so it has finished with the image before the writer
    // reads it.
    QPainter(&img).fillRect(static_cast<int>(width / 2), 0, static_cast<int>(width - width / 2),
                            static_cast<int>(height), Qt::red);
    const std::unique_ptr<QIODevice> file = File_device_write(path);
    QImageWriter w(file.get(), format);
    if (std::string_view(format) == "jpeg" || std::string_view(format) == "webp") w.setQuality(95);
    return file && w.write(img);
}

void Testing_pin_list_palette(uint32_t window, uint32_t text, uint32_t highlight, uint32_t highlight_text) {
    QPalette p = QApplication::palette();
    const auto set = [&](QPalette::ColorRole role, uint32_t rgb) {
        // The disabled colour group keeps its colours. The alpha byte of the value is ignored, so
        // 0xRRGGBB is enough.
        for (const auto group : {QPalette::Active, QPalette::Inactive}) p.setColor(group, role, QColor::fromRgb(rgb));
    };
    set(QPalette::Base, window);
    set(QPalette::Text, text);
    set(QPalette::Highlight, highlight);
    set(QPalette::HighlightedText, highlight_text);
    QApplication::setPalette(p);
}

void Testing_pin_hint_palette(uint32_t back, uint32_t text) {
    QPalette p = QApplication::palette();
    for (const auto group : {QPalette::Active, QPalette::Inactive}) {
        p.setColor(group, QPalette::ToolTipBase, QColor::fromRgb(back));
        p.setColor(group, QPalette::ToolTipText, QColor::fromRgb(text));
    }
    QApplication::setPalette(p);
}

void Testing_set_cursor_screen_position(double x, double y) {
    kx_native::Ensure_application();
    QCursor::setPos(static_cast<int>(kx_native::Px(x)), static_cast<int>(kx_native::Px(y)));
}

std::vector<Testing_picture> Testing_toolkit_gif_frames(std::string_view bytes) {
    QByteArray data(bytes.data(), static_cast<qsizetype>(bytes.size()));
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "gif");
    std::vector<Testing_picture> frames;
    // Each read gives the next frame; a file can't hold more frames than bytes.
    for (qsizetype i = 0; i <= data.size(); ++i) {
        const QImage frame = reader.read();
        if (frame.isNull()) break;
        // One 32-bit value per pixel whatever the frame's own format, which lets the rows below be
        // read as uint32_t and joined top to bottom.
        const QImage argb = frame.convertToFormat(QImage::Format_ARGB32);
        Testing_picture p;
        p.width = argb.width();
        p.height = argb.height();
        for (int y = 0; y < argb.height(); ++y) {
            const auto* row = reinterpret_cast<const uint32_t*>(argb.constScanLine(y));
            p.pixels.insert(p.pixels.end(), row, row + argb.width());
        }
        frames.push_back(std::move(p));
    }
    return frames;
}

bool Testing_toolkit_load(const Ref<C_Stream>& stream, const char* format, Bitmap_id bitmap) {
    return kx_drawing::Load_with_toolkit(stream, format, bitmap);
}

namespace {

std::vector<Testing_text_drawn>* g_texts_drawn = nullptr;

// Takes the most frequent colour inside the box as the ground: with 28 white and 12 black pixels
// it is white. On a tie the colour that reached the count first stays. Alpha is masked off, so
// pixels differing only in it count together.
void Note_text(Bitmap_id bitmap, const Str& text, const QColor& color, const QImage& raster, const QRect& whole,
               const QRect& box) {
    if (!g_texts_drawn || box.isEmpty()) return;
    std::unordered_map<QRgb, int> counts;
    QRgb ground = 0;
    int most = 0;
    for (int y = box.top(); y <= box.bottom(); ++y)
        for (int x = box.left(); x <= box.right(); ++x) {
            const QRgb rgb = raster.pixel(x, y) & 0xFFFFFFu;
            if (const int n = ++counts[rgb]; n > most) {
                most = n;
                ground = rgb;
            }
        }
    g_texts_drawn->push_back({bitmap, text.Text(), color.rgb() & 0xFFFFFFu, ground, box.x(), box.y(), box.width(), box.height(),
                              whole.width()});
}

}  // namespace

void Testing_text_probe_start() {
    // A second start without a stop drops the records gathered so far.
    delete g_texts_drawn;
    g_texts_drawn = new std::vector<Testing_text_drawn>();
    kx_drawing::Text_probe = Note_text;
}

std::vector<Testing_text_drawn> Testing_text_probe_stop() {
    // Unhooked before the list is moved out and freed. Without a start before it, the result is
    // empty.
    kx_drawing::Text_probe = nullptr;
    std::vector<Testing_text_drawn> out;
    if (g_texts_drawn) out = std::move(*g_texts_drawn);
    delete g_texts_drawn;
    g_texts_drawn = nullptr;
    return out;
}
