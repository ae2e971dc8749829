// Private to base/trash.cpp and its tests: the freedesktop.org Trash steps. Not API.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>

namespace kx_trash {

// A trash folder (holding files/ and info/) and the volume top that the
// paths in its .trashinfo files are relative to ("" for the home trash,
// whose paths are absolute).
struct Trash_place {
    std::string folder;
    std::string top;
};

// $XDG_DATA_HOME/Trash, made with files/ and info/ when missing; "" when it can't be.
std::string Home_trash_folder();
// The trash of the volume whose top folder is `top`: $top/.Trash/$uid when
// $top/.Trash is a real sticky folder, else $top/.Trash-$uid; "" when neither
// can be used or made.
std::string Volume_trash_folder(const std::string& top);
// The home trash and the device it lives on, found once for a list of items.
struct Home_trash {
    bool looked = false;
    std::string folder;  // "" when it can't be made
    bool dev_known = false;
    dev_t dev = 0;
    bool mount_known = false;  // the home trash's mount id (statx), where the kernel tells
    uint64_t mount = 0;
};

// The place for an item (absolute path): the home trash when it shares its
// device and mount, else the trash at the top of its own mount. Answers false with `why` set when there is
// none. `home` keeps the home trash between the items of one list.
bool Trash_place_for(const std::string& item, Trash_place& place, std::string& why, Home_trash& home);
// Moves the item into the place under a free name and writes its .trashinfo.
// Answers "" when done, else the reason (the item then stays where it was).
std::string Trash_put(const std::string& item, const Trash_place& place);
// Both steps for one path (made absolute first).
std::string Trash_item(const std::string& path, Home_trash& home);

}  // namespace kx_trash
