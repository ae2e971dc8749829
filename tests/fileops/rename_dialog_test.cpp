// The rename dialog's window over its model, in a modal run: which controls
// show, the state of "OK", the result, and pictures of both modes for a
// person to look at.
#include "fileops/rename.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <string>

#include "gui/native/qx9_form.h"
#include "gui/native/testing/drawing_testing.h"
#include "gui/native/testing/native_testing.h"
#include "gui/native/testing/synthetic_input.h"
#include "gui/screen.h"
#include "tests/common/temp_dir.h"

namespace {

Str Ext4(const Str&) { return Str("ext4"); }
Str Vfat(const Str&) { return Str("vfat"); }

struct Owner {
    Ref<C_Screen> screen = Make<C_Screen>();
    Ref<C_Form> form = Make<C_Form>(screen);
    Owner() {
        form->Set_size(2, 300, 200);
        form->Show();
        C_QX9_form::Process_messages();
    }
    ~Owner() { Ref_dispose_now(form); }
};

// Runs the dialog over the names modally; `inside` runs in the run (the
// window shown and prepared), then the dialog is closed by `close` (a
// control's name, as a click or key would), or cancelled. Answers the result.
Str Run_dialog(Owner& o, const Ref<C_Rename>& d, std::initializer_list<const char*> names,
        std::initializer_list<const char*> present, const std::function<void()>& inside, const char* close = "",
        C_Rename::File_system_of fs = Ext4) {
    C_Rename::Set_file_system_source(fs);
    DynAStr old_names, present_names;
    for (const char* n : names) old_names.Append(Str(n));
    for (const char* n : present) present_names.Append(Str(n));
    bool ok = false;
    Testing_timer timer(30, [&] {
        // The folder's file system and times come from a job; the dialog's timer would take them.
        if (d->Reading_folder()) {
            EXPECT_FALSE(d->Ok_enabled());
            EXPECT_TRUE(d->Wait_folder_read(20000));
            d->Take_folder_read();
        }
        inside();
        d->Close_with(Str(close));
    });
    ok = d->Run_for(Str("/data/"), old_names, present_names, {}, o.form);
    C_Rename::Set_file_system_source(nullptr);
    return ok ? Str("OK") : Str();
}

void Save(const Ref<C_Rename>& d, const char* name) {
    d->Editor->Invalidate();
    d->Process_messages();
    std::filesystem::create_directories(KX_RENDER_DIR);
    EXPECT_TRUE(C_QX9_form::Grab_to_png(d->native_handle, std::string(KX_RENDER_DIR) + "/" + name));
}

TEST(Rename_dialog, Single_mode_shows_the_memo_and_follows_its_text) {
    Owner o;
    const Ref<C_Rename> d = Make<C_Rename>(o.screen);
    const Str result = Run_dialog(o, d, {"Dir/"}, {"Dir/", "other.txt"}, [&] {
        EXPECT_EQ(d->Memo->Text(), "Dir");
        EXPECT_TRUE(d->Is_column_hidden(Str("COL_1")));
        EXPECT_FALSE(d->Ok_enabled()) << "unchanged";
        d->Memo->Set_text(Str("Di/r"));
        EXPECT_FALSE(d->Ok_enabled()) << "a slash in a folder's name";
        d->Memo->Set_text(Str("a\r\nb"));
        EXPECT_TRUE(d->Ok_enabled());
        Save(d, "rename_single.png");
        d->key_info.key_code = 13;  // Enter, as the form's key event brings it
        d->On_key_down();
    });
    EXPECT_EQ(result, "OK");
    ASSERT_EQ(d->Model.New_names.Count(), 1);
    EXPECT_EQ(d->Model.New_names.Get(0), "a b");
    Ref_dispose_now(d);
}

// Typed as a user types into the memo (Ctrl+A, then the characters).
void Type_into_memo(const Ref<C_Rename>& d, const std::string& text) {
    Input_type(d->native_handle, d->Memo->native_handle, 'A', Str(), kInput_ctrl);
    for (const char c : text) {
        const int vk = c == '.' ? 190 : (c >= 'a' && c <= 'z') ? c - 32 : c;
        Input_type(d->native_handle, d->Memo->native_handle, vk, Str(std::string(1, c)));
    }
    d->Process_messages();
}

// A name that is there already (a file's, or a folder's without its "/")
// leaves OK disabled and the dialog says why; Enter confirms a good name and
// never puts a line break into it.
TEST(Rename_dialog, A_present_name_is_refused_with_its_reason_and_Enter_confirms) {
    Owner o;
    const Ref<C_Rename> d = Make<C_Rename>(o.screen);
    const Str result = Run_dialog(o, d, {"a.txt"}, {"a.txt", "b.txt", "sub/"}, [&] {
        const struct {
            const char* typed;
            bool ok;
            const char* reason;
        } cases[] = {
            {"b.txt", false, "\"b.txt\" exists in this folder"},
            {"sub", false, "\"sub\" exists in this folder"},
            {"..", false, "A name can't be empty, \".\" or \"..\", or hold \"/\""},
            {"a.txt", false, ""},
            {"c.txt", true, ""},
        };
        for (const auto& c : cases) {
            Type_into_memo(d, c.typed);
            EXPECT_EQ(d->Memo->Text().View(), c.typed);
            EXPECT_EQ(d->Ok_button->Is_enabled(), c.ok) << c.typed;
            EXPECT_EQ(d->Reason_label->Text().View(), c.reason) << c.typed;
        }
        Type_into_memo(d, "b.txt");
        Input_type(d->native_handle, d->Memo->native_handle, 13, Str("\r"));
        d->Process_messages();
        EXPECT_EQ(d->Memo->Text().View(), "b.txt") << "Enter adds no line break";
        Save(d, "rename_refused.png");
        Type_into_memo(d, "c.txt");
        Input_type(d->native_handle, d->Memo->native_handle, 13, Str("\r"));
    });
    EXPECT_EQ(result, "OK") << "Enter confirmed";
    ASSERT_EQ(d->Model.New_names.Count(), 1);
    EXPECT_EQ(d->Model.New_names.Get(0).View(), "c.txt");
    Ref_dispose_now(d);
}

TEST(Rename_dialog, Volume_decides_on_windows_characters) {
    Owner o;
    for (const bool vfat : {false, true}) {
        const Ref<C_Rename> d = Make<C_Rename>(o.screen);
        Run_dialog(o, d, {"a.txt"}, {"a.txt"}, [&] {
            d->Memo->Set_text(Str("a:b.txt"));
            EXPECT_EQ(d->Ok_enabled(), !vfat) << (vfat ? "vfat" : "ext4");
        }, "CANCEL", vfat ? Vfat : Ext4);
        Ref_dispose_now(d);
    }
}

// Bytes that are not UTF-8 leave the clipboard as U+FFFD for other
// programs; pasted back here while the clipboard still holds what was
// copied, they come back as they were.
TEST(Rename_dialog, Ctrl_C_then_Ctrl_V_keeps_bytes_that_are_not_utf8) {
    Owner o;
    const Ref<C_Rename> d = Make<C_Rename>(o.screen);
    Run_dialog(o, d, {"x\xFFy.txt", "zzz.txt"}, {}, [&] {
        d->Model.Sel_start = 1;
        d->Model.Sel_end = 2;
        const auto key = [&](int64_t code, bool ctrl) {
            d->key_info = St_key_info__C_Form();
            d->key_info.key_code = code;
            d->key_info.ctrl = ctrl ? 1 : 0;
            d->On_key_down();
        };
        key('C', true);
        key(35, false);  // End
        key('V', true);
        EXPECT_EQ(d->Model.Name_column.Get(0), "x\xFFy\xFF");
        EXPECT_EQ(d->Model.Name_column.Get(1), "zzz\xFF");
    }, "CANCEL");
    Ref_dispose_now(d);
}

// A name holding a line break shows it as a mark in the editor's rows (a
// present name makes the row red and the mark must show there too).
TEST(Rename_dialog, A_line_break_in_a_name_shows_as_its_mark) {
    Owner o;
    const Ref<C_Rename> d = Make<C_Rename>(o.screen);
    Run_dialog(o, d, {"new\nline.txt", "b.txt"}, {"new\nline.txt", "b.txt"}, [&] {
        Testing_text_probe_start();
        d->Editor->Invalidate();
        d->Process_messages();
        std::string drawn;
        for (const Testing_text_drawn& t : Testing_text_probe_stop()) drawn += t.text + "|";
        EXPECT_NE(drawn.find("new\u21B5line"), std::string::npos) << drawn;
        EXPECT_EQ(drawn.find("newline"), std::string::npos) << drawn;
        EXPECT_EQ(drawn.find('\n'), std::string::npos) << drawn;
        Save(d, "rename_line_break.png");
    }, "CANCEL");
    Ref_dispose_now(d);
}

TEST(Render_tool, Rename_group_mode_with_a_red_row_a_selection_and_the_caret) {
    Owner o;
    const Ref<C_Rename> d = Make<C_Rename>(o.screen);
    Run_dialog(o, d, {"IMG_0001.jpg", "IMG_0002.jpg", "notes.txt", "Holiday/", "a.jpg"},
        {"IMG_0001.jpg", "IMG_0002.jpg", "notes.txt", "Holiday/", "a.jpg", "trip_5.txt"}, [&] {
            EXPECT_FALSE(d->Model.Is_single());
            EXPECT_TRUE(d->Model.Sel_end > 0) << "the name column opens selected";
            // The name column as typed: "trip_#" numbers each row; the last
            // row's name (trip_5.txt) is present already, so that row is red.
            d->Model.Typed(Str("trip_#"), false);
            d->Model.Sel_start = 0;
            d->Model.Sel_end = 4;
            const std::vector<bool> bad = d->Model.Bad_rows();
            ASSERT_EQ(bad.size(), 5u);
            EXPECT_EQ(std::count(bad.begin(), bad.end(), true), 1);
            EXPECT_TRUE(bad.back());
            EXPECT_FALSE(d->Ok_enabled());
            Save(d, "rename_group.png");
        }, "CANCEL");
    Ref_dispose_now(d);
}

}  // namespace

