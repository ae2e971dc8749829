// The find window over a real main window: its fresh state and control
// rules, the switches, the translation options, a search end to end (rows
// over ticks, opening a result, stopping), the results' sorting and keys,
// and pictures of the filled window and the options dialog.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "base/settings/config.h"
#include "base/system/os_calls.h"
#include "gui/native/testing/native_testing.h"
#include "gui/native/testing/synthetic_input.h"
#include "mainwin/kestrel.h"
#include "panel/directory.h"
#include "search/find.h"
#include "search/options_find.h"
#include "tests/common/fault_plan.h"
#include "tests/common/temp_dir.h"
#include "tests/mainwin/kestrel_env.h"

namespace {

constexpr int kVk_f3 = 114;

class Find_window : public ::testing::Test {
protected:
    Started s;
    C_Kestrel& k = s.k();
    Ref<C_Find> w;

    void SetUp() override {
        s.home.Write("tree/a.txt", "hello world");
        s.home.Write("tree/b.md", "nothing");
        s.home.Write("tree/sub/c.txt", "more hello");
        k.Open_folder(Str(s.home.Path() + "/tree/"), false, 0);
        Settle_listings(k);
        Input_type(k.native_handle, k.Table->native_handle, kVk_f3, Str());
        C_QX9_form::Process_messages();
        w = k.Find_window;
        ASSERT_FALSE(w.Is_null()) << "F3 opens the find window";
    }
    void TearDown() override {
        w->Stop_search();
        C_Config::Open_write("Kestrel", false, "Find")->Delete_value("Translations");
        C_Config::Open_write("Kestrel", false, "Find")->Delete_value("Use_translations");
        C_Config::Open_write("Kestrel", false, "Find")->Delete_value("Translations_in_files");
    }
    bool Disabled(const Ref<C_Control>& c) {
        w->event_sender = c;
        return w->Is_control_disabled();
    }
    bool Hidden(const Ref<C_Control>& c) {
        w->event_sender = c;
        return w->Is_control_hidden();
    }
    void Click(const Ref<C_Control>& c) {
        w->event_sender = c;
        w->On_click();
    }
    void Search(const std::string& pattern) {
        w->File_name_pattern->Set_text(Str(pattern));
        Click(w->Ok_button);
        w->Start_search();
        w->Finish_search_for_test();
    }
    std::vector<std::string> Names() {
        std::vector<std::string> out;
        for (int64_t i = 0; i < w->Rows.Count(); ++i) out.push_back(w->Rows.Get(i).Name.Text());
        return out;
    }
    void Set_rows(std::initializer_list<std::tuple<const char*, const char*, double>> rows) {
        w->Rows.Clear();
        for (const auto& [name, dir, size] : rows) {
            St_row__C_Find r;
            r.Name = name;
            r.Directory = dir;
            r.Size = size;
            w->Rows.Append(r);
        }
        w->Found_table->Set_row_count(w->Rows.Count());
    }
};

}  // namespace

TEST_F(Find_window, Fresh_state_and_one_window) {
    EXPECT_EQ(w->Search_in->Item_index(), 0);
    EXPECT_EQ(w->Path_search_in->Read_text().Text(), s.home.Path() + "/tree/");
    EXPECT_TRUE(w->Subdirs->Checked());
    EXPECT_TRUE(w->Files_only->Checked());
    EXPECT_FALSE(w->Dirs_only->Checked());
    EXPECT_EQ(w->Combo_sign->Read_text().Text(), " >");
    EXPECT_EQ(w->Size_to_check->Read_text().Text(), "1 KB");
    EXPECT_EQ(w->Date_from->Item_index(), -1);
    EXPECT_EQ(w->Direction->Item_index(), -1);
    EXPECT_TRUE(w->Name_like);
    EXPECT_TRUE(w->Path_mask_is);
    EXPECT_EQ(w->Label_file_like->Read_text().Text(), "Where file name like:");
    EXPECT_EQ(w->Search_in->Item_count(), 3) << "\"Search on all disks\" walks the mounted volumes";
    k.Open_find();
    EXPECT_EQ(k.Find_window.Get(), w.Get());
}

TEST_F(Find_window, Check_box_group_and_switches) {
    w->Dirs_only->Set_checked(true);
    w->event_sender = w->Dirs_only;
    w->On_change();
    EXPECT_FALSE(w->Files_only->Checked());
    w->Files_only->Set_checked(true);
    w->event_sender = w->Files_only;
    w->On_change();
    EXPECT_FALSE(w->Dirs_only->Checked());
    w->Files_only->Set_checked(false);
    w->event_sender = w->Files_only;
    w->On_change();
    EXPECT_FALSE(w->Files_only->Checked());
    EXPECT_FALSE(w->Dirs_only->Checked()) << "both may be unchecked";

    Click(w->Switch_like);
    EXPECT_FALSE(w->Name_like);
    EXPECT_EQ(w->Label_file_like->Read_text().Text(), "Where file name unlike:");
    Click(w->Switch_like);
    EXPECT_EQ(w->Label_file_like->Read_text().Text(), "Where file name like:");
    Click(w->Switch_path);
    EXPECT_EQ(w->Label_path_mask->Read_text().Text(), "and path mask is not (%)");
    Click(w->Switch_path);
    EXPECT_EQ(w->Label_path_mask->Read_text().Text(), "and path mask is (%)");
}

