/*
 * Stores a tree as records in one array, linked by index, and translates between nodes and the
 * lines they occupy when shown. Index 0 is a reserved record, so 0 can stand for "no node" and for
 * the top level, whose entries are in Top_nodes. Line totals are kept in the nodes and must be
 * dropped up the parent chain when something below changes. A second set of caches maps lines to
 * nodes and back while Line_cache_on is set. Key builds on both: it changes or walks the tree,
 * then asks for the new line to scroll to.
 */
#include "draw/tree_nodes.h"

namespace {
// Gives Count_lines a list it can return by reference for an index outside the array.
const DynAInt& No_children() {
    static thread_local const DynAInt empty;
    return empty;
}
}  // namespace

Tree_nodes::Tree_nodes() {
    Root.Line_count = -1;
    Reset_nodes();
}

// Answers null outside the array but accepts 0, the reserved record. Adding to Nodes may move the
// records, so a pointer from here must be fetched again afterwards.
St_tree_node__C_Paint_tree* Tree_nodes::Slot(int64_t index) {
    if (index < 0 || index >= Nodes.Count()) return nullptr;
    return Nodes.Raw_data() + index;
}
const St_tree_node__C_Paint_tree* Tree_nodes::Slot(int64_t index) const {
    return const_cast<Tree_nodes*>(this)->Slot(index);
}

void Tree_nodes::Reset_nodes() {
    Top_nodes.Clear();
    Nodes.Clear();
    // Fills index 0 so that real nodes start at 1.
    Nodes.Append(St_tree_node__C_Paint_tree());
    Forget_line_caches();
}

void Tree_nodes::Forget_line_caches() {
    // Either value of -1 matters only with the node: lookups trust the pair only while Cached_node
    // is above 0.
    Cached_line = -1;
    Cached_node = -1;
    Line_cache_nodes.Clear();
    Line_cache_lines.Clear();
}

// Starts a paint with empty caches. Cached_line can keep its value because Cached_node is tested
// before it is used.
void Tree_nodes::Begin_paint_caches() {
    Cached_node = -1;
    Line_cache_nodes.Clear();
    Line_cache_lines.Clear();
}

int64_t Tree_nodes::Add_node(const Str& caption, int64_t position, int64_t parent) {
    St_tree_node__C_Paint_tree node;
    node.Caption = caption;
    node.Parent = static_cast<int32_t>(parent);
    int64_t index = -1;
    if (Free_nodes.Count() > 0) {
        index = Free_nodes.Get(Free_nodes.Count() - 1);
        Free_nodes.Delete_range(Free_nodes.Count() - 1, 1);
    }
    // A retired number is reused only when it is above 0 and inside the array. With none available
    // the index is still -1, for which Slot gives null, and the record is appended.
    if (Slot(index) != nullptr && index > 0) {
        Nodes.Set(index, node);
    } else {
        index = Nodes.Count();
        Nodes.Append(node);
    }
    // Looked up after the record is stored, because the append may have moved the array.
    const St_tree_node__C_Paint_tree* p = parent > 0 ? Slot(parent) : nullptr;
    // A parent that is 0, out of range or deleted sends the node to the top level, though its
    // Parent field keeps the number given. The last test catches a parent number that was the
    // retired slot just reused for this node.
    if (p != nullptr && !p->Deleted && parent != index) {
        // A negative position becomes the largest integer to ask for the end of the list.
        Slot(parent)->Children.Insert(position < 0 ? INT64_MAX : position, index);
        Invalidate_counts(parent);
    } else {
        Top_nodes.Insert(position < 0 ? INT64_MAX : position, index);
    }
    // Lines below the new node moved, wherever it went.
    Forget_line_caches();
    return index;
}

St_tree_node__C_Paint_tree Tree_nodes::Node(int64_t index) const {
    const St_tree_node__C_Paint_tree* n = Slot(index);
    return n ? *n : St_tree_node__C_Paint_tree();
}

bool Tree_nodes::Is_expanded(int64_t index) const {
    const St_tree_node__C_Paint_tree* n = Slot(index);
    return n && n->Expanded;
}
bool Tree_nodes::Has_children(int64_t index) const {
    const St_tree_node__C_Paint_tree* n = Slot(index);
    return n && n->Children.Count() > 0;
}
int64_t Tree_nodes::Parent_of(int64_t index) const {
    const St_tree_node__C_Paint_tree* n = Slot(index);
    return n ? n->Parent : 0;
}

