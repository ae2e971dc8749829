#include "gui/native/testing/drawing_testing.h"

#include <QFile>

#include "gui/native/drawing_p.h"
#include "gui/native/file_device.h"

bool Testing_bitmap_to_png(Bitmap_id bitmap, const Str& path) {
    QImage copy;
    {
        auto lock = kx_drawing::Lock_table();
        const kx_drawing::Bitmap_entry* e = kx_drawing::Real_entry(bitmap);
        if (!e) return false;
        copy = e->raster.copy();
    }
    const std::unique_ptr<QFile> file = File_device_write(path);
    return file && copy.save(file.get(), "PNG") && file->flush();
}
