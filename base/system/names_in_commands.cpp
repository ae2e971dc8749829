#include "base/system/names_in_commands.h"

#include <QChar>

#include <cctype>
#include <cstdint>
#include <functional>

#include "base/system/program_identity.h"

namespace kx_command {

namespace {

bool Is_word_gap(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::string_view Program_name(std::string_view program) { return program.substr(program.rfind('/') + 1); }

using Names = std::vector<std::string_view>;

bool Named_one_of(std::string_view name, const Names& names) {
    for (std::string_view n : names)
        if (name == n) return true;
    return false;
}

bool Has_percent_sign(std::string_view word) { return word.find('%') != std::string_view::npos; }

// Variables whose text a shell runs: its start files (BASH_ENV is expanded
// as it is read) and its prompts.
bool Shell_runs_variable(std::string_view name) {
    return Named_one_of(name, {"PS0", "PS1", "PS2", "PS3", "PS4", "PROMPT_COMMAND", "PROMPT", "PROMPT2", "PROMPT3",
                               "PROMPT4", "RPROMPT", "RPROMPT2", "RPS1", "RPS2", "ENV", "BASH_ENV", "ZDOTDIR"});
}

// zsh's GLOB_SUBST, as its option names are written (any case, "_" or "-"
// anywhere): every value becomes a pattern whose qualifier "(e:...:)" runs.
bool Is_glob_subst(std::string_view word) {
    std::string option;
    for (const char c : word)
        if (c != '_' && c != '-') option += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return option == "globsubst";
}

// Shells whose "-c" script reads positional parameters as "${1}", and how
// each reads its options.
struct Shell_kind {
    std::string_view value_letters;  // options that take the next word ("-o NAME")
    bool plus_c;                     // "+c" is "-c"
    bool long_options;               // "--name" options without a value (zsh's; "--emulate" takes one)
};
const Shell_kind* Shell_named(std::string_view name) {
    static const Shell_kind posix{"o", true, false}, bash{"oO", true, false}, zsh{"o", true, true},
        ksh93{"oR", false, false}, mksh{"oT", false, false}, other{"o", false, false};
    if (Named_one_of(name, {"sh", "dash", "ash"})) return &posix;
    if (Named_one_of(name, {"bash", "rbash"})) return &bash;
    if (name == "zsh") return &zsh;
    if (Named_one_of(name, {"ksh", "ksh93"})) return &ksh93;
    if (Named_one_of(name, {"mksh", "lksh", "pdksh"})) return &mksh;
    if (Named_one_of(name, {"yash", "posh", "hush"})) return &other;
    return nullptr;
}
// A shell also under the other names it is installed as: restricted
// ("rzsh", "rksh93", "rmksh"), static ("mksh-static") or versioned ("zsh5").
const Shell_kind* Known_shell(std::string_view name) {
    if (const Shell_kind* k = Shell_named(name)) return k;
    if (name.ends_with("-static")) name.remove_suffix(7);
    while (!name.empty() && ((name.back() >= '0' && name.back() <= '9') || name.back() == '.')) name.remove_suffix(1);
    if (const Shell_kind* k = Shell_named(name)) return k;
    // "rsh" is a remote shell, not a restricted sh.
    if (name.starts_with('r') && Named_one_of(name.substr(1), {"bash", "zsh", "ksh", "mksh", "lksh"}))
        return Shell_named(name.substr(1));
    return nullptr;
}

// bash's long options; "--rcfile" and "--init-file" take a file.
bool Bash_long_option(std::string_view w, bool& value) {
    value = w == "--rcfile" || w == "--init-file";
    return value || Named_one_of(w, {"--norc", "--noprofile", "--login", "--posix", "--restricted", "--verbose",
                                     "--noediting", "--debugger", "--dump-strings", "--dump-po-strings", "--help",
                                     "--version", "--pretty-print"});
}

// How a program that starts another program reads its own options:
// letters on their own, letters that take a value (the rest of the word or
// the next word), long options on their own or with a value ("--x=v" or
// "--x v"). `operands`: words before the program (timeout's duration).
struct Wrapper_kind {
    std::string_view flags;
    std::string_view value_letters;
    Names long_flags;
    Names long_values;
    bool settings = false;        // "NAME=VALUE" words before the program
    bool dash_alone = false;      // "-" is an option (env's "-i")
    int operands = 0;             // words before the program (timeout's duration)
    bool number_operand = false;  // an optional number before the program (chrt's priority)
    bool number_options = false;  // "-5" (nice's old form)
};

// Each reads its options up to its first other word, as getopt's "+" does.
const Wrapper_kind* Known_wrapper(std::string_view name) {
    static const Wrapper_kind env{.flags = "i0v",
                                  .value_letters = "uC",
                                  .long_flags = {"--ignore-environment", "--null", "--debug", "--ignore-signal",
                                                 "--default-signal", "--block-signal", "--list-signal-handling"},
                                  .long_values = {"--unset", "--chdir"},
                                  .settings = true,
                                  .dash_alone = true};
    static const Wrapper_kind nice{.value_letters = "n", .long_values = {"--adjustment"}, .number_options = true};
    static const Wrapper_kind nohup{};
    static const Wrapper_kind setsid{.flags = "cfw", .long_flags = {"--ctty", "--fork", "--wait"}};
    static const Wrapper_kind ionice{
        .flags = "t", .value_letters = "cn", .long_flags = {"--ignore"}, .long_values = {"--class", "--classdata"}};
    static const Wrapper_kind stdbuf{.value_letters = "ioe", .long_values = {"--input", "--output", "--error"}};
    static const Wrapper_kind timeout{.flags = "v",
                                      .value_letters = "sk",
                                      .long_flags = {"--preserve-status", "--foreground", "--verbose"},
                                      .long_values = {"--signal", "--kill-after"},
                                      .operands = 1};
    static const Wrapper_kind chrt{.flags = "abdfioRrv",
                                   .value_letters = "TPD",
                                   .long_flags = {"--all-tasks", "--batch", "--deadline", "--fifo", "--idle",
                                                  "--other", "--rr", "--reset-on-fork", "--verbose"},
                                   .long_values = {"--sched-runtime", "--sched-period", "--sched-deadline"},
                                   .number_operand = true};
    static const Wrapper_kind taskset{.flags = "ac", .long_flags = {"--all-tasks", "--cpu-list"}, .operands = 1};
    static const Wrapper_kind sudo{
        .flags = "AbBEHknNPS",
        .value_letters = "ugCDprtTUR",
        .long_flags = {"--askpass", "--background", "--bell", "--preserve-env", "--set-home", "--reset-timestamp",
                       "--non-interactive", "--no-update", "--preserve-groups", "--stdin"},
        .long_values = {"--user", "--group", "--close-from", "--chdir", "--prompt", "--role", "--type",
                        "--command-timeout", "--other-user", "--chroot"},
        .settings = true};
    static const Wrapper_kind doas{.flags = "n", .value_letters = "u"};
    static const Wrapper_kind pkexec{.long_flags = {"--disable-internal-agent", "--keep-cwd"}, .long_values = {"--user"}};
    static const Wrapper_kind busybox{};  // its first word is the applet: "busybox sh" is sh
    // Terminals that start their first other word as the program, with the
    // words after it as its arguments ("-e" is read as a flag, as foot reads it for xterm's sake).
    static const Wrapper_kind kitty{
        .flags = "1e",
        .value_letters = "coTd",
        .long_flags = {"--hold", "--detach", "--single-instance", "--wait-for-single-instance-window-close"},
        .long_values = {"--config", "--override", "--class", "--name", "--title", "--directory", "--working-directory",
                        "--session", "--start-as", "--listen-on", "--instance-group", "--logo", "--logo-position",
                        "--logo-alpha", "--os-window-tag"}};
    static const Wrapper_kind foot{
        .flags = "LHmFe",
        .value_letters = "cofTtaWwDdp",
        .long_flags = {"--login-shell", "--hold", "--maximized", "--fullscreen"},
        .long_values = {"--config", "--override", "--font", "--term", "--title", "--app-id", "--window-size-pixels",
                        "--window-size-chars", "--working-directory", "--log-level", "--print-pid"}};
    static const Wrapper_kind footclient{
        .flags = "LHmFNEe",
        .value_letters = "toTaWwDds",
        .long_flags = {"--login-shell", "--hold", "--maximized", "--fullscreen", "--no-wait", "--client-environment"},
        .long_values = {"--term", "--override", "--title", "--app-id", "--window-size-pixels", "--window-size-chars",
                        "--working-directory", "--log-level", "--server-socket"}};
    if (name == "env") return &env;
    if (name == "nice") return &nice;
    if (name == "nohup") return &nohup;
    if (name == "setsid") return &setsid;
    if (name == "ionice") return &ionice;
    if (name == "stdbuf") return &stdbuf;
    if (name == "timeout") return &timeout;
    if (name == "chrt") return &chrt;
    if (name == "taskset") return &taskset;
    if (name == "sudo") return &sudo;
    if (name == "doas") return &doas;
    if (name == "pkexec") return &pkexec;
    if (name == "busybox") return &busybox;
    if (name == "kitty") return &kitty;
    if (name == "foot") return &foot;
    if (name == "footclient") return &footclient;
    return nullptr;
}

bool Kitty_command(std::string_view word) {
    return word.starts_with('@') || word.starts_with('+') ||
           Named_one_of(word, {"runpy", "launch", "open", "kitten", "edit-config", "shebang", "icat", "list-fonts",
                               "hold", "complete"});
}

// Terminals: the flags after which the rest is the program and its
// arguments, and the flags whose next word is a command line of its own.
struct Terminal_kind {
    Names argv_flags;
    Names line_flags;
};
const Terminal_kind* Known_terminal(std::string_view name) {
    static const Terminal_kind e{{"-e"}, {}}, alacritty{{"-e", "--command"}, {}},
        gnome{{"--", "-x", "--execute"}, {"-e", "--command"}}, x{{"-x", "--execute"}, {"-e", "--command"}},
        line{{"--"}, {"-e", "--command", "-x", "--execute"}}, joins{{}, {"--", "-e", "--command", "-x", "--execute"}};
    if (Named_one_of(name, {"xterm", "uxterm", "lxterm", "koi8rxterm", "konsole", "urxvt", "urxvtc", "rxvt",
                            "rxvt-unicode", "st"}))
        return &e;
    if (name == "alacritty") return &alacritty;
    if (name == "gnome-terminal") return &gnome;
    if (Named_one_of(name, {"mate-terminal", "xfce4-terminal", "sakura"})) return &x;
    // terminator joins its words into one shell line (a running one hands a
    // new start's words to its window), tilix reads them again as one.
    if (Named_one_of(name, {"terminator", "tilix", "terminix"})) return &joins;
    // x-terminal-emulator is whichever terminal the system chose (read as
    // the one it leads to where that is known), and the others may hand a
    // lone word to a shell: every word after their flags is command text.
    if (Named_one_of(name, {"kgx", "ptyxis", "lxterminal", "qterminal", "terminology", "tilda", "guake",
                            "x-terminal-emulator", "stterm", "aterm", "Eterm", "mlterm", "mrxvt", "xvt", "pterm",
                            "kterm", "roxterm", "termite", "cool-retro-term", "deepin-terminal",
                            "xdg-terminal-exec"}))
        return &line;
    return nullptr;
}

// Programs that hand all their words to a shell of their own (su, ssh,
// watch joins them into one command line).
bool Hands_words_to_a_shell(std::string_view name) {
    return Named_one_of(name, {"su", "runuser", "ssh", "watch", "tmux", "screen", "byobu", "sg", "machinectl",
                               "parallel", "rsh", "remsh", "rlogin", "slogin", "autossh", "mosh", "dbclient"});
}

// Programs whose first operand (or an option's value) is a script of their
// own language, which can run commands (sed's "e", awk's system()): how
// each reads its options. The files after the script are operands.
struct Script_program_kind {
    std::string_view flags;
    std::string_view value_letters;   // a value that is an argument
    std::string_view script_letters;  // a value that is script text ("-e")
    std::string_view file_letters;    // a value that is a script file ("-f"): no script operand comes
    std::string_view rest_letters;    // an optional value in the rest of the word only ("-i.bak")
    Names long_flags;
    Names long_values;
    Names long_scripts;
    Names long_files;
    Names long_optional;  // an optional value after "=" only
    bool permutes;        // options may follow the operands (GNU getopt)
};
const Script_program_kind* Script_program(std::string_view name) {
    static const Script_program_kind sed{
        .flags = "nrEsuzb",
        .value_letters = "l",
        .script_letters = "e",
        .file_letters = "f",
        .rest_letters = "i",
        .long_flags = {"--quiet", "--silent", "--debug", "--posix", "--regexp-extended", "--separate", "--sandbox",
                       "--unbuffered", "--null-data", "--zero-terminated", "--follow-symlinks", "--binary"},
        .long_values = {"--line-length"},
        .long_scripts = {"--expression"},
        .long_files = {"--file"},
        .long_optional = {"--in-place"},
        .permutes = true};
    static const Script_program_kind awk{
        .flags = "bcCghMnNOPrsStV",
        .value_letters = "FvWil",
        .script_letters = "e",
        .file_letters = "fE",
        .rest_letters = "dDLop",
        .long_flags = {"--characters-as-bytes", "--traditional", "--copyright", "--gen-pot", "--bignum",
                       "--use-lc-numeric", "--non-decimal-data", "--optimize", "--no-optimize", "--posix",
                       "--re-interval", "--sandbox", "--csv"},
        .long_values = {"--field-separator", "--assign", "--include", "--load"},
        .long_scripts = {"--source"},
        .long_files = {"--file", "--exec"},
        .long_optional = {"--dump-variables", "--debug", "--lint", "--pretty-print", "--profile"},
        .permutes = false};
    if (Named_one_of(name, {"sed", "gsed"})) return &sed;
    if (Named_one_of(name, {"awk", "gawk", "mawk", "nawk", "original-awk"})) return &awk;
    return nullptr;
}

// Interpreters whose option takes program text: the word after it (or the
// rest of the word) is code.
Names Code_options(std::string_view name) {
    if (name.starts_with("python") || name == "pypy3") return {"-c"};
    // perl's "-MMod=x" puts its text into code ("use Mod split(/,/, q...x...)").
    if (Named_one_of(name, {"perl", "perl5"})) return {"-e", "-E", "-M", "-m"};
    if (name == "ruby") return {"-e"};
    if (Named_one_of(name, {"node", "nodejs"})) return {"-e", "-p", "--eval", "--print"};
    if (name.starts_with("php")) return {"-r", "-B", "-R", "-E"};
    if (name.starts_with("lua")) return {"-e"};
    if (Named_one_of(name, {"fish", "csh", "tcsh"})) return {"-c", "--command", "-C", "--init-command"};
    return {};
}

// Whether the rule knows how the program reads its words.
bool Is_known(std::string_view name) {
    return Known_shell(name) || Known_wrapper(name) || Known_terminal(name) || Hands_words_to_a_shell(name) ||
           !Code_options(name).empty() || Script_program(name) ||
           Named_one_of(name, {"flock", "script", "systemd-run", "wezterm"});
}

// The name a program is read by: its file's own when the rule knows it,
// else the nearest known name on the way back to the written one. busybox
// is the applet it was started as.
std::string Reading_name(const Program_identity& id) {
    const std::string& file = id.names.back();
    if (file == "busybox" && id.names.front() != "busybox") return id.names.front();
    for (size_t k = id.names.size(); k-- > 0;)
        if (Is_known(id.names[k])) return id.names[k];
    return file;
}

bool Is_number(std::string_view w) {
    if (w.empty()) return false;
    for (const char c : w)
        if (c < '0' || c > '9') return false;
    return true;
}

// Reads the command word by word: each word is an argument, command text or
// the script of a known shell. What can't be read is command text.
class Reader {
public:
    Reader(const std::vector<Written_word>& words, Command_reading& r, bool may_wait)
        : words_(words), r_(r), may_wait_(may_wait) {}

    void Read(std::string_view program) {
        size_t i = 0;  // the word after the program
        bool applet = false;  // the word is busybox's applet, no program of PATH
        for (int hops = 0; hops < 16; ++hops) {
            // Read as what it is: a program whose file could not be looked
            // at, or that /etc/shells lists as a shell we don't know, may
            // read any word as code. Only the command's own program may be
            // waited for: the job's lane is chosen by its path.
            const Program_identity id = applet ? Program_identity{{std::string(Program_name(program))}}
                                               : Identity(program, hops == 0 && may_wait_);
            const std::string name_text = Reading_name(id);
            const std::string_view name = name_text;
            // A relative path names a file of the folder the program starts
            // in, which a wrapper may change ("env -C"): not the one looked at here.
            const bool relative = program.find('/') != std::string_view::npos && !program.starts_with('/');
            if (id.unseen || (id.listed_shell && !Is_known(name)) || program.starts_with('+') || relative) {
                Untrusted(i);
                return;
            }
            size_t next = Words_end();
            if (const Shell_kind* shell = Known_shell(name)) return Shell(*shell, name, Program_name(program), i);
            if (const Wrapper_kind* w = Known_wrapper(name)) {
                next = Wrapper(*w, i);
                // kitty reads its first word as a command of its own when it
                // names one: "@" for remote control ("@ send-text"), "runpy" runs
                // its word as Python.
                if (name == "kitty" && next == i && i < words_.size() && Kitty_command(words_[i].text)) {
                    Untrusted(i);
                    return;
                }
            } else if (name == "flock") {
                next = Flock(i);
            } else if (name == "script") {
                return Script(i);
            } else if (name == "systemd-run") {
                next = Systemd_run(i);
            } else if (name == "wezterm") {
                next = Wezterm(i);
            } else if (const Script_program_kind* k = Script_program(name)) {
                r_.sed = Named_one_of(name, {"sed", "gsed"});
                return Script_program_words(*k, i);
            } else if (Hands_words_to_a_shell(name)) {
                Untrusted(i);
                return;
            } else if (const Terminal_kind* t = Known_terminal(name)) {
                next = Terminal(*t, i);
            } else {
                // A plain name is code of its own in an interpreter's program
                // ("system+q:touch:,q:x:" in Perl); in a shell's, one word.
                return Unknown(Code_options(name), i,
                               Named_one_of(name, {"fish", "csh", "tcsh"}) ? Slot::Command_text : Slot::Program_text);
            }
            if (next == Words_end()) return;  // untrusted, or no program of its own
            // The program it starts: a name there could be any program.
            if (next >= words_.size() || Has_percent_sign(words_[next].text)) {
                Untrusted(next);
                return;
            }
            program = words_[next].text;
            i = next + 1;
            applet = name == "busybox";
        }
        Untrusted(i);
    }

private:
    static constexpr size_t Words_end() { return static_cast<size_t>(-1); }

    // From word `i` on, and the words appended, everything is command text.
    size_t Untrusted(size_t i) {
        for (size_t k = i; k < words_.size(); ++k) r_.slot_of[k] = Slot::Command_text;
        r_.tail = Slot::Command_text;
        return Words_end();
    }

    // `zero`: the name it was started by, the script's $0.
    void Shell(const Shell_kind& kind, std::string_view name, std::string_view zero, size_t i) {
        bool c = false;
        bool s = false;  // "-s" beside "-c": zsh and ksh take the word after the script for $1, not $0
        for (; i < words_.size(); ++i) {
            const std::string_view w = words_[i].text;
            if (Has_percent_sign(w) && (w.starts_with('-') || w.starts_with('+'))) return (void)Untrusted(i);
            if (w == "--" || w == "-") {
                ++i;
                break;
            }
            if (Is_glob_subst(w)) return (void)Untrusted(i);
            if (w.starts_with("--")) {
                bool value = kind.long_options && w == "--emulate";
                const bool known = name.find("bash") != std::string_view::npos
                                       ? Bash_long_option(w, value)
                                       : kind.long_options && w.find('=') == std::string_view::npos;
                if (!known || (value && i + 1 >= words_.size())) return (void)Untrusted(i);
                if (value && Has_percent_sign(words_[i + 1].text)) return (void)Untrusted(i + 1);
                i += value;
                continue;
            }
            if (w.size() < 2 || (w[0] != '-' && w[0] != '+')) break;
            size_t values = 0;
            for (size_t k = 1; k < w.size(); ++k) {
                const char l = w[k];
                if (!((l >= 'a' && l <= 'z') || (l >= 'A' && l <= 'Z'))) return (void)Untrusted(i);
                if (l == 'c') {
                    if (w[0] == '+' && !kind.plus_c) return (void)Untrusted(i);
                    c = true;
                }
                s = s || l == 's';
                if (kind.value_letters.find(l) != std::string_view::npos) ++values;
            }
            // A value that looks like an option may be read as one: ksh's
            // and mksh's lone "-o" lists the options and leaves "-c" be.
            for (size_t v = 1; v <= values; ++v) {
                if (i + v >= words_.size()) return (void)Untrusted(i + v);
                const std::string_view value = words_[i + v].text;
                if (Has_percent_sign(value) || Is_glob_subst(value) || value.starts_with('-') || value.starts_with('+'))
                    return (void)Untrusted(i + v);
            }
            i += values;
        }
        if (!c) return;  // a script file and its arguments
        if (s) return (void)Untrusted(i);
        r_.shell = true;
        r_.missing = i >= words_.size();
        r_.script = i;
        r_.zero = std::string(zero);
        if (!r_.missing) r_.slot_of[i] = Slot::Script;
    }

    // The wrapper's options and operands; answers the program's index,
    // words.size() when none is left, or Words_end() when a word can't be read.
    size_t Wrapper(const Wrapper_kind& kind, size_t i) {
        int operands = kind.operands;
        for (; i < words_.size(); ++i) {
            const std::string_view w = words_[i].text;
            if (w == "--") {
                ++i;
                break;
            }
            const bool option = w.size() > 1 && w[0] == '-';
            if (option && Has_percent_sign(w)) return Untrusted(i);
            if (w.starts_with("--")) {
                const size_t eq = w.find('=');
                const std::string_view key = w.substr(0, eq);
                const bool value_option = Named_one_of(key, kind.long_values);
                if (!value_option && !Named_one_of(key, kind.long_flags)) return Untrusted(i);
                if (value_option && eq == std::string_view::npos && !Takes_value(i)) return Untrusted(i + 1);
                i += value_option && eq == std::string_view::npos;
                continue;
            }
            if (option) {
                if (kind.number_options && Is_number(w.substr(1))) continue;
                for (size_t k = 1; k < w.size(); ++k) {
                    const char l = w[k];
                    if (kind.value_letters.find(l) != std::string_view::npos) {
                        if (k + 1 == w.size()) {
                            if (!Takes_value(i)) return Untrusted(i + 1);
                            ++i;
                        }
                        break;
                    }
                    if (kind.flags.find(l) == std::string_view::npos) return Untrusted(i);
                }
                continue;
            }
            if (w == "-" && kind.dash_alone) continue;
            if (kind.settings && w.find('=') != std::string_view::npos && !w.starts_with('=')) {
                const std::string_view variable = w.substr(0, w.find('='));
                if (Has_percent_sign(variable)) return Untrusted(i);  // a name as the variable
                // A shell that starts after it runs the value as code.
                if (Shell_runs_variable(variable)) r_.slot_of[i] = Slot::Command_text;
                continue;
            }
            if (operands > 0) {
                if (Has_percent_sign(w)) return Untrusted(i);
                --operands;
                if (operands == 0) return i + 1;
                continue;
            }
            if (kind.number_operand && Is_number(w)) return i + 1;
            break;
        }
        if (operands > 0) return Untrusted(i);
        return i;
    }
    // Whether the option at `i` has a value of ours to read after it.
    bool Takes_value(size_t i) const { return i + 1 < words_.size() && !Has_percent_sign(words_[i + 1].text); }

    // flock's options, its lock file, then "-c TEXT" for its shell or the
    // program and its arguments.
    size_t Flock(size_t i) {
        static const Wrapper_kind options{.flags = "sxenuoF",
                                          .value_letters = "wE",
                                          .long_flags = {"--shared", "--exclusive", "--nonblock", "--nb", "--unlock",
                                                         "--close", "--no-fork", "--verbose"},
                                          .long_values = {"--timeout", "--conflict-exit-code"},
                                          .operands = 1};
        const size_t at = Wrapper(options, i);
        if (at == Words_end() || at >= words_.size()) return at == Words_end() ? at : Untrusted(at);
        if (words_[at].text == "-c" || words_[at].text == "--command") return Untrusted(at + 1);
        return at;
    }

    // script's options may stand anywhere; "-c TEXT" is for its shell, the
    // other words are files.
    void Script(size_t i) {
        static const Wrapper_kind options{
            .flags = "aefq",
            .value_letters = "EBIOTm",
            .long_flags = {"--append", "--return", "--flush", "--force", "--quiet"},
            .long_values = {"--echo", "--log-io", "--log-in", "--log-out", "--log-timing", "--logging-format"}};
        for (; i < words_.size(); ++i) {
            const std::string_view w = words_[i].text;
            if (w == "--") return;
            if (w == "-c" || w == "--command") {
                Mark(++i);
                continue;
            }
            if (w.starts_with("--command=")) {
                r_.slot_of[i] = Slot::Command_text;
                continue;
            }
            if (w.starts_with("--timing")) continue;  // a file, only ever "--timing=FILE"
            if (w.size() < 2 || w[0] != '-') continue;
            if (Has_percent_sign(w)) return (void)Untrusted(i);
            if (w.starts_with("--")) {
                const std::string_view key = w.substr(0, w.find('='));
                if (Named_one_of(key, options.long_flags)) continue;
                if (!Named_one_of(key, options.long_values)) return (void)Untrusted(i);
                if (key == w) ++i;
                continue;
            }
            for (size_t k = 1; k < w.size(); ++k) {
                const char l = w[k];
                if (l == 'c') {  // "-qc TEXT", "-cTEXT"
                    if (k + 1 == w.size()) Mark(++i);
                    else r_.slot_of[i] = Slot::Command_text;
                    break;
                }
                if (l == 't') break;  // "-tFILE"
                if (options.value_letters.find(l) != std::string_view::npos) {
                    if (k + 1 == w.size()) ++i;
                    break;
                }
                if (options.flags.find(l) == std::string_view::npos) return (void)Untrusted(i);
            }
        }
    }
    void Mark(size_t i, Slot slot = Slot::Command_text) {
        if (i < words_.size()) r_.slot_of[i] = slot;
    }

    // A terminal: its own words before the flag are read by nobody we
    // know; after an argument flag comes the program, after a
    // command-line flag a command line. With no flag, the names would be its
    // options.
    size_t Terminal(const Terminal_kind& kind, size_t i) {
        for (size_t k = i; k < words_.size(); ++k) {
            const std::string_view w = words_[k].text;
            if (Named_one_of(w, kind.line_flags)) return Untrusted(k + 1);
            // A lone argument after the flag is run through a shell when it
            // can't be started: a name there is the program word, which
            // takes plain names only.
            if (Named_one_of(w, kind.argv_flags)) return k + 1;
            if (Has_percent_sign(w)) r_.slot_of[k] = Slot::Command_text;
        }
        return Untrusted(words_.size());
    }

    // A program we don't know. An interpreter's code option: the word after
    // it, or the rest of the word (also in a group, "-ic"), is program text.
    // A word naming a program we do know (a shell, a wrapper) may be started
    // by this one with the words after it, which we can't tell: those words
    // take plain names only.
    void Unknown(const Names& options, size_t i, Slot code) {
        for (size_t k = i; k < words_.size(); ++k) {
            const std::string_view w = words_[k].text;
            for (std::string_view o : options) {
                const bool short_group = o.size() == 2 && w.size() > 1 && w[0] == '-' && w[1] != '-' &&
                                         w.find(o[1]) != std::string_view::npos;
                if (w == o || (short_group && w.back() == o[1])) Mark(k + 1, code);
                if (short_group || (w.starts_with(o) && w.size() > o.size() && w[o.size()] == '='))
                    r_.slot_of[k] = code;
            }
            if (Has_percent_sign(w) || w.empty() || w.starts_with('-')) continue;
            // Any word may be a file on a mount that waits: such a word is
            // known by its written name alone.
            const Program_identity& id = Identity(w, false);
            if (id.listed_shell || Is_known(Reading_name(id))) {
                Untrusted(k + 1);
                return;
            }
        }
    }

    // systemd-run expands "$NAME" in its command unless told not to: then
    // its options come before the program.
    size_t Systemd_run(size_t i) {
        static const Wrapper_kind options{
            .flags = "rtPqGd",
            .value_letters = "upEMH",
            .long_flags = {"--user", "--system", "--scope", "--remain-after-exit", "--send-sighup", "--pty", "--pipe",
                           "--quiet", "--collect", "--wait", "--no-block", "--no-ask-password", "--same-dir",
                           "--slice-inherit", "--on-clock-change", "--on-timezone-change"},
            .long_values = {"--unit", "--property", "--description", "--slice", "--uid", "--gid", "--working-directory",
                            "--setenv", "--nice", "--host", "--machine", "--service-type", "--on-active", "--on-boot",
                            "--on-startup", "--on-unit-active", "--on-unit-inactive", "--on-calendar",
                            "--timer-property", "--path-property", "--socket-property", "--expand-environment"}};
        const size_t at = Wrapper(options, i);
        if (at == Words_end()) return at;
        std::string_view expand = "yes";
        for (size_t k = i; k < at && k < words_.size(); ++k) {
            const std::string_view w = words_[k].text;
            if (w.starts_with("--expand-environment=")) expand = w.substr(w.find('=') + 1);
            if (w == "--expand-environment") return Untrusted(i);  // a value in the next word: read closed
        }
        if (!Named_one_of(expand, {"no", "false", "0", "off"})) return Untrusted(i);
        return at;
    }

    // "wezterm [-n] start [options] -- PROGRAM ARGS": the program and its
    // arguments as they are. Its other forms are read as command text.
    size_t Wezterm(size_t i) {
        static const Wrapper_kind global{.flags = "n", .long_flags = {"--skip-config"},
                                         .long_values = {"--config-file", "--config"}};
        static const Wrapper_kind start{
            .long_flags = {"--no-auto-connect", "--always-new-process", "--new-tab", "--attach"},
            .long_values = {"--cwd", "--class", "--workspace", "--position", "--domain"}};
        const size_t at = Wrapper(global, i);
        if (at == Words_end()) return at;
        if (at >= words_.size() || words_[at].text != "start") return Untrusted(i);
        const size_t program = Wrapper(start, at + 1);
        if (program == Words_end()) return program;
        if (program == 0 || words_[program - 1].text != "--") return Untrusted(i);
        return program;
    }

    // sed's and awk's options, their script (an option's value or the first
    // operand) and their files.
    void Script_program_words(const Script_program_kind& kind, size_t i) {
        bool script = false;       // a script was given
        bool options_end = false;  // "--", or an operand of a program that doesn't permute
        const auto value_slot = [&](size_t word, bool is_script) {
            if (is_script && word < words_.size()) r_.slot_of[word] = Slot::Command_text;
        };
        for (size_t k = i; k < words_.size(); ++k) {
            const std::string_view w = words_[k].text;
            if (!options_end && w == "--") {
                options_end = true;
                continue;
            }
            if (!options_end && w.size() > 1 && w[0] == '-') {
                if (Has_percent_sign(w)) return (void)Untrusted(k);
                if (w.starts_with("--")) {
                    const size_t eq = w.find('=');
                    const std::string_view key = w.substr(0, eq);
                    const bool is_script = Named_one_of(key, kind.long_scripts);
                    const bool is_file = Named_one_of(key, kind.long_files);
                    if (Named_one_of(key, kind.long_flags) || (Named_one_of(key, kind.long_optional))) continue;
                    if (!is_script && !is_file && !Named_one_of(key, kind.long_values)) return (void)Untrusted(k);
                    script = script || is_script || is_file;
                    if (eq != std::string_view::npos) {
                        value_slot(k, is_script);
                    } else {
                        if (k + 1 >= words_.size()) return (void)Untrusted(k + 1);
                        value_slot(++k, is_script);
                    }
                    continue;
                }
                for (size_t j = 1; j < w.size(); ++j) {
                    const char l = w[j];
                    if (kind.flags.find(l) != std::string_view::npos) continue;
                    if (kind.rest_letters.find(l) != std::string_view::npos) break;
                    const bool is_script = kind.script_letters.find(l) != std::string_view::npos;
                    const bool is_file = kind.file_letters.find(l) != std::string_view::npos;
                    if (!is_script && !is_file && kind.value_letters.find(l) == std::string_view::npos)
                        return (void)Untrusted(k);
                    script = script || is_script || is_file;
                    if (j + 1 < w.size()) {
                        value_slot(k, is_script);
                    } else {
                        if (k + 1 >= words_.size()) return (void)Untrusted(k + 1);
                        value_slot(++k, is_script);
                    }
                    break;
                }
                continue;
            }
            if (!script) {
                r_.slot_of[k] = Slot::Command_text;
                script = true;
            } else {
                // A value that would start a file operand with "-" may be
                // read as an option (sed's "--expression=" runs its text).
                r_.slot_of[k] = options_end ? Slot::Argument : Slot::Operand;
            }
            if (!kind.permutes) options_end = true;
        }
        // Names appended are files; with no script yet, the first would be it.
        r_.tail = script ? Slot::Operand : Slot::Command_text;
    }

    const Program_identity& Identity(std::string_view program, bool may_wait) {
        const std::string key = std::string(program) + (may_wait ? '\1' : '\0');
        auto at = identities_.find(key);
        if (at == identities_.end()) at = identities_.emplace(key, Identify_program(program, may_wait)).first;
        return at->second;
    }

    const std::vector<Written_word>& words_;
    Command_reading& r_;
    bool may_wait_;
    std::map<std::string, Program_identity> identities_;
};

// Reads "%" codes of a word: the code at `i`, '%' for an escaped "%", or 0.
struct Code_reader {
    const Command_syntax* syntax;
    bool once_free = true;  // the once code has not stood yet

    char At(std::string_view word, size_t i) const {
        if (word[i] != '%' || i + 1 >= word.size()) return 0;
        const char c = word[i + 1];
        if (c == '%' && syntax->percent_escape) return '%';
        if (!syntax->codes.contains(c)) return 0;
        if (c == syntax->once && !once_free) return 0;
        return c;
    }
    const Placeholder& Of(char code) const { return syntax->codes.at(code); }
};

// A script whose placeholders name values that travel as arguments after
// the script, so none is read as shell code, whatever quotes the writer put
// around the placeholder. The script takes them off its parameters before
// it runs, so "$@" and $# hold the user's own.
class Script_parameters {
public:
    Script_parameters(std::string_view script, Code_reader codes) : script_(script), codes_(codes) {}

    // The placeholders the script uses, in the order of their first use.
    std::string Codes() const {
        std::string codes;
        Code_reader r = codes_;
        for (size_t i = 0; i < script_.size(); ++i) {
            const char code = r.At(script_, i);
            if (!code) continue;
            ++i;
            if (code == '%' || r.Of(code).made_here) continue;
            if (code == r.syntax->once) r.once_free = false;
            if (codes.find(code) == std::string::npos) codes += code;
        }
        return codes;
    }

    // Whether the quoting can be followed to every placeholder: $'...' and
    // here-documents quote by rules of their own.
    bool Followable() const {
        Text([](char) { return std::vector<size_t>(); });
        return !lost_;
    }

    // The script with each placeholder replaced by the values it names
    // (their numbers among ours as `numbers` gives them for a code), quoted
    // to suit where it stands: bare, inside "..." or inside '...'. What we
    // make (a date) goes in as text.
    std::string Text(const std::function<std::vector<size_t>(char)>& numbers) const {
        std::string out;
        std::vector<char> open{' '};  // the quoting contexts around the position
        frames_.assign(1, Frame());
        any_code_ = reads_ = false;
        Code_reader r = codes_;
        for (size_t i = 0; i < script_.size(); ++i) {
            const char code = r.At(script_, i);
            if (code) {
                ++i;
                if (code == '%') {
                    out += '%';
                    frames_.back().word += '%';
                    continue;
                }
                if (code == r.syntax->once) r.once_free = false;
                const Placeholder& p = r.Of(code);
                if (p.made_here) {
                    for (size_t k = 0; k < p.values.size(); ++k) out += (k ? " " : "") + p.values[k];
                    frames_.back().word += '%';
                } else {
                    out += References(numbers(code), open.back());
                    Frame& f = frames_.back();
                    f.word += '%';  // a value is no command's name
                    f.word_code = f.frame_code = any_code_ = true;
                    // Inside "${...}" (an offset is arithmetic, zsh's (e)
                    // evaluates) or an array's subscript: read as code.
                    if (f.braces > 0 || f.subscript) lost_ = true;
                }
                continue;
            }
            const char c = script_[i];
            out += c;
            Track(c, i, out, open);
        }
        while (!frames_.empty()) End_frame();
        // A script that runs text as code anywhere may run ours: a value
        // kept in a variable or written to a file travels on to it.
        if (any_code_ && reads_) lost_ = true;
        return out;
    }

private:
public:
    // The variable that holds our value number `n` (from 1).
    static std::string Variable(size_t n) { return "kx_name_" + std::to_string(n); }

private:
    // "${kx_name_1}" "${kx_name_2}" in a bare context; inside double quotes
    // the quotes close between them; inside single quotes they close around
    // them.
    static std::string References(const std::vector<size_t>& numbers, char context) {
        std::string refs;
        for (size_t k = 0; k < numbers.size(); ++k) {
            const std::string one = "${" + Variable(numbers[k]) + "}";
            if (context == '"')
                refs += (k ? "\" \"" : "") + one;
            else
                refs += (k ? " " : "") + ("\"" + one + "\"");
        }
        return context == '\'' ? "'" + refs + "'" : refs;
    }

    // Follows the shell's quoting: '...' holds everything literally, "..."
    // and the unquoted text know backslash escapes, and `...`, $(...) and
    // (...) inside them open a fresh unquoted context, a frame of words and
    // commands of its own.
    void Track(char c, size_t& i, std::string& out, std::vector<char>& open) const {
        const char top = open.back();
        const char next = i + 1 < script_.size() ? script_[i + 1] : 0;
        Frame& f = frames_.back();
        if (top == '\'') {
            if (c == '\'') open.pop_back();
            else Word_char(c, true);
            return;
        }
        // A backslash before a placeholder would escape the quote its value
        // opens with, and turn the quoting after it inside out.
        if (c == '\\' && next == '%') lost_ = true;
        if (c == '\\' && next && next != '%') {
            out += next;
            ++i;
            Word_char(next, true);
            return;
        }
        if (Evaluates(i)) lost_ = true;
        if (top == '"') {
            if (c == '"') open.pop_back();
            else if (c == '`') Open_frame('`', open);
            else if (c == '$' && next == '(') Open_substitution(i, out, open);
            else Word_char(c, true);
            return;
        }
        if ((c == '$' && (next == '\'' || next == '"')) || (c == '<' && next == '<')) lost_ = true;
        if (c == '#' && f.word.empty()) {
            // A comment: the shell reads no quote in it, the tracker would.
            const std::string_view rest = script_.substr(i, script_.find('\n', i) - i);
            if (rest.find_first_of("'\"`\\") != std::string_view::npos) lost_ = true;
        }
        if (c == '\'' || c == '"') {
            open.push_back(c);
        } else if (c == '`') {
            if (top == '`') Close_frame(open);
            else Open_frame('`', open);
        } else if (c == '$' && next == '(') {
            Open_substitution(i, out, open);
        } else if (c == '(' && top == '(') {
            Open_frame('(', open);
        } else if (c == ')' && top == '(') {
            Close_frame(open);
        } else if (c == ' ' || c == '\t' || c == '|') {
            End_word();
        } else if ((c == '(' || c == ')') && f.braces == 0) {  // a subshell, a function's "()"
            End_word();
            End_command();
        } else if (c == '\n' || c == ';' || c == '&') {
            End_word();
            End_command();
        } else if (c == '[' && !f.word.empty()) {
            f.subscript = true;
            f.word += c;
        } else {
            Word_char(c, false);
        }
    }

    // What the tracker knows of the word and the command it is in, in one
    // unquoted context.
    struct Frame {
        std::string word;               // the word's text, quotes taken off
        bool word_code = false;         // a value of ours stands in it
        bool word_text = false;         // it holds a quoted or escaped blank or separator
        int braces = 0;                 // "${" open in the word
        bool subscript = false;         // "name[" in the word
        bool frame_code = false;        // a value of ours stands in this context
        bool program_seen = false;      // the command's program word has passed
    };
    void Word_char(char c, bool quoted) const {
        Frame& f = frames_.back();
        if (quoted && std::string_view(" \t\n;&|<>").find(c) != std::string_view::npos) f.word_text = true;
        if (c == '{' && !f.word.empty() && f.word.back() == '$') ++f.braces;
        if (c == '}' && f.braces > 0) --f.braces;
        f.word += c;
    }
    // A word holding a value and text that a program would read as a command
    // line of its own ("sh -c 'x %1'" in the script, "rec\ %1") can't be
    // followed; a word that reads text as code (eval, trap, a shell, an
    // interpreter, a program named by an expansion) marks the whole script.
    void End_word() const {
        Frame& f = frames_.back();
        if (f.word_code && f.word_text) lost_ = true;
        if (!f.word.empty()) {
            if (Reads_code(f.word)) reads_ = true;
            if (!f.program_seen) {
                // A program named by an expansion ("$SHELL", "$(command -v sh)") may be any.
                if (f.word.starts_with('$')) reads_ = true;
                else if (!Before_program(f.word)) f.program_seen = true;
            }
        }
        const Frame keep = f;
        f = Frame();
        f.frame_code = keep.frame_code;
        f.program_seen = keep.program_seen;
    }
    void End_command() const {
        Frame& f = frames_.back();
        const bool code = f.frame_code;
        f = Frame();
        f.frame_code = code;
    }
    void Open_frame(char kind, std::vector<char>& open) const {
        open.push_back(kind);
        frames_.emplace_back();
    }
    // A substitution's values stand in the word and command around it.
    void Close_frame(std::vector<char>& open) const {
        open.pop_back();
        const bool code = End_frame();
        Frame& f = frames_.back();
        f.word += '$';  // what the substitution gives
        f.word_code = f.word_code || code;
        f.frame_code = f.frame_code || code;
    }
    bool End_frame() const {
        End_word();
        const bool code = frames_.back().frame_code;
        frames_.pop_back();
        return code;
    }
    // Words before a command's program: keywords, prefixes and their
    // options, assignments.
    static bool Before_program(std::string_view word) {
        if (word.starts_with('-')) return true;
        if (Named_one_of(word, {"if", "then", "else", "elif", "do", "while", "until", "!", "{", "}", "time", "exec",
                                "command", "builtin", "noglob", "nocorrect"}))
            return true;
        const size_t eq = word.find('=');
        if (eq == std::string_view::npos || eq == 0) return false;
        for (size_t k = 0; k < eq; ++k) {
            const char c = word[k];
            if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || (k > 0 && c >= '0' && c <= '9')))
                return false;
        }
        return true;
    }
    // Expansions that read a variable's value again as code: bash's prompt
    // form ("${v@P}"), zsh's (e) flag, and zsh's "~" and GLOB_SUBST, which
    // make a value a pattern whose qualifier "(e:...:)" runs.
    static bool Expands_again(std::string_view word) {
        constexpr size_t none = std::string_view::npos;
        if (word.find("@P}") != none || word.find("$~") != none || word.find("${~") != none) return true;
        for (size_t at = word.find("${("); at != none; at = word.find("${(", at + 1))
            if (word.substr(at + 3, word.find(')', at) - at - 3).find('e') != none) return true;
        return Is_glob_subst(word);
    }
    static bool Reads_code(std::string_view word) {
        const std::string_view name = Program_name(word);
        if (Shell_runs_variable(word.substr(0, word.find('='))) || Expands_again(word)) return true;
        return Named_one_of(word, {"eval", "let", "trap", "alias", "source", ".", "bind", "complete", "compgen", "fc",
                                   "enable", "[[", "mapfile", "readarray"}) ||
               Is_known(name) || Named_one_of(name, {"hush"});
    }

