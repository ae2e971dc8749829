/*
 * Draws a folder's tree as boxes and keeps it current. Open finds or adds a slot at one index in
 * both Trees and Previous_trees; Refresh moves that slot's tree to Previous_trees and starts a
 * walk job. The timer's Poll collects ended walks into Trees and releases the shown slot's
 * previous tree, after which Paint_box lays the nodes out through Map. Mouse moves search the same
 * Map to set Hovered, and painting then fills the two bars and may find the hovered item changed,
 * which leads back to Refresh. Slots stay until Release_fields, so walks_ and recent_ can hold
 * plain indexes.
 */
#include "tools/show_tree.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "base/files/files.h"
#include "base/files/fs_helpers.h"
#include "base/text/ui_text_ids.h"
#include "base/threads/global_var.h"
#include "draw/canvas.h"
#include "listing/cached_dir.h"
#include "listing/path_is_dir.h"
#include "tools/tool_host.h"
#include "panel/directory.h"

KX_DEFINE(C_Show_tree)

namespace {

const Str& Text(int64_t id) { return Ui_text(id); }

// The icon: a magnifier with a plus, one with a minus, and two turning arrows.
Str Refresh_icon_program() {
    const char* pieces[] = {"20L30DSRR60B30LL30B60", "U40D60GU170R", "SRD60LL60LL60", "LL40LL40LL20LL20"};
    std::string s;
    // A quote, a line break and a quote go between the pieces, with no quote before the first or
    // after the last.
    for (const char* p : pieces) s += (s.empty() ? "" : "\"\n\"") + std::string(p);
    return Str(s);
}

bool Ends_with_slash(std::string_view s) { return !s.empty() && s.back() == '/'; }

// A new worker for the same folder with the same options and Id, without nodes.
Ref<C_Tree_dir> Restart_copy(const Ref<C_Tree_dir>& w) {
    Ref<C_Tree_dir> r = Make<C_Tree_dir>();
    r->Path = w->Path;
    r->Extra_names = w->Extra_names.Clone();
    r->List_files = w->List_files;
    r->Sort_listing = w->Sort_listing;
    r->Sort_by_size = w->Sort_by_size;
    r->Folders_first = w->Folders_first;
    r->Recurse = w->Recurse;
    r->Collect_info = w->Collect_info;
    r->Enter_mounts = w->Enter_mounts;
    r->Publish_interval_ms = w->Publish_interval_ms;
    r->Id = w->Id;
    // Open gives a new folder the same depth; change the two together.
    r->Depth = 1000;
    return r;
}

// The walk of a tree's settings, as a job on the lane of the folder's mount.
// A stopped walk posts nothing; the running totals go where the progress
// screen reads them.
Job<Tree_dir_walk> Start_walk(Tree_dir_walk settings) {
    // The lane is worked out before settings is moved into the job.
    const Job_lane lane = Job_lane_of_path(settings.Path.View());
    return Job<Tree_dir_walk>::Start(lane, [settings = std::move(settings)](Job_context<Tree_dir_walk>& c) {
        Tree_dir_walk walk = settings;
        walk.Go_on = [&c] { return c.Go_on(); };
        walk.On_publish = [](const Tree_dir_walk& w) { Tree_dir_publish(w.Id, w.Dir_total, w.File_total, w.Size_total); };
        walk.Run();
        if (walk.Stopped) return;
        // Go_on refers to the job's context c, so the callbacks are cleared before the result
        // leaves the job.
        walk.Go_on = nullptr;
        walk.On_publish = nullptr;
        c.Post(std::move(walk));
    });
}

// The part of the box scrolled into view, in content coordinates: scrolled down by 300, top is
// 300.
Tree_map_box View_of(const Ref<C_Paintbox>& box) {
    const Rect r = box->Visible_rect();
    return {r.x, r.y, r.width, r.height};
}

}  // namespace

// "a/b/c" becomes "a / b / c"; a leading or trailing slash gets its spaces too.
Str Tree_path_bar_text(const Str& path) {
    std::string out;
    for (char c : path.View()) {
        if (c == '/')
            out += " / ";
        else
            out += c;
    }
    return Str(out);
}

