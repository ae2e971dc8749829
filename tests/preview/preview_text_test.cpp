// The text and description previewers: row layout, selection and copying,
// the notice, pictures beside the text, and what is never read.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "base/time/date_time.h"
#include "draw/bitmap.h"
#include "draw/canvas.h"
#include "gui/native/clipboard.h"
#include "gui/native/qx9_drawing.h"
#include "gui/native/testing/drawing_testing.h"
#include "preview/preview.h"
#include "tests/common/slow_mount.h"
#include "tests/common/temp_dir.h"
#include "tests/preview/waiting_writer.h"
#include "tests/common/wait.h"

using Scratch = class Temp_dir;

namespace {

// Checks the text and description previewers by loading small files, painting them on an in-memory
// sheet and calling the mouse handlers by hand. Order matters: a Load starts a reading job, a
// later Load takes its lines, and a paint then fills Rows and Char_width, from which Cell works
// out where to point. A picture beside the text comes from a job as well, so it needs a paint to
// ask for it, ticks to fetch it and another paint to show it. Copied text is read back from the
// clipboard, which the tests share, as they do this clock value.
Date_time g_now{46000.5 * kMs_per_day};
Date_time Test_clock() { return g_now; }

// A settable clock for the notice's two seconds.
struct Clock_scope {
    Date_time_clock old;
    Clock_scope() : old(Date_time_clock_set(&Test_clock)) {}
    ~Clock_scope() { Date_time_clock_set(old); }
    // Moves the shared time forward. The destructor puts the old clock function back but not this
    // value, so a test should count on elapsed time and not on a certain start.
    void Advance_ms(double ms) { g_now.value += ms; }
};

DynAStr Lines_of(std::initializer_list<const char*> lines) {
    DynAStr a;
    for (const char* l : lines) a.Append(Str(l));
    return a;
}

struct Text_sheet {
    Ref<C_Bitmap> bitmap;
    Ref<C_Canvas> canvas;
    Text_sheet(int64_t w, int64_t h) : bitmap(C_Bitmap::Create_sized(w, h, 32)), canvas(bitmap->Canvas()) {
        canvas->Fill_color = Color_value(0xFFFFFFFF);
        canvas->Clear();
        // Set before any layout, since the width of a character and so the wrapping depend on the
        // font.
        canvas->Font->Size = 10;
    }
};

Ref<C_Preview_text> Text_previewer(const std::string& path) {
    Ref<C_Preview_text> p = Make<C_Preview_text>();
    p->Path = Str(path);
    return p;
}

// The middle of a character cell of the last paint.
St_point Cell(const Ref<C_Preview_text>& p, int64_t line, int64_t column) {
    // Looks only through the rows of the last paint, so the text must have been painted and the
    // cell must be in view. First_col and Last_col both belong to the row. The half added to the
    // column aims at the middle of the cell: column 3 of a row starting at column 0 lies 3.5
    // character widths in, clear of either neighbour.
    for (const Text_row& r : p->Rows)
        if (r.Line == line && column >= r.First_col && column <= r.Last_col)
            return Point_make(r.Bounds.x + (double(column - r.First_col) + 0.5) * p->Char_width,
                              r.Bounds.y + r.Bounds.height / 2);
    ADD_FAILURE() << "no row shows line " << line << " column " << column;
    // ADD_FAILURE doesn't end the test, so the caller still gets a point, one that lies off the
    // sheet.
    return Point_make(-1, -1);
}

// Loads as the previewer's ticks would: the reading job starts, then its
// lines are taken.
void Loaded(const Ref<C_Preview_text>& p) {
    p->Load();
    // Without Busy there is no job left to wait for. That can happen when an earlier Load started
    // the job and this one already took its lines.
    if (!p->Busy) return;
    EXPECT_TRUE(p->Wait_read(20000));
    p->Load();
}

// The previewer's ticks until its picture job has answered (at most 20 s).
void Wait_for_picture(const Ref<C_Preview_text>& p) {
    // The outcome of the wait is dropped, so callers check Picture themselves.
    kx_test::Wait_until([&] { return !p->Picture_pending(); }, [&] { p->Timer_tick(); });
}

void Drag(const Ref<C_Preview_text>& p, St_point from, St_point to) {
    // No separate press is sent: the first move with the button held fixes the start of the
    // selection, the second stretches it, and the release copies it.
    p->Mouse_move(from, 1);
    p->Mouse_move(to, 1);
    p->Mouse_up(to, 1);
}

}  // namespace