    // Arithmetic ("$((", "((") and "eval" or "let" read a value again as
    // code: a name there would run, whatever quotes hold it.
    bool Evaluates(size_t i) const {
        const std::string_view rest = script_.substr(i);
        if (rest.starts_with("((") || rest.starts_with("$((") || rest.starts_with("$[")) return true;
        const bool word_start = i == 0 || std::string_view(" \t\n;&|(`").find(script_[i - 1]) != std::string_view::npos;
        if (!word_start) return false;
        for (std::string_view w : {std::string_view("eval"), std::string_view("let")})
            if (rest.starts_with(w) && (rest.size() == w.size() || rest[w.size()] == ' ' || rest[w.size()] == '\t'))
                return true;
        return false;
    }
    void Open_substitution(size_t& i, std::string& out, std::vector<char>& open) const {
        out += '(';
        ++i;
        Open_frame('(', open);
    }

    std::string_view script_;
    Code_reader codes_;
    mutable bool lost_ = false;
    mutable std::vector<Frame> frames_;
    mutable bool any_code_ = false;  // a value of ours stands in the script
    mutable bool reads_ = false;     // some command in it reads text as code
};

struct Placer {
    Code_reader codes;
    Placed_names out;
    bool sed = false;  // the command text is sed's

    bool Has_code(std::string_view word) const {
        for (size_t i = 0; i < word.size(); ++i) {
            const char code = codes.At(word, i);
            if (code && code != '%') return true;
            if (code) ++i;
        }
        return false;
    }

