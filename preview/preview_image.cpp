// The image previewer: a picture scaled down to fit its area and centred.
#include <algorithm>
#include <exception>

#include "draw/canvas.h"
#include "preview/image_load.h"
#include "preview/preview.h"

KX_DEFINE(C_Preview_image)

namespace {
// A stored picture at least this part of the area's size is good enough:
// small changes of the area don't decode the file again.
constexpr double kGood_enough = 0.75;
}  // namespace

St_rect Preview_fit(double picture_width, double picture_height, const St_rect& area) {
    St_rect r;
    if (!(picture_width > 0) || !(picture_height > 0)) return r;
    const double s = std::min({area.width / picture_width, area.height / picture_height, 1.0});
    r.width = picture_width * std::max(s, 0.0);
    r.height = picture_height * std::max(s, 0.0);
    r.x = area.x + (area.width - r.width) / 2;
    r.y = area.y + (area.height - r.height) / 2;
    return r;
}

void C_Preview_image::Release_fields() {
    Picture = Ref<C_Bitmap>();
    // A decode still running ends on its own; its result is dropped with it.
    Loader = Ref<C_Preview_image_load>();
    Loader_run = Ref<C_Thread>();
    C_Preview::Release_fields();
}

void C_Preview_image::Load_default_size() {
    KX_NULL_RETURN();
    Load(512, 256);
}

bool C_Preview_image::Collect_decode() {
    KX_NULL_RETURN(false);
    if (!Busy) return true;
    if (!Loader_run->Is_finished()) return false;
    const Ref<C_Bitmap> got = Loader->Bitmap;
    if (!got.Is_null()) {
        Picture = got;
        if (Loader->Load_ms > 0) Load_ms = Loader->Load_ms;
    } else if (Picture.Is_null()) {
        Load_failed = true;
    }
    Has_picture = !Picture.Is_null();
    Loader = Ref<C_Preview_image_load>();
    Loader_run = Ref<C_Thread>();
    Busy = false;
    return true;
}

void C_Preview_image::Load(double max_width, double max_height) {
    KX_NULL_RETURN();
    // A decode under way: its picture is taken once it ends, and the next
    // load decides whether it is good enough.
    if (Busy) {
        (void)Collect_decode();
        return;
    }
    // No area to show it in (a folded panel): nothing to decode for yet.
    if (Load_failed || !(max_width > 0) || !(max_height > 0)) return;
    if (!Picture.Is_null() && Picture->Width >= kGood_enough * max_width &&
        Picture->Height >= kGood_enough * max_height)
        return;
    Ref<C_Preview_image_load> loader = Make<C_Preview_image_load>();
    loader->Path = Path;
    loader->Max_width = max_width;
    loader->Max_height = max_height;
    Loader = loader;
    Loader_run = loader->Start();
    Busy = !Loader_run.Is_null();
}

void C_Preview_image::Timer_tick() {
    KX_NULL_RETURN();
    // A caller that only ticks (not the preview check) still sees the picture come.
    if (Busy && Collect_decode() && Has_picture) Invalidate();
}

void C_Preview_image::Withdraw() {
    KX_NULL_RETURN();
    if (!Busy || Loader_run->Is_finished()) return;  // a picture that came is kept
    // Its decode stops at its next step and its result is dropped with it;
    // the next paint decodes again.
    Loader_run->Request_stop();
    Loader = Ref<C_Preview_image_load>();
    Loader_run = Ref<C_Thread>();
    Busy = false;
}

void C_Preview_image::Paint(const Ref<C_Canvas>& canvas, const St_rect& area) {
    KX_NULL_RETURN();
    Load(area.width, area.height);
    if (Picture.Is_null()) return;
    const St_rect at = Preview_fit(static_cast<double>(Picture->Width), static_cast<double>(Picture->Height), area);
    if (!(at.width > 0) || !(at.height > 0)) return;
    const int64_t quality = canvas->Quality;
    canvas->Quality = HIGH;
    try {
        Picture->Draw_to_canvas(canvas, at);
    } catch (...) {
        canvas->Quality = quality;
        throw;
    }
    canvas->Quality = quality;
}
