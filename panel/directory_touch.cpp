// Last-use stamps: the time an item was last opened lives in its "used"
// extended attribute, and listings taken with the option on carry it in the
// item's created field, which the cell painter stripes by.
#include <cmath>
#include <string>

#include "base/files/fs_helpers.h"
#include "base/time/date_time.h"
#include "panel/directory.h"

namespace {

// Whole milliseconds, as the attribute keeps them: a listing that reads the
// stamp back then finds the very value the records hold, and reports no change.
Date_time Stamp_now() { return Date_time_from_unix_ms(Date_time_to_unix_ms(Date_time_now())); }

Str Entry_path(const Str& folder, const Str& name) {
    std::string_view n = name.View();
    if (Is_folder_name(n)) n.remove_suffix(1);
    std::string p = folder.Text();
    if (!p.empty() && p.back() != '/') p += '/';
    p += n;
    return Str(std::move(p));
}

// The folder cache's record (its scanner's, which it reads by slot) takes
// the stamp too: the next refresh copies the cache's record over the panel's,
// and the scanner would report the old one as current until its next pass.
void Stamp_cache(C_Cached_dir& cache, const Str& name, Date_time stamp) {
    const int64_t at = cache.Position_of(name.View());
    if (at < 0) return;
    File_info_rec rec = cache.Item(at);
    rec.created = stamp;
    cache.Item_set(at, rec);
}

}  // namespace

void C_Directory::Touch_item(int64_t position) {
    KX_NULL_RETURN();
    if (!Options.Store_time_used || position < 0 || position >= Names.Count()) return;
    const Str name = Names.Get(position);
    // The stamp goes where a link leads: never written from here onto a
    // mount that may wait.
    const Str path = Entry_path(Path, name);
    if (C_Cached_dir::Is_network_path(path)) return;
    const Date_time stamp = Stamp_now();
    // A link's stamp is written where it leads, which the window's thread
    // never follows: by a job on that place's lane; the next listing reads it.
    // So is the stamp of an entry in a folder reached through a link.
    if ((Items.Get(position).attributes & kAttr_link) != 0 ||
        Entry_walk_no_follow(path.Text()) == Entry_walk::kLink_on_path) {
        const std::string target = path.Text();
        (void)Job<int>::Start(Job_lane_of_path(target),
                              [target, stamp](Job_context<int>&) { (void)File_set_used_time(Str(target), stamp); });
        return;
    }
    // A file system without user attributes (vfat, some mounts) refuses the
    // write: the item then has no stamp, which is not worth a message. The
    // entry may have become a link since it was listed: it is not followed.
    if (!File_set_used_time_no_follow(path, stamp)) return;
    File_info_rec rec = Items.Get(position);
    rec.created = stamp;
    Items.Set(position, rec);
    if (!Cached.Is_null()) Stamp_cache(*Cached, name, stamp);
    Reset_use_times();
}

void C_Directory::Stamp_folder(const std::string& folder) {
    const Str path(folder);
    // A stamp that does not read back (a file system that drops or rounds it)
    // is written again, a few times at most.
    for (int attempt = 0; attempt < 3; ++attempt) {
        const Date_time stamp = Stamp_now();
        if (!File_set_used_time(path, stamp)) return;
        const Date_time stored = File_used_time(path);
        if (stored.value != 0 && std::abs(Date_time_diff_seconds(stored, stamp)) <= 2) return;
    }
}

void C_Directory::Touch_folder_created() {
    KX_NULL_RETURN();
    if (Path.Empty() || Path.View() == "/" || C_Cached_dir::Is_network_path(Path)) return;
    const std::string folder = Path.Text();
    Folder_stamp_job = Job<int>::Start(Job_lane_of_path(folder), [folder](Job_context<int>&) { Stamp_folder(folder); });
}
