#include "preview/preview.h"

#include "draw/canvas.h"
#include "draw/font.h"

KX_DEFINE(C_Preview_image)
KX_DEFINE(C_Preview_video)
KX_DEFINE(C_Preview_text)
KX_DEFINE(C_Preview_descr)
KX_DEFINE(C_Preview_dir)
KX_DEFINE(C_Preview_audio)
KX_DEFINE(C_Preview_zip)

void C_Preview_image::Load(double, double) {}
void C_Preview_image::Load_default_size() {
    KX_NULL_RETURN();
    Load(512, 256);
}

bool C_Preview_video::Size_not_counted() { return true; }

void C_Preview_text::Set_selection(int64_t start_line, int64_t start_column, int64_t end_line,
                                   int64_t end_column) {
    KX_NULL_RETURN();
    Sel_start_line = start_line;
    Sel_start_column = start_column;
    Sel_end_line = end_line;
    Sel_end_column = end_column;
}
void C_Preview_text::Load() {}

void C_Preview_descr::Release_fields() {
    Lines.Clear();
    Font = Ref<C_Font>();
    C_Preview_text::Release_fields();
}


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
    return Ref<C_Preview>();
}
}  // namespace

Ref<C_Preview> New_previewer(Preview_kind kind) { return g_maker ? g_maker(kind) : Make_real(kind); }

Preview_maker Preview_maker_set(Preview_maker maker) {
    Preview_maker old = g_maker;
    g_maker = maker;
    return old;
}