// Looks at the node's own flags only, not at its ancestors. An index outside the array counts as
// shown, in step with Count_lines, which gives such an entry a line too.
bool Tree_nodes::Shown(int64_t index) const {
    const St_tree_node__C_Paint_tree* n = Slot(index);
    return !n || (!n->Deleted && !n->Hidden);
}

// Ignores whether the node is expanded; callers that care test that themselves. 0 means no shown
// child.
int64_t Tree_nodes::First_child(int64_t index) const {
    const St_tree_node__C_Paint_tree* n = Slot(index);
    if (!n) return 0;
    for (int64_t c : n->Children)
        if (Shown(c)) return c;
    return 0;
}
int64_t Tree_nodes::Last_child(int64_t index) const {
    const St_tree_node__C_Paint_tree* n = Slot(index);
    if (!n) return 0;
    for (int64_t i = n->Children.Count() - 1; i >= 0; --i)
        if (Shown(n->Children.Get(i))) return n->Children.Get(i);
    return 0;
}

// The list the node is an entry of: its parent's children, or the top level
// (also for a node whose parent was out of range or retired when it was added).
const DynAInt& Tree_nodes::Container_of(int64_t index) const {
    const int64_t parent = Parent_of(index);
    const St_tree_node__C_Paint_tree* p = parent > 0 ? Slot(parent) : nullptr;
    if (p && p->Children.Contains(index)) return p->Children;
    return Top_nodes;
}

int64_t Tree_nodes::Next_sibling(int64_t index) const {
    const DynAInt& list = Container_of(index);
    const int64_t at = list.Index_of(index);
    // Without this test a node missing from the list would get the list's first entry as its
    // sibling.
    if (at < 0) return 0;
    for (int64_t i = at + 1; i < list.Count(); ++i)
        if (Shown(list.Get(i))) return list.Get(i);
    return 0;
}
int64_t Tree_nodes::Previous_sibling(int64_t index) const {
    const DynAInt& list = Container_of(index);
    // A missing node needs no test here: its negative position makes the loop end at once.
    for (int64_t i = list.Index_of(index) - 1; i >= 0; --i)
        if (Shown(list.Get(i))) return list.Get(i);
    return 0;
}

int64_t Tree_nodes::Level(int64_t index) const {
    // At most as many steps as there are nodes: a reused index may close a
    // loop in the parent chain.
    int64_t level = 0;
    for (int64_t cur = index; level < Nodes.Count(); ++level) {
        const int64_t parent = Parent_of(cur);
        // A top-level node has level 0, its children 1.
        if (parent == 0) break;
        cur = parent;  // a negative parent reads as a default node, whose parent is 0
    }
    return level;
}

// Starts at 1 to leave out the reserved record. Hidden nodes are counted.
int64_t Tree_nodes::Live_count() const {
    int64_t n = 0;
    for (int64_t i = 1; i < Nodes.Count(); ++i)
        if (!Slot(i)->Deleted) ++n;
    return n;
}

void Tree_nodes::Invalidate_counts(int64_t index) {
    Forget_line_caches();
    int64_t steps = 0;
    // Each ancestor's total includes the lines of this node, so all of them are dropped up to the
    // top. The step limit ends the walk if the parent chain loops.
    for (int64_t cur = index; cur >= 1 && steps <= Nodes.Count(); ++steps) {
        St_tree_node__C_Paint_tree* n = Slot(cur);
        if (!n) break;
        // Count_lines accepts only totals above 0, so -1 forces a new count.
        n->Line_count = -1;
        cur = n->Parent;
    }
    Root.Line_count = -1;
}

bool Tree_nodes::Expand(int64_t index) {
    St_tree_node__C_Paint_tree* n = Slot(index);
    if (!n || n->Expanded) return false;
    // Up the whole chain, so the node is shown whatever was collapsed above it.
    int64_t steps = 0;
    for (int64_t cur = index; cur >= 0 && steps <= Nodes.Count(); ++steps) {
        St_tree_node__C_Paint_tree* c = Slot(cur);
        if (!c) break;
        if (!c->Expanded) {
            c->Expanded = true;
            // Invalidated for each node opened, since each one adds lines to the totals above it.
            Invalidate_counts(cur);
        }
        if (c->Parent < 1) break;
        cur = c->Parent;
    }
    return true;
}

