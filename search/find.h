// C_Find: the find-files window. Where to look, which names and paths, what
// the reference folder already holds, which words the text must contain,
// which period and size; it starts, stops and resets a search and shows the
// rows as they come.
//
// The search runs as a job (search/find_engine.h) over a criteria record
// filled from the controls when it starts, so a control changed during a
// search applies to the next one. The window's 20 ms tick takes the job's
// rows and status within its budget; Stop, Esc and closing the window set the
// job's stop request and the stopped status shows at once, whatever the job
// is stuck in. The main window keeps one C_Find (`C_Kestrel::Open_find`);
// closing hides it.
//
// Split by concern: find.cpp (layout, texts, settings, control states,
// clicks), find_search.cpp (starting, ticking and stopping a search),
// find_results.cpp (the results table, sorting, keys, mouse, painting).
#pragma once

#include <string>
#include <vector>

#include "base/threads/job.h"
#include "dialogs/dialog_dir.h"
#include "dialogs/form_common.h"
#include "draw/paint_table.h"
#include "draw/paint_turtle.h"
#include "draw/paintbox.h"
#include "gui/button.h"
#include "gui/checkbox.h"
#include "gui/combo.h"
#include "gui/date.h"
#include "gui/edit.h"
#include "gui/label.h"
#include "gui/progress.h"
#include "gui/timer.h"
#include "search/find_criteria.h"
#include "search/find_engine.h"

KX_DECLARE(C_Find)

// A folder on the engine's work lists.
struct St_cat_item__C_Find : Structure_any {
    Str Path;
    double Date = 0;
    double Size = 0;
};

// A result row; a folder's name ends with "/", the directory too.
struct St_row__C_Find : Structure_any {
    Str Name;
    Str Directory;
    double Date = 0;
    double Size = 0;
};

class C_Find : public C_Form_common {
    KX_CLASS(C_Find)
public:
    using C_Form_common::C_Form_common;

    // ---- Controls, in the order the window makes them.
    Ref<C_Combo> Search_in;            // "SEARCH_IN"
    Ref<C_Button> Browse_button;       // "BROWSE"
    Ref<C_Edit> Path_search_in;        // "PATH_SEARCH_IN"
    Ref<C_Checkbox> Subdirs;           // "SUBDIRS"
    Ref<C_Checkbox> Files_only;        // "FILES_ONLY"
    Ref<C_Checkbox> Dirs_only;         // "DIRS_ONLY"
    Ref<C_Label> Label_file_like;      // "LABEL_FILE_LIKE"
    Ref<C_Edit> File_name_pattern;     // "FILE_NAME_PATTERN"
    Ref<C_Timer> Timer_enter;          // "TIMER_ENTER"
    Ref<C_Paint_turtle> Switch_like;   // "SWITCH_LIKE_UNLIKE"
    Ref<C_Label> Label_path_mask;      // "LABEL_PATH_MASK"
    Ref<C_Edit> Path_mask;             // "PATH_MASK"
    Ref<C_Paint_turtle> Switch_path;   // "SWITCH_PATH_MASK"
    Ref<C_Label> Label_3;              // "LABEL_3"
    Ref<C_Edit> Dir_check_present;     // "DIR_CHECK_PRESENT"
    Ref<C_Paint_turtle> Browse_check;  // "BROWSE_DIR_TO_CHECK"
    Ref<C_Paintbox> Hints_box;         // "P_HINTS"
    Ref<C_Paintbox> Color_box;         // "PAINTBOX_COLOR"
    Ref<C_Checkbox> Containing_text;   // "CONTAINING_TEXT"
    Ref<C_Edit> Text_pattern;          // "TEXT_PATTERN"
    Ref<C_Checkbox> And_date;          // "AND_DATE"
    Ref<C_Combo> Date_from;            // "DATE_FROM"
    Ref<C_Date> Year_select;           // "YEAR_SELECT"
    Ref<C_Paintbox> Spacer;            // "PAINTBOX_1"
    Ref<C_Checkbox> And_size;          // "AND_SIZE"
    Ref<C_Combo> Combo_sign;           // "COMBO_SIGN"
    Ref<C_Combo> Size_to_check;        // "SIZE_TO_CHECK"
    Ref<C_Paint_table> Found_table;    // "PAINT_FOUND"
    Ref<C_Dialog_dir> Dialog_dir;      // "DIALOG_DIR"
    Ref<C_Button> Ok_button;           // "OK"
    Ref<C_Timer> Timer_start;          // "TIMER_START"
    Ref<C_Button> Cancel_button;       // "CANCEL"
    Ref<C_Button> Reset_button;        // "RESET"
    Ref<C_Label> Direction_label;      // "Search direction:"
    Ref<C_Combo> Direction;            // "DIRECTION"
    Ref<C_Progress> Progress;          // "PROGRESS"
    Ref<C_Paint_turtle> Options;       // "OPTIONS"

