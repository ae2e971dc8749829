// The delete window and its engine on real folders: what each kind of entry
// removes and keeps, the wipe's passes, pause, cancel and failures, and that
// nothing else is lost when a step fails or the process dies.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <future>
#include <string>
#include <vector>

#include "base/files/files.h"
#include "base/files/fs_helpers.h"
#include "base/settings/config.h"
#include "base/system/os_calls.h"
#include "fileops/delete.h"
#include "fileops/prompt_host.h"
#include "content/settings_root.h"
#include "draw/colors.h"
#include "gui/screen.h"
#include "panel/panel_host.h"
#include "tests/base/files/scoped_mount.h"
#include "tests/common/fault_plan.h"
#include "tests/common/slow_mount.h"
#include "tests/common/temp_dir.h"
#include "tests/common/unprivileged.h"
#include "tests/common/wait.h"

// Runs the delete window and its engine on real files and checks the disk, the journal records,
// the message texts and the host's status line. Delete_test_host plays the main window. Queue
// hands names and a kind to Add_items, and Run also drives the window until it is idle. The kind
// picks the way: empty or a blank for the trash, "*" permanent, "#" wipe, "-" nullify, "@"
// unfinished downloads, "?" empty folders. Fault plans make chosen system calls fail, wait or end
// the process, and must be cleared before the next check that would meet them.
KX_DECLARE(Delete_test_host)

// The main window as the delete window sees it: status
// messages (the last one still shows), its session and the colours it gives.
class Delete_test_host : public C_Form, public Panel_host, public Prompt_host {
    KX_CLASS(Delete_test_host)
public:
    using C_Form::C_Form;
    // The full history, for counting messages; shown holds just the latest and can be preset by a
    // test to play an older message still on the line.
    std::vector<std::string> status;
    Str shown;
    std::vector<int64_t> color_bases;
    void Status_message(const Str& text, int64_t, int64_t) override {
        status.push_back(text.Text());
        shown = text;
    }
    // Tests steer the window through this: it reads the line to decide whether progress may be
    // written over it.
    Str Status_line_text() override { return shown; }
    // The window keeps its place under this name followed by "\Delete", so a second window with
    // the same host finds it again.
    Str Session_section() override { return Str("Delete_test_session"); }
    void Set_window_colors(const Ref<C_Form>&, int64_t base) override { color_bases.push_back(base); }
};

KX_DEFINE(Delete_test_host)

namespace {

// lstat looks at the entry itself, so a link counts as existing even when its target is gone.
bool Exists(const std::string& p) {
    struct stat st;
    return lstat(p.c_str(), &st) == 0;
}

// A missing file gives -1, so that a size of 0 means emptied and not removed.
int64_t Size_of(const std::string& p) {
    struct stat st;
    return lstat(p.c_str(), &st) == 0 ? st.st_size : -1;
}

class Delete_window : public ::testing::Test {
protected:
    Ref<C_Screen> screen = Make<C_Screen>();
    Ref<Delete_test_host> host = Make<Delete_test_host>(screen);
    Ref<C_Delete> w;
    Temp_dir d;