    // The word once, with `list` (the first list code's values) standing at
    // its code and every other code's values joined by blanks.
    std::string Expand(std::string_view word, char list, const std::string* value) {
        std::string text;
        for (size_t i = 0; i < word.size(); ++i) {
            const char code = codes.At(word, i);
            if (!code) {
                text += word[i];
                continue;
            }
            ++i;
            if (code == '%') {
                text += '%';
                continue;
            }
            if (code == codes.syntax->once) codes.once_free = false;
            if (code == list && value) {
                text += *value;
                value = nullptr;  // a second use of the code stands for the whole list
                continue;
            }
            const Placeholder& p = codes.Of(code);
            for (size_t k = 0; k < p.values.size(); ++k) text += (k ? " " : "") + p.values[k];
        }
        return text;
    }

    // Whether a value the script takes holds an array's subscript with a
    // substitution in it ("a[$(x)]"): wherever a shell reads it as a number
    // (test's -eq, shift, an integer variable, mksh and zsh builtins) the
    // subscript runs. No list of those places is complete, so the value is
    // refused from every script.
    bool Arithmetic_runs(std::string_view script) const {
        for (const char code : Script_parameters(script, codes).Codes())
            for (const std::string& v : codes.Of(code).values)
                if (v.find('[') != std::string::npos && v.find_first_of("$`") != std::string::npos) return true;
        return false;
    }

