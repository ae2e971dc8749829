// Folder listings through the walker: the ".hidden" list, read errors, mounts.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>
#include <string>

#include "base/files/files.h"
#include "base/system/os_calls.h"
#include "runtime/exceptions.h"
#include "tests/base/files/scoped_mount.h"
#include "tests/common/temp_dir.h"

namespace {

// Dir_list_with_info fills two parallel arrays, so one index pairs a name with its attributes.
// Callers look names up with at(), which throws when the listing lacks one, so a missing entry
// fails the test instead of reading as 0.
std::map<std::string, int64_t> Attributes(const std::string& folder) {
    DynAStr names;
    DynARec<File_info_rec> infos;
    Dir_list_with_info(Str(folder), names, infos);
    std::map<std::string, int64_t> out;
    for (int64_t i = 0; i < names.Count(); ++i) out[names[i].Text()] = infos[i].attributes;
    return out;
}

TEST(Listing, Names_in_the_hidden_list_are_hidden_exactly) {
    Temp_dir t;
    for (const char* n : {"a", "ab", "b", "c d", "e"}) t.Write(n, "x");
    // Each line must match a whole name once its CR is gone: "a\r" has to hide "a" but not "ab".
    // "missing" names no entry and must do no harm.
    t.Write(".hidden", "a\r\nc d\n\nmissing\nb");  // CRLF, a blank line, no final line end
    const auto a = Attributes(t.Path());
    EXPECT_EQ(a.at("a"), kAttr_hidden);
    EXPECT_EQ(a.at("ab"), kAttr_normal);  // no prefix match
    EXPECT_EQ(a.at("b"), kAttr_hidden);
    EXPECT_EQ(a.at("c d"), kAttr_hidden);
    EXPECT_EQ(a.at("e"), kAttr_normal);
    EXPECT_EQ(a.at(".hidden"), kAttr_hidden);
}

TEST(Listing, A_read_error_goes_to_the_recent_errors_and_a_mount_lists_as_a_folder) {
    Temp_dir t;
    t.Write("f", "x");
    Scoped_mount m = Scoped_mount::Tmpfs(t / "m");
    // Where the mount can't be made, only this check is skipped.
    if (m.Ok()) {
        EXPECT_EQ(Attributes(t.Path()).at("m/"), kAttr_folder);
    }
    Error_log_clear();
    // Set after the listing above, so the first readdir of the next listing is the one that fails.
    kx_os::Fault_plan_set({{kx_os::Call::Readdir, 1, EIO}});
    DynAStr names;
    Dir_list_into(Str(t.Path()), names);
    kx_os::Fault_plan_clear();
    EXPECT_EQ(names.Count(), 0);
    EXPECT_NE(Error_log_text().find("readdir"), std::string::npos) << Error_log_text();
}

}  // namespace
