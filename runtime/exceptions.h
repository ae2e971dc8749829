// How the system fails: its exception classes, the call-depth guard and the
// catch guard, the per-thread list of recent errors, the arithmetic rules that
// replace traps by defined results, and the console line writer.
#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <string_view>

#include "runtime/str.h"

class QX9_Exception : public std::exception {
public:
    explicit QX9_Exception(Str message) : message_(std::move(message)) {}
    const char* what() const noexcept override { return message_.C_str(); }
    const Str& Message() const { return message_; }
    virtual const char* Class_name() const { return "QX9_Exception"; }

private:
    Str message_;
};

// Ends the current operation; caught at event dispatch and at program start.
class Stop_exception : public QX9_Exception {
public:
    using QX9_Exception::QX9_Exception;
    const char* Class_name() const override { return "Stop_exception"; }
};

class TooDeepRecursionException : public QX9_Exception {
public:
    TooDeepRecursionException() : QX9_Exception(Str()) {}
    const char* Class_name() const override { return "TooDeepRecursionException"; }
};

// Declared for the guards of methods without a depth guard; nothing raises it.
class OutOfMemoryException : public QX9_Exception {
public:
    using QX9_Exception::QX9_Exception;
    const char* Class_name() const override { return "OutOfMemoryException"; }
};

[[noreturn]] void Stop_raise(const Str& message);

// Recent errors of this thread: the first five, a blank line, the latest four.
void Error_log_add(const std::exception& e);
void Error_log_add_line(std::string_view class_name, std::string_view message);
void Error_log_clear();
// A copy of this thread's list, one entry per line.
std::string Error_log_text();
int Error_log_count();
Str Error_log_line(int index);

// Call depth.
constexpr int32_t kMax_call_depth = 128;
int32_t& Call_depth();  // this thread's counter

// RAII depth guard: raises TooDeepRecursionException when more than 129 guarded
// calls would be nested on this thread.
class Depth_guard {
public:
    Depth_guard() {
        int32_t& d = Call_depth();
        if (d > kMax_call_depth) throw TooDeepRecursionException();
        ++d;
    }
    ~Depth_guard() { --Call_depth(); }
    Depth_guard(const Depth_guard&) = delete;
    Depth_guard& operator=(const Depth_guard&) = delete;
};

// A guarded method: the depth guard, and inside it the catch guard, which
// records a TooDeepRecursionException and carries it up to the outermost
// guarded call of the thread, where it is dropped and `fallback` returned.
// Every other exception passes unrecorded.
template <class R, class F>
R Guarded_call(R fallback, F&& body) {
    Depth_guard depth;
    try {
        return body();
    } catch (const TooDeepRecursionException& e) {
        Error_log_add(e);
        if (Call_depth() > 1) throw;
        return fallback;
    }
}
template <class F>
void Guarded_proc(F&& body) {
    Depth_guard depth;
    try {
        body();
    } catch (const TooDeepRecursionException& e) {
        Error_log_add(e);
        if (Call_depth() > 1) throw;
    }
}

// Arithmetic without traps.
int32_t Int_div(int32_t dividend, int32_t divisor);
int32_t Int_mod(int32_t dividend, int32_t divisor);
double Real_div(double dividend, double divisor);
int32_t Real_to_int(double value);
double Real_infinity();
double Real_nan();
bool Real_is_nan(double value);

// Writes the text and CR LF to the process's standard output.
void Debug_print_line(std::string_view text);

// Class name of any exception, for log lines.
std::string Exception_class_name(const std::exception& e);