void C_Show_tree::Init() {
    C_Form_common::Init();
    if (Is_null_object()) return;
    Build_window();
}

void C_Show_tree::Build_window() {
    const Ref<C_Form> self = Ref_of(this);
    St_sizes_col__C_Form sizes = New_sizes_col();
    sizes.size = 150;
    Add_column("COL_0", 0, sizes);
    // Drives Poll, through which finished walks get into Trees.
    Timer = New_timer(self, "TIMER", 100);
    Box = C_Paintbox::Create_in_form(self, "BOX", "VH");
    Box->Set_stretch(true);
    Path_bar = C_Paintbox::Create_in_form(self, "CURRENT_SUBDIR", "");
    Path_bar->Set_height(18);
    Size_bar = C_Paintbox::Create_in_form(self, "SIZE_SUBDIR", "");
    Size_bar->Set_height(18);
    Tool_button = C_Paint_turtle::Create_in_form(self, "REFRESH", Refresh_icon_program());
    Tool_button->Set_parts("Zoom_in,Zoom_out,Refresh");
    Tool_button->Set_size(54, 18);
    Set_size(0, 200, 400);
    Set_caption(Text(Ui_id("Show_tree_of_directories", "Directory")) + ": ");
}

void C_Show_tree::Release_fields() {
    Box = Path_bar = Size_bar = Ref<C_Paintbox>();
    Timer = Ref<C_Timer>();
    Tool_button = Ref<C_Paint_turtle>();
    // A walk still running ends at its next folder; one stuck on a mount is left behind.
    for (auto& [index, walk] : walks_) walk.job.Request_stop();
    walks_.clear();
    Trees = DynAObj<C_Tree_dir>();
    Previous_trees = DynAObj<C_Tree_dir>();
    // Map refers to nodes by index in the trees just released, so it is emptied with them.
    Map = Tree_map();
    recent_.clear();
    C_Form_common::Release_fields();
}

bool C_Show_tree::On_close_query() {
    KX_NULL_RETURN(false);
    // Hidden, not closed: the walks and their trees stay for the next opening.
    Hide();
    return false;
}

// While a walk runs, its slot in Trees is null and the previous tree is shown. On a folder's first
// walk that tree has no nodes, which Paint_box takes as the sign to draw the progress screen.
Ref<C_Tree_dir> C_Show_tree::Shown_tree() {
    KX_NULL_RETURN(Ref<C_Tree_dir>());
    const Ref<C_Tree_dir> t = Trees.Get(Current);
    return t.Is_null() ? Previous_trees.Get(Current) : t;
}

// True from Refresh until Poll clears the previous slot. Poll clears it for the shown folder
// alone, so a folder in the background keeps its previous tree after its walk has ended.
bool C_Show_tree::Is_recomputing() {
    KX_NULL_RETURN(false);
    return !Previous_trees.Get(Current).Is_null();
}

// Release_fields empties walks_, so a caller that wants to wait for the walks must take the
// handles before it.
std::vector<Job_handle> C_Show_tree::Walk_jobs() const {
    KX_NULL_RETURN({});
    std::vector<Job_handle> jobs;
    for (const auto& [index, walk] : walks_) jobs.push_back(walk.job);
    return jobs;
}