TEST_F(Find_window, Ok_rules_and_visibility) {
    const std::string here = s.home.Path() + "/tree/";
    struct Case {
        const char* what;
        std::string folder;
        const char* pattern;
        bool text_on;
        const char* text;
        bool disabled;
    } cases[] = {
        {"empty pattern", here, "", false, "", true},
        {"a pattern", here, "a", false, "", false},
        {"missing folder", here + "nope/", "a", false, "", true},
        {"text checked, blank, no pattern", here, "", true, "  ", true},
        {"text checked, empty", here, "a", true, "", true},
        {"text wins over all", here + "nope/", "", true, "word", false},
    };
    for (const Case& c : cases) {
        w->Path_search_in->Set_text(Str(c.folder));
        w->File_name_pattern->Set_text(Str(c.pattern));
        w->Containing_text->Set_checked(c.text_on);
        w->Text_pattern->Set_text(Str(c.text));
        EXPECT_EQ(Disabled(w->Ok_button), c.disabled) << c.what;
    }
    w->Searching = true;
    EXPECT_TRUE(Disabled(w->Ok_button)) << "while searching";
    EXPECT_FALSE(Disabled(w->Cancel_button));
    EXPECT_TRUE(Disabled(w->Reset_button));
    w->Searching = false;
    EXPECT_TRUE(Disabled(w->Cancel_button));

    EXPECT_TRUE(Hidden(w->Year_select));
    w->Date_from->Set_item_index(6);
    EXPECT_FALSE(Hidden(w->Year_select)) << "Select a year";
    w->Date_from->Set_item_index(3);
    EXPECT_TRUE(Hidden(w->Year_select));
    for (int64_t scope : {1, 2}) {
        w->Search_in->Set_item_index(scope);
        EXPECT_TRUE(Hidden(w->Browse_button));
        EXPECT_TRUE(Hidden(w->Path_search_in));
    }
    w->Search_in->Set_item_index(0);
    EXPECT_FALSE(Hidden(w->Browse_button));
}

TEST_F(Find_window, Search_end_to_end_and_open_a_result) {
    Search(".txt");
    EXPECT_EQ(Names(), (std::vector<std::string>{"a.txt", "c.txt"}));
    EXPECT_EQ(w->Found_table->Item_count(), 2);
    EXPECT_EQ(w->Status_text.Text(), "Found: 2");
    EXPECT_FALSE(w->Searching);
    EXPECT_TRUE(w->Ok_button->Is_enabled());
    // Text search too.
    w->Containing_text->Set_checked(true);
    w->Text_pattern->Set_text("more");
    Search("");
    EXPECT_EQ(Names(), (std::vector<std::string>{"c.txt"}));
    // A double click opens the row's folder with the item selected.
    w->Current_row = 0;
    w->event_sender = w->Found_table;
    w->On_double_click();
    EXPECT_EQ(k.Current_content()->Path.Text(), s.home.Path() + "/tree/sub/");
    const Ref<C_Directory> d = Ref_cast<C_Directory>(k.Current_content());
    ASSERT_EQ(d->Pending_selection.Count(), 1);
    EXPECT_EQ(d->Pending_selection.Get(0).Text(), "c.txt");
}

TEST_F(Find_window, Hung_folder_stop_and_main_window_close) {
    for (int i = 0; i < 5; ++i) s.home.Write("slow/d" + std::to_string(i) + "/f.txt", "x");
    w->Path_search_in->Set_text(Str(s.home.Path() + "/slow/"));
    w->File_name_pattern->Set_text("f");
    {
        // Every folder read hangs for 300 ms: the window's ticks stay short.
        Fault_plan_scope plan;
        std::vector<kx_os::Fault> faults;
        ASSERT_TRUE(kx_os::Fault_plan_parse("readdir:1:sleep300+", faults));
        kx_os::Fault_plan_set(faults);
        w->Start_search();
        EXPECT_TRUE(w->Searching);
        for (int i = 0; i < 5; ++i) {
            const auto t0 = std::chrono::steady_clock::now();
            w->Search_tick();
            EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(100));
        }
        // The main window's close stops it; the stopped status shows at once.
        k.Stop_searches();
        EXPECT_FALSE(w->Searching);
        EXPECT_NE(w->Status_text.Text().find("Search operation stopped"), std::string::npos);
        // A second search runs while the first may still sit in the kernel.
        w->Path_search_in->Set_text(Str(s.home.Path() + "/tree/"));
        w->File_name_pattern->Set_text("b.md");
    }
    w->Start_search();
    w->Finish_search_for_test();
    EXPECT_EQ(Names(), (std::vector<std::string>{"b.md"}));
}

