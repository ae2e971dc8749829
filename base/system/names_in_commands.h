// Where a file's name may stand in a command that someone wrote: an
// open-with template or a desktop entry's Exec line. One rule for both,
// decided by where the placeholder stands and what reads the word there:
//   - a placeholder that is a whole argument gives its value as one argument
//     (a list: one argument per value);
//   - one glued to other text, written without blanks or quotes
//     ("--input=%1", "%1.bak"), gives one argument holding the exact bytes,
//     unless a name holds a line break or another control character;
//   - one inside the script of a known shell (its options read as the shell
//     reads them, behind the programs that start it) goes in as a
//     positional parameter, whatever quotes stand around it;
//   - anywhere else that some program hands to a shell or an interpreter
//     (a word inside quotes or blanks, "flock -c", "env -S", a terminal's
//     program word, a word the reading could not follow), a value goes in
//     only when it is a plain name (Is_plain_name), else nothing starts and
//     the caller says which name and which word.
// Each program is read as what it is: the file its word leads to (PATH,
// links, /etc/alternatives), a shell also when /etc/shells lists it. The
// reading fails closed: a word it does not understand makes the rest
// command text. Knowing more programs makes more commands take any name;
// not knowing one never makes a word safe.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace kx_command {

// One argument as written: its text with the command's own quotes and
// escapes taken off (placeholders still in it), and whether any quote or
// escaping backslash was written in it.
struct Written_word {
    std::string text;
    bool quoted = false;
};

// The words of an open-with template (Args_split's rules).
std::vector<Written_word> Split_template(std::string_view text);
// The words of an Exec line as GIO splits it (the shell's quoting, no
// expansions); "%" and the character after it stay together, as GIO reads
// them before any quote. False when a quote is left open. `code_in_quotes`
// tells whether a field code stands inside quotes.
bool Split_exec(std::string_view text, std::vector<Written_word>& out, bool& code_in_quotes);

// What "%" and a letter stand for.
struct Placeholder {
    std::vector<std::string> values;  // a list has one per item; a single value, one or none
    bool list = false;                // a whole or glued word repeats once per value
    bool made_here = false;           // a date or a time we make: never a name
};

struct Command_syntax {
    std::map<char, Placeholder> codes;
    char once = 0;                // a code that stands only at its first occurrence ("%1")
    bool percent_escape = false;  // "%%" stands for "%"
};

// The arguments after the program, or the name that can't go in.
struct Placed_names {
    std::vector<std::string> arguments;
    std::string refused_value;  // "" when all went in
    std::string refused_word;   // the written word it would have gone into
    bool refused_at_end = false;  // ... or the names appended after the last word
    bool Refused() const { return !refused_word.empty(); }
};

// What reads each word after the program.
enum class Slot {
    Argument,      // the program gets it as one argument, as it is
    Operand,       // ... a file, where a word starting with "-" may be read as an option
    Command_text,  // some program may read it as code: plain names only
    Script,        // a known shell's script: names become its parameters
    Program_text,  // an interpreter's code: plain names, and only inside quotes written in it
};
struct Command_reading {
    std::vector<Slot> slot_of;     // one per word
    Slot tail = Slot::Argument;  // words appended after the last
    bool shell = false;          // a known shell reads a script after "-c"
    bool missing = false;        // ... and none was written: the next word would be it
    size_t script = 0;           // the script's index in the words
    std::string zero;            // $0 where none of the user's follows the script
    bool sed = false;            // sed reads the command text: a plain name may end or be one of its commands
};
// Each program is read as what it is (Identify_program): `may_wait` is
// false on the window's thread, where a program whose file lies where a look
// may block is read as one that may run any word.
Command_reading Read_command(std::string_view program, const std::vector<Written_word>& words, bool may_wait);

// The arguments for `program` and its written words; `appended` follow as
// whole arguments (the paths of a template without "%1").
Placed_names Place_names(std::string_view program, const std::vector<Written_word>& words,
                         const Command_syntax& syntax, const std::vector<std::string>& appended, bool may_wait);

// Whether a terminal, started with `flag` before a program and its
// arguments, gives them to that program as they are.
bool Terminal_keeps_words(std::string_view terminal, std::string_view flag, bool may_wait);

// Whether a value can go into command text as it is: letters, digits and
// marks of any script, ". _ - + , = : /", valid UTF-8, no leading "-".
// Nothing that a shell or a common interpreter expands inside a quoted
// string ("$", "`", "@" for Perl, "\\").
bool Is_plain_name(std::string_view value);
// What a refused start says: the command (as "the template ..."), the name
// and the written word.
std::string Refusal_text(const Placed_names& placed, std::string_view command);

}  // namespace kx_command