    void SetUp() override {
        // In quiet mode the message texts collect in quiet_texts, where Messages reads them, and
        // questions take preset_answer.
        screen->quiet = 1;
        w = Make<C_Delete>(screen);
        w->Main_window = host;
    }
    void TearDown() override {
        // The delete window goes first, as it refers to the host through Main_window.
        Ref_dispose_now(w);
        Ref_dispose_now(host);
    }
    // Queues the names (relative to d) with the kind and shows the window.
    void Queue(const std::vector<std::string>& names, const char* kind) {
        // The base folder gets its slash here, and a name ending in a slash is queued as a folder.
        DynAStr list;
        for (const std::string& n : names) list.Append(Str(n));
        w->Add_items(Str(d.Path() + "/"), list, Str(kind));
        // A test may queue several groups before it runs them, and the window is then already
        // open.
        if (!w->Is_visible()) w->Show();
    }
    // The journal records and message texts add up over several runs in one test, so a test that
    // counts anew clears quiet_texts itself.
    void Run(const std::vector<std::string>& names, const char* kind) {
        Queue(names, kind);
        ASSERT_TRUE(w->Run_until_idle(kx_test::kHang_guard_ms));
    }
    // Ends in a slash, so names are appended directly; "../info/" after it leads to the .trashinfo
    // files.
    std::string Trash() { return Trash_files_folder().Text(); }
    // "kind path > how" of each journal record the window's jobs wrote.
    std::vector<std::string> Journal_lines() {
        std::vector<std::string> out;
        // An item sent to the trash has nothing after the arrow, as in "3 /tmp/d/a > ", while the
        // other ways leave a word there, such as WIPED or PERMANENT.
        for (const Journal_value& v : w->Journal_written)
            out.push_back(std::to_string(static_cast<int>(v.kind)) + " " + v.source + " > " + v.destination);
        return out;
    }
    std::vector<std::string> Messages() {
        std::vector<std::string> out;
        for (const Str& s : screen->quiet_texts) out.push_back(s.Text());
        return out;
    }
};

TEST_F(Delete_window, To_the_trash_each_item_with_its_record_and_a_journal_line) {
    d.Write("a", "1");
    d.Write("semi;colon", "2");
    // These two names are the halves of "semi;colon": a list split at the semicolon would delete
    // them instead.
    d.Write("semi", "keep");
    d.Write("colon", "keep");
    d.Write("dir/inner", "3");
    // "missing" does not exist, and the journal below has no line for it.
    Run({"a", "semi;colon", "dir/", "missing"}, "");
    EXPECT_FALSE(Exists(d / "a") || Exists(d / "semi;colon") || Exists(d / "dir"));
    EXPECT_TRUE(Exists(d / "semi") && Exists(d / "colon")) << "a name holding \";\" is one item";
    for (const char* n : {"a", "semi;colon", "dir/inner"}) EXPECT_TRUE(Exists(Trash() + n)) << n;
    const std::string info = Read_file(Trash() + "../info/semi;colon.trashinfo");
    // The semicolon is percent-encoded in the trash's Path line, as %3B.
    EXPECT_NE(info.find("Path=" + d.Path() + "/semi%3Bcolon\n"), std::string::npos) << info;
    std::vector<std::string> j = Journal_lines();
    // Sorted because the order within one group is not what this test is about. The folder has a
    // single record, none for the file inside.
    std::sort(j.begin(), j.end());
    EXPECT_EQ(j, (std::vector<std::string>{"3 " + d.Path() + "/a > ", "3 " + d.Path() + "/dir/ > ",
                                           "3 " + d.Path() + "/semi;colon > "}));
    EXPECT_FALSE(w->Is_visible());
    ASSERT_FALSE(host->status.empty());
    EXPECT_EQ(host->status.back(), "Deleting finished");
}

TEST_F(Delete_window, Permanently_a_tree_goes_but_never_what_its_links_point_to) {
    Temp_dir outside;
    outside.Write("precious/file", "keep");
    d.Write("tree/sub/f", "x");
    // One link lies deep inside the tree and one is itself an item, so both the walk and the start
    // of a delete meet a link to a folder.
    symlink(outside.Path().c_str(), (d / "tree/sub/link").c_str());
    symlink((outside / "precious").c_str(), (d / "link_to_folder").c_str());
    // The link is queued with a slash at its end, and such a path names the folder behind the
    // link. The engine has to act on the link itself for the target's content to survive.
    Run({"tree/", "link_to_folder/"}, "*");
    EXPECT_FALSE(Exists(d / "tree"));
    EXPECT_FALSE(Exists(d / "link_to_folder")) << "the link itself goes";
    EXPECT_EQ(Read_file(outside / "precious/file"), "keep");
    EXPECT_EQ(Journal_lines().size(), 2u);
    for (const std::string& line : Journal_lines()) EXPECT_TRUE(line.ends_with(" > PERMANENT")) << line;
}

TEST_F(Delete_window, Nullify_empties_files_and_keeps_folders_links_and_hard_linked_files) {
    Temp_dir outside;
    outside.Write("target", "not mine");
    d.Write("top/a", "aaaa");
    d.Write("top/deep/b", "bbbb");
    d.Write("top/shared", "two names");
    // Emptying one name of a hard-linked file would empty it under the other name too, outside the
    // chosen folder.
    link((d / "top/shared").c_str(), (outside / "other_name").c_str());
    d.Write("top/ro", "read only");
    // Write protection does not spare the file: it is emptied like the others.
    chmod((d / "top/ro").c_str(), 0444);
    mkdir((d / "top/empty").c_str(), 0755);
    symlink((outside / "target").c_str(), (d / "top/link").c_str());
    Run({"top/"}, "-");
    for (const char* f : {"top/a", "top/deep/b", "top/ro"}) EXPECT_EQ(Size_of(d / f), 0) << f;
    EXPECT_TRUE(Exists(d / "top/empty") && Exists(d / "top/deep"));
    EXPECT_EQ(Read_file(outside / "target"), "not mine");
    EXPECT_EQ(Read_file(d / "top/shared"), "two names") << "its data lives on under the other name";
    std::vector<std::string> j = Journal_lines();
    std::sort(j.begin(), j.end());
    EXPECT_EQ(j, (std::vector<std::string>{"3 " + (d / "top/a") + " > NULLIFIED", "3 " + (d / "top/deep/b") + " > NULLIFIED",
                                           "3 " + (d / "top/ro") + " > NULLIFIED"}))
        << "one record per emptied file, none for what stays whole";
}

TEST_F(Delete_window, Unfinished_downloads_go_only_beside_their_finished_file) {
    // The first name of a pair decides: a.PART goes because "a" exists, b.part stays because "b"
    // does not. "x*" has no file either, but "xy" would match it as a pattern, so the finished
    // name must be compared letter for letter.
    for (const char* n : {"a", "a.PART", "a.zip", "b.part", "x*.part", "xy", "c.crdownload", "c", "d.!qb/in", "d"})
        d.Write(n, "x");
    // a.zip is queued although its extension is not one of an unfinished download, so it stays;
    // "d.!qb/" shows that a whole folder can go.
    Run({"a.PART", "a.zip", "b.part", "x*.part", "c.crdownload", "d.!qb/"}, "@");
    for (const char* gone : {"a.PART", "c.crdownload", "d.!qb"}) EXPECT_FALSE(Exists(d / gone)) << gone;
    for (const char* kept : {"a", "a.zip", "b.part", "x*.part", "xy", "c", "d"}) EXPECT_TRUE(Exists(d / kept)) << kept;
}

TEST(Delete_unfinished, Every_extension_in_any_case) {
    for (const char* e : {".part", ".!qb", ".!bt", ".bt!", ".!bc", ".bc!", ".!ut", ".xlx", ".crdownload"}) {
        // The lists of extensions are checked in lower and upper case, since the names come from
        // many programs.
        std::string upper = e;
        for (char& c : upper) c = static_cast<char>(toupper(c));
        EXPECT_TRUE(kx_delete::Is_unfinished_extension(std::string("/d/f") + e)) << e;
        EXPECT_TRUE(kx_delete::Is_unfinished_extension("/d/f" + upper)) << upper;
    }
    EXPECT_FALSE(kx_delete::Is_unfinished_extension("/d/f.zip"));
    // The slash at the end is dropped before the extension is cut. The dot in "/d.x/" belongs to
    // the folder and must not be taken for one, as the next line shows with a name that has no
    // extension.
    EXPECT_EQ(kx_delete::Finished_name("/d.x/Film.!qb/"), "/d.x/Film");
    EXPECT_EQ(kx_delete::Finished_name("/d.x/Film"), "");
    EXPECT_EQ(kx_delete::Finished_name("/d/.part"), "") << "a dot name has no finished file";
}

TEST_F(Delete_window, Empty_folders_go_and_folders_above_a_file_or_link_stay) {
    mkdir((d / "e").c_str(), 0755);
    // Nested empty folders: "one" becomes empty only after "two" is gone, so the folders have to
    // be removed from the inside out.
    std::filesystem::create_directories(d / "e/one/two");
    std::filesystem::create_directories(d / "e/three");
    d.Write("k/sub/deep/file", "x");
    std::filesystem::create_directories(d / "k/sub/empty");
    std::filesystem::create_directories(d / "l/holds_link");
    // A link counts as content and keeps its folder. It points to the root, so following it would
    // walk the whole system.
    symlink("/", (d / "l/holds_link/root").c_str());
    d.Write("plain", "x");
    // "plain" is a file, which this kind leaves alone even when it is chosen directly.
    Run({"e/", "k/", "l/", "plain"}, "?");
    EXPECT_FALSE(Exists(d / "e"));
    EXPECT_TRUE(Exists(d / "k/sub/deep/file"));
    // An empty folder goes even where the folders above it have to stay.
    EXPECT_FALSE(Exists(d / "k/sub/empty"));
    EXPECT_TRUE(Exists(d / "l/holds_link/root"));
    EXPECT_TRUE(Exists(d / "plain"));
    EXPECT_TRUE(Journal_lines().empty()) << "no record for empty folders";
}

TEST_F(Delete_window, Groups_run_in_order_wipe_then_nullify_then_trash) {
    d.Write("w", "wipe me");
    d.Write("n", "null me");
    d.Write("t", "trash me");
    // Queued in the reverse of the expected order, so the result cannot come from the order of
    // queuing.
    Queue({"t"}, "");
    Queue({"n"}, "-");
    Queue({"w"}, "#");
    ASSERT_TRUE(w->Run_until_idle(kx_test::kHang_guard_ms));
    ASSERT_EQ(Journal_lines().size(), 3u);
    // Each line says how its path went; the nullified file is still there.
    EXPECT_EQ(Journal_lines()[0], "3 " + (d / "w") + " > WIPED");
    EXPECT_EQ(Journal_lines()[1], "3 " + (d / "n") + " > NULLIFIED");
    EXPECT_EQ(Journal_lines()[2], "3 " + (d / "t") + " > ");
    EXPECT_EQ(Size_of(d / "n"), 0);
}

// ---- Wiping

TEST(Delete_wipe, Each_block_with_data_gets_random_bytes_then_zeros_each_flushed) {
    Temp_dir d;
    const std::string f = d / "f";
    // Two and a half blocks: data, then a block of zeros, then half a block of data, so a short
    // last block is covered too.
    std::string bytes(kx_delete::kWipe_block * 5 / 2, 'd');
    std::fill(bytes.begin() + kx_delete::kWipe_block, bytes.begin() + 2 * kx_delete::kWipe_block, '\0');
    d.Write("f", bytes);
    const int64_t size = Size_of(f);
    std::string log;
    bool random_seen = true;
    // Makes a fault that breaks nothing: it adds a letter to the log before each call of its kind,
    // and the call then goes on as usual.
    auto note = [&log](kx_os::Call call, char c) {
        kx_os::Fault x;
        x.call = call;
        x.action = kx_os::Fault::Before;
        x.repeat = true;
        x.before = [&log, c] { log += c; };
        return x;
    };
    kx_os::Fault check = note(kx_os::Call::Fsync, 'S');
    // Replaces the hook made by note, so it has to log its 'S' itself, and does so first because
    // the count below includes it.
    check.before = [&] {
        log += 'S';
        // At the first flush of a block it holds neither its data nor zeros.
        if (std::count(log.begin(), log.end(), 'S') % 2 == 1) {
            // At the first flush the log is "RWS", 3 letters, so the first block is looked at. At
            // the third it is "RWSWSRRWS", 9 letters, and the offset moves to the last block, past
            // the zeros.
            const size_t at = log.size() < 8 ? 0 : 2 * kx_delete::kWipe_block;
            const std::string now = Read_file(f).substr(at, 4096);
            // The hook runs before the flush, but the bytes written are already visible to a read.
            // Once false, random_seen stays false.
            random_seen = random_seen && now != bytes.substr(at, 4096) && now != std::string(4096, '\0');
        }
    };
    Fault_plan_scope plan({note(kx_os::Call::Read, 'R'), note(kx_os::Call::Write, 'W'), check});
    std::vector<double> percents;
    // The callback gets the progress in percent; answering true lets the wipe go on.
    const kx_delete::Wipe_outcome out = kx_delete::Wipe_file(f, [&](double p) {
        percents.push_back(p);
        return true;
    });
    // Cleared before the log is compared, so that reading the file for the checks cannot add to
    // it.
    kx_os::Fault_plan_clear();
    EXPECT_EQ(out.end, kx_delete::Wipe_outcome::Done);
    // A block with data takes five steps: read, write random bytes, flush, write zeros, flush. The
    // flush in between matters, as the zeros could otherwise replace the random bytes before these
    // reach the disk.
    EXPECT_EQ(log, "RWSWSRRWSWS") << "the all-zero middle block is only read";
    EXPECT_TRUE(random_seen);
    EXPECT_EQ(Size_of(f), size);
    EXPECT_EQ(Read_file(f), std::string(static_cast<size_t>(size), '\0'));
    EXPECT_EQ(percents.back(), 100);
}

TEST(Delete_wipe, Failures_and_cancels_end_the_wipe_and_say_why) {
    Temp_dir d;
    const std::string data(kx_delete::kWipe_block * 3, 'd');
    // Each row ends the wipe within the first two blocks, so the third must still hold its data.
    // The third write, for instance, is the random pass of block two, after the two passes of
    // block one.
    struct Case {
        const char* name;
        std::vector<kx_os::Fault> plan;
        int cancel_at;  // the go_on call that answers false; 0: none
        kx_delete::Wipe_outcome::End end;
    } const cases[] = {
        {"EIO reading", {{kx_os::Call::Read, 2, EIO}}, 0, kx_delete::Wipe_outcome::Io_failed},
        {"EIO writing", {{kx_os::Call::Write, 3, EIO}}, 0, kx_delete::Wipe_outcome::Io_failed},
        {"ENOSPC flushing", {{kx_os::Call::Fsync, 1, ENOSPC}}, 0, kx_delete::Wipe_outcome::Io_failed},
        {"cancel between blocks", {}, 2, kx_delete::Wipe_outcome::Cancelled},
    };
    for (const Case& c : cases) {
        // Each row gets a new file named after it, so what one row overwrote does not matter to
        // the next.
        const std::string f = d.Write(c.name, data);
        int calls = 0;
        Fault_plan_scope plan(c.plan);
        const kx_delete::Wipe_outcome out =
            kx_delete::Wipe_file(f, [&](double) { return ++calls != c.cancel_at; });
        kx_os::Fault_plan_clear();
        EXPECT_EQ(out.end, c.end) << c.name;
        EXPECT_EQ(Size_of(f), static_cast<int64_t>(data.size())) << c.name;
        const std::string now = Read_file(f);
        EXPECT_EQ(now.substr(2 * kx_delete::kWipe_block), data.substr(2 * kx_delete::kWipe_block))
            << c.name << ": the blocks after the end are untouched";
    }
}

TEST_F(Delete_window, A_wiped_file_takes_the_next_free_number_and_hard_links_are_not_wiped) {
    // Takes the number 0, so the wiped file has to move on to 1, and the file already there must
    // survive.
    d.Write("0", "a file named 0");
    d.Write("secret", "secret data");
    d.Write("shared", "two names");
    link((d / "shared").c_str(), (d / "shared_too").c_str());
    bool renamed_to_1 = false;
    kx_os::Fault seen;
    seen.call = kx_os::Call::Unlink;
    seen.action = kx_os::Fault::Before;
    seen.repeat = true;  // a file system without RENAME_NOREPLACE moves it by link and unlink
    // Looks just before an unlink: the file must already have its number, so that its real name is
    // gone before the entry is. The result is kept once seen, as several unlinks may pass here.
    seen.before = [&] { renamed_to_1 = renamed_to_1 || (Exists(d / "1") && !Exists(d / "secret")); };
    {
        Fault_plan_scope plan({seen});
        Run({"secret"}, "#");
    }
    EXPECT_TRUE(renamed_to_1);
    EXPECT_FALSE(Exists(d / "secret") || Exists(d / "1"));
    EXPECT_EQ(Read_file(d / "0"), "a file named 0");
    // The wipe is refused because overwriting would destroy the data under the second name as
    // well.
    Run({"shared"}, "#");
    EXPECT_EQ(Read_file(d / "shared"), "two names");
    ASSERT_FALSE(Messages().empty());
    EXPECT_TRUE(Messages().back().starts_with("Could not wipe file: " + (d / "shared"))) << Messages().back();
    EXPECT_NE(Messages().back().find("hard links"), std::string::npos);
}

TEST_F(Delete_window, A_wipe_enters_no_link_and_a_folder_replaced_by_a_link_is_only_unlinked) {
    Temp_dir outside;
    outside.Write("precious", "keep");
    d.Write("dir/f", "x");
    symlink((outside / "precious").c_str(), (d / "link").c_str());
    Queue({"dir/", "link"}, "#");
    // The queued path ends in a slash and would now lead into the outside folder. The job must
    // look at the entry again when it runs and not trust what it was when queued.
    std::filesystem::remove_all(d / "dir");
    symlink(outside.Path().c_str(), (d / "dir").c_str());  // swapped after it was queued
    ASSERT_TRUE(w->Run_until_idle(kx_test::kHang_guard_ms));
    EXPECT_FALSE(Exists(d / "dir") || Exists(d / "link"));
    EXPECT_EQ(Read_file(outside / "precious"), "keep");
}

// ---- Pause, cancel, failures

class Held_wipe {
public:
    // Holds the job at the first flush of a wipe until Release.
    Held_wipe() {
        // Without repeat the hook runs once, which the promises need: a second set_value on either
        // would throw.
        kx_os::Fault f;
        f.call = kx_os::Call::Fsync;
        f.action = kx_os::Fault::Before;
        f.before = [this] {
            // Tells the test that the job has arrived, then blocks the job's thread until Release.
            reached_.set_value();
            go_.get_future().wait();
        };
        kx_os::Fault_plan_set({f});
    }
    // Release must come before this, as the waiting hook uses the promises of this object.
    ~Held_wipe() { kx_os::Fault_plan_clear(); }
    // May be called once per object, since a promise gives out its future a single time.
    void Wait_reached() { reached_.get_future().wait(); }
    void Release() { go_.set_value(); }

private:
    // reached_ carries the signal from the job to the test, go_ the one back.
    std::promise<void> reached_, go_;
};

TEST_F(Delete_window, Pause_then_continue_deletes_every_entry_once_in_order) {
    std::vector<std::string> names;
    for (int i = 0; i < 5; ++i) names.push_back(d.Write("f" + std::to_string(i), "data"));
    {
        Held_wipe hold;
        Queue({"f0", "f1", "f2", "f3", "f4"}, "#");
        // Starts the group by hand; without a running job the wait in the next line would not end.
        w->Process_list();  // the group starts
        hold.Wait_reached();
        // The click handler tells the buttons apart by event_sender, so it has to be set before
        // each On_click.
        w->event_sender = w->Pause_button;
        w->On_click();
        // The pause was asked for while f0 was in the middle of its wipe: that file is still
        // finished, and the other four are not begun.
        hold.Release();
        ASSERT_TRUE(w->Run_until_idle(kx_test::kHang_guard_ms));
    }
    EXPECT_FALSE(Exists(names[0]));
    for (int i = 1; i < 5; ++i) EXPECT_TRUE(Exists(names[static_cast<size_t>(i)]));
    ASSERT_EQ(w->Delete_list.Count(), 4);
    // An entry is the kind's character followed by the full path. f1 is now first, so the order is
    // kept.
    EXPECT_EQ(w->Delete_list.Get(0).Text(), "#" + names[1]);
    // Is_control_hidden answers for the control in event_sender: while paused, Pause is hidden and
    // Continue is shown.
    w->event_sender = w->Pause_button;
    EXPECT_TRUE(w->Is_control_hidden());
    w->event_sender = w->Continue_button;
    EXPECT_FALSE(w->Is_control_hidden());
    w->Process_list();
    EXPECT_FALSE(w->Timer->Enabled()) << "paused: the timer stays stopped";
    EXPECT_EQ(w->Delete_list.Count(), 4);
    // event_sender is still the Continue button from above, so this click resumes.
    w->On_click();
    ASSERT_TRUE(w->Run_until_idle(kx_test::kHang_guard_ms));
    std::vector<std::string> expected;
    for (const std::string& n : names) expected.push_back("3 " + n + " > WIPED");
    // Compared unsorted: five records in the queued order mean that no file was taken twice or
    // left out over the pause.
    EXPECT_EQ(Journal_lines(), expected);
}

// The window queues what it is given without looking; the job leaves alone
// what is gone and what changed kind since it was chosen.
TEST_F(Delete_window, An_item_that_changed_kind_since_it_was_chosen_is_left_whole) {
    // The slash of a queued name says what was chosen. "was_file" is queued as a file but is a
    // folder now, and "was_folder/" is queued as a folder but is a file.
    d.Write("was_file/inside", "keep");
    d.Write("was_folder", "keep");
    d.Write("plain", "x");
    for (const char* kind : {" ", "*", "#", "-"}) {
        SCOPED_TRACE(kind);
        Queue({"was_file", "was_folder/", "gone", "gone/"}, kind);
        EXPECT_EQ(w->Delete_list.Count(), 4);
        ASSERT_TRUE(w->Run_until_idle(kx_test::kHang_guard_ms));
        EXPECT_EQ(Read_file(d / "was_file/inside"), "keep");
        EXPECT_EQ(Read_file(d / "was_folder"), "keep");
        EXPECT_TRUE(Journal_lines().empty());
    }
    // Shows that the same window still deletes after four rounds in which nothing went.
    Run({"plain"}, "*");
    EXPECT_FALSE(Exists(d / "plain"));
}

TEST_F(Delete_window, Cancel_while_paused_empties_the_list_and_hides_the_window) {
    d.Write("a", "x");
    d.Write("b", "x");
    Queue({"a", "b"}, "#");
    // Paused before a job has started, so both files are still waiting in the list.
    w->event_sender = w->Pause_button;
    w->On_click();
    w->Process_list();
    EXPECT_TRUE(Exists(d / "a")) << "nothing is touched while paused";
    w->event_sender = w->Cancel_button;
    w->On_click();
    // The cancel has to work without Continue first: the list empties and the window closes
    // although it was paused.
    ASSERT_TRUE(w->Run_until_idle(kx_test::kHang_guard_ms));
    EXPECT_EQ(w->Delete_list.Count(), 0);
    EXPECT_FALSE(w->Is_visible());
    EXPECT_TRUE(Exists(d / "a") && Exists(d / "b"));
    EXPECT_EQ(host->status.back(), "Deleting finished");
}

// Progress goes to an empty status line or over older progress; any other
// message stays until it runs out. "Deleting finished" always shows.
TEST_F(Delete_window, Progress_never_overwrites_another_status_message) {
    const struct {
        const char* before;
        bool progress_shown;
    } cases[] = {{"", true}, {"Deleting 50%", true}, {"Copying finished in 2 sec.", false}};
    for (const auto& c : cases) {
        host->status.clear();
        // Set directly and not through Status_message, so it is on the line but not in the list of
        // messages that is checked.
        host->shown = Str(c.before);
        d.Write("p", "x");
        Run({"p"}, "*");
        ASSERT_FALSE(host->status.empty());
        EXPECT_EQ(host->status.back(), "Deleting finished") << c.before;
        // The closing message starts with "Deleting " as well, so it is left out when looking for
        // progress.
        const bool progress = std::any_of(host->status.begin(), host->status.end(), [](const std::string& m) {
            return m.starts_with("Deleting ") && m != "Deleting finished";
        });
        EXPECT_EQ(progress, c.progress_shown) << c.before;
    }
}

// The window shows red and comes back, in a later window of the same session,
// where it was left.
TEST_F(Delete_window, Shows_red_and_keeps_its_place_in_the_session) {
    const Str section("Delete_test_session\\Delete");
    // Removes a place left by an earlier run, and the last line of the test does the same for the
    // next one.
    C_Config::Open_write(Str(kSettings_root), false, Str())->Delete_key(section);
    w->Show();
    ASSERT_FALSE(host->color_bases.empty());
    EXPECT_EQ(host->color_bases.back(), Color_value(0xff0000ff));
    w->Set_size(0, 450, w->Height());
    w->Set_position(0, 123, 77);
    // Read back while the window is still open: the place is stored as it changes, not at closing.
    const Ref<C_Config> key = C_Config::Open_read(Str(kSettings_root), false, section);
    // Off by at most 1, to allow for rounding of window coordinates.
    EXPECT_NEAR(key->Read_real("Left"), 123, 1);
    EXPECT_NEAR(key->Read_real("Top"), 77, 1);
    EXPECT_NEAR(key->Read_real("Width"), 450, 1);
    w->Hide();
    // A new window with the same host, so the same session name leads it to the stored place.
    Ref<C_Delete> later = Make<C_Delete>(screen);
    later->Main_window = host;
    later->Show();
    EXPECT_NEAR(later->Left(), 123, 1);
    EXPECT_NEAR(later->Top(), 77, 1);
    EXPECT_NEAR(later->Width(), 450, 1);
    Ref_dispose_now(later);
    C_Config::Open_write(Str(kSettings_root), false, Str())->Delete_key(section);
}

TEST_F(Delete_window, A_failure_alone_is_shown_and_in_a_larger_batch_asks_whether_to_go_on) {
    d.Write("one", "x");
    {
        // Every unlink fails from the first on, so nothing in this block can be deleted.
        Fault_plan_scope plan({{kx_os::Call::Unlink, 1, EIO, kx_os::Fault::Fail, true}});
        Run({"one"}, "*");
    }
    ASSERT_EQ(Messages().size(), 1u);
    EXPECT_TRUE(Messages()[0].starts_with("Could not delete: " + (d / "one"))) << Messages()[0];
    EXPECT_TRUE(Exists(d / "one"));
    EXPECT_TRUE(Journal_lines().empty());

    // Cleared so that the count below covers the second run alone.
    screen->quiet_texts.Clear();
    screen->preset_answer = 0;  // No
    mkdir((d / "sub").c_str(), 0755);
    d.Write("sub/x", "x");
    d.Write("two", "x");
    {
        Fault_plan_scope plan({{kx_os::Call::Unlink, 1, EIO, kx_os::Fault::Fail, true}});
        Run({"sub/", "one", "two"}, "*");
    }
    // All three items would fail, yet there is one message: the answer No ends the batch at the
    // first failure and drops the rest of the list.
    ASSERT_EQ(Messages().size(), 1u);
    EXPECT_TRUE(Messages()[0].starts_with("Error deleting: ")) << Messages()[0];
    EXPECT_TRUE(Messages()[0].ends_with("\r\nContinue deleting other object?"));
    EXPECT_FALSE(w->Is_visible());
    EXPECT_EQ(w->Delete_list.Count(), 0);
    EXPECT_TRUE(host->status.back().starts_with("Deleting finished: Deleted ")) << host->status.back();
}

TEST_F(Delete_window, Counts_and_percents_say_what_is_gone_not_what_was_taken) {
    // Two failures of three, going on after each: one object deleted.
    for (const char* n : {"a", "b", "c"}) d.Write(n, "x");
    screen->preset_answer = 1;  // Yes, go on
    {
        // The first two unlinks fail once each and the third goes through, so two files stay and
        // one goes.
        Fault_plan_scope plan({{kx_os::Call::Unlink, 1, EIO, kx_os::Fault::Fail, false},
                               {kx_os::Call::Unlink, 2, EIO, kx_os::Fault::Fail, false}});
        Run({"a", "b", "c"}, "*");
    }
    EXPECT_EQ(Journal_lines().size(), 1u);
    EXPECT_EQ(host->status.back(), "Deleting finished: Deleted 1 objects / from 3");
    // A lone entry is shown at 0% while it runs, never as done before it is.
    host->status.clear();
    // "a" is still there after its failed unlink above and now goes alone, without faults.
    Run({"a"}, "*");
    EXPECT_FALSE(Exists(d / "a"));
    EXPECT_EQ(std::count(host->status.begin(), host->status.end(), "Deleting 100%"), 0);
    EXPECT_EQ(std::count(host->status.begin(), host->status.end(), "Deleting 0%"), 1);
    EXPECT_EQ(host->status.back(), "Deleting finished");
}

TEST_F(Delete_window, An_item_without_a_usable_trash_is_reported_and_not_journalled) {
    d.Write("f", "x");
    ASSERT_FALSE(Trash().empty());
    {
        // The trash's own files only: the journal takes the item's line first.
        Fault_plan_scope plan({{kx_os::Call::Open, 1, ENOSPC, kx_os::Fault::Fail, true, 0, {}, "/Trash/"}});
        Run({"f"}, "");
    }
    EXPECT_EQ(Read_file(d / "f"), "x");
    EXPECT_TRUE(Journal_lines().empty());
    ASSERT_EQ(Messages().size(), 1u);
    EXPECT_TRUE(Messages()[0].starts_with("Could not delete: " + (d / "f"))) << Messages()[0];
    // A lone item that fails gets the counts too, where a successful run of one ends with a plain
    // "Deleting finished".
    EXPECT_EQ(host->status.back(), "Deleting finished: Deleted 0 objects / from 1") << "nothing went";
}

TEST_F(Delete_window, What_cannot_go_is_reported_and_left_whole) {
    // A folder holding the trash itself, sent to the trash.
    const std::string data_home = getenv("XDG_DATA_HOME");
    // The trash has to exist before its parent folder is sent into it.
    ASSERT_FALSE(Trash().empty());
    d.Write("note", "x");
    {
        const std::string marker = data_home + "/keep_me";
        int fd = open(marker.c_str(), O_CREAT | O_WRONLY, 0644);
        close(fd);
        DynAStr list;
        list.Append(Str(data_home + "/"));
        // With an empty base folder the list holds full paths.
        w->Add_items(Str(), list, Str());
        w->Show();
        ASSERT_TRUE(w->Run_until_idle(kx_test::kHang_guard_ms));
        EXPECT_TRUE(Exists(marker));
        // The trash lies inside the chosen folder, so the move would put the folder into itself;
        // it has to be refused with everything still in place.
        EXPECT_TRUE(Exists(Trash()));
        ASSERT_EQ(Messages().size(), 1u);
        EXPECT_TRUE(Messages()[0].starts_with("Could not delete: " + data_home + "/")) << Messages()[0];
        EXPECT_TRUE(Journal_lines().empty());
    }
    // A folder with a file system mounted inside, deleted permanently.
    d.Write("m/own", "x");
    Scoped_mount mount = Scoped_mount::Tmpfs(d / "m/inner");
    // The part about the trash has run by now, so a machine without mounts loses only what
    // follows.
    if (!mount.Ok()) GTEST_SKIP() << mount.Why();
    // This file lives on the mounted file system, so it is what a delete that crossed the mount
    // would lose.
    int fd = open((d / "m/inner/on_tmpfs").c_str(), O_CREAT | O_WRONLY, 0644);
    close(fd);
    screen->quiet_texts.Clear();
    Run({"m/"}, "*");
    EXPECT_TRUE(Exists(d / "m/inner/on_tmpfs"));
    ASSERT_EQ(Messages().size(), 1u);
    EXPECT_TRUE(Messages()[0].starts_with("Could not delete: " + (d / "m/"))) << Messages()[0];
    EXPECT_TRUE(Journal_lines().empty());
}

TEST_F(Delete_window, On_a_mount_without_hard_links_or_rename_flags_the_trash_moves_as_mv_does) {
    Temp_dir backing;
    backing.Write("f", "file");
    backing.Write("dir/inner", "inner");
    // Shows the backing folder through a mount of its own, so the test can delete through the
    // mount and check the result in the backing folder.
    Slow_mount m(backing.Path(), "", true, true);
    if (!m.Available()) GTEST_SKIP() << m.Why_not();
    DynAStr list;
    list.Append(Str(m.Path() + "/f"));
    list.Append(Str(m.Path() + "/dir/"));
    w->Add_items(Str(), list, Str());
    w->Show();
    ASSERT_TRUE(w->Run_until_idle(kx_test::kHang_guard_ms));
    ASSERT_TRUE(Messages().empty()) << Messages()[0];
    // Files on another file system go to a trash at the top of that mount, named after the user's
    // id. Its Path lines are relative to that top, hence "Path=f" and not a full path.
    const std::string trash = backing / (".Trash-" + std::to_string(geteuid()));
    EXPECT_EQ(Read_file(trash + "/files/f"), "file");
    EXPECT_EQ(Read_file(trash + "/files/dir/inner"), "inner");
    EXPECT_NE(Read_file(trash + "/info/f.trashinfo").find("\nPath=f\n"), std::string::npos);
    EXPECT_NE(Read_file(trash + "/info/dir.trashinfo").find("\nPath=dir\n"), std::string::npos);
    EXPECT_FALSE(Exists(backing / "f") || Exists(backing / "dir"));
    EXPECT_EQ(Journal_lines().size(), 2u);

    // The mount refuses the rename itself although the name is free: told at
    // once, after one record, not after a search through ever more names.
    backing.Write("refused", "stays");
    // Atomic because the counting hook runs on whichever thread opens the file, not necessarily
    // this one.
    std::atomic<int> records{0};
    {
        // EEXIST is what a taken name gives, so the error alone suggests trying the next name.
        // Just the renames of this path fail, from the second on.
        Fault_plan_scope plan({{kx_os::Call::Rename, 2, EEXIST, kx_os::Fault::Fail, true, 0, {}, "/mnt/refused"},
                               Count_calls(kx_os::Call::Open, "/info/refused", records)});
        list.Clear();
        list.Append(Str(m.Path() + "/refused"));
        w->Add_items(Str(), list, Str());
        w->Show();
        ASSERT_TRUE(w->Run_until_idle(kx_test::kHang_guard_ms));
    }
    ASSERT_EQ(Messages().size(), 1u);
    EXPECT_EQ(Messages()[0], "Could not delete: " + m.Path() + "/refused\r\nCannot move to the trash: " + m.Path() +
                                 "/refused (the file system refused to rename it to a free name)");
    EXPECT_EQ(records.load(), 1);
    EXPECT_EQ(Read_file(backing / "refused"), "stays");
    // The record written before the rename is taken back, so the trash lists no item it does not
    // hold.
    EXPECT_FALSE(Exists(trash + "/info/refused.trashinfo"));
    // Still the two records of the first run: a refused item adds none.
    EXPECT_EQ(Journal_lines().size(), 2u);
}

TEST(Delete_wipe, A_file_that_may_not_be_opened_stays_unchanged) {
    Temp_dir d;
    const std::string f = d.Write("locked/f", "secret");
    chmod(f.c_str(), 0600);
    // The whole tree goes to the user first and the file then back to root; the other way round
    // the file would be handed over as well.
    Hand_over_tree(d.Path());
    chown(f.c_str(), 0, 0);  // root's file in a folder the user owns
    // The body returns an empty text when all is well, or else what went wrong. It needs a user
    // without root's rights, because root may open the file whatever its mode.
    KX_RUN_UNPRIVILEGED([&]() -> std::string {
        const kx_delete::Wipe_outcome w = kx_delete::Wipe_file(f, [](double) { return true; });
        if (w.end != kx_delete::Wipe_outcome::Open_failed) return "not refused";
        if (w.error.code != EACCES && w.error.code != EPERM) return "reason " + w.error.Text();
        return std::string();
    });
    EXPECT_EQ(Read_file(f), "secret");
}

// ---- Nothing lost when the process dies

TEST(Delete_faults, A_killed_delete_or_wipe_leaves_each_item_whole_or_gone) {
    using kx_os::Call;
    // Each row ends the process at the nth call of one kind. The rows with "*" and " " delete the
    // folder t and the file c together, those with "#" wipe c alone.
    struct Case {
        const char* kind;
        Call call;
        int nth;
    } const cases[] = {{"*", Call::Unlink, 1}, {"*", Call::Unlink, 3},
                       {"#", Call::Write, 1}, {"#", Call::Fsync, 2}, {"#", Call::Rename, 1},
                       {"#", Call::Unlink, 1}, {" ", Call::Rename, 2}, {" ", Call::Fsync, 1}};
    for (const Case& c : cases) {
        Temp_dir d;
        Temp_dir outside;
        outside.Write("keep", "outside");
        d.Write("t/a", "aaaa");
        d.Write("t/b", "bbbb");
        d.Write("c", "cccc");
        symlink(outside.Path().c_str(), (d / "t/link").c_str());
        const std::string old_data_home = getenv("XDG_DATA_HOME") ? getenv("XDG_DATA_HOME") : "";
        // Puts the trash inside this row's folder, so each row starts with an empty one and its
        // content can be checked by path.
        setenv("XDG_DATA_HOME", (d / "share").c_str(), 1);
        const int code = Run_in_child([&] {
            // Set inside the child, so the exit happens there and the test's own process goes on
            // to check the disk.
            kx_os::Fault_plan_set({{c.call, c.nth, 0, kx_os::Fault::Exit}});
            // The wipe and the removal are two calls, so a kill can fall into either.
            if (c.kind[0] == '#') {
                (void)kx_delete::Wipe_file(d / "c", [](double) { return true; });
                kx_delete::Delete_item_forced(d / "c");
            } else {
                DynAStr list;
                list.Append(Str(d / "t/"));
                list.Append(Str(d / "c"));
                (void)(c.kind[0] == '*' ? Delete_via_shell(list) : Delete_to_recycle_bin(list));
            }
        });
        const std::string where = std::string(c.kind) + " " + kx_os::Call_name(c.call) + " #" + std::to_string(c.nth) +
                                  " (child " + std::to_string(code) + ")";
        EXPECT_EQ(Read_file(outside / "keep"), "outside") << where;
        // An item still in its place must have its 4 bytes, and one missing after a move to the
        // trash must be found there. For "*" a missing item is simply deleted.
        for (const char* n : {"t/a", "t/b", "c"}) {
            const std::string p = d / n;
            const std::string in_trash = d / ("share/Trash/files/" + std::string(n));
            if (Exists(p)) {
                // A wipe may be stopped halfway through the content, so nothing is asked of a file
                // still in place.
                if (c.kind[0] != '#') {
                    EXPECT_EQ(Size_of(p), 4) << where << " " << n;
                }
            } else if (c.kind[0] == ' ') {
                EXPECT_TRUE(Exists(in_trash)) << where << " " << n;
                // The folder is trashed as one item, so "t/a" is covered by the record of "t". For
                // "c" find gives npos and the whole name is kept.
                const std::string top = std::string(n).substr(0, std::string(n).find('/'));
                // An item in the trash without its record could not be put back, so the record has
                // to be there by the time the item arrives.
                EXPECT_TRUE(Exists(d / ("share/Trash/info/" + top + ".trashinfo"))) << where << " " << n;
            }
        }
        // Killed between its rename and its unlink, a wiped file stays under its number, all zeros.
        if (c.kind[0] == '#' && Exists(d / "0")) {
            EXPECT_EQ(Read_file(d / "0"), std::string(4, '\0')) << where;
        }
        // Put back because the variable belongs to the whole process, and the next row and later
        // tests read it.
        setenv("XDG_DATA_HOME", old_data_home.c_str(), 1);
    }
}

}  // namespace