TEST_F(Find_window, Header_clicks_and_keys) {
    Set_rows({{"c", "/x/", 1}, {"a", "/x/", 2}, {"d", "/x/", 3}, {"b", "/x/", 4}});
    w->Header_clicked(0);
    EXPECT_EQ(Names(), (std::vector<std::string>{"a", "b", "c", "d"}));
    EXPECT_EQ(w->Sort_column, 1);
    w->Header_clicked(0);
    EXPECT_EQ(Names(), (std::vector<std::string>{"d", "c", "b", "a"}));
    EXPECT_TRUE(w->Sort_descending);
    w->Header_clicked(0);
    EXPECT_EQ(w->Sort_column, 0);
    EXPECT_EQ(Names(), (std::vector<std::string>{"a", "b", "c", "d"})) << "ascending again, without a triangle";
    w->Header_clicked(0);
    EXPECT_EQ(w->Sort_column, 1);
    EXPECT_FALSE(w->Sort_descending);
    // Equal sizes: by name and directory, then by position.
    Set_rows({{"b", "/x/", 5}, {"a", "/y/", 5}, {"a", "/x/", 5}, {"z", "/x/", 1}});
    w->Header_clicked(3);
    std::vector<std::string> keyed;
    for (int64_t i = 0; i < w->Rows.Count(); ++i) keyed.push_back((w->Rows.Get(i).Name + w->Rows.Get(i).Directory).Text());
    EXPECT_EQ(keyed, (std::vector<std::string>{"z/x/", "a/x/", "a/y/", "b/x/"}));
    // Down and Page Down stop at the last row.
    w->Current_row = 2;
    w->Move_current_row(40);
    w->Move_current_row(40);
    EXPECT_EQ(w->Current_row, 3);
    w->Current_row = 1;
    w->Move_current_row(34);
    EXPECT_EQ(w->Current_row, 3);
    w->Move_current_row(38);
    EXPECT_EQ(w->Current_row, 2);
}

TEST_F(Find_window, Translations_saved_upper_cased_and_read_by_the_main_window) {
    const Ref<C_Options_find> d = Make<C_Options_find>(w->registry);
    d->Owner = w;
    d->On_show();  // the fill saves nothing
    EXPECT_FALSE(C_Config::Open_read("Kestrel", false, "Find")->Has_value("Translations"));
    d->Edits.Get(16)->Set_text("й ц");  // the key Q
    d->event_sender = d->Edits.Get(16);
    d->On_change();
    EXPECT_EQ(C_Config::Open_read("Kestrel", false, "Find")->Read_str("Translations").Text(), "QЙЦ ");
    EXPECT_EQ(w->Translations.Text(), "QЙЦ ");
    EXPECT_EQ(k.Translate_char("Й").Text(), "Q") << "the main window reads the new text at once";
    d->Use_in_files_box->Set_checked(true);
    d->event_sender = d->Use_in_files_box;
    d->On_change();
    EXPECT_TRUE(C_Config::Open_read("Kestrel", false, "Find")->Read_bool("Translations_in_files"));
    // Reopened: the field shows the letters without blanks.
    const Ref<C_Options_find> again = Make<C_Options_find>(w->registry);
    again->Owner = w;
    again->On_show();
    EXPECT_EQ(again->Edits.Get(16)->Read_text().Text(), "ЙЦ");
    EXPECT_EQ(C_Options_find::Entry_text("   ", "A").Text(), "");
    EXPECT_EQ(C_Options_find::Entry_text("x y", "A").Text(), "Axy ");
    Ref_dispose_now(d);
    Ref_dispose_now(again);
}

TEST_F(Find_window, Render_tool_filled_window_and_options) {
    std::filesystem::create_directories(KX_RENDER_DIR);
    Search("");
    w->Header_clicked(0);
    w->Current_row = 1;
    k.Open_find();
    C_QX9_form::Process_messages();
    EXPECT_TRUE(C_QX9_form::Grab_to_png(w->native_handle, Str(KX_RENDER_DIR "/find_results_sorted.png")));
    w->Rows.Clear();
    w->Found_table->Set_row_count(0);
    w->Archive_failed = true;
    w->Failed_archives.Append(Str(s.home.Path() + "/broken.zip"));
    w->Found_table->Invalidate();
    C_QX9_form::Process_messages();
    EXPECT_TRUE(C_QX9_form::Grab_to_png(w->native_handle, Str(KX_RENDER_DIR "/find_extraction_notice.png")));
    const Ref<C_Options_find> d = Make<C_Options_find>(w->registry);
    d->Owner = w;
    d->Show();
    C_QX9_form::Process_messages();
    d->C_Form::Layout(C_QX9_form::Points_to_pixels(d->Client_width()), C_QX9_form::Points_to_pixels(d->Client_height()));
    C_QX9_form::Process_messages();
    EXPECT_TRUE(C_QX9_form::Grab_to_png(d->native_handle, Str(KX_RENDER_DIR "/find_translation_options.png")));
    Ref_dispose_now(d);
}
