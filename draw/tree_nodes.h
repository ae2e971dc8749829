// The node arithmetic of the painted tree, without a window: nodes under
// parents, expanded or collapsed, counted into display lines and found again
// by line. Every walk is a loop or an explicit stack, so a chain of folders
// of any depth never meets the call-depth limit.
#pragma once

#include <cstdint>
#include <vector>

#include "runtime/runtime.h"

struct St_tree_node__C_Paint_tree : Structure_any {
    int32_t Parent = 0;           // 0: top level of level 0; negative: top level one level deep
    Str Caption;
    bool Hidden = false;
    int32_t Icon = 0;             // index into the tree's icon programs; 0 none
    int32_t Icon_2 = 0;
    Rec_array<DynAInt> Children;  // display order
    int64_t Color = 0;            // caption colour; 0: the tree's pen
    Weak<QX9_object> Data;
    bool Expanded = false;
    bool Deleted = false;
    bool Count_skip_hidden = false;   // flags the cached count was made with
    bool Count_only_expanded = false;
    int64_t Line_count = 0;           // cached lines below the node; -1 or 0: none cached
};

// What a key does to the tree: the node to select (0: none) and the new first
// visible line (-1: unchanged).
struct Tree_key_result {
    bool acted = false;
    int64_t select = 0;
    int64_t first_line = -1;
};

class Tree_nodes {
public:
    DynARec<St_tree_node__C_Paint_tree> Nodes;  // a node's index is its identity
    DynAInt Top_nodes;
    DynAInt Free_nodes;                         // reused by Add_node, last first
    St_tree_node__C_Paint_tree Root;            // the top level's count: never cached
    bool Line_cache_on = false;                 // during a paint
    int64_t Cached_line = 0;
    int32_t Cached_node = -1;
    DynAInt Line_cache_nodes, Line_cache_lines;

    Tree_nodes();

    // Empties the tree down to the placeholder node 0.
    void Reset_nodes();
    // Adds a node (into a free slot when one is listed) under the parent at
    // `position` (< 0: at the end); a parent that is 0, negative, out of range
    // or retired puts it at the top level, keeping the index as its parent.
    int64_t Add_node(const Str& caption, int64_t position, int64_t parent);
    St_tree_node__C_Paint_tree Node(int64_t index) const;  // a copy; a default one out of range
    int64_t Top_node(int64_t i) const { return Top_nodes.Get(i); }
    bool Is_expanded(int64_t index) const;
    bool Has_children(int64_t index) const;
    int64_t First_child(int64_t index) const;
    int64_t Last_child(int64_t index) const;
    int64_t Parent_of(int64_t index) const;
    // Answer whether anything changed.
    bool Expand(int64_t index);  // and every collapsed ancestor, so the node shows
    bool Collapse(int64_t index);
    void Expand_all();
    int64_t Next_sibling(int64_t index) const;
    int64_t Previous_sibling(int64_t index) const;
    int64_t Level(int64_t index) const;
    // Nodes from index 1 on that are not retired.
    int64_t Live_count() const;

    int64_t Count_lines(bool skip_hidden, bool only_expanded, int64_t node);
    int64_t Node_at_line(int64_t line);
    int64_t Node_in_subtree(int64_t k, int64_t node);
    // The node's line; inside a collapsed branch its nearest shown ancestor's; -1 when none.
    int64_t Line_of_node(int64_t node);
    void Invalidate_counts(int64_t node);
    void Begin_paint_caches();

    // Connector columns 1 .. level of the node painted on `line`: 0 none,
    // 1 a full-height line, 2 down to the middle (the last of its siblings).
    std::vector<uint8_t> Connector_columns(int64_t node, int64_t line);
    // The band left + 20 level + 5 .. + 35 where a press toggles a node.
    static bool In_expander_band(int64_t level, double x, double left);
    // The navigation keys (8, 13, 32, 33 .. 40): expanding and collapsing are
    // done here, the selection and the first line are the caller's to apply.
    Tree_key_result Key(int64_t key, int64_t selected, int64_t first_line, int64_t visible_lines);

private:
    St_tree_node__C_Paint_tree* Slot(int64_t index);
    const St_tree_node__C_Paint_tree* Slot(int64_t index) const;
    const DynAInt& Container_of(int64_t index) const;
    // A child that lines count and show: not retired, not hidden.
    bool Shown(int64_t index) const;
    void Forget_line_caches();
    int64_t Line_if_shown(int64_t node);
    int64_t Lines_of_entry(int64_t index);  // the entry itself and, expanded, its lines
};
