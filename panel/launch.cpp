#include "panel/launch.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "base/files/files.h"
#include "base/system/default_app.h"
#include "base/system/os_calls.h"
#include "base/system/process.h"
#include "base/system/volumes.h"
#include "panel/open_by.h"

KX_DEFINE(C_Process_queue)

namespace kx_launch {

namespace {

// The folder's own name: after the last "/" once one trailing "/" is gone.
std::string_view Folder_name(std::string_view folder) {
    if (folder.ends_with('/')) folder.remove_suffix(1);
    return folder.substr(folder.rfind('/') + 1);
}

// A name's extension starts at its last "."; a leading dot (".profile")
// starts no extension.
size_t Extension_dot(std::string_view name) {
    const size_t dot = name.rfind('.');
    return dot == std::string_view::npos || dot == 0 ? std::string_view::npos : dot;
}

// The argument after "-c" (or a flag group ending in "c", as in "-ec") is the script.
int64_t Script_index(const DynAStr& words, int64_t from = 0) {
    for (int64_t i = from; i + 1 < words.Count(); ++i) {
        const std::string_view w = words.Get(i).View();
        if (w.size() < 2 || w[0] != '-' || w.back() != 'c') continue;
        bool flags = true;
        for (size_t k = 1; k < w.size(); ++k)
            if (!(w[k] >= 'a' && w[k] <= 'z') && !(w[k] >= 'A' && w[k] <= 'Z')) flags = false;
        if (flags) return i + 1;
    }
    return -1;
}

struct Expander {
    const Launch_input& input;
    std::string first_name;  // of the first item, folder marker gone
    std::string date, time;

    explicit Expander(const Launch_input& in) : input(in) {
        first_name = std::string(in.Items.Get(0).View());
        if (first_name.ends_with('/')) first_name.pop_back();
        date = std::string(Date_time_format(in.Now, "[YYYY-MM-DD]").View());
        time = std::string(Date_time_format(in.Now, "[HH-mm-ss]").View());
    }
    bool Is_folder() const { return input.Items.Get(0).View().ends_with('/'); }
    std::string Value(char code) const {
        const size_t dot = Is_folder() ? std::string::npos : Extension_dot(first_name);
        switch (code) {
            case 'p': return std::string(input.Folder.View());
            case 's': return std::string(Folder_name(input.Folder.View()));
            case 'f': return dot == std::string::npos ? first_name : first_name.substr(0, dot);
            case 'e': return dot == std::string::npos ? std::string() : first_name.substr(dot + 1);
            case 'd': return date;
            case 't': return time;
            default: return std::string();
        }
    }
    // One left-to-right pass over the word; `list` replaces its first "%1"
    // when given. Inserted text is never looked at again.
    std::string Expand(std::string_view word, const std::string* list) const {
        std::string out;
        bool list_done = list == nullptr;
        for (size_t i = 0; i < word.size(); ++i) {
            const char code = Code_at(word, i);
            if (code == '1' && !list_done) {
                out += *list;
                list_done = true;
                ++i;
            } else if (code && code != '1') {
                out += Value(code);
                ++i;
            } else {
                out += word[i];
            }
        }
        return out;
    }
    // The placeholder starting at `i` ('1', 'p', 's', 'f', 'e', 'd', 't'), or 0.
    static char Code_at(std::string_view word, size_t i) {
        const char code = i + 1 < word.size() && word[i] == '%' ? word[i + 1] : 0;
        return code && std::string_view("1psfedt").find(code) != std::string_view::npos ? code : 0;
    }
};

// A shell script whose placeholders name positional parameters: the names
// travel as arguments after the script, so no name is ever read as shell
// code, whatever quotes the user put around the placeholder.
class Script_parameters {
public:
    Script_parameters(std::string_view script, bool takes_list) : script_(script), takes_list_(takes_list) {}

    // The placeholders the script uses, in the order of their first use:
    // '1' for the list of paths, and the single values.
    std::string Codes() const {
        std::string codes;
        bool list_done = !takes_list_;
        for (size_t i = 0; i < script_.size(); ++i) {
            const char code = Expander::Code_at(script_, i);
            if (!code || (code == '1' && list_done) || Is_literal(code)) continue;
            if (code == '1') list_done = true;
            if (codes.find(code) == std::string::npos) codes += code;
            ++i;
        }
        return codes;
    }

