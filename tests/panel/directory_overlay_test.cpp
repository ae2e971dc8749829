// The folder view's overlay, recorded call by call: the empty-folder text,
// the sort arrow, markers and pills, the top and end dashes, the name hint,
// the side area's preview choice, and folder covers.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "draw/bitmap.h"
#include "base/system/sysinfo.h"
#include "gui/native/clipboard.h"
#include "gui/native/qx9_form.h"
#include "listing/cached_dir.h"
#include "listing/scan_cat.h"
#include "panel/panel_drawing.h"
#include "tests/common/temp_dir.h"
#include "tests/common/unprivileged.h"
#include "tests/panel/panel_form.h"
#include "tests/common/wait.h"

// Checks the folder view and its open-with bar by their drawing calls, not by pixels: a Recorder
// takes the place of the process-wide Panel_drawing and turns the calls made through it into Op
// records. View joins a form to a panel whose lists are filled by hand or read from a real folder.
// Its Paint sets the columns up, empties the record and repaints, so a test changes fields,
// paints, then reads the ops. Preview_view answers for the main window, giving out previewers and
// a process queue. The bar's tests write the associations file first and mostly call the bar's
// builder directly. The render tests switch back to real drawing and save pictures.
KX_DECLARE(Stand_in_preview)
KX_DECLARE(Preview_view)

namespace {

// One drawing call with the canvas state it ran with.
struct Op {
    char kind;  // 'R' rectangle, 'E' ellipse, 'L' line, 'P' polygon, 'T' text
    // Filled in for 'R' and 'E' alone. Tests that scan all ops by size, such as the search for
    // dashes 4 wide and 2 high, count on the other kinds keeping the default rectangle.
    Rect r;
    // For a line, a is where it starts and b where it ends. For a text, a is the position given to
    // Text_out and b stays unset.
    Point a, b;
    std::vector<Point> points;
    std::string text;
    int64_t pen = 0, fill = 0, pen_style = 0, fill_style = 0;
    double pen_width = 0, font_size = 0;
    bool bold = false, italic = false;
};

// Lives on the stack for as long as calls are to be recorded. Construction puts it in place and
// destruction puts the former Panel_drawing back, so recorders may follow each other or nest, as
// long as they end in reverse order.
struct Recorder : Panel_drawing {
    std::vector<Op> ops;
    // Installs this object and keeps what Set hands back for the destructor. Members are built in
    // the order they are declared, so ops already exists by the time a call can arrive.
    Panel_drawing* old = Panel_drawing::Set(this);
    ~Recorder() override { Panel_drawing::Set(old); }

    // Copies the pen, brush and font now, because the canvas is changed again before the next
    // call. The reference points into ops and is good only until the next push_back, so callers
    // fill in their own fields at once.
    Op& Add(C_Canvas& c, char kind) {
        Op o;
        o.kind = kind;
        o.pen = c.Pen_color;
        o.fill = c.Fill_color;
        o.pen_style = c.Pen_style;
        o.fill_style = c.Fill_style;
        o.pen_width = c.Pen_width;
        o.font_size = c.Font->Size;
        o.bold = c.Font->Bold != 0;
        o.italic = c.Font->Italic != 0;
        ops.push_back(o);
        return ops.back();
    }
    // These overrides record and draw nothing, and they do not pass the call on to the former
    // Panel_drawing. While a Recorder is installed, whatever the view draws through Panel_drawing
    // leaves the canvas unpainted.
    void Rectangle(C_Canvas& c, const Rect& r) override { Add(c, 'R').r = r; }
    void Ellipse(C_Canvas& c, const Rect& r) override { Add(c, 'E').r = r; }
    void Line(C_Canvas& c, const Point& from, const Point& to) override {
        Op& o = Add(c, 'L');
        o.a = from;
        o.b = to;
    }
    void Polygon(C_Canvas& c, const DynARec<Point>& points) override {
        Op& o = Add(c, 'P');
        for (const Point& p : points) o.points.push_back(p);
    }
    void Text_out(C_Canvas& c, const Point& at, const Str& text) override {
        Op& o = Add(c, 'T');
        o.a = at;
        o.text = std::string(text.View());
    }
    // Returns copies in drawing order, so an index tells which call came first, and the result
    // outlives the next Paint, which empties ops.
    std::vector<Op> Of(char kind) const {
        std::vector<Op> out;
        for (const Op& o : ops)
            if (o.kind == kind) out.push_back(o);
        return out;
    }
    // Finds the first text that equals t as a whole, not as a part. The pointer leads into ops:
    // read it before the next Paint clears the record.
    const Op* Text(const std::string& t) const {
        for (const Op& o : ops)
            if (o.kind == 'T' && o.text == t) return &o;
        return nullptr;
    }
    // The 4 x 2 dashes at this top.
    int Dashes_at(double y) const {
        // Compares doubles exactly, so the caller must build y from the same line height the view
        // drew with, for example rh - 2 for the dashes at the top.
        int n = 0;
        for (const Op& o : ops) n += o.kind == 'R' && o.r.width == 4 && o.r.height == 2 && o.r.y == y;
        return n;
    }
};

}  // namespace

// A stand-in previewer that remembers its paints.
class Stand_in_preview : public C_Preview {
    KX_CLASS(Stand_in_preview)
public:
    // Counts for one object. Window_preview_for makes a new previewer at each request, so a value
    // of 1 after a paint means that this very object was shown, and painted once.
    int paints = 0;
    void Paint(const Ref<C_Canvas>& canvas, const St_rect& area) override {
        KX_NULL_RETURN();
        ++paints;
        canvas->Fill_color = Color_value(0xFF4080C0);
        canvas->Rectangle(Rect_inflate(area, -6, -6));
        canvas->Text_out(Point_make(area.x + 10, area.y + 10), Path_name(Path));
    }
};

// A folder view whose main-window previewers are stand-ins for every path.
class Preview_view : public C_Directory {
    KX_CLASS(Preview_view)
public:
    std::vector<std::string> asked;  // paths given to Window_preview_for, in order
    Ref<C_Process_queue> queue;      // the window's programs, made on the first launch
    // With make false, and before anything made the queue, the answer is a null reference. After
    // that the same queue comes back each time, so a test can put programs into it first and let
    // the bar find them later.
    Ref<C_Process_queue> Window_process_queue(bool make) override {
        KX_NULL_RETURN(Ref<C_Process_queue>());
        if (make && queue.Is_null()) queue = Make<C_Process_queue>();
        return queue;
    }
    // Nothing is ever found in the cache, so the view has to go on to Window_preview_for, and the
    // paths in asked show which item it chose.
    Ref<C_Preview> Window_cached_preview(const Str&) override {
        KX_NULL_RETURN(Ref<C_Preview>());
        return Ref<C_Preview>();
    }
    // Notes the path before deciding, so a refused request is counted too. A video shows this:
    // "clip.avi" is noted and gets null, and the picture tried next becomes the second entry.
    Ref<C_Preview> Window_preview_for(const Str& path, const St_rect& rect) override {
        KX_NULL_RETURN(Ref<C_Preview>());
        asked.emplace_back(path.View());
        if (Path_ext(path).View() == std::string_view(".avi")) return Ref<C_Preview>();  // no preview of its own
        Ref<Stand_in_preview> p = Make<Stand_in_preview>();
        p->Path = path;
        p->Rect = rect;
        return p;
    }
};

KX_DEFINE(Stand_in_preview)
KX_DEFINE(Preview_view)

