// The folder view talks to its window only through the host behind its
// Main_window: here a recording one; tests/mainwin drives the same requests
// through the real main window.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gui/screen.h"
#include "panel/directory.h"
#include "tests/panel/recording_host.h"

KX_DEFINE(Recording_host)

namespace {

// A folder view filled by hand, with no folder read and no table. The members are made in this
// order because the host is built on the screen.
struct Hosted {
    Ref<C_Screen> screen = Make<C_Screen>();
    Ref<Recording_host> host = Make<Recording_host>(screen);
    Ref<C_Directory> view = Make<C_Directory>();
    Hosted() {
        view->Path = Str("/data/");
        for (const char* name : {"sub/", "notes.txt", ".hidden"}) {
            // Visible holds indexes into Names, so the count is taken before the name is added: 0
            // for "sub/", 1 for "notes.txt", 2 for ".hidden". Taken afterwards, each row would
            // point one entry too far.
            view->Visible.Append(view->Names.Count());
            view->Names.Append(Str(name));
            view->Items.Append(File_info_rec());
        }
        view->Main_window = host;
    }
    ~Hosted() {
        Ref_dispose_now(view);
        Ref_dispose_now(host);
        Ref_dispose_now(screen);
    }
};

}  // namespace

TEST(Panel_host, A_folder_opens_through_the_window) {
    struct Case {
        const char* label;
        bool current, new_tab;
        int64_t compact_columns;  // 0: the detailed view
        const char* call;
    };
    const Case cases[] = {
        {"in place", true, false, 0, "Open_folder /data/sub/ 0"},
        {"in a new tab", true, true, 0, "Open_folder /data/sub/ new 0"},
        {"compact view keeps its columns", true, false, 4, "Open_folder /data/sub/ 4"},
        {"the second panel opens it in itself", false, false, 0, "Open_in_second_panel /data/sub/"},
        {"the second panel's new tab", false, true, 0, "Open_folder /data/sub/ new 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Hosted h;
        // Only here does the view become the window's current one; otherwise it plays the second
        // panel, which opens a folder in itself unless a new tab is asked for.
        if (c.current) h.host->current = h.view;
        h.view->Compact = c.compact_columns > 0;
        h.view->Compact_column_count = c.compact_columns;
        // Row 0 is "sub/", which joined to the view's path gives "/data/sub/". The whole call list
        // is compared below, so a second request to the window would fail the case too.
        EXPECT_FALSE(h.view->Open_item_at(0, c.new_tab));
        EXPECT_EQ(h.host->calls, std::vector<std::string>{c.call});
    }
}

TEST(Panel_host, The_panel_reads_the_windows_settings) {
    Hosted h;
    h.host->options.Show_hidden = true;
    h.host->options.Highlight_percents = 70;
    h.host->options.Dir_mark = Str("[]");
    h.view->Read_window_options();
    EXPECT_TRUE(h.view->Options.Show_hidden);
    EXPECT_EQ(h.view->Options.Highlight_percents, 70);
    EXPECT_EQ(h.view->Options.Dir_mark, Str("[]"));
    // A form that is no host leaves the options as they were.
    const Ref<C_Form> plain = Make<C_Form>(h.screen);
    h.view->Main_window = plain;
    // The options are reset because the first read left Show_hidden true. The host still has it
    // true, so the check below would catch a read that reached the host.
    h.view->Options = Panel_options();
    h.view->Read_window_options();
    EXPECT_FALSE(h.view->Options.Show_hidden);
    // Hosted does not know this form, so it is disposed of here, before the destructor takes down
    // its screen.
    Ref_dispose_now(plain);
}

TEST(Panel_host, A_menu_holds_the_refresh_until_its_command_has_run) {
    for (bool pending : {true, false}) {
        SCOPED_TRACE(pending);
        Hosted h;
        // The host decides whether the menu's command is still to run, and the view has to take
        // over that answer in both cases.
        h.host->menu_pending = pending;
        h.view->Show_menu(Str("OPEN:Open\r\n"));
        EXPECT_EQ(h.host->calls, std::vector<std::string>{"Popup_menu OPEN:Open\r\n"});
        EXPECT_EQ(h.view->Menu_pending, pending);
    }
}

TEST(Panel_host, Requests_that_change_the_windows_state) {
    Hosted h;
    h.view->Window_keep_default_sort(BY_SIZE, true);
    h.view->Window_save_settings();
    // A file already queued is not started again: the window's status line says so.
    h.host->Process_queue()->Queued_process.Program = Str("/data/notes.txt");
    EXPECT_FALSE(h.view->Open_item_at(1, false));
    EXPECT_EQ(h.host->calls, (std::vector<std::string>{"Keep_default_sort 2 descending", "Save_settings",
                                                       "Status_message Already queued 3"}));
}
