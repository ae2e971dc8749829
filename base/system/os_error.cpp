/*
 * Words a system failure as one line of text and carries both into an exception.
 */
#include "base/system/os_error.h"

#include <cerrno>
#include <cstring>

std::string Os_error::Text() const {
    std::string t = operation;
    const bool nul = path.find('\0') != std::string::npos;
    if (!path.empty()) {
        t += ' ';
        // The NUL shows as "\0": the text must not end where the path would.
        for (char c : path) {
            if (c == '\0')
                t += "\\0";
            else
                t += c;
        }
    }
    t += ": ";
    // Only a positive code reaches strerror; the -1 that Os_result puts for 0 gives "failed (-1)".
    if (!reason.empty())
        t += reason;
    else
        t += nul && code == EINVAL ? "the path holds a NUL byte" : code > 0 ? std::strerror(code) : "failed";
    t += " (" + std::to_string(code) + ")";
    return t;
}

Os_error Os_error_now(const char* operation, std::string path) {
    Os_error e;
    // An errno of 0 would read as no failure, so EIO stands in.
    e.code = errno != 0 ? errno : EIO;
    e.operation = operation;
    e.path = std::move(path);
    return e;
}

// The base is built first, so Text() runs before the error is moved from.
Os_exception::Os_exception(Os_error error)
    : QX9_Exception(Str(error.Text())), error_(std::move(error)) {}
