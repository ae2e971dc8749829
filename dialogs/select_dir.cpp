/*
 * Lists mounted volumes and their folders in background jobs and builds a tree from what they
 * post. Fill starts the roots job and Add_children one job per node; the timer then calls
 * Take_listings, the one place that adds nodes, which also lets an opening at a start path go
 * further. listing_ holds the nodes whose job is pending and listed_ those already answered, so a
 * node is listed once. Jobs work on copies of the settings and hand back plain strings, so they
 * touch neither the tree nor the form.
 */
#include "dialogs/select_dir.h"

#include <cmath>
#include <set>
#include <string>

#include "base/files/files.h"
#include "base/sorting/sorting.h"
#include "base/text/text.h"
#include "base/text/ui_text_ids.h"

KX_DEFINE(C_Select_dir)

namespace {

// Joins a node's caption in front of the path below it; a root "/" brings
// its own separator.
Str Join_caption(const Str& caption, const Str& below) {
    if (below.Empty()) return caption;
    if (caption.View().ends_with('/')) return caption + below;
    return caption + "/" + below;
}

// The path's names, without empty ones (runs of "/" and a trailing "/").
std::vector<std::string> Path_names(std::string_view path) {
    std::vector<std::string> names;
    size_t at = 0;
    while (at <= path.size()) {
        const size_t end = std::min(path.find('/', at), path.size());
        if (end > at) names.emplace_back(path.substr(at, end - at));
        at = end + 1;
    }
    return names;
}

// How many leading names of `path` the root's mount point covers; -1 when it
// is not above the path.
int64_t Root_depth(const Str& root, const std::vector<std::string>& path) {
    // Whole names are compared, so "/home" covers "/home/ann" with depth 1 but not "/homes". The
    // root "/" has no names and covers any path with depth 0, which still beats the -1 of a root
    // that doesn't match.
    const std::vector<std::string> names = Path_names(root.View());
    if (names.size() > path.size()) return -1;
    for (size_t i = 0; i < names.size(); ++i)
        if (names[i] != path[i]) return -1;
    return static_cast<int64_t>(names.size());
}

}  // namespace

DynAStr Select_dir_roots(const std::vector<Volume_info>& volumes, bool network_drives) {
    DynAStr roots;
    std::set<std::string> seen;
    for (const Volume_info& v : volumes) {
        // Asked from the mount table alone: a hung network mount is never touched.
        if (!network_drives && Volume_type_of(v) == kDrive_remote) continue;
        if (!seen.insert(std::string(v.mount_point.View())).second) continue;
        // A file mounted over a file is no folder to choose; a mount that may
        // block is not asked.
        if (!May_block(v.mount_point.View()) && !Dir_exists(v.mount_point)) continue;
        roots.Append(v.mount_point);
    }
    return roots;
}

int64_t Select_dir_wheel_target(double delta, int64_t first, int64_t lines, int64_t visible) {
    // Truncation drops the fraction: -3.5 moves 3 lines down, while 0.25 truncates to 0 and is
    // raised to one line up.
    int64_t v = static_cast<int64_t>(std::trunc(-delta));
    if (v == 0) v = delta < 0 ? 1 : (delta > 0 ? -1 : 0);  // a small turn still moves a line
    int64_t target = first + v;
    // The lower bound of 0 comes last, because a tree shorter than the window makes this limit
    // negative: 5 lines with 20 visible give -14. With 100 lines and 20 visible the limit is 81.
    target = std::min(target, lines - visible + 1);
    return std::max<int64_t>(target, 0);
}

void C_Select_dir::Init() {
    C_Dialog::Init();
    if (Is_null_object()) return;
    Build_window();
    Fill();
}

void C_Select_dir::Build_window() {
    const Ref<C_Form> self = Ref_of(this);
    Add_column("COL_TREE", 0, New_sizes_col());
    Folder_tree = C_Paint_tree::Create_in_form(self, "DIRS", "V");
    Folder_tree->Set_stretch(true);
    Add_column("COL_BUTTONS", 4, New_sizes_col());
    List_timer = New_timer_disabled(self, "TIMER_LIST", 20);
    Ok_button = New_button(self, "OK", Ui_text(Ui_id("Select_directory_dialog", "OK")));
    disable_rule_controls.Append(Ok_button);
    Ok_button->Make_default();
    Cancel_button = New_button(self, "CANCEL", Ui_text(Ui_id("Select_directory_dialog", "Cancel")));
    Cancel_button->Make_cancel();
    Set_size(2, 320, 400);
}

void C_Select_dir::Fill() {
    KX_NULL_RETURN();
    KX_HOLD_SELF();
    const bool network = Network_drives != 0;
    // Only local mount points are looked at (Select_dir_roots): the local lane.
    roots_ = Job<std::vector<std::string>>::Start(Job_lane_local(), [network](Job_context<std::vector<std::string>>& c) {
        std::vector<std::string> out;
        for (const Str& root : Select_dir_roots(Volume_list(), network)) out.emplace_back(root.View());
        c.Post(std::move(out));
    });
    List_timer->Set_enabled(true);
    Set_caption(Caption_text.Empty() ? Ui_text(Ui_id("Select_directory_dialog", "Select_directory")) : Caption_text);
    Update_controls();
}

