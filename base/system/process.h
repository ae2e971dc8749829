// Starting other programs. Nothing here ever hands a text to a shell: every
// program starts from an argument vector (posix_spawn), with stdin from
// /dev/null, and a started program is tracked through a pidfd, or as a child
// that is not reaped yet, so that no call ever reaches a reused process id.
#pragma once

#include <cstdint>

#include "runtime/arrays.h"
#include "runtime/object.h"
#include "runtime/str.h"

// Parameter texts. Callers that build a parameter text put each name through
// `Arg_quote`; `Args_split` gives the arguments back, each whole. Rules of the
// split: blanks, tabs and line ends separate arguments outside quotes; '...'
// is literal; "..." groups, inside it \" and \\ stand for " and \; outside
// quotes a backslash before a quote, a backslash or a blank stands for that
// character; any other backslash is an ordinary character. Adjacent pieces
// join into one argument ("a"'b' is ab); "" and '' give an empty argument.
DynAStr Args_split(std::string_view text);
// The argument as a piece of a parameter text: unchanged when it holds only
// characters that need no quoting, else in single quotes.
Str Arg_quote(std::string_view argument);
// Arguments joined with blanks, each through `Arg_quote`.
Str Args_join(const DynAStr& arguments);

// Whether `name` is a program that can be started: a path (holding "/") to a
// regular file with an x bit that is an ELF file or a "#!" script, or a bare
// name found so on PATH. Answers the path to start, or "" when it is none.
Str Program_find(std::string_view name);

// A command line (the run dialog, a user's command template) as a program and
// its arguments: the whole text when it names an existing file or a program,
// else the words of `Args_split`. Only routines that are handed a command
// line split; a file name is never split.
DynAStr Command_line_split(std::string_view text);

// Shell start: runs a program, or opens a document, folder or URL with the
// desktop's default program (xdg-open). `file` is taken whole: a name that
// names nothing gives 0 ("not found" in the recent errors). A file the
// system refuses to run (ENOEXEC) opens as a document. `elevated` runs
// through pkexec (where installed); `visible` false sends the program's
// output to /dev/null. Answers the process id, or 0 when nothing could be
// started. The child is reaped in the background.
int64_t Run_program_shell(const Str& file, const Str& parameters, bool visible, bool elevated);
// The same with the parameters as an argument vector (no splitting at all).
int64_t Run_program_shell_args(const Str& file, const DynAStr& arguments, bool visible, bool elevated);
// The shell start of a command line (`Command_line_split`).
int64_t Run_command_line(const Str& command_line, bool visible, bool elevated);
void Run_program(const Str& file, const Str& parameters);
void Run_program_as_admin(const Str& file, const Str& parameters);
void Run_program_hidden(const Str& file, const Str& parameters);
void Run_program_args(const Str& file, const DynAStr& arguments);

// Capture flags of `Run_capture_output`: bit 1 captures standard output, bit 2
// standard error; any non-zero value selects capture mode, in which streams
// that are not captured go to /dev/null.
constexpr int32_t kCapture_stdout = 1;
constexpr int32_t kCapture_stderr = 2;

// Runs the program as a child and answers what it wrote to the captured
// streams, every byte as it came; without capture it waits for the end and
// answers "". `program` is taken whole, `parameters` split by `Args_split`.
// Blocks until the child has ended, then takes what is left in the pipe; a
// program it started in the background may hold the pipe open, and is not
// waited for. Keeps at most the capture limit (64 MiB); a cut is noted in the
// recent errors. "" when it could not start ("not found" noted).
Str Run_capture_output(const Str& program, const Str& parameters, int32_t flags);
Str Run_capture_output_args(const Str& program, const DynAStr& arguments, int32_t flags);
// The same for a command line (`Command_line_split`).
Str Run_capture_command_line(const Str& command_line, int32_t flags);
// Runs and waits; answers the exit code (-1 when it could not start or ended
// by a signal) and, in `output`, what it wrote to both streams.
int32_t Run_capture_exit_code(const Str& program, const DynAStr& arguments, Str& output);
// Sets the capture limit (bytes kept per call).
void Run_capture_set_limit(int64_t bytes);
Str Run_capture_output_native(const Str& program, const Str& parameters, int32_t flags);
// Runs and waits; answers the exit code, or -1 when it could not start or
// ended by a signal. Output goes to /dev/null.
int32_t Run_wait_exit_code(const Str& program, const DynAStr& arguments);

KX_DECLARE(C_Process)

// How C_Process::Start_with starts a program.
struct Process_start_options {
    Str work_dir;              // "" keeps ours
    Str stdout_file;           // a new file (mode 0600) for the standard output; "": as `visible` says
    bool errors_too = false;   // the standard error goes into stdout_file as well
    bool new_session = false;  // setsid: no controlling terminal, so nothing can ask at one
    bool visible = false;
};

// A started program that its owner polls and may terminate. Releasing it
// neither waits for nor ends the program (it is reaped in the background).
class C_Process : public QX9_object {
    KX_CLASS(C_Process)
public:
    int64_t process_id = 0;  // 0 = no process

    ~C_Process() override;
    // A new process object; its id stays 0 when the start failed.
    static Ref<C_Process> Start(const Str& file, const Str& parameters, bool visible);
    static Ref<C_Process> Start_args(const Str& file, const DynAStr& arguments, bool visible);
    // The same, the program started in `work_dir` ("" keeps ours); a relative
    // program path is taken in that folder. Our own current folder never changes.
    static Ref<C_Process> Start_args(const Str& file, const DynAStr& arguments, bool visible, const Str& work_dir);
    static Ref<C_Process> Start_with(const Str& file, const DynAStr& arguments, const Process_start_options& options);
    // The same for a command line (`Command_line_split`).
    static Ref<C_Process> Start_command_line(const Str& command_line, bool visible);
    // A child someone else started and has not reaped (0: none).
    static Ref<C_Process> Adopt(int64_t pid);
    // True when there is no process or it has ended (it is then reaped).
    virtual bool Is_finished();
    // Ends the program at once (SIGKILL through its pidfd); nothing when it has
    // already ended or there is none.
    virtual void Terminate();
    // The exit code once finished (-1 when unknown or ended by a signal).
    int32_t Exit_code() const { return exit_code_; }

private:
    void Adopt_child(int64_t pid);
    int pidfd_ = -1;
    bool reaped_ = false;
    int32_t exit_code_ = -1;
};

KX_DECLARE(C_NATIVE_process)

// Module of the native process routines; it has no operations of its own.
class C_NATIVE_process : public QX9_object {
    KX_CLASS(C_NATIVE_process)
public:
    static void Nothing() {}
};
