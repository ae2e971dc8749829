// A window of the painted widgets as a person meets them: a twelve-tab strip
// (one tab marked, one with a long caption), a row of icon buttons, a
// separator and a three-level tree, grabbed to a picture.
#include <gtest/gtest.h>

#include <filesystem>

#include "draw/paint_tabs.h"
#include "draw/paint_tree.h"
#include "draw/paint_turtle.h"
#include "draw/separator.h"
#include "draw/separator_column.h"
#include "tests/draw/paint_form.h"

// Builds one form from top to bottom, column by column, fills each column with its widgets, and
// shows, sizes and grabs the result. Each column is added before the widgets meant for it, and the
// separator's column gets its height only once the separator exists. Besides the picture being
// written, the test checks that the separator picks the column above it as the one to resize.
TEST(Render_tool, Widgets_gallery_tabs_buttons_separator_and_tree) {
    const Ref<C_Screen> screen = Make<C_Screen>();
    const Ref<Paint_form> form = Make<Paint_form>(screen);
    form->Set_size(2, 520, 400);
    auto column = [&](const char* name, int kind, double height) {
        form->Add_column(Str(name), kind, C_Form::New_sizes_col());
        // Acts on the current column, so it has to follow Add_column at once. A height of 0 leaves
        // the column as it was added.
        if (height > 0) form->Set_current_column_height(height);
    };
    column("TABS", COLUMN_TOP, 26);
    const Ref<C_Paint_tabs> tabs = C_Paint_tabs::Create_in_form(form, Str("TABS"));
    const char* captions[] = {"Documents", "Downloads", "/home/user/projects/kestrel/src/draw", "Music", "Pictures",
                              "Videos", "Projects", "Archive", "Backups", "Notes", "Mail", "Templates"};
    for (int64_t i = 0; i < 12; ++i) tabs->Insert_tab(Str(captions[i]), Ref<QX9_object>(), i);
    // Tabs count from 0, so this marks "Pictures", while the active tab below is "Downloads".
    tabs->Marks.Set(4, 1);
    tabs->Set_active_tab(1);

    column("TOOLS", COLUMN_TOP, 24);
    const Ref<C_Paint_turtle> back = C_Paint_turtle::Create_in_form(form, Str("BACK"), Str("20L40 BLD30F LL30L20 BR30 RR30BR20"));
    const Ref<C_Paint_turtle> tab_add_close = C_Paint_turtle::Create_in_form(
        form, Str("TAB_ADD_CLOSE"), Str("20R30LLD30SLL30GRR30     G30U40 LL30BLD30S30 GLL30GRR30"));
    tab_add_close->Set_parts(Str("PLUS_TAB,CLOSE_TAB"));
    // Twice as wide as high, which gives each of the two parts a square of 18.
    tab_add_close->Set_size(36, 18);
    const Ref<C_Paint_turtle> stop = C_Paint_turtle::Create_in_form(form, Str("STOP"), Str("15L15(DF10RR70RR10RR70RRUN 30)2"));
    stop->Set_fill_color(Color_value(0xFF0000FF));

    column("UPPER", COLUMN_TOP, 120);
    const Ref<C_Paint_tree> folders = C_Paint_tree::Create_in_form(form, Str("FOLDERS"), Str("V"));
    // An empty program takes index 0, so the folder drawing lands at index 1, the number the nodes
    // get below.
    folders->Icon_programs.Append(Str());
    // Starts at (10,10) and goes 80 right, 60 down, 80 left and 60 up, a closed block filled from
    // its first corner.
    folders->Icon_programs.Append(Str("10L DF80RR60RR80RR60"));  // a folder block
    folders->Icon_fill = Color_value(0xFF40C0F0);
    const int64_t home = folders->Add_node(Str("/home/user"), -1, -1);
    const int64_t projects = folders->Add_node(Str("projects"), -1, home);
    for (const char* p : {"kestrel", "notes", "website"}) folders->Add_node(Str(p), -1, projects);
    folders->Add_node(Str("music"), -1, home);
    const int64_t media = folders->Add_node(Str("/media"), -1, -1);
    folders->Add_node(Str("usb-stick"), -1, media);
    // Runs after the last Add_node so that it reaches all the added nodes; entry 0 is left out.
    for (int64_t n = 1; n < folders->Nodes.Count(); ++n) folders->Nodes.Raw_data()[n].Icon = 1;
    folders->Expand_node(projects);
    // Relies on node numbers following the order of adding: "kestrel" is projects + 1 and "notes"
    // is projects + 2.
    folders->Set_selected_node(projects + 2);

    column("SPLIT", COLUMN_TOP, 0);
    const Ref<C_Separator> split = C_Separator::Create_in_form(form, Str("SEPARATOR_SPLIT"), 0, [](C_Separator& s) {
        s.Style = 1;
        s.Margin = 3;
    });
    form->Set_column_padding(Str("SPLIT"), false);
    // The height comes from the separator itself, after the callback has set its style and margin,
    // which is why the column was opened with 0.
    form->Set_current_column_height(split->Requested_height + 2);
    column("LOWER", COLUMN_CENTER, 0);
    const Ref<C_Paint_tree> tree = C_Paint_tree::Create_in_form(form, Str("TREE"), Str("V"));
    const int64_t root = tree->Add_node(Str("Computer"), -1, 0);
    const int64_t disk = tree->Add_node(Str("System disk"), -1, root);
    tree->Add_node(Str("bin"), -1, disk);
    tree->Add_node(Str("etc"), -1, disk);
    tree->Add_node(Str("Data disk"), -1, root);
    tree->Expand_all();
    form->Show();
    // The window gives each widget its size.
    C_QX9_form::Set_control_size(tabs->native_handle, 500, 24);
    C_QX9_form::Set_control_size(folders->native_handle, 500, 110);
    C_QX9_form::Set_control_size(split->native_handle, 500, split->Requested_height);
    C_QX9_form::Set_control_size(tree->native_handle, 500, 120);
    form->Process_messages();
    // Messages are processed before the realign, so the new sizes have been handled, and again
    // after it, so the grab finds the final layout.
    C_QX9_form::Realign(form->native_handle);
    form->Process_messages();

    EXPECT_EQ(split->Column_to_size(), "UPPER");
    // Does nothing when the folder is already there, so repeated runs are fine.
    std::filesystem::create_directories(KX_RENDER_DIR);
    EXPECT_TRUE(C_QX9_form::Grab_to_png(form->native_handle, Str(KX_RENDER_DIR "/widgets_gallery.png")));
    // The form goes before the screen it was made on. The last message round is called on the
    // class, since the form is gone by then.
    Ref_dispose_now(form);
    Ref_dispose_now(screen);
    C_QX9_form::Process_messages();
}
