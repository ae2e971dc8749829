#include "base/files/tree_dir.h"

#include <sys/mman.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "base/files/walker.h"
#include "base/threads/global_var.h"
#include "base/sorting/sorting.h"
#include "runtime/exceptions.h"

KX_DEFINE(C_Tree_dir)

St_node__C_Tree_dir::St_node__C_Tree_dir(const St_node__C_Tree_dir& o)
    : Name(o.Name), Modified(o.Modified), Tree_size(o.Tree_size), Own_files_size(o.Own_files_size),
      Folder_count(o.Folder_count), File_count(o.File_count), Entry_count(o.Entry_count), Percent(o.Percent),
      Colour(o.Colour), Box(o.Box), Parent(o.Parent), Is_file(o.Is_file), Is_link(o.Is_link), Children(o.Children) {}

St_node__C_Tree_dir& St_node__C_Tree_dir::operator=(const St_node__C_Tree_dir& o) {
    if (this != &o) *this = St_node__C_Tree_dir(o);
    return *this;
}

Tree_dir_nodes::Tree_dir_nodes(const Tree_dir_nodes& o) {
    for (const Node& n : o) Append(n);
}

Tree_dir_nodes& Tree_dir_nodes::operator=(const Tree_dir_nodes& o) {
    if (this != &o) *this = Tree_dir_nodes(o);
    return *this;
}

Tree_dir_nodes::Tree_dir_nodes(Tree_dir_nodes&& o) noexcept
    : blocks_(std::exchange(o.blocks_, {})), count_(std::exchange(o.count_, 0)) {}

Tree_dir_nodes& Tree_dir_nodes::operator=(Tree_dir_nodes&& o) noexcept {
    if (this != &o) {
        Clear();
        blocks_ = std::exchange(o.blocks_, {});
        count_ = std::exchange(o.count_, 0);
    }
    return *this;
}

const St_node__C_Tree_dir& Tree_dir_nodes::Get(int64_t i) const {
    static const Node kNew_node;
    if (static_cast<uint64_t>(i) >= static_cast<uint64_t>(count_)) return kNew_node;
    return blocks_[static_cast<size_t>(i / kBlock)][i % kBlock];
}

St_node__C_Tree_dir* Tree_dir_nodes::At(int64_t i) {
    if (static_cast<uint64_t>(i) >= static_cast<uint64_t>(count_)) return nullptr;
    return &blocks_[static_cast<size_t>(i / kBlock)][i % kBlock];
}

void Tree_dir_nodes::Set(int64_t i, Node n) {
    if (Node* at = At(i)) *at = std::move(n);
}

// Each first touch of a small page is a fault, and 100,000 files make 16 MiB
// of nodes: from the second block on the system is asked for huge pages
// (advice only: where it gives none, nothing changes). The first block stays
// in small pages, so a small walk holds only the pages it uses.
void Tree_dir_nodes::Append(Node n) { Emplace() = std::move(n); }

St_node__C_Tree_dir& Tree_dir_nodes::Emplace() {
    if (count_ % kBlock == 0) {
        blocks_.reserve(blocks_.size() + 1);  // so the push below can't fail with the block in hand
        void* block = std::aligned_alloc(kBlock_bytes, kBlock_bytes);
        if (block == nullptr) throw std::bad_alloc();
        if (!blocks_.empty()) (void)madvise(block, kBlock_bytes, MADV_HUGEPAGE);
        blocks_.push_back(static_cast<Node*>(block));
    }
    Node* n = new (blocks_.back() + count_ % kBlock) Node();
    ++count_;
    return *n;
}

void Tree_dir_nodes::Clear() {
    for (int64_t i = count_; i-- > 0;) blocks_[static_cast<size_t>(i / kBlock)][i % kBlock].~Node();
    for (Node* block : blocks_) std::free(block);
    blocks_.clear();
    count_ = 0;
}

