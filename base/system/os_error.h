// One error value for every system failure of the base library: the errno
// code, the operation that failed and the path it failed on. Base-internal
// routines answer an Os_result that must be checked; where a failure has to
// end an operation it travels as Os_exception.
#pragma once

#include <string>
#include <utility>

#include "runtime/exceptions.h"

struct Os_error {
    int code = 0;                 // errno; 0 means no failure
    const char* operation = "";   // the system call or step, a literal ("rename")
    std::string path;             // the path it was asked for, bytes unchanged
    std::string reason;           // where no errno says it all ("database is locked"); else ""

    bool Failed() const { return code != 0; }
    // "rename /a/b: No such file or directory (2)"; the reason, when given, stands
    // in for the errno's text.
    std::string Text() const;
};

// Records a failure of the calling system function: errno, the operation, the path.
Os_error Os_error_now(const char* operation, std::string path);

// A result that must be looked at: either a value or an Os_error.
template <class T>
class [[nodiscard]] Os_result {
public:
    Os_result(T value) : value_(std::move(value)) {}  // NOLINT: implicit on purpose
    Os_result(Os_error error) : error_(std::move(error)) {
        if (error_.code == 0) error_.code = -1;  // a failure is never "no failure"
    }
    bool Ok() const { return error_.code == 0; }
    const T& Value() const { return value_; }
    T& Value() { return value_; }
    const Os_error& Error() const { return error_; }
    // Deliberately ignores the outcome; callers say why in a comment.
    void Ignore() const {}

private:
    T value_{};
    Os_error error_;
};

// The success value of a routine that answers nothing but success or failure.
struct Os_done {};
using Os_status = Os_result<Os_done>;
inline Os_status Os_ok() { return Os_done{}; }

// An Os_error raised to end an operation. Its text is Os_error::Text().
class Os_exception : public QX9_Exception {
public:
    explicit Os_exception(Os_error error);
    const Os_error& Error() const { return error_; }
    int Error_code() const { return error_.code; }
    const char* Class_name() const override { return "Os_exception"; }

private:
    Os_error error_;
};

// Raises the error of a failed result; answers the value of a good one.
template <class T>
T Os_value_or_raise(Os_result<T> r) {
    if (!r.Ok()) throw Os_exception(r.Error());
    return std::move(r.Value());
}