TEST(Text_layout, Rows_wrap_behind_a_mark_and_blank_lines_take_half_a_row) {
    // 100 points at 10 a character: 10 in a first row, 9 in a continuation row.
    const St_rect area = Rect_make(0, 0, 100, 200);
    // Eleven characters fill columns 0 to 9 and leave column 10 for a second row. Twenty split
    // into 10, 9 and 1, which makes three rows. In the last case the tab takes columns 1 to 4, so
    // y stands in column 5.
    struct Case {
        const char* line;
        int64_t rows;
        int64_t last_col_of_last_row;
    } const cases[] = {{"AAAAAAAAAA", 1, 9}, {"AAAAAAAAAAA", 2, 10}, {"AAAAAAAAAAAAAAAAAAAA", 3, 19}, {"x\ty", 1, 5}};
    for (const Case& c : cases) {
        const Text_layout l = Layout_text(Lines_of({c.line}), 0, area, 10, 10);
        ASSERT_EQ(l.Rows.Count(), c.rows) << c.line;
        const Text_row& last = l.Rows.Get(l.Rows.Count() - 1);
        EXPECT_EQ(last.Last_col, c.last_col_of_last_row) << c.line;
        EXPECT_EQ(last.Continued, c.rows > 1) << c.line;
        if (c.rows > 1) {
            // The mark takes 5 of the 100 points. The 95 left hold nine whole characters of 10,
            // one fewer than a first row.
            EXPECT_EQ(last.Bounds.x, 5.0) << "continuation rows start after the mark";
        }
    }
    const Text_layout blank = Layout_text(Lines_of({"a", " \t ", "b"}), 0, area, 10, 10);
    ASSERT_EQ(blank.Rows.Count(), 2);
    // Row "a" ends at 10 and the blank line adds 5. A line of spaces and tabs counts as blank and
    // gets no entry in Rows, hence two rows for three lines.
    EXPECT_EQ(blank.Rows.Get(1).Bounds.y, 15.0) << "the blank line took half a row";
    // A row starts only above the bottom; the first line shown can be later.
    const Text_layout cut = Layout_text(Lines_of({"1", "2", "3", "4"}), 1, Rect_make(0, 0, 100, 15), 10, 10);
    // Starting at index 1, rows begin at 0 and 10, both above the bottom at 15, even though the
    // second is cut off; a third would begin at 20. The last line shown is therefore index 2, the
    // "3".
    EXPECT_EQ(cut.Rows.Count(), 2);
    EXPECT_EQ(cut.Last_line, 2);
}

TEST(Preview_text, Loads_lines_once_and_reads_nothing_it_should_not) {
    Scratch dir;
    dir.Write("a?b.txt", "question\r\nmark\t!  \r\n");
    dir.Write("a*.txt", "star");
    // Would match x*.txt as a pattern. That case expects one empty line, which shows that the star
    // is taken as a plain character of a name that doesn't exist.
    dir.Write("xy.txt", "not me");
    // Neither 0xFF nor 0xFE can occur in UTF-8; each is replaced by its own U+FFFD, the three
    // bytes EF BF BD expected below.
    dir.Write("bad.txt", std::string("ok\xff\xfe", 4));
    dir.Write("big.txt", std::string(1000001, 'a'));
    struct Case {
        std::string name;
        std::vector<std::string> lines;
    } const cases[] = {
        {"a?b.txt", {"question", "mark  !", ""}},
        {"a*.txt", {"star"}},
        {"x*.txt", {""}},
        {"bad.txt", {"ok\xEF\xBF\xBD\xEF\xBF\xBD"}},
        {"big.txt", {""}},
    };
    for (const Case& c : cases) {
        const Ref<C_Preview_text> p = Text_previewer(dir / c.name);
        p->Load();
        EXPECT_TRUE(p->Busy) << "the file is read by a job";
        // Still empty even if the job is already done, because lines are handed over by a later
        // Load and not by the job.
        EXPECT_EQ(p->Lines.Count(), 0);
        Loaded(p);
        std::vector<std::string> got;
        for (const Str& l : p->Lines) got.push_back(l.Text());
        EXPECT_EQ(got, c.lines) << c.name;
    }

    const std::string fifo = dir / "x.txt";
    Waiting_writer writer(fifo, "intact");
    ASSERT_TRUE(writer.Made());
    const Ref<C_Preview_text> f = Text_previewer(fifo);
    Loaded(f);
    // The same single empty line that a missing or oversized file gives.
    EXPECT_EQ(f->Lines.Count(), 1);
    EXPECT_EQ(writer.Read_back(), "intact");
}

