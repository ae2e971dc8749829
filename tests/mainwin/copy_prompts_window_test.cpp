// The copy and move windows of a real main window asking their problems:
// the prompts show one problem each, and each answer settles the problem
// its own prompt shows, with nothing of the old target lost.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "base/files/files.h"
#include "base/files/fs_helpers.h"
#include "base/threads/job.h"
#include "fileops/ask_merge_error.h"
#include "fileops/ask_overwrite.h"
#include "fileops/copy_move.h"
#include "fileops/copy_move_work.h"
#include "gui/native/qx9_form.h"
#include "gui/native/testing/synthetic_input.h"
#include "mainwin/kestrel.h"
#include "panel/directory.h"
#include "preview/preview.h"
#include "tests/base/files/scoped_mount.h"
#include "tests/common/slow_mount.h"
#include "tests/common/temp_dir.h"
#include "tests/fileops/tree_check.h"
#include "tests/mainwin/kestrel_env.h"
#include "tests/common/wait.h"

// Drives the copy and move windows of a started main window into conflicts and errors, then checks
// the prompts, the problem lists, the files on disk and the trash. A test queues work through
// Copy_start or a pending command, ticks the window until a prompt shows, answers by a click or by
// setting the prompt's answer, and ticks on until the window is idle. Disk facts and previewers
// come through process-wide hooks, which the fixture's TearDown takes out again. Recording_text
// goes in through the previewer hook and writes its calls to g_text_calls. The last test saves
// pictures of the prompts.
KX_DECLARE(Recording_text)

namespace {
// "paint S" or "drag T" (source or target side), each with the selection options as the
// call found them: "c" copy, "s" selectable, "r" repaint, "-" for one off.
std::vector<std::string> g_text_calls;
}  // namespace

// A text previewer that notes its selection options at each paint and drag.
class Recording_text : public C_Preview_text {
    KX_CLASS(Recording_text)
public:
    // The side comes from the path alone: one with "/S/" in it is the source, anything else counts
    // as the target. A source paint with copy and repaint on but selection off is noted as "paint
    // S c-r".
    void Note(const char* what) {
        const std::string side = Path.View().find("/S/") != std::string_view::npos ? "S" : "T";
        g_text_calls.push_back(std::string(what) + " " + side + " " + (Copy_enabled ? "c" : "-") +
                               (Selectable ? "s" : "-") + (Repaint_on_change ? "r" : "-"));
    }
    void Paint(const Ref<C_Canvas>& canvas, const St_rect& area) override {  // null-safe
        KX_NULL_RETURN();
        // Noted before the base class runs, so the entry holds the options as the caller set them,
        // whatever the painting does to them.
        Note("paint");
        C_Preview_text::Paint(canvas, area);
    }
    // Each move is noted as a drag whatever `button` says, so a test that reads these entries has
    // to clear the list just before its own drag.
    bool Mouse_move(const St_point& at, int64_t button) override {  // null-safe
        KX_NULL_RETURN(false);
        Note("drag");
        return C_Preview_text::Mouse_move(at, button);
    }
};
KX_DEFINE(Recording_text)

namespace {

// Stands in for the maker of previewers: text gets the recording kind, the other kinds are made as
// usual.
Ref<C_Preview> Recording_maker(Preview_kind kind) {
    if (kind == Preview_kind::text) return Make<Recording_text>();
    // The hook is taken out while New_previewer runs, so that the call makes a real previewer and
    // does not come back here. The maker that was set before is put back afterwards.
    Preview_maker real = Preview_maker_set(nullptr);
    Ref<C_Preview> p = New_previewer(kind);
    Preview_maker_set(real);
    return p;
}

// Free space as the disk checks see it: none while `full` is set.
bool g_full = false;
// Both paths are ignored, so the disk is full or free for every folder at once. With g_full off
// there are 1e12 bytes, far more than these tests copy.
kx_copy::Disk_facts Facts(const std::string&, const std::string&) {
    kx_copy::Disk_facts f;
    f.free_bytes = g_full ? 0 : 1e12;
    f.file_system = "ext4";
    return f;
}

// Holds the started program and the helpers that queue a task, tick its window, press a prompt's
// button and count trash entries.
class Copy_prompts_window : public ::testing::Test {
protected:
    Started s;
    // Bound from s, so s has to stay declared above it: members are initialised in the order of
    // their declaration.
    C_Kestrel& k = s.k();