    bool Refuse(const std::string& value, const std::string& word) {
        out.refused_value = value;
        out.refused_word = word;
        return false;
    }

    // Whether every name the word's codes stand for passes `ok`; else the
    // first that doesn't is refused.
    bool Names_pass(const Written_word& w, const std::function<bool(std::string_view)>& ok) {
        Code_reader r = codes;
        for (size_t i = 0; i < w.text.size(); ++i) {
            const char code = r.At(w.text, i);
            if (!code) continue;
            ++i;
            if (code == '%') continue;
            if (code == r.syntax->once) r.once_free = false;
            const Placeholder& p = r.Of(code);
            if (p.made_here) continue;
            for (const std::string& v : p.values)
                if (!ok(v)) return Refuse(v, w.text);
        }
        return true;
    }
    // Whether every name that would go into the command text is plain.
    bool Plain_enough(const Written_word& w) { return Names_pass(w, Is_plain_name); }
    // A name with a line break or another control character beside other
    // text: a program may read the word line by line (a script, a list).
    static bool Has_no_controls(std::string_view v) {
        for (const char c : v)
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return false;
        return true;
    }

    // sed's text: a name holding a mark the text itself holds may end what it
    // stands in ("s,x,%1," with the name "a,ew" adds the flags that run the
    // line and write a file), and one with no text of the word's own beside
    // it is a command ("ereboot" runs reboot). An option's own letters
    // ("--expression=%1") are no text of its script.
    bool Sed_text_holds(const Written_word& w) {
        std::string marks;
        bool own_text = false;
        const size_t eq = w.text.find('=');
        const size_t script_from = !w.text.starts_with('-') ? 0
                                   : !w.text.starts_with("--") ? 2
                                   : eq == std::string::npos ? w.text.size() : eq + 1;
        Code_reader r = codes;
        for (size_t i = 0; i < w.text.size(); ++i) {
            const char code = r.At(w.text, i);
            if (code) {
                if (code == r.syntax->once) r.once_free = false;
                ++i;
                continue;
            }
            const unsigned char c = static_cast<unsigned char>(w.text[i]);
            own_text = own_text || (i >= script_from && !Is_word_gap(static_cast<char>(c)));
            if (c < 0x80 && !std::isalnum(c)) marks += static_cast<char>(c);
        }
        return Names_pass(w, [&](std::string_view v) {
            return own_text && v.find_first_of(marks) == std::string_view::npos;
        });
    }

