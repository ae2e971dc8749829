// Files reach the toolkit as devices on descriptors that we opened from the
// name's bytes: a name that is not valid UTF-8 is never re-encoded on its way
// to open(2). Every call on the file goes through the system-call seam, so
// one held on a hung mount is seen as any other file call is.
#pragma once

#include <memory>

#include "runtime/str.h"

class QIODevice;

// For reading: a regular file only (a FIFO, socket or device is refused
// without blocking). Null when the file can't be opened.
std::unique_ptr<QIODevice> File_device_read(const Str& path);
// For writing: created or emptied (mode 0666 less the umask). Unbuffered:
// what is written is in the file when the write answers. Null when it can't be.
std::unique_ptr<QIODevice> File_device_write(const Str& path);
