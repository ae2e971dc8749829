// The file-activity monitor window: recent changes on the mounted volumes and
// in four groups of the user's folders, as one area each. Every area keeps a
// log of its changes of the last ten minutes (at least its 100 newest) and a
// count of changes per second for the last 600 seconds, drawn as one strip of
// the activity chart; the log of the area picked in the chart is listed in a
// table under it, narrowed by an operation filter. Alert conditions read from
// "Alerts.txt" blink the settings button, beep and play sounds.
//
// Changes arrive through Queue_change (from the watchers' replay on the
// window's thread) and are logged by the 300 ms timer step, which takes at
// most 50 ms of queued changes per step and leaves the rest for the next one.
//
// Concerns by file: monitor_files_changing.cpp (window, areas, settings),
// monitor_log.cpp (queue, log, counters, filter, table), monitor_chart.cpp
// (chart), alerts.cpp (alerts file, matching, firing, sounds).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "base/threads/job.h"
#include "base/time/date_time.h"
#include "dialogs/form_common.h"
#include "draw/paint_table.h"
#include "draw/paint_turtle.h"
#include "draw/paintbox.h"
#include "draw/separator.h"
#include "gui/button.h"
#include "gui/timer.h"
#include "monitor/monitor_classes.h"
#include "runtime/runtime.h"


// Operation of a change; the names are the text of log lines, the letters
// what the filter and the alert conditions use.
enum Change_op : uint8_t { ADDED = 0, CHANGED = 1, DELETED = 2, RENAMED = 3, TOO_MANY = 4 };
Str Change_op_name(uint8_t op);    // "ADDED" ... "TOO_MANY"; "" for any other code
Str Change_op_letter(uint8_t op);  // "A" ... "T"

struct St_area_monitor__C_Monitor_files_changing : Structure_any {
    Str name;                           // label of the chart strip
    Rec_array<DynAStr> paths;           // folder prefixes of the area
    Rec_array<DynAStr> log_lines;       // operation name, a blank, the full path
    Rec_array<DynAReal> log_times;      // Date_time values of the lines, oldest first
    Rec_array<DynAInt> counts;          // changes per second, oldest first, at most 600
    Date_time counted_to;               // end of the last counted second; empty at first
    Rec_array<DynAStr> filtered_lines;  // the lines passing the operation filter
    Rec_array<DynAReal> filtered_times;
};

struct St_watch_change__C_Monitor_files_changing : Structure_any {
    uint8_t op = ADDED;
    Str path;  // a folder's path ends with "/"
};

struct St_fired_alert__C_Monitor_files_changing : Structure_any {
    Date_time fired;
    Str name;
    Str path;
    Str letter;
    int64_t repeats_left = 0;
    int64_t wait = 0;
    int64_t color = 0;
    Date_time last_action;  // empty until its sound is queued or its first blink
};

// An alert condition (edited by the alerts dialog, stored in "Alerts.txt").
struct St_alert_cond__C_Settings_monitor : Structure_any {
    Str name;
    Str path_masks;  // ";"-separated folder masks, "%" or "*" any run, "?" one character
    Str file_masks;
    Str operations;  // holds the letters A C D R T of the operations that fire it
    Str sound;
    int64_t count = 0;
    int64_t wait = 0;
    int64_t color = 0;
    bool on = false;
};

using Area_monitor = St_area_monitor__C_Monitor_files_changing;
using Watch_change = St_watch_change__C_Monitor_files_changing;
using Fired_alert = St_fired_alert__C_Monitor_files_changing;
using Alert_cond = St_alert_cond__C_Settings_monitor;

class C_Monitor_files_changing : public C_Form_common {
    KX_CLASS(C_Monitor_files_changing)
public:
    explicit C_Monitor_files_changing(const Ref<C_Screen>& screen = Ref<C_Screen>(),
                                      const Ref<C_Form>& main_window = Ref<C_Form>())
        : C_Form_common(screen), Main_window(main_window) {}
    static constexpr int64_t kMax_counts = 600;
    static constexpr int64_t kKept_lines = 100;
    static constexpr double kKept_seconds = 600;
    static constexpr double kStep_budget_ms = 50;