// Folders are matched by their text, so "/a" and "/a/" get separate slots. Opening the folder
// already shown just makes the window visible; going back to another one starts a new walk unless
// its walk still runs.
void C_Show_tree::Open(const Str& folder) {
    KX_NULL_RETURN();
    KX_HOLD_SELF();
    Set_caption(Text(Ui_id("Show_tree_of_directories", "Directory")) + ": " + folder);
    const int32_t was = Current;
    Current = -1;
    for (int64_t i = 0; i < Trees.Count(); ++i) {
        Ref<C_Tree_dir> t = Trees.Get(i);
        // For each index at least one of the two slots is filled: Refresh fills Previous_trees as
        // it empties Trees, and Poll clears it only once Trees is filled again.
        if (t.Is_null()) t = Previous_trees.Get(i);
        if (t->Path == folder) {
            Current = static_cast<int32_t>(i);
            break;
        }
    }
    if (Current < 0) {
        // This tree only carries the path and settings. Refresh copies them into the tree that
        // receives the walk, and this one becomes the previous tree, without nodes.
        const Ref<C_Tree_dir> w = Make<C_Tree_dir>();
        w->Path = folder;
        w->Sort_listing = true;
        w->Sort_by_size = true;
        w->Collect_info = true;
        w->List_files = true;
        w->Depth = 1000;
        Trees.Append(w);
        Previous_trees.Append(Ref<C_Tree_dir>());
        Current = static_cast<int32_t>(Trees.Count() - 1);
    }
    if (Current != was) {
        // Hovered and Zoom_factor carry over from the folder shown before, so Hovered may lie
        // outside the new tree; code that indexes Nodes with it checks the range first.
        Map = Tree_map();
        Touch_recent(Current);
        Box->Invalidate();
        Path_bar_text = Str();
        Path_bar->Invalidate();
        Size_bar_text = Str();
        Size_bar->Invalidate();
        Refresh();
    }
    if (!Is_visible()) Show();
}

void C_Show_tree::Touch_recent(int32_t index) {
    // Removing the index before inserting it keeps recent_ free of duplicates: 2, 0, 1 touched
    // with 1 becomes 1, 2, 0.
    recent_.erase(std::remove(recent_.begin(), recent_.end(), index), recent_.end());
    recent_.insert(recent_.begin(), index);
    Drop_old_trees();
}

// A tree holds a node per file: only the most recently shown folders keep
// theirs. A worker still running for an older folder is dropped when it ends.
void C_Show_tree::Drop_old_trees() {
    for (size_t k = kKept_trees; k < recent_.size(); ++k) {
        const int32_t i = recent_[k];
        // Only the nodes go. The tree keeps its path and settings, so Open still finds the folder
        // and Refresh can walk it again. With kKept_trees at 8, showing a ninth folder empties the
        // one shown longest ago.
        Trees.Get(i)->Nodes.Clear();
        Previous_trees.Get(i)->Nodes.Clear();
    }
}

void C_Show_tree::Refresh() {
    KX_NULL_RETURN();
    const Ref<C_Tree_dir> w = Trees.Get(Current);
    if (w.Is_null()) return;  // its computation runs
    ++Run_counter;
    // The Id is set before the copy is made so that both trees carry it: the walk publishes its
    // totals under the copy's Id, and Poll reads them through the previous tree's.
    w->Id = Run_counter;
    const Ref<C_Tree_dir> copy = Restart_copy(w);
    Previous_trees.Set(Current, w);
    // The null slot marks the walk as running. It makes a second Refresh return early, so a
    // running entry in walks_ is not overwritten.
    Trees.Set(Current, Ref<C_Tree_dir>());
    walks_[Current] = Walk{copy, Start_walk(copy->Walk_settings())};
}

void C_Show_tree::Take_walks() {
    const Job_budget budget(20);
    for (auto it = walks_.begin(); it != walks_.end();) {
        Walk& walk = it->second;
        bool walked = false;
        walk.job.Drain(budget, [&](Job_result<Tree_dir_walk>& r) {
            walk.tree->Take_walk(r.value);
            walked = true;
        });
        if (!walked && !walk.job.Is_finished()) {
            ++it;
            continue;
        }
        // A walk that ended by an exception leaves an empty tree, marked short.
        if (!walked) walk.tree->Incomplete = true;
        // The tree goes to the index its walk was started for, not to Current, since another
        // folder may have been opened meanwhile.
        Trees.Set(it->first, walk.tree);
        // erase gives the next entry, so the loop steps forward itself only for a walk it keeps.
        // The reference walk is invalid from here on.
        it = walks_.erase(it);
    }
}

