// The language submenu, the restart's argument vector and the main window's
// language operations.
#include "mainwin/kestrel_language.h"

#include <gtest/gtest.h>

#include <filesystem>

#include <cstdio>
#include <string>
#include <vector>

#include "base/basic_types.h"
#include "base/settings/config.h"
#include "base/system/sysinfo.h"
#include "base/text/ui_text_ids.h"
#include "base/text/ui_texts.h"
#include "mainwin/kestrel.h"
#include "tests/common/string_arrays.h"
#include "tests/common/temp_dir.h"
#include "tests/mainwin/kestrel_env.h"

// Checks how the language menu is built from the file names in a folder, what arguments a restart
// is given, and what a started window does with a stored or a newly chosen language. A name is
// split at its last underscore, so Deutsch_DE.lng becomes LANG_DE:Deutsch. No process is started
// in the window tests: a recorder takes the place of the starter and leaves its findings in
// file-wide variables. The user data folder, the stored settings and the loaded texts are shared
// by the whole process, so the fixture resets them around each test.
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
        // A name with a slash makes a folder: "Dansk_DA.lng/x" leaves a folder called
        // Dansk_DA.lng, which has the right extension but must not be offered.
        for (const auto& f : c.files) dir.Write(f, "");
        EXPECT_EQ(Language_menu_text_for(Str(dir.Path())), c.menu) << c.name;
    }
    // A folder that doesn't exist gives the same single default line as an empty one.
    EXPECT_EQ(Language_menu_text_for(Str("/nonexistent/kestrel/")), "LANG_DEFAULT:Engligh");
}

TEST(Kestrel_language, Restart_arguments_are_the_own_path_and_the_session) {
    // The session text holds a space and a semicolon on purpose: it must arrive as one argument,
    // neither split nor quoted.
    const DynAStr a = Restart_arguments("s 1; x");
    ASSERT_EQ(a.Count(), 2);
    EXPECT_EQ(a.Get(0), Param_str(0));
    EXPECT_FALSE(a.Get(0).Empty());
    EXPECT_EQ(a.Get(1), "/session:s 1; x");
}

// ---- The main window's operations.

namespace {

// What the restart would have started, and whether the window had closed by then.
struct Restart_record {
    std::vector<std::string> arguments;
    bool window_closed = false;
    // Counted and not just flagged, so that a restart started twice would be noticed.
    int starts = 0;
};
Restart_record g_restart;
// The window whose closed flag the recorder reads. It must be set before a language is applied,
// because the recorder uses it unchecked, and it keeps the object alive after the window closes.
Ref<C_Kestrel> g_restarting;

void Record_restart(const DynAStr& arguments) {
    ++g_restart.starts;
    g_restart.arguments.clear();
    for (const Str& a : arguments) g_restart.arguments.push_back(a.Text());
    // Read at the moment of the start, since looking after the test's own steps couldn't tell
    // whether the close came before it.
    g_restart.window_closed = g_restarting->closed != 0;
}

// Each test leaves the English table, no stored language and the real start behind.
class Kestrel_language_window : public ::testing::Test {
protected:
    // Ends in a delimiter, as file names are appended to it directly.
    const std::string data = Program_user_data_dir().Text();
    void SetUp() override {
        Restart_starter_set(&Record_restart);
        g_restart = Restart_record();
        // Tests that ran before in this process may have installed languages
        // (the English file is written once per process and stays).
        std::error_code ec;
        // With the error code given, a data folder that doesn't exist yet makes an empty loop and
        // not an exception.
        for (const auto& e : std::filesystem::directory_iterator(data, ec))
            if (e.path().extension() == ".lng" && e.path().filename() != "English_EN.lng")
                std::filesystem::remove(e.path(), ec);
    }
    void TearDown() override {
        Restart_starter_set(nullptr);
        // Lets go of the window, which would otherwise live on into later tests.
        g_restarting = Ref<C_Kestrel>();
        C_Config::Open_write("Kestrel", false, Str())->Delete_value("Language");
        std::remove((data + "Deutsch_DE.lng").c_str());
        // Loading a language changes the table for the whole process, so the built-in texts are
        // loaded over it again.
        DynAStr keys, texts;
        for (const auto& e : kUi_defaults) keys.Append(e.key), texts.Append(e.text);
        Ui_texts_load(keys, texts);
    }
    // Reads the stored settings afresh, so it shows what was really written and not what the
    // window remembers.
    static std::string Stored_language() {
        return C_Config::Open_read("Kestrel", false, Str())->Read_str("Language").Text();
    }
    // One changed text is enough to tell the German table from the English one: "Address" becomes
    // "Adresse:".
    void Write_german() const {
        ASSERT_TRUE(C_Basic_types::Lng_write_file(Str(data + "Deutsch_DE.lng"),
                                                  Array_of({"[{Kestrel}]", "Address=Adresse:"})));
    }
};

}  // namespace