    // An interpreter's code: each name stands inside quotes written in it,
    // which a plain name can't close.
    bool Codes_quoted(const Written_word& w) {
        char quote = 0;
        Code_reader r = codes;
        for (size_t i = 0; i < w.text.size(); ++i) {
            const char c = w.text[i];
            const char code = r.At(w.text, i);
            if (code) {
                ++i;
                if (code == '%') continue;
                if (code == r.syntax->once) r.once_free = false;
                const Placeholder& p = r.Of(code);
                if (!quote && !p.made_here && !p.values.empty()) return Refuse(p.values[0], w.text);
            } else if (c == '\\') {  // each interpreter's strings, also '...', escape a quote
                ++i;
            } else if (c == '\'' || c == '"') {
                quote = quote == c ? 0 : quote ? quote : c;
            }
        }
        return true;
    }

    // Command text takes plain names only, wherever the code stands in it.
    bool Place(const Written_word& w, Slot slot) {
        const size_t first = out.arguments.size();
        if (!Place_word(w, slot)) return false;
        // A file operand of a program that reads options anywhere: a value
        // may not start the word with "-".
        if (slot == Slot::Operand && !w.text.starts_with('-'))
            for (size_t k = first; k < out.arguments.size(); ++k)
                if (out.arguments[k].starts_with('-')) return Refuse(out.arguments[k], w.text);
        return true;
    }