void C_Select_dir::Add_children(const Str& folder, int64_t node) {
    KX_NULL_RETURN();
    // A second listing would append the same names again, since Take_listings only adds. A folder
    // that turned out empty is in listed_ too and is not read again.
    if (listing_.count(node) || listed_.count(node)) return;
    const bool hidden = Show_hidden != 0, system = Show_system != 0;
    listing_[node] = Job<std::vector<std::string>>::Start(
        Job_lane_of_path(folder.View()), [folder, hidden, system](Job_context<std::vector<std::string>>& c) {
            DynAStr names;
            Dir_list(names, folder);  // a folder that can't be listed gives none
            Sort_strings(names);
            std::vector<std::string> out;
            for (const Str& entry : names) {
                if (!c.Go_on()) return;
                const std::string_view e = entry.View();
                // Folder entries carry a trailing "/"; others are dropped, and the slash is cut
                // off because Node_path sets its own.
                if (!e.ends_with('/')) continue;
                const std::string name(e.substr(0, e.size() - 1));
                if (!hidden && name.starts_with('.')) continue;
                // Attributes cost a file lookup for each folder, so they are read only when at
                // least one of the two filters is on.
                if (!(hidden && system)) {
                    const int64_t a = File_info(folder + Str(name)).attributes;
                    if ((a & kAttr_hidden) && !hidden) continue;
                    if ((a & kAttr_system) && !system) continue;
                }
                out.push_back(name);
            }
            c.Post(std::move(out));
        });
    List_timer->Set_enabled(true);
}

bool C_Select_dir::Take_listings() {
    KX_NULL_RETURN(false);
    bool came = false;
    if (!roots_.Is_null() && roots_.Is_ended()) {
        for (Job_result<std::vector<std::string>>& r : roots_.Take_all())
            for (const std::string& root : r.value) {
                const int64_t node = Folder_tree->Add_node(Str(root), -1, 0);
                Add_children(Path_add_backslash(root), node);  // the roots start closed
            }
        // A null roots_ tells the timer test below and Finish_listings that no roots are pending.
        // Open_at follows only now because it picks among all the roots.
        roots_ = Job<std::vector<std::string>>();
        if (!Start_path.Empty()) Open_at(Start_path);
        Update_controls();
        came = true;
    }
    const Job_budget budget(20);
    // The budget bounds the time one tick spends adding nodes. Listings left over stay in
    // listing_, which keeps the timer on, and a later tick takes them.
    for (auto it = listing_.begin(); it != listing_.end() && !budget.Spent();) {
        if (!it->second.Is_ended()) {
            ++it;
            continue;
        }
        const int64_t node = it->first;
        for (Job_result<std::vector<std::string>>& r : it->second.Take_all())
            for (const std::string& name : r.value) Folder_tree->Add_node(Str(name), -1, node);
        it = listing_.erase(it);
        // Marked even when nothing was found, because Continue_open waits for this mark and not
        // for children.
        listed_.insert(node);
        came = true;
    }
    if (came) {
        if (open_node_ > 0) Continue_open();
        Folder_tree->Invalidate();
    }
    // Tested last, because Continue_open above may just have started another listing, and its
    // results would not be taken with the timer off.
    if (listing_.empty() && roots_.Is_null()) List_timer->Set_enabled(false);
    return came;
}

void C_Select_dir::Finish_listings() {
    KX_NULL_RETURN();
    // One round may not be enough: Take_listings can start further listings through Continue_open,
    // and its budget can leave finished ones behind. A job that outlasts its wait stays in the map
    // and is waited for again.
    while (!listing_.empty() || !roots_.Is_null()) {
        roots_.Wait_ended(60000);
        for (auto& [node, job] : listing_) job.Wait_ended(60000);
        Take_listings();
    }
}

void C_Select_dir::On_timer() {
    KX_NULL_RETURN();
    KX_HOLD_SELF();
    if (event_sender.Get() == List_timer.Get()) {
        Take_listings();
        return;
    }
    C_Dialog::On_timer();
}

Str C_Select_dir::Node_path(int64_t node) {
    KX_NULL_RETURN(Str());
    Str path;
    // Node 0 is no node and ends the climb; the step limit stops a parent loop.
    for (int64_t n = node, steps = 0; n > 0 && steps < Folder_tree->Nodes.Count(); ++steps) {
        // The climb goes upwards, so each caption goes in front: "b", then "a/b", then "/a/b"
        // below the root "/".
        path = Join_caption(Folder_tree->Node(n).Caption, path);
        n = Folder_tree->Parent_of(n);
    }
    return path;
}

void C_Select_dir::Expand_children() {
    KX_NULL_RETURN();
    const int64_t selected = Folder_tree->Selected_node;
    if (selected <= 0 || !Folder_tree->Is_expanded(selected)) return;
    const Rec_array<DynAInt> children = Folder_tree->Node(selected).Children;
    for (int64_t child : children)
        if (!Folder_tree->Has_children(child)) Add_children(Node_path(child) + "/", child);
}