    // ---- State.
    Str Status_text;
    bool Searching = false;
    Str Translations;
    bool Use_translations = false;
    bool Translations_in_files = false;
    Weak<C_Form> Main_window;
    bool Name_like = true;
    bool Path_mask_is = true;
    double Level_percent = 0;
    int64_t Level_count = 0;
    bool Next_level_pending = false;
    bool Archive_failed = false;
    DynAStr Failed_archives;
    DynAStr Failed_archive_programs;  // beside each: the archiver that was not found, or ""
    DynARec<St_row__C_Find> Rows;
    int32_t Current_row = -1;
    int64_t Pressed_column = -1;
    St_point Press_point;
    int32_t Sort_column = 0;  // 0 none, 1 name, 2 directory, 3 date, 4 size
    bool Sort_descending = false;
    double Columns_zoom = 1;  // the zoom the found table's column widths are for

    void Init() override;
    void Release_fields() override;
    void Set_texts();
    void Apply_zoom();
    void On_show() override;
    void Save_settings();
    void On_click() override;
    void On_timer() override;
    bool On_close_query() override;
    void On_change() override;
    bool Is_control_disabled() override;
    bool Is_control_hidden() override;
    void Prepare_message_box(const Ref<C_Form>& message_form) override;
    // The criteria switches and the folder's colour, as on showing.
    void On_theme_changed() override;

    // ---- The search (find_search.cpp).
    // The criteria as the controls state them now.
    Find_criteria Criteria();
    // Starts the search job (the start timer's tick).
    void Start_search();
    // One tick of a running search: rows, status and progress, at most 20 ms.
    void Search_tick();
    // Stops a running search: the stopped status shows at once; the job ends
    // on its own (one stuck in the kernel is left behind).
    void Stop_search();
    bool Search_running() const { return !job_.Is_null(); }
    // Tests: waits for the job and takes everything it posted.
    void Finish_search_for_test();
    Str Found_text();
    // Empties the results (and the table).
    void Clear_results();
    // The controls as a running search (or none) sets them.
    void Set_search_running(bool running);

    // ---- Results (find_results.cpp).
    void On_activate() override;
    void On_mouse_move() override;
    void On_mouse_down() override;
    void On_mouse_up() override;
    void On_double_click() override;
    bool On_mouse_wheel() override;
    void On_focus_enter() override;
    void On_focus_exit() override;
    void On_paint_control() override;
    void On_paint_table() override;
    bool On_key_down() override;
    void Open_current_result();
    void Update_criteria_labels();
    void Show_folder_color();
    void Paint_activity_strip();
    // A click on a header column (0..3): sorts as the header clicks go round.
    void Header_clicked(int64_t column);
    void Move_current_row(int64_t key);

private:
    void Build_where();
    void Build_what();
    void Build_when_and_found();
    void Build_buttons();
    void Show_switch(bool flag, const Ref<C_Label>& label, const Ref<C_Paint_turtle>& sw, bool name_switch);
    void Reset_clicked();
    void Browse_into(const Ref<C_Edit>& edit);
    void Open_options();
    // `too_large`: files the text search left unread for their size.
    // `not_searched`: the links whose mounts did not answer, named in the end line.
    void End_search(bool stopped, bool walked, int64_t too_large = 0,
                    const std::vector<std::string>& not_searched = std::vector<std::string>());
    void Paint_found_overlay();
    // The status line in the hint box.
    void Show_status();

    Job<Find_record> job_;
    Str searching_in_;  // the folder the job names now

    // The search folder as the window last found it. A folder on a mount
    // that may wait is looked at by a job; its answer stands until the text
    // changes, and a look again now and then keeps it while it runs: only
    // an answer "not a folder" greys the Find button, never a look in flight.
    bool Search_folder_missing();
    Str folder_looked_;              // the text the answer is about
    Job<bool> folder_look_;
    int folder_known_ = -1;          // -1 not yet known, 0 not a folder, 1 a folder
    int64_t folder_look_started_ms_ = 0;
};