bool Tree_nodes::Collapse(int64_t index) {
    St_tree_node__C_Paint_tree* n = Slot(index);
    if (!n || !n->Expanded) return false;
    // Descendants keep their own expanded state, so opening the node again shows the same lines as
    // before.
    n->Expanded = false;
    Invalidate_counts(index);
    return true;
}

void Tree_nodes::Expand_all() {
    for (int64_t i = 0; i < Nodes.Count(); ++i) {
        St_tree_node__C_Paint_tree* n = Slot(i);
        if (n->Deleted) continue;
        n->Expanded = true;
        // Every live node is visited anyway, so its total is dropped directly instead of walking
        // the parent chain for each.
        n->Line_count = -1;
    }
    Forget_line_caches();
}

// Counts the lines below a node, not the node's own, even when it is collapsed itself. An expanded
// child with two leaves plus a second leaf child gives 4. Node 0 or lower counts the whole tree.
int64_t Tree_nodes::Count_lines(bool skip_hidden, bool only_expanded, int64_t node) {
    auto valid_cache = [&](const St_tree_node__C_Paint_tree* n) {
        // A node holds one total together with the two flags it was counted under; a call with
        // other flags counts again and replaces it. A total of 0 never counts as cached.
        return n->Line_count > 0 && n->Count_skip_hidden == skip_hidden && n->Count_only_expanded == only_expanded;
    };
    if (node > 0) {
        const St_tree_node__C_Paint_tree* n = Slot(node);
        if (!n || n->Children.Count() == 0) return 0;
        if (valid_cache(n)) return n->Line_count;
    }
    // Post-order over an explicit stack; each frame sums its children.
    struct Frame {
        int64_t node, next, sum;
    };
    // The explicit stack keeps a deep tree from using up the call stack.
    std::vector<Frame> stack{{node > 0 ? node : 0, 0, 0}};
    auto children = [&](int64_t of) -> const DynAInt& {
        if (of <= 0) return Top_nodes;
        const St_tree_node__C_Paint_tree* n = Slot(of);
        return n ? n->Children : No_children();
    };
    for (;;) {
        Frame& f = stack.back();
        const DynAInt& list = children(f.node);
        if (f.next < list.Count()) {
            // The position moves on before a child is pushed, so this frame resumes with the
            // following child when it is on top again.
            const int64_t c = list.Get(f.next++);
            const St_tree_node__C_Paint_tree* cn = Slot(c);
            if (cn && (cn->Deleted || (skip_hidden && cn->Hidden))) continue;
            // The child's own line; whatever lies below it is added from its stored total or when
            // its frame finishes.
            f.sum += 1;
            if (!cn || cn->Children.Count() == 0 || (only_expanded && !cn->Expanded)) continue;
            if (valid_cache(cn)) {
                f.sum += cn->Line_count;
            } else if (static_cast<int64_t>(stack.size()) <= Nodes.Count()) {
                // The push may move the stack, so the frame reference f must not be used after it.
                stack.push_back({c, 0, 0});
            }
            continue;
        }
        // Copied because the pop ends the life of the frame that f refers to.
        const Frame done = f;
        stack.pop_back();
        // The total for the top level is returned but not stored in a node.
        if (done.node > 0) {
            St_tree_node__C_Paint_tree* n = Slot(done.node);
            n->Line_count = done.sum;
            n->Count_skip_hidden = skip_hidden;
            n->Count_only_expanded = only_expanded;
        }
        if (stack.empty()) return done.sum;
        // The frame now on top belongs to the parent, which takes over the finished child's total.
        stack.back().sum += done.sum;
    }
}

// Meant for an entry that is itself shown: one line for it plus its shown descendants when it is
// open.
int64_t Tree_nodes::Lines_of_entry(int64_t index) {
    return 1 + (Is_expanded(index) ? Count_lines(true, true, index) : 0);
}

// Finds the k-th shown line below a node, counting from 1, and goes down one level per turn. With
// an expanded child A holding two leaves and then B, k 3 skips A's own line, fits in its 2 lines
// and becomes k 2 inside A: the second leaf. For k 4 one remains after A, which is B.
int64_t Tree_nodes::Node_in_subtree(int64_t k, int64_t node) {
    for (int64_t steps = 0; steps <= Nodes.Count(); ++steps) {
        const St_tree_node__C_Paint_tree* n = Slot(node);
        if (!n) return node;
        const DynAInt kids = n->Children;  // a handle: counting below may move the node records
        int64_t inside = 0;
        for (int64_t d : kids) {
            if (!Shown(d)) continue;
            if (k == 1) return d;
            --k;
            if (!Is_expanded(d)) continue;
            const int64_t g = Count_lines(true, true, d);
            if (k <= g) {
                inside = d;
                break;
            }
            k -= g;
        }
        // No child contains the line, so k was past the end; the node reached so far is the
        // answer.
        if (inside == 0) return node;
        node = inside;
    }
    return node;
}

