// The geometry of the folder tree map, apart from any window: each level of
// a tree is a column 20 points wide right of its parent's, and each box is as
// tall as its share of its parent (at least 1 point). Only what can be seen
// is laid out: columns that start right of the view and siblings that start
// below it are left out. Boxes are reals: shares below a point add up.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "base/files/tree_dir.h"

struct Tree_map_box {
    double left = 0, top = 0, width = 0, height = 0;
    double Right() const { return left + width; }
    double Bottom() const { return top + height; }
    bool Empty() const { return width <= 0 && height <= 0; }
};

inline constexpr double kTree_map_column = 20;
inline constexpr double kTree_map_max_height = 100000000;

class Tree_map {
public:
    // Called for each box in the horizontal range of the view, parents first.
    using Draw = std::function<void(int64_t node, int64_t depth, const Tree_map_box& box)>;

    // The root's height: its size in megabytes times the zoom, at least 0.9 of
    // the view's height, at most 100,000,000 points.
    static double Root_height(double root_size, double zoom, double view_height);
    // Lays out the root at (4, 2) and the visible part below it in the view
    // `v` (content coordinates); content_width and content_height are the
    // greatest right and bottom edges laid out.
    void Layout(const Tree_dir_nodes& nodes, double zoom, const Tree_map_box& v, const Draw& draw);
    // Every box emptied (a zoom changes them all).
    void Clear();
    // The node under the content point p: the box holding p (shrunk by a
    // point, when taller than 2), else the nearest centre within
    // max(15, 0.55 x its height) among boxes that overlap the view and whose
    // column holds p.x (a point either side); -1 for none. Only the boxes of
    // the last layout count.
    int64_t Hover(const Tree_map_box& v, double px, double py) const;
    const Tree_map_box& Box(int64_t node) const;

    std::vector<Tree_map_box> boxes;  // by node
    std::vector<int64_t> laid_out;    // the nodes of the last layout, ascending
    double content_width = 0, content_height = 0;

private:
    void Lay_children(const Tree_dir_nodes& nodes, int64_t node, int64_t depth, const Tree_map_box& v,
                      const Draw& draw);
};

// Whether a zoom to `zoom` is allowed: refused before anything was laid out
// (half the view taller than the content) and when the root would pass the
// greatest height.
bool Tree_map_zoom_allowed(double view_height, double content_height, double root_size, double zoom);
