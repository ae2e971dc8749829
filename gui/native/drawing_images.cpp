// Image loading: each loader reads a language stream from its position
// through a device over the stream (64-bit positions, nothing narrowed) into
// the toolkit's image reader, then puts the picture into the bitmap's raster.
#include <QIODevice>
#include <QImageReader>
#include <QPainter>
#include <QtEndian>

#include <algorithm>
#include <array>
#include <cstring>
#include <span>
#include <vector>
#include <cstdlib>
#include <string_view>

#include "base/streams/stream.h"
#include "gui/native/drawing_p.h"
#include "gui/native/file_device.h"
#include "gui/native/image_readers.h"
#include "gui/native/qt_text.h"

#include <QIODevice>

using namespace kx_drawing;

namespace {

// A read-only device over a language stream, starting at the stream's
// position when it was made; it owns nothing.
class Stream_device : public QIODevice {
public:
    explicit Stream_device(C_Stream& s) : s_(s), base_(s.Position()) { open(QIODevice::ReadOnly); }
    bool isSequential() const override { return false; }
    qint64 size() const override { return std::max<int64_t>(0, s_.Size() - base_); }
    bool seek(qint64 pos) override {
        if (pos < 0) return false;
        QIODevice::seek(pos);
        s_.Seek(base_ + pos, 0);
        return s_.Position() == base_ + pos;
    }

protected:
    qint64 readData(char* data, qint64 max) override {
        if (max <= 0) return 0;
        const DynAByte view = DynAByte::View_memory(nullptr, reinterpret_cast<uint8_t*>(data), max, 0, max - 1);
        return s_.Read_into(view);
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    C_Stream& s_;
    int64_t base_;
};

enum class Backdrop { keep, white };

// The picture composited as it goes into a raster of the format.
QImage Into_raster(const QImage& picture, QImage::Format format, Backdrop backdrop) {
    QImage r = New_raster(picture.width(), picture.height(), format);
    QPainter p(&r);
    if (backdrop == Backdrop::keep) p.setCompositionMode(QPainter::CompositionMode_Source);
    p.drawImage(0, 0, picture);
    return r;
}

// Sets the raster and answers whether the picture has a size; the owner's
// size fields follow the raster (outside the table's lock).
// `reported_height` (when above 0) is the height the owner is told in place of the raster's.
bool Install(Bitmap_id bitmap, QImage raster, bool is_icon = false, int64_t reported_height = 0) {
    Native_bitmap_client* owner = nullptr;
    int64_t w = 0, h = 0;
    {
        auto lock = Lock_table();
        Bitmap_entry* e = Real_entry(bitmap);
        if (!e) return false;
        e->raster = std::move(raster);
        e->depth = 0;  // the picture's own format
        e->is_icon = is_icon;
        owner = e->owner;
        w = e->raster.width();
        h = e->raster.height();
    }
    if (owner) owner->Native_set_size(w, reported_height > 0 ? reported_height : h);
    return w > 0 && h > 0;
}

// A JPEG cut short still decodes (its missing rows grey): the picture is
// whole only when an end-of-image marker follows the last start of scan (an
// embedded thumbnail ends before the main picture's scan begins).
bool Jpeg_complete(QIODevice& d) {
    if (!d.seek(0)) return false;
    int64_t last_sos = -1, last_eoi = -1, at = 0;
    uint8_t prev = 0;
    std::array<char, 65536> buf;
    for (;;) {
        const qint64 n = d.read(buf.data(), buf.size());
        if (n <= 0) break;
        for (qint64 i = 0; i < n; ++i, ++at) {
            const auto b = static_cast<uint8_t>(buf[static_cast<size_t>(i)]);
            if (prev == 0xFF && b == 0xDA) last_sos = at;
            if (prev == 0xFF && b == 0xD9) last_eoi = at;
            prev = b;
        }
    }
    d.seek(0);
    return last_sos >= 0 && last_eoi > last_sos;
}

// The toolkit's BMP reader leaves the rows a short file lacks blank: an
// uncompressed picture is whole only when the file holds every row.
bool Bmp_complete(QIODevice& d) {
    if (!d.seek(0)) return false;
    // A fixed header buffer: the reads below stay inside it whatever the file holds.
    uchar h[54] = {};
    const qint64 got = d.read(reinterpret_cast<char*>(h), sizeof h);
    d.seek(0);
    if (got < static_cast<qint64>(sizeof h)) return false;
    auto u32 = [&](int at) { return qFromLittleEndian<quint32>(h + at); };
    auto u16 = [&](int at) { return qFromLittleEndian<quint16>(h + at); };
    if (u32(14) < 40) return true;  // an old core header: left to the reader
    const quint32 compression = u32(30);
    if (compression != 0 && compression != 3 && compression != 6) return true;  // run-length coded
    const int64_t width = static_cast<qint32>(u32(18)), height = static_cast<qint32>(u32(22));
    const int64_t stride = (std::abs(width) * u16(28) + 31) / 32 * 4;
    return static_cast<int64_t>(u32(10)) + std::abs(height) * stride <= d.size();
}

// Reads the first picture of the stream in the named format ("" lets the reader find it).
bool Decode(const Ref<C_Stream>& stream, const char* format, QImage& out, int64_t reduction = 1) {
    if (stream.Is_null()) return false;
    Stream_device dev(*stream);
    if (std::string_view(format) == "jpeg" && !Jpeg_complete(dev)) return false;
    if (std::string_view(format) == "bmp" && !Bmp_complete(dev)) return false;
    QImageReader reader(&dev, format);
    reader.setAutoTransform(false);
    if (reduction == 2 || reduction == 4 || reduction == 8) {
        const QSize full = reader.size();
        if (full.isValid())
            reader.setScaledSize(QSize((full.width() + static_cast<int>(reduction) - 1) / static_cast<int>(reduction),
                                       (full.height() + static_cast<int>(reduction) - 1) / static_cast<int>(reduction)));
    }
    // Beyond what a raster can hold: refused before decoding.
    const QSize size = reader.size();
    if (size.isValid() && (size.width() > 32767 || size.height() > 32767 ||
                           !kx_image::Fits_size_limit(size.width(), size.height())))
        return false;
    out = reader.read();
    return !out.isNull();
}

bool Load_32_on_white(const Ref<C_Stream>& stream, const char* format, Bitmap_id bitmap) {
    if (!Real_entry_exists(bitmap)) return false;
    QImage pic;
    if (!Decode(stream, format, pic)) return false;
    return Install(bitmap, Into_raster(pic, QImage::Format_ARGB32, Backdrop::white));
}

// The first picture of a cursor file is one bit deep: such a cursor keeps its
// picture and its mask in one mask bitmap of twice the height, and a cursor
// reports its mask's size. Reads the directory entry and the picture's header
// only; a packed PNG picture or a short file is not one.
bool Monochrome_cursor(QIODevice& d) {
    auto at = [](const QByteArray& b, int i, int n) {
        uint32_t v = 0;
        for (int k = n - 1; k >= 0; --k) v = v << 8 | static_cast<uint8_t>(b[i + k]);
        return v;
    };
    if (!d.seek(0)) return false;
    const QByteArray directory = d.read(22);  // the header and the first entry
    if (directory.size() < 22 || at(directory, 2, 2) != 2) return false;
    if (!d.seek(at(directory, 18, 4))) return false;
    const QByteArray header = d.read(16);  // up to the bit count
    return header.size() == 16 && at(header, 0, 4) >= 40 && at(header, 14, 2) == 1;
}

// The rest of the stream from its position, whole; false when it can't all be read.
bool Read_rest(const Ref<C_Stream>& stream, std::vector<uint8_t>& out) {
    if (stream.Is_null()) return false;
    const int64_t n = stream->Size() - stream->Position();
    // Our readers keep the file in memory: a file past 1 GiB is no picture they take.
    if (n <= 0 || n > (int64_t{1} << 30)) return false;
    out.resize(static_cast<size_t>(n));
    const DynAByte view = DynAByte::View_memory(nullptr, out.data(), n, 0, n - 1);
    return stream->Read_into(view) == n;
}

// One of our own readers: bytes in, a 32-bit picture on white out.
bool Load_own(const Ref<C_Stream>& stream, Bitmap_id bitmap,
              kx_image::Read_error (*reader)(std::span<const uint8_t>, kx_image::Picture&)) {
    if (!Real_entry_exists(bitmap)) return false;
    std::vector<uint8_t> bytes;
    if (!Read_rest(stream, bytes)) return false;
    kx_image::Picture pic;
    if (reader(bytes, pic) != kx_image::Read_error::none) return false;
    QImage raster = New_raster(pic.width, pic.height, QImage::Format_ARGB32);
    if (raster.isNull()) return false;
    // The toolkit's 32-bit lines are B, G, R, A bytes on this little-endian machine, like the picture's.
    const size_t line = static_cast<size_t>(pic.width) * 4;
    for (int y = 0; y < pic.height; ++y)
        std::memcpy(raster.scanLine(y), pic.bgra.data() + static_cast<size_t>(y) * line, line);
    return Install(bitmap, std::move(raster));
}

}  // namespace

namespace kx_drawing {
bool Load_with_toolkit(const Ref<C_Stream>& stream, const char* format, Bitmap_id bitmap) {
    return Load_32_on_white(stream, format, bitmap);
}

bool Real_entry_exists(Bitmap_id h) {
    auto lock = Lock_table();
    return Real_entry(h) != nullptr;
}
}  // namespace kx_drawing

bool Qx9_drawing::Image_type_supported(const Str& type) {
    static constexpr std::string_view kTypes[] = {"BMP", "JPG", "ICO", "CUR", "GIF",  "PNG",  "PCX",
                                                  "PSD", "TGA", "TIF", "TIFF", "WEBP", "XPM"};
    return std::find(std::begin(kTypes), std::end(kTypes), type.View()) != std::end(kTypes);
}

bool Qx9_drawing::Load_bmp(const Ref<C_Stream>& stream, Bitmap_id bitmap) {
    if (!Real_entry_exists(bitmap)) return false;
    QImage pic;
    if (!Decode(stream, "bmp", pic)) return false;
    // The file's depth: 24 and 32 bits as they are, the rest in a paintable 32-bit raster.
    const QImage::Format f = pic.hasAlphaChannel() ? QImage::Format_ARGB32
                             : pic.depth() == 24   ? QImage::Format_BGR888
                                                   : QImage::Format_RGB32;
    return Install(bitmap, Into_raster(pic, f, Backdrop::keep));
}

bool Qx9_drawing::Load_jpeg(const Ref<C_Stream>& stream, int64_t reduction, Bitmap_id bitmap) {
    if (!Real_entry_exists(bitmap)) return false;
    QImage pic;
    if (!Decode(stream, "jpeg", pic, reduction)) return false;
    return Install(bitmap, Into_raster(pic, QImage::Format_BGR888, Backdrop::white));
}

bool Qx9_drawing::Load_png(const Ref<C_Stream>& stream, int64_t, Bitmap_id bitmap) {
    return Load_32_on_white(stream, "png", bitmap);
}

bool Qx9_drawing::Load_gif(const Ref<C_Stream>& stream, Bitmap_id bitmap) {
    return Load_32_on_white(stream, "gif", bitmap);
}

// PCX, PSD and TGA go through our own readers; the toolkit's TGA reader
// takes only uncompressed true colour.
bool Qx9_drawing::Load_pcx(const Ref<C_Stream>& stream, Bitmap_id bitmap) {
    return Load_own(stream, bitmap, kx_image::Read_pcx);
}
bool Qx9_drawing::Load_psd(const Ref<C_Stream>& stream, Bitmap_id bitmap) {
    return Load_own(stream, bitmap, kx_image::Read_psd);
}
bool Qx9_drawing::Load_tga(const Ref<C_Stream>& stream, Bitmap_id bitmap) {
    return Load_own(stream, bitmap, kx_image::Read_tga);
}
bool Qx9_drawing::Load_webp(const Ref<C_Stream>& stream, Bitmap_id bitmap) {
    return Load_32_on_white(stream, "webp", bitmap);
}
bool Qx9_drawing::Load_xpm(const Ref<C_Stream>& stream, Bitmap_id bitmap) {
    return Load_32_on_white(stream, "xpm", bitmap);
}
// TIFF through the toolkit's plugin; Photo CD has no reader.
bool Qx9_drawing::Load_tiff(const Ref<C_Stream>& stream, Bitmap_id bitmap) {
    return Load_32_on_white(stream, "tiff", bitmap);
}
bool Qx9_drawing::Load_pcd(const Ref<C_Stream>&, Bitmap_id) { return false; }

void Qx9_drawing::Load_icon_file(const Str& path, Bitmap_id bitmap) {
    if (!Real_entry_exists(bitmap)) return;
    std::unique_ptr<QIODevice> file = File_device_read(path);
    if (!file) return;
    const std::string_view p = path.View();
    const size_t dot = p.rfind('.');
    std::string ext(dot == std::string_view::npos || p.find('/', dot) != std::string_view::npos ? "" : p.substr(dot));
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    // The toolkit's icon reader takes cursors (type 2) as well as icons.
    const bool cursor = ext == ".cur";
    QImageReader reader(file.get(), cursor ? "cur" : "ico");
    const QImage pic = reader.read();
    if (pic.isNull()) return;
    const int64_t mask_height = cursor && Monochrome_cursor(*file) ? 2 * int64_t{pic.height()} : 0;
    Install(bitmap, pic.convertToFormat(QImage::Format_ARGB32), true, mask_height);
}
