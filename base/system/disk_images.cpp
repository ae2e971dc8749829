/*
 * Mounts and unmounts image files by running udisksctl and judging each run by its exit code. No
 * state is kept between calls: mounting reads the loop device's path out of the loop-setup answer,
 * while dismounting finds it again as the source of the volume holding the folder. Both stop at
 * the first command that fails.
 */
#include "base/system/disk_images.h"

#include <string>
#include <string_view>

#include "base/system/process.h"
#include "base/system/volumes.h"
#include "base/text/text.h"
#include "runtime/arrays.h"

namespace {

constexpr std::string_view kLoop_prefix = "/dev/loop";

Str Udisksctl_or_say(Str* message) {
    const Str udisksctl = Program_find("udisksctl");
    if (udisksctl.Empty() && message != nullptr)
        *message = "Disk images can't be mounted: udisksctl (package udisks2) is not installed";
    return udisksctl;
}

DynAStr Args(std::initializer_list<std::string_view> words) {
    DynAStr a;
    for (std::string_view w : words) a.Append(Str(w));
    return a;
}

// Runs udisksctl; on a failure its output (or why it could not run) goes to `message`.
bool Run_udisksctl(const Str& udisksctl, const DynAStr& args, Str& said, Str* message) {
    // Zero alone is success; a negative code is taken as never having run, a positive one as
    // udisksctl's own failure.
    const int32_t code = Run_capture_exit_code(udisksctl, args, said);
    if (code == 0) return true;
    if (message != nullptr) *message = code < 0 ? Str("udisksctl could not be run") : Str_trim(said.View());
    return false;
}

// Compares the whole source text, so "/dev/loop3" does not match a mounted "/dev/loop30".
bool Device_is_mounted(const Str& device) {
    for (const Volume_info& v : Volume_list())
        if (v.source == device) return true;
    return false;
}

}  // namespace

Str Disk_image_loop_device(std::string_view said) {
    // The file's own name may hold "/dev/loop" too: the device is the one with a number.
    for (size_t at = said.find(kLoop_prefix); at != std::string_view::npos; at = said.find(kLoop_prefix, at + 1)) {
        // In "Mapped file /dev/loop.iso as /dev/loop3." the first hit has no digit after the
        // prefix and is passed over; the second yields "/dev/loop3", without the full stop.
        size_t end = at + kLoop_prefix.size();
        while (end < said.size() && said[end] >= '0' && said[end] <= '9') ++end;
        if (end > at + kLoop_prefix.size()) return Str(said.substr(at, end - at));
    }
    return Str();
}

bool Disk_image_mount(const Str& file, Str* message) {
    const Str udisksctl = Udisksctl_or_say(message);
    if (udisksctl.Empty()) return false;
    DynAStr setup = Args({"loop-setup", "-r", "-f"});
    setup.Append(file);
    Str said;
    if (!Run_udisksctl(udisksctl, setup, said, message)) return false;
    // When no device is named there is nothing to hand to "mount", and the successful loop-setup
    // decides the result.
    const Str device = Disk_image_loop_device(said.View());
    // udisks often mounts a new loop device by itself; a second mount would fail.
    if (device.Empty() || Device_is_mounted(device)) return true;
    DynAStr mount = Args({"mount", "-b"});
    mount.Append(device);
    return Run_udisksctl(udisksctl, mount, said, message);
}

bool Disk_image_dismount(const Str& folder, Str* message) {
    Volume_info v;
    // The prefix test keeps other volumes, such as one on /dev/sda1, from being unmounted here.
    if (!Volume_of_path(folder.View(), v) || !v.source.View().starts_with(kLoop_prefix)) return false;
    const Str udisksctl = Udisksctl_or_say(message);
    if (udisksctl.Empty()) return false;
    DynAStr unmount = Args({"unmount", "-b"});
    unmount.Append(v.source);
    Str said;
    if (!Run_udisksctl(udisksctl, unmount, said, message)) return false;
    // Deleting comes last, since a mounted file system still uses the device; a failed unmount
    // leaves the loop device in place.
    DynAStr remove = Args({"loop-delete", "-b"});
    remove.Append(v.source);
    return Run_udisksctl(udisksctl, remove, said, message);
}
