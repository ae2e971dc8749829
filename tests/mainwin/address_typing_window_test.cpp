// A person typing an address: the field keeps every character as typed while
// the folders named on the way open behind it, and a path on a mount that
// may hang is looked at by a job, never by the window's thread.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "base/system/volumes.h"
#include "base/threads/job.h"
#include "base/time/date_time.h"
#include "gui/edit.h"
#include "gui/native/keys.h"
#include "gui/native/testing/synthetic_input.h"
#include "mainwin/kestrel.h"
#include "tests/common/slow_mount.h"
#include "tests/mainwin/kestrel_env.h"

namespace {

double g_typing_ms = 0;
Date_time Typing_now() { return Date_time_from_ms(Date_time_to_ms(Date_time_from_ymd(2026, 3, 1)) + g_typing_ms); }
int64_t Typing_job_clock() { return static_cast<int64_t>(g_typing_ms); }

// The window's clocks are the test's while it lives.
struct Typing_clock {
    Date_time_clock previous;
    Typing_clock() : previous(Date_time_clock_set(&Typing_now)) { Job_clock_set(&Typing_job_clock); }
    ~Typing_clock() {
        Job_clock_set(nullptr);
        Date_time_clock_set(previous);
    }
};

// Types `text` into the address a key at a time, a key every 150 ms, the
// window's timers running between keys as the clock passes; after every key
// the field must hold exactly what was typed so far, its caret at the end.
// `edit`: the first panel's address by default, or the second panel's.
void Type_as_a_person(C_Kestrel& k, const std::string& start, const std::string& text, Ref<C_Edit> edit = {}) {
    if (edit.Is_null()) edit = k.Address_edit;
    k.Focus_control(edit);
    edit->Set_text(Str(start));
    edit->Select(static_cast<int64_t>(start.size()), 0);
    std::string typed = start;
    for (const char ch : text) {
        const int vk = ch >= 'a' && ch <= 'z' ? ch - 'a' + 'A' : ch;
        Input_type(k.native_handle, edit->native_handle, vk, Str(std::string(1, ch)));
        typed += ch;
        for (int step = 0; step < 5; ++step) {  // 150 ms: a refresh tick, an invalidate tick, ...
            g_typing_ms += 30;
            for (const Ref<C_Timer>& timer : {k.Timer_refresh, k.Timer_invalidate, k.Timer_check_preview}) {
                k.event_sender = timer;
                k.On_timer();
            }
            k.event_sender = Ref<C_Control>();
        }
        ASSERT_EQ(edit->Text().Text(), typed);
        ASSERT_EQ(edit->Selection_start(), static_cast<int64_t>(typed.size())) << typed;
    }
}

}  // namespace

TEST(Address_typing, Typed_characters_stay_as_typed_beside_shorter_folder_names) {
    Started s;
    C_Kestrel& k = s.k();
    const std::string home = s.home.Path() + "/";
    std::filesystem::create_directories(home + "out_all/deep");
    std::filesystem::create_directories(home + "out");
    const Typing_clock clock;
    struct Case {
        std::string typed;
        std::string listed;  // after Enter
    } const cases[] = {
        {"out_all/", home + "out_all/"},            // "out" opens on the way
        {"out_all/deep", home + "out_all/deep/"},   // and "out_all" too
        {"alpha/inner", home + "alpha/inner/"},
        {"out/", home + "out/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        k.Open_in_place(Str(home));
        Type_as_a_person(k, home, c.typed);
        Input_type(k.native_handle, k.Address_edit->native_handle, kVk_return, Str());
        EXPECT_EQ(k.Current_content()->Get_path().Text(), c.listed);
        EXPECT_EQ(k.Address_edit->Text().Text(), c.listed);
    }
    // The second panel's address alike; the folders open in that panel.
    if (!k.Split_view_on()) k.Toggle_split_view();
    ASSERT_TRUE(k.Split_view_on());
    Type_as_a_person(k, home, "out_all/deep", k.Address_edit_split);
    EXPECT_EQ(k.Second_content()->Get_path().Text(), home + "out_all/deep/");
    EXPECT_EQ(k.Address_edit->Text().Text(), home + "out/") << "the first panel's address stays";
}

// Typing a path on a mount whose every call waits: the window's thread never
// makes one there, and the text stays as typed.
TEST(Address_typing, Typing_a_path_on_a_slow_mount_leaves_its_looks_to_jobs) {
    Temp_dir backing;
    std::filesystem::create_directories(backing.Path() + "/out_all");
    std::filesystem::create_directories(backing.Path() + "/out");
    Slow_mount m(backing.Path());
    if (!m.Available()) GTEST_SKIP() << m.Why_not();
    ASSERT_TRUE(May_block(m.Path()));
    {
        Started s;
        C_Kestrel& k = s.k();
        const Typing_clock clock;
        m.Set_wait(2000);
        const int before = m.Calls_from();
        Type_as_a_person(k, m.Path() + "/", "out_all/");
        EXPECT_EQ(m.Calls_from(), before);
        m.Set_wait(0);
    }
    (void)Jobs_cancel_all(0);
    EXPECT_TRUE(Jobs_finish_lane(Job_lane_of_path(m.Path()), 20000));
}

// Typed addresses through links: a link in a local folder to a local folder
// opens (its look is a job's); links onto a hung mount, straight or through
// a second local link, are never followed by the window's thread.
TEST(Address_typing, Typed_paths_through_links_open_and_never_reach_a_hung_mount_from_the_window) {
    Temp_dir backing;
    std::filesystem::create_directories(backing.Path() + "/sub");
    Slow_mount m(backing.Path());
    if (!m.Available()) GTEST_SKIP() << m.Why_not();
    {
        Started s;
        C_Kestrel& k = s.k();
        const std::string home = s.home.Path() + "/";
        std::filesystem::create_directories(home + "real/inner");
        std::filesystem::create_directory_symlink(home + "real", home + "via");
        std::filesystem::create_directory_symlink(m.Path() + "/sub", home + "hang");
        std::filesystem::create_directory_symlink(home + "hang", home + "chain");
        const Typing_clock clock;
        k.Open_in_place(Str(home));
        Type_as_a_person(k, home, "via/inner");
        for (int i = 0; i < 200 && k.Current_content()->Get_path().Text() != home + "via/inner/"; ++i) {
            k.Focus_control(k.Address_edit);
            k.Address_edit->Set_text(Str(home + "via/inner"));
            Input_type(k.native_handle, k.Address_edit->native_handle, kVk_return, Str());
        }
        EXPECT_EQ(k.Current_content()->Get_path().Text(), home + "via/inner/");
        m.Set_wait(120000);
        const int before = m.Calls_from();
        for (const char* typed : {"hang/", "chain/", "chain/x"}) {
            k.Open_in_place(Str(home));
            Type_as_a_person(k, home, typed);
            Input_type(k.native_handle, k.Address_edit->native_handle, kVk_return, Str());
            k.Refresh_tick_step();
        }
        EXPECT_EQ(m.Calls_from(), before) << "the window's thread reached the hung mount";
        m.Set_wait(0);
    }
    (void)Jobs_cancel_all(0);
    EXPECT_TRUE(Jobs_finish_lane(Job_lane_of_path(m.Path()), 20000));
}
