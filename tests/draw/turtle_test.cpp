// The turtle interpreter on a recording pen: what each program draws, in
// canvas points. A box of 102 x 102 maps percent p to the point 1 + p.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "draw/turtle.h"

namespace {

// Runs short turtle programs on a pen that stores every call as text, then compares those texts
// with the expected points. Most tests go through Draw, which runs a fill pass and a line pass
// from equal starting states, so fills and lines can be checked apart. Tests about headings,
// wrapping and depth call Turtle_run on a state of their own, because they carry that state from
// one program to the next or change it first.
std::string Pt(const St_point& p) {
    char b[64];
    std::snprintf(b, sizeof b, "(%g,%g)", std::round(p.x * 100) / 100, std::round(p.y * 100) / 100);
    return b;
}

struct Recording_pen : Turtle_pen {
    std::vector<std::string> lines, fills;
    // Unrounded ends of the same strokes, for checks that need a tolerance instead of the two
    // decimals kept in the texts.
    std::vector<std::pair<St_point, St_point>> segments;
    void Line(const St_point& a, const St_point& b) override {
        lines.push_back(Pt(a) + Pt(b));
        segments.emplace_back(a, b);
    }
    void Fill_triangle(const St_point& a, const St_point& b, const St_point& c, int64_t color) override {
        fills.push_back(Pt(a) + Pt(b) + Pt(c) + "#" + std::to_string(color));
    }
};

// Each side loses one point at both ends, so 102 leaves 100 points for 100 percent. Zero parts
// makes the whole width one part. The fill color 7 is what shows up as "#7" in the fill texts.
Turtle_state Start(double width = 102, double height = 102, int64_t parts = 0) {
    Turtle_state s;
    s.Box.width = width;
    s.Box.height = height;
    s.Part_count = parts;
    s.Fill_color = 7;
    return s;
}

// Both passes, as Turtle_draw runs them; the state after the line pass.
Turtle_state Draw(Recording_pen& pen, std::string_view program, Turtle_state start = Start()) {
    // Exactness belongs to the whole program, so it is found once and given to both passes.
    // Without it a diagonal 10 goes 10 across and 10 down; with it the stroke itself is 10 long.
    const bool exact = Turtle_is_exact(program);
    Turtle_state fill = start;
    fill.Fill_pass = true;
    Turtle_run(pen, fill, program, exact);
    Turtle_run(pen, start, program, exact);
    return start;
}

std::string Joined(const std::vector<std::string>& v) {
    std::string s;
    for (const auto& e : v) s += (s.empty() ? "" : " ") + e;
    return s;
}

}  // namespace

TEST(Turtle, ChevronOutlineAndFanFromTheFillStart) {
    Recording_pen pen;
    // F comes after the first stroke, so the fan starts at (31,51) and not at the outline's first
    // corner. The five strokes after it give five triangles, the first of them flat because its
    // first two corners coincide.
    Draw(pen, "20L40 BLD30F LL30L20 BR30 RR30BR20");
    EXPECT_EQ(Joined(pen.lines),
              "(61,21)(31,51) (31,51)(61,81) (61,81)(81,81) (81,81)(51,51) (51,51)(81,21) (81,21)(61,21)");
    EXPECT_EQ(Joined(pen.fills),
              "(31,51)(31,51)(61,81)#7 (31,51)(61,81)(81,81)#7 (31,51)(81,81)(51,51)#7 "
              "(31,51)(51,51)(81,21)#7 (31,51)(81,21)(61,21)#7");
}

TEST(Turtle, PlusAndCrossInTwoParts) {
    // Two parts 100 points wide each: part percent x lands at 1 + x.
    Recording_pen pen;
    // G brings back both the place and the heading kept by S, so each arm leaves from the same
    // center. After the plus, U40 goes from x 80 to 120, which is 20 percent into the second part.
    Draw(pen, "20R30LLD30SLL30GRR30     G30U40 LL30BLD30S30 GLL30GRR30", Start(202, 102, 2));
    EXPECT_EQ(Joined(pen.lines),
              "(21,51)(51,51) (51,51)(51,21) (51,51)(51,81) (51,51)(81,51) "
              "(121,21)(151,51) (151,51)(181,81) (151,51)(181,21) (151,51)(121,81)");
    EXPECT_TRUE(pen.fills.empty());
}