namespace {

// Owns the form and the panel shown in it. The panel is held by its base type; a cast to
// Preview_view is valid only when the view was built with preview_view set.
struct View {
    Ref<Panel_form> form;
    Ref<C_Directory> d;
    // The path must end with a slash, as tests and the view's full names are made by putting the
    // item's name straight after it.
    View(double width, double height, bool preview_view = false, const std::string& path = Test_home() + "/ov/") {
        form = Make_panel_form(width, height);
        if (preview_view) {
            Ref<Preview_view> v = Make<Preview_view>();
            v->Content_mode = 1;
            v->Path = Str(path);
            v->Table = form->table;
            v->Last_own_change_time = Date_time_now();
            // The form and d refer to the same object, so fields a test sets through d are those
            // the form paints.
            form->panel = v;
            d = v;
        } else {
            d = Panel_on(form, path);
        }
        // Tests read Line_height right after construction and work out their expected places from
        // it, before the first Paint has run.
        d->Setup_columns();  // the line height settles
    }
    C_Paint_table& t() { return *form->table; }
    // Puts an item straight into the lists without a file on disk. Names and Items run in
    // parallel, and Visible holds indexes into them. The item is visible at once, whatever its
    // attributes or the filters say.
    void Add(const std::string& name, int64_t attributes = 0) {
        File_info_rec r;
        r.attributes = attributes;
        // Has to come before the name is appended: the count is then the new item's index. The
        // first item gets 0, the second 1; after the append each would point one too far.
        d->Visible.Append(d->Names.Count());
        d->Names.Append(Str(name));
        d->Items.Append(r);
    }
    // Columns and lines set, then one paint of the table whose overlay is recorded.
    void Paint(Recorder& rec) {
        d->Setup_columns();
        form->overlay = true;
        // Emptied after the columns are set up and just before the repaint, so the record holds
        // this paint alone. A Recorder can thus serve several paints, but pointers got from Text
        // earlier are dead from here on.
        rec.ops.clear();
        form->table->Invalidate();
        // Invalidate merely marks the table as due for painting; the paint itself happens while
        // the messages are handled, so ops is filled only after this call.
        form->Process_messages();
    }
    // Gives the row on screen, not the item's index in Names: it searches through Visible. The
    // result is -1 for an unknown name and also for an item that a filter has taken out of view.
    int64_t Row_of(const std::string& name) {
        for (int64_t r = 0; r < d->Visible.Count(); ++r)
            if (d->Names.Get(d->Visible.Get(r)) == Str(name)) return r;
        return -1;
    }
};

}  // namespace

TEST(Directory_overlay, Empty_folder_text_waits_for_the_listing_and_shows_its_error) {
    View v(400, 200);
    // The error text is read from this object, so it must exist before the test sets Listing_error
    // on it further down.
    v.d->Cached = Make<C_Cached_dir>();
    Recorder rec;
    v.d->Listing_complete = false;
    v.Paint(rec);
    EXPECT_EQ(rec.Text("No items found"), nullptr);
    v.d->Listing_complete = true;
    v.Paint(rec);
    const Op* t = rec.Text("No items found");
    ASSERT_NE(t, nullptr);
    EXPECT_DOUBLE_EQ(t->a.y, v.t().Line_height());  // just below the header
    EXPECT_GT(t->a.x, 0);  // centred over the columns
    // Columns_width(4) covers columns 0 to 3. A text centred over them must begin left of their
    // middle, whatever its own width, so the check needs no font measures.
    EXPECT_LT(t->a.x, v.t().Columns_width(4) / 2);
    EXPECT_DOUBLE_EQ(t->font_size, 20);
    v.d->Cached->Listing_error = Str("Error: Permission denied");
    v.Paint(rec);
    EXPECT_EQ(rec.Text("No items found"), nullptr);
    EXPECT_NE(rec.Text("Error: Permission denied"), nullptr);
}

// Another user's private folder, listed by an ordinary user: the folder
// view's listing ends with the system's reason, which its empty row shows
// (painted above). The child draws nothing: a forked window layer would hang.
TEST(Directory_overlay, An_unreadable_folder_lists_the_systems_reason) {
    class Temp_dir d;
    Hand_over_tree(d.Path());
    const std::string locked = d / "private";
    ASSERT_EQ(mkdir(locked.c_str(), 0700), 0);  // the suite's user keeps it
    // The file makes a listing that got through visible: with an empty folder, a wrongly
    // successful read would also end with no names.
    d.Write("private/secret.txt", "x");
    // Comes after the file is written, since a folder with mode 0 takes no new files from its
    // ordinary owner either.
    if (geteuid() != 0) chmod(locked.c_str(), 0);  // not root: no other user to own it
    KX_RUN_UNPRIVILEGED([&]() -> std::string {
        // Set inside the child, so the setting ends with it and the tests that follow in the
        // parent still list as before.
        C_Scan_cat::Set_reference_listing(true);  // read here: a forked child has no worker threads
        const Ref<C_Directory> view = Make<C_Directory>();
        view->Content_mode = 1;
        view->Path = Str(locked + "/");
        view->Last_own_change_time = Date_time_now();
        Tick_until_complete(view);
        if (!view->Listing_complete) return "the listing never ended";
        if (view->Names.Count() != 0) return "names listed";
        // Taken from strerror instead of being spelled out, because the wording belongs to the
        // system's library and its language.
        const std::string want = "Error: " + std::string(std::strerror(EACCES));
        const std::string got = view->Cached.Is_null() ? std::string() : view->Cached->Listing_error.Text();
        return got == want ? "" : "the reason given: \"" + got + "\"";
    });
}

// The same as two ordinary users, each with its own groups: one keeps a
// private folder (chmod 700), the other opens it and reads the listing the
// program reads (its worker, not the reference listing).
TEST(Directory_overlay, Another_ordinary_users_private_folder_lists_the_systems_reason) {
    // Keeps the account names short and apart for test runs at the same time: process 1234567
    // gives the tag 34567 and the users kxo34567 and kxr34567.
    const std::string tag = std::to_string(getpid() % 100000);
    Throwaway_user owner("kxo" + tag), reader("kxr" + tag);
    // Making accounts needs rights the suite may not have. The test is then skipped with the
    // reason and does not count as failed.
    if (!owner.Made()) GTEST_SKIP() << owner.Why_not();
    if (!reader.Made()) GTEST_SKIP() << reader.Why_not();
    class Temp_dir d;
    Hand_over_tree(d.Path());
    // Lets the reader pass through the temporary folder, so that the refusal comes from "unread"
    // itself and not from its parent.
    chmod(d.Path().c_str(), 0755);
    const std::string locked = d / "unread";
    ASSERT_EQ(mkdir(locked.c_str(), 0700), 0);
    d.Write("unread/secret.txt", "x");
    // Ownership changes last, once the folder holds its file. The reader has another user and
    // group, so of mode 0700 it gets the bits for others, which are none.
    ASSERT_EQ(lchown(locked.c_str(), owner.Uid(), owner.Gid()), 0);
    ASSERT_EQ(lchown((locked + "/secret.txt").c_str(), owner.Uid(), owner.Gid()), 0);
    const Child_outcome outcome = Run_as_user("kxr" + tag, [&]() -> std::string {
        const Ref<C_Directory> view = Make<C_Directory>();
        view->Content_mode = 1;
        view->Path = Str(locked + "/");
        view->Last_own_change_time = Date_time_now();
        Tick_until_complete(view);
        if (!view->Listing_complete) return "the listing never ended";
        // It stays so over the view's next refreshes, and the status line
        // says it too (not a bare "Total: 0").
        for (int i = 0; i < 10; ++i) view->Refresh_tick();
        // Looks for the system's reason anywhere in the line, as the status line may put other
        // words around it. A failure returns the whole line, which is how the child's finding
        // reaches the parent.
        if (view->Status_text(false).View().find(std::strerror(EACCES)) == std::string_view::npos)
            return "the status line: \"" + view->Status_text(false).Text() + "\"";
        if (view->Names.Count() != 0) return "names listed";
        const std::string want = "Error: " + std::string(std::strerror(EACCES));
        const std::string got = view->Cached.Is_null() ? std::string() : view->Cached->Listing_error.Text();
        return got == want ? "" : "the reason given: \"" + got + "\"";
    });
    // Must be asked first: for a skipped run, failure holds the reason for skipping, and the
    // comparison below would report it as an error.
    if (outcome.skipped) GTEST_SKIP() << outcome.failure;
    EXPECT_EQ(outcome.failure, "");
}

