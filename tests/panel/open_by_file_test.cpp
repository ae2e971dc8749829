// The associations file: reading, writing back, lookups, and the ordering,
// adoption and colour-group rules of its sections.
#include <gtest/gtest.h>

#include <string>

#include "content/colors.h"
#include "panel/open_by.h"
#include "tests/common/temp_dir.h"

namespace {

using App = St_application_assoc__C_Open_by;

DynAStr Lines(std::initializer_list<const char*> l) {
    DynAStr a;
    for (const char* s : l) a.Append(Str(s));
    return a;
}

std::string Joined(const DynAStr& lines) {
    std::string s;
    for (int64_t i = 0; i < lines.Count(); ++i) s += (i ? "\n" : "") + std::string(lines.Get(i).View());
    return s;
}

App Make_app(const char* program, const char* params = "", bool is_default = false, const char* name = "") {
    App a;
    a.Program = Str(program);
    a.Parameters = Str(params);
    a.Is_default = is_default;
    a.Name = Str(name);
    return a;
}

TEST(Associations_file, Round_trip_of_a_full_line_and_its_finish_line) {
    const DynAStr lines = Lines({"[txt]", "*(Ed)=\"/opt/my tools/ed\" -x %1", "+notify-send done"});
    const Association_sections s = kx_assoc::Parse_lines(lines);
    ASSERT_EQ(s.Count(), 1);
    EXPECT_EQ(s.Get(0).Extension.View(), "txt");
    EXPECT_FALSE(s.Get(0).Multiselect);
    ASSERT_EQ(s.Get(0).Applications.Count(), 1);
    const App& a = s.Get(0).Applications.Get(0);
    EXPECT_EQ(a.Name.View(), "Ed");
    EXPECT_EQ(a.Program.View(), "/opt/my tools/ed");
    EXPECT_EQ(a.Parameters.View(), "-x %1");
    EXPECT_TRUE(a.Is_default);
    EXPECT_FALSE(a.Dont_wait);
    EXPECT_EQ(a.Run_on_finish.View(), "notify-send done");
    EXPECT_EQ(Joined(kx_assoc::Format_lines(s)), Joined(lines));
}

// One application line each: what it reads as, and the line written back.
TEST(Associations_file, Application_lines_read_and_written) {
    struct Case {
        const char* line;
        bool multiselect;
        const char* program;
        const char* params;
        const char* name;
        bool is_default, dont_wait;
        int64_t min, max;
        const char* written;
    };
    const Case cases[] = {
        // A bare program: empty parameters, written quoted with one blank after it.
        {"/usr/bin/gimp", false, "/usr/bin/gimp", "", "", false, false, 0, 0, "\"/usr/bin/gimp\" "},
        // Limits are read in any section but written only in a multiselect one.
        {"%<2 >5 (Cat)=cat -n", false, "cat", "-n", "Cat", false, true, 2, 5, "%(Cat)=\"cat\" -n"},
        {"%<2 >5 (Cat)=cat -n", true, "cat", "-n", "Cat", false, true, 2, 5, "%<2 >5 (Cat)=\"cat\" -n"},
        {"<1_0 x", true, "x", "", "", false, false, 10, 0, "<10 \"x\" "},
        // "*" then "%": only the default mark is a prefix.
        {"*%prog a", false, "%prog", "a", "", true, false, 0, 0, "*\"%%25prog\" a"},
        // A second blank after a number ends the prefixes: the program is empty.
        {"<2  (N)=p", true, "", "(N)=p", "", false, false, 2, 0, "<2 \"\" (N)=p"},
        // Parameters may begin with a placeholder and are kept as typed.
        {"\"/bin/x\"%1  -v", false, "/bin/x", "%1  -v", "", false, false, 0, 0, "\"/bin/x\" %1  -v"},
        // No ")" after the name: the rest is the name.
        {"(odd", false, "", "", "odd", false, false, 0, 0, "(odd)=\"\" "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const App a = kx_assoc::Parse_application_line(c.line);
        EXPECT_EQ(a.Program.View(), c.program);
        EXPECT_EQ(a.Parameters.View(), c.params);
        EXPECT_EQ(a.Name.View(), c.name);
        EXPECT_EQ(a.Is_default, c.is_default);
        EXPECT_EQ(a.Dont_wait, c.dont_wait);
        EXPECT_EQ(a.Min_files, c.min);
        EXPECT_EQ(a.Max_files, c.max);
        EXPECT_EQ(kx_assoc::Application_line(a, c.multiselect).View(), c.written);
    }
}

TEST(Associations_file, Tabs_blanks_headers_and_stray_lines) {
    const Association_sections s = kx_assoc::Parse_lines(Lines({
        "+finish before any application",  // before a header: dropped
        "[empty]",                          // a header alone: no section
        "  [txt]/multiselect\t",
        "+no application yet",              // ignored
        "\t*\tvi\t-R\t%1  ",
        "",
        "[txt]",
        "ed",
        "[broken",                          // no "]": the empty key
        "x",
    }));
    ASSERT_EQ(s.Count(), 3);
    EXPECT_EQ(s.Get(0).Extension.View(), "txt");
    EXPECT_TRUE(s.Get(0).Multiselect);
    const App& vi = s.Get(0).Applications.Get(0);
    EXPECT_TRUE(vi.Is_default);
    // "*" then a blank: the program path is what is before the next blank.
    EXPECT_EQ(vi.Program.View(), "");
    EXPECT_EQ(vi.Parameters.View(), "vi -R %1");
    EXPECT_TRUE(vi.Run_on_finish.Empty());
    EXPECT_EQ(kx_assoc::Find_section(s, "txt", false), 1);
    EXPECT_EQ(kx_assoc::Find_section(s, "txt", true), 0);
    EXPECT_EQ(kx_assoc::Find_section(s, "TXT", false), -1);
    EXPECT_EQ(kx_assoc::Find_section(s, "", false), 2);
    EXPECT_EQ(kx_assoc::Parse_lines(Lines({"[only]"})).Count(), 0);
}

TEST(Associations_file, Odd_program_paths_survive_the_file) {
    Temp_dir dir;
    const std::string path = dir / "sub/Associations.ini";  // the folder is made
    Association_sections sections;
    St_extension_app__C_Open_by s;
    s.Extension = "txt";
    const char* odd[] = {"/a \"quoted\" b", "/line\nbreak", "/tab\there", "%percent", "/plain dir/x", " lead"};
    for (const char* p : odd) s.Applications.Append(Make_app(p, "%1 -q"));
    sections.Append(s);
    ASSERT_TRUE(kx_assoc::Write_file(sections, Str(path)));
    const std::string bytes = Read_file(path);
    // Ordinary lines stay as written, CR LF between lines and none at the end.
    EXPECT_NE(bytes.find("[txt]\r\n"), std::string::npos);
    EXPECT_NE(bytes.find("\r\n\"/plain dir/x\" %1 -q\r\n"), std::string::npos);
    EXPECT_FALSE(bytes.ends_with("\n"));
    Association_sections back;
    kx_assoc::Read_file(back, Str(path));
    ASSERT_EQ(back.Count(), 1);
    ASSERT_EQ(back.Get(0).Applications.Count(), 6);
    for (int64_t i = 0; i < 6; ++i) {
        EXPECT_EQ(back.Get(0).Applications.Get(i).Program.View(), odd[i]);
        EXPECT_EQ(back.Get(0).Applications.Get(i).Parameters.View(), "%1 -q");
    }
    kx_assoc::Read_file(back, Str(dir / "missing.ini"));
    EXPECT_EQ(back.Count(), 0);
}

TEST(Associations_sections, Known_programs_are_distinct_and_ordered_by_name) {
    Association_sections sections;
    St_extension_app__C_Open_by a, b;
    a.Applications.Append(Make_app("/usr/bin/vim"));
    a.Applications.Append(Make_app("/opt/a>b/zed"));
    b.Applications.Append(Make_app("/usr/bin/vim", "-R"));
    b.Applications.Append(Make_app("/bin/vim"));
    b.Applications.Append(Make_app("/x/a>z"));  // a name holding ">" stays whole
    sections.Append(a);
    sections.Append(b);
    EXPECT_EQ(Joined(kx_assoc::Known_programs(sections)), "/x/a>z\n/bin/vim\n/usr/bin/vim\n/opt/a>b/zed");
}

TEST(Associations_sections, Choosing_a_default_moves_it_first_and_orders_the_rest) {
    Applications_array apps;
    apps.Append(Make_app("/usr/bin/zed", "", true));
    apps.Append(Make_app("/usr/bin/vim", "-R"));
    apps.Append(Make_app("/usr/bin/emacs", "", true));  // just checked
    apps.Append(Make_app("/usr/bin/app.exe", "", false, "Beta"));
    apps.Append(Make_app("/usr/bin/aa.exe"));
    EXPECT_FALSE(kx_assoc::Order_applications(apps, 1));  // not a default: nothing moves
    EXPECT_TRUE(kx_assoc::Order_applications(apps, 2));
    std::string order;
    for (const App& a : apps) order += std::string(a.Program.View()) + (a.Is_default ? "*" : "") + " ";
    EXPECT_EQ(order, "/usr/bin/emacs* /usr/bin/app.exe /usr/bin/aa.exe /usr/bin/vim /usr/bin/zed ");
    EXPECT_EQ(kx_assoc::Sort_key(apps.Get(2)).View(), "aa  /usr/bin/aa.exe");
}

TEST(Associations_sections, Colour_group_gets_the_application_where_it_lacks_one) {
    Color_sets_array colors;
    const auto color = [&](int64_t c, const char* ext) {
        St_color_set__C_Kestrel e;
        e.Color = c;
        e.Extension = ext;
        colors.Append(e);
    };
    color(5, "jpg");
    color(5, "png");
    color(5, "gif");
    color(7, "txt");
    Association_sections sections;
    const auto section = [&](const char* key, bool multi, std::initializer_list<App> apps) {
        St_extension_app__C_Open_by s;
        s.Extension = key;
        s.Multiselect = multi;
        for (const App& a : apps) s.Applications.Append(a);
        sections.Append(s);
    };
    const App viewer = Make_app("/usr/bin/view", "%1", true);
    section("jpg", false, {viewer});
    section("png", false, {Make_app("/usr/bin/old", "", true)});  // gets it, loses its default
    section("gif", false, {Make_app("/usr/bin/view", "%1", false, "")});  // already holds it
    section("png", true, {Make_app("/usr/bin/old")});             // multiselect: left alone
    section("txt", false, {Make_app("/usr/bin/old")});            // other colour
    EXPECT_TRUE(kx_assoc::Apply_to_color_group(sections, 0, viewer, "jpg", colors));
    EXPECT_EQ(sections.Count(), 5);  // never a new section
    const auto summary = [&](int64_t i) {
        std::string s;
        for (const App& a : sections.Get(i).Applications)
            s += std::string(a.Program.View()) + (a.Is_default ? "*" : "") + " ";
        return s;
    };
    EXPECT_EQ(summary(0), "/usr/bin/view* ");
    EXPECT_EQ(summary(1), "/usr/bin/old /usr/bin/view* ");
    EXPECT_EQ(summary(2), "/usr/bin/view ");
    EXPECT_EQ(summary(3), "/usr/bin/old ");
    EXPECT_EQ(summary(4), "/usr/bin/old ");
    // An extension in no group shares with nothing.
    EXPECT_FALSE(kx_assoc::Apply_to_color_group(sections, 4, viewer, "bmp", colors));
}

}  // namespace
