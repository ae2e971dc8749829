// C_Computer: the "computer:" tab content, one row per mounted volume (its
// mount point, kind, label, size and free space). It derives from the folder
// view so the main window can hold it wherever it holds folder views; the
// folder data it inherits stay empty.
//
// Rows keep the order in which volumes first appeared: the volume list's
// order at the first scan, later mounts at the end. Labels and sizes are read
// by a probe job per volume, never by the window's thread: a scan takes the
// jobs' latest results, so a disk that stops answering stalls its job only.
// Network and CD volumes are never probed.
//
// Concerns by file: computer.cpp (the volume scan, the probe, selection and
// layout), computer_paint.cpp (rows and status line), computer_input.cpp
// (keys, mouse, the volume menu and commands).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <map>

#include "base/threads/job.h"
#include "panel/directory.h"

KX_DECLARE(C_Computer)

// One row: a mounted volume. Sizes are 0 while unread (or unreadable).
struct St_disk__C_Computer : Structure_any {
    Str Root;               // the mount point, without a trailing "/" except "/" itself
    Str Label;
    uint8_t Disk_type = 0;  // kDrive_* of base/system/volumes.h
    double Total_bytes = 0;
    double Free_bytes = 0;
};

// A volume as the source reports it, and what the probe reads of one.
struct Computer_volume {
    Str root;
    uint8_t type = 0;
};
struct Volume_probe_result {
    Str label;
    double total = 0;
    double free = 0;
};
// Tests put their own volumes and probe here; an empty function stands for
// the system's (the mounts of this machine; label, size and free space read
// from the mount point). The probe runs in a job.
using Computer_volume_source = std::function<std::vector<Computer_volume>()>;
using Computer_volume_prober = Volume_probe_result (*)(const Str& root);
void Set_computer_volume_source(Computer_volume_source source);
void Set_computer_volume_prober(Computer_volume_prober prober);
// The system's volumes: the volume list with its type codes.
std::vector<Computer_volume> System_computer_volumes();
// The path (with or without its trailing "/") is the mount point of a volume
// the Computer view lists: a drive root, above which stands that view.
bool Is_computer_volume_root(const Str& path);

// Window-free rules of the view's face, kept apart so they are tested alone.
namespace kx_computer {
// The least size of any text the view draws (points): below it print can't be read.
constexpr double kLeast_text_points = kx_theme::kLeast_print_points;
// The height of a row at a zoom factor: 24 points at 1, never so low that
// two lines of the least print no longer fit.
double Row_height_for(double zoom);
// Font sizes of a row of the given height, from the height of a line of
// print of a size (points to points) in the name's font (`root_line_of`) and
// in the small print's (`text_line_of`): the mount point's name as large as
// fits the row; the label and the figures on two lines of one size that fit
// one above the other with `gap` around them; none below the least.
struct Row_fonts {
    double root;
    double text;
    double line;  // the height of a line of the small print
    double gap;   // above, between and below the two lines
};
Row_fonts Row_fonts_for(double row_height, const std::function<double(double)>& root_line_of,
                        const std::function<double(double)>& text_line_of);
// The bar's share of the row's free width for a volume of this size.
double Bar_factor(double total_bytes);
// The fill of the bar's used part for the free fraction.
int64_t Used_color(double free_fraction, int64_t type_color);
// The row colour of a type code (not themed).
int64_t Type_color(uint8_t type);
// The size text with its unit word translated.
Str Size_text_units(double bytes);
// "Free: ..." with the free share in whole percent, truncated.
Str Free_text(double free_bytes, double total_bytes);
// The large text: the mount point's last name, "/" for the root.
Str Root_caption(const Str& root);
// The half-size text: "[label]", or the kind for network and CD volumes,
// then the mount point when it differs from the large text.
Str Label_caption(const St_disk__C_Computer& disk);
// Mount point, kind and label for the status line.
Str Status_text(const St_disk__C_Computer& disk);
// The volume menu (menu-text format); `eject_drive` is empty when the
// current volume can't be ejected.
Str Drive_menu_text(bool has_current_line, const Str& eject_drive);
// Rows a wheel turn scrolls: at least one whenever the wheel moved.
int64_t Wheel_rows(double delta);
}  // namespace kx_computer

