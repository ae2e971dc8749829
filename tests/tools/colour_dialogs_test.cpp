// The colour groups dialog, the folder colour dialog and the highlight dialog
// on a main window, offscreen: what each shows when it opens, what the user's
// edits do to the rows and the main window, and what the main window's
// commands store afterwards. Each dialog is rendered light and dark.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "base/settings/config.h"
#include "base/text/text.h"
#include "gui/native/keys.h"
#include "gui/native/testing/native_testing.h"
#include "gui/native/testing/synthetic_input.h"
#include "tools/adjust_hlight.h"
#include "content/color_scheme.h"
#include "content/colors.h"
#include "mainwin/kestrel.h"
#include "tools/set_dir_color.h"
#include "tools/setup_colors.h"
#include "tests/common/temp_dir.h"
#include "tests/mainwin/kestrel_env.h"

namespace {

// Colours are written with alpha in the top byte, then blue, green and red, so 0xFF0000FF is
// opaque red and not blue.
constexpr uint32_t kGreen = 0xFF008000u;
constexpr uint32_t kBlue = 0xFFFF0000u;

// The window keeps one record per extension, not per group. The call with gif, jpg and bmp makes
// three records, which the dialog shows as one row because they share a colour.
void Add_group(Color_sets_array& sets, uint32_t color, std::initializer_list<const char*> extensions) {
    for (const char* e : extensions) {
        St_color_set__C_Kestrel r;
        r.Color = Color_value(color);
        r.Extension = e;
        sets.Append(r);
    }
}

// Messages are handled first, so that the picture shows the form's present state.
void Render(const Ref<C_Form>& form, const std::string& name) {
    C_QX9_form::Process_messages();
    std::filesystem::create_directories(KX_RENDER_DIR);
    EXPECT_TRUE(C_QX9_form::Grab_to_png(form->native_handle, Str(std::string(KX_RENDER_DIR) + "/" + name)));
}

// ---- The colour groups dialog

class Setup_colors : public Shared_kestrel_test {
protected:
    // Every part of the scheme is set to a known value, because the tests change it in the main
    // window itself and some load a whole other scheme.
    void SetUp() override {
        W().Color_sets = Color_sets_array();
        Add_group(W().Color_sets, kGreen, {"gif", "jpg", "bmp"});
        Add_group(W().Color_sets, 0xFF0000FFu, {"png"});
        W().Extension_colors.Forget();
        W().Scheme_all_bold = false;
        W().Scheme_font = Str();
        W().Scheme_dir_color = kx_scheme::Scheme().dir_color;
        W().Scheme_dir_bold = true;
        W().Scheme_dir_text = "<>";
        W().Set_dark_theme(false);
        // The answer given to the next question: 0 stands for no, 1 for yes. With preset_chooser
        // at 1 the file dialog answers preset_chooser_answer.
        Screen()->preset_answer = 0;
        Screen()->preset_chooser = 0;
    }
    void TearDown() override {
        if (!d.Is_null()) Ref_dispose_now(d);
        Screen()->preset_chooser = 0;
        // OK writes the scheme to this file, and the window reads it when it has no groups, so a
        // file left behind would reach into later tests.
        std::filesystem::remove(kx_scheme::Default_path().Text());
        C_QX9_form::Process_messages();
    }
    // `initial` is a comma-separated list of extensions that the dialog moves into a row of their
    // own.
    void Open(const char* initial) { d = Make<C_Setup_colors>(Screen(), Ref_of(&W()), Str(initial)); }
    std::string Label(int64_t row) { return d->Row_labels.Get(row)->Text().Text(); }
    // Shows the extensions the row holds, as against the label's text for the user; the "|" keeps
    // an odd one such as "." in plain view.
    std::string Extensions(int64_t row) { return Str_join(d->Rows[static_cast<size_t>(row)].extensions, "|").Text(); }
    // Calls the handler directly, without mouse input. The dialog learns from event_sender which
    // control was clicked, so that comes first.
    void Click(const Ref<C_Control>& c) {
        d->event_sender = c;
        d->On_click();
    }
    void Type_memo(const char* text) {
        d->Memo_extensions->Set_text(Str(text));
        d->event_sender = d->Memo_extensions;
        d->On_change();
    }
    // All three key fields are written on each call, so a modifier from the key before never
    // lingers.
    void Key(int64_t vk, bool ctrl, bool alt = false) {
        d->key_info.key_code = vk;
        d->key_info.ctrl = ctrl;
        d->key_info.alt = alt;
        d->On_key_down();
    }
    Ref<C_Setup_colors> d;
};

TEST_F(Setup_colors, Initial_extensions_move_into_a_new_row_of_their_groups_colour) {
    // jpg leaves the row of gif and bmp for the new row 2 and takes its green along. png is alone
    // in its group, so moving it would just empty a row.
    Open("jpg,png");
    ASSERT_EQ(d->Rows.size(), 3u);
    EXPECT_EQ(Label(0), "gif, bmp");
    EXPECT_EQ(Label(1), "png") << "the only extension of its group stays there";
    EXPECT_EQ(Label(2), "jpg");
    EXPECT_EQ(static_cast<uint32_t>(d->Rows[2].color), kGreen);
    // The row keeps the plain colour, while its label is painted with the one adapted to the
    // theme.
    EXPECT_EQ(d->Row_labels.Get(2)->Text_color, W().Theme_fore_color(Color_value(kGreen)));
    EXPECT_EQ(d->Row_labels.Get(2)->name.Text(), "c2");
    EXPECT_EQ(d->Caption().Text(), "Setup colors");
    EXPECT_TRUE(d->Memo_extensions->Is_disabled()) << "nothing selected";
}

TEST_F(Setup_colors, Without_initial_extensions_a_silver_row_of_hyphens_ends_the_list) {
    Open("");
    ASSERT_EQ(d->Rows.size(), 3u);
    EXPECT_EQ(Label(2), "-------------------");
    EXPECT_EQ(d->Rows[2].color, kx_scheme::kSilver);
    // TearDown disposes of the dialog that `d` holds at the end, so the first one has to go before
    // a second is opened.
    Ref_dispose_now(d);
    W().Color_sets = Color_sets_array();  // no groups at all: still the one row
    Open("");
    ASSERT_EQ(d->Rows.size(), 1u);
    EXPECT_EQ(Label(0), "-------------------");
}

TEST_F(Setup_colors, The_memo_edits_the_selected_row_and_a_new_empty_row_follows) {
    Open("");
    Click(d->Row_labels.Get(2));
    EXPECT_EQ(d->Selected_row, 2);
    EXPECT_FALSE(d->Memo_extensions->Is_disabled());
    // Blanks and line ends separate the extensions, and one leading dot is dropped from each. So
    // ".jpg" gives jpg, "." gives nothing, and ".." leaves ".".
    Type_memo(".jpg .png\n. .. TIF");
    EXPECT_EQ(Extensions(2), "jpg|png|.|TIF") << "upper case stays as typed";
    EXPECT_EQ(Label(2), "jpg, png, ., TIF");
    // Row 2 was the row of hyphens. Now that it holds extensions, another one is added, so the
    // list still ends with a row to fill.
    ASSERT_EQ(d->Rows.size(), 4u);
    EXPECT_EQ(Label(3), "-------------------");
    // Selecting shows the row's extensions, blank-separated with a blank after.
    Click(d->Row_labels.Get(0));
    EXPECT_EQ(d->Memo_extensions->Text().Text(), "gif jpg bmp ");
}

// A row without extensions loses its label but keeps its place in Rows. The indexes of the rows
// below stay the same, so the click on row 1 still means png.
TEST_F(Setup_colors, An_emptied_row_is_hidden_and_a_click_below_selects_the_clicked_row) {
    Open("");
    Click(d->Row_labels.Get(0));
    Type_memo("");
    Click(d->Row_labels.Get(1));
    EXPECT_EQ(d->Selected_row, 1);
    EXPECT_EQ(Label(0), "");
    EXPECT_TRUE(d->Row_labels.Get(0)->Is_hidden());
    EXPECT_EQ(Extensions(1), "png");
    EXPECT_EQ(d->Rows.size(), 3u) << "rows are never removed";
}

TEST_F(Setup_colors, Ok_with_duplicates_answered_no_stays_open_and_yes_applies_the_first_row) {
    Open("");
    Click(d->Row_labels.Get(1));
    // jpg now stands in rows 0 and 1, which is what OK asks about.
    Type_memo("png jpg");
    const int64_t before = W().Color_sets.Count();
    Screen()->preset_answer = 0;
    Click(d->Button_ok);
    EXPECT_FALSE(d->modal_result_set) << "still open";
    // A refused question must leave the window's records alone, not store them first and ask
    // afterwards.
    EXPECT_EQ(W().Color_sets.Count(), before);
    ASSERT_GT(Screen()->quiet_texts.Count(), 0);
    // The extensions found twice follow the question in brackets, after an empty line.
    EXPECT_NE(Screen()->quiet_texts.Get(Screen()->quiet_texts.Count() - 1).Text().find("\r\n\r\n(jpg)"),
              std::string::npos);

    Screen()->preset_answer = 1;
    Click(d->Button_ok);
    EXPECT_EQ(d->modal_result.Text(), "OK");
    // jpg is green in row 0 and red in row 1; accepting the duplicates keeps the upper row's
    // colour.
    EXPECT_EQ(W().Extension_color(Str("jpg")), W().Theme_fore_color(Color_value(kGreen))) << "the first row wins";
    EXPECT_TRUE(std::filesystem::exists(kx_scheme::Default_path().Text()));
}

TEST_F(Setup_colors, The_colour_editor_keeps_colours_opaque_and_its_bars_in_range) {
    Open("");
    Click(d->Row_labels.Get(0));
    // Alpha 0 with full blue. The editor puts the alpha back to full, so no row can end up with an
    // invisible colour.
    d->Edit_hex->Set_text("0x00FF0000");
    d->event_sender = d->Edit_hex;
    d->On_change();
    EXPECT_EQ(static_cast<uint32_t>(d->Edited_color()), 0xFFFF0000u) << "alpha 0 typed, opaque blue edited";

    // The components are numbered red 0, green 1, blue 2 and run from 0.0 to 1.0. In the blue just
    // typed, blue is already at the top and red at the bottom, so neither key may move its bar
    // further.
    d->Marked_component = 2;
    Key(kVk_right, true);
    EXPECT_EQ(d->Components.Get(2), 1.0) << "Ctrl+Right on a full bar";
    d->Marked_component = 0;
    Key(kVk_left, true);
    EXPECT_EQ(d->Components.Get(0), 0.0) << "Ctrl+Left on an empty bar";
    // The marker goes round in both directions: up from 0 gives 2, and down from 2 gives 0.
    Key(kVk_up, true);
    EXPECT_EQ(d->Marked_component, 2) << "Ctrl+Up from red marks blue";
    Key(kVk_down, true);
    EXPECT_EQ(d->Marked_component, 0);

    // Alt+Down commits the edit and moves on; Alt+Up from the first row selects the folder.
    Key(kVk_down, false, true);
    EXPECT_EQ(static_cast<uint32_t>(d->Rows[0].color), 0xFFFF0000u);
    EXPECT_EQ(d->Selected_row, 1);
    // Two steps up from row 1: the first selects row 0, the second leaves the rows for the folder
    // colour, where Selected_row is -1.
    Key(kVk_up, false, true);
    Key(kVk_up, false, true);
    EXPECT_TRUE(d->Dir_selected);
    EXPECT_EQ(d->Selected_row, -1);
}

TEST_F(Setup_colors, Save_writes_the_rows_and_load_reads_into_the_window_and_closes) {
    Temp_dir dir;
    Open("");
    Screen()->preset_chooser = 1;
    Screen()->preset_chooser_answer = Str(dir / "mine.kcf");
    Click(d->Button_save);
    // After the heading comes the folder line, with colour, bold flag and text, and then a line
    // for each row. The row of hyphens is written too, with its silver and no extensions, so the
    // file ends in a blank without a line end.
    EXPECT_EQ(Read_file(dir / "mine.kcf"),
              "[Kestrel colors]\r\nFF5050A0 TRUE <>\r\nFF008000 gif,jpg,bmp\r\nFF0000FF png\r\nFFC0C0C0 ");
    EXPECT_EQ(W().Color_sets.Count(), 4) << "saving changes nothing in the window";

    const std::string other = dir.Write("other.kcf", "[Kestrel colors]\r\n0 TRUE <D>\r\nFF0000FF sh,py");
    Screen()->preset_chooser_answer = Str(other);
    Click(d->Button_load);
    // Loading changes the main window directly, and the rows of the open dialog no longer match
    // it. So the dialog closes with a result of its own, and the new rows show when it is opened
    // again.
    EXPECT_EQ(d->modal_result.Text(), "LOADED, TOO HARD TO RESTORE DIALOG");
    EXPECT_EQ(W().Scheme_dir_text.Text(), "<D>");
    Ref_dispose_now(d);
    Open("");
    EXPECT_EQ(Label(0), "sh, py");

    // A chosen file that is no scheme leaves the dialog open and the window as it was.
    Screen()->preset_chooser_answer = Str(dir.Write("bad.kcf", "[Kestrel colors] \r\n0 TRUE x\r\nFF a"));
    Click(d->Button_load);
    EXPECT_FALSE(d->modal_result_set);
    // The text is still the one from the good file, so the "x" of the bad one was not taken over
    // before the file was turned down.
    EXPECT_EQ(W().Scheme_dir_text.Text(), "<D>");
}

TEST_F(Setup_colors, The_window_reads_colors_kcf_and_falls_back_to_the_built_in_groups) {
    // copy_file below does not create folders, and it throws if the target exists, so it relies on
    // TearDown having removed the file after earlier tests.
    std::filesystem::create_directories(std::filesystem::path(kx_scheme::Default_path().Text()).parent_path());
    Temp_dir dir;
    {
        std::filesystem::copy_file(dir.Write("c.kcf", "[Kestrel colors]\r\n0 FALSE x\r\nFF0000FF qq"),
                                   kx_scheme::Default_path().Text());
    }
    // An empty set makes the next Extension_color call load the scheme, so this is how the test
    // has the file read.
    W().Color_sets = Color_sets_array();
    EXPECT_EQ(W().Extension_color(Str("qq")), W().Theme_fore_color(Color_value(0xFF0000FFu)));
    EXPECT_FALSE(W().Scheme_dir_bold);
    std::filesystem::remove(kx_scheme::Default_path().Text());
    // The same again with the file gone: the lookup is made for its loading, and its answer for
    // "qq" does not matter.
    W().Color_sets = Color_sets_array();
    W().Extension_color(Str("qq"));
    EXPECT_GT(W().Color_sets.Count(), 20) << "the built-in groups";
    // The file set this to false, and the main window goes on to tests that may not set it
    // themselves.
    W().Scheme_dir_bold = true;
}

TEST_F(Setup_colors, Renders_light_and_dark) {
    for (const bool dark : {false, true}) {
        W().Set_dark_theme(dark);
        Open("jpg");
        // Light selects an extension row and dark the folder sample, so the two pictures also
        // cover both kinds of selection.
        Click(dark ? Ref<C_Control>(d->Dir_sample) : Ref<C_Control>(d->Row_labels.Get(1)));
        // Run_modal blocks until the dialog closes, so the picture and the closing have to come
        // from a timer running in its loop.
        Testing_timer shot(100, [&] {
            Render(d, dark ? "setup_colors_dark.png" : "setup_colors_light.png");
            d->Close_with(Str());
        });
        Testing_timer safety(3000, [] { Testing_close_modal(); });
        d->Run_modal(Ref_of<C_Form>(&W()));
        Ref_dispose_now(d);
    }
    W().Set_dark_theme(false);
}

// Runs the main window's command; `act` runs on the dialog it opened, from
// the dialog's modal loop.
template <class T, class F>
void Run_command(C_Kestrel& window, const char* command, F&& act) {
    bool ran = false;
    Testing_timer later(50, [&] {
        const Ref<T> d = Ref_cast<T>(window.modal_child);
        // A failed ASSERT leaves just this lambda. `ran` then stays false, and the check after the
        // command fails the test as well.
        ASSERT_FALSE(d.Is_null());
        ran = true;
        act(d);
    });
    Testing_timer safety(3000, [] { Testing_close_modal(); });  // a failed close must not hang the suite
    // Returns when the dialog has closed and the window has acted on its result, so callers can
    // check what was stored right after this function.
    window.Dialog_command(Str(command));
    EXPECT_TRUE(ran);
}

// ---- The folder colour dialog, through the main window's command

class Dir_color_dialog : public Shared_kestrel_test {
protected:
    void SetUp() override {
        path = W().Current_content()->Get_path();
        // Index -1 takes the stored colour away, so each test starts with a folder that has none.
        W().Set_dir_color(false, -1);
    }
    void TearDown() override {
        W().Set_dir_color(false, -1);
        // `parent` is filled by the test of inherited colours and is empty otherwise. Being a
        // member, it gets its colour removed even when that test stops early.
        if (!parent.Empty()) kx_colors::Store_dir_color(parent, false, -1);
    }
    template <class F>
    void Run(F&& act) {
        Run_command<C_Set_dir_color>(W(), "SET_DIR_COLOR", act);
    }
    Str path, parent;
};

TEST_F(Dir_color_dialog, Opens_on_the_stored_colour_with_the_box_unchecked) {
    // The first argument extends the colour to nested folders, the second is an index into the
    // palette.
    W().Set_dir_color(true, 0);
    Run([&](const Ref<C_Set_dir_color>& d) {
        EXPECT_EQ(d->Combo_colors->Item_index(), 0);
        EXPECT_EQ(d->Combo_colors->Text().Text(), "LightCoral");
        EXPECT_EQ(d->Combo_colors->Item_count(), kx_colors::kPalette_size);
        EXPECT_EQ(d->Palette.Count(), kx_colors::kPalette_size);
        EXPECT_FALSE(d->Check_subdirs->Checked()) << "also when the colour holds for nested folders";
        EXPECT_EQ(d->Edit_path->Text().Text(), path.Text());
        Render(d, "set_dir_color_light.png");
        d->Close_with("OK");
    });
    // The colour held for nested folders before. OK with the box unchecked replaces that, so the
    // nested path finds none while the folder itself keeps index 0.
    EXPECT_EQ(kx_colors::Find_dir_color(path.Text() + "nested/"), -1) << "OK stored it for the folder alone";
    EXPECT_EQ(kx_colors::Find_dir_color(path.View()), 0);
}

TEST_F(Dir_color_dialog, Ok_without_a_colour_stores_nothing_and_escape_keeps_the_old_one) {
    Run([&](const Ref<C_Set_dir_color>& d) {
        EXPECT_EQ(d->Combo_colors->Item_index(), -1);
        d->Close_with("OK");
    });
    // The first stored folder would have the key Dir0, so its absence shows that OK without a
    // choice wrote no entry.
    EXPECT_EQ(C_Config::Open_read(Str("Kestrel"), false, Str("DirColors"))->Has_value(Str("Dir0")), false);

    W().Set_dir_color(false, 3);
    W().Set_dark_theme(true);
    Run([&](const Ref<C_Set_dir_color>& d) {
        d->Combo_colors->Set_item_index(9);
        Render(d, "set_dir_color_dark.png");
        // A real key press, so that the dialog's own handling of Escape is what closes it.
        Input_type(d->native_handle, Control_id(), kVk_escape, Str("\x1b"));
    });
    W().Set_dark_theme(false);
    // The list stood at 9 when Escape came; the stored 3 shows that a choice takes effect through
    // OK and not at once.
    EXPECT_EQ(kx_colors::Find_dir_color(path.View()), 3);

    Run([&](const Ref<C_Set_dir_color>& d) {
        d->Combo_colors->Set_item_index(7);
        d->Check_subdirs->Set_checked(true);
        d->Close_with("OK");
    });
    EXPECT_EQ(kx_colors::Find_dir_color(path.Text() + "nested/"), 7);
    // The result "REMOVE" deletes the folder's entry, including the one just stored for nested
    // folders.
    Run([&](const Ref<C_Set_dir_color>& d) { d->Close_with("REMOVE"); });
    EXPECT_EQ(kx_colors::Find_dir_color(path.View()), -1);
}

TEST_F(Dir_color_dialog, An_inherited_colour_is_stored_as_the_folders_own) {
    std::string p = path.Text();
    ASSERT_TRUE(p.size() > 1 && p.back() == '/');
    // Finds the slash before the closing one: in "/a/b/" the search starts at index 3 and stops at
    // 2, which gives "/a/". The assertion above keeps size() - 2 from going below zero.
    parent = Str(p.substr(0, p.rfind('/', p.size() - 2) + 1));
    kx_colors::Store_dir_color(parent, true, 5);
    ASSERT_EQ(kx_colors::Find_dir_color(path.View()), 5);
    Run([&](const Ref<C_Set_dir_color>& d) {
        EXPECT_EQ(d->Combo_colors->Item_index(), 5);
        d->Close_with("OK");
    });
    // With the parent's entry gone, the 5 found next can come from nothing but an entry that OK
    // stored for the folder itself.
    kx_colors::Store_dir_color(parent, false, -1);
    EXPECT_EQ(kx_colors::Find_dir_color(path.View()), 5);
}

// Folder paths end with "/", so the prefix test stops at folder boundaries.
TEST(Dir_colors, Nested_folders_are_matched_at_folder_boundaries_only) {
    kx_colors::Store_dir_color(Str("/data/a/"), true, 4);
    struct Case {
        const char* path;
        // "/data/ab/" begins with "/data/a" but not with "/data/a/", so it gets no colour, and
        // neither does the folder above.
        int64_t index;
    } const cases[] = {{"/data/a/", 4}, {"/data/a/b/", 4}, {"/data/ab/", -1}, {"/data/", -1}};
    for (const Case& c : cases) EXPECT_EQ(kx_colors::Find_dir_color(c.path), c.index) << c.path;
    // The entry goes into the program's stored settings, where later tests would find it.
    kx_colors::Store_dir_color(Str("/data/a/"), false, -1);
}

// ---- The highlight dialog, through STORE_TIME

class Highlight_dialog : public Shared_kestrel_test {
protected:
    void SetUp() override {
        // Off at the start, so that finding it on afterwards proves the command did it.
        W().Store_time_used = false;
        W().Highlight_percents = 30;
    }
    template <class F>
    void Run(F&& act) {
        Run_command<C_Adjust_hlight>(W(), "STORE_TIME", act);
    }
};

TEST_F(Highlight_dialog, The_command_turns_highlighting_on_and_cancel_keeps_it) {
    Run([&](const Ref<C_Adjust_hlight>& d) {
        // The command turns highlighting on before it shows the dialog. That is why the box is
        // checked here, and why closing with "CANCEL" leaves it on in the window and in the
        // settings.
        EXPECT_TRUE(d->Check_use->Checked());
        EXPECT_EQ(d->Caption().Text(), "Adjust highlight power");
        EXPECT_NE(d->Memo_note->Text().Text().find("extended attribute user.kestrel.used"), std::string::npos)
            << d->Memo_note->Text().Text();
        Render(d, "adjust_hlight_light.png");
        d->Close_with("CANCEL");
    });
    EXPECT_TRUE(W().Store_time_used);
    EXPECT_EQ(C_Config::Open_read(Str("Kestrel"), false, Str("Common"))->Read_int(Str("Store_time_used")), 1);
}

TEST_F(Highlight_dialog, The_bar_follows_the_mouse_inside_it_and_the_keys_stop_at_1_and_100) {
    W().Set_dark_theme(true);
    Run([&](const Ref<C_Adjust_hlight>& d) {
        const Form_id form = d->native_handle;
        const Control_id bar = d->Bar->native_handle;
        const double w = d->Bar->Get_width(), h = d->Bar->Get_height();
        // The value follows the position along the bar's width: 0 gives 0, the full width 100, a
        // quarter 25. The mouse can reach 0, while the keys stop at 1.
        Input_mouse(form, bar, kInput_down, 0, h / 2, 1);
        Input_mouse(form, bar, kInput_up, 0, h / 2, 1);
        EXPECT_EQ(W().Highlight_percents, 0) << "the left edge";
        Input_mouse(form, bar, kInput_down, w, h / 2, 1);
        Input_mouse(form, bar, kInput_up, w, h / 2, 1);
        EXPECT_EQ(W().Highlight_percents, 100) << "the right edge";
        // A drag out of the bar keeps the last value inside it; the list repaints meanwhile.
        W().Table->Whole_repaint_pending = 0;
        // No release follows, so the moves below are a drag that began inside the bar.
        Input_mouse(form, bar, kInput_down, w / 2, h / 2, 1);
        EXPECT_EQ(W().Highlight_percents, 50);
        EXPECT_TRUE(W().Table->Whole_repaint_pending) << "the list repaints live";
        // The bar ignores moves while its repaint is pending: let each repaint happen.
        C_QX9_form::Process_messages();
        Input_mouse(form, bar, kInput_move, w / 4, h / 2, 1);
        C_QX9_form::Process_messages();
        EXPECT_EQ(W().Highlight_percents, 25);
        // Beyond the right edge, then below the bar at half its width. Clamping would give 100 and
        // the position alone 50, so the 25 shows that both moves were ignored.
        Input_mouse(form, bar, kInput_move, w + 40, h / 2, 1);
        C_QX9_form::Process_messages();
        Input_mouse(form, bar, kInput_move, w / 2, h * 3, 1);
        EXPECT_EQ(W().Highlight_percents, 25);
        // The release comes outside the bar too, and ends the drag before the keys are tried.
        Input_mouse(form, bar, kInput_up, w + 40, h / 2, 1);
        Render(d, "adjust_hlight_dark.png");

        struct Case {
            int64_t from;
            int vk;
            int64_t to;
        } const keys[] = {{1, kVk_left, 1}, {2, kVk_left, 1}, {100, kVk_right, 100}, {99, kVk_right, 100}};
        for (const Case& c : keys) {
            // The value lives in the main window, and the key handler starts from there, so each
            // case sets it directly.
            W().Highlight_percents = c.from;
            d->key_info.key_code = c.vk;
            d->key_info.ctrl = 1;
            // True means that the dialog has taken the key, which also holds when the value is at
            // its limit and does not change.
            EXPECT_TRUE(d->On_key_down());
            EXPECT_EQ(W().Highlight_percents, c.to) << c.from;
        }
        d->key_info.ctrl = 0;
        EXPECT_FALSE(d->On_key_down()) << "without Ctrl the key is not taken";
        d->Close_with("OK");
    });
    W().Set_dark_theme(false);
    // The last key case left 100 there, and OK keeps it.
    EXPECT_EQ(W().Highlight_percents, 100);
}

}  // namespace
