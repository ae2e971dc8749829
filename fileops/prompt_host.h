// Prompt_host: what the file-operation windows ask of the main window beyond
// what its panels ask (Panel_host). The copy and move windows' conflict
// prompts are kept by it for its whole lifetime (one for each slot), and it
// chooses their previewers and colours them; the copy, move, details and
// delete windows take their colours, their session's placement keys and the
// status line's message from it. A window without a main window gets the
// answers below: no prompt is kept, so problems are reported instead of
// asked, and nothing is coloured or placed.
#pragma once

#include <cstdint>
#include <string_view>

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
    // previewer shows a text; a file's bytes (read by the prompt's job) in
    // lines as such a previewer splits them; a selection
    // from (line, column) to (end_line, 0), shown from `first_line`; a paint
    // with the selection drawn marked (not only while it is made), and a drag
    // that may scroll but neither selects, copies nor repaints by itself.
    virtual bool Is_text_preview(const Ref<C_Preview>& /*preview*/) { return false; }
    virtual DynAStr Preview_text_lines(std::string_view /*bytes*/) { return DynAStr(); }
    virtual void Select_to_end(const Ref<C_Preview>& /*preview*/, int64_t /*line*/, int64_t /*column*/,
                               int64_t /*end_line*/, int64_t /*first_line*/) {}
    virtual void Paint_marked(const Ref<C_Preview>& preview, const Ref<C_Canvas>& canvas, const St_rect& area);
    virtual void Drag_marked(const Ref<C_Preview>& preview, const St_point& at, int64_t button);
    // Gives the prompt the window's colours over the designed background.
    virtual void Color_prompt(const Ref<C_Form>& prompt, int64_t background);
    // Adds a line to the window's log of reports.
    virtual void Log_report(const Str& /*text*/) {}

    // ---- The file-operation windows' look and place.
    // Gives a window the session's colours over the designed base colour
    // (-1: the plain window colour), as the main window's tool windows get theirs.
    virtual void Set_window_colors(const Ref<C_Form>& /*window*/, int64_t /*base*/) {}
    // The settings section of the window's session ("" without one); the
    // windows keep their placement in keys below it (File_window_section).
    virtual Str Session_section() { return Str(); }
    // The message the status line shows now ("" when it shows none).
    virtual Str Status_line_text() { return Str(); }
};

// The settings section of a file-operation window's placement: `name` below
// the session's section of the main window ("" without a session: such a
// window is neither placed nor saved).
Str File_window_section(const Weak<C_Form>& main_window, const char* name);
// Puts the window where that section says (a missing value keeps its own);
// the moves this makes save nothing.
void Load_file_window_placement(const Ref<C_Form>& window, const Weak<C_Form>& main_window, const char* name);
// Saves the window's width, height, left and top there (not while it is laid
// out, nor before it was first placed).
void Save_file_window_placement(const Ref<C_Form>& window, const Weak<C_Form>& main_window, const char* name);