TEST(Directory_overlay, Sort_arrow_side_and_direction_per_order) {
    View v(400, 200);
    v.Add("a.txt");
    const double rh = v.t().Line_height();
    // One row per sort order: whether an arrow is drawn, and at which end of its column. Size has
    // it at the left; name, extension and date have it at the right; the order by description
    // draws none.
    const struct {
        uint8_t order;
        bool descending;
        bool drawn;
        bool at_right;
    } cases[] = {{BY_NAME, false, true, true}, {BY_EXT, true, true, true},  {BY_SIZE, false, true, false},
                 {BY_DATE, true, true, true},  {BY_DESCR, false, false, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.order));
        v.d->Sort_order = c.order;
        v.d->Sort_descending = c.descending;
        Recorder rec;
        v.Paint(rec);
        const std::vector<Op> arrows = rec.Of('P');
        ASSERT_EQ(arrows.size(), c.drawn ? 1u : 0u);
        if (!c.drawn) continue;
        const Op& a = arrows[0];
        // The sort order doubles as the column's index. Columns_width(n) adds up the columns
        // before n, which is the left edge of column n.
        const double left = v.t().Columns_width(c.order), right = left + v.t().Columns.Get(c.order).Width;
        // The arrow sits in a square one line high at the column's end, a quarter of a line in.
        // With a line of 20 and a column from 100 to 200, it starts at 200 - 20 + 5 = 185 at the
        // right or at 105 at the left.
        const double x0 = (c.at_right ? right - rh : left) + rh / 4;
        // The smallest of the three is taken because the order of the points differs between the
        // two directions.
        const double min_x = std::min({a.points[0].x, a.points[1].x, a.points[2].x});
        EXPECT_DOUBLE_EQ(min_x, x0);
        // Descending points up: its tip is the first point, at the top.
        EXPECT_EQ(a.points[0].y < a.points[1].y, c.descending);
        // The colour's bytes run alpha, blue, green, red, so 0xFF0000FF is red, for descending,
        // and 0xFF00FF00 green, for ascending.
        EXPECT_EQ(a.fill, c.descending ? Color_value(0xFF0000FF) : Color_value(0xFF00FF00));
    }
}

TEST(Directory_overlay, Marker_and_pills_run_right_to_left_and_stay_away_while_dragging) {
    View v(400, 200);
    v.d->Options.Show_hidden = true;
    v.Add("plain.txt");
    v.Add("locked.txt", kAttr_read_only | kAttr_hidden);
    v.Add("Marked/", kAttr_hidden);
    for (const char* name : {"locked.txt", "Marked/", "plain.txt"}) v.d->Marker_names.Append(Str(name));
    // Runs in parallel with Marker_names: locked.txt has level 2, Marked/ 3 and plain.txt 1. The
    // names stand in another order than the rows, so a marker must be found by name and not by
    // row.
    for (int64_t level : {2, 3, 1}) v.d->Marker_levels.Append(level);
    Recorder rec;
    v.Paint(rec);
    const double rh = v.t().Line_height(), edge = v.t().Columns_width(1) - 1;
    // Per row: the marker circle at the column edge, then the pills leftwards.
    std::vector<Op> circles;
    // Keeps the ellipses nearly as high as the line, which are the marker circles; lower ones
    // belong to other shapes in the row.
    for (const Op& o : rec.Of('E'))
        if (o.r.height > rh - 3) circles.push_back(o);
    ASSERT_EQ(circles.size(), 3u);
    const Op* ro = rec.Text("R/only");
    ASSERT_NE(ro, nullptr);
    const std::vector<Op> texts = rec.Of('T');
    const auto hidden = std::count_if(texts.begin(), texts.end(), [](const Op& o) { return o.text == "Hidden"; });
    EXPECT_EQ(hidden, 2);
    // One is added for the header line: row 0 spans rh to 2 * rh, row 1 spans 2 * rh to 3 * rh.
    // The loops below use this band to pick what was drawn in the row of locked.txt.
    const double locked_y = static_cast<double>(v.Row_of("locked.txt") + 1) * rh;
    double hidden_x = 0;
    for (const Op& o : texts)
        if (o.text == "Hidden" && o.a.y > locked_y && o.a.y < locked_y + rh) hidden_x = o.a.x;
    for (const Op& c : circles) {
        EXPECT_DOUBLE_EQ(Rect_right(c.r), edge - 1);
        if (c.r.y > locked_y && c.r.y < locked_y + rh) {
            EXPECT_EQ(c.fill, Color_value(0xFF800000));  // level 2: navy
            EXPECT_LT(ro->a.x, c.r.x);
        }
    }
    // Together with the check against the circle, this fixes the order from right to left: circle,
    // then "R/only", then "Hidden".
    EXPECT_GT(ro->a.x, hidden_x);
    EXPECT_TRUE(ro->italic);
    // Level 1, 2, 3: one, two and three check marks (two lines each).
    std::vector<double> pen2;
    // Lines two wide belong to the check marks. Levels 1, 2 and 3 give six marks of two lines, so
    // 12 in all.
    for (const Op& o : rec.Of('L'))
        if (o.pen_width == 2) pen2.push_back(o.a.y);
    EXPECT_EQ(pen2.size(), 2u * (1 + 2 + 3));

    // Stands for a drag in progress. The same items are painted again, so the missing circles and
    // pills can be put down to this flag alone.
    v.d->Options.Left_button_down = true;
    v.Paint(rec);
    EXPECT_TRUE(rec.Of('E').empty());
    EXPECT_EQ(rec.Text("R/only"), nullptr);
}

TEST(Directory_overlay, Dashes_are_red_while_items_are_filtered_out_and_the_end_shows_only_on_screen) {
    View v(400, 200);
    for (int i = 0; i < 3; ++i) v.Add("f" + std::to_string(i) + ".txt");
    const double rh = v.t().Line_height();
    Recorder rec;
    v.Paint(rec);
    const int dashes = rec.Dashes_at(rh - 2);
    // A dash takes 4 points and the gap after it 4 more, hence the 8: a client width of 400 needs
    // at least 50 dashes.
    EXPECT_GE(dashes * 8, v.t().Client_width());  // over the whole width
    const double end = 4 * rh;  // below the header and three rows
    EXPECT_EQ(rec.Dashes_at(end), dashes);
    const Op* fill = nullptr;
    // The dashes at the end start at this height too, the first possibly at x 0. Asking for the
    // full client width tells the background fill from them.
    for (const Op& o : rec.ops)
        if (o.kind == 'R' && o.r.y == end && o.r.x == 0 && o.r.width >= v.t().Client_width()) fill = &o;
    ASSERT_NE(fill, nullptr);  // the folder colour below the end
    EXPECT_GE(Rect_bottom(fill->r), v.t().Client_height());
    for (const Op& o : rec.ops)
        if (o.r.height == 2 && o.r.width == 4) {
            EXPECT_EQ(o.fill, Color_value(0xFFFF0000));
        }

    // A name kept out of view turns them red.
    File_info_rec hidden;
    hidden.attributes = kAttr_hidden;
    // Appended by hand and not with View::Add, which would also list it in Visible. Four names
    // against three visible rows is what makes the view count one as filtered out.
    v.d->Names.Append(Str(".hidden"));
    v.d->Items.Append(hidden);
    v.Paint(rec);
    ASSERT_GT(rec.Dashes_at(rh - 2), 0);
    for (const Op& o : rec.ops)
        if (o.r.height == 2 && o.r.width == 4) {
            EXPECT_EQ(o.fill, Color_value(0xFF0000FF));
        }

    // Scrolled down a long list: neither top dashes nor the end.
    for (int i = 0; i < 100; ++i) v.Add("g" + std::to_string(i) + ".txt");
    v.d->Setup_columns();
    v.t().Set_first_visible_line(20);
    v.Paint(rec);
    // Paint sets the columns up again, so this makes sure the scroll position outlived it;
    // otherwise the check for missing dashes would look at the wrong part of the list.
    ASSERT_EQ(v.t().First_visible_line(), 20);
    for (const Op& o : rec.ops) EXPECT_FALSE(o.r.height == 2 && o.r.width == 4) << o.r.y;
}

TEST(Directory_overlay, Compact_view_draws_the_pills_of_the_rows_on_screen_only) {
    View v(400, 200);
    v.d->Options.Show_hidden = true;
    for (int i = 0; i < 100000; ++i) v.Add("." + std::to_string(i), kAttr_hidden);
    v.d->Compact = true;
    Recorder rec;
    v.Paint(rec);
    // One more for a line that is cut off at the bottom edge. With 10 full lines and 3 columns, at
    // most 33 of the 100000 pills may be drawn.
    const int64_t on_screen = v.t().Visible_line_count() + 1;
    const std::vector<Op> texts = rec.Of('T');
    const auto pills = std::count_if(texts.begin(), texts.end(), [](const Op& o) { return o.text == "Hidden"; });
    // Without this, drawing no pill at all would pass the upper limit below.
    EXPECT_GT(pills, 0);
    EXPECT_LE(pills, on_screen * v.t().Columns.Count());
    for (const Op& o : texts) EXPECT_LT(o.a.y, v.t().Get_height());
}