    Ref<C_Paintbox> Chart;          // "PBOX"
    Ref<C_Paint_table> Log_table;   // "LOG_AREA"
    Ref<C_Timer> Update_timer;      // "TIMER_UPDATE"
    Ref<C_Paintbox> Hints_box;      // "P_HINTS"
    Ref<C_Paint_turtle> Settings_button;  // "SETTINGS"
    Ref<C_Button> Filter_button;    // "BUTTON_FILTER"
    Ref<C_Separator> Separator;     // "SEPARATOR_COL_SEP"
    Weak<C_Form> Main_window;
    DynARec<Area_monitor> Areas;
    DynAObj<C_Watch_dir> Watchers;
    int64_t Case_flag = 0;
    DynARec<Watch_change> Change_queue;
    int64_t Queue_taken = 0;  // changes at the queue's head already logged
    int64_t Bar_width = 2;
    int64_t Shown_area = -1;
    Date_time Selection_start;
    Date_time Selection_end;
    Str Selected_path;
    Str Operation_filter = "ACDRT";
    Ref<C_Settings_monitor> Alerts_dialog;
    DynARec<Alert_cond> Alert_conditions;
    bool Alerts_on = false;
    DynAStr Sound_queue;
    DynARec<Fired_alert> Fired_alerts;
    DynAStr Playing_sounds;
    DynAStr Started_sounds;
    DynAStr Start_failures;
    Date_time Last_sound_start;
    uint8_t Setting_up = 0;
    // Tests: 1 or 0 stands for whether the pointer is inside the window; -1 asks the window system.
    int8_t Pointer_inside_override = -1;
    // Tests: the type and the label of a volume (empty: the system's answers).
    static inline std::function<uint8_t(const Str& mount_point)> Volume_type_probe;
    static inline std::function<Str(const Str& mount_point)> Volume_label_probe;

    void Init() override;
    void Release_fields() override;
    void On_show() override;
    bool On_close_query() override;
    void On_move() override;
    void On_resize() override;
    void On_mouse_up() override;
    void On_timer() override;
    void On_paint_table() override;
    void On_double_click() override;
    void On_menu() override;
    void On_click() override;
    void On_mouse_move() override;
    void On_paint_control() override;
    void On_mouse_down() override;
    bool On_mouse_wheel() override;
    bool On_key_down() override;

    // ---- Window and areas (monitor_files_changing.cpp).
    void Build_areas();
    void Save_settings();
    bool Names_case_sensitive();
    void Apply_scale();
    // The settings subsection of the session ("<session>\Monitor_disk").
    Str Settings_section();
    bool Pointer_inside();

    // ---- Queue, log and counters (monitor_log.cpp).
    void Queue_change(uint8_t op, const Str& path);
    // The timer step's work: logging within the budget, alerts, counters.
    void Step();
    void Log_change(uint8_t op, const Str& path);
    static int64_t Count_in_second(Date_time start, Date_time end, const DynAReal& times);
    void Refresh_log();
    Str Op_short_name(const Str& line);
    Str Filter_text(const Str& filter);
    // The four cells of a listed row (time, op, file, folder); updates the selected path.
    DynAStr Row_cells(int64_t row);
    // The log row under a point of the window's client area (-1: none).
    int64_t Log_row_at(double x, double y);
    // The listed lines and times (the filtered view unless the filter is "ACDRT").
    const DynAStr& Listed_lines();
    const DynAReal& Listed_times();
    void Open_row(int64_t row);

    // ---- Chart (monitor_chart.cpp).
    void Paint_chart();
    void Paint_area_row(int64_t scale, int64_t area_index);
    void Change_bar_width(bool wider);
    // A click at a point of the window's client area on the chart.
    void Chart_click(double x, double y, bool right_button);
    bool Chart_hint(double x, double y);
    static int64_t Bar_color(int64_t count);

    // ---- Alerts (alerts.cpp).
    void Write_alerts();
    void Read_alerts();
    void Match_alerts(const Str& letter, const Str& folder, const Str& file_name);
    static bool Mask_match(const Str& masks, const Str& text);
    void Fire_alert(const Str& letter, const Str& path, int64_t condition);
    void Process_alerts();
    void Play_sounds();
    void Stop_sounds();
    void Settings_click();
    // The alerts folder and file (in the program's data folder).
    static Str Alerts_file_path();

    // The labels of volumes on mounts that may block, looked up by jobs:
    // taken by the step (within its budget) into their areas' names. One
    // without a label takes its type's name; without either it keeps the
    // mount point alone (a local one is left out instead).
    void Take_labels(const Job_budget& budget);
    bool Labels_pending() const { return !label_look_ups_.empty(); }

private:
    void Build_window();
    void Add_volume_areas();
    void Start_label_look_up(const Str& mount_point, uint8_t type);
    // The name a volume's type gives it when it has no label ("" for none).
    static Str Volume_type_label(uint8_t type);
    static Str Volume_area_name(const Str& mount_point, const Str& label);

    struct Label_look_up {
        Str mount_point;
        uint8_t type = 0;
        Job<std::string> job;
    };
    std::vector<Label_look_up> label_look_ups_;
};

// The alerts file's lines, and the conditions they hold (read bottom up:
// the sections come back in the reverse of their file order).
DynARec<Alert_cond> Alerts_from_lines(const DynAStr& lines);
DynAStr Alerts_to_lines(const DynARec<Alert_cond>& conditions);
bool Alert_cond_is_blank(const Alert_cond& c, bool with_color);
