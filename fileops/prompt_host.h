// Prompt_host: what the copy and move windows' conflict prompts ask of the
// main window, which keeps the prompts for its whole lifetime (one for each
// slot), chooses their previewers and colours them. A window without a main
// window gets the answers below: no prompt is kept, so problems are reported
// instead of asked.
#pragma once

#include <cstdint>

#include "gui/form.h"
#include "panel/previewer.h"
#include "runtime/arrays.h"
#include "runtime/str.h"

enum Prompt_slot : int {
    kPrompt_overwrite = 0,        // file exists
    kPrompt_overwrite_empty = 1,  // an empty file would replace a non-empty one
    kPrompt_merge = 2,            // folder exists
    kPrompt_error = 3,
    kPrompt_slots = 4,
};

class Prompt_host {
public:
    virtual ~Prompt_host() = default;
    // Whether the window keeps prompts at all (false: the windowless answers).
    virtual bool Keeps_prompts() { return false; }
    // The prompt kept in the slot (the null form when none was made yet).
    virtual Ref<C_Form> Copy_prompt(int /*slot*/) { return Ref<C_Form>(); }
    virtual void Keep_copy_prompt(int /*slot*/, const Ref<C_Form>& /*prompt*/) {}
    // The index in `list` of a previewer for the path fitted to the rectangle
    // (-1: none), chosen as the window chooses its own, without description
    // files and archive listings.
    virtual int64_t Prompt_preview(const Str& /*path*/, const St_rect& /*rect*/, DynAObj<C_Preview>& /*list*/) {
        return -1;
    }
    // Whether the extension (with its dot) is a video's, previewed whatever its size.
    virtual bool Is_video_file(const Str& /*extension*/) { return false; }
    // Text previewers (their kind lives above this folder): whether the
    // previewer shows a text; the file's lines as such a previewer splits
    // them (empty when unreadable, or on a mount that may block); a selection
    // from (line, column) to (end_line, 0), shown from `first_line`; a paint
    // and a drag with the selection drawn marked (not only while it is made).
    virtual bool Is_text_preview(const Ref<C_Preview>& /*preview*/) { return false; }
    virtual DynAStr Preview_text_lines(const Str& /*path*/) { return DynAStr(); }
    virtual void Select_to_end(const Ref<C_Preview>& /*preview*/, int64_t /*line*/, int64_t /*column*/,
                               int64_t /*end_line*/, int64_t /*first_line*/) {}
    virtual void Paint_marked(const Ref<C_Preview>& preview, const Ref<C_Canvas>& canvas, const St_rect& area);
    virtual void Drag_marked(const Ref<C_Preview>& preview, const St_point& at, int64_t button);
    // Gives the prompt the window's colours over the designed background.
    virtual void Color_prompt(const Ref<C_Form>& prompt, int64_t background);
    // Adds a line to the window's log of reports.
    virtual void Log_report(const Str& /*text*/) {}
};
