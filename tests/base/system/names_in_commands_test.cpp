// Names in commands: which values go into command text as they are, and
// which place each placeholder gets by where it stands.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/system/names_in_commands.h"

namespace {

TEST(Names_in_commands, Plain_names_are_letters_digits_and_a_few_marks_of_any_script) {
    for (const char* plain : {"a-b_c.d", "/x,y=z:p/q+r", "\xc3\x9cn\xc3\xaf", "\xe6\x97\xa5\xe6\x9c\xac.txt",
                              "\xe0\xa4\xa6\xe0\xa5\x87\xe0\xa4\xb5", ""})  // Ünï, 日本, देव (with a vowel sign)
        EXPECT_TRUE(kx_command::Is_plain_name(plain)) << plain;
    for (const char* code : {"-n", "a b", "$(x)", "a;b", "q'u", "q\"u", "`x`", "new\nline", "%f", "a\\b", "*", "?",
                             "~x", "a&&b", "a|b", "a>b", "a\tb", "bad\xff", "\xc0\xaf", "\xed\xa0\x80", "\xe6\x97",
                             "\xc2\xa0", "a@b", "${IFS}", "#{x}", "[x]", "{x}"})  // cut short, a no-break space; Perl's @, Ruby's #{}, Tcl's []
        EXPECT_FALSE(kx_command::Is_plain_name(code)) << code;
}

kx_command::Placed_names Place(const std::string& program, const std::string& parameters,
                               const std::vector<std::string>& paths, const std::string& f) {
    kx_command::Command_syntax s;
    s.once = '1';
    s.codes['1'] = {paths, true, false};
    s.codes['f'] = {{f}, false, false};
    s.codes['d'] = {{"2026-03-04"}, false, true};
    // A template without "%1" gets the paths appended.
    return kx_command::Place_names(program, kx_command::Split_template(parameters), s,
                                   parameters.find("%1") == std::string::npos ? paths : std::vector<std::string>(), true);
}

// The script prefix that takes `n` values off the parameters.
std::string Takes(int n) {
    std::string s;
    for (int k = 1; k <= n; ++k)
        s += "kx_name_" + std::to_string(k) + "=\"${" + std::to_string(k) + "}\"" + (k < n ? " " : "\n");
    return s + "shift " + std::to_string(n) + "\n";
}

TEST(Names_in_commands, Each_placeholder_is_placed_by_where_it_stands) {
    struct Case {
        const char* name;
        const char* program;
        std::string parameters;
        const char* f;
        std::vector<std::string> expected;  // empty: refused
        std::vector<std::string> paths = {"/d/a b", "/d/-c"};
    };
    const std::string x2 = Takes(2) + "x \"${kx_name_1}\" \"${kx_name_2}\"";
    const Case cases[] = {
        {"whole, also in quotes", "x", "%f \"%1\"", "-n", {"-n", "/d/a b", "/d/-c"}},
        {"glued: exact bytes, once per path", "x", "--in=%1 %f.bak", "$(y)", {"--in=/d/a b", "--in=/d/-c", "$(y).bak"}},
        {"quoted text of another program: a name with a blank", "x", "'cat %1'", "f", {}},
        {"quoted text of another program: a leading -", "x", "\"-t %f\" %1", "-n", {}},
        {"quoted text of another program: a date is ours", "x", "'-t %d' %1", "-n", {"-t 2026-03-04", "/d/a b", "/d/-c"}},
        {"a shell after wrappers' options", "timeout", "5 nice -n 2 sh -ec 'x %1'", "f",
         {"5", "nice", "-n", "2", "sh", "-ec", x2, "sh", "/d/a b", "/d/-c"}},
        {"wrappers' options with values", "sudo", "-u bob -g g timeout -s KILL -k 1 5 env -u A -C / stdbuf -o L "
                                                  "ionice -c 2 -n 7 chrt -f 10 nice -n 2 busybox sh -c 'x %1'", "f",
         {"-u", "bob", "-g", "g", "timeout", "-s", "KILL", "-k", "1", "5", "env", "-u", "A", "-C", "/", "stdbuf", "-o",
          "L", "ionice", "-c", "2", "-n", "7", "chrt", "-f", "10", "nice", "-n", "2", "busybox", "sh", "-c", x2, "sh",
          "/d/a b", "/d/-c"}},
        {"+c is -c", "sh", "+xc 'x %1'", "f", {"+xc", x2, "sh", "/d/a b", "/d/-c"}},
        {"our values never reach \"$@\"", "sh", "-c 'x \"$@\" %1' _ extra", "f",
         {"-c", Takes(2) + "x \"$@\" \"${kx_name_1}\" \"${kx_name_2}\"", "_", "/d/a b", "/d/-c", "extra"}},
        {"a whole placeholder as the script names the parameters", "sh", "-c %1", "f",
         {"-c", Takes(2) + "\"${kx_name_1}\" \"${kx_name_2}\"", "sh", "/d/a b", "/d/-c"}},
        // Words the reading can't follow: what comes after takes plain names only.
        {"a wrapper's option we don't know", "nice", "--bogus sh -c 'x %f'", "a b", {}},
        {"an option word holding a code", "sh", "-c%e 'x %f'", "a b", {}},
        {"an option group holding a code", "sh", "-x%e -c 'x %f'", "a b", {}},
        {"a program that is a name", "env", "%f -c %1", "sh", {}},
        {"a wrapper's program missing, the names appended", "sudo", "-u bob", "f", {}},
        {"env -S", "env", "-S 'sh -c' %f", "a b", {}},
        {"ksh's +c is not -c", "ksh", "+c %f", "a b", {}},
        {"mksh's +c is not -c", "mksh", "+c 'x %1'", "f", {}},
        {"sudo -s hands its words to a shell", "sudo", "-s %f", "a b", {}},
        {"flock -c", "flock", "/l -c %f", "a b", {}},
        {"script -c", "script", "-q -c %f /dev/null", "a b", {}},
        {"a terminal's lone program word", "xterm", "-e %f", "a b", {}},
        {"a terminal with the names appended", "xterm", "-e", "f", {}},
        {"a terminal's own words", "xterm", "-T %f -e x %1", "a b", {}},
        {"an interpreter's code", "python3", "-c %f", "a b", {}},
        {"$'...' quoting", "bash", "-c \"x $'it\\'s' %1\"", "f", {}},
        {"a here-document", "bash", "-c 'cat <<E\n%f\nE'", "a b", {}},
        {"arithmetic reads a value as code", "bash", "-c 'echo $((%f + 1))'", "a[$(x)]", {}},
        {"eval reads a value as code", "sh", "-c 'eval \"x %f\"'", "a b", {}},
        {"sh -o takes a word: the script is after it", "sh", "-o c 'x %f'", "-n", {}},
        {"ksh's lone -o leaves -c be", "ksh", "-o -c %1", "f", {}},
        {"zsh's -s beside -c moves $0", "zsh", "-c -s 'x %f' _", "a b", {}},
        {"a shell behind a program we don't know", "strace", "-f sh -c %f", "a b", {}},
        {"an interpreter's code option in a group", "python3", "-ic %f", "a b", {}},
        {"a shell inside the script", "sh", "-c \"cd /; sh -c 'x %1'\"", "f", {}},
        {"an escaped blank beside a name in the script", "sh", "-c 'sh -c x\\ %f'", "a;b", {}},
        {"quoted text with a blank in the script", "sh", "-c 'x \"-t %f\"'", "a b", {}},
        {"trap reads its word as code", "bash", "-c 'trap %f EXIT'", "a b", {}},
        {"a shell named by an expansion", "sh", "-c '$SHELL -c %1'", "f", {}},
        {"a shell in a subshell", "sh", "-c '(sh -c %1)'", "f", {}},
        {"a value kept in a variable for a later shell", "sh", "-c 'x=%1; sh -c \"$x\"'", "f", {}},
        {"a prompt's text is run", "bash", "-c 'PS4=%1; set -x; :'", "f", {}},
        {"a quote in a comment", "bash", "-c \"# it's\nx %1\"", "f", {}},
        {"source reads what a substitution gives", "bash", "-c 'source <(echo x %1)'", "f", {}},
        {"a name inside ${...}", "bash", "-c 'x ${v:%f}'", "a b", {}},
        {"a name as an array's subscript", "bash", "-c 'a[%f]=1'", "a b", {}},
        {"$[...] is arithmetic", "bash", "-c 'x $[%f]'", "a b", {}},
        {"a subscript with a substitution, read as a number", "mksh", "-c 'test %f -eq 1'", "a[$(x)]", {}},
        {"busybox hush is a shell", "busybox", "hush -c 'x %1'", "f",
         {"hush", "-c", x2, "hush", "/d/a b", "/d/-c"}},
        {"a substitution's own words in the script", "sh", "-c 'x \"$(basename \"%f\")\" %1.bak'", "a b",
         {"-c", Takes(3) + "x \"$(basename \"${kx_name_1}\")\" \"${kx_name_2}\" \"${kx_name_3}\".bak", "sh", "a b",
          "/d/a b", "/d/-c"}},
        {"zsh's --emulate takes a word", "zsh", "--emulate sh -c %f", "a b",
         {"--emulate", "sh", "-c", Takes(1) + "\"${kx_name_1}\"", "zsh", "a b", "/d/a b", "/d/-c"}},
        // ... and plain names still go in.
        {"plain names after a word we can't follow", "nice", "--bogus sh -c 'x %f' %f", "ab",
         {"--bogus", "sh", "-c", "x ab", "ab", "/d/ab"}, {"/d/ab"}},
        {"plain names after a terminal's flag", "xterm", "-e %f", "ab", {"-e", "ab", "/d/ab"}, {"/d/ab"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const kx_command::Placed_names p = Place(c.program, c.parameters, c.paths, c.f);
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
