// A path holding a NUL byte must never act on the part before the NUL (the
// folder above the name): every routine that hands a path to the system
// refuses it and leaves everything as it was.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "base/files/files.h"
#include "base/system/os_error.h"
#include "tests/common/temp_dir.h"

namespace {

TEST(NulInPath, NoRoutineActsOnThePartBeforeTheNul) {
    // The length is given because a constructor from a plain literal would stop at the NUL and
    // yield an empty string.
    const std::string junk("\0junk", 5);
    struct Case {
        const char* name;
        // Every case takes both paths so that one table fits all, but only File_copy uses good, as
        // its destination.
        std::function<void(const Str& bad, const Str& good)> call;
    } cases[] = {
        {"File_exists", [](const Str& bad, const Str&) { EXPECT_FALSE(File_exists(bad)); }},
        {"Dir_exists", [](const Str& bad, const Str&) { EXPECT_FALSE(Dir_exists(bad)); }},
        {"File_info", [](const Str& bad, const Str&) { EXPECT_EQ(File_info(bad).attributes, 0); }},
        {"Path_delete", [](const Str& bad, const Str&) { Path_delete(bad); }},
        {"Path_delete_now", [](const Str& bad, const Str&) { Path_delete_now(bad); }},
        {"Delete_via_shell",
         [](const Str& bad, const Str&) {
             DynAStr l;
             l.Append(bad);
             // One path goes in, so one entry must come back; an empty list fails the case.
             EXPECT_EQ(Delete_via_shell(l).Count(), 1);
         }},
        {"Delete_to_recycle_bin",
         [](const Str& bad, const Str&) {
             DynAStr l;
             l.Append(bad);
             EXPECT_EQ(Delete_to_recycle_bin(l).Count(), 1);
         }},
        {"File_set_attributes", [](const Str& bad, const Str&) { File_set_attributes(bad, "RH"); }},
        {"File_set_modified_time", [](const Str& bad, const Str&) { File_set_modified_time(bad, Date_time{}); }},
        {"File_set_used_time", [](const Str& bad, const Str&) { EXPECT_FALSE(File_set_used_time(bad, Date_time{})); }},
        {"Dir_list_into",
         [](const Str& bad, const Str&) {
             DynAStr names;
             Dir_list_into(bad, names);
         }},
        {"File_read_all",
         [](const Str& bad, const Str&) {
             // Both an empty result and an Os_exception pass. For the path that begins with
             // "v/keep", returning "kept" would show that the name was cut at the NUL.
             try {
                 EXPECT_EQ(File_read_all(bad), Str());
             } catch (const Os_exception&) {
             }
         }},
        {"File_copy",
         [](const Str& bad, const Str& good) {
             // Throwing and returning quietly are both accepted here; the checks after the call
             // decide whether anything was copied.
             try {
                 File_copy(bad, good);
             } catch (const Os_exception&) {
             }
         }},
    };
    // The folder is made anew for each routine but shared by its three bad paths, and the checks
    // run after each path, so damage is reported under the routine that did it.
    for (const Case& c : cases) {
        Temp_dir t;
        t.Write("v/keep", "kept");
        // The name before the NUL is "v/" itself, or a file inside it.
        for (const std::string& bad : {t.Path() + "/v/" + junk, t.Path() + "/v" + junk, t.Path() + "/v/keep" + junk}) {
            c.call(Str(bad), Str(t / "moved"));
            EXPECT_EQ(Read_file(t / "v/keep"), "kept") << c.name;
            // A copy that stopped at the NUL would leave "moved" as a folder or as a file,
            // depending on the path, so both are ruled out.
            EXPECT_FALSE(Dir_exists(Str(t / "moved"))) << c.name;
            EXPECT_FALSE(File_exists(Str(t / "moved"))) << c.name;
        }
    }
}

TEST(NulInPath, FolderCreationSaysWhy) {
    Temp_dir t;
    // The two functions share a signature, so one loop can run both through pointers.
    for (auto make : {&Dir_create, &Dir_make_one}) {
        try {
            // The 9 bytes are "/new", the NUL and "junk". Cut at the NUL, the path would create
            // "new", which is looked for after the call.
            make(Str(t.Path() + std::string("/new\0junk", 9)));
            ADD_FAILURE() << "no error";
        } catch (const Os_exception& e) {
            EXPECT_NE(std::string(e.what()).find("NUL"), std::string::npos) << e.what();
        }
        EXPECT_FALSE(Dir_exists(Str(t / "new")));
    }
}

}  // namespace
