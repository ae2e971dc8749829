// The main window's theme, zoom and colour services, on a shown window.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "base/settings/config.h"
#include "base/system/sysinfo.h"
#include "content/colors.h"
#include "base/system/volumes.h"
#include "content/readable.h"
#include "content/theme.h"
#include "gui/native/testing/native_testing.h"
#include "monitor/monitor_files_changing.h"
#include "tools/catalog_to_text.h"
#include "tools/name_session.h"
#include "tools/run.h"
#include "draw/colors.h"
#include "mainwin/kestrel.h"
#include "search/find.h"
#include "tests/mainwin/kestrel_env.h"

namespace {

// Drives a shown main window through theme, greyscale, zoom and colour settings and checks the
// colours, heights and pixels that result. Colour literals run alpha, blue, green, red, so
// 0xff0000ff is opaque red. Windows are judged by the mean brightness of a grab, under 100 for
// dark and over 150 for light, and PNGs go to KX_RENDER_DIR. The later tests cover folder colours
// kept in the configuration, using a window that records its messages, and the reuse of one search
// window. Configuration and data files outlive a window, so tests that depend on them reset them
// first.
int64_t C(uint32_t aabbggrr) { return Color_value(aabbggrr); }

// The controls are updated and the queued messages handled before the grab, so the picture shows
// the state just set. The test fails here if the PNG cannot be written; what the picture looks
// like is left to a person.
void Render(C_Kestrel& k, const char* name) {
    k.Update_controls();
    k.Process_messages();
    std::filesystem::create_directories(KX_RENDER_DIR);
    EXPECT_TRUE(C_QX9_form::Grab_to_png(k.native_handle, (std::string(KX_RENDER_DIR "/") + name).c_str()));
}

TEST(Kestrel_theme, Switches_set_the_window_colours_and_the_colour_rules) {
    Kestrel_fixture f;
    C_Kestrel& k = *f.window;
    EXPECT_FALSE(C_Kestrel::Is_windows());
    EXPECT_TRUE(C_Kestrel::Is_linux());
    EXPECT_EQ(k.Theme_back_color(C(0xffffffff)), C(0xffffffff));  // light: as designed
    // The name has to be set before the theme is switched, because the switch is what computes
    // background_color from it.
    k.Session_name = "Work";  // a named session's window is tinted by the theme
    k.Set_dark_theme(true);
    EXPECT_TRUE(k.Dark_theme);
    EXPECT_EQ(k.background_color, Color_mix(k.Dir_color("Work"), C(0xff3f3f3f), 70));
    // In the dark theme these backgrounds come out inverted channel by channel: 0xff becomes 0x00,
    // and 0xc0 (192) becomes 255 - 192 = 63, which is 0x3f. The alpha byte stays 0xff.
    EXPECT_EQ(k.Theme_back_color(C(0xffffffff)), C(0xff000000));
    EXPECT_EQ(k.Theme_back_color(C(0xffc0c0c0)), C(0xff3f3f3f));
    EXPECT_EQ(k.Theme_fore_color(C(0xff000000)), C(0xffffffff));
    k.Set_dark_theme(false);
    EXPECT_EQ(k.background_color, Color_mix(k.Dir_color("Work"), C(0xffc0c0c0), 70));
    k.Session_name = "";
    k.Grayscale_fore = true;
    // Pure red turns into the grey of its perceived brightness, not the plain mean of its
    // channels: 0.299 * 255 is about 76, or 0x4c, where the mean would give 85.
    EXPECT_EQ(k.Theme_fore_color(C(0xff0000ff)), C(0xff4c4c4c));
    EXPECT_EQ(k.Theme_back_color(C(0xff0000ff)), C(0xff0000ff));  // backgrounds have their own switch
    EXPECT_EQ(kx_theme::Color_to_gray(C(0xff0000ff)), C(0xff4c4c4c));
}

TEST(Kestrel_theme, Zoom_sizes_the_rows_and_buttons_and_the_same_factor_does_nothing) {
    Kestrel_fixture f;
    C_Kestrel& k = *f.window;
    f.Resize(600, 400);
    // A row reports the height of its contents: the frame's share is taken
    // from the address row as built (23 points); heights are whole pixels.
    const double frame = 23 - k.Column_height("COL_ADDRESS");
    // Adds the constant frame share back, so the expected numbers below are whole row heights. The
    // share is measured once at scale 1 and is not multiplied by the zoom; at scale 2 the address
    // row should therefore report 46 less that same share.
    const auto row = [&](const char* name) { return k.Column_height(name) + frame; };
    k.Set_scale(2.0);
    k.Process_messages();
    EXPECT_EQ(k.Scale, 2.0);
    // The tolerance of 0.75 absorbs the rounding to whole pixels, while a row left at its old
    // height would still miss by many points.
    EXPECT_NEAR(row("COL_TABS"), 44, 0.75);
    EXPECT_NEAR(row("COL_ADDRESS"), 46, 0.75);
    EXPECT_NEAR(row("COL_STATUS"), 36, 0.75);
    EXPECT_NEAR(k.Filters_box->Get_height(), 40, 0.75);
    EXPECT_NEAR(k.Tab_add_close_button->Get_width(), 72, 0.75);
    EXPECT_NEAR(k.Level_up_button->Get_width(), 36, 0.75);
    EXPECT_NEAR(k.Back_to_last_button->Get_width(), 36, 0.75);  // built 26 wide, now square
    // The same factor again: nothing is laid out anew.
    k.Set_column_height("COL_ADDRESS", 30);
    // The height is read back instead of assuming 30, because the reported value can differ from
    // the one asked for. The exact comparison below then shows that the repeated factor left the
    // row alone.
    const double hand_made = k.Column_height("COL_ADDRESS");
    k.Set_scale(2.0);
    k.Process_messages();
    EXPECT_EQ(k.Column_height("COL_ADDRESS"), hand_made);
    // A changed factor does lay out the rows again, so the height set by hand is dropped and the
    // address row returns to its built 23 points.
    k.Set_scale(1.0);
    EXPECT_NEAR(row("COL_ADDRESS"), 23, 0.75);
}

TEST(Kestrel_theme, Colour_services_answer_with_the_window_switches) {
    Kestrel_fixture f;
    C_Kestrel& k = *f.window;
    // The window's answer must equal that of the free function given the same switches. The -1 is
    // the index Find_dir_color reports for a folder that has no stored colour.
    EXPECT_EQ(k.Dir_color("/home/user"), kx_colors::Dir_color("/home/user", -1, kx_theme::Switches{}));
    EXPECT_EQ(k.Named_colors.Count(), 119);
    // The field is set directly, without Set_dark_theme: the colour services read the switches
    // when asked, so no repaint or recolouring is needed for the answer to change.
    k.Dark_theme = true;
    EXPECT_EQ(k.Dir_color("/home/user"), kx_colors::Dir_color("/home/user", -1, kx_theme::Switches{true, false, false}));
    k.Dark_theme = false;

    // Without a data folder there are no groups: every extension is black.
    // (The panels' first paint loaded them already: start again.)
    k.Color_sets = Color_sets_array();
    std::filesystem::remove_all(Program_user_data_dir().Text());
    EXPECT_EQ(k.Extension_color("pdf"), C(0xff000000));
    // A lookup that found no data folder leaves the list empty, and that is why the next lookup,
    // with the folder back, can still load the groups.
    EXPECT_EQ(k.Color_sets.Count(), 0);
    std::filesystem::create_directories(Program_user_data_dir().Text());
    // An empty data folder is enough to get the built-in groups. The value is blue, since the blue
    // byte comes right after alpha.
    EXPECT_EQ(k.Extension_color("pdf"), C(0xffff0000));
    k.Grayscale_fore = true;
    EXPECT_EQ(k.Extension_color("exe"), C(0xff4c4c4c));

    // The translations are read once per run (the folder panels' filter bars
    // may have read them at start-up: from a fresh start here).
    k.Translations_loaded = false;
    // The pair is stored in capitals, its second letter being replaced by its first. The lookup
    // below asks in lower case and gets a lower-case answer, so one stored pair serves both cases.
    C_Config::Open_write("Kestrel", false, "Find")->Write_str("Translations", "EЕ");
    EXPECT_EQ(k.Translate_char("е"), "e");
    // Emptying the stored value has no effect on the next lookup, because the pairs were already
    // read and Translations_loaded keeps them from being read again.
    C_Config::Open_write("Kestrel", false, "Find")->Write_str("Translations", "");
    EXPECT_EQ(k.Translate_char("Е"), "E");

    const Str names = kx_colors::Color_names_text();
    EXPECT_TRUE(names.View().starts_with("LightCoral\r\n"));
    // The first palette entry matches the first name in the list: 0xff8080f0 is red 0xf0, green
    // 0x80, blue 0x80, the web colour LightCoral.
    EXPECT_EQ(kx_colors::Palette_color(0), C(0xff8080f0));
}

// 0 for black up to 255 for white: the mean of every pixel's channels.
double Brightness(const Testing_pixels& p) {
    // With no pixels there is no mean, so -1 is returned, a value no real picture can produce.
    if (p.rgb.empty()) return -1;
    double sum = 0;
    for (const uint32_t c : p.rgb) sum += ((c >> 16) & 0xFF) + ((c >> 8) & 0xFF) + (c & 0xFF);
    // The sum holds three channels per pixel, hence the division by 3 and by the pixel count. One
    // black and one white pixel give 765 / 3 / 2 = 127.5.
    return sum / 3 / static_cast<double>(p.rgb.size());
}

TEST(Kestrel_theme, The_dark_theme_darkens_the_dialogs_the_tool_windows_the_monitor_log_and_the_menus) {
    Kestrel_fixture f;
    C_Kestrel& k = *f.window;
    std::filesystem::create_directories(KX_RENDER_DIR);
    const std::string dir = KX_RENDER_DIR "/";
    // A window's brightness, saved for a person to look at.
    const auto look = [&](const Ref<C_Form>& w, const std::string& name) {
        // Showing the window and handling its messages must come before the grab, otherwise there
        // may be nothing painted to measure. The PNG and the measured pixels are two separate
        // grabs of the same window.
        w->Show();
        w->Process_messages();
        EXPECT_TRUE(C_QX9_form::Grab_to_png(w->native_handle, Str(dir + name + ".png")));
        return Brightness(Testing_grab_form(w->native_handle));
    };
    const auto session_dialog = [&](const std::string& name) {
        // A new dialog is made for each measurement and disposed at once, so it reflects the theme
        // in force at that moment and nothing is carried over to the next call.
        Ref<C_Name_session> d = Make<C_Name_session>(f.screen);
        const double b = look(d, name);
        Ref_dispose_now(d);
        return b;
    };
    const double light = session_dialog("session_name_light");
    EXPECT_GT(light, 150) << "the light theme keeps the system's colours";

    k.Set_dark_theme(true);
    EXPECT_LT(session_dialog("session_name_dark"), 100);

    DynAStr names;
    names.Append(Str("notes.txt"));
    k.Open_catalog_to_text(Str("/tmp/"), names);
    EXPECT_LT(look(k.Catalog_window, "catalog_export_dark"), 100);
    Ref_dispose_now(k.Catalog_window);

    // The volume list is replaced before the monitor opens, so the window is built from this one
    // entry, whose mount point does not exist, and not from the machine's real disks.
    Volume_fixture_set("61 1 8:61 / /nonexistent-volume rw - ext4 /dev/none rw\n");
    k.Dialog_command(Str("MONITOR_DISK"));
    const Ref<C_Monitor_files_changing> m = k.Monitor_window;
    ASSERT_FALSE(m.Is_null());
    // With the update timer off, none of its ticks can run between filling the log by hand and
    // grabbing it.
    m->Update_timer->Set_enabled(false);
    // This is a reference into the list's own storage, so no area may be added or removed while it
    // is in use. Shown_area below selects the same last entry.
    Area_monitor& a = m->Areas.Kx_storage().back();
    for (int i = 0; i < 30; ++i) {
        // Times and lines are parallel lists: entry i of one belongs to entry i of the other, so
        // they must be appended in pairs.
        a.log_times.Append(Date_time_now().value);
        a.log_lines.Append(Str("CHANGED /home/user/notes" + std::to_string(i) + ".txt"));
    }
    m->Shown_area = m->Areas.Count() - 1;
    m->Refresh_log();
    look(m, "monitor_dark");
    // The log table is measured by itself, because a dark frame around it could hide a table that
    // stayed light.
    EXPECT_LT(Brightness(Testing_grab_control(m->Log_table->native_handle)), 100) << "the monitor's log";
    Ref_dispose_now(k.Monitor_window);
    Volume_fixture_set("");

    double menu = -1;
    {
        // The timer has to be armed before the menu opens, as its callback runs while Popup_menu
        // is handling events. It measures the menu first and closes it last. If it never ran, menu
        // would stay at -1 and the check after the block would fail.
        const Testing_timer shot(0, [&] {
            menu = Brightness(Testing_popup_pixels());
            EXPECT_TRUE(Testing_popup_save_png(dir + "common_menu_dark.png", ""));
            Testing_popup_close();
        });
        k.Popup_menu(k.Common_menu_text());
    }
    EXPECT_GE(menu, 0) << "no menu opened";
    EXPECT_LT(menu, 100) << "the main window's menu";

    k.Set_dark_theme(false);
    // Compared with the brightness measured at the start, within 1, so a dialog that is merely
    // light but kept some dark parts would be noticed.
    EXPECT_NEAR(session_dialog("session_name_light_again"), light, 1) << "back in the system's colours";
}

// Tool windows kept from before a switch follow it both ways, as the ones
// made after it: the run window (its own colours, a read-only field) and the
// catalog export (the program's palette, check boxes). Every shown control's
// text stands at 4.5:1 on the ground it lies on.
TEST(Kestrel_theme, Tool_windows_made_before_a_switch_follow_it_both_ways) {
    Kestrel_fixture f;
    C_Kestrel& k = *f.window;
    k.Open_run_dialog(Str("/bin/true"), Str("/tmp/"));
    DynAStr names;
    names.Append(Str("notes.txt"));
    k.Open_catalog_to_text(Str("/tmp/"), names);
    // Both windows are opened once, before any switch, and reused in all three rounds. Fresh
    // windows would pick up the current theme by themselves and prove nothing about following it.
    const Ref<C_Form> windows[] = {Ref<C_Form>(k.Run_window), Ref<C_Form>(k.Catalog_window)};
    const auto value = [](uint32_t rgb) {
        // Swaps red and blue and adds full alpha, turning the grab's RRGGBB into the program's
        // colour order: 0x123456 becomes 0xFF563412.
        return Color_value(0xFF000000u | ((rgb & 0xFF) << 16) | (rgb & 0xFF00) | ((rgb >> 16) & 0xFF));
    };
    std::filesystem::create_directories(KX_RENDER_DIR);
    // The third round repeats the light checks after a dark one, which catches colours that change
    // to dark but do not come back.
    for (const char* theme : {"light", "dark", "light_again"}) {
        const bool dark = std::string(theme) == "dark";
        k.Set_dark_theme(dark);
        k.Process_messages();
        for (const Ref<C_Form>& w : windows) {
            ASSERT_FALSE(w.Is_null());
            w->Show();
            w->Process_messages();
            const std::string name = w->Class_name();
            EXPECT_TRUE(C_QX9_form::Grab_to_png(w->native_handle,
                                                Str(std::string(KX_RENDER_DIR "/kept_") + name + "_" + theme + ".png")));
            const double brightness = Brightness(Testing_grab_form(w->native_handle));
            if (dark) EXPECT_LT(brightness, 100) << name;
            else EXPECT_GT(brightness, 150) << name;
            int measured = 0;
            for (const Ref<C_Control>& c : w->controls) {
                // Hidden controls have no visible text, disabled ones are greyed on purpose, and a
                // paintbox draws its own contents, so the contrast rule is not applied to them.
                if (!c->Is_shown() || c->Is_disabled() || !Ref_cast<C_Paintbox>(c).Is_null()) continue;
                const Testing_text_ground t = Testing_control_text_ground(c->native_handle);
                ++measured;
                EXPECT_GE(kx_theme::Contrast_ratio(value(t.text), value(t.ground)), kx_theme::kReadable_contrast)
                    << theme << ", " << name << ": " << c->name.View() << " \"" << c->Text().View() << "\"";
            }
            // Guards against an empty pass: if the filter above skipped nearly everything, the
            // contrast checks would succeed without having measured anything.
            EXPECT_GT(measured, 3) << name;
        }
    }
}

TEST(Kestrel_theme, Renders_light_dark_grey_and_zoomed) {
    Kestrel_fixture f;
    C_Kestrel& k = *f.window;
    f.Resize(640, 360);
    k.Session_name = "Work";  // a named session's window shows the theme in its own colours
    k.Set_dark_theme(false);
    Render(k, "kestrel_light.png");
    k.Set_dark_theme(true);
    Render(k, "kestrel_dark.png");
    k.Set_dark_theme(false);
    k.Grayscale_fore = k.Grayscale_back = true;
    // The greyscale switches are plain fields, so setting them repaints nothing. The window
    // colours are applied again and the table invalidated by hand, which Set_dark_theme needs no
    // help with in the steps above.
    k.Set_window_colors(Ref_of<C_Form>(&k), Color_value(0xffc0c0c0));
    k.Table->Invalidate();
    Render(k, "kestrel_grey.png");
    k.Grayscale_fore = k.Grayscale_back = false;
    k.Set_scale(2.0);
    Render(k, "kestrel_zoom_2.png");
}

}  // namespace

