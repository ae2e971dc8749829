// The copy and move windows' prompts as the main window keeps them: one of
// each for the window's whole lifetime, previews chosen as for the panels.
#include "draw/colors.h"
#include "fileops/ask_merge_error.h"
#include "fileops/ask_overwrite.h"
#include "mainwin/kestrel.h"
#include "preview/preview.h"

Ref<C_Form> C_Kestrel::Copy_prompt(int slot) {
    KX_NULL_RETURN(Ref<C_Form>());
    switch (slot) {
        case kPrompt_overwrite: return Ask_overwrite_window;
        case kPrompt_overwrite_empty: return Ask_overwrite_empty_window;
        case kPrompt_merge: return Ask_merge_window;
        case kPrompt_error: return Ask_error_window;
        default: return Ref<C_Form>();
    }
}

void C_Kestrel::Keep_copy_prompt(int slot, const Ref<C_Form>& prompt) {
    KX_NULL_RETURN();
    switch (slot) {
        case kPrompt_overwrite: Ask_overwrite_window = Ref_cast<C_Ask_overwrite>(prompt); break;
        case kPrompt_overwrite_empty: Ask_overwrite_empty_window = Ref_cast<C_Ask_overwrite>(prompt); break;
        case kPrompt_merge: Ask_merge_window = Ref_cast<C_Ask_merge>(prompt); break;
        case kPrompt_error: Ask_error_window = Ref_cast<C_Ask_error>(prompt); break;
        default: break;
    }
}

void C_Kestrel::Dispose_copy_prompts() {
    if (!Ask_overwrite_window.Is_null()) Ref_dispose_now(Ask_overwrite_window);
    if (!Ask_overwrite_empty_window.Is_null()) Ref_dispose_now(Ask_overwrite_empty_window);
    if (!Ask_merge_window.Is_null()) Ref_dispose_now(Ask_merge_window);
    if (!Ask_error_window.Is_null()) Ref_dispose_now(Ask_error_window);
}

int64_t C_Kestrel::Prompt_preview(const Str& path, const St_rect& rect, DynAObj<C_Preview>& list) {
    KX_NULL_RETURN(-1);
    // Two files side by side: no description entries, no archive listings.
    const bool descriptions = Preview_descript_ion, archives = Preview_archives;
    Preview_descript_ion = Preview_archives = false;
    int64_t i = -1;
    try {
        i = Get_preview(path, rect, list);
    } catch (...) {
        Preview_descript_ion = descriptions;
        Preview_archives = archives;
        throw;
    }
    Preview_descript_ion = descriptions;
    Preview_archives = archives;
    return i;
}

void C_Kestrel::Color_prompt(const Ref<C_Form>& prompt, int64_t background) {
    KX_NULL_RETURN();
    if (!Session_name.Empty()) return Set_window_colors(prompt, background);
    prompt->Set_colors(Theme_fore_color(Color_value(0xff000000)), Theme_back_color(background));
}

bool C_Kestrel::Is_text_preview(const Ref<C_Preview>& preview) {
    KX_NULL_RETURN(false);
    return !Ref_cast<C_Preview_text>(preview).Is_null() && Ref_cast<C_Preview_descr>(preview).Is_null();
}

DynAStr C_Kestrel::Preview_text_lines(std::string_view bytes) {
    KX_NULL_RETURN(DynAStr());
    return Text_lines_of(bytes);
}

void C_Kestrel::Select_to_end(const Ref<C_Preview>& preview, int64_t line, int64_t column, int64_t end_line,
                              int64_t first_line) {
    KX_NULL_RETURN();
    const Ref<C_Preview_text> t = Ref_cast<C_Preview_text>(preview);
    if (t.Is_null()) return;
    t->Set_selection(line, column, end_line, 0);
    t->First_line = first_line;
}

namespace {

// Switches a text previewer's selection options off for one call and puts
// them back after it, also when the call throws.
class Selection_options_off {
public:
    Selection_options_off(const Ref<C_Preview_text>& t, bool all) : t_(t) {
        copy_ = t_->Copy_enabled;
        selectable_ = t_->Selectable;
        repaint_ = t_->Repaint_on_change;
        t_->Selectable = false;
        if (!all) return;
        t_->Copy_enabled = false;
        t_->Repaint_on_change = false;
    }
    ~Selection_options_off() {
        t_->Copy_enabled = copy_;
        t_->Selectable = selectable_;
        t_->Repaint_on_change = repaint_;
    }
    Selection_options_off(const Selection_options_off&) = delete;
    Selection_options_off& operator=(const Selection_options_off&) = delete;

private:
    Ref<C_Preview_text> t_;
    bool copy_ = true, selectable_ = true, repaint_ = true;
};

}  // namespace

void C_Kestrel::Paint_marked(const Ref<C_Preview>& preview, const Ref<C_Canvas>& canvas, const St_rect& area) {
    KX_NULL_RETURN();
    const Ref<C_Preview_text> t = Ref_cast<C_Preview_text>(preview);
    if (t.Is_null()) return preview->Paint_logged(canvas, area);
    // The marked difference stays drawn, not only while a selection is made.
    const Selection_options_off off(t, false);
    t->Paint_logged(canvas, area);
}

void C_Kestrel::Drag_marked(const Ref<C_Preview>& preview, const St_point& at, int64_t button) {
    KX_NULL_RETURN();
    const Ref<C_Preview_text> t = Ref_cast<C_Preview_text>(preview);
    if (t.Is_null()) {
        preview->Mouse_move(at, button);
        return;
    }
    // A drag scrolls the text but neither selects over the marked difference,
    // nor copies, nor repaints on its own: the prompt repaints its box.
    const Selection_options_off off(t, true);
    t->Mouse_move(at, button);
}