class C_Computer : public C_Directory {
    KX_CLASS(C_Computer)
public:
    DynARec<St_disk__C_Computer> Drives = DynAObj_new_records<St_disk__C_Computer>();
    Str Current_drive;                 // root of the volume last chosen by Select_drive
    KX_FIELDS(C_Directory, Drives, Current_drive)

public:
    // A Computer view of the window drawing into the table, after its first scan.
    static Ref<C_Computer> Create(const Ref<C_Form>& main_window, const Ref<C_Paint_table>& table);
    void Init() override;
    void Release_fields() override;

    // ---- Tab-content operations.
    Str Tab_title() override;                                      // null-safe
    Str Get_path() override;                                       // null-safe
    bool Refresh_tick() override;                                  // null-safe
    bool Key_down() override;                                      // null-safe
    bool Key_press() override;                                     // null-safe
    void Mouse_down(const St_point& at, int64_t button) override;  // null-safe
    void Mouse_up(const St_point& at, int64_t button) override;    // null-safe
    bool Double_click(const St_point& at) override;                // null-safe
    void Mouse_wheel(double delta) override;                       // null-safe
    void Do_command(const Str& name) override;                     // null-safe
    bool Set_selection_text(const DynAStr& names) override;        // null-safe
    void Setup_columns() override;                                 // null-safe
    bool Uses_table_painting() override;                           // null-safe
    int64_t Shown_count() override;                                // null-safe
    bool Shows_filter_bar() override;                              // null-safe
    bool Is_control_disabled(const Str& control_name) override;    // null-safe
    double Paint_status_line() override;                           // null-safe
    void Paint_custom(const Ref<C_Canvas>& canvas, const St_rect& area) override;  // null-safe
    void Paint_overlay() override;                                 // null-safe

    // ---- Own operations.
    // The record with label and sizes from the probe's latest results (the
    // record's own values while the probe has none for it).
    St_disk__C_Computer Disk_info(const St_disk__C_Computer& disk);
    // Every row as the table shows it, for telling whether a tick changed one.
    std::vector<std::string> Rows_shown();
    // Makes the volume with exactly this root current; nothing when none has it.
    void Select_drive(const Str& root);
    void Show_drive_menu();
    // Tests: waits for the running probes and takes their results.
    void Finish_probe();

private:
    struct Probed {
        std::string root;
        Volume_probe_result result;
    };
    std::vector<Probed> probed_;  // the probes' latest results, by root
    // One probe job per volume, each on its volume's lane: a disk that stops
    // answering holds its own probe, and the others go on.
    std::map<std::string, Job<Volume_probe_result>> probes_;

    double Row_height();
    // The view is what the window shows in Table.
    bool Is_shown();
    bool Has_drive_at(int64_t line) { return line >= 0 && line < Drives.Count(); }
    void Take_probe_results();
    void Start_probe();
    // Merges the volumes into Drives; answers whether the last one was listed before.
    bool Merge_volumes(const std::vector<Computer_volume>& volumes);
    void Scroll_into_view();
    void Open_drive(int64_t line, bool in_new_tab);
    void Eject_current();
    // The columns every row is drawn in: the captions, the bars (over the
    // labels) from `bar_x`, and the figures from `figures_x`, so that no bar
    // runs into a text.
    struct Row_layout {
        kx_computer::Row_fonts fonts{};
        double bar_x = 0, figures_x = 0;
    };
    // The row fonts for the row height, measured in the canvas's print.
    static kx_computer::Row_fonts Fonts_for(C_Canvas& canvas, double row_height);
    void Paint_row(C_Canvas& canvas, int64_t row, const Row_layout& layout);
    // "Total ...   Free ... (n%)" of a volume, at most as wide as the widest row's.
    static Str Figures_text(const St_disk__C_Computer& disk);
};
