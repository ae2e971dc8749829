// The alerts configuration dialog, run modally over the monitor.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "base/system/sound.h"
#include "gui/native/qx9_form.h"
#include "gui/native/testing/native_testing.h"
#include "monitor/settings_monitor.h"
#include "tests/monitor/monitor_env.h"

namespace {

// Runs the alerts dialog over a monitor built by Monitor_env and works its controls as a user
// would. Run_modal does not return until the dialog closes, so the body of a test is handed to
// Run, which calls it from a timer inside the modal loop and then closes the dialog. The
// conditions belong to the monitor, and the dialog edits that list directly, so a test changes a
// control and at once reads the result through List. A test that needs existing conditions or
// switches sets them before Run.
struct Dialog_env {
    Monitor_env env;
    Ref<C_Settings_monitor> d;
    Dialog_env() {
        d = Make<C_Settings_monitor>(env.screen, env.m);
        d->Preview_waits = false;
    }
    // The dialog goes first, while the monitor it was made on still exists.
    ~Dialog_env() { Ref_dispose_now(d); }
    // Runs `act` inside the dialog's modal run, then closes it.
    void Run(const std::function<void()>& act) {
        bool ran = false;
        // A failed ASSERT inside `act` returns from `act` alone, so Close_with still runs and the
        // modal loop ends.
        Testing_timer shot(100, [&] {
            ran = true;
            act();
            d->Close_with(Str("CANCEL"));
        });
        // Closes the modal after ten seconds should the first timer not manage to, so a stuck
        // dialog ends as a failed test. Both timers must exist before Run_modal, which blocks.
        Testing_timer safety(10000, [] { Testing_close_modal(); });
        (void)d->Run_modal(env.m);
        EXPECT_TRUE(ran) << "the dialog never ran";
    }
    // Leaves exactly this row selected and loads its values into the editors, which later typing
    // writes back to the same row.
    void Select(int64_t row) {
        d->Alerts_conf->Clear_selection();
        d->Alerts_conf->Set_row_selected(true, row);
        d->Fill_editors();
    }
    DynARec<Alert_cond>& List() { return env.m->Alert_conditions; }
    // Clicks the operation cell of the letter (its middle, in the editor's coordinates).
    void Click_cell(char letter) {
        // The cells stand in the order of "ACDRT", so 'R' is cell 3. The letter has to be one of
        // these five, as the index is not checked.
        const int64_t k = static_cast<int64_t>(std::string_view("ACDRT").find(letter));
        const Rect r = d->Operation_cells.Get(k);
        d->Toggle_operation_at(r.x + r.width / 2, r.y + r.height / 2);
    }
};

TEST(Settings_monitor, rows_are_added_and_removed_as_conditions_are_typed_and_cleared) {
    Dialog_env t;
    t.Run([&] {
        EXPECT_EQ(t.List().Count(), 1) << "an empty list shows one blank row";
        EXPECT_EQ(t.d->Alerts_conf->Item_count(), 1);
        t.Select(0);
        t.d->Edit_name->Set_text(Str("Docs"));
        ASSERT_EQ(t.List().Count(), 2) << "the typed row is a condition and a blank row follows";
        EXPECT_EQ(t.List().Get(0).name.Text(), "Docs");
        // Only the leading number counts: "3x" is taken as 3.
        t.d->Edit_count->Set_text(Str("3x"));
        EXPECT_EQ(t.List().Get(0).count, 3);
        t.d->Check_on->Set_checked(true);
        EXPECT_TRUE(t.List().Get(0).on);
        EXPECT_EQ(t.d->Row_cells(0).Get(0).Text(), "*");
        // Every field cleared and On unticked: the condition goes.
        t.d->Edit_name->Set_text(Str());
        t.d->Edit_count->Set_text(Str("0"));
        // Name and count are blank again, but On is still ticked, which keeps the row a condition.
        // Unticking it below leaves just the blank row.
        EXPECT_EQ(t.List().Count(), 2);
        t.d->Check_on->Set_checked(false);
        EXPECT_EQ(t.List().Count(), 1);
        EXPECT_EQ(t.d->Alerts_conf->Item_count(), 1);
    });
}

TEST(Settings_monitor, a_new_condition_is_added_at_once_and_blinks_in_a_colour_that_shows) {
    for (const bool existing : {false, true}) {
        SCOPED_TRACE(existing ? "over a condition from the file" : "over an empty list");
        Dialog_env t;
        if (existing) {
            Alert_cond c;
            c.name = Str("old");
            c.color = Color_value(0xFF000000);  // black picked on purpose stays black
            t.List().Append(c);
        }
        // The index of the blank row: 0 in an empty list, 1 after the existing condition.
        const int64_t at = existing ? 1 : 0;
        t.Run([&] {
            // No row clicked: the blank row at the end is the selected one.
            ASSERT_EQ(t.List().Count(), at + 1);
            EXPECT_EQ(t.d->Alerts_conf->Item_count(), at + 1);
            EXPECT_EQ(t.d->Selected_row(), at);
            // Has the box painted first, because Click_cell reads its rectangles from
            // Operation_cells.
            t.d->Operations_box->Invalidate();
            t.d->Process_messages();
            t.Click_cell('A');
            t.d->Edit_name->Set_text(Str("new"));
            ASSERT_EQ(t.List().Count(), at + 2) << "the typed row is a condition and a blank row follows";
            const Alert_cond c = t.List().Get(at);
            EXPECT_EQ(c.name.Text(), "new");
            EXPECT_EQ(c.operations.Text(), "Add");
            EXPECT_EQ(c.color, Color_value(0xFF0000FF)) << "a new condition blinks red, not black";
            if (existing) {
                EXPECT_EQ(t.List().Get(0).color, Color_value(0xFF000000));
            }
        });
    }
}

TEST(Settings_monitor, operation_cells_toggle_letters_in_the_canonical_text) {
    Dialog_env t;
    t.List().Append(Alert_cond());
    t.List().Kx_storage()[0].name = Str("x");
    t.Run([&] {
        t.Select(0);
        t.d->Operations_box->Invalidate();
        t.d->Process_messages();
        ASSERT_EQ(t.d->Operation_cells.Count(), 5);
        // A goes on, D goes on, and the second A takes the first away, which leaves "Del".
        for (char c : std::string_view("ADA")) t.Click_cell(c);
        EXPECT_EQ(t.List().Get(0).operations.Text(), "Del");
        // D goes off, then T and C go on. The text is "Chg;Too" although T was clicked first: the
        // order is fixed, not that of the clicks.
        t.Click_cell('D');
        t.Click_cell('T');
        t.Click_cell('C');
        EXPECT_EQ(t.List().Get(0).operations.Text(), "Chg;Too");
        EXPECT_EQ(t.d->Row_cells(0).Get(4).Text(), "C") << "T is not shown in the column";
    });
    EXPECT_EQ(Alert_operations_text("RTACD").Text(), "Add;Chg;Del;Ren;Too");
}

TEST(Settings_monitor, a_drag_in_the_lowest_third_at_the_right_end_sets_blue_only) {
    Dialog_env t;
    Alert_cond c;
    c.name = Str("x");
    c.color = Color_value(0xFF102030);
    t.List().Append(c);
    t.Run([&] {
        t.Select(0);
        const St_rect b = t.d->Color_box->Bounds();
        // The point lies in the bottom row of pixels, so in the lowest third, and five pixels
        // beyond width less height, where the value is already at its maximum.
        t.d->Drag_color_to(b.x + b.width - b.height + 5, b.y + b.height - 1);
        // Blue is the byte after the leading FF: 10 becomes FF, while 20 and 30 stay as they were.
        EXPECT_EQ(t.List().Get(0).color, Color_value(0xFFFF2030));
        EXPECT_EQ(t.d->Row_cells(0).Get(8).Text().substr(0, 2), "FF");
    });
}

TEST(Settings_monitor, steppers_stop_at_zero_and_count_up_from_empty) {
    Dialog_env t;
    t.Run([&] {
        t.Select(0);
        t.d->Edit_count->Set_text(Str("0"));
        // Stepping down from 0 stays at 0 and does not go negative.
        t.d->Step_value(t.d->Edit_count, false);
        EXPECT_EQ(t.d->Edit_count->Text().Text(), "0");
        t.d->Edit_wait->Set_text(Str());
        // An empty editor counts as 0, so one step up gives 1, and the condition gets the value
        // without any typing.
        t.d->Step_value(t.d->Edit_wait, true);
        EXPECT_EQ(t.d->Edit_wait->Text().Text(), "1");
        EXPECT_EQ(t.List().Get(0).wait, 1);
    });
}

TEST(Settings_monitor, a_cancelled_sound_choice_clears_the_sound_and_the_filter_offers_wav) {
    Dialog_env t;
    Alert_cond c;
    c.name = Str("x");
    c.sound = Str("/s/old.wav");
    t.List().Append(c);
    EXPECT_EQ(t.d->Dialog_sound->Filter.Text(), "Sound files|*.wav;*.mp3;*.wmv");
    // The chooser is answered in advance, so no real one opens; the empty answer stands for a
    // cancelled choice.
    t.env.screen->preset_chooser = 1;
    t.env.screen->preset_chooser_answer = Str();
    t.Run([&] {
        t.Select(0);
        EXPECT_EQ(t.d->Edit_sound->Text().Text(), "/s/old.wav");
        // On_click tells its buttons apart by event_sender, so the sender is set before the direct
        // call.
        t.d->event_sender = t.d->Select_sound;
        t.d->On_click();
        EXPECT_EQ(t.d->Edit_sound->Text().Text(), "");
        EXPECT_EQ(t.List().Get(0).sound.Text(), "");
    });
    t.env.screen->preset_chooser = 0;
}

TEST(Settings_monitor, unticking_alerts_on_stops_the_sounds_and_clears_the_switch) {
    Dialog_env t;
    // Set before the dialog runs, so that its check box starts ticked and unticking it is a real
    // change.
    t.env.m->Alerts_on = true;
    t.env.m->Playing_sounds.Append(Str("/s/bell.wav"));
    t.Run([&] {
        t.Select(0);
        EXPECT_TRUE(t.d->Check_alerts_on->Checked());
        t.d->Check_alerts_on->Set_checked(false);
        EXPECT_FALSE(t.env.m->Alerts_on);
        EXPECT_EQ(t.env.m->Playing_sounds.Count(), 0);
    });
}

TEST(Render_tool, alerts_dialog_with_two_conditions_one_selected) {
    Dialog_env t;
    Alert_cond a;
    a.name = Str("Documents");
    a.path_masks = Str("/home/user/Documents/*");
    a.file_masks = Str("*.odt;*.txt");
    a.operations = Str("Add;Del");
    a.count = 2;
    a.wait = 1;
    a.color = Color_value(0xFF2060E0);
    a.on = true;
    // A copy of the first condition, so count, wait and On stay the same and only the fields set
    // below differ.
    Alert_cond b = a;
    b.name = Str("Downloads");
    b.path_masks = Str("/home/user/Downloads/*");
    b.file_masks = Str();
    b.operations = Str("Add;Chg;Ren");
    b.sound = Str("/usr/share/sounds/bell.wav");
    b.color = Color_value(0xFF20C040);
    t.List().Append(a);
    t.List().Append(b);
    t.Run([&] {
        t.Select(1);
        // Lets the selection and the filled editors be painted before the window is grabbed.
        t.d->Process_messages();
        // The folder may not exist yet; an existing one is no error.
        std::filesystem::create_directories(KX_RENDER_DIR);
        EXPECT_TRUE(C_QX9_form::Grab_to_png(t.d->native_handle, Str(std::string(KX_RENDER_DIR) + "/alerts_dialog.png")));
    });
}

}  // namespace
