// The language submenu and the restart's argument vector.
#include "mainwin/kestrel_language.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/system/sysinfo.h"
#include "tests/common/temp_dir.h"

TEST(Kestrel_language, Menu_lists_the_language_files_of_the_folder) {
    struct Case {
        const char* name;
        std::vector<std::string> files;
        std::string menu;
    } cases[] = {
        {"no file at all", {}, "LANG_DEFAULT:Engligh"},
        {"code and name", {"Deutsch_DE.lng"}, "LANG_DE:Deutsch"},
        {"no underscore", {"notes.lng"}, "LANG_notes:notes"},
        {"last underscore, extension in any case", {"Portugues_do_Brasil_BR.LNG"}, "LANG_BR:Portugues_do_Brasil"},
        {"by name; other files and folders skipped",
         {"Suomi_FI.lng", "Deutsch_DE.lng", "readme.txt", "Dansk_DA.lng/x", "lng"},
         "LANG_DE:Deutsch\r\nLANG_FI:Suomi"},
        // The item's name can't carry these: ":" ends it, "," starts its flags.
        {"codes the item name can't carry", {"A_x:y.lng", "B_x,checked.lng", "C_x\ty.lng"}, "LANG_DEFAULT:Engligh"},
        {"control character in the name", {"Deutsch\x01_DE.lng"}, "LANG_DE:Deutsch?"},
    };
    for (const Case& c : cases) {
        class Temp_dir dir;  // "class": sysinfo.h has a Temp_dir function too
        for (const auto& f : c.files) dir.Write(f, "");
        EXPECT_EQ(Language_menu_text_for(Str(dir.Path())), c.menu) << c.name;
    }
    EXPECT_EQ(Language_menu_text_for(Str("/nonexistent/kestrel/")), "LANG_DEFAULT:Engligh");
}

TEST(Kestrel_language, Restart_arguments_are_the_own_path_and_the_session) {
    const DynAStr a = Restart_arguments("s 1; x");
    ASSERT_EQ(a.Count(), 2);
    EXPECT_EQ(a.Get(0), Param_str(0));
    EXPECT_FALSE(a.Get(0).Empty());
    EXPECT_EQ(a.Get(1), "/session:s 1; x");
}
