/*
 * Makes the previewers: New_previewer asks the routine in g_maker when one is set, otherwise
 * Make_real picks the class by kind. Beside that stand small answers of the audio and zip
 * previewers.
 */
#include "preview/preview.h"

#include "draw/canvas.h"
#include "draw/font.h"

KX_DEFINE(C_Preview_audio)
KX_DEFINE(C_Preview_zip)

bool C_Preview_audio::Size_not_counted() { return true; }
Str C_Preview_audio::Playing_file() {
    KX_NULL_RETURN(Str());
    return Is_playing() ? Path : Str();
}
bool C_Preview_audio::Is_playing() { return false; }
void C_Preview_audio::Stop() {}
void C_Preview_audio::Play() {}
void C_Preview_audio::Pause() {}
void C_Preview_audio::Seek_to(double) {}
void C_Preview_audio::Apply_volume() {}

bool C_Preview_zip::Size_not_counted() { return true; }

namespace {
Preview_maker g_maker = nullptr;

Ref<C_Preview> Make_real(Preview_kind kind) {
    switch (kind) {
        case Preview_kind::text: return Make<C_Preview_text>();
        case Preview_kind::descr: return Make<C_Preview_descr>();
        case Preview_kind::dir: return Make<C_Preview_dir>();
        case Preview_kind::image: return Make<C_Preview_image>();
        case Preview_kind::video: return Make<C_Preview_video>();
        case Preview_kind::audio: return Make<C_Preview_audio>();
        case Preview_kind::zip: return Make<C_Preview_zip>();
    }
    // The switch has no default, so a value outside the seven kinds ends here with a null Ref.
    return Ref<C_Preview>();
}
}  // namespace

Ref<C_Preview> New_previewer(Preview_kind kind) { return g_maker ? g_maker(kind) : Make_real(kind); }

// Passing the answer to a second call restores what was set before.
Preview_maker Preview_maker_set(Preview_maker maker) {
    Preview_maker old = g_maker;
    g_maker = maker;
    return old;
}