TEST_F(Kestrel_language_window, Start_writes_the_default_file_and_loads_the_stored_language) {
    {
        // The inner block ends the first window before a language is stored, so the second one
        // reads the setting at its own start.
        Kestrel_fixture f;
        EXPECT_EQ(f.screen->default_font_name, "Arial");
        EXPECT_EQ(f.screen->default_font_size, 10);
        EXPECT_EQ(f.screen->direct_boxes, 1);
        EXPECT_EQ(f.window->Language_code, "");  // nothing stored
        DynAStr table, file;
        Ui_texts_dump(table);
        ASSERT_TRUE(C_Basic_types::Lng_read_file(Str(data + "English_EN.lng"), file));
        EXPECT_EQ(file.Count(), kUi_text_count);
        EXPECT_EQ(file.Get(1), table.Get(1));
        EXPECT_EQ(f.window->Language_menu_text(), "LANG_EN:English");
        EXPECT_EQ(C_Kestrel::Settings_root_name(), "Kestrel");
    }
    Write_german();
    // Stored in lower case while the file is named DE: the file is found in either case, and
    // Language_code keeps the text as stored.
    C_Config::Open_write("Kestrel", false, Str())->Write_str("Language", "de");
    Kestrel_fixture f;
    EXPECT_EQ(f.window->Language_code, "de");
    EXPECT_EQ(Ui_text("Kestrel", "Address"), "Adresse:");
    EXPECT_EQ(f.window->Language_menu_text(), "LANG_DE:Deutsch\r\nLANG_EN:English");
}

TEST_F(Kestrel_language_window, Apply_stores_asks_and_restarts_after_the_close_on_yes) {
    Write_german();
    struct Case {
        const char* name;
        uint8_t answer;
        int starts;
    } cases[] = {{"no", 0, 0}, {"yes", 1, 1}};
    for (const Case& c : cases) {
        g_restart = Restart_record();
        Kestrel_fixture f;
        // The answer is set beforehand, so the question about restarting is answered without a
        // person.
        f.screen->preset_answer = c.answer;
        f.window->Session_id = "s42";
        // Set before applying, because the recorder may be called from inside that call or from
        // the message pass after it.
        g_restarting = f.window;
        f.window->Apply_language("DE");
        f.window->Process_messages();  // a closed form is freed by the next pass
        EXPECT_EQ(Stored_language(), "DE") << c.name;
        EXPECT_EQ(Ui_text("Kestrel", "Address"), "Adresse:") << c.name;  // at once, before any restart
        EXPECT_EQ(g_restart.starts, c.starts) << c.name;
        // On "no" the window stays open although the new language is already stored and loaded.
        EXPECT_EQ(f.window->closed != 0, c.answer == 1) << c.name;
        if (c.starts == 0) continue;
        EXPECT_TRUE(g_restart.window_closed) << c.name;
        EXPECT_EQ(g_restart.arguments, (std::vector<std::string>{Param_str(0).Text(), "/session:s42"})) << c.name;
    }
}