TEST(Turtle, GearClosesAfterFortyEightStrokes) {
    Recording_pen pen;
    Draw(pen, "25 45A 30 D(5 RR10 75A 5 75A 10RR)12");
    // The body draws four strokes and turns 90 - 75 - 75 + 90 = 30 degrees, so twelve runs give 48
    // strokes and one full turn.
    ASSERT_EQ(pen.segments.size(), 48u);
    EXPECT_EQ(Pt(pen.segments.front().first), "(48.68,18.68)");  // exact: 25 at 45 degrees is 17.68
    EXPECT_NEAR(pen.segments.back().second.x, pen.segments.front().first.x, 1e-9);
    EXPECT_NEAR(pen.segments.back().second.y, pen.segments.front().first.y, 1e-9);
    for (size_t i = 1; i < pen.segments.size(); ++i)
        EXPECT_EQ(Pt(pen.segments[i].first), Pt(pen.segments[i - 1].second)) << "stroke " << i;
}

TEST(Turtle, PauseBarsRepeatTheBody) {
    Recording_pen pen;
    Draw(pen, "15L15(DF10RR70RR10RR70RRUN 30)2");
    EXPECT_EQ(Joined(pen.lines),
              "(31,16)(41,16) (41,16)(41,86) (41,86)(31,86) (31,86)(31,16) "
              "(61,16)(71,16) (71,16)(71,86) (71,86)(61,86) (61,86)(61,16)");
    // Four strokes in each of two bars. N ends the fill before the pen-up move of 30, which would
    // otherwise add a triangle, and F in the second run starts a new fan at (61,16), so entry 5 is
    // that bar's second triangle.
    ASSERT_EQ(pen.fills.size(), 8u);
    EXPECT_EQ(pen.fills[5], "(61,16)(71,16)(71,86)#7");
}

TEST(Turtle, CornerCross) {
    Recording_pen pen;
    // B turns by 180 degrees: from heading 45, BR gives 270 and the move goes straight up to
    // (90,10); the next BR gives 135, down to the left.
    Draw(pen, "10D80UBR80BRD80");
    EXPECT_EQ(Joined(pen.lines), "(11,11)(91,91) (91,11)(11,91)");
}

TEST(Turtle, SmallProgramsTable) {
    struct Case {
        const char* name;
        const char* program;
        const char* lines;
        double x, y;  // where the turtle stands after the line pass (part percent)
    };
    const Case cases[] = {
        {"empty", "", "", 0, 0},
        {"pen up moves", "10", "", 10, 10},
        {"diagonal", "D10", "(1,1)(11,11)", 10, 10},
        {"comment hides a turn", "[R]D10", "(1,1)(11,11)", 10, 10},
        {"comment hides the pen", "[D]10", "", 10, 10},
        {"exact turn by C", "D45C10", "(1,1)(1,11)", 0, 10},
        {"number before C turns", "D10 C", "", 0, 0},
        {"three repetitions", "(D10R)3", "(1,1)(11,11) (11,11)(11,21) (11,21)(1,31)", 0, 30},
        {"count one", "(D10R)1", "(1,1)(11,11)", 10, 10},
        {"count zero", "(D10R)0", "(1,1)(11,11)", 10, 10},
        {"blank before the count", "(D10R) 3", "(1,1)(11,11) (11,11)(11,21) (11,21)(1,31)", 0, 30},
        {"count after other commands", "(D10)U5",
         "(1,1)(11,11) (11,11)(21,21) (21,21)(31,31) (31,31)(41,41) (41,41)(51,51)", 50, 50},
        {"go back keeps the pen", "SD10G10", "(1,1)(11,11) (1,1)(11,11)", 10, 10},
        {"unmatched close", "D10)3", "(1,1)(11,11)", 10, 10},
        {"unclosed comment", "D10[R10", "(1,1)(11,11)", 10, 10},
        {"lower case is not a command", "d10", "", 10, 10},
        {"other characters ignored", "D\"x\n1\xc3\xa9", "(1,1)(2,2)", 1, 1},
    };
    for (const Case& c : cases) {
        Recording_pen pen;
        const Turtle_state end = Draw(pen, c.program);
        EXPECT_EQ(Joined(pen.lines), c.lines) << c.name;
        // The end position also catches moves that draw nothing, such as a number wrongly taken as
        // a step when it is a count or an angle.
        EXPECT_NEAR(end.X, c.x, 1e-9) << c.name;
        EXPECT_NEAR(end.Y, c.y, 1e-9) << c.name;
    }
}