void C_Show_tree::Poll() {
    KX_NULL_RETURN();
    Take_walks();
    // Comes after Take_walks, which may just have brought back the nodes of a folder no longer
    // among the recent ones.
    Drop_old_trees();
    const Ref<C_Tree_dir> previous = Previous_trees.Get(Current);
    if (previous.Is_null()) return;
    if (Trees.Get(Current).Is_null()) {
        // Totals only while the first computation runs; a recomputation leaves the last tree up.
        if (previous->Nodes.Count() > 0) return;
        const std::string id = std::to_string(previous->Id);
        Progress_dirs = C_Global_var::Get_int("Total_dirs" + id);
        Progress_files = C_Global_var::Get_int("Total_files" + id);
        // The size comes in two integers: 3 in Total_size and 500 in Total_size_low make
        // 3000000500.
        Progress_size = static_cast<double>(C_Global_var::Get_int("Total_size" + id)) * 1e9 +
                        static_cast<double>(C_Global_var::Get_int("Total_size_low" + id));
        Box->Invalidate();
        return;
    }
    // The new tree is in Trees by now. Clearing this slot ends the recomputing state, and Map is
    // reset because its boxes belong to the old nodes.
    Previous_trees.Set(Current, Ref<C_Tree_dir>());
    Map = Tree_map();
    Box->Invalidate();
}

void C_Show_tree::On_timer() {
    KX_NULL_RETURN();
    KX_HOLD_SELF();
    if (event_sender.Get() == Timer.Get()) {
        Poll();
        return;
    }
    C_Form_common::On_timer();
}

// Collects indexes from the node up through Parent to the root, node 0, then joins the names in
// reverse. With "docs" as the root, "src" in it and the file "a.c" in that, the file gives
// "docs/src/a.c" and its folder "docs/src/". An index out of range gives an empty text.
Str C_Show_tree::Node_path(const Ref<C_Tree_dir>& tree, int64_t node) {
    KX_NULL_RETURN(Str());
    const Tree_dir_nodes& nodes = tree->Nodes;
    if (node < 0 || node >= nodes.Count()) return Str();
    std::vector<int64_t> chain;
    // The step limit stops a parent loop.
    for (int64_t n = node; n >= 0 && n < nodes.Count() && chain.size() <= static_cast<size_t>(nodes.Count());
         n = nodes[n].Parent) {
        chain.push_back(n);
        if (n == 0) break;
    }
    std::string s;
    for (size_t k = chain.size(); k-- > 0;) {
        const St_node__C_Tree_dir& n = nodes[chain[k]];
        s += n.Name.View();
        if (!n.Is_file && !Ends_with_slash(s)) s += '/';
    }
    return Str(s);
}

Str C_Show_tree::Full_path(const Ref<C_Tree_dir>& tree, int64_t node) {
    KX_NULL_RETURN(Str());
    std::string_view folder = tree->Path.View();
    // For "/home/docs/" the last slash is dropped and the text cut to "/home/", because Node_path
    // supplies "docs/" itself from the root node. For "/" the folder part is empty.
    if (folder.size() > 1 && Ends_with_slash(folder)) folder.remove_suffix(1);
    const std::string_view name = Ends_with_slash(folder) ? std::string_view() : folder;
    const size_t cut = name.rfind('/');
    const std::string dir = cut == std::string_view::npos ? std::string() : std::string(name.substr(0, cut + 1));
    return Str(dir) + Node_path(tree, node);
}

