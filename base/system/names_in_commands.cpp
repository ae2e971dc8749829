#include "base/system/names_in_commands.h"

#include <QChar>

#include <cstdint>
#include <functional>

namespace kx_command {

namespace {

bool Is_word_gap(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::string_view Program_name(std::string_view program) { return program.substr(program.rfind('/') + 1); }

bool Named_one_of(std::string_view name, std::initializer_list<std::string_view> names) {
    for (std::string_view n : names)
        if (name == n) return true;
    return false;
}

// Shells whose "-c" script reads positional parameters as "${1}".
bool Is_known_shell(std::string_view name) {
    return Named_one_of(name, {"sh", "bash", "rbash", "dash", "zsh", "ksh", "ksh93", "mksh", "lksh", "pdksh", "ash",
                            "yash", "posh"});
}

// Programs that start the program after their own options with the rest of
// their arguments, each as it is.
bool Is_argv_wrapper(std::string_view name) {
    return Named_one_of(name, {"env", "nice", "nohup", "setsid", "ionice", "stdbuf", "timeout", "chrt", "taskset",
                            "sudo", "doas", "pkexec"});
}

// Terminals that start the program after the flag with the rest of their
// arguments, each as it is (so a shell there gets its script as one word).
std::vector<std::string_view> Argv_terminal_flags(std::string_view name) {
    if (Named_one_of(name, {"xterm", "uxterm", "lxterm", "konsole", "alacritty", "kitty", "foot", "footclient", "urxvt",
                         "urxvtc", "rxvt", "st"}))
        return {"-e"};
    if (name == "gnome-terminal") return {"--", "-x", "--execute"};
    if (name == "mate-terminal" || name == "xfce4-terminal") return {"-x", "--execute"};
    return {};
}

bool Has_percent_sign(std::string_view word) { return word.find('%') != std::string_view::npos; }

// The wrapper's own options and settings: "-n 5", "VAR=x", "10s". Answers
// the index of the program it starts, or words.size() when it can't tell
// (env -S splits a text of its own).
size_t Skip_wrapper_options(const std::vector<Written_word>& words, size_t i) {
    for (; i < words.size(); ++i) {
        const std::string_view w = words[i].text;
        if (w == "--") return i + 1;
        if (w == "-S" || w.starts_with("--split-string") || (w.starts_with("-S") && !w.starts_with("--")))
            return words.size();
        const bool option = w.size() > 1 && w[0] == '-';
        const bool setting = w.find('=') != std::string_view::npos;
        const bool number = !w.empty() && w[0] >= '0' && w[0] <= '9';
        if (!option && !setting && !number) return i;
    }
    return i;
}

Shell_script Shell_options(const std::vector<Written_word>& words, size_t i, std::string_view name) {
    Shell_script s;
    bool c = false;
    while (i < words.size()) {
        const std::string_view w = words[i].text;
        if (Has_percent_sign(w)) break;
        if (w == "--" || w == "-") {
            ++i;
            break;
        }
        if (w.starts_with("--")) {
            if (w == "--rcfile" || w == "--init-file") ++i;  // bash's long options with a value
            ++i;
            continue;
        }
        if (w.size() > 1 && (w[0] == '-' || w[0] == '+')) {
            size_t values = 0;  // "-o NAME", "-O NAME": the name is the next word
            for (size_t k = 1; k < w.size(); ++k) {
                if (w[k] == 'c' && w[0] == '-') c = true;
                if (w[k] == 'o' || w[k] == 'O') ++values;
            }
            i += 1 + values;
            continue;
        }
        break;
    }
    if (!c) return s;
    s.found = true;
    s.missing = i >= words.size();
    s.script = i;
    s.zero = std::string(name);
    return s;
}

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

// A script whose placeholders name positional parameters: the values travel
// as arguments after the script, so none is read as shell code, whatever
// quotes the writer put around the placeholder.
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

    // The script with each placeholder replaced by its parameters (numbers
    // as `numbers` gives them for a code), quoted to suit where it stands:
    // bare, inside "..." or inside '...'. What we make (a date) goes in as
    // text.
    std::string Text(const std::function<std::vector<size_t>(char)>& numbers) const {
        std::string out;
        std::vector<char> open{' '};  // the quoting contexts around the position
        Code_reader r = codes_;
        for (size_t i = 0; i < script_.size(); ++i) {
            const char code = r.At(script_, i);
            if (code) {
                ++i;
                if (code == '%') {
                    out += '%';
                    continue;
                }
                if (code == r.syntax->once) r.once_free = false;
                const Placeholder& p = r.Of(code);
                if (p.made_here)
                    for (size_t k = 0; k < p.values.size(); ++k) out += (k ? " " : "") + p.values[k];
                else
                    out += References(numbers(code), open.back());
                continue;
            }
            const char c = script_[i];
            out += c;
            Track(c, i, out, open);
        }
        return out;
    }

private:
    // "${1}" "${2}" in a bare context; inside double quotes the quotes close
    // between the parameters; inside single quotes they close around them.
    static std::string References(const std::vector<size_t>& numbers, char context) {
        std::string refs;
        for (size_t k = 0; k < numbers.size(); ++k) {
            const std::string one = "${" + std::to_string(numbers[k]) + "}";
            if (context == '"')
                refs += (k ? "\" \"" : "") + one;
            else
                refs += (k ? " " : "") + ("\"" + one + "\"");
        }
        return context == '\'' ? "'" + refs + "'" : refs;
    }

    // Follows the shell's quoting: '...' holds everything literally, "..."
    // and the unquoted text know backslash escapes, and `...`, $(...) and
    // (...) inside them open a fresh unquoted context.
    void Track(char c, size_t& i, std::string& out, std::vector<char>& open) const {
        const char top = open.back();
        const char next = i + 1 < script_.size() ? script_[i + 1] : 0;
        if (top == '\'') {
            if (c == '\'') open.pop_back();
            return;
        }
        if (c == '\\' && next && next != '%') {
            out += next;
            ++i;
            return;
        }
        if (top == '"') {
            if (c == '"') open.pop_back();
            else if (c == '`') open.push_back('`');
            else if (c == '$' && next == '(') Open_substitution(i, out, open);
            return;
        }
        if (c == '\'' || c == '"') open.push_back(c);
        else if (c == '`') top == '`' ? open.pop_back() : open.push_back('`');
        else if (c == '$' && next == '(') Open_substitution(i, out, open);
        else if (c == '(' && top == '(') open.push_back('(');
        else if (c == ')' && top == '(') open.pop_back();
    }
    static void Open_substitution(size_t& i, std::string& out, std::vector<char>& open) {
        out += '(';
        ++i;
        open.push_back('(');
    }

    std::string_view script_;
    Code_reader codes_;
};

struct Placer {
    Code_reader codes;
    Placed_names out;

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