TEST(Turtle, StepsAlongXShrinkWithTheParts) {
    Recording_pen pen;
    Draw(pen, "D10", Start(52, 102, 2));
    EXPECT_EQ(Joined(pen.lines), "(1,1)(3.5,11)");  // 1 + 50 x 5 / 100
}

TEST(Turtle, FillWithThePenUpPaintsNoLines) {
    Recording_pen pen;
    Draw(pen, "F10R10");
    EXPECT_TRUE(pen.lines.empty());
    EXPECT_EQ(Joined(pen.fills), "(1,1)(1,1)(11,11)#7 (1,1)(11,11)(11,21)#7");
}

TEST(Turtle, NegativeHeadingKeepsItsSignThroughR) {
    Recording_pen pen;
    Turtle_state s = Start();
    s.Heading = -75;
    Turtle_run(pen, s, "R", false);
    // -75 + 45 stays -30 and is not brought into 0 to 359.
    EXPECT_EQ(s.Heading, -30);
    Turtle_run(pen, s, "120A", true);
    EXPECT_EQ(s.Heading, -150);
}

TEST(Turtle, HugeNumbersWrapWithoutOverflow) {
    Recording_pen pen;
    Turtle_state s = Start();
    // 2^64 + 5 wraps to 5; the heading wraps past the 64-bit limit too.
    Turtle_run(pen, s, "18446744073709551621C", true);
    EXPECT_EQ(s.Heading, 50);
    s.Heading = INT64_MAX;
    Turtle_run(pen, s, "1C", true);
    // C adds without reducing, so the heading wraps to the lowest value; R then adds 45 and
    // reduces by 360, keeping the negative sign.
    EXPECT_EQ(s.Heading, INT64_MIN);
    Turtle_run(pen, s, "R", true);
    EXPECT_EQ(s.Heading, (INT64_MIN + 45) % 360);
    Turtle_run(pen, s, "D9223372036854775807", false);
    ASSERT_EQ(pen.segments.size(), 1u);
}

TEST(Turtle, MatchOpenSkipsNestedPairsAndComments) {
    struct Case {
        const char* text;
        int64_t close, open;
    };
    const Case cases[] = {
        {"(D10)3", 4, 0}, {"((A)B)", 5, 0}, {"((A)B)", 3, 1}, {"D)", 1, 1},
        {"([)]D)", 5, 0}, {"[(]D)", 4, 4},
        {"(x])", 3, 3},  // read backward, a stray "]" opens a comment that hides the "("
    };
    // The search goes backward from the given ")". Without a partner it returns the position it
    // was given, as in "D)".
    for (const Case& c : cases) EXPECT_EQ(Turtle_match_open(c.text, c.close), c.open) << c.text << " @" << c.close;
}

TEST(Turtle, NestedRepetitionsRunInsideTheBody) {
    Recording_pen pen;
    Draw(pen, "D((1)2R)2");
    // Inner body twice, turn, then the outer body once more (inner twice again).
    EXPECT_EQ(pen.lines.size(), 4u);
}

TEST(Turtle, NestedRunsCountTowardTheDepthLimit) {
    // Reaching the limit by nesting alone takes 2^128 runs, so the test
    // starts close to it, as if deep inside other guarded calls.
    Recording_pen pen;
    Turtle_state s = Start();
    const int before = Error_log_count();
    const int32_t saved = Call_depth();
    // Leaves room for two more levels, fewer than the four nested pairs need. Unstopped, they
    // would draw 2 x 2 x 2 x 2 = 16 strokes.
    Call_depth() = kMax_call_depth - 2;
    EXPECT_THROW(Turtle_run(pen, s, "D((((1)2)2)2)2", false), TooDeepRecursionException);
    // The depth counter outlives this test, so it must go back before later tests make guarded
    // calls.
    Call_depth() = saved;
    EXPECT_GT(Error_log_count(), before);
    EXPECT_LT(pen.lines.size(), 16u);
}

TEST(Turtle, QuarterTurnsAreExact) {
    // Compared for equality because a plain cosine of a rounded pi / 2 gives a tiny nonzero value,
    // which would tilt upright strokes.
    EXPECT_EQ(Cos_degrees(90), 0.0);
    EXPECT_EQ(Sin_degrees(-90), -1.0);
    EXPECT_EQ(Cos_degrees(720), 1.0);
    EXPECT_NEAR(Cos_degrees(60), 0.5, 1e-15);
    EXPECT_NEAR(Sin_degrees(-330), 0.5, 1e-15);
}
