// The archive listing parser on any archiver output, under each output style
// and with the rar flag both ways: it never fails, and what it answers is the
// top level only (no entry holds a "/" before its end).
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "preview/archivers.h"
#include "tests/fuzz/fuzz_init.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Fuzz_init(false);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const DynAStr lines = Listing_lines(std::string_view(reinterpret_cast<const char*>(data), size));
    for (const Listing_style style :
         {Listing_style::table, Listing_style::seven_zip, Listing_style::tar, Listing_style::lsar}) {
        for (const bool rar : {false, true}) {
            DynAStr listing;
            if (!Archive_listing_parse(lines, style, rar, listing)) continue;
            for (const Str& entry : listing) {
                const std::string_view e = entry.View();
                const size_t slash = e.find('/');
                if (slash != std::string_view::npos && slash + 1 != e.size()) __builtin_trap();
            }
        }
    }
    return 0;
}
