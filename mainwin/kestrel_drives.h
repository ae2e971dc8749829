// The volumes as the main window offers them in place of drive letters: the
// drives menu and Alt+letter. Windowless, so the rules run on fixtures.
#pragma once

#include <cstdint>
#include <vector>

#include "base/system/volumes.h"
#include "runtime/str.h"

struct Drive_item {
    Str path;   // the mount point, ending with "/"
    Str label;  // the file system label, else the mount point's last name
    uint8_t type = kDrive_unknown;
};

// The volumes in their order, each with its label and type.
std::vector<Drive_item> Drive_items(const std::vector<Volume_info>& volumes);
// The first drive whose label begins with the letter, case-insensitively; -1 when none.
int64_t Drive_for_letter(const std::vector<Drive_item>& drives, char letter);
// "[HDD]" and the like for a volume type; "" for an unknown one.
Str Drive_kind_text(int64_t type);