TEST(Directory_overlay, Compact_name_hint_goes_below_the_end_or_not_at_all) {
    View v(400, 200);
    v.Add("short.txt");
    v.d->Compact = true;
    v.d->Hover_row = 0;
    Recorder rec;
    v.Paint(rec);
    const double rh = v.t().Line_height();
    const std::vector<Op> texts = rec.Of('T');
    ASSERT_EQ(texts.size(), 2u);  // shadow, then the name in the row's colour
    EXPECT_EQ(texts[1].text, "short.txt");
    // The compact list has no header here: its one row ends at rh, the end dashes take 2 more, and
    // the hint starts right after them.
    EXPECT_DOUBLE_EQ(texts[1].a.y, rh + 2);  // under the end dashes of the one row
    EXPECT_EQ(texts[1].pen, v.d->Name_hint_color);
    EXPECT_NE(texts[0].pen, texts[1].pen);
    EXPECT_TRUE(texts[1].bold);
    EXPECT_TRUE(v.d->Name_hint_text.View().empty());

    for (int i = 0; i < 100; ++i) v.Add("n" + std::to_string(i));
    v.Paint(rec);
    EXPECT_TRUE(rec.Of('T').empty());  // the end is off screen: nowhere to put it
    EXPECT_TRUE(v.d->Name_hint_text.View().empty());
}

TEST(Directory_overlay, Side_area_needs_room_right_of_the_columns) {
    View v(400, 200, true);
    v.Add("a.txt");
    // Without a selected item no preview would be asked for in either round, and an empty record
    // would say nothing about the room.
    v.d->Select_item(0);
    v.d->Setup_columns();
    const double columns = v.t().Columns_width(4), width = v.t().Visible_rect().width;
    Recorder rec;
    for (const double gap : {21.0, 20.0}) {
        SCOPED_TRACE(gap);
        v.t().Set_column_width(v.t().Columns.Get(0).Width + (width - columns - gap), 0);
        EXPECT_EQ(v.d->Has_room_for_side_bar(), gap > 20);
        v.Paint(rec);
        EXPECT_EQ(!static_cast<Preview_view&>(*v.d).asked.empty(), gap > 20);
        static_cast<Preview_view&>(*v.d).asked.clear();
    }
}

TEST(Directory_overlay, Preview_follows_the_selected_row_under_the_mouse_and_falls_back_to_a_picture) {
    class Temp_dir dir;  // "class": sysinfo.h has a function of this name
    // The pictures lie on disk but are not added to the view below, so the fallback has to find
    // them in the folder and not in the list.
    for (const char* f : {"a.txt", "b.txt", "c.txt", "clip.avi", "clip.gif", "clip.jpg", "clip.png"}) dir.Write(f, "x");
    View v(600, 200, true, dir.Path() + "/");
    Preview_view& pv = static_cast<Preview_view&>(*v.d);
    for (const char* f : {"a.txt", "b.txt", "c.txt", "clip.avi"}) v.Add(f);
    // Item 2 is selected last and so is the one to fall back to. Hovering over item 0 shows a.txt,
    // as that is selected too; over item 1, which is not selected, or over no row, c.txt stays.
    v.d->Select_item(0);
    v.d->Select_item(2);
    const std::string folder = dir.Path() + "/";
    Recorder rec;
    const struct {
        int64_t hover;
        const char* shown;
    } cases[] = {{0, "a.txt"}, {1, "c.txt"}, {-1, "c.txt"}, {2, "c.txt"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.hover);
        v.d->Hover_row = c.hover;
        pv.asked.clear();
        v.Paint(rec);
        ASSERT_EQ(pv.asked.size(), 1u);
        EXPECT_EQ(pv.asked[0], folder + c.shown);
        EXPECT_EQ(v.d->Preview->Path, Str(folder + c.shown));
        EXPECT_EQ(static_cast<Stand_in_preview&>(*v.d->Preview).paints, 1);
    }
    // A video without a preview of its own shows the picture named like it, .jpg first.
    v.d->Selected.Clear();
    // Hover_row is still 2 from the last round, but c.txt is no longer selected, so the row under
    // the mouse does not count and the video is chosen.
    v.d->Select_item(3);
    pv.asked.clear();
    v.Paint(rec);
    // First the video, which gets no previewer, then the picture. The .gif and .png exist as well,
    // so two requests show that the search ended at .jpg.
    ASSERT_EQ(pv.asked.size(), 2u);
    EXPECT_EQ(pv.asked[1], folder + "clip.jpg");
    EXPECT_EQ(v.d->Preview->Path, Str(folder + "clip.jpg"));
    // Without pictures: no preview.
    v.d->Preview = Ref<C_Preview>();
    for (const char* f : {"clip.gif", "clip.jpg", "clip.png"}) std::remove((dir / f).c_str());
    pv.asked.clear();
    v.Paint(rec);
    // Only the video is asked for: a picture has to be found on disk before the window is asked
    // for its preview.
    EXPECT_EQ(pv.asked.size(), 1u);
    EXPECT_TRUE(v.d->Preview.Is_null());
}

TEST(Directory_overlay, A_filter_that_hides_the_selected_item_takes_its_preview_along) {
    class Temp_dir dir;
    for (const char* f : {"a.txt", "b.doc", "c.txt"}) dir.Write(f, "x");
    View v(600, 200, true, dir.Path() + "/");
    Preview_view& pv = static_cast<Preview_view&>(*v.d);
    for (const char* f : {"a.txt", "b.doc", "c.txt"}) v.Add(f);
    const std::string folder = dir.Path() + "/";
    Recorder rec;
    // Paints once and returns the last path asked for, without its folder, or an empty string when
    // no preview was asked for. Clearing asked first keeps the previous paint out of the answer.
    auto shown_after_paint = [&]() -> std::string {
        pv.asked.clear();
        v.Paint(rec);
        return pv.asked.empty() ? std::string() : pv.asked.back().substr(folder.size());
    };
    v.d->Select_item(1);
    EXPECT_EQ(shown_after_paint(), "b.doc");
    // Only ".txt" shown: the hidden "b.doc" is previewed no more.
    v.d->Rebuild_filter_bar(true);
    // Kind and Text describe the wanted button. The filter bar was rebuilt just before, because
    // the search goes through the buttons it made from the names.
    St_filter_drawn__C_Directory txt;
    txt.Kind = FILTER_EXT;
    txt.Text = Str("txt");
    const int64_t button = v.d->Find_filter_button(txt);
    ASSERT_GE(button, 0);
    // Adding the filter does not change the list by itself; the rows change with
    // Update_visible_items, which must follow here and also after Active_filters is cleared.
    v.d->Active_filters.Append(v.d->Filter_buttons.Get(button));
    v.d->Update_visible_items();
    ASSERT_EQ(v.Row_of("b.doc"), -1);
    EXPECT_EQ(shown_after_paint(), "");
    // A selected item still in the list is shown instead, though selected earlier.
    v.d->Selected.Clear();
    v.d->Select_item(2);
    // b.doc is now the last selected but filtered out, so the view must go back past it to c.txt.
    // It stays in Selected all the same, which is why it returns once the filter is gone.
    v.d->Select_item(1);
    EXPECT_EQ(shown_after_paint(), "c.txt");
    // The filter gone, the last selected item is shown again.
    v.d->Active_filters.Clear();
    v.d->Update_visible_items();
    EXPECT_EQ(shown_after_paint(), "b.doc");
}

namespace {
// Global because the hook is a plain function pointer, which cannot carry any state of its own.
std::vector<std::string> g_probed;
bool Counting_exists(const Str& path) {
    g_probed.emplace_back(path.View());
    // Denying each file keeps the search going to its end, so that all the names it would try are
    // written down.
    return false;
}
struct Counting_guard {
    // This initializer runs before the constructor's body, so it keeps the former function and not
    // the counting one; the destructor puts it back.
    bool (*old)(const Str&) = C_Directory::Cover_file_exists;
    Counting_guard() {
        g_probed.clear();
        C_Directory::Cover_file_exists = &Counting_exists;
    }
    ~Counting_guard() { C_Directory::Cover_file_exists = old; }
};
}  // namespace

