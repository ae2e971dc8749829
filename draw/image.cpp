/*
 * Loads a picture in two steps: Load turns away calls that need no picture, and Load_full maps the
 * lower-cased extension to one format loader. The result lands in Bitmap, or in Gif for a GIF, and
 * a filled field makes later calls return early. An extension outside the chain leaves both null.
 */
#include "draw/image.h"

#include <sys/stat.h>

#include <cmath>

#include "base/files/files.h"
#include "base/system/os_calls.h"
#include "draw/bmp.h"
#include "draw/icon.h"
#include "draw/jpeg.h"
#include "draw/pcd.h"
#include "draw/pcx.h"
#include "draw/png.h"
#include "draw/psd.h"
#include "draw/tga.h"
#include "draw/tiff.h"
#include "draw/webp.h"
#include "draw/xpm.h"

KX_DEFINE(C_Image)

Str Path_ext_lower(const Str& path) { return Str_lower(Path_ext(path).View()); }

bool Is_regular_file(const Str& path) {
    struct statx st {};
    // Flags of 0 make statx follow symbolic links, so the type tested is the target's; a dangling
    // link fails here.
    if (kx_os::Statx(AT_FDCWD, path, 0, STATX_TYPE, &st) != 0) return false;
    return S_ISREG(st.stx_mode);
}

void C_Image::Load(double max_width, double max_height) {
    if (Is_null_object() || !Bitmap.Is_null()) return;
    const Str ext = Path_ext_lower(Path);
    // A NaN compares false with everything: it counts as no size.
    const bool no_area = !(max_width > 0) && !(max_height > 0);
    // Both sides must lack a size: 0 x 200 still loads. Nothing is recorded, so a later call with
    // a real area can load the file.
    if (no_area && (ext.View() == ".jpg" || ext.View() == ".jpeg" || ext.View() == ".png")) return;
    Load_full();
}

void C_Image::Load_full() {
    if (Is_null_object() || !Bitmap.Is_null() || !Gif.Is_null()) return;
    const Str ext = Path_ext_lower(Path);
    const std::string_view e = ext.View();
    if (e == ".jpg" || e == ".jpeg") Bitmap = C_Jpeg::Load_file(Path, 0);
    else if (e == ".png") Bitmap = C_Png::Load_file(Path, 0);
    else if (e == ".gif") Gif = C_Gif::Load_file(Path);
    else if (e == ".ico" || e == ".cur") Bitmap = C_Icon::Load_file(Path);
    else if (e == ".bmp") Bitmap = C_Bmp::Load_file(Path);
    else if (e == ".pcd") Bitmap = C_Pcd::Load_file(Path);
    else if (e == ".pcx") Bitmap = C_Pcx::Load_file(Path);
    else if (e == ".psd") Bitmap = C_Psd::Load_file(Path);
    else if (e == ".tga") Bitmap = C_Tga::Load_file(Path);
    else if (e == ".tif" || e == ".tiff") Bitmap = C_Tiff::Load_file(Path);
    else if (e == ".webp") Bitmap = C_WebP::Load_file(Path);
    else if (e == ".xpm") Bitmap = C_Xpm::Load_file(Path);

    // An icon becomes a plain picture, its transparent parts black.
    Ref<C_Icon> icon = Ref_cast<C_Icon>(Bitmap);
    // Only an icon goes further; a GIF leaves Bitmap null and exits here too.
    if (icon.Is_null()) return;
    // An unreadable icon still arrives as 1 x 1, so Bitmap then becomes one black pixel, not null.
    Ref<C_Bitmap> flat = C_Bitmap::Create_sized(icon->Width, icon->Height, 0);
    Ref<C_Canvas> canvas = flat->Canvas();
    canvas->Fill_color = Color_value(0xFF000000);
    // Must precede the drawing, which leaves this black showing through transparent parts.
    canvas->Clear();
    icon->Draw_at(canvas, Point());
    Bitmap = flat;
}
