// The duplicate finder window "Search duplicated files": the user lists
// folders, picks a mode and starts; the search (tools/search_dupes_scan.h)
// runs as a job that the window's timer drains, so Pause, Run and Cancel stay
// live and the window never waits on the file system. The results are rows
// of groups, each behind a separator row; a row's file can be shown in the
// main window, opened, deleted (handed to the main window's delete window,
// its row removed once the file is gone) or renamed. Closing only hides it.
#pragma once

#include <string>
#include <vector>

#include "base/sorting/sorted_files.h"
#include "base/threads/job.h"
#include "dialogs/dialog_dir.h"
#include "dialogs/form_common.h"
#include "draw/paint_table.h"
#include "draw/paint_turtle.h"
#include "draw/paintbox.h"
#include "gui/button.h"
#include "gui/combo.h"
#include "gui/label.h"
#include "gui/listbox.h"
#include "gui/progress.h"
#include "gui/timer.h"
#include "panel/launch.h"
#include "tools/search_dupes_scan.h"

KX_DECLARE(C_Search_dupes)

using Dupes_rows = DynARec<St_file__C_Sorted_files>;

// The first and the last row of the run of rows that carry row r's group.
int64_t Dupes_group_start(const Dupes_rows& rows, int64_t r);
int64_t Dupes_group_end(const Dupes_rows& rows, int64_t r);
// Takes row r out after its file was deleted: only that row while more than
// two files stay in its group, else the whole group with its separator.
void Dupes_remove_row(Dupes_rows& rows, int64_t r);
// The delete-mode menu of the OPTIONS button, the current mode checked.
Str Dupes_delete_menu_text(const Str& mode);
// The cell texts of a row: number, name, size ("" for 0), folder.
DynAStr Dupes_row_texts(const Dupes_rows& rows, int64_t r);

class C_Search_dupes : public C_Form_common {
    KX_CLASS(C_Search_dupes)
public:
    using C_Form_common::C_Form_common;

    // Controls, column by column.
    Ref<C_Label> Dirs_label;          // "LABEL_1"
    Ref<C_Button> Add_button;         // "B_ADD"
    Ref<C_Dialog_dir> Dir_dialog;     // "DIALOG_DIR"
    Ref<C_Listbox> Directories;       // "DIRECTORIES"
    Ref<C_Combo> Search_options;      // "SEARCH_OPTIONS"
    Ref<C_Button> Start_button;       // "B_START"
    Ref<C_Button> Pause_button;       // "B_PAUSE"
    Ref<C_Button> Run_button;         // "B_RUN"
    Ref<C_Paint_turtle> Options_button;  // "OPTIONS": the delete modes
    Ref<C_Paintbox> Hints;            // "P_HINTS"
    Ref<C_Button> Close_button;       // "B_CLOSE"
    Ref<C_Button> Cancel_button;      // "CANCEL"
    Ref<C_Timer> Timer_running;       // "TIMER_RUNNING": starts the search, then drains it
    Ref<C_Label> Found_label;         // "LABEL_3"
    Ref<C_Paint_table> Table_found;   // "TABLE_FOUND"
    Ref<C_Progress> Progress;         // "PROGRESS"
    Ref<C_Timer> Check_timer;         // looks whether handed-over files are gone

    Weak<C_Form> Main_window;         // the main window (its Tool_host)
    bool Results_view = false;
    bool Finished = false;
    bool Paused = false;
    bool Stop_requested = false;
    Str Delete_mode = "RECYCLE";      // "RECYCLE", "PERMANENTLY", "WIPE" or "NULL"
    int64_t Mode = 0;
    Dupes_rows Results = DynAObj_new_records<St_file__C_Sorted_files>();
    int64_t Group_counter = 0;        // only grows: group numbers differ from search to search
    Str Last_message;                 // the closing message of the last search

    void Init() override;
    void Release_fields() override;
    void On_activate() override;
    void On_show() override;
    bool On_close_query() override;
    void On_menu() override;
    bool Is_column_hidden(const Str& name) override;
    void On_click() override;
    void On_mouse_up() override;
    void On_double_click() override;
    void On_paint_table() override;
    void On_paint_item() override;
    bool On_key_down() override;
    void On_timer() override;
    void On_select() override;
    bool Is_control_disabled() override;
    bool Is_control_hidden() override;

    void Apply_texts();
    void On_theme_changed() override;
    // The main window's theme over a dark cyan ground.
    void Take_colors();
    void Apply_zoom();
    // Appends a folder to the list (the main window's current folder, a chosen one).
    void Add_folder(const Str& folder);
    DynAStr Folders();
    // Starts the search job over the listed folders in Mode.
    void Run_search();
    // Takes what the search job brought; ends the search when the job ended.
    void Poll_search();
    bool Searching() const { return !search_.Is_null(); }
    // Tests: waits for the search job to end and takes all it brought.
    void Finish_search();
    // The row's file goes to the delete window in the delete mode; its row
    // goes once the file is gone (emptied, in "NULL" mode).
    void Delete_selected();
    void Rename_selected();
    // Renames row r's file to the name in its folder (a job); the row follows when done.
    void Rename_row_to(int64_t r, const Str& new_name);
    int64_t Group_start(int64_t r) { return Dupes_group_start(Results, r); }
    int64_t Group_end(int64_t r) { return Dupes_group_end(Results, r); }
    // Tests: waits for the file checks and renames under way and takes their answers.
    void Finish_checks();
    // Looks at the handed-over files (a job) and takes the rows of those gone.
    void Check_pending();
    int64_t Pending_count() const { return static_cast<int64_t>(pending_.size()); }

private:
    struct Pending {
        std::string path;
        int64_t group = 0;
        bool nullify = false;
    };
    struct Checked {
        std::string path;
        bool done = false;  // gone, or emptied when nullified
    };
    struct Renamed {
        std::string old_path, new_path;
        bool done = false;
        std::string why;
        std::string journal_refused;  // the journal took no line (the log and why): nothing was renamed
    };
    static Renamed Rename_recorded(const std::string& old_path, const std::string& new_path);
    struct Opened {
        kx_launch::Resolved_program program;
        std::string file, folder;
    };

    void Build_window();
    void Build_folder_column();
    void Build_button_column();
    void Build_result_column();
    void Start_clicked();
    void Timer_tick();
    void Finish_search_run(bool stopped);
    void Set_row_count();
    int64_t Selected_row();
    void Remove_row(int64_t r);
    void Take_checks();
    void Take_renames();
    void Take_open();
    void Exclude_folder();
    void Show_in_main_window(const Str& path);
    void Open_row_file();
    void Paint_row_colors();

    Job<std::vector<kx_dupes::File>> search_;
    int64_t last_rows_ms_ = 0;
    std::vector<Pending> pending_;
    Job<Checked> check_;
    Job<Renamed> rename_;
    Job<Opened> open_;
};