TEST(Directory_overlay, Folder_cover_shortens_the_name_and_never_probes_a_network_mount) {
    {
        const Counting_guard count;
        EXPECT_EQ(C_Directory::Folder_cover_file(Str("/d/Photos/"), Str("My Album 2004/")), Str());
        std::vector<std::string> bases;
        for (const std::string& p : g_probed) {
            const std::string name = p.substr(p.rfind('/') + 1);
            // Cuts the last extension, so "My Album 2004.txt" gives "My Album 2004". Neighbours
            // with the same base are then joined, leaving one entry for each step of the
            // shortening.
            const std::string base = name.substr(0, name.rfind('.'));
            if (bases.empty() || bases.back() != base) bases.push_back(base);
            // Searching backwards from position 0 can match only at the start, so this asks
            // whether the path begins with the folder.
            EXPECT_EQ(p.rfind("/d/Photos/My Album 2004/", 0), 0u) << p;
        }
        EXPECT_EQ(bases, (std::vector<std::string>{"My Album 2004", "My Album", "My"}));
        const std::vector<std::string> first(g_probed.begin(), g_probed.begin() + 5);
        EXPECT_EQ(first, (std::vector<std::string>{"/d/Photos/My Album 2004/My Album 2004.txt",
                                                   "/d/Photos/My Album 2004/My Album 2004.jpg",
                                                   "/d/Photos/My Album 2004/My Album 2004.jpeg",
                                                   "/d/Photos/My Album 2004/My Album 2004.png",
                                                   "/d/Photos/My Album 2004/My Album 2004.gif"}));
    }
    // Found by a job (the first ask starts it), then kept in the panel.
    class Temp_dir dir;  // "class": sysinfo.h has a function of this name
    // The cover's name is reached only by shortening "v1.2 final" past both the space and the dot,
    // down to "v1".
    dir.Write("v1.2 final/v1.jpeg", "x");
    dir.Write("plain/readme.md", "x");
    View v(300, 100);
    // False here means "not known yet": the call starts the job and does not wait for the disk.
    // The same question after the job has ended gets the real answer.
    EXPECT_FALSE(v.d->Find_folder_cover(Str(dir.Path() + "/"), Str("v1.2 final/")));
    ASSERT_TRUE(v.d->Folder_cover_job.Wait_ended(kx_test::kHang_guard_ms));
    EXPECT_TRUE(v.d->Find_folder_cover(Str(dir.Path() + "/"), Str("v1.2 final/")));
    EXPECT_EQ(v.d->Folder_cover_path, Str(dir.Path() + "/v1.2 final/v1.jpeg"));
    // Another folder is asked anew; one without a cover keeps the last found.
    EXPECT_FALSE(v.d->Find_folder_cover(Str(dir.Path() + "/"), Str("plain/")));
    // Waiting first gives the next false its meaning: the folder was searched and has no cover,
    // not that the job is still running.
    ASSERT_TRUE(v.d->Folder_cover_job.Wait_ended(kx_test::kHang_guard_ms));
    EXPECT_FALSE(v.d->Find_folder_cover(Str(dir.Path() + "/"), Str("plain/")));
    EXPECT_EQ(v.d->Folder_cover_path, Str(dir.Path() + "/v1.2 final/v1.jpeg"));

    // On a network mount nothing is probed, neither the folder cover nor a picture next to a file.
    C_Cached_dir::Set_mountinfo_for_test("22 1 8:1 / / rw - ext4 /dev/sda1 rw\n30 22 0:40 / /net rw - cifs //s/x rw\n");
    {
        // The mount table set just above has a local root and a cifs mount at /net, so paths under
        // /net count as remote. No share is really mounted; any attempt to look would show up in
        // g_probed.
        const Counting_guard count;
        EXPECT_EQ(C_Directory::Folder_cover_file(Str("/net/Photos/"), Str("Album/")), Str());
        // Nor through a local link that leads there.
        ASSERT_EQ(symlink("/net/Photos", (dir / "Linked").c_str()), 0);
        EXPECT_EQ(C_Directory::Folder_cover_file(Str(dir.Path() + "/"), Str("Linked/")), Str());
        View n(600, 200, true, "/net/films/");
        n.Add("clip.avi");
        // A selected video without its own preview would normally set off the search for a picture
        // beside it, which is the last of the three ways to probe.
        n.d->Select_item(0);
        Recorder rec;
        n.Paint(rec);
        EXPECT_TRUE(g_probed.empty());
    }
    C_Cached_dir::Set_mountinfo_for_test("");
}

TEST(Directory_overlay, Sort_arrow_triangles) {
    Ref<C_Bitmap> bitmap = C_Bitmap::Create_sized(10, 10, 24);
    Recorder rec;
    // The line is 20 high, the right edge 100 and the left edge 40. At the left the arrow starts
    // at 40 + 20 / 4 = 45 and is 20 / 2 = 10 wide, so its tip lies at 50, 15.
    Draw_sort_arrow(false, false, *bitmap->Canvas(), 20, 100, 40);
    Draw_sort_arrow(true, true, *bitmap->Canvas(), 20, 100, 40);
    ASSERT_EQ(rec.ops.size(), 2u);
    const std::vector<Point>& down = rec.ops[0].points;
    ASSERT_EQ(down.size(), 3u);
    EXPECT_DOUBLE_EQ(down[0].x, 45);
    EXPECT_DOUBLE_EQ(down[0].y, 5);
    EXPECT_DOUBLE_EQ(down[1].x, 55);
    EXPECT_DOUBLE_EQ(down[2].x, 50);
    EXPECT_DOUBLE_EQ(down[2].y, 15);
    const std::vector<Point>& up = rec.ops[1].points;
    EXPECT_DOUBLE_EQ(up[0].x, 90);  // 100 - 20 + 5, plus half of 10
    EXPECT_DOUBLE_EQ(up[0].y, 5);
    EXPECT_DOUBLE_EQ(up[1].y, 15);
}

namespace {

// A folder view with markers, pills, a name hint and a stand-in preview in
// the side area, for a person to look at (build/renders).
// With `processes`, the window waits for one program and has another queued.
void Render_overlay(bool dark, const char* file, bool processes = false) {
    class Temp_dir dir;  // "class": sysinfo.h has a function of this name
    for (const char* f : {"Documents/a.txt", "Music/b.mp3", "notes.md", "report.doc", "photo.jpg",
                          "a-very-long-name-that-does-not-fit-in-its-column.txt", ".profile", "setup.sh"})
        dir.Write(f, "x");
    View v(640, 260, true, dir.Path() + "/");
    v.d->Options.Dark_theme = dark;
    v.d->Options.Show_hidden = true;
    // The names come from the real folder, so the listing must be complete before attributes,
    // markers and the selection look up their positions.
    Tick_until_complete(v.d);
    auto attr = [&](const char* name, int64_t bits) {
        // Adds the bits to the stored item in place. The name must be in the listing, as the
        // position is used as an index unchecked.
        v.d->Items.Kx_storage()[static_cast<size_t>(v.d->Position_of(Str(name)))].attributes |= bits;
    };
    attr("setup.sh", kAttr_read_only);
    attr(".profile", kAttr_hidden | kAttr_read_only);
    const struct {
        const char* name;
        int64_t level;
    } marks[] = {{"notes.md", 1}, {"Music/", 2}, {"report.doc", 3}, {"setup.sh", 1}};
    for (const auto& m : marks) {
        v.d->Marker_names.Append(Str(m.name));
        v.d->Marker_levels.Append(m.level);
    }
    v.d->Select_item(v.d->Position_of(Str("photo.jpg")));
    // Hover_row counts rows on screen while Select_item takes an item's index, hence Row_of here
    // and Position_of above.
    v.d->Hover_row = v.Row_of("a-very-long-name-that-does-not-fit-in-its-column.txt");
    if (processes) {
        Ref<C_Process_queue> q = v.d->Window_process_queue(true);
        q->Waited_process.Program = Str("/usr/bin/gimp");
        q->Queued_process.Program = Str(dir.Path() + "/report.doc");
        q->Queued_process.State = kLaunch_queued;
    }
    Recorder rec;
    v.Paint(rec);
    v.form->overlay = true;
    // The recorder draws nothing, so it is taken out before the picture is made. Its destructor
    // still puts back whatever was installed before it.
    Panel_drawing::Set(nullptr);  // draw for real
    v.form->table->Invalidate();
    v.form->Process_messages();
    EXPECT_FALSE(v.d->Preview.Is_null());
    std::filesystem::create_directories(KX_RENDER_DIR);
    // The slash is joined to KX_RENDER_DIR by the compiler, so that macro has to be a string
    // literal.
    EXPECT_TRUE(C_QX9_form::Grab_to_png(v.form->native_handle, Str(std::string(KX_RENDER_DIR "/") + file)));
}

}  // namespace