bool C_Show_tree::Hovered_changed() {
    KX_NULL_RETURN(false);
    if (Is_recomputing()) return false;
    const Ref<C_Tree_dir> tree = Shown_tree();
    if (Hovered < 0 || Hovered >= tree->Nodes.Count()) return false;
    // On a network or CD file system every paint would stat over the wire.
    if (C_Cached_dir::Is_network_path(tree->Path)) return false;
    const std::string path = Full_path(tree, Hovered).Text();
    const bool folder = Ends_with_slash(path);
    const St_node__C_Tree_dir& n = tree->Nodes[Hovered];
    // With -1 the look tests only that the item exists: for files, and for folders whose two
    // counts add up to more than 100. At 60 folders and 40 files the listing is still compared
    // with Entry_count.
    const int64_t count = !folder || n.Folder_count + n.File_count > 100 ? -1 : n.Entry_count;
    Job_budget budget(5);
    Hover_look.Drain(budget, [&](Job_result<bool>& r) { Hover_look_changed = r.value; });
    // A result counts only for the item and entry count its look was started with; after the
    // pointer has moved to another item it is ignored.
    const bool changed = Hover_look_changed && Hover_look_path == path && Hover_look_count == count;
    if (Hover_look.Is_finished()) {
        Hover_look_changed = false;
        Hover_look_path = path;
        Hover_look_count = count;
        // The job captures copies and touches no member, since Hovered and the tree can change
        // while it runs.
        Hover_look = Job<bool>::Start(Job_lane_of_path(path), [path, folder, count](Job_context<bool>& c) {
            const Str f(path);
            if (folder ? !Dir_exists(f) : !Entry_exists(f.Text())) return c.Post(true);
            if (count < 0) return c.Post(false);
            DynAStr names;
            Dir_list(names, f);
            c.Post(names.Count() != count);
        });
    }
    return changed;
}

void C_Show_tree::On_paint_control() {
    KX_NULL_RETURN();
    KX_HOLD_SELF();
    const Ref<C_Control> sender = event_sender;
    if (sender.Get() == Box.Get()) {
        Paint_box();
    } else if (sender.Get() == Path_bar.Get()) {
        Paint_bar(Path_bar, Path_bar_text);
    } else if (sender.Get() == Size_bar.Get()) {
        Paint_bar(Size_bar, Size_bar_text);
    } else {
        C_Form_common::On_paint_control();
    }
}

void C_Show_tree::Paint_bar(const Ref<C_Paintbox>& bar, const Str& text) {
    const Ref<C_Canvas> canvas = bar->Canvas;
    canvas->Clear();
    canvas->Text_out(Point_make(1, 1), Tree_path_bar_text(text));
}

void C_Show_tree::Paint_progress(const Ref<C_Canvas>& canvas) {
    canvas->Font->Size = 16;
    const Str lines[3] = {
        Text(Ui_id("Show_tree_of_directories", "Total_dirs")) + ": " + Str(std::to_string(Progress_dirs)),
        Text(Ui_id("Show_tree_of_directories", "Total_files")) + ": " + Str(std::to_string(Progress_files)),
        Text(Ui_id("Show_tree_of_directories", "Total_size")) + ": " + C_Directory::Size_text(Progress_size)};
    const double w = Box->Get_width(), h = Box->Get_height();
    // The three lines, 20 apart, are centred as a block of 60: at a height of 200 they start at
    // 70, 90 and 110. They share the left edge that centres the first one.
    const double y = std::max(1.0, (h - 60) / 2);
    const double x = std::max(1.0, (w - canvas->Text_extent(lines[0]).width) / 2);
    for (int i = 0; i < 3; ++i) canvas->Text_out(Point_make(x, y + 20 * i), lines[i]);
}

void C_Show_tree::Paint_box() {
    const Ref<C_Canvas> canvas = Box->Canvas;
    canvas->Fill_color = Color_value(0xFFFFFFFF);
    canvas->Clear();
    const Ref<C_Tree_dir> tree = Shown_tree();
    if (tree->Nodes.Count() == 0) {
        Paint_progress(canvas);
        return;
    }
    const Tree_map_box v = View_of(Box);
    // Boxes are drawn in content coordinates from here to Reset_origin; the shift brings the
    // visible part to the corner of the paint box.
    canvas->Move_origin(-v.left, -v.top);
    const int64_t black = Color_value(0xFF000000);
    canvas->Pen_color = Main_window.Is_null() ? black : Tool_host_of(Main_window)->Theme_fore_color(black);
    Map.Layout(tree->Nodes, Zoom_factor, v, [&](int64_t node, int64_t depth, const Tree_map_box& r) {
        Draw_box(canvas, node, depth, r, v, tree);
    });
    canvas->Reset_origin();
    Content_width = Map.content_width;
    Content_height = Map.content_height;
    Box->Set_content_size(Content_width, Content_height);
    // Comes last because it may call Refresh, which moves this tree to Previous_trees in the
    // middle of a paint.
    Update_bars(tree);
}

