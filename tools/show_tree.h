// The folder tree map window: the whole tree of a folder as columns of boxes,
// each as tall as its share of its parent. Trees are computed by folder-tree
// walks (base/files/tree_dir.h) run as jobs, one per folder shown, on the
// lane of the folder's mount, so a slow or hung mount holds only its walk;
// the window takes them on a timer, keeps the last tree on screen while a new one runs, shows
// the path and size of the box under the pointer, opens a folder's box in a
// tab when clicked, zooms by ten, scrolls with the wheel, and recomputes when
// the item under the pointer changed on disk. Closing only hides it.
//
// Only the finished trees of the folders shown most recently are kept
// (kKept_trees): an older folder's nodes are dropped and computed again, with
// the progress screen, when it is shown next.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "base/files/tree_dir.h"
#include "base/threads/job.h"
#include "dialogs/form_common.h"
#include "draw/paint_turtle.h"
#include "draw/paintbox.h"
#include "gui/timer.h"
#include "gui/form.h"
#include "tools/tree_map.h"

KX_DECLARE(C_Show_tree)

class C_Show_tree : public C_Form_common {
    KX_CLASS(C_Show_tree)
public:
    using C_Form_common::C_Form_common;
    static constexpr size_t kKept_trees = 8;

    Ref<C_Paintbox> Box;             // "BOX"
    Ref<C_Timer> Timer;              // "TIMER", 100 ms
    Ref<C_Paint_turtle> Tool_button; // "REFRESH": Zoom_in, Zoom_out, Refresh
    Ref<C_Paintbox> Path_bar;        // "CURRENT_SUBDIR"
    Ref<C_Paintbox> Size_bar;        // "SIZE_SUBDIR"
    Weak<C_Form> Main_window;  // the main window (its Tool_host)
    DynAObj<C_Tree_dir> Trees;           // one per folder ever shown; null while its walk runs
    DynAObj<C_Tree_dir> Previous_trees;  // the tree kept on screen while its replacement runs
    int32_t Current = -1;
    int32_t Hovered = 0;
    Str Path_bar_text;
    Str Size_bar_text;
    double Content_width = 0;
    double Content_height = 0;
    double Zoom_factor = 1.0;
    int64_t Progress_dirs = 0;
    int64_t Progress_files = 0;
    double Progress_size = 0;
    int64_t Run_counter = 0;
    Tree_map Map;                    // the boxes of the shown tree

    void Init() override;
    void Release_fields() override;
    bool On_close_query() override;
    void On_click() override;
    void On_mouse_move() override;
    void On_mouse_down() override;
    bool On_mouse_wheel() override;
    void On_paint_control() override;
    void On_timer() override;

    // Shows the folder's tree: a folder not shown now starts a computation.
    void Open(const Str& folder);
    // Starts a new computation of the shown folder (nothing while one runs).
    void Refresh();
    void Zoom(double factor);
    // The shown tree: the current worker's, or while it runs the previous one.
    Ref<C_Tree_dir> Shown_tree();
    // The shown folder's name, the names down to the node joined by "/", and
    // "/" after a folder.
    Str Node_path(const Ref<C_Tree_dir>& tree, int64_t node);
    // The folder part of the shown folder's path and the node path.
    Str Full_path(const Ref<C_Tree_dir>& tree, int64_t node);
    bool Is_recomputing();
    // The walks still running, or told to stop and not yet ended.
    std::vector<Job_handle> Walk_jobs() const;
    // Whether the hovered item changed on disk (gone, or another entry count).
    // The look is a job's: the answer is what the last look at this item
    // found, and each ask starts the next look once the last has ended.
    bool Hovered_changed();
    Job<bool> Hover_look;
    std::string Hover_look_path;   // the item the last look was of
    int64_t Hover_look_count = -1; // the entry count it was held against (-1: only its existence)
    bool Hover_look_changed = false;
    // The timer's work.
    void Poll();
    // Opens the folder in the main window's tabs (a tab near it when there is one).
    virtual void Open_in_tab(const Str& folder);

private:
    void Build_window();
    void Paint_box();
    void Paint_progress(const Ref<C_Canvas>& canvas);
    void Paint_bar(const Ref<C_Paintbox>& bar, const Str& text);
    void Update_bars(const Ref<C_Tree_dir>& tree);
    void Draw_box(const Ref<C_Canvas>& canvas, int64_t node, int64_t depth, const Tree_map_box& r,
                  const Tree_map_box& v, const Ref<C_Tree_dir>& tree);
    void Scroll_by_wheel();
    // Marks the folder as shown last, and drops the trees of folders shown before the most recent ones.
    void Touch_recent(int32_t index);
    void Drop_old_trees();

    // Takes the walks that ended: each tree goes back into Trees.
    void Take_walks();

    std::vector<int32_t> recent_;  // indexes into Trees, the most recently shown first
    // A walk that runs: the tree its result goes into (its settings), by index into Trees.
    struct Walk {
        Ref<C_Tree_dir> tree;
        Job<Tree_dir_walk> job;
    };
    std::map<int32_t, Walk> walks_;
};

// Splits the text at every "/" and joins the parts with " / " (the path bar).
Str Tree_path_bar_text(const Str& path);