TEST(Directory_overlay_render, Markers_pills_name_hint_and_preview_light_and_dark) {
    Render_overlay(false, "panel_overlay_light.png");
    Render_overlay(true, "panel_overlay_dark.png");
}

namespace {

// Writes the associations file; each call gives it another size, so the bar reads it again.
void Write_associations(const std::string& text) {
    // Counts over the whole run, across tests. The first call adds one newline, the second two, so
    // the same text written twice running still differs in length.
    static int calls = 0;
    const std::string dir = std::string(Program_user_data_dir().View());
    std::filesystem::create_directories(dir);
    FILE* f = std::fopen((dir + "Associations.ini").c_str(), "wb");
    // A fatal check may stand only in a function without a result, and it leaves this helper, not
    // the test that called it.
    ASSERT_NE(f, nullptr);
    const std::string body = text + std::string(static_cast<size_t>(++calls), '\n');
    std::fwrite(body.data(), 1, body.size(), f);
    std::fclose(f);
}

// The numbered labels the bar drew, in order.
std::vector<std::string> Labels(const Recorder& rec) {
    std::vector<std::string> out;
    // A label starts with a digit and has ": " in it. The second condition drops file names such
    // as "1.jpg", the first the caption and the copy button.
    for (const Op& o : rec.ops)
        if (o.kind == 'T' && !o.text.empty() && o.text[0] >= '1' && o.text[0] <= '9' && o.text.find(": ") != std::string::npos)
            out.push_back(o.text);
    return out;
}

}  // namespace