void C_Show_tree::Draw_box(const Ref<C_Canvas>& canvas, int64_t node, int64_t depth, const Tree_map_box& r,
                           const Tree_map_box& v, const Ref<C_Tree_dir>& tree) {
    const int64_t colour = Color_value(static_cast<uint32_t>(tree->Nodes[node].Colour));
    int64_t fill = Main_window.Is_null() ? colour : Tool_host_of(Main_window)->Theme_back_color(colour);
    // Odd levels half-way to silver, so neighbouring columns stand apart.
    if (depth % 2 == 1) fill = Color_average(Color_value(0xFFC0C0C0), fill);
    // The outline takes the fill colour, then both colours are put back, so that the hatching and
    // the next box use those set by Paint_box.
    const int64_t pen = canvas->Pen_color, brush = canvas->Fill_color;
    canvas->Fill_color = fill;
    canvas->Pen_color = fill;
    canvas->Rectangle(Rect_make(r.left, r.top, r.width, r.height));
    canvas->Pen_color = pen;
    canvas->Fill_color = brush;
    if (node != Hovered) return;
    // Hatched by 45-degree lines on odd t, each clipped to the box; only those that can reach the view.
    int64_t t = static_cast<int64_t>(std::max(r.top, std::floor(v.top)));
    // Lines stand at odd t in content coordinates, so the hatching stays fixed to the box while
    // the view scrolls.
    if (t % 2 == 0) ++t;
    const int64_t last = static_cast<int64_t>(r.top + r.height + r.width) + 1;
    for (; t <= last; t += 2) {
        // A line is highest at the box's right edge, where y is t - r.width. Once that is below
        // the view, so are the lines after it.
        if (t - r.width > v.Bottom()) break;
        // The line y = t - (x - left), within the box's rows.
        const double x0 = std::max(r.left, r.left + t - r.Bottom());
        const double x1 = std::min(r.Right(), r.left + t - r.top);
        if (x0 > x1) continue;
        canvas->Line(Point_make(x0, t - (x0 - r.left)), Point_make(x1, t - (x1 - r.left)));
    }
}

void C_Show_tree::Update_bars(const Ref<C_Tree_dir>& tree) {
    const bool is_node = Hovered >= 0 && Hovered < tree->Nodes.Count();
    const Str s = is_node ? Node_path(tree, Hovered) : Str();
    if (s != Path_bar_text) {
        Path_bar_text = s.Empty() ? tree->Path : s;
        Path_bar->Invalidate();
    }
    // Asked during a paint, so looks at the disk follow repaints and not the timer.
    const bool changed = Hovered_changed();
    Str size;
    if (is_node) {
        const St_node__C_Tree_dir& n = tree->Nodes[Hovered];
        size = C_Directory::Size_text(n.Tree_size) + "  ";
        if (!n.Is_file)
            size = size + Text(Ui_id("Show_tree_of_directories", "Dirs")) + " " + Str(std::to_string(n.Folder_count)) +
                   "  " + Text(Ui_id("Show_tree_of_directories", "Files")) + " " + Str(std::to_string(n.File_count));
    }
    if (size != Size_bar_text) {
        Size_bar_text = size;
        Size_bar->Invalidate();
    }
    if (changed) Refresh();
}

