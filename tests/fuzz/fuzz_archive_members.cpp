// The member-listing readers on any bytes: the first byte picks the listing
// kind, the rest is the archiver's output. Every member read must be whole
// (its name within the input) and the escape test must answer for it.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "search/find_archive_members.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const auto kind = static_cast<Member_listing>(data[0] % 4);
    const std::string_view output(reinterpret_cast<const char*>(data + 1), size - 1);
    std::vector<Archive_member> members;
    const bool ok = Archive_members_read(Archive_listing_lines(output), kind, members);
    if (!ok && !members.empty()) __builtin_trap();
    size_t names = 0;
    for (const Archive_member& m : members) {
        names += m.name.size();
        if (Archive_member_escapes(m.name) && m.name.empty()) __builtin_trap();
    }
    // A JSON escape can make a name longer than its text, never more than four times.
    if (names > 4 * size) __builtin_trap();
    return 0;
}