TEST(Open_with_bar, Buttons_by_selection_key_passes_and_limits) {
    const char* kTxt = "[txt]\n(A)=\"/usr/bin/a\" %1\n(B)=\"/usr/bin/b\" %1\n[*]\n(C)=\"/usr/bin/c\" %1\n";
    // Some rules behind the rows: "<5" asks for at least five files and "<2 >2" for exactly two,
    // so three pictures get neither. "film.mkv.part" is treated as mkv. A label made from the
    // program's path loses ".exe" but keeps ".EXE".
    const struct {
        const char* name;
        const char* file;
        std::vector<std::string> selected;
        std::vector<std::string> labels;
    } cases[] = {
        {"txt then *", kTxt, {"a.txt"}, {"1: A", "2: B", "3: C"}},
        {"C equal to A shows once", "[txt]\n(A)=\"/a\" x\n(B)=\"/b\" x\n[*]\n(A)=\"/a\" x\n", {"a.txt"}, {"1: A", "2: B"}},
        {"minimum 5", "[jpg]/multiselect\n<5 (M)=\"/m\" %1\n[*]\n(C)=\"/c\" %1\n", {"1.jpg", "2.jpg", "3.jpg"}, {}},
        {"minimum 2, maximum 2", "[jpg]/multiselect\n<2 >2 (M)=\"/m\" %1\n", {"1.jpg", "2.jpg", "3.jpg"}, {}},
        {"mixed use * and the multiselect section", "[*]\n(C)=\"/c\" %1\n[*]/multiselect\n(S)=\"/s\" %1\n",
         {"a.txt", "1.jpg"}, {"1: S"}},
        {"a single folder", "[\\]\n(F)=\"/f\" %1\n[txt]\n(A)=\"/a\" %1\n", {"Sub/"}, {"1: F"}},
        {"unfinished download", "[mkv]\n(V)=\"/v\" %1\n[part]\n(P)=\"/p\" %1\n", {"film.mkv.part"}, {"1: V"}},
        {"labels from the program", "[txt]\n\"/usr/bin/notepad.exe\" %1\n\"/opt/Tool.EXE\" %1\n", {"a.txt"},
         {"1: notepad", "2: Tool.EXE"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Write_associations(c.file);
        View v(300, 200);
        for (const char* n : {"a.txt", "1.jpg", "2.jpg", "3.jpg", "Sub/", "film.mkv.part"}) v.Add(n);
        for (const std::string& s : c.selected) v.d->Select_item(v.d->Position_of(Str(s)));
        Recorder rec;
        // Called directly, so no paint message is needed and the new recorder holds the bar's
        // calls alone.
        v.d->Build_open_with_bar(Ref<C_Canvas>(), Point_make(0, 0), true, true);
        EXPECT_EQ(Labels(rec), c.labels);
        // The caption once a section is taken up, even when none of its applications passes.
        const Op* caption = rec.Text("Commands available:");
        ASSERT_NE(caption, nullptr);
        EXPECT_TRUE(caption->bold && caption->italic);
        // Numbered buttons first, then the built-in copy button (and move-into for a folder).
        EXPECT_GE(v.d->Open_with_button_count(), static_cast<int64_t>(c.labels.size()) + 1);
    }
}

TEST(Open_with_bar, Move_into_only_while_the_clipboard_holds_other_files) {
    Write_associations("[txt]\n(A)=\"/a\" %1\n");
    View v(500, 200);
    v.Add("Sub/");
    v.d->Select_item(0);
    // The full path of the selected folder. When it is on the clipboard itself, alone or beside
    // other files, moving into it is not offered, as a folder cannot go into itself.
    const std::string folder = std::string(v.d->Path.View()) + "Sub/";
    const struct {
        std::vector<std::string> clipboard;
        bool move_into;
    } cases[] = {{{}, false}, {{folder}, false}, {{"/elsewhere/x.txt"}, true}, {{folder, "/y"}, false}};
    for (const auto& c : cases) {
        DynAStr files;
        for (const std::string& f : c.clipboard) files.Append(Str(f));
        // The round without files puts text on the clipboard, which pushes out files that an
        // earlier test may have left there.
        if (files.Count() == 0)
            Clipboard_set_text(Str("text"));
        else
            Clipboard_set_files(files, false);
        Recorder rec;
        v.d->Build_open_with_bar(Ref<C_Canvas>(), Point_make(0, 0), false, true);
        EXPECT_EQ(rec.Text("CTRL-W/F4 move into") != nullptr, c.move_into) << c.clipboard.size();
        EXPECT_NE(rec.Text("Ctrl-C/F1   COPY"), nullptr);
    }
}

TEST(Open_with_bar, One_file_takes_half_the_width_for_its_buttons_and_the_rest_for_the_offer) {
    Write_associations("[txt]\n(A)=\"/a\" %1\n");
    View v(500, 300);
    v.Add("a.txt");
    v.Add("b.txt");
    const double W = v.t().Client_width(), x = 100;
    for (const bool one : {true, false}) {
        SCOPED_TRACE(one);
        v.d->Selected.Clear();
        v.d->Select_item(0);
        if (!one) v.d->Select_item(1);
        Recorder rec;
        v.d->Build_open_with_bar(Ref<C_Canvas>(), Point_make(x, 0), false, true);
        const St_rect button = v.d->Open_with_button_rect(0);
        // With W = 500 and x = 100, one selected file leaves its buttons 400 * 0.5 - 4 = 196, and
        // two files leave them 396.
        EXPECT_DOUBLE_EQ(button.width, (W - x) * (one ? 0.5 : 1.0) - 4);
        // A value of 0 or more is the top of the boxes; it is negative when none was drawn.
        EXPECT_EQ(v.d->Process_box_top >= 0, one);
        if (one) {
            EXPECT_NE(rec.Text("a.txt"), nullptr);  // the offer box names the file
            EXPECT_LT(Rect_right(button), x + (W - x) / 2 + 5);
        }
    }
}

TEST(Open_with_bar, Button_text_wraps_over_up_to_six_lines) {
    View v(300, 200);
    Ref<C_Bitmap> bitmap = C_Bitmap::Create_sized(400, 400, 24);
    // The button's text is drawn on the table's canvas, which outside a paint has to be supplied.
    // It is taken away again at the end of the test, before the bitmap goes.
    v.t().Canvas = bitmap->Canvas();
    C_Canvas& c = *v.t().Canvas;
    const Str text("a-program-name-long-enough-to-need-many-lines-in-a-narrow-box.txt");
    const double tw = c.Text_extent(text).width, th = c.Text_extent(text).height;
    // Sizes are multiples of the measured text, so the test holds for any font. At tw / 2.5 wide
    // the text needs 3 lines; at tw / 20 it would need 20 and is held to 6; a height of 2.5 lines
    // lets 3 lines start, the last one cut off.
    const struct {
        double width, height;
        size_t lines;
    } cases[] = {{tw + 10, 2 * th, 1}, {tw / 2.5, 10 * th, 3}, {tw / 20, 10 * th, 6}, {tw / 20, 2.5 * th, 3}};
    for (const auto& k : cases) {
        Recorder rec;
        v.d->Draw_button_text(text, Rect_make(10, 10, k.width, k.height));
        EXPECT_EQ(rec.ops.size(), k.lines) << k.width << " x " << k.height;
        if (k.lines == 1) {
            EXPECT_DOUBLE_EQ(rec.ops[0].a.x, 10 + (k.width - tw) / 2);  // centred
        } else {
            // The second line begins one box width further left and one text height down, so the
            // next stretch of the text falls inside the box.
            EXPECT_DOUBLE_EQ(rec.ops[1].a.x, 10 - k.width);
            EXPECT_DOUBLE_EQ(rec.ops[1].a.y, 10 + th);
        }
    }
    v.t().Canvas = Ref<C_Canvas>();
}

TEST(Open_with_bar_render, Side_bar_with_numbered_default_and_built_in_buttons_and_the_offer_box) {
    // photo.jpg is the file Render_overlay selects, so the [jpg] section supplies the buttons and
    // [*] adds one more.
    Write_associations("[jpg]\n*(Image viewer)=\"/usr/bin/eog\" %1\n(GIMP)=\"/usr/bin/gimp\" %1\n[*]\n\"/usr/bin/ghex\" %1\n");
    Render_overlay(false, "panel_open_with_light.png");
    Render_overlay(true, "panel_open_with_dark.png");
}

TEST(Open_with_bar_render, Side_bar_with_the_waited_and_the_queued_box) {
    // The last argument below fills the process queue, so that both boxes show in the picture.
    Write_associations("[jpg]\n*(Image viewer)=\"/usr/bin/eog\" %1\n(GIMP)=\"/usr/bin/gimp\" %1\n");
    Render_overlay(false, "panel_open_with_processes_light.png", true);
    Render_overlay(true, "panel_open_with_processes_dark.png", true);
}

namespace {

// Built with preview_view set, because the process queue comes from Preview_view. Each object has
// its own, empty at first, so no program carries over between cases. Items 0 and 1 are files, item
// 2 is a folder.
struct Bar_view : View {
    Bar_view() : View(500, 300, true) {
        for (const char* n : {"a.txt", "b.txt", "Sub/"}) Add(n);
    }
    Ref<C_Process_queue> Queue() { return d->Window_process_queue(true); }
    void Select(std::initializer_list<int64_t> items) {
        d->Selected.Clear();
        for (int64_t i : items) d->Select_item(i);
    }
};

// Counts lines two wide. Check marks are drawn with that width too, so this holds only for views
// without markers, such as Bar_view.
int Stripe_lines(const Recorder& rec) {
    int n = 0;
    for (const Op& o : rec.ops) n += o.kind == 'L' && o.pen_width == 2;
    return n;
}

// A rectangle with a clear brush is an outline without filling, which in these tests marks the box
// of a queued program.
int Queued_frames(const Recorder& rec) {
    int n = 0;
    for (const Op& o : rec.ops) n += o.kind == 'R' && o.fill_style == CLEAR_BRUSH;
    return n;
}

}  // namespace

TEST(Open_with_bar, Process_boxes_for_the_waited_queued_and_offered_programs) {
    Write_associations("[*]\n(A)=\"/a\" %1\n");
    // There is room for two boxes. The waited program comes first; the other place goes to the
    // queued program or, without one, to the offer of a single selected file. A box on its own is
    // 4 lines high, two together take 2 lines each.
    const struct {
        const char* name;
        bool waited, queued;
        std::initializer_list<int64_t> selected;
        int boxes;           // drawn, first the waited one
        bool offer;          // the second box offers the selected file
        double second_lines;  // the second box's height in lines
    } cases[] = {
        {"one file: the offer alone", false, false, {0}, 1, true, 4},
        {"waited, then the offer", true, false, {0}, 2, true, 2},
        {"waited and queued", true, true, {0, 1}, 2, false, 2},
        {"queued alone", false, true, {0, 1}, 1, false, 4},
        {"a queued program replaces the offer", false, true, {0}, 1, false, 4},
        {"two files, nothing running", false, false, {0, 1}, 0, false, 0},
        {"a folder is not offered", false, false, {2}, 0, false, 0},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        Bar_view v;
        const Ref<C_Process_queue> q = v.Queue();
        if (k.waited) q->Waited_process.Program = Str("/usr/bin/gimp");
        if (k.queued) {
            q->Queued_process.Program = Str("/x/queued.png");
            q->Queued_process.State = kLaunch_queued;
        }
        v.Select(k.selected);
        const double W = v.t().Client_width(), L = v.t().Line_height(), x = 100;
        Recorder rec;
        v.d->Build_open_with_bar(Ref<C_Canvas>(), Point_make(x, 0), false, true);
        // Buttons take half the width whenever a box may show.
        const bool half = k.waited || k.queued || (k.selected.size() == 1 && *k.selected.begin() != 2);
        EXPECT_DOUBLE_EQ(v.d->Open_with_button_rect(0).width, (W - x) * (half ? 0.5 : 1.0) - 4);
        EXPECT_EQ(v.d->Launch_offer.Program.Empty(), !k.offer);
        if (k.offer) {
            EXPECT_EQ(std::string(v.d->Launch_offer.Program.View()), std::string(v.d->Path.View()) + "a.txt");
            EXPECT_EQ(v.d->Launch_offer.State, kLaunch_offered);
        }
        EXPECT_EQ(Stripe_lines(rec) > 0, k.waited);
        int running_sign = 0;  // the two green halves in the waited box's corner
        for (const Op& o : rec.ops) running_sign += o.kind == 'R' && o.fill == Color_value(0xFF008000);
        EXPECT_EQ(running_sign, k.waited ? 2 : 0);
        EXPECT_EQ(Queued_frames(rec), k.queued ? 1 : 0);
        if (k.boxes == 0) {
            EXPECT_EQ(v.d->Process_box_top, -1);
            continue;
        }
        // With W = 500 and x = 100 the boxes start at 100 + 200 + 5 = 305 and are 500 - 305 - 2 =
        // 193 wide.
        const double top = L + 3, box_x = x + (W - x) / 2 + 5;
        EXPECT_DOUBLE_EQ(v.d->Process_box_top, top);
        const St_rect second = k.queued ? q->Queued_process.Box : v.d->Launch_offer.Box;
        EXPECT_DOUBLE_EQ(second.x, box_x);
        EXPECT_DOUBLE_EQ(second.width, W - box_x - 2);
        EXPECT_DOUBLE_EQ(second.height, k.second_lines * L);
        // Below a waited box the second starts after its 2 lines and a gap of 3: with L = 20 the
        // first top is 23 and the second 66. Alone, it takes the first place.
        EXPECT_DOUBLE_EQ(second.y, k.waited ? top + 2 * L + 3 : top);
        if (k.waited) {
            EXPECT_DOUBLE_EQ(q->Waited_process.Box.y, top);
            EXPECT_DOUBLE_EQ(q->Waited_process.Box.height, 2 * L);
            EXPECT_NE(rec.Text("gimp"), nullptr);
        }
    }
}

// A box's name is its two shadows and then the name itself, in its
// extension's colour: a program without an extension was left as the two
// shadows, a black and a white copy a pixel either side of its place.
TEST(Open_with_bar, A_process_box_names_its_program_over_the_two_shadows_with_or_without_an_extension) {
    // A dot at the very start of a name does not begin an extension, so ".profile" expects the
    // colour for none, like "gimp".
    const struct {
        const char* program;
        const char* name;
        const char* ext;
    } cases[] = {
        {"/x/queued.png", "queued.png", "png"}, {"/usr/bin/gimp", "gimp", ""}, {"/x/.profile", ".profile", ""}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.program);
        Bar_view v;
        v.Queue()->Queued_process.Program = Str(k.program);
        v.Queue()->Queued_process.State = kLaunch_queued;
        // Two selected files keep the offer away, so the queued program's box is the only one
        // drawn.
        v.Select({0, 1});
        Recorder rec;
        v.d->Build_open_with_bar(Ref<C_Canvas>(), Point_make(100, 0), false, true);
        std::vector<Op> drawn;
        for (const Op& o : rec.Of('T'))
            if (o.text == k.name) drawn.push_back(o);
        ASSERT_EQ(drawn.size(), 3u);
        const Op& face = drawn[2];
        EXPECT_EQ(face.pen, v.d->Window_extension_color(k.ext));
        EXPECT_NE(face.pen, drawn[0].pen);
        EXPECT_NE(face.pen, drawn[1].pen);
        // The shadows lie the same distance to either side, so the name's place is their average:
        // copies at 99 and 101 put it at 100.
        EXPECT_DOUBLE_EQ(face.a.x, (drawn[0].a.x + drawn[1].a.x) / 2) << "between its shadows";
        EXPECT_DOUBLE_EQ(face.a.y, (drawn[0].a.y + drawn[1].a.y) / 2);
    }
}

TEST(Open_with_bar, In_the_status_line_row_the_boxes_follow_the_buttons_at_their_height_or_are_left_out) {
    Write_associations("[*]\n(A)=\"/a\" %1\n");
    Bar_view v;
    v.Queue()->Waited_process.Program = Str("/usr/bin/gimp");
    v.Select({0});
    const double W = v.t().Client_width(), L = v.t().Line_height(), px = Pixels_to_points(1);
    const struct {
        double x;    // the bar's origin
        bool boxes;  // both drawn, else neither (no room after the button)
    } cases[] = {{0, true}, {W - 30, false}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.x);
        // The status line's text leaves its canvas with a hollow brush: the
        // buttons and boxes are filled all the same, and it is given back.
        Ref<C_Bitmap> bitmap = C_Bitmap::Create_sized(600, 40, 24);
        const Ref<C_Canvas> canvas = bitmap->Canvas();
        canvas->Fill_style = CLEAR_BRUSH;
        Recorder rec;
        // Returns the x from which the row is free again: 2 past the last button without boxes, 3
        // past the offer box with them. The status text can go on from there.
        const double far = v.d->Build_open_with_bar(canvas, Point_make(k.x, 0), false, false);
        EXPECT_EQ(canvas->Fill_style, CLEAR_BRUSH);
        for (const Op& o : rec.Of('R')) EXPECT_EQ(o.fill_style, SOLID_BRUSH);
        const St_rect button = v.d->Open_with_button_rect(0);
        const St_rect waited = v.Queue()->Waited_process.Box, offer = v.d->Launch_offer.Box;
        for (const Op& o : rec.ops) EXPECT_GE(o.r.width, 0);
        EXPECT_EQ(rec.Text("gimp") != nullptr, k.boxes);
        EXPECT_EQ(rec.Text("a.txt") != nullptr, k.boxes);
        if (!k.boxes) {
            // The view is shared by both rounds and the first one drew these boxes, so a width of
            // 0 shows that the rectangles were reset and not just left undrawn.
            EXPECT_EQ(waited.width, 0);
            EXPECT_EQ(offer.width, 0);
            EXPECT_DOUBLE_EQ(far, Rect_right(button) + 2);
            continue;
        }
        // In the row, after the button, as high as it; each as wide as its
        // name needs, so the status text keeps its room to the right.
        for (const St_rect& b : {waited, offer}) {
            EXPECT_DOUBLE_EQ(b.y, px);
            EXPECT_DOUBLE_EQ(b.height, L - 2);
            EXPECT_LE(b.width, W / 3);
        }
        EXPECT_GT(waited.x, Rect_right(button));
        EXPECT_DOUBLE_EQ(offer.x, Rect_right(waited) + 3);
        EXPECT_LT(Rect_right(offer), W / 2);
        EXPECT_DOUBLE_EQ(far, Rect_right(offer) + 3);
        EXPECT_DOUBLE_EQ(v.d->Process_box_top, px);
    }
}

