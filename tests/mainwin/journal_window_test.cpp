// The operations journal in a real main window: the tab from the common
// menu, its rows, opening a record's folder, sessions, the flush at close,
// and the rename dialog's renames landing in it.
#include <gtest/gtest.h>

#include <atomic>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <vector>
#include <filesystem>
#include <string>
#include <thread>

#include "base/settings/config.h"
#include "base/files/fs_helpers.h"
#include "content/readable.h"
#include "gui/native/testing/drawing_testing.h"
#include "draw/paint_table.h"
#include "fileops/journal.h"
#include "fileops/journal_writer.h"
#include "fileops/journalled_acts.h"
#include "gui/edit.h"
#include "gui/native/qx9_form.h"
#include "mainwin/kestrel.h"
#include "panel/directory.h"
#include "base/system/os_calls.h"
#include "tests/common/fault_plan.h"
#include "tests/common/temp_dir.h"
#include "tests/common/wait.h"
#include "tests/mainwin/kestrel_env.h"

namespace {

St_journal_item Item(Journal_kind kind, const std::string& src, const std::string& dst) {
    St_journal_item it;
    it.Time = Date_time_add_seconds(Date_time_from_ymd(2026, 12, 1), 9 * 3600 + 30 * 60);
    it.Kind = kind;
    it.Source = Str(src);
    it.Destination = Str(dst);
    return it;
}

// A started window whose journal lives in a folder of the test, with
// records over a fixture home: d/x.txt copied to e/, a folder made, a
// deletion and a rename.
struct Journal_in_window {
    Started s;
    Temp_dir data;
    std::string d, e;
    Ref<C_Journal> view;
    Journal_in_window() {
        d = s.home.Path() + "/d/";
        e = s.home.Path() + "/e/";
        s.home.Write("d/x.txt", "x");
        s.home.Write("d/y.txt", "y");
        s.home.Write("e/x.txt", "x");
        s.home.Write("e/new.md", "n");
        std::filesystem::create_directories(d + "sub");
        // The window's journal, which every act's line goes to, begins empty.
        std::string error;
        const std::string log = Journal_log_path(error);
        for (const char* suffix : {".log", ".index", ".pending"})
            std::filesystem::remove(log.substr(0, log.size() - 4) + suffix);
        k().Journal()->Log_path = Str(log);
        const Ref<C_Journal_writer> w = k().Journal();
        w->Items.Append(Item(Journal_kind::COPY, d + "x.txt", e + "x.txt"));
        w->Items.Append(Item(Journal_kind::MAKE_DIR, d + "sub/", ""));
        w->Items.Append(Item(Journal_kind::DELETE, d + "gone.txt", ""));
        w->Items.Append(Item(Journal_kind::RENAME, d + "old.md", e + "new.md"));
        EXPECT_TRUE(w->Flush());
    }
    C_Kestrel& k() { return s.k(); }
    void Open_from_menu() {
        k().Pending_command = "JOURNAL";
        k().Run_pending_command();
        view = Ref_cast<C_Journal>(k().Current_content());
        Settle();
    }
    // Ticks until the view's scan of the records has settled.
    void Settle() {
        for (int i = 0; i < 1000; ++i) {
            k().Refresh_tick_step();
            if (view.Is_null() || !view->Scanning()) return;
            ASSERT_TRUE(view->Wait_scan(kx_test::kHang_guard_ms));
        }
    }
    bool Key(int64_t code) {
        k().key_info.key_code = code;
        const bool handled = view->Key_down();
        // A record's folder is looked at by a job; the next tick opens it.
        if (view->Opening()) {
            EXPECT_TRUE(view->Wait_opening(20000));
            k().Refresh_tick_step();
        }
        return handled;
    }
    void Back_to_the_journal() {
        k().Select_tab(k().Find_tab([](const Ref<C_Prototype>& c) { return !Ref_cast<C_Journal>(c).Is_null(); }));
    }
};

TEST(Journal_window, The_common_menu_shows_the_flushed_records) {
    Journal_in_window w;
    w.Open_from_menu();
    ASSERT_FALSE(w.view.Is_null());
    EXPECT_EQ(w.k().Current_content()->Get_path(), "journal:");
    EXPECT_EQ(w.view->Record_count, 4);
    EXPECT_EQ(w.k().Table->Line_count(), 5) << "the header row and one per record";
    EXPECT_EQ(w.k().Table->Columns.Count(), 5);
    EXPECT_EQ(w.view->Record_item(3).Destination, Str(w.e + "new.md"));
    // A later flush shows at the next tick.
    w.k().Journal()->Queue(Journal_kind::NEW_FILE, Str(w.d + "y.txt"), Str());
    EXPECT_TRUE(w.k().Journal_flush());
    w.Settle();
    EXPECT_EQ(w.view->Record_count, 5);
}

TEST(Journal_window, Enter_and_1_open_the_folder_with_the_item_selected_and_reuse_the_tab) {
    Journal_in_window w;
    C_Kestrel& k = w.k();
    w.Open_from_menu();
    ASSERT_FALSE(w.view.Is_null());
    k.Table->Set_current_line(0);
    EXPECT_TRUE(w.Key(0x28));
    EXPECT_EQ(w.view->Current, 0) << "the first Down only makes row 0 current";
    const int64_t tabs = k.Tabs->Item_count();
    EXPECT_TRUE(w.Key(13));
    EXPECT_EQ(k.Current_content()->Get_path(), Str(w.d));
    EXPECT_EQ(k.Tabs->Item_count(), tabs + 1);
    Settle_listings(k);
    ASSERT_EQ(k.Current_content()->Selection_text().Count(), 1);
    EXPECT_EQ(k.Current_content()->Selection_text().Get(0), "x.txt");
    // "1" on the folder record: the tab on d/ is selected again, "sub" in it.
    w.Back_to_the_journal();
    EXPECT_TRUE(w.Key(0x28));
    EXPECT_EQ(w.view->Current, 1);
    EXPECT_TRUE(w.Key(0x31));
    EXPECT_EQ(k.Tabs->Item_count(), tabs + 1) << "no second tab on the same folder";
    EXPECT_EQ(k.Current_content()->Get_path(), Str(w.d));
    Settle_listings(k);
    ASSERT_EQ(k.Current_content()->Selection_text().Count(), 1);
    EXPECT_EQ(k.Current_content()->Selection_text().Get(0), "sub/");
    // "2" on the rename opens the new name's folder with it selected.
    w.Back_to_the_journal();
    EXPECT_TRUE(w.Key(0x23));
    EXPECT_EQ(w.view->Current, 3);
    EXPECT_TRUE(w.Key(0x32));
    EXPECT_EQ(k.Current_content()->Get_path(), Str(w.e));
    Settle_listings(k);
    ASSERT_EQ(k.Current_content()->Selection_text().Count(), 1);
    EXPECT_EQ(k.Current_content()->Selection_text().Get(0), "new.md");
    // A record whose folder is gone says so.
    w.Back_to_the_journal();
    std::filesystem::remove_all(w.e);
    k.Status_text = Str();
    k.key_info.key_code = 0x32;
    EXPECT_TRUE(w.view->Key_down());
    EXPECT_TRUE(w.view->Opening()) << "the window leaves the look at the folder to a job";
    EXPECT_TRUE(k.Status_text.Empty());
    ASSERT_TRUE(w.view->Wait_opening(20000));
    k.Refresh_tick_step();
    EXPECT_TRUE(k.Status_text.View().starts_with("Could not find directory: ")) << k.Status_text.View();
}

TEST(Journal_window, A_saved_session_brings_the_journal_tab_back) {
    Kestrel_fixture f;
    C_Kestrel& w = *f.window;
    const Ref<C_Config> section = C_Config::Open_write(C_Kestrel::Settings_root_name(), false, Str("journal_t"));
    section->Write_str("Tab_0", "/");
    section->Write_str("Tab_1", "journal:");
    section->Write_int("Current_tab", 1);
    w.Load_tabs(section);
    EXPECT_EQ(Tab_paths(w), (std::vector<std::string>{"/", "journal:"}));
    EXPECT_FALSE(Ref_cast<C_Journal>(w.Current_content()).Is_null());
    C_Config::Open_write(C_Kestrel::Settings_root_name(), false, Str())->Delete_key("journal_t");
}

TEST(Journal_window, Items_still_queued_are_written_when_the_window_closes) {
    Temp_dir data;
    {
        Kestrel_fixture f;
        f.window->Journal()->Log_path = Str(data / "Operations.log");
        f.window->Journal()->Queue(Journal_kind::MAKE_DIR, Str("/tmp/made/"), Str());
        f.window->On_close();
    }
    EXPECT_EQ(Read_file(data / "Operations.log"), "'MAKE_DIR'\"/tmp/made/\r\n");
}

TEST(Journal_window, Renames_never_replace_and_are_journalled) {
    Journal_in_window w;
    C_Kestrel& k = w.k();
    DynAStr from, to;
    for (const char* n : {"x.txt", "y.txt", "sub/"}) from.Append(Str(n));
    for (const char* n : {"x2.txt", "x2.txt", "sub2"}) to.Append(Str(n));
    k.Start_renames(Str(w.d), from, to);
    ASSERT_TRUE(k.Rename_job.Wait_ended(kx_test::kHang_guard_ms));
    k.Take_renames();
    EXPECT_TRUE(Entry_exists(w.d + "x2.txt"));
    EXPECT_TRUE(Entry_exists(w.d + "y.txt")) << "x2.txt was taken by then: y.txt stays";
    EXPECT_EQ(Read_file(w.d + "x2.txt"), "x");
    EXPECT_TRUE(Entry_exists(w.d + "sub2"));
    EXPECT_TRUE(k.Status_text.View().starts_with("Not renamed:")) << k.Status_text.View();
    w.Open_from_menu();
    // One row per rename in its last state: the one that did not happen shows as not done.
    ASSERT_EQ(w.view->Record_count, 7);
    const auto row_of = [&](const std::string& source) {
        for (int64_t r = 4; r < 7; ++r)
            if (w.view->Record_item(r).Source == Str(source)) return r;
        ADD_FAILURE() << "no row for " << source;
        return int64_t(4);
    };
    const St_journal_item done = w.view->Record_item(row_of(w.d + "x.txt"));
    EXPECT_EQ(done.Kind, Journal_kind::RENAME);
    EXPECT_EQ(done.Destination, Str(w.d + "x2.txt"));
    EXPECT_EQ(w.view->Row_state(row_of(w.d + "x.txt")), kx_journal::Act_state::Done);
    EXPECT_EQ(w.view->Record_item(row_of(w.d + "sub/")).Destination, Str(w.d + "sub2/"));
    EXPECT_EQ(w.view->Row_state(row_of(w.d + "sub/")), kx_journal::Act_state::Done);
    const St_journal_item closed = w.view->Record_item(row_of(w.d + "y.txt"));
    EXPECT_EQ(closed.Kind, Journal_kind::RENAME);
    EXPECT_EQ(closed.Destination, Str(w.d + "x2.txt"));
    EXPECT_EQ(w.view->Row_state(row_of(w.d + "y.txt")), kx_journal::Act_state::Not_done);
}

// Every text of every kind of row (a folder row bold in its own colour, the
// current row inverted, the table with and without the focus) reads on its
// fill in both themes. A shadow copy (the same text again at once, a pixel
// off) is left out: only the last draw of a run is the print.
TEST(Journal_window, Every_row_kind_reads_on_its_fill_in_both_themes) {
    Journal_in_window w;
    C_Kestrel& k = w.k();
    w.s.f->Resize(900, 400);
    const Ref<C_Journal_writer> writer = k.Journal();
    writer->Items.Append(Item(Journal_kind::MOVE, w.d + "sub/", w.e + "sub/"));
    writer->Items.Append(Item(Journal_kind::DELETE, w.d + "old folder/", ""));
    writer->Items.Append(Item(Journal_kind::NEW_FILE, w.d + "n.jpg", ""));
    writer->Items.Append(Item(Journal_kind::COPY, w.d + "a.zip", w.e + "a.zip"));
    ASSERT_TRUE(writer->Flush());
    w.Open_from_menu();
    ASSERT_FALSE(w.view.Is_null());
    k.Refresh_tick_step();
    std::vector<std::string> failures;
    size_t measured = 0;
    for (const bool dark : {false, true}) {
        k.Set_dark_theme(dark);
        for (const bool focused : {true, false}) {
            k.Focus_control(focused ? Ref<C_Control>(k.Table) : Ref<C_Control>(k.Address_edit));
            for (int64_t current = -1; current < 8; ++current) {
                w.view->Current = current;
                Testing_text_probe_start();
                k.Table->Invalidate();
                k.Process_messages();
                const std::vector<Testing_text_drawn> all = Testing_text_probe_stop();
                for (size_t i = 0; i < all.size(); ++i) {
                    const Testing_text_drawn& t = all[i];
                    if (!(t.bitmap == k.Table->Native_offscreen_bitmap()) ||
                        t.text.find_first_not_of(' ') == std::string::npos)
                        continue;
                    if (i + 1 < all.size() && all[i + 1].text == t.text && std::abs(all[i + 1].x - t.x) <= 2 &&
                        std::abs(all[i + 1].y - t.y) <= 2)
                        continue;
                    ++measured;
                    const auto value = [](uint32_t rgb) {
                        return Color_value(0xFF000000u | ((rgb & 0xFF) << 16) | (rgb & 0xFF00) | ((rgb >> 16) & 0xFF));
                    };
                    const double ratio = kx_theme::Contrast_ratio(value(t.color), value(t.ground));
                    if (ratio < kx_theme::kReadable_contrast)
                        failures.push_back(std::string(dark ? "dark" : "light") + (focused ? " focused" : "") +
                                           " row " + std::to_string(current) + " \"" + t.text + "\": " +
                                           std::to_string(ratio));
                }
            }
        }
    }
    k.Set_dark_theme(false);
    EXPECT_GT(measured, 2u * 2 * 9 * 30);  // the header and eight rows, most of their cells
    std::string first;
    for (size_t i = 0; i < failures.size() && i < 20; ++i) first += failures[i] + "\n";
    EXPECT_TRUE(failures.empty()) << failures.size() << " texts below 4.5:1, first:\n" << first;
}

// The journal's columns are its own: narrow columns of the folder view it
// opens over leave its paths their room.
TEST(Journal_window, Its_columns_keep_their_own_widths_over_a_folder_view) {
    Journal_in_window w;
    C_Kestrel& k = w.k();
    for (int64_t i = 0; i < k.Table->Columns.Count(); ++i) k.Table->Set_column_width(40, i);
    w.Open_from_menu();
    ASSERT_FALSE(w.view.Is_null());
    ASSERT_EQ(k.Table->Columns.Count(), 5);
    EXPECT_EQ(k.Table->Columns.Get(3).Caption.View(), " Source path");
    EXPECT_GE(k.Table->Columns.Get(3).Width, 300);
    EXPECT_GE(k.Table->Columns.Get(4).Width, 300);
}

// A line break in a journalled path shows as its mark, as the folder view
// shows it.
TEST(Journal_window, Line_breaks_in_paths_show_as_their_mark) {
    Journal_in_window w;
    C_Kestrel& k = w.k();
    w.s.f->Resize(1200, 400);
    const Ref<C_Journal_writer> writer = k.Journal();
    writer->Items.Append(Item(Journal_kind::MOVE, w.d + "new\nline.txt", w.e + "new\nline.txt"));
    ASSERT_TRUE(writer->Flush());
    w.Open_from_menu();
    ASSERT_FALSE(w.view.Is_null());
    w.view->Current = 4;  // the record holding the break is current too
    Testing_text_probe_start();
    k.Table->Invalidate();
    k.Process_messages();
    std::string drawn;
    for (const Testing_text_drawn& t : Testing_text_probe_stop()) drawn += t.text + "|";
    EXPECT_NE(drawn.find("new\u21B5line.txt"), std::string::npos) << drawn;
    EXPECT_EQ(drawn.find("newline.txt"), std::string::npos) << drawn;
    EXPECT_EQ(drawn.find('\n'), std::string::npos) << drawn;
    std::filesystem::create_directories(KX_RENDER_DIR);
    EXPECT_TRUE(C_QX9_form::Grab_to_png(k.native_handle, std::string(KX_RENDER_DIR) + "/journal_line_break.png"));
}

// The journal open while another writer appends 10,000 lines in batches,
// each synced slowly: the window's thread, ticking and painting rows while
// scrolled through them, takes no lock and never waits on the writer (the
// rows are read without one; the scan runs in a job). Before, each painted
// row tried the log's lock for up to 100 ms and came out blank.
TEST(Journal_window, Painting_rows_while_another_writer_syncs_takes_no_lock) {
    Journal_in_window w;
    C_Kestrel& k = w.k();
    w.s.f->Resize(900, 500);
    w.Open_from_menu();
    ASSERT_FALSE(w.view.Is_null());
    const std::string log = k.Journal()->Log_path.Text();
    constexpr int kLines = 10000, kBatch = 1024;
    std::atomic<int> written{0};
    std::atomic<bool> failed{false};
    Fault_plan_scope slow({kx_os::Fault{kx_os::Call::Fsync, 1, 0, kx_os::Fault::Sleep, true, 100}});
    std::thread writer([&] {
        for (int at = 0; at < kLines; at += kBatch) {
            std::vector<Journal_value> lines;
            for (int i = at; i < std::min(kLines, at + kBatch); ++i)
                lines.push_back({Date_time_now(), Journal_kind::MOVE, w.d + "f" + std::to_string(i),
                                 w.e + "f" + std::to_string(i), ""});
            std::string error;
            if (!Journal_append(log, lines, 200, error, true)) failed = true;
            written += int(lines.size());
        }
    });
    const long locks = kx_os::Calls_counted_here(kx_os::Call::Lock);
    long painted = 0;
    for (int turn = 0; written.load() < kLines || w.view->Scanning() || turn < 3; ++turn) {
        w.view->Refresh_tick();
        if (w.view->Record_count > 0) k.Scroll_to_row((turn * 997) % w.view->Record_count);
        Testing_text_probe_start();
        k.Table->Invalidate();
        k.Process_messages();
        painted += long(Testing_text_probe_stop().size());
        if (w.view->Scanning()) (void)w.view->Wait_scan(kx_test::kHang_guard_ms);
        if (turn > 100000) break;
    }
    writer.join();
    EXPECT_FALSE(failed.load());
    EXPECT_EQ(kx_os::Calls_counted_here(kx_os::Call::Lock) - locks, 0) << "the window's thread took a lock";
    EXPECT_GT(painted, 0);
    w.Settle();
    EXPECT_EQ(w.view->Record_count, 4 + kLines);
    EXPECT_EQ(w.view->Record_item(4 + kLines - 1).Source, Str(w.d + "f" + std::to_string(kLines - 1)));
}

TEST(Render_tool, Journal_tab_with_a_folder_row) {
    Journal_in_window w;
    C_Kestrel& k = w.k();
    w.s.f->Resize(760, 300);
    w.Open_from_menu();
    ASSERT_FALSE(w.view.Is_null());
    k.Table->Set_current_line(0);
    w.Key(0x28);
    w.Key(0x28);
    w.Key(0x28);  // the deletion is current; the folder row above it
    for (int i = 0; i < 5; ++i) {
        k.Refresh_tick_step();
        k.Process_messages();
    }
    k.Table->Invalidate();
    k.Process_messages();
    std::filesystem::create_directories(KX_RENDER_DIR);
    EXPECT_TRUE(C_QX9_form::Grab_to_png(k.native_handle, std::string(KX_RENDER_DIR) + "/journal_tab.png"));
}

}  // namespace