    bool Place_word(const Written_word& w, Slot slot) {
        if (slot == Slot::Program_text && Has_code(w.text) && (!Plain_enough(w) || !Codes_quoted(w))) return false;
        if (slot == Slot::Command_text && Has_code(w.text) && (!Plain_enough(w) || (sed && !Sed_text_holds(w))))
            return false;
        const char whole = w.text.size() == 2 ? codes.At(w.text, 0) : 0;
        if (whole && whole != '%') {
            if (whole == codes.syntax->once) codes.once_free = false;
            for (const std::string& v : codes.Of(whole).values) out.arguments.push_back(v);
            return true;
        }
        if (!Has_code(w.text)) {
            out.arguments.push_back(Expand(w.text, 0, nullptr));
            return true;
        }
        if (!Names_pass(w, Has_no_controls)) return false;
        // Command text for a program we can't read it for: plain names
        // only, a list joined by blanks as in a command line.
        if (w.quoted) {
            if (!Plain_enough(w)) return false;
            out.arguments.push_back(Expand(w.text, 0, nullptr));
            return true;
        }
        // Glued: exact bytes, the word repeated once per value of a list.
        char list = 0;
        Code_reader r = codes;
        for (size_t i = 0; i < w.text.size() && !list; ++i) {
            const char code = r.At(w.text, i);
            if (code && code != '%' && r.Of(code).list) list = code;
            if (code) ++i;
        }
        if (!list) {
            out.arguments.push_back(Expand(w.text, 0, nullptr));
            return true;
        }
        const Code_reader before = codes;
        for (const std::string& v : codes.Of(list).values) {
            codes = before;
            out.arguments.push_back(Expand(w.text, list, &v));
        }
        if (codes.Of(list).values.empty()) Expand(w.text, 0, nullptr);  // moves past the once code
        return true;
    }