// The items' modified times (for the "Modified" stamp) come from the dialog's
// job, each with its own name whatever order the dialog sorts them in.
TEST(Rename_dialog, Modified_times_are_read_by_a_job) {
    Temp_dir dir;
    const std::string b = dir.Write("b.txt", "b"), a = dir.Write("a.txt", "a");
    const struct timespec ta[2] = {{1000000000, 0}, {1000000000, 0}}, tb[2] = {{1500000000, 0}, {1500000000, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, a.c_str(), ta, 0), 0);
    ASSERT_EQ(utimensat(AT_FDCWD, b.c_str(), tb, 0), 0);
    Owner o;
    const Ref<C_Rename> d = Make<C_Rename>(o.screen);
    DynAStr names;
    for (const char* n : {"b.txt", "a.txt"}) names.Append(Str(n));
    bool was_reading = false;
    std::map<std::string, int64_t> got;
    Testing_timer timer(30, [&] {
        was_reading = d->Reading_folder();
        d->Update_controls();
        EXPECT_TRUE(d->Modified_button->Is_disabled());
        EXPECT_TRUE(d->Wait_folder_read(20000));
        d->Take_folder_read();
        for (int64_t i = 0; i < d->Model.Old_names.Count() && size_t(i) < d->Model.Modified_times.size(); ++i)
            got[d->Model.Old_names.Get(i).Text()] = Date_time_to_unix_ms(d->Model.Modified_times[size_t(i)]);
        d->Close_with(Str("CANCEL"));
    });
    d->Run_for(Str(dir.Path() + "/"), names, names, {}, o.form);
    EXPECT_TRUE(was_reading);
    EXPECT_EQ(got, (std::map<std::string, int64_t>{{"a.txt", 1000000000000}, {"b.txt", 1500000000000}}));
    Ref_dispose_now(d);
}