TEST(Preview_text, Drags_and_double_clicks_copy_the_text_they_cover) {
    Clock_scope clock;
    Scratch dir;
    const Ref<C_Preview_text> p = Text_previewer(dir.Write("t.txt", "0123456789\nfoo_bar2 baz\nthird line\n"));
    p->Repaint_on_change = false;
    Loaded(p);
    Text_sheet sheet(400, 200);
    p->Paint(sheet.canvas, Rect_make(0, 0, 400, 200));
    ASSERT_GE(p->Rows.Count(), 3);

    // Both end cells belong to the selection: columns 3 to 7 give five characters.
    Drag(p, Cell(p, 0, 3), Cell(p, 0, 7));
    EXPECT_EQ(Clipboard_get_text().Text(), "34567");
    Drag(p, Cell(p, 0, 7), Cell(p, 0, 3));
    EXPECT_EQ(Clipboard_get_text().Text(), "34567") << "backwards copies the same";
    EXPECT_LT(p->Sel_start_column, p->Sel_end_column) << "ends stored in text order";
    Drag(p, Cell(p, 2, 4), Cell(p, 0, 8));
    EXPECT_EQ(Clipboard_get_text().Text(), "89\r\nfoo_bar2 baz\r\nthird");

    // Underscores and digits are part of a word, so columns 0 to 7 go together. Column 8 is the
    // space after it, which is copied alone.
    p->Double_click(Cell(p, 1, 5), 1);
    EXPECT_EQ(Clipboard_get_text().Text(), "foo_bar2");
    p->Double_click(Cell(p, 1, 8), 1);
    EXPECT_EQ(Clipboard_get_text().Text(), " ");

    // The notice shows for two seconds, and the first move after that clears it.
    p->Paint(sheet.canvas, Rect_make(0, 0, 400, 200));
    EXPECT_TRUE(p->Notice_shown);
    clock.Advance_ms(1500);
    p->Mouse_move(Point_make(1, 1), 0);
    EXPECT_TRUE(p->Notice_shown);
    // 1500 + 600 = 2100 ms since the copy, just past the two seconds. Time alone doesn't clear the
    // notice here; the move that follows does.
    clock.Advance_ms(600);
    p->Mouse_move(Point_make(1, 1), 0);
    EXPECT_FALSE(p->Notice_shown);
}

TEST(Preview_text, A_marked_description_copies_only_on_double_click) {
    // A known text in the clipboard, so a drag that copied anything would be noticed.
    Clipboard_set_text(Str("before"));
    Ref<C_Preview_descr> d = Make<C_Preview_descr>();
    d->Lines = Lines_of({"A holiday photo", "  taken at dawn"});
    d->Selectable = false;
    // Ends at column 0 of the line after the last, which marks every line in full.
    d->Set_selection(0, 0, d->Lines.Count(), 0);
    d->Repaint_on_change = false;
    Text_sheet sheet(300, 120);
    d->Paint(sheet.canvas, Rect_make(0, 0, 300, 120));
    ASSERT_EQ(d->Rows.Count(), 2);
    // Marked rows are drawn inverted: dark behind the first character.
    const Text_row& first = d->Rows.Get(0);
    // Counts along one pixel line near the top of the row. More than half is enough, as the light
    // strokes of the letters may cross it.
    int dark = 0;
    for (int64_t x = 0; x < int64_t(first.Bounds.width); ++x)
        if ((C_QX9_drawing::Bitmap_pixel(sheet.bitmap->Native_bitmap_id, x, int64_t(first.Bounds.y + 1)) & 0xFF) < 0x40)
            ++dark;
    EXPECT_GT(dark, int(first.Bounds.width / 2));
    Drag(d, Cell(d, 0, 2), Cell(d, 0, 6));
    EXPECT_EQ(Clipboard_get_text().Text(), "before");
    d->Double_click(Cell(d, 0, 4), 1);
    EXPECT_EQ(Clipboard_get_text().Text(), "holiday");
}

