// What an archiver says an archive holds, read from its technical listing
// before anything is extracted: the archive search refuses an archive whose
// members would land outside the extraction folder or make links, and
// weighs the rest against its budget. Pure functions of the listing's lines.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct Archive_member {
    std::string name;
    uint64_t size = 0;  // unpacked bytes as listed
    bool folder = false;
    bool link = false;  // a symbolic or hard link, or a kind the listing does not name plainly
};

// The listing each program gives.
enum class Member_listing : uint8_t {
    zipinfo,    // `unzip -Z archive`
    seven_zip,  // `7z l -slt archive`
    unrar,      // `unrar lt archive`
    lsar_json,  // `lsar -j archive`
};

// Reads the members of a listing. False when the lines are not a listing of
// that kind (the archiver failed, or said something unknown).
bool Archive_members_read(const std::vector<std::string>& lines, Member_listing kind,
                          std::vector<Archive_member>& members);
// An absolute name or one with a ".." component ("/" and "\" both separate).
bool Archive_member_escapes(std::string_view name);
// Splits an output at line ends (LF, CR LF).
std::vector<std::string> Archive_listing_lines(std::string_view output);