int64_t Tree_node_colour(int64_t n) {
    static constexpr int64_t kColours[8] = {0xff0000ff, 0xff3399ff, 0xff00ffff, 0xff00ff00,
                                            0xffffff00, 0xffff0000, 0xffff00ff, 0xff008000};
    const int64_t r = n % 8;
    return r < 0 ? 0 : kColours[r];
}

namespace {

using Infos = DynARec<St_entry_info__C_Tree_dir>;

constexpr int64_t kStart_colour = 0xffc0c0c0;

bool Ends_with_slash(std::string_view s) { return !s.empty() && s.back() == '/'; }

// The folder's path with exactly one trailing "/".
Str Folder_path(const Str& path) {
    if (Ends_with_slash(path.View())) return path;
    return path + "/";
}

// The last name of a folder path ending in "/" ("/" for the root).
Str Folder_name_of(std::string_view folder) {
    std::string_view s = folder;
    while (s.size() > 1 && s.back() == '/') s.remove_suffix(1);
    const size_t cut = s.rfind('/');
    if (cut == std::string_view::npos || s.size() == 1) return Str(s);
    return Str(s.substr(cut + 1));
}

// The folder that holds a folder path ending in "/", with its trailing "/".
Str Parent_folder(std::string_view folder) {
    std::string_view s = folder;
    while (s.size() > 1 && s.back() == '/') s.remove_suffix(1);
    const size_t cut = s.rfind('/');
    if (cut == std::string_view::npos) return Str();
    return Str(s.substr(0, cut + 1));
}

int64_t Monotonic_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

// ---- The walk.

void Tree_dir_walk::Run() {
    Nodes.Clear();
    Incomplete = false;
    Stopped = false;
    Last_publish = Date_time_now();
    next_publish_ns_ = Monotonic_ns() + Publish_interval_ms * 1000000;
    const Str first = Folder_path(Path);
    // Only totals: a start node gets what the walk below it added.
    const auto walk = [&](const Str& path) {
        const int64_t node = Nodes.Count() - 1;
        const int64_t dirs = Dir_total, files = File_total;
        const double size = Size_total;
        Scan_folder(path, node, Depth);
        if (!Totals_only) return;
        St_node__C_Tree_dir& n = *Nodes.At(node);
        n.Folder_count = Dir_total - dirs;
        n.File_count = File_total - files;
        n.Tree_size = Size_total - size;
    };
    Add_start_node(first);
    walk(first);
    // Further entries of the same parent folder, each a start node of its own.
    const Str parent = Parent_folder(first.View());
    for (const Str& name : Extra_names) {
        if (Stopped) break;
        const Str item = Folder_path(parent + name);
        Add_start_node(item);
        walk(item);
    }
    Finished = Date_time_now();
}

Tree_dir_walk C_Tree_dir::Walk_settings() const {
    Tree_dir_walk w;
    w.Id = Id;
    w.Path = Path;
    for (const Str& name : Extra_names) w.Extra_names.push_back(name);
    w.List_files = List_files;
    w.Sort_listing = Sort_listing;
    w.Sort_by_size = Sort_by_size;
    w.Folders_first = Folders_first;
    w.Recurse = Recurse;
    w.Collect_info = Collect_info;
    w.Depth = Depth;
    w.Enter_mounts = Enter_mounts;
    w.Totals_only = Totals_only;
    w.Publish_interval_ms = Publish_interval_ms;
    return w;
}

void C_Tree_dir::Take_walk(Tree_dir_walk& walk) {
    Nodes = std::move(walk.Nodes);
    Incomplete = walk.Incomplete;
    Last_publish = walk.Last_publish;
    Finished = walk.Finished;
    Dir_total = walk.Dir_total;
    File_total = walk.File_total;
    Size_total = walk.Size_total;
}

void C_Tree_dir::Execute() {
    KX_NULL_RETURN();
    Tree_dir_walk walk = Walk_settings();
    walk.Dir_total = Dir_total;
    walk.File_total = File_total;
    walk.Size_total = Size_total;
    walk.Go_on = [this] { return !Stop_requested(); };
    walk.On_publish = [](const Tree_dir_walk& w) { Tree_dir_publish(w.Id, w.Dir_total, w.File_total, w.Size_total); };
    walk.Run();
    Take_walk(walk);
    C_Thread::Execute();
}

void Tree_dir_walk::Add_start_node(const Str& path) {
    St_node__C_Tree_dir n;
    n.Name = Folder_name_of(path.View());
    n.Percent = 100.0;
    n.Parent = -1;
    n.Colour = kStart_colour;
    Nodes.Append(std::move(n));
}

// One level of the walk: a folder's node, and the nodes of its folders that
// the walker will enter, in the order it enters them.
struct Tree_dir_walk::Level {
    int64_t node = 0;
    int64_t depth = 0;       // levels still to walk below this one
    bool descended = false;  // its folders are walked (its percentages are due)
    std::vector<int64_t> folders;
    size_t next = 0;
};

void Tree_dir_walk::Scan_folder(const Str& path, int64_t parent, int64_t depth) {
    kx_files::Walk_options o;
    o.listing = true;
    o.follow_start = true;         // a start given as a link to a folder is walked
    o.stat_all = Collect_info;     // sizes and times only when asked for
    o.enter_mounts = Enter_mounts;
    const bool descend = Recurse && depth > 0;
    o.max_depth = !descend ? 1 : depth >= INT32_MAX - 1 ? -1 : static_cast<int>(depth) + 1;
    kx_files::Tree_walker w(path.Text(), o);
    std::vector<Level> levels;
    while (w.Next()) {
        const kx_files::Walk_entry& e = w.Entry();
        switch (e.kind) {
            case kx_files::Walk_kind::Folder: {
                if (Go_on && !Go_on()) {
                    Stopped = Incomplete = true;
                    return;
                }
                Level l;
                if (levels.empty()) {
                    l.node = parent;
                    l.depth = depth;
                } else {
                    Level& up = levels.back();
                    l.node = up.folders[up.next++];
                    l.depth = up.depth - 1;
                }
                levels.push_back(std::move(l));
                break;
            }
            case kx_files::Walk_kind::Listing: Take_listing(w.Listing(), levels.back()); break;
            case kx_files::Walk_kind::Folder_done: Level_done(levels); break;
            case kx_files::Walk_kind::Error: Incomplete = true; break;
            case kx_files::Walk_kind::Other:
            case kx_files::Walk_kind::Mount_point: break;
        }
    }
    if (w.Had_error()) Incomplete = true;
}

// Makes the nodes of one folder's listing, and leaves in the listing only
// the folders to walk, in node order. Unsorted, the nodes come straight from
// the listing: a walk makes one per file, so nothing is copied on the way.
void Tree_dir_walk::Take_listing(std::vector<kx_files::Listed_entry>& listing, Level& level) {
    if (Totals_only) {
        Take_totals(listing, level);
        return;
    }
    if (Sort_listing) {
        Take_sorted_listing(listing, level);
        return;
    }
    int64_t count = 0;
    for (const kx_files::Listed_entry& e : listing)
        if (e.kind != kx_files::Walk_kind::Error && (List_files || e.kind != kx_files::Walk_kind::Other)) ++count;
    St_node__C_Tree_dir& folder_node = *Nodes.At(level.node);
    folder_node.Entry_count = count;
    folder_node.Children.Reserve(count);
    level.descended = Recurse && level.depth > 0;
    size_t walked = 0;  // folders to walk move to the front of the listing
    int64_t t = 0;
    const Date_time none;
    for (kx_files::Listed_entry& e : listing) {
        if (e.kind == kx_files::Walk_kind::Error) continue;  // the walker marked the walk incomplete
        const bool folder = e.kind == kx_files::Walk_kind::Folder || e.kind == kx_files::Walk_kind::Mount_point;
        if (!folder && !List_files) continue;
        const int64_t node = Nodes.Count();
        const bool link = S_ISLNK(e.st.stx_mode);
        if (Collect_info)
            Add_node(Str(e.name), folder, folder ? 0.0 : static_cast<double>(e.st.stx_size),
                     Date_time_from_unix(e.st.stx_mtime.tv_sec, e.st.stx_mtime.tv_nsec), level.node, t, link);
        else
            Add_node(Str(e.name), folder, 0.0, none, level.node, t, link);
        if (t % 64 == 0 || Publish_interval_ms <= 0) Publish_if_due();
        ++t;
        if (!level.descended || e.kind != kx_files::Walk_kind::Folder) continue;  // a mount point stays a node
        level.folders.push_back(node);
        if (&listing[walked] != &e) listing[walked] = std::move(e);
        ++walked;
    }
    listing.resize(walked);
}

// The totals of one folder's listing; every folder walked below stands for
// the start node, which alone is kept.
void Tree_dir_walk::Take_totals(std::vector<kx_files::Listed_entry>& listing, Level& level) {
    level.descended = Recurse && level.depth > 0;
    size_t walked = 0;
    int64_t t = 0;
    for (kx_files::Listed_entry& e : listing) {
        if (e.kind == kx_files::Walk_kind::Error) continue;  // the walker marked the walk incomplete
        const bool folder = e.kind == kx_files::Walk_kind::Folder || e.kind == kx_files::Walk_kind::Mount_point;
        if (folder) {
            ++Dir_total;
        } else {
            ++File_total;
            if (Collect_info) Size_total += static_cast<double>(e.st.stx_size);
        }
        if (t++ % 64 == 0 || Publish_interval_ms <= 0) Publish_if_due();
        if (!level.descended || e.kind != kx_files::Walk_kind::Folder) continue;
        level.folders.push_back(level.node);
        if (&listing[walked] != &e) listing[walked] = std::move(e);
        ++walked;
    }
    listing.resize(walked);
}

void Tree_dir_walk::Take_sorted_listing(std::vector<kx_files::Listed_entry>& listing, Level& level) {
    DynAStr names;
    Infos infos;
    std::unordered_map<std::string_view, size_t> index;
    std::unordered_set<std::string_view> links;
    for (size_t i = 0; i < listing.size(); ++i) {
        const kx_files::Listed_entry& e = listing[i];
        if (e.kind == kx_files::Walk_kind::Error) continue;  // the walker marked the walk incomplete
        const bool folder = e.kind == kx_files::Walk_kind::Folder || e.kind == kx_files::Walk_kind::Mount_point;
        if (!folder && !List_files) continue;
        if (folder) index.emplace(e.name, i);  // only folders are looked up again
        if (S_ISLNK(e.st.stx_mode)) links.insert(e.name);
        names.Append(folder ? Str(e.name + "/") : Str(e.name));
        if (!Collect_info) continue;
        St_entry_info__C_Tree_dir rec;
        rec.Size = folder ? 0.0 : static_cast<double>(e.st.stx_size);
        rec.Modified = Date_time_from_unix(e.st.stx_mtime.tv_sec, e.st.stx_mtime.tv_nsec);
        infos.Append(rec);
    }
    St_node__C_Tree_dir& folder_node = *Nodes.At(level.node);
    folder_node.Entry_count = names.Count();
    folder_node.Children.Reserve(names.Count());  // every name becomes a child node
    if (Sort_listing) Sort_listing_of(names, infos);
    level.descended = Recurse && level.depth > 0;
    std::vector<kx_files::Listed_entry> to_walk;
    for (int64_t t = 0; t < names.Count(); ++t) {
        const int64_t node = Nodes.Count();
        Add_entry(names[t], infos.Get(t), level.node, t, !links.empty() && links.contains(names[t].View()));
        // The clock is read once per 64 entries (a publication waits that much longer at most).
        if (t % 64 == 0 || Publish_interval_ms <= 0) Publish_if_due();
        const std::string_view n = names[t].View();
        if (!level.descended || !Ends_with_slash(n)) continue;
        const kx_files::Listed_entry& e = listing[index.at(n.substr(0, n.size() - 1))];
        if (e.kind != kx_files::Walk_kind::Folder) continue;  // a mount point stays a node of its own
        level.folders.push_back(node);
        to_walk.push_back(e);  // a copy: `index` looks at the names in `listing`
    }
    listing = std::move(to_walk);
}

// A folder is walked: its children's shares, and its totals into its parent's.
void Tree_dir_walk::Level_done(std::vector<Level>& levels) {
    const Level done = std::move(levels.back());
    levels.pop_back();
    if (Totals_only) return;
    if (done.descended) Set_percentages(done.node);
    if (levels.empty()) return;
    St_node__C_Tree_dir& p = *Nodes.At(levels.back().node);
    const St_node__C_Tree_dir& c = Nodes[done.node];
    p.Folder_count += c.Folder_count;
    p.File_count += c.File_count;
    p.Tree_size += c.Tree_size;
}

// Step over one entry `k` of the folder whose node is `parent`.
void Tree_dir_walk::Add_entry(const Str& name, const St_entry_info__C_Tree_dir& info, int64_t parent, int64_t k,
                              bool link) {
    const bool folder = Ends_with_slash(name.View());
    Add_node(folder ? Str(name.View().substr(0, name.View().size() - 1)) : name, folder, folder ? 0.0 : info.Size,
             info.Modified, parent, k, link);
}

// A node for entry `k` (a name without a trailing "/") of the folder whose
// node is `parent`; a file makes none unless files are listed, but counts.
void Tree_dir_walk::Add_node(Str name, bool folder, double size, const Date_time& modified, int64_t parent,
                          int64_t k, bool link) {
    if (folder || List_files) {
        const int64_t index = Nodes.Count();
        St_node__C_Tree_dir& n = Nodes.Emplace();
        n.Name = std::move(name);
        n.Colour = Tree_node_colour(k + parent);
        n.Parent = static_cast<int32_t>(parent);
        n.Is_file = !folder;
        n.Is_link = link;
        n.Tree_size = size;
        n.Modified = modified;
        Nodes.At(parent)->Children.Append(index);
    }
    St_node__C_Tree_dir& p = *Nodes.At(parent);
    if (folder) {
        ++p.Folder_count;
        ++Dir_total;
        return;
    }
    p.Own_files_size += size;
    p.Tree_size += size;
    ++p.File_count;
    ++File_total;
    Size_total += size;
}

void Tree_dir_walk::Set_percentages(int64_t parent) {
    const Tree_node_children& children = Nodes[parent].Children;
    double sum = 0;
    for (int64_t v : children) sum += Nodes[v].Tree_size;
    for (int64_t v : children) {
        const double percent = sum > 0 ? 100.0 * Nodes[v].Tree_size / sum : 0.0;
        Nodes.At(v)->Percent = percent <= 0 ? 0.1 : percent;
    }
}

void Tree_dir_walk::Publish_if_due() {
    const int64_t now = Monotonic_ns();
    if (now <= next_publish_ns_) return;
    next_publish_ns_ = now + Publish_interval_ms * 1000000;
    Last_publish = Date_time_now();
    if (On_publish) On_publish(*this);
}

void Tree_dir_publish(int64_t id_number, int64_t dirs, int64_t files, double size) {
    const Str id = Int_to_text(static_cast<int32_t>(id_number));
    const auto high = static_cast<int64_t>(size / 1e9);
    const auto low = static_cast<int64_t>(size - static_cast<double>(high) * 1e9);
    C_Global_var::Set_int(("Total_dirs" + id).View(), dirs);
    C_Global_var::Set_int(("Total_files" + id).View(), files);
    C_Global_var::Set_int(("Total_size" + id).View(), high);
    C_Global_var::Set_int(("Total_size_low" + id).View(), low);
}

void C_Tree_dir::Publish() const { Tree_dir_publish(Id, Dir_total, File_total, Size_total); }

// ---- Listing order.

namespace {

// Sort keys: the name, with a marker in front of a folder's name when folders
// come first, and with sizes the size zero-padded to one width, then ":". The
// marker is a NUL byte, which no name holds, so every folder sorts before
// every file (a blank would let a file named " x" sort among the folders). The
// index maps each sort text back to its entry, so the names come back exactly
// as listed: only the marker is dropped, never a blank of the name itself.
struct Listing_keys {
    DynAStr keys;
    std::unordered_map<std::string, int64_t> entry_of;
};

Listing_keys Make_keys(const DynAStr& names, const Infos& infos, bool folders_first, bool by_size) {
    Listing_keys k;
    std::vector<std::string> sizes;
    size_t longest = 0;
    for (int64_t t = 0; t < names.Count(); ++t) {
        std::string s = names[t].Text();
        if (folders_first && Ends_with_slash(s)) s.insert(0, 1, '\0');
        if (by_size) {
            sizes.push_back(Real_to_text(infos.Get(t).Size).Text());
            if (sizes.back().size() > longest) longest = sizes.back().size();
        }
        k.entry_of.emplace(s, t);
        k.keys.Append(Str(std::move(s)));
    }
    if (!by_size) return k;
    for (int64_t t = 0; t < k.keys.Count(); ++t) {
        const std::string& size = sizes[static_cast<size_t>(t)];
        k.keys.Set(t, Str(std::string(longest - size.size(), '0') + size + ":" + k.keys[t].Text()));
    }
    return k;
}

// The sort text of a size key (after the first ":").
std::string_view Name_part(const Str& key) {
    const std::string_view v = key.View();
    const size_t colon = v.find(':');
    return colon == std::string_view::npos ? v : v.substr(colon + 1);
}

}  // namespace

void Tree_dir_walk::Sort_listing_of(DynAStr& names, Infos& infos) const {
    Listing_keys k = Make_keys(names, infos, Folders_first, Sort_by_size);
    Sort_strings(k.keys);
    const DynAStr old_names = names.Clone();
    const Infos old_infos = infos.Clone();
    names.Clear();
    infos.Clear();
    auto put = [&](std::string_view sort_text) {
        const int64_t t = k.entry_of[std::string(sort_text)];
        names.Append(old_names[t]);
        infos.Append(old_infos.Get(t));
    };
    const int64_t n = k.keys.Count();
    if (!Sort_by_size) {
        for (int64_t i = 0; i < n; ++i) put(k.keys[i].View());
        return;
    }
    // Folders (size 0) by name, then files from the largest down.
    for (int64_t i = 0; i < n; ++i)
        if (Ends_with_slash(Name_part(k.keys[i]))) put(Name_part(k.keys[i]));
    for (int64_t i = n - 1; i >= 0; --i)
        if (!Ends_with_slash(Name_part(k.keys[i]))) put(Name_part(k.keys[i]));
}

// ---- Results and release.

Ref<C_Tree_dir> C_Tree_dir::Copy_result() const {
    Ref<C_Tree_dir> r = Make<C_Tree_dir>();
    r->Path = Path;
    r->Extra_names = Extra_names.Clone();
    r->List_files = List_files;
    r->Sort_listing = Sort_listing;
    r->Sort_by_size = Sort_by_size;
    r->Recurse = Recurse;
    r->Collect_info = Collect_info;
    r->Id = Id;
    r->Finished = Finished;
    r->Incomplete = Incomplete;
    r->Enter_mounts = Enter_mounts;
    r->Totals_only = Totals_only;
    r->Depth = 1000;
    for (const St_node__C_Tree_dir& n : Nodes) r->Nodes.Append(n);
    return r;
}

void C_Tree_dir::Release_fields() {
    Path = Str();
    Nodes.Clear();
    C_Thread::Release_fields();
}
