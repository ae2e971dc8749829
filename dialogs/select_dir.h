// Kestrel's own folder picker: a modal dialog with a painted tree of the
// mounted volumes (shown by mount point) and their folders, filled lazily as
// branches open, and OK / Cancel. Folders are listed by jobs, never by the
// window's thread: a branch's sub-folders appear on a later tick, and a
// folder on a hung mount simply shows none. It answers the full path of the chosen
// folder. The folder chooser (dialogs/dialog_dir.h) opens it.
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include "base/system/volumes.h"
#include "base/threads/job.h"
#include "gui/timer.h"
#include "gui/button.h"
#include "gui/dialog.h"
#include "draw/paint_tree.h"

KX_DECLARE(C_Select_dir)

class C_Select_dir : public C_Dialog {
    KX_CLASS(C_Select_dir)
public:
    // The start path must be known before Init fills the tree (Make runs Init).
    explicit C_Select_dir(const Ref<C_Screen>& screen = Ref<C_Screen>(), const Str& start_path = Str())
        : C_Dialog(screen), Start_path(start_path) {}

    Ref<C_Button> Ok_button;        // "OK"
    Ref<C_Button> Cancel_button;    // "CANCEL"
    Ref<C_Paint_tree> Folder_tree;  // "DIRS"
    Ref<C_Timer> List_timer;        // "TIMER_LIST": takes the listings that came
    uint8_t Network_drives = 0;     // network volumes are listed too
    Str Caption_text;               // empty: "Select directory"
    Str Start_path;                 // the tree opens there, expanded and selected
    Str Result_path;                // the chosen folder, set by OK
    uint8_t Show_hidden = 0;        // dot names and ".hidden" entries are listed
    uint8_t Show_system = 0;

    void Init() override;
    void Release_fields() override;

    // The volumes as roots, each with its first level of folders known. The
    // roots come from a job (a mount point is looked at: a file mounted over
    // a file is no root), and the tree opens at the start path when they come.
    void Fill();
    // Starts listing the sub-folders of `folder` (ending with "/"); a later
    // tick adds them under `node`, in byte order.
    void Add_children(const Str& folder, int64_t node);
    // Adds what finished listings found (the timer's work); true when any came.
    bool Take_listings();
    // Tests: waits for every listing (and those they lead to) and adds them.
    void Finish_listings();
    // The captions from the root down to the node joined by "/" (a root's
    // mount point ends with "/" only when it is "/"). "" for no node.
    Str Node_path(int64_t node);
    // Lists the sub-folders of each child of the selected, expanded node that
    // has none listed yet, so each shows whether it can be opened.
    void Expand_children();
    // Opens the branches down to `path` (as far as they are shown), expands
    // and selects the deepest node reached, going on as listings come. False
    // when no root holds it.
    bool Open_at(const Str& path);

    bool Is_control_disabled() override;
    void On_click() override;
    void On_mouse_up() override;
    bool On_mouse_wheel() override;
    void On_show() override;
    void On_timer() override;

private:
    void Build_window();
    void Scroll_to_selected();
    // Walks the opening down as far as the listings allow.
    void Continue_open();

    Job<std::vector<std::string>> roots_;                        // the roots, until they are added
    std::map<int64_t, Job<std::vector<std::string>>> listing_;  // by node
    std::set<int64_t> listed_;                                   // nodes whose folders are known
    std::vector<std::string> open_names_;                        // the opening under way
    size_t open_at_ = 0;
    int64_t open_node_ = 0;                                      // 0: none under way
};

// The mount points the picker shows as roots: each folder mount once, in
// mount order; network volumes only when asked for.
DynAStr Select_dir_roots(const std::vector<Volume_info>& volumes, bool network_drives);
// The first visible line after a wheel turn of `delta` (0.25 a notch, up
// positive): at least one line per turn, never above 0 nor more than one
// line past the last page.
int64_t Select_dir_wheel_target(double delta, int64_t first, int64_t lines, int64_t visible);
