// The status line's right part: the hint chosen for each control, its
// scrolling, the message drawn over it, and the log behind the last-messages
// window. Renders go to build/renders.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "dialogs/show_last_messages.h"
#include "draw/paint_table.h"
#include "draw/paint_tabs.h"
#include "draw/paint_turtle.h"
#include "draw/paintbox.h"
#include "gui/native/qx9_form.h"
#include "gui/native/testing/native_testing.h"
#include "gui/screen.h"
#include "mainwin/kestrel.h"
#include "mainwin/kestrel_status.h"
#include "tests/mainwin/kestrel_env.h"

// Runs real windows and reads the status line's results from them: the hint text for a point, the
// text left after scrolling, and the pixels of a drawn message. The hint lookup uses a window
// subclass whose button rectangles the test sets, so no launchable file has to be selected. The
// scrolling and message tests set the hint's text and tick counter directly, then alternate
// painting with hand-made timer ticks, because it is painting that decides whether a hint scrolls.
// The last test follows logged messages into the window that lists them.
KX_DECLARE(Hint_kestrel)

// The folder view's launch and open-with buttons where a test puts them.
class Hint_kestrel : public C_Kestrel {
    KX_CLASS(Hint_kestrel)
public:
    using C_Kestrel::C_Kestrel;
    // Both this and open_with are measured from the table's top left corner, not the window's; the
    // hint test probes them with points offset by the table's position.
    St_rect launch;
    DynARec<St_rect> open_with;
    St_rect Launch_button_rect() override { return launch; }
    DynARec<St_rect> Open_with_button_rects() override { return open_with; }
};
KX_DEFINE(Hint_kestrel)

