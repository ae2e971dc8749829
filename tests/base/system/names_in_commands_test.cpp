// Names in commands: which values go into command text as they are, and
// which place each placeholder gets by where it stands.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "base/system/names_in_commands.h"
#include "tests/common/temp_dir.h"

namespace {

// Two lists hold the border from both sides. A value is plain when it can stand in command text
// without quoting, so a mark newly let in must also be harmless to every reader the table test
// below covers.
TEST(Names_in_commands, Plain_names_are_letters_digits_and_a_few_marks_of_any_script) {
    // The dash passes in the middle of "a-b_c.d" while a leading one fails below, so position
    // counts as well as the character. The empty string passes too: a caller that needs a real
    // name has to test for that itself. In the last script sample the middle character is a
    // combining vowel sign, a mark and not a letter, so a check for letters alone would reject it.
    for (const char* plain : {"a-b_c.d", "/x,y=z:p/q+r", "\xc3\x9cn\xc3\xaf", "\xe6\x97\xa5\xe6\x9c\xac.txt",
                              "\xe0\xa4\xa6\xe0\xa5\x87\xe0\xa4\xb5", ""})  // Ünï, 日本, देव (with a vowel sign)
        EXPECT_TRUE(kx_command::Is_plain_name(plain)) << plain;
    // The high bytes show that the text must be valid UTF-8, not merely non-ASCII. \xc0\xaf is an
    // overlong form of "/", \xed\xa0\x80 encodes the surrogate U+D800, and \xe6\x97 is the first
    // two bytes of a three-byte character. \xc2\xa0 is well formed (U+00A0) and still fails, since
    // it is a blank. "-n" fails only for its first character, which would make it an option.
    for (const char* code : {"-n", "a b", "$(x)", "a;b", "q'u", "q\"u", "`x`", "new\nline", "%f", "a\\b", "*", "?",
                             "~x", "a&&b", "a|b", "a>b", "a\tb", "bad\xff", "\xc0\xaf", "\xed\xa0\x80", "\xe6\x97",
                             "\xc2\xa0", "a@b", "${IFS}", "#{x}", "[x]", "{x}"})  // cut short, a no-break space; Perl's @, Ruby's #{}, Tcl's []
        EXPECT_FALSE(kx_command::Is_plain_name(code)) << code;
}

// Runs the two steps the cases depend on: Split_template cuts the parameters into words, then
// Place_names puts the values into them. The result holds either the finished arguments or a
// refusal with the value or word that caused it.
kx_command::Placed_names Place(const std::string& program, const std::string& parameters,
                               const std::vector<std::string>& paths, const std::string& f) {
    // Only 1, f and d get an entry. Some cases also write %e, which has none here, just to have a
    // code standing in an option word.
    kx_command::Command_syntax s;
    s.once = '1';
    // The code for the paths, and the one whose list can hold several values. Glued to text it
    // repeats the whole word for each path: "--in=%1" with the two default paths gives "--in=/d/a
    // b" and "--in=/d/-c".
    s.codes['1'] = {paths, true, false};
    s.codes['f'] = {{f}, false, false};
    // The one entry that sets the last flag. The cases show its value going where other values are
    // refused: '-t %d' becomes "-t 2026-03-04", while "-t %f" with "-n" is turned down.
    s.codes['d'] = {{"2026-03-04"}, false, true};
    // A template without "%1" gets the paths appended.
    return kx_command::Place_names(program, kx_command::Split_template(parameters), s,
                                   parameters.find("%1") == std::string::npos ? paths : std::vector<std::string>(), true);
}

// The script prefix that takes `n` values off the parameters.
std::string Takes(int n) {
    // Builds the expected text by hand, so a change of the prefix in Place_names must be made here
    // as well. Takes(2) gives kx_name_1="${1}" kx_name_2="${2}" on one line and shift 2 on the
    // next. The braces matter from ten values up, where $10 would be read as $1 followed by a 0.
    std::string s;
    // A blank follows each assignment but the last, which ends the line, so that shift stands as a
    // command of its own.
    for (int k = 1; k <= n; ++k)
        s += "kx_name_" + std::to_string(k) + "=\"${" + std::to_string(k) + "}\"" + (k < n ? " " : "\n");
    // The shift comes after the assignments because it discards the positions they read. Once the
    // values are gone, the script's own "$@" and $1 mean what the template's author wrote.
    return s + "shift " + std::to_string(n) + "\n";
}

// Each row is one template with its full argument list, or an empty list for a refusal. Both
// default paths are unfit as plain names, one for its blank and one for its leading dash, and a
// template without %1 gets them appended. So a row that wants to see plain names let through must
// also bring plain paths, as the last two do; otherwise the appended paths alone could cause the
// refusal.
TEST(Names_in_commands, Each_placeholder_is_placed_by_where_it_stands) {
    // The members from f on are filled by position in the rows, so a new one belongs at the end,
    // with a default.
    struct Case {
        const char* name;
        const char* program;
        std::string parameters;
        const char* f;
        std::vector<std::string> expected;  // empty: refused
        // Used when a row stops after its expected list. A row that names its own paths has to
        // give the expected list first, even as {} for a refusal.
        std::vector<std::string> paths = {"/d/a b", "/d/-c"};
    };
    // What 'x %1' turns into for two paths: the script holds only quoted variables and the paths
    // travel as arguments behind it. A word for $0 has to stand between them, or the first path
    // would be taken as $0. Where the template gives none, the shell's own name fills the place,
    // as in "sh", "/d/a b", "/d/-c".
    const std::string x2 = Takes(2) + "x \"${kx_name_1}\" \"${kx_name_2}\"";
    // Trace of sh -c 'x "$@" %1' _ extra: the paths go in right after "_", so they are $1 and $2
    // and "extra" is $3. The prefix stores both and shifts by 2, after which "extra" is $1 and all
    // that "$@" holds. For sed, the name "a,ew" put into s,x,%f, gives s,x,a,ew, where the name's
    // comma closes the replacement and the rest is read as flags; "a.b" in the same place stays
    // data.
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
        {"a relative program, which starts where it is not looked at", "env", "./x -c %f", "a b", {}},
        {"an interpreter's code option in a group", "python3", "-ic %f", "a b", {}},
        {"perl's -M is code", "perl", "-M%f -e 1", "strict;x", {}},
        // A plain name is code of its own outside the quotes of an interpreter's program.
        {"a plain name as perl's whole program", "perl", "-e %f", "system+q:touch:,q:x:", {}},
        {"a plain name outside the quotes of perl's program", "perl", "-e 'print 1, %f'", "system+q:x:", {}},
        {"a quote escaped before it", "python3", "-c \"x = '\\\\'' + %f\"", "a", {}},
        {"a plain name inside them", "perl", "-le 'print \"%f\", q(%d)'", "a.b",
         {"-le", "print \"a.b\", q(2026-03-04)", "/d/a b", "/d/-c"}},
        {"php's -R is code", "php", "-R %f", "a b", {}},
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
        {"bash's prompt expansion reads a value again", "bash", "-c 'f=%1; echo \"${f@P}\"'", "f", {}},
        {"zsh's (e) flag reads a value again", "zsh", "-c 'f=%1; echo ${(e)f}'", "f", {}},
        {"zsh's ~ makes a value a pattern with qualifiers", "zsh", "-c 'f=%1; ls $~f'", "f", {}},
        {"GLOB_SUBST makes every value a pattern", "zsh", "-c 'setopt GLOB_SUBST; f=%1; ls $f'", "f", {}},
        {"... also set on zsh's command line", "zsh", "-o glob_subst -c 'f=%1; ls $f'", "f", {}},
        {"... or as its long option", "zsh", "--globsubst -c 'f=%1; ls $f'", "f", {}},
        {"mapfile's callback is code", "bash", "-c 'mapfile -C %f x'", "a b", {}},
        {"a backslash before a placeholder turns the quoting after it", "sh", "-c 'f=%f; : \\%1 \"; sh -c \"$f\"; '",
         "a;b", {}},
        // A start file or a prompt a shell reads, set in front of it.
        {"env's BASH_ENV", "env", "BASH_ENV=%f bash -c :", "$(x)", {}},
        {"sudo's PS4", "sudo", "PS4=%f bash -xc :", "$(x)", {}},
        {"a setting no shell runs", "env", "X=%f bash -c :", "$(x)",
         {"X=$(x)", "bash", "-c", ":", "bash", "/d/a b", "/d/-c"}},
        {"busybox hush is a shell", "busybox", "hush -c 'x %1'", "f",
         {"hush", "-c", x2, "hush", "/d/a b", "/d/-c"}},
        {"a substitution's own words in the script", "sh", "-c 'x \"$(basename \"%f\")\" %1.bak'", "a b",
         {"-c", Takes(3) + "x \"$(basename \"${kx_name_1}\")\" \"${kx_name_2}\" \"${kx_name_3}\".bak", "sh", "a b",
          "/d/a b", "/d/-c"}},
        {"zsh's --emulate takes a word", "zsh", "--emulate sh -c %f", "a b",
         {"--emulate", "sh", "-c", Takes(1) + "\"${kx_name_1}\"", "zsh", "a b", "/d/a b", "/d/-c"}},
        // Shells under the other names they are installed as.
        {"zsh's versioned name", "zsh5", "-c 'x %1'", "f", {"-c", x2, "zsh5", "/d/a b", "/d/-c"}},
        {"a restricted ksh93", "rksh93", "-c 'x %1'", "f", {"-c", x2, "rksh93", "/d/a b", "/d/-c"}},
        {"a static mksh reads +c as mksh does", "mksh-static", "+c 'x %1'", "f", {}},
        {"rsh is a remote shell, not sh", "rsh", "host -c 'x %1'", "f", {}},
        // Programs that hand their words to a shell.
        {"parallel", "parallel", "rec %1 ::: x", "f", {}},
        {"autossh", "autossh", "-M 0 host cat %1", "f", {}},
        {"mosh", "mosh", "host -- cat %1", "f", {}},
        {"dbclient", "dbclient", "host cat %1", "f", {}},
        {"systemd-run expands $NAME in its command", "systemd-run", "--user rec %1", "f", {}},
        {"systemd-run told not to expand", "systemd-run", "--user -p Nice=5 --expand-environment=no rec %1", "f",
         {"--user", "-p", "Nice=5", "--expand-environment=no", "rec", "/d/a b", "/d/-c"}},
        // sed's and awk's scripts are code; their files take any name, but
        // a name may not start a word that sed (which reads options
        // anywhere) would take for an option.
        {"sed's script", "sed", "-n 1i%f %1", "a\n1e x", {}},
        {"sed -e's script", "sed", "-n -e 1i%f %1", "a b", {}},
        {"sed's files", "sed", "-i.bak -n -E p %1", "f", {"-i.bak", "-n", "-E", "p", "/d/a b", "/d/-c"}},
        {"sed with the files appended", "sed", "--expression=p", "f", {"--expression=p", "/d/a b", "/d/-c"}},
        {"a name as sed's option", "sed", "-n p %f", "--expression=1e x", {}},
        // A plain name still ends sed's command where it holds the mark
        // that ends it, or is the command where nothing else is.
        {"a name holding the delimiter of sed's s", "sed", "-i 's,x,%f,' /c", "a,ew", {}},
        {"a plain name without the script's marks", "sed", "-i 's,x,%f,' /c", "a.b", {"-i", "s,x,a.b,", "/c", "/d/a b", "/d/-c"}},
        {"a name as sed's whole script", "sed", "-n %f /c", "ereboot", {}},
        {"sed given no script takes the first name for it", "sed", "-n", "f", {}, {"/tmp/ereboot"}},
        {"a name as the script of sed's option", "sed", "--expression=%f", "ereboot", {}, {"/d/ab"}},
        {"a name after sed's --", "sed", "-n p -- %f", "-e", {"-n", "p", "--", "-e", "/d/a b", "/d/-c"}},
        {"awk's program", "awk", "{print}#%f /dev/null", "a b", {}},
        {"awk's program in --source", "gawk", "--source=%f", "a b", {}},
        {"awk's files and assignments", "awk", "-F : -f prog.awk v=%f %1", "a b",
         {"-F", ":", "-f", "prog.awk", "v=a b", "/d/a b", "/d/-c"}},
        // Terminals that start their program with its words as they are, and
        // those that join or read them again.
        {"kitty starts its first other word", "kitty", "--title T -o a=b vim %1", "a b",
         {"--title", "T", "-o", "a=b", "vim", "/d/a b", "/d/-c"}},
        {"foot likewise", "foot", "-T t -D / vim %1", "a b", {"-T", "t", "-D", "/", "vim", "/d/a b", "/d/-c"}},
        {"kitty's own kitten", "kitty", "+kitten x %1", "f", {}},
        {"kitty's runpy is Python", "kitty", "runpy %f", "a b", {}},
        {"kitty's remote control", "kitty", "@ send-text %f", "a b", {}},
        {"a program named like kitty's commands after its options", "kitty", "-1 runpy %1", "f",
         {"-1", "runpy", "/d/a b", "/d/-c"}},
        {"wezterm start --", "wezterm", "start --cwd / -- vim %1", "f",
         {"start", "--cwd", "/", "--", "vim", "/d/a b", "/d/-c"}},
        {"wezterm's other forms", "wezterm", "start vim %1", "f", {}},
        {"alacritty's --command", "alacritty", "--command vim %1", "f", {"--command", "vim", "/d/a b", "/d/-c"}},
        {"terminator joins its words", "terminator", "-x x %1", "f", {}},
        {"tilix reads them again", "tilix", "-x x %1", "f", {}},
        // A line break beside other text may start a line of its own.
        {"a line break glued to text", "x", "--in=%f", "a\nb", {}},
        {"a control character glued to text", "x", "%f.bak", "a\x1b", {}},
        {"a line break as a whole argument", "x", "%f", "a\nb", {"a\nb", "/d/a b", "/d/-c"}},
        // ... and plain names still go in.
        {"plain names after a word we can't follow", "nice", "--bogus sh -c 'x %f' %f", "ab",
         {"--bogus", "sh", "-c", "x ab", "ab", "/d/ab"}, {"/d/ab"}},
        {"plain names after a terminal's flag", "xterm", "-e %f", "ab", {"-e", "ab", "/d/ab"}, {"/d/ab"}},
    };
    // The checks inside are EXPECTs, so one failing row doesn't hide the rows after it.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Place takes the paths before the value of %f, while a row lists them the other way
        // round.
        const kx_command::Placed_names p = Place(c.program, c.parameters, c.paths, c.f);
        // An empty list can mean refusal without doubt because every row passes at least one path,
        // so an accepted row always has an argument to show.
        if (c.expected.empty()) {
            EXPECT_TRUE(p.Refused());
            // A refusal must also say what it was about: at least one of the two texts has to be
            // filled, and which one is left open.
            EXPECT_FALSE(p.refused_value.empty() && p.refused_word.empty());
        } else {
            EXPECT_FALSE(p.Refused()) << p.refused_value;
            // Compares the whole list, so a word that is missing, doubled or out of order fails as
            // well as a wrongly quoted one.
            EXPECT_EQ(p.arguments, c.expected);
        }
    }
}

