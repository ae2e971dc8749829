#include "gui/native/drawing_scroll.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double kMax_int32 = 2147483647.0;

// Truncated towards zero and kept within what a bar can hold.
int64_t Whole(double v) {
    if (!std::isfinite(v)) return 0;
    return static_cast<int64_t>(std::clamp(std::trunc(v), -kMax_int32, kMax_int32));
}

// The scale comes from the content in points, but the bars count pixels, which
// at more than 72 dpi can still pass 32 bits: the top position is held below
// the largest maximum a bar takes.
int64_t Top(double content, double scale) {
    return std::clamp<int64_t>(Whole(content / scale), 0, static_cast<int64_t>(kMax_int32) - 1);
}

}  // namespace

double Scroll_scale(double content_points) {
    return content_points <= kMax_int32 ? 1.0 : (content_points - 1) / kMax_int32;
}

Scroll_range Vertical_range(double panel_height, double content_height, double scale) {
    Scroll_range r;
    int64_t page = Whole(panel_height / scale);
    const int64_t max = Top(content_height, scale);
    if (max < page) page = max;
    r.maximum = max + 1;
    r.page = page;
    r.enabled = page < max;
    return r;
}

double Lines_content_height(double panel_height, double content_height, double line_step) {
    if (!(line_step > 0) || content_height <= panel_height) return content_height;
    return content_height + std::fmod(panel_height, line_step);
}

Scroll_range Horizontal_range(double panel_width, double content_width, double scale) {
    Scroll_range r;
    const double p = std::min(panel_width, content_width);
    const int64_t page = p > 0 ? Whole(p / scale) : 1;
    const int64_t max = Top(content_width, scale);
    r.maximum = max + 1;
    r.page = page;
    r.enabled = page < max;
    return r;
}

double Scroll_pixels(int64_t position, double scale) {
    return scale > 1 ? static_cast<double>(position) * scale : static_cast<double>(position);
}

int64_t Scroll_position_of(double pixels, double scale) {
    const double v = std::nearbyint(pixels / scale);
    return std::isfinite(v) ? static_cast<int64_t>(std::clamp(v, -kMax_int32, kMax_int32)) : 0;
}