namespace {

St_rect Rect_at(double x, double y, double w, double h) {
    St_rect r;
    r.x = x, r.y = y, r.width = w, r.height = h;
    return r;
}

St_point Point_at(double x, double y) {
    St_point p;
    p.x = x, p.y = y;
    return p;
}

// A point `fx`, `fy` of the way into the control.
St_point Inside(const Ref<C_Control>& c, double fx = 0.5, double fy = 0.5) {
    const St_rect b = c->Bounds();
    return Point_at(b.x + b.width * fx, b.y + b.height * fy);
}

// The bounds the hint test reads depend on this order: tabs, size, show, then the address row
// placed between two rounds of message processing. The destructor releases the window's fields
// before those of the screen it was made with.
struct Hint_window {
    Ref<C_Screen> screen = Make<C_Screen>();
    Ref<Hint_kestrel> window;
    Hint_window() {
        screen->quiet = 1;
        window = Make<Hint_kestrel>(screen);
        Open_folder_tabs(*window);  // a folder table, whose header and filter bar give hints
        window->Set_size(2, 640, 400);
        window->Show();
        window->Process_messages();
        window->Place_address_row();
        window->Process_messages();
    }
    ~Hint_window() {
        window->Release_fields();
        screen->Release_fields();
    }
};

TEST(Kestrel_hints, Each_control_gives_its_hint_in_order) {
    Hint_window w;
    Hint_kestrel& k = *w.window;
    const St_rect table = k.Table->Bounds();
    auto in_table = [&](double x, double y) { return Point_at(table.x + x, table.y + y); };
    // The four rectangles must not overlap, or one probe point could match two hints. Across they
    // cover 100-120, 130-150 and 160-180, with the open-with button at 200-220 on a lower row.
    k.Launch_hint = Rect_at(100, 40, 20, 10);
    k.Launch_hint_2 = Rect_at(130, 40, 20, 10);
    k.launch = Rect_at(160, 40, 20, 10);
    k.open_with.Append(Rect_at(200, 60, 20, 10));
    // The expected texts are compared character for character and still hold their | marks, since
    // Hint_for_point returns the hint as stored and the marks go only when it is drawn. Two halves
    // of one button can differ, hence the points at 0.25 and 0.75 of the width.
    struct Case {
        const char* control;
        St_point at;
        std::string hint;
    } cases[] = {
        {"STATUS left", Inside(k.Status_button, 0.25), "Press left mouse button on status |to show menu with commands |controlling selection"},
        {"STATUS right", Inside(k.Status_button, 0.75), "Press right mouse button to |pop up common context menu"},
        {"LABEL_ADDRESS", Inside(k.Address_label_button), "Press Address button to show common menu"},
        {"BACK_TO_LAST", Inside(k.Back_to_last_button), "Back to the last active tab (operational) [Ctrl+TAB]"},
        {"HISTORY_BACK", Inside(k.History_back_button), "History back [Backspace, Ctrl-Backspace]"},
        {"HISTORY_FORWARD", Inside(k.History_forward_button), "History forward [Shift-Backspace, Ctrl-Shift-Backspace]"},
        {"LEVEL_UP", Inside(k.Level_up_button), "Level up [Escape]"},
        {"FAVORITES", Inside(k.Favorites_button), "Favorites list"},
        {"TABS", Inside(k.Tabs), "Scroll tabs left/right dragging it |with left mouse button or rigth mouse |to pop up menu on a tab"},
        {"TAB_ADD_CLOSE left", Inside(k.Tab_add_close_button, 0.25), "Add tab"},
        {"TAB_ADD_CLOSE right", Inside(k.Tab_add_close_button, 0.75), "Close tab"},
        {"launched process", in_table(110, 45), "Click on the button correspondent to the launched process |pops up a menu with operations on it."},
        {"queued process", in_table(140, 45), "Click on the button correspondent to the queued process |pops up a menu with operations on it."},
        {"launch while one runs", in_table(170, 45), "Press the button to place a task to the short queue: |it will start when the launched process will finish"},
        {"column header", in_table(5, 2), "Right mouse click on column header to sort by the column and to scroll to the appropriate direction"},
        {"open-with button", in_table(210, 65), "Press the button (or Ctrl+digit) to run the task |available for that kind of file(s)"},
        {"table body", in_table(5, 90), ""},
        {"outside every control", Point_at(-5, -5), ""},
    };
    for (const Case& c : cases) EXPECT_EQ(k.Hint_for_point(c.at).Text(), c.hint) << c.control;
    // An empty rectangle here means no launched process, so the same point on the launch button
    // now offers to launch at once instead of queueing.
    k.Launch_hint = St_rect();
    EXPECT_EQ(k.Hint_for_point(in_table(170, 45)).Text(),
              "Press the button to launch the task corresponing to file(s) selected (qual to double click on it)");
    // The width of all columns together is where the last one ends. The probe lies 2 units beyond
    // that, in the empty part of the header, and the assertion makes sure the table is wide enough
    // to have such a part.
    const double columns = k.Table->Columns_width(k.Table->Columns.Count());
    ASSERT_LT(columns + 5, table.width);
    EXPECT_EQ(k.Hint_for_point(in_table(columns + 2, 2)).Text(),
              "Mouse click right to the last column to sort by correspondent records in descript.ion");
}

TEST(Kestrel_hints, The_drawn_hint_loses_its_marks_and_whole_characters) {
    struct Case {
        const char* hint;
        // Counted in characters, not bytes: skipping 2 of "äöü|x" leaves "üx", where skipping two
        // bytes would remove only the "ä". A skip past the end gives an empty text.
        int64_t skip;
        const char* shown;
    } cases[] = {
        {"a |b|c", 0, "a bc"}, {"a |b|c", 2, "bc"}, {"äöü|x", 2, "üx"}, {"ab", 5, ""}, {"", 0, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(Status_hint_shown(c.hint, c.skip), c.shown) << c.hint << " " << c.skip;
}

// Paints the status line now, as the window would.
// The tests tick the hint themselves: the window's own 300 ms timer would add
// ticks of its own on a slow machine.
void Paint(C_Kestrel& k) {
    k.Timer_hint->Set_enabled(false);
    k.Status_box->Invalidate();
    k.Process_messages();
}

void Tick_hint(C_Kestrel& k) {
    k.Timer_hint->Set_enabled(false);
    // On_timer takes no argument, so the sender is set to the hint timer for the call and cleared
    // right after it.
    k.event_sender = k.Timer_hint;
    k.On_timer();
    k.event_sender = Ref<C_Control>();
    k.Process_messages();
}

void Save_render(C_Kestrel& k, const char* name) {
    std::filesystem::create_directories(KX_RENDER_DIR);
    EXPECT_TRUE(C_QX9_form::Grab_to_png(k.native_handle, std::string(KX_RENDER_DIR) + "/" + name));
}

TEST(Kestrel_hints, A_long_hint_stands_seven_ticks_then_moves_a_character_a_tick) {
    Kestrel_fixture f;
    f.Resize(500, 300);
    C_Kestrel& k = *f.window;
    // The shortest hint that does not fit, then 30 characters more.
    std::string text = "Level up [Escape]";
    // Hint_scrolls is read only after Paint, which updates it. The text grows by five characters a
    // round, so it ends just past the width that fits; the size limit stops the loop if scrolling
    // never starts.
    for (;;) {
        k.Hint_text = Str(text);
        k.Hint_ticks = -6;
        Paint(k);
        if (k.Hint_scrolls) break;
        text += " more";
        ASSERT_LT(text.size(), 2000u);
    }
    k.Hint_text = Str(text + std::string(30, 'x'));
    k.Hint_ticks = -6;
    Paint(k);
    ASSERT_TRUE(k.Hint_scrolls);
    // Counting starts at -6, so seven ticks reach 1.
    for (int i = 0; i < 7; ++i) Tick_hint(k);
    EXPECT_EQ(k.Hint_ticks, 1) << "seven ticks before the first character goes";
    Tick_hint(k);
    EXPECT_EQ(k.Hint_ticks, 2);
    for (int i = 0; i < 8; ++i) Tick_hint(k);
    Save_render(k, "kestrel_status_scrolled_hint.png");
    // The counter stands at 10 here (2 plus eight ticks), which is why 10 is added to the ticks
    // counted below. If the counter never returns to -6, the loop ends at 200 and the upper bound
    // fails.
    int ticks = 0;
    while (k.Hint_ticks != -6 && ticks < 200) Tick_hint(k), ++ticks;
    EXPECT_GE(ticks + 10, 30);  // about 30 characters had to go before the rest fitted
    EXPECT_LE(ticks + 10, 40);
    EXPECT_TRUE(k.Hint_scrolls) << "the pass starts over";
    // A hint that fits never scrolls.
    k.Hint_text = "Favorites list";
    k.Hint_ticks = -6;
    Paint(k);
    EXPECT_FALSE(k.Hint_scrolls);
    Tick_hint(k);
    EXPECT_EQ(k.Hint_ticks, -6);
}

TEST(Kestrel_hints, A_message_hides_the_hint_and_ends_six_points_left_of_the_window_edge) {
    Kestrel_fixture f;
    f.Resize(500, 300);
    C_Kestrel& k = *f.window;
    k.Hint_text = "Level up [Escape]";
    k.Hint_ticks = -6;
    k.Status_message("Deleting finished", 8, Color_value(0xFF0000FFu));
    Paint(k);
    Save_render(k, "kestrel_status_message.png");
    EXPECT_EQ(k.Hint_ticks, -6) << "the hint branch did not run";
    const Testing_pixels px = Testing_grab_control(k.Status_box->native_handle);
    ASSERT_GT(px.width, 0);
    // Stays -1 when no red is found, which puts the measured edge at 0 and fails the comparison
    // below.
    int right = -1;  // the rightmost red pixel
    for (int x = 0; x < px.width; ++x)
        for (int y = 0; y < px.height; ++y) {
            const uint32_t c = px.At(x, y);
            // The thresholds let in softened glyph edges but not greys: 200, 50, 50 counts as red,
            // 200, 200, 200 does not.
            if (((c >> 16) & 0xFF) > 150 && ((c >> 8) & 0xFF) < 100 && (c & 0xFF) < 100) right = std::max(right, x);
        }
    const St_rect box = k.Status_box->Bounds();
    // Measured from the box's left edge, as the grabbed pixels are. With a client width of 500, a
    // box at 200 and a box width of 320, this is min(294, 320) = 294.
    const double available = std::min(k.Client_width() - box.x - 6, box.width);
    // Adding 1 turns the index of the last red pixel into its right edge, before pixels become
    // points.
    const double right_pt = C_QX9_form::Pixels_to_points(right + 1);
    EXPECT_NEAR(right_pt, available, 2.0);
}

TEST(Kestrel_hints, Logged_messages_reach_the_last_messages_window_newest_first) {
    Kestrel_fixture f;
    C_Kestrel& k = *f.window;
    // Status_message reaches the log only while Log_status is set, whereas Add_log_report adds its
    // text even with it off; so two entries are expected, not three. The line break inside a
    // report is shown as " | ".
    k.Status_message("not logged", 3, 0);
    k.Log_status = true;
    k.Status_message("Already queued", 3, 0);
    k.Log_status = false;
    k.Add_log_report("line one\r\nline two");
    k.Show_last_messages();
    const DynARec<St_log_reports__C_Kestrel>& log = k.Last_messages->Log_reports;
    ASSERT_EQ(log.Count(), 2);
    EXPECT_EQ(Last_message_text(log, 0), "line one | line two");
    EXPECT_EQ(Last_message_text(log, 1), "Already queued");
    k.Add_log_report("third");
    EXPECT_EQ(k.Last_messages->Log_reports.Count(), 3) << "the window shares the log";
    // A shown window is held by the toolkit until it is disposed.
    Ref_dispose_now(k.Last_messages);
    // Cleared after the disposal, which still needs the reference, so that the main window does
    // not keep a disposed one.
    k.Last_messages = Ref<C_Show_last_messages>();
}

}  // namespace
