// Names in commands: which values go into command text as they are, and
// which place each placeholder gets by where it stands.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/system/names_in_commands.h"

namespace {

TEST(Names_in_commands, Plain_names_are_letters_digits_and_a_few_marks_of_any_script) {
    for (const char* plain : {"a-b_c.d", "/x,y=z@h:p/q+r", "\xc3\x9cn\xc3\xaf", "\xe6\x97\xa5\xe6\x9c\xac.txt",
                              "\xe0\xa4\xa6\xe0\xa5\x87\xe0\xa4\xb5", ""})  // Ünï, 日本, देव (with a vowel sign)
        EXPECT_TRUE(kx_command::Is_plain_name(plain)) << plain;
    for (const char* code : {"-n", "a b", "$(x)", "a;b", "q'u", "q\"u", "`x`", "new\nline", "%f", "a\\b", "*", "?",
                             "~x", "a&&b", "a|b", "a>b", "a\tb", "bad\xff", "\xc0\xaf", "\xed\xa0\x80", "\xe6\x97",
                             "\xc2\xa0"})  // the last three: cut short, a no-break space
        EXPECT_FALSE(kx_command::Is_plain_name(code)) << code;
}

kx_command::Placed_names Place(const std::string& program, const std::string& parameters,
                               const std::vector<std::string>& paths, const std::string& f) {
    kx_command::Command_syntax s;
    s.once = '1';
    s.codes['1'] = {paths, true, false};
    s.codes['f'] = {{f}, false, false};
    s.codes['d'] = {{"2026-03-04"}, false, true};
    return kx_command::Place_names(program, kx_command::Split_template(parameters), s, {});
}

TEST(Names_in_commands, Each_placeholder_is_placed_by_where_it_stands) {
    struct Case {
        const char* name;
        const char* program;
        const char* parameters;
        const char* f;
        std::vector<std::string> expected;  // empty: refused
    };
    const std::vector<std::string> paths{"/d/a b", "/d/-c"};
    const Case cases[] = {
        {"whole, also in quotes", "x", "%f \"%1\"", "-n", {"-n", "/d/a b", "/d/-c"}},
        {"glued: exact bytes, once per path", "x", "--in=%1 %f.bak", "$(y)", {"--in=/d/a b", "--in=/d/-c", "$(y).bak"}},
        {"quoted text of another program: a name with a blank", "x", "'cat %1'", "f", {}},
        {"quoted text of another program: a leading -", "x", "\"-t %f\" %1", "-n", {}},
        {"quoted text of another program: a date is ours", "x", "'-t %d' %1", "-n", {"-t 2026-03-04", "/d/a b", "/d/-c"}},
        {"a shell behind sudo's user is not known", "sudo", "-u bob sh -c 'x %1'", "f", {}},
        {"a shell after env's own text is not known", "env", "-S 'sh -c x' %f 'y %1'", "f", {}},
        {"a shell after wrappers' options", "timeout", "5 nice -n 2 sh -ec 'x %1'", "f",
         {"5", "nice", "-n", "2", "sh", "-ec", "x \"${1}\" \"${2}\"", "sh", "/d/a b", "/d/-c"}},
        {"a wrapper's option with a word of its own is not read", "timeout", "-s KILL 5 sh -c 'x %1'", "f", {}},
        {"sh -o takes a word: the script is after it", "sh", "-o c 'x %f'", "-n", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const kx_command::Placed_names p = Place(c.program, c.parameters, paths, c.f);
        if (c.expected.empty()) {
            EXPECT_TRUE(p.Refused());
            EXPECT_FALSE(p.refused_value.empty() && p.refused_word.empty());
        } else {
            EXPECT_FALSE(p.Refused()) << p.refused_value;
            EXPECT_EQ(p.arguments, c.expected);
        }
    }
}

}  // namespace
