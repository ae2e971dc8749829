// Folder tree totals: a worker that walks a folder tree and builds a flat
// array of nodes (one per folder, and per file when asked) with counts, sizes,
// each node's share of its parent and a display colour. While it runs it
// publishes running totals as named process-wide values ("Total_dirs",
// "Total_files", "Total_size", "Total_size_low", each followed by `Id`).
// No symbolic link is followed: a link counts as a file of its own size. The
// depth of a tree is no limit. A file system mounted below the start is a
// folder node of its own, not walked unless `Enter_mounts`. A folder or entry
// that can't be read sets `Incomplete`, so a window can say the totals are short.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "base/time/date_time.h"
#include "base/threads/thread.h"
#include "runtime/arrays.h"
#include "runtime/str.h"

KX_DECLARE(C_Tree_dir)

namespace kx_files {
struct Listed_entry;
}

// Drawing area of a node, set by the window that paints the tree.
struct Tree_node_box {
    int32_t Left = 0;
    int32_t Top = 0;
    int32_t Right = 0;
    int32_t Bottom = 0;
};

// The child indexes of a node: a plain list copied with its record. An empty
// one is a single null pointer and allocates nothing, so the node of a file
// stays small (a walk makes one per file). Reads out of range answer 0 and
// writes there are ignored.
class Tree_node_children {
public:
    Tree_node_children() = default;
    Tree_node_children(const Tree_node_children& o)
        : items_(o.items_ ? std::make_unique<std::vector<int64_t>>(*o.items_) : nullptr) {}
    Tree_node_children& operator=(const Tree_node_children& o) {
        if (this != &o) items_ = o.items_ ? std::make_unique<std::vector<int64_t>>(*o.items_) : nullptr;
        return *this;
    }
    Tree_node_children(Tree_node_children&&) noexcept = default;
    Tree_node_children& operator=(Tree_node_children&&) noexcept = default;

    int64_t Count() const { return items_ ? static_cast<int64_t>(items_->size()) : 0; }
    int64_t Get(int64_t i) const { return i >= 0 && i < Count() ? (*items_)[static_cast<size_t>(i)] : 0; }
    int64_t operator[](int64_t i) const { return Get(i); }
    void Set(int64_t i, int64_t v) {
        if (i >= 0 && i < Count()) (*items_)[static_cast<size_t>(i)] = v;
    }
    void Append(int64_t v) { Items().push_back(v); }
    void Reserve(int64_t n) {
        if (n > 0) Items().reserve(static_cast<size_t>(n));
    }
    Tree_node_children Clone() const { return *this; }
    const int64_t* begin() const { return items_ ? items_->data() : nullptr; }
    const int64_t* end() const { return items_ ? items_->data() + items_->size() : nullptr; }

private:
    std::vector<int64_t>& Items() {
        if (!items_) items_ = std::make_unique<std::vector<int64_t>>();
        return *items_;
    }
    std::unique_ptr<std::vector<int64_t>> items_;
};

// One node. A record: copies are independent, `Children` included.
struct St_node__C_Tree_dir : Structure_any {
    Str Name;
    Date_time Modified;
    double Tree_size = 0;       // a file: its size; a folder: the bytes below it
    double Own_files_size = 0;  // the files directly in the folder
    int64_t Folder_count = 0;   // folders below (directly, then plus the children's)
    int64_t File_count = 0;
    int64_t Entry_count = 0;    // entries of the folder's own listing
    double Percent = 0;         // share of the parent; 100 for a start node
    int64_t Colour = 0;
    Tree_node_box Box;
    int32_t Parent = 0;         // index in Nodes; -1 for a start node
    bool Is_file = false;       // beside Parent, where it costs no padding
    bool Is_link = false;       // a symbolic link (listed as a file, never followed)
    Tree_node_children Children;  // indexes of the child nodes

    St_node__C_Tree_dir() = default;
    St_node__C_Tree_dir(const St_node__C_Tree_dir& o);
    St_node__C_Tree_dir& operator=(const St_node__C_Tree_dir& o);
    St_node__C_Tree_dir(St_node__C_Tree_dir&&) noexcept = default;
    St_node__C_Tree_dir& operator=(St_node__C_Tree_dir&&) noexcept = default;
};

// The nodes of a walk, indexed like an array but kept in blocks of fixed
// capacity, so a node never moves once made: a growing array would copy every
// node again at each doubling and touch twice the memory (a walk makes one
// node per file). Reads out of range answer a new node; writes there are
// ignored. A copy holds copies of the nodes.
class Tree_dir_nodes {
public:
    using Node = St_node__C_Tree_dir;

    Tree_dir_nodes() = default;
    Tree_dir_nodes(const Tree_dir_nodes& o);
    Tree_dir_nodes& operator=(const Tree_dir_nodes& o);
    Tree_dir_nodes(Tree_dir_nodes&& o) noexcept;
    Tree_dir_nodes& operator=(Tree_dir_nodes&& o) noexcept;
    ~Tree_dir_nodes() { Clear(); }

    int64_t Count() const { return count_; }
    const Node& Get(int64_t i) const;
    const Node& operator[](int64_t i) const { return Get(i); }
    // The node itself for changing in place; nullptr out of range.
    Node* At(int64_t i);
    void Set(int64_t i, Node n);
    void Append(Node n);
    // A new node made in place at the end (no node to move in).
    Node& Emplace();
    void Clear();

