/*
 * Holds each thread's call depth and error log, and gives number operations a fixed result where
 * plain C++ has none or a different one. Exceptions enter the log as a class name and message, and
 * the readers return empty results while no log exists.
 */
#include "runtime/exceptions.h"

#include <cxxabi.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>
#include <typeinfo>
#include <vector>

namespace {

thread_local int32_t t_call_depth = 0;
thread_local std::unique_ptr<std::vector<std::string>> t_errors;

}  // namespace

int32_t& Call_depth() { return t_call_depth; }

void Stop_raise(const Str& message) { throw Stop_exception(message); }

std::string Exception_class_name(const std::exception& e) {
    if (auto* q = dynamic_cast<const QX9_Exception*>(&e)) return q->Class_name();
    int status = 0;
    const char* mangled = typeid(e).name();
    // __cxa_demangle allocates its result with malloc, so it is released with free. If it fails,
    // the mangled name is returned.
    std::unique_ptr<char, void (*)(void*)> demangled(abi::__cxa_demangle(mangled, nullptr, nullptr, &status),
                                                      std::free);
    return status == 0 && demangled ? std::string(demangled.get()) : std::string(mangled);
}

void Error_log_add_line(std::string_view class_name, std::string_view message) {
    if (!t_errors) t_errors = std::make_unique<std::vector<std::string>>();
    auto& list = *t_errors;
    // A full log keeps its first five lines, one blank line as the gap, and the newest lines.
    // Adding an eleventh line removes the sixth and blanks the seventh; later additions remove the
    // old blank and blank the line after it.
    if (list.size() >= 10) {
        list.erase(list.begin() + 5);
        list[5].clear();
    }
    std::string line;
    line.reserve(class_name.size() + 2 + message.size());
    line.append(class_name).append(": ").append(message);
    list.push_back(std::move(line));
}

void Error_log_add(const std::exception& e) { Error_log_add_line(Exception_class_name(e), e.what()); }

void Error_log_clear() { t_errors.reset(); }

int Error_log_count() { return t_errors ? static_cast<int>(t_errors->size()) : 0; }

Str Error_log_line(int index) {
    if (!t_errors || index < 0 || index >= static_cast<int>(t_errors->size())) return Str();
    return Str((*t_errors)[static_cast<size_t>(index)]);
}

std::string Error_log_text() {
    std::string out;
    if (!t_errors) return out;
    for (const auto& l : *t_errors) out.append(l).push_back('\n');
    return out;
}

int32_t Int_div(int32_t a, int32_t b) {
    // Zero divided by zero also gives -1.
    if (b == 0) return a <= 0 ? -1 : 2147483647;
    if (a == std::numeric_limits<int32_t>::min() && b == -1) return a;  // the one overflow: wraps
    return a / b;
}

int32_t Int_mod(int32_t a, int32_t b) {
    if (b == 0) return a;
    // The smallest int32_t modulo -1 overflows in C++, though the remainder is 0 for any a.
    if (b == -1) return 0;
    return a % b;
}

double Real_div(double a, double b) {
    if (std::isnan(a) || std::isnan(b)) return Real_nan();
    // The sign of the zero is ignored: 1.0 / -0.0 gives plus infinity, and 0.0 / 0.0 gives minus
    // infinity.
    if (b == 0.0) return a > 0.0 ? Real_infinity() : -Real_infinity();
    return a / b;
}

int32_t Real_to_int(double v) {
    if (std::isnan(v)) return 0;
    if (v == Real_infinity()) return 2147483647;
    if (v == -Real_infinity()) return -2147483647 - 1;
    // Beyond the 64-bit range the truncation is undefined in C++: saturate.
    if (v >= 9223372036854775807.0) return -1;
    if (v <= -9223372036854775808.0) return 0;
    const int64_t t = static_cast<int64_t>(v);
    // Only the low 32 bits are kept, so 4294967297.0 gives 1.
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(t)));
}

double Real_infinity() { return std::numeric_limits<double>::infinity(); }
double Real_nan() { return std::numeric_limits<double>::quiet_NaN(); }
bool Real_is_nan(double v) { return std::isnan(v); }

void Debug_print_line(std::string_view text) {
    std::string line;
    line.reserve(text.size() + 2);
    line.append(text).append("\r\n");
    // No standard output (closed descriptor): nothing is written.
    size_t done = 0;
    while (done < line.size()) {
        // write may take only part of the line, so the loop goes on from there; an error drops the
        // rest.
        const ssize_t n = ::write(STDOUT_FILENO, line.data() + done, line.size() - done);
        if (n <= 0) return;
        done += static_cast<size_t>(n);
    }
}
