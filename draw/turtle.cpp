#include "draw/turtle.h"

#include <cmath>
#include <numbers>

namespace {

// Heading and number arithmetic wraps in 64 bits instead of overflowing.
int64_t Wrap_add(int64_t a, int64_t b) {
    return static_cast<int64_t>(static_cast<uint64_t>(a) + static_cast<uint64_t>(b));
}
int64_t Wrap_sub(int64_t a, int64_t b) {
    return static_cast<int64_t>(static_cast<uint64_t>(a) - static_cast<uint64_t>(b));
}

bool Is_digit(char c) { return c >= '0' && c <= '9'; }

// The first character after `from` that is not a blank or control character.
char Next_visible(std::string_view text, size_t from) {
    while (from < text.size() && static_cast<unsigned char>(text[from]) < 33) ++from;
    return from < text.size() ? text[from] : '\0';
}

// The last ")" before the index (the one a count after it repeats).
int64_t Last_close_before(std::string_view text, size_t before) {
    const size_t at = text.rfind(')', before == 0 ? std::string_view::npos : before - 1);
    return before == 0 || at == std::string_view::npos ? -1 : static_cast<int64_t>(at);
}

// What a run keeps of its own; a nested run starts afresh.
struct Run_flags {
    bool comment = false;
    bool repeat = false;
};

void Repeat_body(Turtle_pen& pen, Turtle_state& state, std::string_view text, size_t number_start, int64_t count,
                 bool exact) {
    const int64_t close = Last_close_before(text, number_start);
    if (close < 0) return;
    const int64_t open = Turtle_match_open(text, close);
    if (open >= close - 1) return;  // an empty body adds nothing, however often
    const std::string_view body = text.substr(static_cast<size_t>(open) + 1, static_cast<size_t>(close - open - 1));
    // The body ran once on the way to the ")".
    for (int64_t k = 1; k < count; ++k) Turtle_run(pen, state, body, exact);
}

}  // namespace

double Cos_degrees(int64_t degrees) {
    // Reduced first: only the value modulo 360 matters, and a whole quarter
    // turn then gives an exact 0 or 1 rather than a rounding residue.
    const int64_t d = (degrees % 360 + 360) % 360;
    switch (d) {
        case 0: return 1;
        case 90: case 270: return 0;
        case 180: return -1;
        default: return std::cos(std::numbers::pi * static_cast<double>(d) / 180.0);
    }
}

double Sin_degrees(int64_t degrees) {
    const int64_t d = (degrees % 360 + 360) % 360;
    switch (d) {
        case 0: case 180: return 0;
        case 90: return 1;
        case 270: return -1;
        default: return std::sin(std::numbers::pi * static_cast<double>(d) / 180.0);
    }
}

bool Turtle_is_exact(std::string_view program) {
    return program.find('C') != std::string_view::npos || program.find('A') != std::string_view::npos;
}

St_point Turtle_device_point(const Turtle_state& state, double x, double y) {
    St_point p;
    p.x = state.Box.x + 1 + (state.Box.width - 2) * x / 100.0;
    p.y = state.Box.y + 1 + (state.Box.height - 2) * y / 100.0;
    return p;
}

int64_t Turtle_match_open(std::string_view text, int64_t close) {
    if (close < 0 || close >= static_cast<int64_t>(text.size())) return close;
    int64_t depth = 0;
    bool comment = false;  // seen backward: "]" opens it, "[" closes it
    for (int64_t i = close - 1; i >= 0; --i) {
        const char c = text[static_cast<size_t>(i)];
        if (comment) {
            if (c == '[') comment = false;
            continue;
        }
        if (c == ']') comment = true;
        else if (c == ')') ++depth;
        else if (c == '(' && --depth < 0) return i;
    }
    return close;
}

void Turtle_move(Turtle_pen& pen, Turtle_state& st, bool exact, int64_t distance) {
    const double factor = st.Part_count > 1 ? 1.0 / static_cast<double>(st.Part_count) : 1.0;
    const double d = static_cast<double>(distance);
    const double c = Cos_degrees(st.Heading), s = Sin_degrees(st.Heading);
    double x2 = st.X, y2 = st.Y;
    if (exact) {
        x2 += c * d * factor;
        y2 += s * d;
    } else {
        // Sign mode: a diagonal step goes the full distance along both axes.
        if (std::fabs(c) >= 1e-11) x2 += (c > 0 ? 1 : -1) * d * factor;
        if (std::fabs(s) >= 1e-11) y2 += (s > 0 ? 1 : -1) * d;
    }
    if (st.Fill_pass) {
        if (st.Fill_on)
            pen.Fill_triangle(Turtle_device_point(st, st.Fill_start.x, st.Fill_start.y),
                              Turtle_device_point(st, st.X, st.Y), Turtle_device_point(st, x2, y2), st.Fill_color);
    } else if (st.Pen_down) {
        pen.Line(Turtle_device_point(st, st.X, st.Y), Turtle_device_point(st, x2, y2));
    }
    st.X = x2;
    st.Y = y2;
}

void Turtle_run(Turtle_pen& pen, Turtle_state& st, std::string_view text, bool exact) {
    Guarded_proc([&] {
        Run_flags run;
        uint64_t number = 0;  // wraps: a runaway count never overflows
        size_t number_start = 0;
        for (size_t i = 0; i < text.size(); ++i) {
            const char ch = text[i];
            if (run.comment) {
                if (ch == ']') run.comment = false;
                continue;
            }
            if (Is_digit(ch)) {
                if (i == 0 || !Is_digit(text[i - 1])) number_start = i;
                number = number * 10 + static_cast<uint64_t>(ch - '0');
                if (i + 1 < text.size() && Is_digit(text[i + 1])) continue;
                const auto n = static_cast<int64_t>(number);
                number = 0;
                const char after = Next_visible(text, i + 1);
                if (after == 'C') {
                    st.Heading = Wrap_add(st.Heading, n);
                } else if (after == 'A') {
                    st.Heading = Wrap_sub(st.Heading, n);
                } else if (run.repeat) {
                    run.repeat = false;
                    Repeat_body(pen, st, text, number_start, n, exact);
                } else {
                    Turtle_move(pen, st, exact, n);
                }
                continue;
            }
            switch (ch) {
                // "%" keeps the dividend's sign: a heading made negative by
                // "A" stays negative (-75 then "R" gives -30).
                case 'R': st.Heading = Wrap_add(st.Heading, 45) % 360; break;
                case 'L': st.Heading = Wrap_add(Wrap_sub(st.Heading, 45), 360) % 360; break;
                case 'B': st.Heading = Wrap_add(st.Heading, 180) % 360; break;
                case 'D': st.Pen_down = true; break;
                case 'U': st.Pen_down = false; break;
                case 'S':
                    st.Saved_x = st.X;
                    st.Saved_y = st.Y;
                    st.Saved_heading = st.Heading;
                    break;
                case 'G':
                    st.X = st.Saved_x;
                    st.Y = st.Saved_y;
                    st.Heading = st.Saved_heading;
                    break;
                case 'F':
                    st.Fill_on = true;
                    st.Fill_start.x = st.X;
                    st.Fill_start.y = st.Y;
                    break;
                case 'N': st.Fill_on = false; break;
                case '[': run.comment = true; break;
                case ']': run.comment = false; break;
                case ')': run.repeat = true; break;
                default: break;  // blanks, "(", a lone "A" or "C", anything else
            }
        }
    });
}