int64_t Tree_nodes::Node_at_line(int64_t line) {
    if (Line_cache_on && Cached_node > 0) {
        if (line == Cached_line) return Cached_node;
        // Serves a paint that asks for lines from top to bottom: the line after an expanded node
        // is its first shown child, found without counting.
        if (line == Cached_line + 1 && Is_expanded(Cached_node) && First_child(Cached_node) > 0) {
            Cached_line = line;
            Cached_node = static_cast<int32_t>(First_child(Cached_node));
            return Cached_node;
        }
    }
    int64_t answer = 0;
    int64_t r = line;
    if (r >= 0) {
        for (int64_t t : Top_nodes) {
            if (!Shown(t)) continue;
            if (r == 0) {
                answer = t;
                break;
            }
            --r;
            if (!Is_expanded(t)) continue;
            const int64_t g = Count_lines(true, true, t);
            if (r <= g - 1) {
                answer = Node_in_subtree(r + 1, t);
                break;
            }
            r -= g;
        }
    }
    // An answer of 0, for a line before the first or past the last, is stored as well but is not
    // served from the cache, since the lookup wants a node above 0.
    if (Line_cache_on) {
        Cached_line = line;
        Cached_node = static_cast<int32_t>(answer);
    }
    return answer;
}

// The line counted from the top: the entries before the node in its list,
// then its parent's line plus one, up to the top level; -1 when a parent on
// the way is collapsed.
int64_t Tree_nodes::Line_if_shown(int64_t node) {
    if (Slot(node) == nullptr || node == 0 || !Shown(node)) return -1;
    int64_t line = 0;
    for (int64_t cur = node, steps = 0; steps <= Nodes.Count(); ++steps) {
        const DynAInt list = Container_of(cur);
        // Compares the lists rather than the Parent field, because a node can be in the top list
        // while naming some other parent.
        const bool top = list.Same_array(Top_nodes);
        const int64_t at = list.Index_of(cur);
        if (at < 0) return -1;
        // Each shown entry before the node pushes it down by its own line and those open below it.
        for (int64_t i = 0; i < at; ++i)
            if (Shown(list.Get(i))) line += Lines_of_entry(list.Get(i));
        if (top) return line;
        cur = Parent_of(cur);
        if (!Is_expanded(cur) || !Shown(cur)) return -1;
        line += 1;
    }
    return -1;
}

// Answers for a node inside a collapsed or hidden branch with the line of its nearest ancestor
// that is shown; -1 when there is none.
int64_t Tree_nodes::Line_of_node(int64_t node) {
    // The caches live for one paint: outside it the tree may change between calls.
    if (Line_cache_on) {
        if (node == Cached_node && node > 0) return Cached_line;
        const int64_t cached = Line_cache_nodes.Index_of(node);
        if (cached >= 0) return Line_cache_lines.Get(cached);
    }
    int64_t cur = node;
    for (int64_t steps = 0; steps <= Nodes.Count(); ++steps) {
        const int64_t line = Line_if_shown(cur);
        if (line >= 0) {
            if (Line_cache_on) {
                // Stored under the node asked for, not the ancestor that supplied the line, so the
                // same question is found next time. A result of -1 is not stored.
                Line_cache_nodes.Append(node);
                Line_cache_lines.Append(line);
            }
            return line;
        }
        cur = Parent_of(cur);
        if (cur < 1) break;
    }
    return -1;
}

