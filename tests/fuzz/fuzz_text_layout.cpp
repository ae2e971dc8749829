// The text previewer's lines and rows for any bytes: invalid UTF-8, tabs,
// controls, one long line. Byte 0 picks the first line shown; the rows are
// laid out at several widths and must stay inside their lines and the area.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/text/text.h"
#include "preview/preview.h"
#include "tests/fuzz/fuzz_init.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Fuzz_init(false);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const DynAStr lines = Text_lines_of(std::string_view(reinterpret_cast<const char*>(data + 1), size - 1));
    if (lines.Count() < 1) __builtin_trap();
    for (double width : {0.0, 3.0, 7.5, 80.0, 500.0}) {
        const St_rect area = Rect_make(2, 3, width, 120);
        const Text_layout l = Layout_text(lines, data[0] % 8, area, 7.0, 10.0);
        for (const Text_row& r : l.Rows) {
            const int64_t length = Str_replace_all(lines.Get(r.Line).View(), "\t", "    ").Length();
            if (r.Line < 0 || r.Line >= lines.Count() || r.First_col < 0 || r.First_col > r.Last_col ||
                r.Last_col >= length || r.Bounds.y > area.y + area.height)
                __builtin_trap();
        }
    }
    return 0;
}