TEST(Open_with_bar, Stripes_move_two_pixels_a_paint_and_wrap_within_the_box) {
    Bar_view v;
    const Ref<C_Process_queue> q = v.Queue();
    const Rect box = Rect_make(10, 10, 120, 30);
    const int64_t h = Points_to_pixels(30);
    Ref<C_Bitmap> bitmap = C_Bitmap::Create_sized(200, 100, 24);
    // Each call is one paint with a recorder of its own. The phase is kept in the queue, not in
    // the recorder, so it moves on from call to call.
    auto lines = [&] {
        Recorder rec;
        v.d->Paint_process_stripes(*bitmap->Canvas(), box);
        return rec.Of('L');
    };
    const std::vector<Op> first = lines(), second = lines();
    ASSERT_GT(first.size(), 3u);
    // Two paints of 2 pixels each, starting from 0.
    EXPECT_EQ(q->Stripe_phase, 4);
    // 45-degree lines from the bottom to the top, 16 pixels apart, each paint two pixels further left.
    const double slant = Pixels_to_points(static_cast<double>(Points_to_pixels(10) - Points_to_pixels(10 - 30)));
    EXPECT_NEAR(first[0].b.x - first[0].a.x, slant, 1e-9);
    EXPECT_NEAR(first[0].a.y - first[0].b.y, Pixels_to_points(static_cast<double>(h)), 1e-9);
    EXPECT_NEAR(first[1].b.x - first[0].b.x, Pixels_to_points(16), 1e-9);
    EXPECT_NEAR(first[0].b.x - second[0].b.x, Pixels_to_points(2), 1e-9);
    for (const Op& o : first) EXPECT_EQ(o.pen, Color_value(0xFF00FFFF));
    // At the box's height the phase goes back by whole multiples of 8 pixels.
    q->Stripe_phase = static_cast<double>(h - 2);
    lines();
    EXPECT_EQ(q->Stripe_phase, static_cast<double>(h - h / 8 * 8));
}

TEST(Open_with_bar, Run_button_presses_it_and_starts_its_application) {
    class Temp_dir dir;
    dir.Write("a.txt", "x");
    dir.Write("b.txt", "y");
    // The program stays until the test has looked (it could end within the
    // tick that starts it).
    dir.Write("hold", "");
    // A multiselect section, since two files are selected. The shell gives its file names without
    // a folder, so both "launched" and "hold" are looked for in the directory it is started in.
    Write_associations(
        "[*]/multiselect\n(Touch)=\"/bin/sh\" -c \"touch launched; while [ -e hold ]; do sleep 0.01; done\"\n");
    View v(500, 300, true, dir.Path() + "/");
    Tick_until_complete(v.d);
    v.d->Select_item(v.d->Position_of(Str("a.txt")));
    v.d->Select_item(v.d->Position_of(Str("b.txt")));
    Recorder rec;
    v.d->Build_open_with_bar(Ref<C_Canvas>(), Point_make(100, 0), false, true);
    ASSERT_EQ(v.d->Open_with_button_count(), 2);  // Touch, then COPY

    v.d->Run_open_with_button(5);  // no such button: nothing happens
    EXPECT_EQ(v.d->Pressed_open_with, -1);

    // Numbered applications come first, so with one of them COPY has index 1.
    v.d->Run_open_with_button(1);  // COPY puts the selected paths on the clipboard
    EXPECT_EQ(v.d->Pressed_open_with, 1);
    const DynAStr files = Clipboard_files_seen();
    ASSERT_EQ(files.Count(), 2);
    EXPECT_EQ(std::string(files.Get(0).View()), dir.Path() + "/a.txt");
    EXPECT_EQ(std::string(files.Get(1).View()), dir.Path() + "/b.txt");

    v.d->Run_open_with_button(0);
    EXPECT_EQ(v.d->Pressed_open_with, 0);
    // Asks without making a queue, so a reference that is not null shows that pressing the button
    // made it.
    const Ref<C_Process_queue> q = v.d->Window_process_queue(false);
    ASSERT_FALSE(q.Is_null());
    // The tick starts it once a job has looked it up; then it is waited for.
    EXPECT_EQ(q->Launching.size(), 1u);
    // Finish_check is called between looks in place of the window's tick, because the program is
    // not started before a tick finds the lookup done.
    kx_test::Wait_until([&] { return q->Launching.empty(); }, [&] { q->Finish_check(v.d->Path); });
    EXPECT_EQ(std::string(q->Waited_process.Program.View()), "/bin/sh");
    // Ends the shell's waiting loop. Until the file is gone the program keeps running, and the
    // wait below could not finish.
    std::filesystem::remove(dir.Path() + "/hold");
    kx_test::Wait_until([&] { return q->Finish_check(v.d->Path); });
    EXPECT_TRUE(std::filesystem::exists(dir.Path() + "/launched"));  // in the panel's folder
}
