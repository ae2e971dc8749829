// C_Ask_overwrite: the prompt of a copy or move that meets an existing file
// at its target. It shows both files' sizes and times and previews them side
// by side (two texts scrolled to their first difference, which is marked);
// the answer is the name of the pressed button, "for all" when the box is
// ticked. The main window keeps one for existing files and one for an empty
// file that would replace a non-empty one; the copy window fills it, shows it
// without a modal loop and reads Answer_text at its next tick.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/files/files.h"
#include "base/threads/job.h"
#include "dialogs/form_common.h"
#include "draw/paintbox.h"
#include "gui/button.h"
#include "gui/checkbox.h"
#include "gui/label.h"
#include "gui/memo.h"
#include "gui/timer.h"
#include "panel/previewer.h"
#include "runtime/arrays.h"

KX_DECLARE(C_Ask_overwrite)

// Where two texts first differ: line and column in each.
struct Text_difference {
    bool found = false;
    int64_t line_a = 0, column_a = 0;
    int64_t line_b = 0, column_b = 0;
};

// The two files' sizes and times for the comparison line, read by a job.
struct Overwrite_infos {
    File_info_rec source, target;
};

// The two files' bytes for the marked first difference, read by a job.
struct Overwrite_texts {
    std::string source, target;
};

class C_Ask_overwrite : public C_Form_common {
    KX_CLASS(C_Ask_overwrite)
public:
    using C_Form_common::C_Form_common;

    Weak<C_Form> Caller;
    Ref<C_Button> Overwrite_button;      // "OVERWRITE"
    Ref<C_Button> Skip_button;           // "SKIP"
    Ref<C_Button> Rename_source_button;  // "RENAME_SOURCE"
    Ref<C_Button> Rename_dest_button;    // "RENAME_DEST"
    Ref<C_Paintbox> Preview_box;         // "PREVIEW_BOX"
    Ref<C_Timer> Timer_invalid;          // "TIMER_INVALID"
    Ref<C_Label> Message_label;          // "LABEL_MESSAGE"
    Ref<C_Memo> File_memo;               // "LABEL_FILE"
    Ref<C_Button> Cancel_button;         // "CANCEL"
    Ref<C_Checkbox> For_all;             // "FOR_ALL_FILES"
    Weak<C_Form> Main_window;
    int32_t Conflict_kind = 0;
    bool Focus_default = true;
    bool Target_under_source = false;
    Str Source_path;
    Str Target_path;
    Ref<C_Preview> Source_preview;
    Ref<C_Preview> Target_preview;
    DynAObj<C_Preview> Previews;
    int64_t Idle_ticks = 0;
    bool Dragging = false;
    // The answer: "" while open, then "OVERWRITE", "SKIP", "CANCEL",
    // "RenameSource" or "RenameDest".
    Str Answer_text;

    void Init() override;
    void Release_fields() override;
    void On_show() override;
    bool On_close_query() override;
    bool Is_column_hidden(const Str& name) override;
    void On_click() override;
    void On_mouse_move() override;
    void On_mouse_down() override;
    void On_mouse_up() override;
    void On_paint_control() override;
    bool On_key_down() override;
    void On_timer() override;
    bool Is_control_disabled() override;
    bool Is_control_hidden() override;

    // Sets the answer without showing anything (the copy window's silent mode).
    void Preset_answer(const Str& answer);
    // A previewer of the path fitted to the rectangle, from the main window's
    // choice (null when the path gets none).
    Ref<C_Preview> Get_preview(const Str& path, const St_rect& area);
    bool For_all_checked();
    // The message and path lines.
    void Set_message(const Str& text);
    void Set_path_text(const Str& text);

    // Where the texts first differ: trailing blanks (below code 33) do not
    // count, runs of blank lines are passed over together, and lines that
    // the second text has beyond the first one's end are no difference.
    static Text_difference First_difference(const DynAStr& a, const DynAStr& b);

    // The files' sizes and times as the last read told them (empty until it came).
    File_info_rec Source_info;
    File_info_rec Target_info;
    // True while the job reading them runs or its answer is untaken.
    bool Infos_pending() const { return infos_pending_; }
    // Takes the read once it has ended; the timer does this while the prompt shows.
    void Take_infos();
    // Tests: waits at most ms for the read to end.
    bool Wait_infos(int64_t ms) const { return infos_.Wait_ended(ms); }
    // True while the job reading both texts (for the marked difference) runs
    // or its answer is untaken; the timer takes it and marks the difference.
    bool Texts_pending() const { return texts_pending_; }
    void Take_texts();

private:
    void Start_infos();
    void Start_texts();
    Job<Overwrite_infos> infos_;
    bool infos_pending_ = false;
    std::string infos_of_;  // the paths the last read was for
    Job<Overwrite_texts> texts_;
    bool texts_pending_ = false;
    void Stop_texts();
    void Paint_preview_box();
    void Mark_first_difference(const Overwrite_texts& texts);
};