bool C_Select_dir::Open_at(const Str& path) {
    KX_NULL_RETURN(false);
    const std::vector<std::string> names = Path_names(path.View());
    if (!path.View().starts_with('/')) return false;
    // The deepest mount point above the path holds it.
    int64_t node = 0, depth = -1;
    for (int64_t i = 0; i < Folder_tree->Top_nodes.Count(); ++i) {
        const int64_t root = Folder_tree->Top_node(i);
        const int64_t d = Root_depth(Folder_tree->Node(root).Caption, names);
        // Depth starts at -1, so "/" with depth 0 is accepted. For "/home/ann" with the roots "/"
        // and "/home", the second wins with depth 1, and the walk starts at "ann", the name at
        // index 1.
        if (d > depth) {
            node = root;
            depth = d;
        }
    }
    if (node <= 0) return false;
    // These three fields replace an opening still under way; Continue_open reads them now and
    // again on later ticks.
    open_names_ = names;
    open_at_ = static_cast<size_t>(depth);
    open_node_ = node;
    Continue_open();
    return true;
}

void C_Select_dir::Continue_open() {
    // Resumes at the saved node and name index, walks down through branches already listed, and
    // returns at the first one that isn't. Take_listings calls it again while open_node_ is above
    // 0.
    int64_t node = open_node_;
    Folder_tree->Expand_node(node);
    while (open_at_ < open_names_.size()) {
        if (!listed_.count(node)) {
            open_node_ = node;
            Add_children(Node_path(node) + "/", node);
            return;  // goes on when the listing comes
        }
        int64_t found = 0;
        for (int64_t child : Folder_tree->Node(node).Children)
            if (Folder_tree->Node(child).Caption.View() == open_names_[open_at_]) found = child;
        if (found == 0) break;  // a hidden or vanished folder: stop at its parent
        node = found;
        ++open_at_;
        Folder_tree->Expand_node(node);
    }
    // The folder reached is listed too before it is selected, so that Expand_children finds its
    // children in the tree.
    if (!listed_.count(node)) {
        open_node_ = node;
        open_at_ = open_names_.size();
        Add_children(Node_path(node) + "/", node);
        return;
    }
    // Zero ends the opening, so later listings no longer move the selection or the scroll
    // position.
    open_node_ = 0;
    open_names_.clear();
    Folder_tree->Expand_node(node);
    Folder_tree->Set_selected_node(node);
    Expand_children();
    Update_controls();
    Scroll_to_selected();
}

void C_Select_dir::Scroll_to_selected() {
    const int64_t line = Folder_tree->Line_of_node(Folder_tree->Selected_node);
    const int64_t first = Folder_tree->First_visible_line();
    const int64_t visible = Folder_tree->Visible_line_count();
    if (line < 0 || (line >= first && line < first + visible)) return;
    // A third of the page above it shows where it sits.
    Folder_tree->Set_first_visible_line(std::max<int64_t>(0, line - visible / 3));
    Folder_tree->Invalidate();
}

bool C_Select_dir::Is_control_disabled() {
    KX_NULL_RETURN(false);
    // Node 0 is "none": every real node, the first root "/" too, can be chosen.
    if (event_sender.Get() == Ok_button.Get()) return Folder_tree->Selected_node <= 0;
    return false;
}

void C_Select_dir::On_click() {
    KX_NULL_RETURN();
    KX_HOLD_SELF();
    if (event_sender.Get() == Ok_button.Get()) {
        if (Folder_tree->Selected_node <= 0) return;
        Result_path = Node_path(Folder_tree->Selected_node);
        Close_with("OK");
    } else if (event_sender.Get() == Cancel_button.Get()) {
        Close_with("CANCEL");
    }
}

void C_Select_dir::On_mouse_up() {
    KX_NULL_RETURN();
    KX_HOLD_SELF();
    Expand_children();
}

bool C_Select_dir::On_mouse_wheel() {
    KX_NULL_RETURN(false);
    KX_HOLD_SELF();
    const int64_t first = Folder_tree->First_visible_line();
    const int64_t target =
        Select_dir_wheel_target(Wheel_delta(), first, Folder_tree->Line_count(), Folder_tree->Visible_line_count());
    if (target != first) {
        Folder_tree->Set_first_visible_line(target);
        Folder_tree->Invalidate();
    }
    return false;
}

void C_Select_dir::On_show() {
    KX_NULL_RETURN();
    KX_HOLD_SELF();
    C_Dialog::On_show();
    Scroll_to_selected();
}

void C_Select_dir::Release_fields() {
    // The stop request comes before the job is dropped, because afterwards nothing here can reach
    // it. The jobs captured copies and no reference to the form.
    roots_.Request_stop();
    roots_ = Job<std::vector<std::string>>();
    for (auto& [node, job] : listing_) job.Request_stop();
    listing_.clear();
    Ok_button = Ref<C_Button>();
    Cancel_button = Ref<C_Button>();
    List_timer = Ref<C_Timer>();
    Folder_tree = Ref<C_Paint_tree>();
    Caption_text = Str();
    Start_path = Str();
    Result_path = Str();
    C_Dialog::Release_fields();
}
