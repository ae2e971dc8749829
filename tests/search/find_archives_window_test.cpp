// The search inside archives over a real main window: F3, a word, a folder
// holding a zip and a docx; the rows appear while the window keeps
// answering, no extraction is left, and a missing archiver is named.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "base/system/process.h"
#include "base/system/sysinfo.h"
#include "gui/native/testing/native_testing.h"
#include "gui/native/testing/synthetic_input.h"
#include "mainwin/kestrel.h"
#include "search/find.h"
#include "tests/common/temp_dir.h"
#include "tests/common/wait.h"
#include "tests/mainwin/kestrel_env.h"

namespace {

constexpr int kVk_f3 = 114;

void Zip(const std::string& dir, const std::string& archive, const std::vector<std::string>& names) {
    DynAStr args;
    for (const char* a : {"-q", "-X", "-r"}) args.Append(Str(a));
    args.Append(Str(archive));
    for (const std::string& n : names) args.Append(Str(n));
    Ref<C_Process> p = C_Process::Start_args(Str("zip"), args, false, Str(dir));
    while (!p->Is_finished()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(p->Exit_code(), 0);
}

}  // namespace

TEST(Find_archives_window, F3_finds_a_word_in_a_zip_and_a_docx_while_the_window_answers) {
    Started s;
    C_Kestrel& k = s.k();
    const std::string before_private = std::to_string(Names_in(Private_temp_dir().Text()).size());
    s.home.Write("src/a.txt", "the needle");
    s.home.Write("doc/word/document.xml", "<w:t>needle</w:t>");
    s.home.Write("in/plain.txt", "nothing");
    Zip(s.home / "src", s.home / "in/one.zip", {"a.txt"});
    Zip(s.home / "doc", s.home / "in/report.docx", {"word"});
    // An unzip held until the test lets it go: the search outlasts as many
    // ticks of the window as the test takes, however busy the machine is.
    const std::string gate = s.home / "unzip_may_run";
    const std::string slow = s.home.Write(
        "bin/unzip", "#!/bin/sh\nwhile [ ! -e '" + gate + "' ]; do sleep 0.01; done\nexec /usr/bin/unzip \"$@\"\n");
    chmod(slow.c_str(), 0755);
    k.Set_archiver(Str("zip"), Str(slow), Str("path"));

    k.Open_folder(Str(s.home / "in/"), false, 0);
    Settle_listings(k);
    Input_type(k.native_handle, k.Table->native_handle, kVk_f3, Str());
    C_QX9_form::Process_messages();
    const Ref<C_Find> w = k.Find_window;
    ASSERT_FALSE(w.Is_null());
    w->Containing_text->Set_checked(true);
    w->Text_pattern->Set_text("needle");
    w->File_name_pattern->Set_text("");
    w->Start_search();
    int ticks = 0, answered = 0;
    const auto tick = [&] {
        w->Search_tick();
        // A click on the window is handled at once, archiver or not.
        const bool was = w->Name_like;
        Input_click(w->native_handle, w->Switch_like->native_handle, 5, 5, 1);
        C_QX9_form::Process_messages();
        if (w->Name_like != was) ++answered;
        ++ticks;
    };
    for (int i = 0; i < 20; ++i) {
        tick();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(w->Searching) << "the archiver is held";
    s.home.Write("unzip_may_run", "");
    EXPECT_TRUE(kx_test::Wait_until([&] { return !w->Searching; }, tick));
    EXPECT_EQ(answered, ticks);
    std::vector<std::string> rows;
    for (int64_t i = 0; i < w->Rows.Count(); ++i) rows.push_back(w->Rows.Get(i).Name.Text());
    std::sort(rows.begin(), rows.end());
    EXPECT_EQ(rows, (std::vector<std::string>{"one.zip", "report.docx"}));
    EXPECT_EQ(std::to_string(Names_in(Private_temp_dir().Text()).size()), before_private) << "no extraction is left";

    // A missing archiver: the notice names it for each archive.
    if (!w->Name_like) Input_click(w->native_handle, w->Switch_like->native_handle, 5, 5, 1);
    C_QX9_form::Process_messages();
    k.Set_archiver(Str("zip"), Str("/no/such/unzip"), Str("path"));
    w->Start_search();
    w->Finish_search_for_test();
    EXPECT_EQ(w->Rows.Count(), 0);
    ASSERT_EQ(w->Failed_archive_programs.Count(), 2);
    EXPECT_EQ(w->Failed_archive_programs.Get(0).Text(), "/no/such/unzip");
    std::filesystem::create_directories(KX_RENDER_DIR);
    C_QX9_form::Process_messages();
    EXPECT_TRUE(C_QX9_form::Grab_to_png(w->native_handle, Str(KX_RENDER_DIR "/find_missing_archiver.png")));
    k.Set_archiver(Str("zip"), Str(""), Str(""));
    w->Release_fields();
}