    // The hooks and g_full outlive the fixture. Left set, they would give the next test of the
    // program a full disk or recording previewers.
    void TearDown() override {
        kx_copy::Disk_facts_set(nullptr);
        g_full = false;
        Preview_maker_set(nullptr);
    }
    // Takes a path below the home and keeps its ending as given; a "/" at the end matters, as a
    // folder named without one is treated differently as a source.
    std::string H(const std::string& p) { return s.home.Path() + "/" + p; }
    // Returns the main window's own slot by reference, not a copy of it, so that Copy_start can
    // fill it when the window does not exist yet. Any mode but "COPY" gets the move window.
    Ref<C_Copy_move>& Window(const char* mode) { return std::string(mode) == "COPY" ? k.Copy_window : k.Move_window; }
    // Queues one task: each source (below the home) into the target folder.
    C_Copy_move& Start(const char* mode, const std::vector<std::string>& sources, const std::string& target) {
        DynAStr src, dst;
        for (const std::string& x : sources) src.Append(Str(H(x)));
        dst.Append(Str(H(target)));
        // The slot may still be null here; it is dereferenced only after this call, which is what
        // puts a window in it.
        Copy_start(Window(mode), Ref_of(&k), Copy_mode_from_name(mode), src, dst, false, false);
        return *Window(mode);
    }
    // Ticks the window until `done` holds (false past the run's hang guard).
    static bool Tick_until(C_Copy_move& w, const std::function<bool()>& done) {
        return kx_test::Wait_until(done, [&] {
            // A step is run only when none is under way and the window isn't paused. Running is
            // held true during the step, so whatever looks at the flag meanwhile sees the window
            // busy.
            if (!w.Running && !w.Paused) {
                w.Running = true;
                w.Run_task();
                w.Running = false;
            }
            // Looked at again after the step: once the condition holds no more messages are
            // handled, so the caller finds the state that met it and not a later one.
            if (!done()) w.Process_messages();
        });
    }
    // A prompt's slot can be null until its first question, so null counts as not shown.
    static bool Shown(const Ref<C_Form>& p) { return !p.Is_null() && p->Is_visible(); }
    // A click through the window's input, 4 by 4 inside the button's corner, so the button's own
    // handler gives the answer as it would for a user.
    static void Press(const Ref<C_Form>& prompt, const Ref<C_Button>& button) {
        Input_click(prompt->native_handle, button->native_handle, 4, 4, 1);
    }
    // Trash entries (with their info) of the files at these paths below the
    // home: the trash is shared by every test of the program, so entries are
    // counted by the path their info names, not by their names.
    int Trashed(const std::vector<std::string>& paths) {
        const std::string files = Trash_files_folder().Text();
        int n = 0;
        for (const std::string& t : Names_in(files)) {
            // The info lies beside the files folder under the entry's name plus ".trashinfo". The
            // entry itself may carry another name than the file had, so only the path read from
            // its info is compared.
            const std::string was = kx_tree_check::Trashed_path(files + "../info/" + t + ".trashinfo");
            for (const std::string& p : paths) n += was == H(p) ? 1 : 0;
        }
        return n;
    }
};

TEST_F(Copy_prompts_window, A_copy_over_an_existing_file_asks_and_overwrite_keeps_the_old_one_in_the_trash) {
    s.home.Write("src/a.txt", "new");
    s.home.Write("dst/a.txt", "old");
    // The number returned here names the target folder in the "COPY" command below.
    const int64_t target = k.Add_menu_path(Str(H("dst/")));
    k.Open_folder(Str(H("src/")), false, 0);
    Settle_listings(k);
    const Ref<C_Directory> view = Ref_cast<C_Directory>(k.Current_content());
    view->Selected.Clear();
    view->Select_item(view->Position_of(Str("a.txt")));
    k.Pending_command = Str("COPY " + std::to_string(target));
    k.Run_pending_command();
    ASSERT_FALSE(k.Copy_window.Is_null());
    C_Copy_move& w = *k.Copy_window;
    ASSERT_TRUE(Tick_until(w, [&] { return Shown(k.Ask_overwrite_window); }));
    EXPECT_EQ(k.Ask_overwrite_window->Source_path, Str(H("src/a.txt")));
    EXPECT_EQ(k.Ask_overwrite_window->Target_path, Str(H("dst/a.txt")));
    EXPECT_FALSE(k.Ask_overwrite_window->Rename_dest_button->Is_shown());
    // The newest report is the one looked at, so nothing else may be logged between the prompt's
    // showing and this line.
    EXPECT_NE(k.Log_reports.Get(k.Log_reports.Count() - 1).Text.View().find("destination path is: " + H("dst/")),
              std::string_view::npos);
    EXPECT_FALSE(w.Is_idle());  // it waits for the answer
    Press(k.Ask_overwrite_window, k.Ask_overwrite_window->Overwrite_button);
    ASSERT_TRUE(Tick_until(w, [&] { return w.Is_idle(); }));
    // The source is read too: a copy has to leave it in place, unlike a move.
    EXPECT_EQ(Read_file(H("dst/a.txt")), "new");
    EXPECT_EQ(Read_file(H("src/a.txt")), "new");
    // Exactly one entry: the old target went to the trash once, and was not simply written over.
    EXPECT_EQ(Trashed({"dst/a.txt"}), 1);
    EXPECT_FALSE(Shown(k.Ask_overwrite_window));
}

TEST_F(Copy_prompts_window, Answers_for_all_settle_every_queued_conflict) {
    std::vector<std::string> names;
    for (int i = 0; i < 10; ++i) {
        const std::string n = "f" + std::to_string(i);
        s.home.Write("S/" + n, "new " + n);
        names.push_back("S/" + n);
    }
    // "late" is there on both sides but not in `names`, so no task brings it up by itself. The
    // skip round below adds it by hand.
    s.home.Write("S/late", "new late");
    s.home.Write("T/late", "old late");
    for (const char* answer : {"OVERWRITE", "SKIP"}) {
        // The first round leaves "new" in the targets, so they are written back to "old" before
        // each round. This write doesn't go through the trash and adds nothing to the count at the
        // end.
        for (int i = 0; i < 10; ++i) s.home.Write("T/f" + std::to_string(i), "old f" + std::to_string(i));
        C_Copy_move& w = Start("COPY", names, "T");
        // Waits until all ten are conflicts and no operation is left, so the answer below meets
        // the full list and the counts after it are exact.
        ASSERT_TRUE(Tick_until(w, [&] { return w.File_conflicts.Count() == 10 && w.Operations.Count() == 0; }))
            << w.File_conflicts.Count() << " " << w.Operations.Count() << " " << w.Errors.Count() << " " << w.Is_idle();
        ASSERT_TRUE(Shown(k.Ask_overwrite_window)) << answer;
        // The answer is put into the prompt directly and settled by one call, with no tick
        // between. The lists can so be checked before any of the answered operations runs.
        k.Ask_overwrite_window->For_all->Set_checked(true);
        k.Ask_overwrite_window->Answer_text = Str(answer);
        w.Settle_answered_problems();
        EXPECT_EQ(w.File_conflicts.Count(), 0) << answer;
        EXPECT_FALSE(Shown(k.Ask_overwrite_window));
        if (std::string(answer) == "OVERWRITE") {
            // Overwrite turns each conflict back into an operation that carries the answer, in the
            // order of the sources, so that it isn't asked about a second time.
            ASSERT_EQ(w.Operations.Count(), 10);
            for (int i = 0; i < 10; ++i) {
                EXPECT_EQ(w.Operations.Get(i).Source, Str(H(names[static_cast<size_t>(i)])));
                EXPECT_EQ(w.Operations.Get(i).Answer, Copy_answer::Overwrite);
            }
        } else {
            // Skip queues nothing: the ten conflicts are dropped and their targets stay as they
            // are.
            EXPECT_EQ(w.Operations.Count(), 0);
            // A later conflict of the task is skipped without asking.
            St_copy_move_op__C_Copy_move late;
            late.Source = Str(H("S/late"));
            late.Target_dir = Str(H("T/"));
            late.Weight = 1;
            // Goes into the running task, past the point where the ten were settled, so only a
            // remembered answer can keep its prompt from showing.
            w.Operations.Append(late);
        }
        ASSERT_TRUE(Tick_until(w, [&] { return w.Is_idle(); })) << answer;
        EXPECT_FALSE(Shown(k.Ask_overwrite_window));
        for (int i = 0; i < 10; ++i) {
            const std::string n = "f" + std::to_string(i);
            EXPECT_EQ(Read_file(H("T/" + n)), (std::string(answer) == "SKIP" ? "old " : "new ") + n) << answer;
        }
        // Holds in both rounds for different reasons: the first never queues this file, the second
        // skips it.
        EXPECT_EQ(Read_file(H("T/late")), "old late");
        // The prompt is used again by the next round, which has to start without a standing answer
        // for all.
        k.Ask_overwrite_window->For_all->Set_checked(false);
    }
    std::vector<std::string> targets;
    for (int i = 0; i < 10; ++i) targets.push_back("T/f" + std::to_string(i));
    // Ten and not twenty: the overwrite round put one old file each in the trash, the skip round
    // none.
    EXPECT_EQ(Trashed(targets), 10);
}

TEST_F(Copy_prompts_window, An_answer_for_all_settles_the_conflicts_of_a_batch_handed_out_before_it) {
    // The target lies on a mount whose every call waits: when the first
    // conflict is asked, the rest of its batch is still with the job.
    Temp_dir backing;
    constexpr int kFiles = 5;
    DynAStr sources;
    for (int i = 0; i < kFiles; ++i) {
        const std::string n = "f" + std::to_string(i);
        s.home.Write("S/" + n, "new " + n);
        backing.Write("T/" + n, "old " + n);
        sources.Append(Str(H("S/" + n)));
    }
    // Mounted over the backing folder after its files are written, so the setup doesn't pay for
    // the waits.
    Slow_mount mount(backing.Path(), "", true, true);
    if (!mount.Available()) GTEST_SKIP() << mount.Why_not();
    DynAStr targets;
    targets.Append(Str(mount.Path() + "/T"));
    mount.Set_wait(300);
    Copy_start(k.Copy_window, Ref_of(&k), Copy_mode::Copy, sources, targets, false, false);
    C_Copy_move& w = *k.Copy_window;
    ASSERT_TRUE(Tick_until(w, [&] { return Shown(k.Ask_overwrite_window); }));
    k.Ask_overwrite_window->For_all->Set_checked(true);
    k.Ask_overwrite_window->Answer_text = Str("SKIP");
    w.Settle_answered_problems();
    EXPECT_FALSE(Shown(k.Ask_overwrite_window));
    // The waits have done their part once the answer is given; without them the rest of the batch
    // comes back quickly.
    mount.Set_wait(0);
    // A prompt ends the wait as well, so a repeated question fails at the next check at once and
    // doesn't run into the hang guard.
    ASSERT_TRUE(Tick_until(w, [&] { return w.Is_idle() || Shown(k.Ask_overwrite_window); }));
    EXPECT_FALSE(Shown(k.Ask_overwrite_window)) << "a conflict met after the answer for all was asked again";
    EXPECT_EQ(w.File_conflicts.Count(), 0);
    // Read from the backing folder, which shows what really reached the disk below the mount.
    for (int i = 0; i < kFiles; ++i)
        EXPECT_EQ(Read_file(backing.Path() + "/T/f" + std::to_string(i)), "old f" + std::to_string(i));
    k.Ask_overwrite_window->For_all->Set_checked(false);
}

TEST_F(Copy_prompts_window, A_move_into_its_own_folder_is_an_error_without_retry) {
    s.home.Write("A/x.txt", "moving");
    // The target holds a file of the same name, so a question about overwriting would be possible
    // here. The checks below show that the error comes instead of it, not after it.
    s.home.Write("A/sub/x.txt", "there");
    C_Copy_move& w = Start("MOVE", {"A/x.txt"}, "A/sub");
    ASSERT_TRUE(Tick_until(w, [&] { return Shown(k.Ask_error_window); }));
    EXPECT_FALSE(Shown(k.Ask_overwrite_window));
    EXPECT_EQ(w.File_conflicts.Count(), 0);
    EXPECT_EQ(k.Ask_error_window->Error_kind, CANNOT_MOVE);
    // Trying again could not change the outcome, so the prompt offers no Retry for this kind.
    EXPECT_TRUE(k.Ask_error_window->Retry_button->Is_hidden());
    EXPECT_NE(k.Ask_error_window->Message_memo->Text().View().find("Moving to the same directory is not possible"),
              std::string_view::npos);
    Press(k.Ask_error_window, k.Ask_error_window->Skip_button);
    ASSERT_TRUE(Tick_until(w, [&] { return w.Is_idle(); }));
    // After the skip both files still hold their own text: nothing was moved and nothing replaced.
    EXPECT_EQ(Read_file(H("A/x.txt")), "moving");
    EXPECT_EQ(Read_file(H("A/sub/x.txt")), "there");
}

TEST_F(Copy_prompts_window, Retry_of_a_full_disk_requeues_every_problem_on_that_device) {
    // A tmpfs is a device of its own, so T2 differs from T1 by device and not just by name.
    Scoped_mount other = Scoped_mount::Tmpfs(H("T2"));
    if (!other.Ok()) GTEST_SKIP() << other.Why();
    s.home.Write("S/a", "aaa");
    s.home.Write("S/b", "bbb");
    s.home.Write("S/c", "ccc");
    mkdir(H("T1").c_str(), 0755);
    kx_copy::Disk_facts_set(&Facts);
    g_full = true;
    // Started without sources only to get a window; its task is replaced below, since Start takes
    // one target folder and this task needs two.
    C_Copy_move& w = Start("COPY", {}, "T1");
    St_copy_move_task__C_Copy_move task;
    for (const auto& [name, dir] : {std::pair{"a", "T1/"}, {"b", "T1/"}, {"c", "T2/"}}) {
        St_copy_move_op__C_Copy_move op;
        op.Source = Str(H(std::string("S/") + name));
        op.Target_dir = Str(H(dir));
        op.Weight = 1;
        task.Ops.Append(op);
    }
    w.Tasks.Clear();
    w.Tasks.Append(task);
    ASSERT_TRUE(Tick_until(w, [&] { return w.Errors.Count() == 3 && Shown(k.Ask_error_window); }));
    EXPECT_EQ(k.Ask_error_window->Destination_text, Str(H("T1/")));
    EXPECT_TRUE(k.Ask_error_window->Retry_button->Is_shown());
    // Space is back for both devices, so c stays an error only because the retry doesn't reach it.
    g_full = false;
    // The prompt shows a problem of T1. Retry takes a and b, which share that device, out of the
    // three errors and leaves one, that of T2.
    Press(k.Ask_error_window, k.Ask_error_window->Retry_button);
    // Both of T1 are copied; the one on the other device is asked next.
    ASSERT_TRUE(Tick_until(w, [&] { return Entry_exists(H("T1/b")) && Shown(k.Ask_error_window); }));
    EXPECT_EQ(Read_file(H("T1/a")), "aaa");
    EXPECT_EQ(w.Errors.Count(), 1);
    EXPECT_EQ(k.Ask_error_window->Destination_text, Str(H("T2/")));
    EXPECT_FALSE(Entry_exists(H("T2/c")));
    Press(k.Ask_error_window, k.Ask_error_window->Skip_button);
    ASSERT_TRUE(Tick_until(w, [&] { return w.Is_idle(); }));
    EXPECT_FALSE(Entry_exists(H("T2/c")));
}

TEST_F(Copy_prompts_window, A_folder_that_appeared_is_not_asked_about) {
    s.home.Write("S/a", "a");
    mkdir(H("made").c_str(), 0755);
    C_Copy_move& w = Start("COPY", {}, "made");
    // The two problems are put in by hand, so the task queued by Start has to go or it would run
    // beside them.
    w.Tasks.Clear();
    for (const char* folder : {"made/", "missing/"}) {
        St_problem__C_Copy_move p;
        p.Kind = CANNOT_CREATE_DIR;
        p.Op.Source = Str(H("S/a"));
        p.Op.Target_dir = Str(H(folder));
        p.Target = Str(H(folder));
        p.Message = Str("Target directory could not be created");
        w.Errors.Append(p);
    }
    // Whether each is there is a job's look; the asking waits for its answer.
    ASSERT_TRUE(kx_test::Wait_until([&] { return Shown(k.Ask_error_window); }, [&] { w.Ask_problems(); }));
    ASSERT_EQ(w.Errors.Count(), 1);  // the one that exists now left its list unasked
    EXPECT_EQ(k.Ask_error_window->Destination_text, Str(H("missing/")));
    Press(k.Ask_error_window, k.Ask_error_window->Cancel_button);
    ASSERT_TRUE(Tick_until(w, [&] { return w.Is_idle(); }));
    // A CANCEL left in the prompt does not cancel the next task.
    s.home.Write("S/b", "b");
    // The same window and prompt slots are used again; the file gets copied only if nothing of the
    // cancelled run is left in them.
    Start("COPY", {"S/b"}, "made");
    ASSERT_TRUE(Tick_until(w, [&] { return w.Is_idle() && !w.Is_visible(); }));
    EXPECT_EQ(Read_file(H("made/b")), "b");
}

TEST_F(Copy_prompts_window, Each_answer_settles_the_problem_its_own_prompt_shows) {
    s.home.Write("S/a", "new a");
    s.home.Write("T/a", "old a");
    s.home.Write("S/e", "");
    s.home.Write("T/e", "old e");
    C_Copy_move& w = Start("COPY", {"S/a", "S/e"}, "T");
    // The two conflicts are of different kinds and go to different prompts: "a" has text on both
    // sides, while "e" would replace a filled file by an empty one. Both prompts stand open
    // together.
    ASSERT_TRUE(Tick_until(w, [&] { return Shown(k.Ask_overwrite_window) && Shown(k.Ask_overwrite_empty_window); }));
    EXPECT_EQ(k.Ask_overwrite_empty_window->Conflict_kind, REPLACE_BY_0SIZE_FILE);
    Press(k.Ask_overwrite_empty_window, k.Ask_overwrite_empty_window->Skip_button);
    // From two conflicts to one: the skip takes away only "e", although "a" was queued first and
    // is still open.
    ASSERT_TRUE(Tick_until(w, [&] { return w.File_conflicts.Count() == 1; }));
    EXPECT_TRUE(Shown(k.Ask_overwrite_window));
    Press(k.Ask_overwrite_window, k.Ask_overwrite_window->Rename_source_button);
    ASSERT_TRUE(Tick_until(w, [&] { return w.Is_idle(); }));
    EXPECT_EQ(Read_file(H("T/a")), "old a");
    // Renaming the source puts the new text under the next free name, a1, and leaves the old a
    // alone.
    EXPECT_EQ(Read_file(H("T/a1")), "new a");
    EXPECT_EQ(Read_file(H("T/e")), "old e");
    // Had the rename also reached the other conflict, there would be an e1 here.
    EXPECT_FALSE(Entry_exists(H("T/e1")));
}

TEST_F(Copy_prompts_window, Silent_mode_overwrites_and_asks_again_once_switched_off) {
    // A folder named without its "/" is entered when it is dispatched: an
    // existing one at the target is a folder conflict.
    s.home.Write("S/D/f", "new f");
    s.home.Write("T/D/f", "old f");
    s.home.Write("S/quiet", "new quiet");
    s.home.Write("T/quiet", "old quiet");
    // A folder conflict asked and merged: the folder prompt exists from here on.
    C_Copy_move& w = Start("COPY", {"S/D"}, "T");
    ASSERT_TRUE(Tick_until(w, [&] { return Shown(k.Ask_merge_window); }))
        << w.File_conflicts.Count() << " " << w.Folder_conflicts.Count() << " " << w.Operations.Count() << " "
        << w.Errors.Count() << " " << w.Is_idle() << " " << (w.Errors.Count() ? w.Errors.Get(0).Message.Text() : "");
    Press(k.Ask_merge_window, k.Ask_merge_window->Merge_button);
    // Merging answers for the folder only; the file f inside it exists on both sides and is asked
    // about on its own.
    ASSERT_TRUE(Tick_until(w, [&] { return Shown(k.Ask_overwrite_window); }));
    Press(k.Ask_overwrite_window, k.Ask_overwrite_window->Skip_button);
    ASSERT_TRUE(Tick_until(w, [&] { return w.Is_idle(); }));
    EXPECT_EQ(Read_file(H("T/D/f")), "old f");

    w.Set_silent(true);
    Start("COPY", {"S/quiet"}, "T");
    ASSERT_TRUE(Tick_until(w, [&] { return w.Is_idle() && !w.Is_visible(); }));
    EXPECT_FALSE(Shown(k.Ask_overwrite_window));
    EXPECT_EQ(Read_file(H("T/quiet")), "new quiet");
    // Silence changes the asking, not the care for the old file: it is in the trash as after an
    // answered overwrite.
    EXPECT_EQ(Trashed({"T/quiet"}), 1);

    w.Set_silent(false);
    Start("COPY", {"S/D"}, "T");
    ASSERT_TRUE(Tick_until(w, [&] { return Shown(k.Ask_merge_window); }));
    // The prompt is the one that was answered with Merge above. That answer has to be gone, or it
    // would settle this conflict before anyone saw it.
    EXPECT_EQ(k.Ask_merge_window->Answer_text, Str());
    Press(k.Ask_merge_window, k.Ask_merge_window->Cancel_button);
    ASSERT_TRUE(Tick_until(w, [&] { return w.Is_idle(); }));
    EXPECT_EQ(Read_file(H("T/D/f")), "old f");
}

// Two texts that differ from line 23 on.
void Write_reports(class Temp_dir& home) {
    std::string a, b;
    for (int i = 0; i < 40; ++i) {
        a += "line " + std::to_string(i) + " of the report\n";
        b += (i == 23 ? std::string("line 23 of the revised report\n") : "line " + std::to_string(i) + " of the report\n");
    }
    home.Write("S/report.txt", a);
    home.Write("T/report.txt", b);
}

TEST_F(Copy_prompts_window, A_drag_over_the_text_previews_keeps_their_marked_difference) {
    // Set before the copy starts, since the previewers are made when the prompt shows its files.
    Preview_maker_set(&Recording_maker);
    Write_reports(s.home);
    C_Copy_move& w = Start("COPY", {"S/report.txt"}, "T");
    ASSERT_TRUE(Tick_until(w, [&] { return Shown(k.Ask_overwrite_window); }));
    C_Ask_overwrite& p = *k.Ask_overwrite_window;
    Ref<Recording_text> previews[2];
    kx_test::Wait_until(
        [&] {
            // Fetched anew on each turn, as the prompt may not have its previewers yet when the
            // wait begins.
            previews[0] = Ref_cast<Recording_text>(p.Source_preview);
            previews[1] = Ref_cast<Recording_text>(p.Target_preview);
            return !previews[0].Is_null() && !previews[1].Is_null() && previews[0]->Lines.Count() == 40 &&
                   previews[1]->Lines.Count() == 40 && previews[0]->Rows.Count() > 0 && previews[1]->Rows.Count() > 0 &&
                   !p.Texts_pending();  // both texts read by the prompt's job, the difference marked
        },
        [&] { p.Process_messages(); });
    ASSERT_FALSE(previews[0].Is_null() || previews[1].Is_null());
    ASSERT_TRUE(previews[0]->Rows.Count() > 0 && previews[1]->Rows.Count() > 0);
    // The difference is marked to the end of each text, and painted as marked.
    for (const Ref<Recording_text>& t : previews) {
        EXPECT_EQ(t->Sel_start_line, 23);
        // The columns count from 0, so 17 is the first character that differs, as built in
        // Write_reports.
        EXPECT_EQ(t->Sel_start_column, 17);
        EXPECT_EQ(t->Sel_end_line, 41);  // the line count, the last line ended
        // Ten lines before the difference: 23 - 10 = 13, so it shows with some text above it.
        EXPECT_EQ(t->First_line, 13);
    }
    int paints = 0;
    for (const std::string& c : g_text_calls) {
        if (!c.starts_with("paint")) continue;
        ++paints;
        // The last three characters are the options: copying and repainting on, selecting off
        // while painting.
        EXPECT_EQ(c.substr(c.size() - 3), "c-r") << c;
    }
    // Without a single paint the loop above would check nothing and still pass.
    EXPECT_GT(paints, 0);
    // A left drag from the source's text over to the target's: each
    // previewer hears the moves over it with its three options off, so
    // neither selects over its mark nor copies, and both get them back.
    g_text_calls.clear();
    const St_rect row = previews[0]->Rows.Get(0).Bounds;
    const double y = row.y + row.height / 2;
    const auto mouse = [&](int kind, double x, double at_y) {
        Input_mouse(p.native_handle, p.Preview_box->native_handle, kind, x, at_y, 1);
        p.Process_messages();
    };
    mouse(kInput_down, previews[0]->Rect.x + 20, y);
    // A window busy painting may let a move pass unheard: a few over each side.
    for (const Ref<Recording_text>& t : previews)
        for (int i = 1; i <= 3; ++i) mouse(kInput_move, t->Rect.x + 20 + 10 * i, y + i * row.height);
    mouse(kInput_up, previews[1]->Rect.x + 50, y + 3 * row.height);
    // A set, because the number of moves heard can vary; what counts is that each side heard some,
    // and none with an option on.
    std::set<std::string> drags;
    for (const std::string& c : g_text_calls)
        if (c.starts_with("drag")) drags.insert(c);
    EXPECT_EQ(drags, (std::set<std::string>{"drag S ---", "drag T ---"}));
    for (const Ref<Recording_text>& t : previews) {
        // The options are off only for the time of each call, so after the release all three are
        // on again.
        EXPECT_TRUE(t->Copy_enabled && t->Selectable && t->Repaint_on_change);
        EXPECT_FALSE(t->Dragging);
    }
    // The same mark as before the drag, now with its end column, shows that the moves selected
    // nothing of their own.
    for (const Ref<Recording_text>& t : previews) {
        EXPECT_EQ(t->Sel_start_line, 23);
        EXPECT_EQ(t->Sel_start_column, 17);
        EXPECT_EQ(t->Sel_end_line, 41);  // the line count, the last line ended
        EXPECT_EQ(t->Sel_end_column, 0);
    }
    Press(k.Ask_overwrite_window, k.Ask_overwrite_window->Skip_button);
    ASSERT_TRUE(Tick_until(w, [&] { return w.Is_idle(); }));
}

TEST(Render_tool, Copy_prompts) {
    Started s;
    C_Kestrel& k = s.k();
    const std::string h = s.home.Path();
    Write_reports(s.home);
    s.home.Write("S/empty.txt", "");
    s.home.Write("T/empty.txt", "was not empty");
    s.home.Write("S/D/x", "x");
    s.home.Write("T/D/x", "x");
    DynAStr src, dst;
    // One source for each prompt: a differing file, an empty one over a filled one, and a folder
    // named without its "/" so that it meets the one at the target.
    for (const char* n : {"S/report.txt", "S/empty.txt", "S/D"}) src.Append(Str(h + "/" + n));
    dst.Append(Str(h + "/T/"));
    Copy_start(k.Copy_window, Ref_of(&k), Copy_mode::Copy, src, dst, false, false);
    C_Copy_move& w = *k.Copy_window;
    auto all_shown = [&] {
        return !k.Ask_overwrite_window.Is_null() && k.Ask_overwrite_window->Is_visible() &&
               !k.Ask_overwrite_empty_window.Is_null() && k.Ask_overwrite_empty_window->Is_visible() &&
               !k.Ask_merge_window.Is_null() && k.Ask_merge_window->Is_visible();
    };
    kx_test::Wait_until(all_shown, [&] {
        w.Run_task();
        w.Process_messages();
    });
    ASSERT_TRUE(all_shown());
    // The previews are read by jobs: wait for the text to show and the box to take its room.
    kx_test::Wait_until(
        [&] {
            // The height is waited for along with the previewer, since the picture would otherwise
            // show the box before it is laid out.
            return k.Is_text_preview(k.Ask_overwrite_window->Source_preview) &&
                   k.Ask_overwrite_window->Preview_box->Bounds().height > 100;
        },
        [&] { k.Ask_overwrite_window->Process_messages(); });
    const St_rect box = k.Ask_overwrite_window->Preview_box->Bounds();
    EXPECT_GT(box.height, 100);  // the previews get the room
    EXPECT_TRUE(k.Is_text_preview(k.Ask_overwrite_window->Source_preview));
    EXPECT_TRUE(C_QX9_form::Grab_to_png(k.Ask_overwrite_window->native_handle,
                                        Str(KX_RENDER_DIR "/copy_prompt_file_exists.png")));
    EXPECT_TRUE(C_QX9_form::Grab_to_png(k.Ask_overwrite_empty_window->native_handle,
                                        Str(KX_RENDER_DIR "/copy_prompt_empty_source.png")));
    EXPECT_TRUE(C_QX9_form::Grab_to_png(k.Ask_merge_window->native_handle,
                                        Str(KX_RENDER_DIR "/copy_prompt_folder_exists.png")));
    // The three questions are left unanswered; the cancel and one more step end the task before
    // the error is set up.
    w.Cancel();
    w.Run_task();
    // The error prompt for a full disk.
    St_problem__C_Copy_move p;
    p.Kind = NO_SPACE_ON_DISK;
    p.Op.Source = Str(h + "/S/report.txt");
    p.Op.Target_dir = Str(h + "/T/");
    p.Message = Str("There is not enough space on the disk: 1.2 MBytes needed, 300 KBytes free");
    // Cleared so that the cancel above has no hold on the problem added next.
    w.Cancel_requested = false;
    w.Errors.Append(p);
    // No task stands behind this problem, so the asking is called directly and not reached through
    // a step of the window.
    w.Ask_problems();
    ASSERT_FALSE(k.Ask_error_window.Is_null());
    for (int i = 0; i < 5; ++i) k.Ask_error_window->Process_messages();
    EXPECT_TRUE(C_QX9_form::Grab_to_png(k.Ask_error_window->native_handle,
                                        Str(KX_RENDER_DIR "/copy_prompt_error_full_disk.png")));
    // Nobody answers this prompt, so its problem is taken off the list and the window hidden by
    // hand before the program is closed.
    w.Errors.Clear();
    k.Ask_error_window->Hide();
}

}  // namespace
