// Disk images (".iso" files) mounted through udisksctl: the image becomes a
// read-only loop device, which udisks mounts under the user's media folder.
// Every name travels as one whole argument; nothing goes through a shell.
#pragma once

#include "runtime/str.h"

// Sets the file up as a read-only loop device and mounts it unless udisks
// already did. True when both steps ended with exit status 0; otherwise false
// with what went wrong in `message` (udisksctl's own output when it ran).
bool Disk_image_mount(const Str& file, Str* message);
// Unmounts the loop device mounted at or above `folder` and deletes it. False
// with nothing in `message` when no loop device holds the folder; false with
// the reason when udisksctl is missing or refused.
bool Disk_image_dismount(const Str& folder, Str* message);
// The loop device that udisksctl's "loop-setup" answer names
// ("Mapped file x.iso as /dev/loop3."), "" when it names none.
Str Disk_image_loop_device(std::string_view said);