TEST(Preview_text, A_picture_named_like_the_text_is_drawn_bottom_right) {
    Scratch dir;
    const std::string text = dir.Write("note.txt", "words");
    ASSERT_TRUE(Testing_write_picture(Str(dir / "note.png"), "png", 600, 300));
    // Only the ".jpeg" twin of a description's ".jpg" exists.
    ASSERT_TRUE(Testing_write_picture(Str(dir / "cover.jpeg"), "jpeg", 40, 20));
    const Ref<C_Preview_text> p = Text_previewer(text);
    Loaded(p);
    Text_sheet sheet(300, 200);
    sheet.canvas->Unit = PIXELS;
    p->Paint(sheet.canvas, Rect_make(0, 0, 300, 200));
    Wait_for_picture(p);
    p->Paint(sheet.canvas, Rect_make(0, 0, 300, 200));
    ASSERT_FALSE(p->Picture.Is_null());
    // Scaled to 300 x 150 at the bottom: its right half red.
    EXPECT_EQ(C_QX9_drawing::Bitmap_pixel(sheet.bitmap->Native_bitmap_id, 290, 190) & 0xFFFFFF, 0xFF0000u);
    // The picture is 600 x 300, halved to fit the width of 300. At 150 high it begins at y = 50,
    // so y = 40 is above it.
    EXPECT_EQ(C_QX9_drawing::Bitmap_pixel(sheet.bitmap->Native_bitmap_id, 290, 40) & 0xFFFFFF, 0xFFFFFFu);

    Ref<C_Preview_descr> d = Make<C_Preview_descr>();
    d->Path = Str(dir / "other.txt");
    d->Descr_file = Str(dir / "descript.ion");
    // The indented line names a .jpg that doesn't exist; the search has to go on to the .jpeg
    // spelling in the same folder.
    d->Lines = Lines_of({"See", "  cover.jpg"});
    d->Paint(sheet.canvas, Rect_make(0, 0, 300, 200));
    Wait_for_picture(d);
    ASSERT_FALSE(d->Picture.Is_null());
    // The width of cover.jpeg, so the picture came from the name in the description.
    EXPECT_EQ(d->Picture->Width, 40);
}

// The picture beside a text on a mount that hangs is looked for and read by a
// job: the paint doesn't wait for the mount, and the picture comes later.
TEST(Preview_text, The_picture_beside_a_text_on_a_slow_mount_comes_through_a_job) {
    Scratch backing;
    backing.Write("note.txt", "words");
    ASSERT_TRUE(Testing_write_picture(Str(backing / "note.png"), "png", 30, 10));
    Slow_mount mount(backing.Path());
    if (!mount.Available()) GTEST_SKIP() << mount.Why_not();
    const Ref<C_Preview_text> p = Text_previewer(mount.Path() + "/note.txt");
    // With lines already there the paint has no text to load, which leaves the picture as its one
    // reason to touch the mount.
    p->Lines = Lines_of({"words"});  // the text itself is another job's
    Text_sheet sheet(300, 200);
    mount.Set_wait(3000);
    // Taken right before the paint and compared right after it: an equal count means that the
    // paint itself made no call to the mount.
    const int calls = mount.Calls_from();
    p->Paint(sheet.canvas, Rect_make(0, 0, 300, 200));
    EXPECT_EQ(mount.Calls_from(), calls) << "the paint waited for the mount";
    EXPECT_TRUE(p->Picture_pending());
    mount.Set_wait(0);
    Wait_for_picture(p);
    ASSERT_FALSE(p->Picture.Is_null());
    EXPECT_EQ(p->Picture->Width, 30);
}
