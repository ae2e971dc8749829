/*
 * Decodes one picture into Bitmap, choosing the reader by the lower-case extension: GIF and WebP
 * have their own, anything else goes through C_Image::Load with the area's size. C_Thread::Execute
 * comes last, once Bitmap is settled.
 */
#include "preview/image_load.h"

#include <chrono>

#include "base/streams/file_stream.h"
#include "draw/webp.h"

KX_DEFINE(C_Preview_image_load)

void C_Preview_image_load::Execute() {
    KX_NULL_RETURN();
    const auto start = std::chrono::steady_clock::now();
    const Str ext = Path_ext_lower(Path);
    if (ext.View() == ".gif") {
        // The GIF reader's first frame: a preview needs no animation.
        if (Is_regular_file(Path)) {
            // A file that does not open leaves Bitmap as it was.
            Ref<C_File_stream> f = C_File_stream::Open_read_shared(Path.View());
            if (f->Is_open()) Bitmap = C_Gif::Load_stream(f)->Current_bitmap();
        }
    } else if (ext.View() == ".webp") {
        Bitmap = C_WebP::Load_file(Path);
    } else {
        Load(Max_width, Max_height);
        if (!Bitmap.Is_null())
            Load_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    }
    C_Thread::Execute();
}