// A program is read as what its word leads to along PATH and its links:
// x-terminal-emulator as the terminal it is, a link to a shell as that
// shell, busybox as the applet it was started as; a file we don't know
// behind a name we do know keeps the known name's reading.
TEST(Names_in_commands, Programs_are_read_as_what_their_word_leads_to) {
    const Temp_dir dir;
    // Writes a script, makes it executable and returns its path. The mode matters because a search
    // along PATH looks for files that can be run. The name may include a directory, which lets the
    // file be called just "terminator" while the link to it has another name.
    const auto program = [&](const std::string& name) {
        const std::string path = dir.Write(name, "#!/bin/sh\n");
        chmod(path.c_str(), 0755);
        return path;
    };
    // The two directories are named for what their terminal does with the words after -e:
    // terminator joins them into one line, xterm keeps them apart.
    const std::string joins = dir / "joins";
    const std::string keeps = dir / "keeps";
    std::filesystem::create_directories(joins);
    std::filesystem::create_directories(keeps);
    // Each PATH holds an x-terminal-emulator of its own, as the alternatives do.
    symlink(program("terminator-bin/terminator").c_str(), (joins + "/x-terminal-emulator").c_str());
    // Same link name as in the other directory, so only the order of PATH decides which terminal
    // the word means.
    symlink(program("xterm-bin/xterm").c_str(), (keeps + "/x-terminal-emulator").c_str());
    // symlink doesn't check its target. On a machine without /bin/dash the link leads nowhere, and
    // the row for my-shell then tests something else.
    symlink("/bin/dash", (keeps + "/my-shell").c_str());
    // busybox picks its applet by the name it is started under, so here the link's name carries
    // the meaning and the target's name doesn't. With this directory first in PATH the link also
    // hides the system's own sh.
    symlink("/usr/bin/busybox", (keeps + "/sh").c_str());
    // The opposite case: the target's name, ssh-9.9, is the unknown one, and the row expects the
    // reading that belongs to ssh.
    symlink(program("ssh-9.9").c_str(), (keeps + "/ssh").c_str());
    // Copied into a string because the setenv calls below may invalidate the pointer getenv
    // returns. PATH has to be set, since a string can't be built from a null pointer.
    const std::string old_path = getenv("PATH");
    struct Case {
        const char* name;
        // A reference to joins or keeps above, which outlive the table.
        const std::string& path;
        const char* program;
        std::string parameters;
        // True when names that aren't plain are accepted. Both paths used below are of that kind,
        // one with a blank and one with $(x).
        bool any_name;
    };
    // The first two rows have the same program and parameters and opposite results, so the
    // difference can come only from where the link leads. The last row checks that the lookup is
    // also done for a program named after a wrapper, not just for the first word.
    const Case cases[] = {
        {"x-terminal-emulator is terminator", joins, "x-terminal-emulator", "-e x %1", false},
        {"x-terminal-emulator is xterm", keeps, "x-terminal-emulator", "-e x %1", true},
        {"a link to dash", keeps, "my-shell", "-c 'x %1'", true},
        {"busybox started as sh", keeps, "sh", "-c 'x %1'", true},
        {"ssh behind a name we know", keeps, "ssh", "host x %1", false},
        {"a terminal's link after a wrapper", joins, "env", "x-terminal-emulator -e x %1", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The row's directory goes in front so that its links win, and the old value stays behind
        // it so that programs such as env are still found. Starting from old_path each time keeps
        // the directories of earlier rows out.
        setenv("PATH", (c.path + ":" + old_path).c_str(), 1);
        const kx_command::Placed_names p = Place(c.program, c.parameters, {"/d/a b", "/d/$(x)"}, "f");
        // The two sides are opposites: a row that accepts any name must not be refused.
        EXPECT_EQ(p.Refused(), !c.any_name) << p.refused_value;
    }
    // The environment belongs to the whole process, so without this later tests would run with the
    // last row's directory in front.
    setenv("PATH", old_path.c_str(), 1);
    // Kestrel's own terminal: the words after xterm's -e are the program's, terminator's are one line.
    EXPECT_TRUE(kx_command::Terminal_keeps_words(keeps + "/x-terminal-emulator", "-e", false));
    // Given by full path, so the answer comes from the link itself and doesn't depend on PATH,
    // which is already restored.
    EXPECT_FALSE(kx_command::Terminal_keeps_words(joins + "/x-terminal-emulator", "-e", false));
    EXPECT_FALSE(kx_command::Terminal_keeps_words("tilix", "-x", false));
    // The flag is part of the question: the terminals here are asked about -e, -x or --, whichever
    // introduces the command.
    EXPECT_TRUE(kx_command::Terminal_keeps_words("gnome-terminal", "--", false));
}

}  // namespace
