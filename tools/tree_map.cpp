/*
 * Turns a folder tree into boxes and finds the box nearest a point. Layout sizes the root, then
 * Lay_children recurses rightward, stacking siblings downward and stopping at the view's right and
 * bottom edges. Hover searches only laid_out, so it needs a Layout first. Nodes that a later
 * Layout skips keep their old box until Clear, so laid_out, not boxes, tells which geometry is
 * current.
 */
#include "tools/tree_map.h"

#include <algorithm>
#include <cmath>

double Tree_map::Root_height(double root_size, double zoom, double view_height) {
    // The cap is applied last, so it wins over the view's share. A root of 500,000,000 at zoom 1
    // in a view 600 high gives max(500, 540) = 540; at zoom 2 it gives 1000.
    return std::min(kTree_map_max_height, std::max(root_size / 1000000.0 * zoom, 0.9 * view_height));
}

bool Tree_map_zoom_allowed(double view_height, double content_height, double root_size, double zoom) {
    if (view_height / 2 > content_height) return false;
    return root_size / 1000000.0 * zoom <= kTree_map_max_height;
}

const Tree_map_box& Tree_map::Box(int64_t node) const {
    static const Tree_map_box kNone;
    // An index out of range gets a shared empty box. A reference into boxes can dangle once Layout
    // resizes the vector.
    return node >= 0 && static_cast<size_t>(node) < boxes.size() ? boxes[static_cast<size_t>(node)] : kNone;
}

void Tree_map::Clear() {
    std::fill(boxes.begin(), boxes.end(), Tree_map_box());
    laid_out.clear();
}

void Tree_map::Layout(const Tree_dir_nodes& nodes, double zoom, const Tree_map_box& v, const Draw& draw) {
    laid_out.clear();
    if (nodes.Count() == 0) return;
    boxes.resize(static_cast<size_t>(nodes.Count()));
    Tree_map_box& root = boxes[0];
    root = {4, 2, kTree_map_column, Root_height(nodes[0].Tree_size, zoom, v.height)};
    content_width = kTree_map_column;
    content_height = root.Bottom();
    laid_out.push_back(0);
    Lay_children(nodes, 0, 0, v, draw);
    // The recursion appends depth first; sorting puts the nodes in index order, which is the order
    // Hover tries them in.
    std::sort(laid_out.begin(), laid_out.end());
}

// A box is drawn when its left or right edge lies in the view's horizontal
// range; its children are laid out from its own box whether drawn or not.
void Tree_map::Lay_children(const Tree_dir_nodes& nodes, int64_t node, int64_t depth, const Tree_map_box& v,
                            const Draw& draw) {
    const Tree_map_box r = boxes[static_cast<size_t>(node)];
    const bool seen = (r.left >= v.left && r.left <= v.Right()) || (r.Right() >= v.left && r.Right() <= v.Right());
    if (seen && draw) draw(node, depth, r);
    const double x = r.Right();
    if (x >= v.Right()) return;
    double y = r.top;
    for (int64_t c : nodes[node].Children) {
        // In a parent 200 high, 25 percent gives 50, while 0.2 percent gives 0.4 and is raised to
        // 1. Raised boxes can make the children together taller than their parent.
        const double h = std::max(1.0, nodes[c].Percent * r.height / 100.0);
        boxes[static_cast<size_t>(c)] = {x, y, kTree_map_column, h};
        laid_out.push_back(c);
        content_width = std::max(content_width, x + kTree_map_column);
        content_height = std::max(content_height, y + h);
        Lay_children(nodes, c, depth + 1, v, draw);
        y += h;
        // Tested after the box is placed, so a sibling crossing the bottom edge is still laid out.
        // Siblings above the view are placed too, because y must add up their heights.
        if (y >= v.Bottom()) break;
    }
}

int64_t Tree_map::Hover(const Tree_map_box& v, double px, double py) const {
    int64_t best = -1;
    double best_distance = 0;
    for (int64_t n : laid_out) {
        const Tree_map_box& r = boxes[static_cast<size_t>(n)];
        const bool overlaps = r.left <= v.Right() && r.Right() >= v.left && r.top <= v.Bottom() && r.Bottom() >= v.top;
        if (!overlaps || px < r.left - 1 || px > r.Right() + 1) continue;
        const double d = std::hypot(px - (r.left + r.width / 2), py - (r.top + r.height / 2));
        // A hit inside the box ends the search at once. Boxes of height 2 or less have no inside
        // after the one-point shrink and can win only by distance.
        if (r.height > 2 && px >= r.left + 1 && px <= r.Right() - 1 && py >= r.top + 1 && py <= r.Bottom() - 1)
            return n;
        if (best < 0) {
            if (d < std::max(15.0, 0.55 * r.height)) {
                best = n;
                best_distance = d;
            }
        } else if (d < best_distance) {
            best = n;
            best_distance = d;
        }
    }
    return best;
}
