// The run dialog: parameter lines into arguments, what runs a file, and a
// start of a script in a folder with blanks with two clipboard paths.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "gui/native/clipboard.h"
#include "gui/native/qx9_form.h"
#include "gui/screen.h"
#include "tools/run.h"
#include "tests/common/slow_mount.h"
#include "tests/common/temp_dir.h"
#include "tests/common/wait.h"

namespace {

// Copies each element into an owned std::string, so a whole argument list can be compared in one
// EXPECT_EQ and a failure prints it.
std::vector<std::string> Vec(const DynAStr& a) {
    std::vector<std::string> v;
    for (const Str& s : a) v.emplace_back(s.View());
    return v;
}

std::string Wait_for_file(const std::string& path) {
    kx_test::Wait_until([&] { return std::filesystem::exists(path); });
    // The wait's own result is not used. The file is looked for once more, and one that never came
    // yields "(none)", which then fails the caller's comparison as plain text.
    return std::filesystem::exists(path) ? Read_file(path) : std::string("(none)");
}

TEST(Run_dialog, Parameter_lines_and_what_runs_a_file) {
    Temp_dir dir;
    const std::string spaced = dir.Write("a b 'c'.txt", "x");
    // The first line has blanks and single quotes yet stays one argument, while the second splits
    // into -v and two words without its double quotes. The empty line adds nothing, and both \r\n
    // and \n end a line.
    EXPECT_EQ(Vec(Run_parameter_arguments(spaced + "\r\n-v \"two words\"\n\n" + dir.Path())),
              (std::vector<std::string>{spaced, "-v", "two words", dir.Path()}));
    const std::string exe = dir.Write("tool", "#!/bin/sh\n");
    chmod(exe.c_str(), 0755);
    const std::string script = dir.Write("job.SH", "echo\n");  // no x bit
    const std::string doc = dir.Write("notes.txt", "x");
    DynAStr args;
    args.Append("p");
    // Three outcomes: the executable is its own program and gets the arguments unchanged, job.SH
    // goes to /bin/sh with its own path put before "p", and notes.txt is marked as a document.
    const Run_plan a = Run_plan_for(Str(exe), args), b = Run_plan_for(Str(script), args), c = Run_plan_for(Str(doc), args);
    EXPECT_EQ(std::string(a.Program.View()), exe);
    EXPECT_EQ(Vec(a.Arguments), (std::vector<std::string>{"p"}));
    EXPECT_EQ(std::string(b.Program.View()), "/bin/sh");
    EXPECT_EQ(Vec(b.Arguments), (std::vector<std::string>{script, "p"}));
    EXPECT_TRUE(c.Document);
}

TEST(Run_dialog, Starts_a_script_in_a_folder_with_blanks_with_each_clipboard_path_one_argument) {
    Temp_dir dir;
    const std::string out = dir / "got";
    // The script prints its folder and then one argument per line, so a path split at a blank
    // would show as an extra line. It writes to got.tmp and renames that at the end, so a reader
    // that sees "got" sees it complete.
    const std::string script = dir.Write("my scripts/record.sh",
        "out=\"" + out + "\"\n{ pwd; for a in \"$@\"; do printf '%s\\n' \"$a\"; done; } > \"$out.tmp\"; mv \"$out.tmp\" \"$out\"\n");
    const std::string work = dir / "work dir";
    std::filesystem::create_directories(work);
    const std::string first = dir.Write("one file.txt", "x"), second = dir.Write("two", "x");
    DynAStr clip;
    clip.Append(Str(first));
    clip.Append(Str(second));
    Clipboard_set_files(clip, false);
    const Ref<C_Screen> screen = Make<C_Screen>();
    const Ref<C_Run> run = Make<C_Run>(screen);
    run->Program = Str(script);
    run->Work_dir->Set_text(Str(work));
    run->Show();
    C_QX9_form::Process_messages();
    EXPECT_EQ(run->Caption().View(), "Run record.sh");
    std::filesystem::create_directories(KX_RENDER_DIR);
    EXPECT_TRUE(C_QX9_form::Grab_to_png(run->native_handle, Str(KX_RENDER_DIR "/run_dialog.png")));
    run->Run_button->Click();
    EXPECT_FALSE(run->Is_visible());
    // The click returns before the outcome is known, so the outcome is polled for before the
    // message is judged.
    kx_test::Wait_until([&] { return run->Take_resolved(); });
    EXPECT_EQ(Wait_for_file(out), work + "\n" + first + "\n" + second + "\n");
    EXPECT_TRUE(run->Last_message.Empty());
    EXPECT_FALSE(run->Is_visible());
    Ref_dispose_now(run);
    Ref_dispose_now(screen);
    C_QX9_form::Process_messages();
}

// A program on a mount that answers slowly: the dialog's Run returns at
// once, and the start follows when the job's checks have answered.
TEST(Run_dialog, A_program_on_a_slow_mount_is_checked_by_a_job) {
    Temp_dir backing, dir;
    const std::string out = dir / "ran";
    backing.Write("tool", "#!/bin/sh\necho ran > \"" + out + ".tmp\"\nmv \"" + out + ".tmp\" \"" + out + "\"\n");
    chmod((backing / "tool").c_str(), 0755);
    // Declared after backing, so it is destroyed first and the mount goes before the folder behind
    // it.
    Slow_mount m(backing.Path());
    if (!m.Available()) GTEST_SKIP() << m.Why_not();
    const Ref<C_Screen> screen = Make<C_Screen>();
    const Ref<C_Run> run = Make<C_Run>(screen);
    run->Program = Str(m.Path() + "/tool");
    run->Work_dir->Set_text(Str(m.Path()));
    m.Set_wait(6000);
    // Counted after the fields are filled, so that calls made for them are not charged to Run.
    const int calls = m.Calls_from();
    run->Run();
    EXPECT_EQ(m.Calls_from(), calls) << "Run waited for the mount";
    EXPECT_FALSE(run->Take_resolved());
    m.Set_wait(0);
    kx_test::Wait_until([&] { return run->Take_resolved(); });
    EXPECT_EQ(Wait_for_file(out), "ran\n");
    Ref_dispose_now(run);
    Ref_dispose_now(screen);
}

}  // namespace