    class const_iterator {
    public:
        const_iterator(const Tree_dir_nodes* a, int64_t i) : a_(a), i_(i) {}
        const Node& operator*() const { return a_->Get(i_); }
        const_iterator& operator++() {
            ++i_;
            return *this;
        }
        bool operator!=(const const_iterator& o) const { return i_ != o.i_; }

    private:
        const Tree_dir_nodes* a_;
        int64_t i_;
    };
    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, count_}; }

    // A block's bytes: the size of a huge page, see Append.
    static constexpr size_t kBlock_bytes = size_t{1} << 21;
    static constexpr int64_t kBlock = static_cast<int64_t>(kBlock_bytes / sizeof(Node));

private:
    std::vector<Node*> blocks_;  // raw storage, nodes made in place up to count_
    int64_t count_ = 0;
};

// What a listing knows of one entry (zeros without collected information).
struct St_entry_info__C_Tree_dir : Structure_any {
    double Size = 0;
    Date_time Modified;
};

// The colour of a child by (entries already made in its folder + parent index).
int64_t Tree_node_colour(int64_t n);

// The walk itself on plain values, apart from any object: a job runs one
// (the tree map window), and C_Tree_dir runs one on its own thread. The
// settings mean what C_Tree_dir's fields of the same names mean.
class Tree_dir_walk {
public:
    int64_t Id = 0;
    Str Path;
    std::vector<Str> Extra_names;
    bool List_files = false;
    bool Sort_listing = false;
    bool Sort_by_size = false;
    bool Folders_first = true;
    bool Recurse = true;
    bool Collect_info = false;
    int64_t Depth = 0;
    bool Enter_mounts = false;
    bool Totals_only = false;
    int64_t Publish_interval_ms = 200;
    // Asked before each folder's listing is taken: false ends the walk short
    // (Incomplete, and Stopped). None: the walk runs to its end.
    std::function<bool()> Go_on;
    // Called with the running totals, at most once per Publish_interval_ms.
    std::function<void(const Tree_dir_walk&)> On_publish;

    // What the walk leaves.
    bool Incomplete = false;
    bool Stopped = false;
    Tree_dir_nodes Nodes;
    Date_time Last_publish;
    Date_time Finished;
    int64_t Dir_total = 0;
    int64_t File_total = 0;
    double Size_total = 0;

    // Walks Path (and Extra_names) on the calling thread.
    void Run();
    // Reorders a folder's listing and its information records together.
    void Sort_listing_of(DynAStr& names, DynARec<St_entry_info__C_Tree_dir>& infos) const;

private:
    struct Level;
    void Scan_folder(const Str& path, int64_t parent, int64_t depth);
    void Take_listing(std::vector<kx_files::Listed_entry>& listing, Level& level);
    void Take_sorted_listing(std::vector<kx_files::Listed_entry>& listing, Level& level);
    void Take_totals(std::vector<kx_files::Listed_entry>& listing, Level& level);
    void Level_done(std::vector<Level>& levels);
    void Add_start_node(const Str& path);
    void Add_entry(const Str& name, const St_entry_info__C_Tree_dir& info, int64_t parent, int64_t k, bool link);
    void Add_node(Str name, bool folder, double size, const Date_time& modified, int64_t parent, int64_t k,
                  bool link = false);
    void Set_percentages(int64_t parent);
    void Publish_if_due();

    int64_t next_publish_ns_ = 0;  // monotonic clock: when the next publication is due
};

// Publishes a walk's four running totals under its Id (see the top).
void Tree_dir_publish(int64_t id, int64_t dirs, int64_t files, double size);

class C_Tree_dir : public C_Thread {
    KX_CLASS(C_Tree_dir)
public:
    int64_t Id = 0;
    Str Path;            // the folder to walk
    DynAStr Extra_names; // further entries of Path's parent folder to walk as start nodes
    bool List_files = false;
    bool Sort_listing = false;
    bool Sort_by_size = false;
    bool Folders_first = true;
    bool Recurse = true;
    bool Collect_info = false;
    int64_t Depth = 0;   // levels below the start folder that are walked
    bool Enter_mounts = false;  // walk file systems mounted below the start too
    // Only the totals are wanted: no node is made but the start nodes (a
    // node per entry would cost far more memory than the walk itself).
    bool Totals_only = false;
    bool Incomplete = false;    // set by the walk: something could not be read
    Tree_dir_nodes Nodes;
    Date_time Last_publish;
    Date_time Finished;
    int64_t Dir_total = 0;
    int64_t File_total = 0;
    double Size_total = 0;
    // Least time between two publications of the totals (tests set 0).
    int64_t Publish_interval_ms = 200;
    KX_FIELDS(C_Thread, Extra_names)

public:

    // Runs the walk of the settings above; a stop request ends it short.
    void Execute() override;
    void Release_fields() override;
    // The settings above as a walk of plain values.
    Tree_dir_walk Walk_settings() const;
    // Takes what a finished walk left (its nodes are moved).
    void Take_walk(Tree_dir_walk& walk);
    // A new worker on this thread with the settings, `Depth` 1000 and a copy of every node.
    Ref<C_Tree_dir> Copy_result() const;
    // Publishes the four totals under this worker's Id.
    void Publish() const;
};