    // Whether every name that would go into the command text is plain.
    bool Plain_enough(const Written_word& w) {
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
                if (!Is_plain_name(v)) {
                    out.refused_value = v;
                    out.refused_word = w.text;
                    return false;
                }
        }
        return true;
    }

    bool Place(const Written_word& w) {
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

    // Writes the script at `at` and appends the values its placeholders
    // name; a value's parameter number is its place after the script.
    void Write_script(size_t at, std::string_view script, Code_reader script_codes) {
        const Script_parameters params(script, script_codes);
        std::map<char, std::vector<size_t>> numbers;
        for (const char code : params.Codes())
            for (const std::string& v : codes.Of(code).values) {
                numbers[code].push_back(out.arguments.size() - at - 1);
                out.arguments.push_back(v);
            }
        out.arguments[at] = params.Text([&](char code) { return numbers[code]; });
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

Shell_script Find_shell_script(std::string_view program, const std::vector<Written_word>& words) {
    // The program, then, behind each program that starts its arguments as
    // they are, the program it starts.
    std::string_view word = program;
    size_t next = 0;  // the index after `word`
    for (int hops = 0; hops < 8; ++hops) {
        const std::string_view name = Program_name(word);
        if (Is_known_shell(name)) return Shell_options(words, next, name);
        size_t at = words.size();
        if (Is_argv_wrapper(name)) {
            at = Skip_wrapper_options(words, next);
        } else {
            const std::vector<std::string_view> flags = Argv_terminal_flags(name);
            for (size_t k = next; k < words.size() && at == words.size(); ++k)
                for (std::string_view f : flags)
                    if (words[k].text == f) at = k + 1;
        }
        if (at >= words.size() || Has_percent_sign(words[at].text)) return Shell_script();
        word = words[at].text;
        next = at + 1;
    }
    return Shell_script();
}

Placed_names Place_names(std::string_view program, const std::vector<Written_word>& words,
                         const Command_syntax& syntax, const std::vector<std::string>& appended) {
    Placer p{Code_reader{&syntax}, {}};
    const Shell_script shell = Find_shell_script(program, words);
    size_t script_at = std::string::npos;  // the script's place in the arguments
    Code_reader script_codes = p.codes;
    for (size_t i = 0; i < words.size(); ++i) {
        if (shell.found && !shell.missing && i == shell.script) {
            // Written once its parameters have their numbers, at the end.
            script_at = p.out.arguments.size();
            script_codes = p.codes;
            p.out.arguments.emplace_back();
            // The names move past the script's first use of the once code.
            const std::string codes = Script_parameters(words[i].text, script_codes).Codes();
            if (syntax.once && codes.find(syntax.once) != std::string::npos) p.codes.once_free = false;
            // $0: none of the user's words follows, so what comes after is $1, $2 ...
            if (i + 1 == words.size()) p.out.arguments.push_back(shell.zero);
            continue;
        }
        if (!p.Place(words[i])) return p.out;
    }
    if (shell.found && shell.missing && !appended.empty()) {
        // "-c" with no script would run the first name as one: the names
        // become the command and its arguments instead.
        p.out.arguments.push_back("\"$@\"");
        p.out.arguments.push_back(shell.zero);
    }
    for (const std::string& v : appended) p.out.arguments.push_back(v);
    if (script_at != std::string::npos) p.Write_script(script_at, words[shell.script].text, script_codes);
    return p.out;
}

bool Is_plain_name(std::string_view value) {
    if (value.starts_with('-')) return false;
    for (size_t i = 0; i < value.size();) {
        const unsigned char b = static_cast<unsigned char>(value[i]);
        if (b < 0x80) {
            const bool ok = (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9') ||
                            std::string_view("._-+,=@:/").find(static_cast<char>(b)) != std::string_view::npos;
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
    return std::string(command) + " would put the name \"" + placed.refused_value +
           "\" into the command text \"" + placed.refused_word +
           "\"; only plain names (letters, digits and . _ - + , = @ : /, not starting with -) go there";
}

}  // namespace kx_command