void C_Show_tree::On_mouse_move() {
    KX_NULL_RETURN();
    const St_point m = Mouse_position();
    const St_rect b = Box->Bounds();
    if (m.x < b.x || m.x > b.x + b.width || m.y < b.y || m.y > b.y + b.height) {
        C_Form_common::On_mouse_move();
        return;
    }
    const Tree_map_box v = View_of(Box);
    // From form to content coordinates: pointer x 130, box at 10 and view scrolled by 300 give
    // 420.
    const int64_t best = Map.Hover(v, m.x + v.left - b.x, m.y + v.top - b.y);
    // A negative index leaves the last hovered box marked.
    if (best >= 0 && best != Hovered) {
        Hovered = static_cast<int32_t>(best);
        Box->Invalidate();
    }
}

void C_Show_tree::On_mouse_down() {
    KX_NULL_RETURN();
    KX_HOLD_SELF();
    const St_point m = Mouse_position();
    const St_rect b = Box->Bounds();
    const bool inside = m.x >= b.x && m.x <= b.x + b.width && m.y >= b.y && m.y <= b.y + b.height;
    if (Mouse_button() != 1 || !inside) {
        C_Form_common::On_mouse_down();
        return;
    }
    // Trees[Current] alone: while it recomputes it reads as a tree without nodes, and a click does nothing.
    const Ref<C_Tree_dir> tree = Trees.Get(Current);
    if (Hovered < 0 || Hovered >= tree->Nodes.Count()) return;
    Str f = Full_path(tree, Hovered);
    if (!Ends_with_slash(f.View())) f = f + "/";
    // The tree can be older than the disk, so the folder is checked again before a tab is opened.
    if (!tree->Nodes[Hovered].Is_file && C_Path_is_dir::Path_is_dir(f)) Open_in_tab(f);
}

void C_Show_tree::Open_in_tab(const Str& folder) {
    KX_NULL_RETURN();
    Tool_host_of(Main_window)->Open_path_in_tab(folder, true);
}

bool C_Show_tree::On_mouse_wheel() {
    KX_NULL_RETURN(false);
    KX_HOLD_SELF();
    const double h = Box->Get_height();
    double step = std::trunc(h / 2);
    if (Wheel_delta() > 0) step = -step;
    if (key_info.ctrl) {
        // With Ctrl a positive wheel delta, which made step negative, zooms out, and a negative
        // one zooms in.
        Zoom(step > 0 ? 10 : 0.1);
        return true;
    }
    const Tree_map_box v = View_of(Box);
    // With h = 400 and a content height of 1000, scrolling from 500 by 200 stops at 600. Content
    // shorter than the box makes the limit negative, hence the second clamp to 0 below.
    const double top = std::min(std::max(0.0, v.top + step), Box->Content_height - h);
    Box->Scroll_to(Point_make(v.left, std::max(0.0, top)));
    Box->Invalidate();
    return true;
}

void C_Show_tree::On_click() {
    KX_NULL_RETURN();
    KX_HOLD_SELF();
    if (event_sender.Get() != Tool_button.Get()) {
        C_Form_common::On_click();
        return;
    }
    const std::string_view part = Tool_button->Pressed_part.View();
    if (part == "Zoom_in")
        Zoom(10);
    else if (part == "Zoom_out")
        Zoom(0.1);
    else
        Refresh();
}

void C_Show_tree::Zoom(double factor) {
    KX_NULL_RETURN();
    const double z = factor * Zoom_factor;
    const double h = Box->Get_height();
    const Ref<C_Tree_dir> tree = Shown_tree();
    // Nothing has been changed yet when a zoom is refused, so the view stays as it was.
    if (tree->Nodes.Count() == 0 || !Tree_map_zoom_allowed(h, Content_height, tree->Nodes[0].Tree_size, z)) return;
    const double ratio = z / Zoom_factor;
    const Tree_map_box v = View_of(Box);
    Zoom_factor = z;
    // Scaled at once so that the scroll range fits the new zoom; the next Paint_box replaces it
    // with the height Map works out.
    Content_height *= ratio;
    Box->Set_content_size(Content_width, Content_height);
    Map.Clear();
    // Keeps the same content at the top edge: from 50, zooming in by 10 scrolls to 500.
    Box->Scroll_to(Point_make(v.left, std::max(0.0, ratio * v.top)));
    Box->Invalidate();
}