// Yields one value per level for the lines drawn left of a node: 0 nothing, 1 a line that carries
// on, 2 the end at a last child. Value 2 occurs only in the node's own column, the last one.
// Top-level nodes have no columns.
std::vector<uint8_t> Tree_nodes::Connector_columns(int64_t node, int64_t line) {
    const int64_t level = Level(node);
    std::vector<uint8_t> columns(static_cast<size_t>(level), 0);
    if (level == 0) return columns;
    columns[static_cast<size_t>(level - 1)] = Next_sibling(node) != 0 ? 1 : 2;
    // Column i carries on while this line lies at or above the last child of
    // the ancestor one level up (for the top level as a whole: above its last node).
    int64_t a = Parent_of(node);  // level - 1
    for (int64_t i = level - 1; i >= 1; --i) {
        a = a < 0 ? a : Parent_of(a);  // now the ancestor at level i - 1
        bool draw;
        if (a < 0 || (a == 0 && i == 1)) {
            draw = line < Line_of_node(Top_nodes.Get(Top_nodes.Count() - 1));
        } else {
            // When the ancestor's last child lies further down, its connector has to pass this
            // line. At level 2, column 0 is drawn if the grandparent has a later child than the
            // node's parent. The line caches keep these repeated lookups cheap during a paint.
            draw = line <= Line_of_node(Last_child(a));
        }
        columns[static_cast<size_t>(i - 1)] = draw ? 1 : 0;
    }
    return columns;
}

bool Tree_nodes::In_expander_band(int64_t level, double x, double left) {
    // Levels are indented by 20 points. With left 0, level 0 accepts x from 5 to 35 and level 2
    // from 45 to 75, both ends included.
    const double band = left + 20.0 * static_cast<double>(level);
    return band + 5 <= x && x <= band + 35;
}

// Handles a key for selected node s, with f the first visible line and v the number of lines in
// view. The result says whether the key did something, which node to select and where to scroll.
// Expanding and collapsing happen here directly; selecting and scrolling are left to the caller.
Tree_key_result Tree_nodes::Key(int64_t key, int64_t s, int64_t f, int64_t v) {
    Tree_key_result r;
    // Also keeps the first and last top entries from being asked for in an empty tree.
    if (Live_count() == 0) return r;
    auto select = [&](int64_t m) {
        // 0 means the walk found no node, so the key then counts as not acted on.
        if (m <= 0) return;
        r.acted = true;
        r.select = m;
    };
    switch (key) {
        case 13:
        case 32:
            if (!Has_children(s)) return r;
            if (Is_expanded(s)) Collapse(s);
            else Expand(s);
            r.acted = true;
            r.select = s;  // brought into view below
            break;
        case 33:
        case 34: {
            const int64_t line = key == 33 ? (f - v > 0 ? f - v : 0) : f + v;
            const int64_t m = Node_at_line(line);
            if (m <= 0) return r;
            r.first_line = line;
            // The check at the end must work from the new position, or it would compare with the
            // old view.
            f = line;
            select(m);
            break;
        }
        case 35: {
            int64_t m = Top_nodes.Get(Top_nodes.Count() - 1);
            // Follows last children through open nodes to the lowest one displayed. The live count
            // bounds the descent should the links loop.
            for (int64_t k = Live_count(); k > 0 && Is_expanded(m) && Has_children(m); --k) m = Last_child(m);
            select(m);
            break;
        }
        case 36: select(Top_nodes.Get(0)); break;
        case 8:
        case 37:
            // The first press closes an open node and keeps the selection; only a closed or
            // childless one moves to its parent.
            if (Has_children(s) && Is_expanded(s)) {
                Collapse(s);
                r.acted = true;
                return r;
            }
            if (Parent_of(s) >= 1) select(Parent_of(s));
            break;
        case 38: {
            if (s == Top_nodes.Get(0)) return r;
            const int64_t m = Previous_sibling(s);
            // Goes to the sibling itself, even when that one is open and has lines below it. The
            // first child moves up to its parent.
            select(m > 0 ? m : Parent_of(s));
            break;
        }
        case 39:
            if (!Has_children(s)) return r;
            // A closed node opens first, without moving; the next press enters it.
            if (!Is_expanded(s)) {
                Expand(s);
                r.acted = true;
                return r;
            }
            select(First_child(s));
            break;
        case 40: {
            // Prefers the first child of an open node, then the next sibling, then the sibling
            // after the parent.
            int64_t m = Is_expanded(s) && Has_children(s) ? First_child(s) : Next_sibling(s);
            if (m == 0 && Parent_of(s) >= 1) m = Next_sibling(Parent_of(s));
            select(m);
            break;
        }
        default: return r;
    }
    if (r.select <= 0) return r;
    // Bring the selection into view.
    const int64_t l = Line_of_node(r.select);
    if (f > l) r.first_line = l;
    else if (f + v <= l) r.first_line = l - v + 1;
    return r;
}
