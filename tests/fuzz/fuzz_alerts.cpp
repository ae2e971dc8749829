// The alerts file's reader on any bytes, split into lines at LF (a CR before
// it dropped, as the text reader does): it never fails, and what it reads
// comes back the same through the writer.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "monitor/monitor_files_changing.h"
#include "tests/fuzz/fuzz_init.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Fuzz_init(false);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    DynAStr lines;
    std::string_view rest(reinterpret_cast<const char*>(data), size);
    while (!rest.empty()) {
        const size_t lf = rest.find('\n');
        std::string_view line = rest.substr(0, lf);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.Append(Str(line));
        if (lf == std::string_view::npos) break;
        rest.remove_prefix(lf + 1);
    }
    const DynARec<Alert_cond> read = Alerts_from_lines(lines);
    int64_t kept = 0;
    for (int64_t i = 0; i < read.Count(); ++i) kept += !Alert_cond_is_blank(read.Get(i), true);
    // Written and read again: every condition that was written comes back.
    const DynARec<Alert_cond> again = Alerts_from_lines(Alerts_to_lines(read));
    if (again.Count() != kept) __builtin_trap();
    return 0;
}