KX_DECLARE(Message_recording_kestrel)

// Records the message boxes instead of showing them.
class Message_recording_kestrel : public C_Kestrel {
    KX_CLASS(Message_recording_kestrel)
public:
    using C_Kestrel::C_Kestrel;
    Str last_message;
    // Returning false also answers a question with no, so code under test that asks before acting
    // takes its refusing path. Only the latest text is kept.
    bool Message_box(const Str& text, bool /*question*/) override {
        KX_NULL_RETURN(false);
        last_message = text;
        return false;
    }
};
KX_DEFINE(Message_recording_kestrel)

namespace {

// Makes a tab for the path the active one.
void Show_folder(C_Kestrel& k, const char* path) {
    // The content must know its main window and be in Contents before its tab is added. The
    // closing assertion confirms that the new tab became the current one, which the callers rely
    // on.
    const Ref<C_Prototype> c = Make<C_Prototype>();
    c->Main_window = Ref_of(&k);
    c->Path = path;
    k.Contents.Append(c);
    k.Add_tab(c);
    ASSERT_EQ(k.Current_content()->Path, path);
}

TEST(Kestrel_colors, Set_dir_color_stores_the_current_folder_and_refuses_the_1001st) {
    const Ref<C_Screen> screen = Make<C_Screen>();
    const Ref<Message_recording_kestrel> k = Make<Message_recording_kestrel>(screen);
    Ref<C_Config> c = C_Config::Open_write("Kestrel", false, "DirColors");
    DynAStr names;
    c->Value_names(names);
    // Folder colours are kept in the configuration, so leftovers from elsewhere would count
    // towards the limit. The names are collected first, so nothing is deleted while the section is
    // being listed.
    for (const Str& n : names) c->Delete_value(n);

    Show_folder(*k, "/data/Data/");
    k->Set_dir_color(true, 5);
    // The colour was stored for /data/Data/, and a folder below it inherits it. The window then
    // shows the average of the palette colour and white, a paler tint.
    EXPECT_EQ(kx_colors::Find_dir_color("/data/Data/sub/"), 5);
    EXPECT_EQ(k->Dir_color("/data/Data/sub/"), Color_average(kx_colors::Palette_color(5), C(0xffffffff)));
    // Index -1 removes the stored colour, and does so without a message.
    k->Set_dir_color(false, -1);
    EXPECT_EQ(kx_colors::Find_dir_color("/data/Data/"), -1);
    EXPECT_TRUE(k->last_message.Empty());

    // Fills the section with exactly 1000 entries, Dir0 to Dir999, none of them for the current
    // folder, so the next call would have to add a new one.
    for (int n = 0; n < 1000; ++n) c->Write_str(Str("Dir" + std::to_string(n)), Str("/d" + std::to_string(n)));
    k->Set_dir_color(false, 5);
    EXPECT_EQ(k->last_message.Text(), "Too many special colors set. No one can be added.");
    EXPECT_EQ(kx_colors::Find_dir_color("/data/Data/"), -1);
    c->Value_names(names);
    for (const Str& n : names) c->Delete_value(n);
    k->Release_fields();
    screen->Release_fields();
}

TEST(Kestrel_colors, Open_find_keeps_one_window_and_refills_the_folder_unless_a_search_runs) {
    Kestrel_fixture f;
    C_Kestrel& k = *f.window;
    Show_folder(k, "/data/");
    k.Open_find();
    const Ref<C_Find> w = k.Find_window;
    ASSERT_FALSE(w.Is_null());
    EXPECT_EQ(w->owner.Get(), Ref_of<C_Form>(&k).Get());
    EXPECT_EQ(w->Search_in->Item_index(), 0);
    EXPECT_EQ(w->Path_search_in->Read_text(), "/data/");
    EXPECT_TRUE(w->Is_visible());

    w->Path_search_in->Set_text("/elsewhere/");
    // Both the folder and the choice are changed, so the next opening has to restore each of them;
    // the sort column is changed to show that it is left alone.
    w->Search_in->Set_item_index(1);
    w->Sort_column = 2;
    k.Open_find();  // no search runs: refilled; the results and their order stay
    EXPECT_EQ(k.Find_window.Get(), w.Get());
    EXPECT_EQ(w->Path_search_in->Read_text(), "/data/");
    EXPECT_EQ(w->Search_in->Item_index(), 0);
    EXPECT_EQ(w->Sort_column, 2);

    // Sets just the running state without starting a search, which is enough for Open_find to
    // leave the typed folder untouched.
    w->Set_search_running(true);
    w->Path_search_in->Set_text("/elsewhere/");
    k.Open_find();  // a search runs: only brought up
    EXPECT_EQ(w->Path_search_in->Read_text(), "/elsewhere/");

    // The Computer view keeps "every volume" (it used to be overwritten by
    // the folder choice with an empty folder).
    w->Set_search_running(false);
    Show_folder(k, "computer:");
    k.Open_find();
    EXPECT_EQ(w->Search_in->Item_index(), 2);
    w->Release_fields();
}

}  // namespace