    // The script with each placeholder replaced by its parameters (numbers
    // as `numbers` gives them for a code), quoted to suit where it stands:
    // bare, inside "..." or inside '...'. Dates and times hold only digits
    // and dashes: they go in as text.
    std::string Text(const Expander& x, const std::function<std::vector<int64_t>(char)>& numbers) const {
        std::string out;
        std::vector<char> open{' '};  // the quoting contexts around the position
        bool list_done = !takes_list_;
        for (size_t i = 0; i < script_.size(); ++i) {
            const char code = Expander::Code_at(script_, i);
            if (code && !(code == '1' && list_done)) {
                if (code == '1') list_done = true;
                out += Is_literal(code) ? x.Value(code) : References(numbers(code), open.back());
                ++i;
                continue;
            }
            const char c = script_[i];
            out += c;
            Track(c, i, out, open);
        }
        return out;
    }

private:
    static bool Is_literal(char code) { return code == 'd' || code == 't'; }

    // "${1}" "${2}" in a bare context; inside double quotes the quotes close
    // between the parameters; inside single quotes they close around them.
    static std::string References(const std::vector<int64_t>& numbers, char context) {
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
    void Open_substitution(size_t& i, std::string& out, std::vector<char>& open) const {
        out += '(';
        ++i;
        open.push_back('(');
    }

    std::string_view script_;
    bool takes_list_;
};

std::string_view Base_name(std::string_view program) { return program.substr(program.rfind('/') + 1); }

// Terminals whose "-e" takes the rest of the line as the program and its
// arguments; a single argument there is read as a command line.
bool Is_argv_terminal(std::string_view program) {
    const std::string_view name = Base_name(program);
    for (std::string_view t : {"xterm", "uxterm", "lxterm", "urxvt", "urxvtc", "rxvt", "rxvt-unicode", "konsole",
                               "alacritty", "st", "foot", "footclient", "kitty", "x-terminal-emulator",
                               "qterminal", "wezterm", "aterm", "eterm", "Eterm", "zutty", "cool-retro-term"})
        if (name == t) return true;
    return false;
}

// Terminals whose "-e" / "--command" takes exactly one command line text.
bool Is_string_terminal(std::string_view program) {
    const std::string_view name = Base_name(program);
    for (std::string_view t : {"gnome-terminal", "mate-terminal", "xfce4-terminal", "lxterminal", "terminator",
                               "tilix", "sakura", "roxterm", "guake", "terminology", "deepin-terminal"})
        if (name == t) return true;
    return false;
}

// Where a shell will read an argument as script text.
struct Script_place {
    enum Kind { None, Shell, Argv_terminal, String_terminal } kind = None;
    int64_t index = -1;        // of the script text in the words
    std::string zero;          // $0 when nothing of the user's follows the script
    std::string prefix;        // text before the command in that word ("--command=")
};

bool Has_placeholder(std::string_view word) {
    for (size_t i = 0; i < word.size(); ++i)
        if (Expander::Code_at(word, i)) return true;
    return false;
}

// The first script in the vector: after "-c" of a shell, wherever the shell
// stands (env, nice, a terminal's "-e" before it), or a terminal's command
// line. `program` counts as the word before words[0].
Script_place Find_script(std::string_view program, const DynAStr& words) {
    Script_place place;
    for (int64_t i = -1; i < words.Count(); ++i) {
        const std::string_view w = i < 0 ? program : words.Get(i).View();
        if (Is_shell(w)) {
            const int64_t at = Script_index(words, i + 1);
            if (at >= 0) {
                place.kind = Script_place::Shell;
                place.index = at;
                place.zero = std::string(Base_name(w));
                return place;
            }
        }
        const bool argv_terminal = Is_argv_terminal(w);
        if (!argv_terminal && !Is_string_terminal(w)) continue;
        for (int64_t k = i + 1; k < words.Count(); ++k) {
            const std::string_view flag = words.Get(k).View();
            if (!argv_terminal && flag.starts_with("--command=")) {
                if (!Has_placeholder(flag)) break;
                place.kind = Script_place::String_terminal;
                place.index = k;
                place.prefix = "--command=";
                return place;
            }
            if (flag != "-e" && (argv_terminal || flag != "--command")) continue;
            // One word after "-e" is a command line; more are a program and
            // its arguments, where a shell among them is found above.
            const bool one_text = !argv_terminal || k + 2 == words.Count();
            if (k + 1 < words.Count() && one_text && Has_placeholder(words.Get(k + 1).View())) {
                place.kind = argv_terminal ? Script_place::Argv_terminal : Script_place::String_terminal;
                place.index = k + 1;
                place.zero = "sh";
                return place;
            }
            break;
        }
    }
    return place;
}

// A word as one word of a command line that a shell or a terminal splits.
std::string Sh_quote(std::string_view text) {
    std::string out = "'";
    for (const char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// A terminal's command line that is itself a shell given "-c" (or another
// wrapper): its own words, expanded as a template of their own, so the inner
// script gets positional parameters too. False for any other command line.
bool Nested_command(std::string_view text, const Launch_input& input, DynAStr& argv) {
    const DynAStr inner = Args_split(text);
    if (inner.Count() < 2) return false;
    DynAStr rest = inner.Copy();
    rest.Delete_range(0, 1);
    if (Find_script(inner.Get(0).View(), rest).kind == Script_place::None) return false;
    argv.Append(inner.Get(0));
    for (const Str& a : Template_arguments(inner.Get(0).View(), Args_join(rest).View(), input)) argv.Append(a);
    return true;
}

// Writes the script at `at` and appends the values its placeholders name;
// a value's parameter number is its place after the script ($0 first).
void Write_script(DynAStr& out, int64_t at, std::string_view script, bool takes_list, const Expander& x,
                  const DynAStr& paths) {
    const Script_parameters params(script, takes_list);
    std::map<char, std::vector<int64_t>> numbers;
    for (const char code : params.Codes()) {
        std::vector<int64_t>& n = numbers[code];
        if (code == '1') {
            for (const Str& path : paths) {
                n.push_back(out.Count() - at - 1);
                out.Append(path);
            }
        } else {
            n.push_back(out.Count() - at - 1);
            out.Append(Str(x.Value(code)));
        }
    }
    out.Set(at, Str(params.Text(x, [&](char code) { return numbers[code]; })));
}

}  // namespace

Str Item_path(std::string_view folder, std::string_view name) {
    std::string path(folder);
    if (!path.ends_with('/')) path += '/';
    path += name;
    return Str(std::move(path));
}

bool Is_shell(std::string_view program) {
    const std::string_view name = program.substr(program.rfind('/') + 1);
    for (std::string_view shell : {"sh", "bash", "dash", "zsh", "ksh", "mksh", "ash", "yash", "fish"})
        if (name == shell) return true;
    return false;
}

DynAStr Template_arguments(std::string_view program, std::string_view parameters, const Launch_input& input) {
    DynAStr paths;
    for (const Str& name : input.Items) paths.Append(Item_path(input.Folder.View(), name.View()));
    DynAStr out;
    if (paths.Count() == 0) return out;
    const Expander x(input);
    const DynAStr words = Args_split(parameters);
    const Script_place place = Find_script(program, words);
    const int64_t script = place.index;
    bool list_used = false;
    int64_t script_at = -1;  // the script's place in `out`
    bool script_list = false;
    for (int64_t i = 0; i < words.Count(); ++i) {
        const std::string_view word = words.Get(i).View();
        const bool takes_list = !list_used && word.find("%1") != std::string_view::npos;
        DynAStr nested;
        const bool terminal = place.kind == Script_place::String_terminal || place.kind == Script_place::Argv_terminal;
        if (i == script && terminal && Nested_command(word.substr(place.prefix.size()), input, nested)) {
            // The nested template took the paths, where it wanted them.
            if (place.kind == Script_place::Argv_terminal) {
                for (const Str& a : nested) out.Append(a);
            } else {
                std::string line = place.prefix;
                for (int64_t k = 0; k < nested.Count(); ++k) line += (k ? " " : "") + Sh_quote(nested.Get(k).View());
                out.Append(Str(std::move(line)));
            }
            list_used = true;
            continue;
        }
        if (i == script && place.kind == Script_place::String_terminal) {
            // The terminal splits its one text itself (a shell or the shell's
            // quoting rules): the script and each value go in single-quoted.
            const std::string_view text = word.substr(place.prefix.size());
            DynAStr command;
            command.Append(Str());
            command.Append(Str("sh"));
            Write_script(command, 0, text, takes_list, x, paths);
            std::string line = place.prefix + "sh -c " + Sh_quote(command.Get(0).View());
            for (int64_t k = 1; k < command.Count(); ++k) line += " " + Sh_quote(command.Get(k).View());
            out.Append(Str(std::move(line)));
        } else if (i == script) {
            if (place.kind == Script_place::Argv_terminal) {
                out.Append(Str("sh"));
                out.Append(Str("-c"));
            }
            script_at = out.Count();
            script_list = takes_list;
            out.Append(Str());  // written below, once the parameters have their numbers
        } else if (takes_list) {
            for (const Str& path : paths) {
                const std::string one(path.View());
                out.Append(Str(x.Expand(word, &one)));
            }
        } else {
            out.Append(Str(x.Expand(word, nullptr)));
        }
        if (script_at >= 0 && i == script && script + 1 == words.Count()) {
            // $0: nothing of the user's follows the script, so the paths
            // appended below are $1, $2 ... ("$@").
            out.Append(Str(place.zero));
        }
        list_used = list_used || takes_list;
    }
    if (!list_used)
        for (const Str& path : paths) out.Append(path);
    if (script_at >= 0) Write_script(out, script_at, words.Get(script).View(), script_list, x, paths);
    return out;
}

Str Unstartable_reason(const Str& path) {
    struct stat st {};
    if (kx_os::Fstatat(AT_FDCWD, path, &st, 0) != 0) {
        const int error = errno;
        struct stat link {};
        if (error == ENOENT && kx_os::Fstatat(AT_FDCWD, path, &link, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(link.st_mode))
            return Str("the link's target does not exist");
        if (error == ELOOP) return Str("the link leads round in a loop");
        return Str(std::strerror(error));
    }
    if (S_ISREG(st.st_mode) || S_ISDIR(st.st_mode)) return Str();
    if (S_ISFIFO(st.st_mode)) return Str("it is a named pipe (FIFO)");
    if (S_ISSOCK(st.st_mode)) return Str("it is a socket");
    return Str("it is a device");
}

Resolved_program Resolve_program(const std::string& program) {
    Resolved_program r;
    if (!Program_find(program).Empty()) {
        r.kind = Resolved_program::Program;
        return r;
    }
    if (program.find('/') != std::string::npos) {
        const Str why = Unstartable_reason(Str(program));
        if (!why.Empty()) {
            r.kind = Resolved_program::Unstartable;
            r.why = why.Text();
            return r;
        }
    }
    if (File_exists_literal(Str(program))) {
        r.kind = Default_app_for_file(program, r.app) ? Resolved_program::Document : Resolved_program::Unopened;
    } else {
        r.kind = Resolved_program::Program;  // not there: the start says so
    }
    return r;
}

Ref<C_Process> Start_resolved(const Resolved_program& r, const Str& program, const DynAStr& arguments,
                              const Str& folder, bool& waitable, Str& status) {
    waitable = true;
    if (r.kind == Resolved_program::Unstartable) {
        waitable = false;
        status = "Can't open " + (r.item.empty() ? program : Str(r.item)) + ": " + Str(r.why);
        return Ref<C_Process>();
    }
    // A document opens with its default application's own program, which
    // can be waited for; xdg-open hands it over and ends at once.
    if (r.kind == Resolved_program::Document) {
        std::vector<std::string> files{program.Text()};
        for (const Str& a : arguments)
            files.push_back(a.View().starts_with('/') || folder.Empty() ? a.Text() : Item_path(folder.View(), a.View()).Text());
        std::string error;
        const std::vector<int64_t> pids = Desktop_app_launch(r.app, files, folder.Text(), error);
        // An entry that takes one file at a time starts one program per
        // file: the first is waited for, the others are reaped when they end.
        Ref<C_Process> p = C_Process::Adopt(pids.empty() ? 0 : pids[0]);
        for (size_t i = 1; i < pids.size(); ++i) C_Process::Adopt(pids[i]);
        // No process and no error: the entry was started through D-Bus,
        // which gives nothing to wait for.
        if (pids.empty()) waitable = false;
        if (!error.empty())
            status = "Could not start " + Str(r.app.name.empty() ? r.app.id : r.app.name) + " for " + program + ": " +
                     Str(error);
        return p;
    }
    if (r.kind == Resolved_program::Unopened) {
        waitable = false;
        status = "No default application found for " + program + ": opened with xdg-open, not waited for";
    }
    const Ref<C_Process> p = C_Process::Start_args(program, arguments, true, folder);
    if (p->process_id == 0) status = "Could not start " + program;
    return p;
}

}  // namespace kx_launch

bool Is_queue_command(std::string_view id) {
    return id == kCmd_process_terminate || id == kCmd_process_stop_waiting || id == kCmd_remove_from_queue ||
           id == kCmd_launch_queued || id == kCmd_launch_process || id == kCmd_queue_process;
}

void C_Process_queue::Release_fields() {
    Resolving.Request_stop();
    Resolving = Job<kx_launch::Resolved_program>();
    for (Launch_pending& p : Launching) p.Lookup.Request_stop();
    Launching.clear();
    Waited_handle = Ref<C_Process>();
    Finish_handle = Ref<C_Process>();
    Waited_process = St_launch_process__C_Directory();
    Queued_process = St_launch_process__C_Directory();
    On_repaint = nullptr;
    On_status = nullptr;
    QX9_object::Release_fields();
}

bool C_Process_queue::Take_raise(Date_time now) {
    KX_NULL_RETURN(false);
    if (!Raise_pending || Date_time_to_ms(now) < Date_time_to_ms(Raise_at)) return false;
    Raise_pending = false;
    return true;
}

void C_Process_queue::Repaint() {
    if (On_repaint) On_repaint();
}

void C_Process_queue::Status(const Str& text) {
    if (On_status) On_status(text);
}

void C_Process_queue::Start_finish_command(const Str& command, const Str& folder) {
    const DynAStr words = Command_line_split(command.View());
    DynAStr rest = words.Copy();
    rest.Delete_range(0, 1);
    Finish_handle = C_Process::Start_args(words.Get(0), rest, true, folder);
    if (Finish_handle->process_id == 0) Status("Could not start the finish command " + command);
}

void C_Process_queue::Launch(const St_application_assoc__C_Open_by& app, const DynAStr& arguments,
                             const Str& folder, const Str& checked) {
    KX_NULL_RETURN();
    KX_HOLD_SELF();
    // What the program is (a program, a document, a link to nothing) is
    // looked up by a job, wherever it lies: the refresh tick starts it, and
    // the launches waiting for their lookup in the order they were made.
    Launch_pending p;
    p.Record.Program = app.Program;
    p.Record.Arguments = arguments;
    p.Record.Parameters = Args_join(arguments);
    p.Record.Run_on_finish = app.Run_on_finish;
    p.Record.Work_dir = folder;
    p.Record.State = kLaunch_waited;
    p.Dont_wait = app.Dont_wait;
    // A checked item decides the lane with the program: either may wait.
    const Job_lane lane = checked.Empty() ? Job_lane_of_path(app.Program.View())
                                          : Job_lane_of_paths(app.Program.View(), checked.View());
    p.Lookup = Job<kx_launch::Resolved_program>::Start(
        lane, [program = app.Program.Text(), item = checked.Text()](Job_context<kx_launch::Resolved_program>& c) {
            const Str why = item.empty() ? Str() : kx_launch::Unstartable_reason(Str(item));
            if (why.Empty()) {
                c.Post(kx_launch::Resolve_program(program));
                return;
            }
            kx_launch::Resolved_program r;
            r.kind = kx_launch::Resolved_program::Unstartable;
            r.why = why.Text();
            r.item = item;
            c.Post(std::move(r));
        });
    Launching.push_back(std::move(p));
}

void C_Process_queue::Start_launched() {
    while (!Launching.empty() && Launching.front().Lookup.Is_ended()) {
        Launch_pending p = std::move(Launching.front());
        Launching.pop_front();
        kx_launch::Resolved_program r;
        for (Job_result<kx_launch::Resolved_program>& x : p.Lookup.Take_all()) r = std::move(x.value);
        Start_launch(p, r);
    }
}

void C_Process_queue::Start_launch(const Launch_pending& p, const kx_launch::Resolved_program& r) {
    const St_launch_process__C_Directory& record = p.Record;
    bool waitable = true;
    Str status;
    const Ref<C_Process> process =
        kx_launch::Start_resolved(r, record.Program, record.Arguments, record.Work_dir, waitable, status);
    if (!status.Empty()) Status(status);
    // Only a program that did not start is not waited for: one that ended
    // at once is ended by the next check, like any other.
    if (p.Dont_wait || !waitable || process->process_id == 0) {
        if (p.Dont_wait) {
            Raise_pending = true;
            Raise_at = Date_time_from_ms(Date_time_to_ms(Date_time_now()) + 100);
        }
        // Nothing to wait for: the finish command starts now, in the panel's
        // folder, and is not waited for either.
        if (!record.Run_on_finish.Empty()) {
            const Ref<C_Process> keep = Finish_handle;
            Start_finish_command(record.Run_on_finish, record.Work_dir);
            Finish_handle = keep;
        }
        return;
    }
    // A program waited for before is forgotten: it runs on, its finish command never does.
    Resolving.Request_stop();
    Resolving = Job<kx_launch::Resolved_program>();
    Waited_process = record;
    Waited_handle = process;
    Finish_handle = Ref<C_Process>();
    Repaint();
}

void C_Process_queue::Start_record(const St_launch_process__C_Directory& record, const Str& folder) {
    KX_NULL_RETURN();
    KX_HOLD_SELF();
    St_launch_process__C_Directory copy = record;
    if (copy.Program.Empty()) return;
    // The program is one path, never split: an offered file in a folder with
    // blanks opens as that file. What it is (a program, a document and its
    // application) is looked up by a job; the refresh tick starts it.
    Resolving.Request_stop();
    Resolving = Job<kx_launch::Resolved_program>::Start(
        Job_lane_of_path(copy.Program.View()),
        [program = copy.Program.Text()](Job_context<kx_launch::Resolved_program>& c) { c.Post(kx_launch::Resolve_program(program)); });
    Waited_handle = Ref<C_Process>();
    Finish_handle = Ref<C_Process>();
    Queued_process = St_launch_process__C_Directory();
    copy.State = kLaunch_waited;
    copy.Work_dir = folder;
    Waited_process = copy;
    Repaint();
}

void C_Process_queue::End_waited(const Str& folder) {
    Resolving.Request_stop();
    Resolving = Job<kx_launch::Resolved_program>();
    Waited_process = St_launch_process__C_Directory();
    Waited_handle = Ref<C_Process>();
    Finish_handle = Ref<C_Process>();
    Repaint();
    if (!Queued_process.Program.Empty()) Start_record(Queued_process, folder);
}

bool C_Process_queue::Finish_check(const Str& folder) {
    KX_NULL_RETURN(false);
    KX_HOLD_SELF();
    Start_launched();
    if (Waited_process.Program.Empty()) return false;
    if (!Resolving.Is_null()) {
        if (!Resolving.Is_ended()) {
            Repaint();
            return false;
        }
        kx_launch::Resolved_program r;
        for (Job_result<kx_launch::Resolved_program>& x : Resolving.Take_all()) r = std::move(x.value);
        Resolving = Job<kx_launch::Resolved_program>();
        bool waitable = true;
        Str status;
        Waited_handle = kx_launch::Start_resolved(r, Waited_process.Program, Waited_process.Arguments,
                                                  Waited_process.Work_dir, waitable, status);
        // Not waitable: the next finish check ends it.
        if (!waitable) Waited_handle = Ref<C_Process>();
        if (!status.Empty()) Status(status);
        Repaint();
        return false;
    }
    if (!Finish_handle.Is_null()) {
        if (!Finish_handle->Is_finished()) {
            Repaint();
            return false;
        }
        End_waited(folder);
        return true;
    }
    if (!Waited_handle->Is_finished()) {
        Repaint();  // moves the stripes of the waited box
        return false;
    }
    if (!Waited_process.Run_on_finish.Empty()) {
        // In the waited program's folder; when the program is a bare name, the
        // folder of the program it named.
        Str dir = Path_dir(Waited_process.Program);
        if (dir.Empty()) dir = Path_dir(Program_find(Waited_process.Program.View()));
        Start_finish_command(Waited_process.Run_on_finish, dir);
        if (Finish_handle->process_id != 0) {
            Repaint();
            return false;
        }
    }
    End_waited(folder);
    return true;
}

bool C_Process_queue::Command(std::string_view id, const St_launch_process__C_Directory& offer, const Str& folder) {
    KX_NULL_RETURN(false);
    KX_HOLD_SELF();
    if (id == kCmd_process_terminate) {
        Waited_handle->Terminate();
    } else if (id == kCmd_process_stop_waiting) {
        // The program runs on and its finish command never runs.
        Resolving.Request_stop();
        Resolving = Job<kx_launch::Resolved_program>();
        Waited_process = St_launch_process__C_Directory();
        Waited_handle = Ref<C_Process>();
        Finish_handle = Ref<C_Process>();
        if (!Queued_process.Program.Empty()) Start_record(Queued_process, folder);
        Repaint();
    } else if (id == kCmd_remove_from_queue) {
        Queued_process = St_launch_process__C_Directory();
        Repaint();
    } else if (id == kCmd_launch_queued) {
        Start_record(Queued_process, folder);
    } else if (id == kCmd_launch_process) {
        Start_record(offer, folder);
    } else if (id == kCmd_queue_process) {
        Queued_process = offer;
        Queued_process.State = kLaunch_queued;
        Repaint();
    } else {
        return false;
    }
    return true;
}