    // Writes the script at `at` and puts the values its placeholders name
    // at `params` (right after its $0); the script takes them into
    // variables and shifts them off before the user's text runs.
    void Write_script(size_t at, size_t params, std::string_view script, Code_reader script_codes) {
        const Script_parameters text(script, script_codes);
        std::map<char, std::vector<size_t>> numbers;
        std::vector<std::string> ours;
        for (const char code : text.Codes())
            for (const std::string& v : codes.Of(code).values) {
                ours.push_back(v);
                numbers[code].push_back(ours.size());
            }
        std::string prefix;
        for (size_t n = 1; n <= ours.size(); ++n)
            prefix += Script_parameters::Variable(n) + "=\"${" + std::to_string(n) + "}\"" + (n < ours.size() ? " " : "\n");
        if (!ours.empty()) prefix += "shift " + std::to_string(ours.size()) + "\n";
        out.arguments[at] = prefix + text.Text([&](char code) { return numbers[code]; });
        out.arguments.insert(out.arguments.begin() + static_cast<std::ptrdiff_t>(params), ours.begin(), ours.end());
    }
};

}  // namespace

std::vector<Written_word> Split_template(std::string_view text) {
    std::vector<Written_word> out;
    Written_word word;
    bool have = false;  // a word has begun (also an empty "" one)
    for (size_t i = 0; i < text.size();) {
        const char c = text[i];
        if (Is_word_gap(c)) {
            if (have) out.push_back(std::move(word));
            word = Written_word();
            have = false;
            ++i;
            continue;
        }
        have = true;
        if (c == '\'') {
            word.quoted = true;
            for (++i; i < text.size() && text[i] != '\''; ++i) word.text += text[i];
            ++i;
        } else if (c == '"') {
            word.quoted = true;
            for (++i; i < text.size() && text[i] != '"'; ++i) {
                if (text[i] == '\\' && i + 1 < text.size() && (text[i + 1] == '"' || text[i + 1] == '\\')) ++i;
                word.text += text[i];
            }
            ++i;
        } else {
            if (c == '\\' && i + 1 < text.size()) {
                const char n = text[i + 1];
                if (n == '"' || n == '\'' || n == '\\' || Is_word_gap(n)) {
                    word.quoted = true;
                    ++i;
                }
            }
            word.text += text[i++];
        }
    }
    if (have) out.push_back(std::move(word));
    return out;
}

