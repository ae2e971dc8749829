// A move within one file system is a rename: a batch of them costs what `mv`
// costs, and whatever the rename meets (a name taken, even one that appeared
// just before it, a folder missing, a failure) is settled as before.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <map>
#include <string>
#include <vector>

#include "base/files/files.h"
#include "base/files/fs_helpers.h"
#include "base/system/os_calls.h"
#include "fileops/copy_move_records.h"
#include "fileops/copy_move_work.h"
#include "tests/common/fault_plan.h"
#include "tests/common/temp_dir.h"

namespace {

// Runs one batch of moves of `names` from S into `target` on this thread.
std::vector<kx_copy::Copy_result> Move_batch(const Temp_dir& d, const std::vector<std::string>& names,
                                             const std::string& target, const std::string& answer = "") {
    std::vector<kx_copy::Copy_request> batch;
    for (const std::string& n : names) {
        kx_copy::Copy_request q;
        q.id = static_cast<int64_t>(batch.size());
        q.source = d / ("S/" + n);
        q.targets = {d / target + "/"};
        q.move = true;
        q.answer = Copy_answer_from_name(answer);
        q.size = 1;
        batch.push_back(q);
    }
    kx_jobs::Typed_core<kx_copy::Copy_result> core;
    Job_context<kx_copy::Copy_result> c(core);
    kx_copy::Copy_batch(batch, c);
    std::vector<kx_copy::Copy_result> out;
    for (const Job_result<kx_copy::Copy_result>& r : core.results) out.push_back(r.value);
    return out;
}

std::string Content(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0 ? Read_small_file(path) : "<none>";
}

TEST(Copy_move_rename, Many_files_into_one_folder_are_renamed_without_looking_the_folder_up_each_time) {
    Temp_dir d;
    std::vector<std::string> names;
    for (int i = 0; i < 50; ++i) {
        names.push_back("f" + std::to_string(i));
        d.Write("S/" + names.back(), names.back());
    }
    mkdir((d / "T").c_str(), 0755);
    std::vector<kx_copy::Copy_result> results;
    long stats = 0, renames = 0, links = 0;
    {
        Fault_plan_scope counting({{kx_os::Call::Xattr, 1000000}});  // counts the calls, fails none
        results = Move_batch(d, names, "T");
        stats = kx_os::Calls_counted_here(kx_os::Call::Stat);
        renames = kx_os::Calls_counted_here(kx_os::Call::Rename);
        links = kx_os::Calls_counted_here(kx_os::Call::Link);
    }
    ASSERT_EQ(results.size(), names.size());
    for (const kx_copy::Copy_result& r : results) {
        EXPECT_TRUE(r.moved);
        EXPECT_TRUE(r.problems.empty());
    }
    for (const std::string& n : names) {
        EXPECT_EQ(Content(d / ("T/" + n)), n);
        EXPECT_EQ(Content(d / ("S/" + n)), "<none>");
    }
    if (links > 0) GTEST_SKIP() << "the file system takes no RENAME_NOREPLACE: each rename is a link and a look-up";
    EXPECT_EQ(renames, 50);
    // The batch's one look at whether the source's folder is the target; none per file.
    EXPECT_LE(stats, 4);
}

TEST(Copy_move_rename, What_a_rename_meets_is_settled_as_before) {
    struct Case {
        const char* name;
        const char* target;            // the target folder, below the temporary folder
        const char* there;             // "" : nothing at the name beforehand
        const char* appears;           // "" : nothing appears just before the rename
        int fail;                      // the first rename fails with this (0: none)
        const char* answer;
        uint8_t problem;               // 255: none
        const char* at_target;         // the content at the target name afterwards
        const char* at_source;
        long renames;
    } const cases[] = {
        {"free name", "T", "", "", 0, "", 255, "new", "<none>", 1},
        {"name taken", "T", "old", "", 0, "", FILE_EXISTS, "old", "new", 1},
        // Never replaced: what appeared after any look is kept, and asked about.
        {"name taken just before the rename", "T", "", "came", 0, "", FILE_EXISTS, "came", "new", 1},
        {"folder missing: made", "T/sub/deeper", "", "", 0, "", 255, "new", "<none>", 2},
        {"a failure is reported, not tried again", "T", "", "", EIO, "", COULD_NOT_WRITE, "<none>", "new", 1},
        // The window removes the source once the copy is safe.
        {"another file system: copied", "T", "", "", EXDEV, "", 255, "new", "new", -1},
        {"skipped on its answer", "T", "old", "", 0, "SKIP", 255, "old", "new", 1},
    };
    for (const Case& k : cases) {
        Temp_dir d;
        d.Write("S/f", "new");
        mkdir((d / "T").c_str(), 0755);
        if (*k.there != '\0') d.Write(std::string(k.target) + "/f", k.there);
        const std::string at = d / (std::string(k.target) + "/f");
        std::vector<kx_os::Fault> plan{{kx_os::Call::Xattr, 1000000}};
        if (*k.appears != '\0') {
            kx_os::Fault f;
            f.call = kx_os::Call::Rename;
            f.action = kx_os::Fault::Before;
            f.before = [&d, &k] { d.Write(std::string(k.target) + "/f", k.appears); };
            plan.push_back(f);
        }
        if (k.fail != 0) plan.push_back({kx_os::Call::Rename, 1, k.fail});
        std::vector<kx_copy::Copy_result> results;
        long renames = 0;
        {
            Fault_plan_scope faults(plan);
            results = Move_batch(d, {"f"}, k.target, k.answer);
            renames = kx_os::Calls_counted_here(kx_os::Call::Rename);
        }
        ASSERT_EQ(results.size(), 1u) << k.name;
        const kx_copy::Copy_result& r = results[0];
        if (k.problem == 255) {
            EXPECT_TRUE(r.problems.empty()) << k.name << ": " << r.problems[0].reason;
        } else {
            ASSERT_EQ(r.problems.size(), 1u) << k.name;
            EXPECT_EQ(r.problems[0].kind, k.problem) << k.name;
        }
        EXPECT_EQ(Content(at), k.at_target) << k.name;
        EXPECT_EQ(Content(d / "S/f"), k.at_source) << k.name;
        if (k.renames >= 0) {
            EXPECT_EQ(renames, k.renames) << k.name;
        }
    }
}

}  // namespace