bool Split_exec(std::string_view text, std::vector<Written_word>& out, bool& code_in_quotes) {
    out.clear();
    code_in_quotes = false;
    Written_word word;
    bool have = false;
    char quote = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '%' && i + 1 < text.size()) {
            // GIO replaces "%x" before it reads a quote: the pair is one piece.
            if (quote && text[i + 1] != '%') code_in_quotes = true;
            word.text += text.substr(i, 2);
            have = true;
            ++i;
            continue;
        }
        if (quote == '\'') {
            if (c == '\'') quote = 0;
            else word.text += c;
            continue;
        }
        if (quote == '"') {
            const char n = i + 1 < text.size() ? text[i + 1] : 0;
            if (c == '"') {
                quote = 0;
            } else if (c == '\\' && (n == '$' || n == '`' || n == '"' || n == '\\' || n == '\n')) {
                if (n != '\n') word.text += n;
                ++i;
            } else {
                word.text += c;
            }
            continue;
        }
        if (Is_word_gap(c)) {
            if (have) out.push_back(std::move(word));
            word = Written_word();
            have = false;
            continue;
        }
        if (c == '#' && !have) {  // a comment to the end of the line
            while (i + 1 < text.size() && text[i + 1] != '\n') ++i;
            continue;
        }
        have = true;
        if (c == '\'' || c == '"') {
            quote = c;
            word.quoted = true;
        } else if (c == '\\' && i + 2 < text.size() && text[i + 1] == '%' && text[i + 2] != '%') {
            // GIO puts the quoted value after the backslash, which escapes
            // its opening quote: the name would split into words.
            word.quoted = true;
            code_in_quotes = true;
            word.text += text.substr(i + 1, 2);
            i += 2;
        } else if (c == '\\' && i + 1 < text.size()) {
            word.quoted = true;
            if (text[i + 1] != '\n') word.text += text[i + 1];
            ++i;
        } else {
            word.text += c;
        }
    }
    if (quote) return false;
    if (have) out.push_back(std::move(word));
    return true;
}

Command_reading Read_command(std::string_view program, const std::vector<Written_word>& words, bool may_wait) {
    Command_reading r;
    r.slot_of.assign(words.size(), Slot::Argument);
    Reader(words, r, may_wait).Read(program);
    return r;
}

Placed_names Place_names(std::string_view program, const std::vector<Written_word>& words,
                         const Command_syntax& syntax, const std::vector<std::string>& appended, bool may_wait) {
    const Command_reading reading = Read_command(program, words, may_wait);
    Placer p{Code_reader{&syntax}, {}, reading.sed};
    size_t script_at = std::string::npos;  // the script's place in the arguments
    Code_reader script_codes = p.codes;
    for (size_t i = 0; i < words.size(); ++i) {
        Slot slot = reading.slot_of[i];
        if (slot == Slot::Script && p.Has_code(words[i].text) &&
            (!Script_parameters(words[i].text, p.codes).Followable() || p.Arithmetic_runs(words[i].text)))
            slot = Slot::Command_text;  // names in quoting we can't follow: plain only
        if (slot == Slot::Script) {
            // Written once the values are known, at the end.
            script_at = p.out.arguments.size();
            script_codes = p.codes;
            p.out.arguments.emplace_back();
            // The names move past the script's first use of the once code.
            const std::string codes = Script_parameters(words[i].text, script_codes).Codes();
            if (syntax.once && codes.find(syntax.once) != std::string::npos) p.codes.once_free = false;
            // $0: none of the user's words follows, so what comes after is $1, $2 ...
            if (i + 1 == words.size()) p.out.arguments.push_back(reading.zero);
            continue;
        }
        if (!p.Place(words[i], slot)) return p.out;
    }
    if (reading.shell && reading.missing && !appended.empty()) {
        // "-c" with no script would run the first name as one: the names
        // become the command and its arguments instead.
        p.out.arguments.push_back("\"$@\"");
        p.out.arguments.push_back(reading.zero);
    }
    for (const std::string& v : appended) {
        // sed takes the first for its script: a command, however plain.
        if ((reading.tail == Slot::Command_text && (!Is_plain_name(v) || reading.sed)) ||
            (reading.tail == Slot::Operand && v.starts_with('-'))) {
            p.out.refused_value = v;
            p.out.refused_word = "...";
            p.out.refused_at_end = true;
            return p.out;
        }
        p.out.arguments.push_back(v);
    }
    if (script_at != std::string::npos && p.out.arguments.size() < script_at + 2) p.out.arguments.push_back(reading.zero);
    if (script_at != std::string::npos) p.Write_script(script_at, script_at + 2, words[reading.script].text, script_codes);
    return p.out;
}

bool Terminal_keeps_words(std::string_view terminal, std::string_view flag, bool may_wait) {
    const Program_identity id = Identify_program(terminal, may_wait);
    if (id.unseen) return false;
    const Terminal_kind* t = Known_terminal(Reading_name(id));
    return t && Named_one_of(flag, t->argv_flags);
}

bool Is_plain_name(std::string_view value) {
    if (value.starts_with('-')) return false;
    for (size_t i = 0; i < value.size();) {
        const unsigned char b = static_cast<unsigned char>(value[i]);
        if (b < 0x80) {
            const bool ok = (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9') ||
                            std::string_view("._-+,=:/").find(static_cast<char>(b)) != std::string_view::npos;
            if (!ok) return false;
            ++i;
            continue;
        }
        // Strict UTF-8: no stray or overlong bytes, no surrogates.
        const size_t n = b >= 0xC2 && b < 0xE0 ? 2 : b >= 0xE0 && b < 0xF0 ? 3 : b >= 0xF0 && b < 0xF5 ? 4 : 0;
        if (n == 0 || i + n > value.size()) return false;
        char32_t cp = b & (n == 2 ? 0x1F : n == 3 ? 0x0F : 0x07);
        for (size_t k = 1; k < n; ++k) {
            const unsigned char c = static_cast<unsigned char>(value[i + k]);
            if ((c & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (c & 0x3F);
        }
        const char32_t least = n == 2 ? 0x80 : n == 3 ? 0x800 : 0x10000;
        if (cp < least || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        if (!QChar::isLetterOrNumber(cp) && !QChar::isMark(cp)) return false;
        i += n;
    }
    return true;
}

std::string Refusal_text(const Placed_names& placed, std::string_view command) {
    const std::string where = placed.refused_at_end ? " at the end of its command, which is command text there"
                                                    : " into the command text \"" + placed.refused_word + "\"";
    return std::string(command) + " would put the name \"" + placed.refused_value + "\"" + where + "; only plain names (letters, digits and . _ - + , = : /, not starting with -) go there";
}

}  // namespace kx_command
