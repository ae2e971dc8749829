#include "fileops/rename_items.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <memory>

#include "base/files/files.h"
#include "base/files/fs_helpers.h"
#include "base/system/os_calls.h"
#include "base/text/text.h"
#include "fileops/journal_writer.h"
#include "fileops/journalled_acts.h"

namespace kx_rename {

namespace {

std::string Without_slash(std::string p) {
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    return p;
}

std::string Lower(const std::string& s) { return Str_lower(s).Text(); }

// The folder lists an entry of exactly this name: on a case-sensitive volume
// "a" and "A" may be two names of one file (hard links), which rename(2)
// would leave both in place while answering success.
bool Listed_exactly(const std::string& path) {
    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string(".") : path.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    DIR* d = kx_os::Opendir(folder);
    if (d == nullptr) return true;  // can't tell: take it as taken, nothing is replaced
    bool found = false;
    while (const dirent* e = kx_os::Readdir(d))
        if (name == e->d_name) {
            found = true;
            break;
        }
    kx_os::Closedir(d);
    return found;
}

bool Present(const std::string& path) {
    struct stat st {};
    return kx_os::Fstatat(AT_FDCWD, path, &st, AT_SYMLINK_NOFOLLOW) == 0;
}

}  // namespace

Os_error Rename_entry(const std::string& from, const std::string& to, Same_entry_test same_entry) {
    const std::string a = Without_slash(from), b = Without_slash(to);
    if (a == b) return Os_error{EEXIST, "rename", b, ""};
    const bool case_only =
        Lower(a) == Lower(b) && (same_entry ? same_entry(a, b) : Is_same_file(a, b)) && !Listed_exactly(b);
    if (case_only) {
        if (kx_os::Rename(a, b) != 0) return Os_error_now("rename", a);
        return Present(b) ? Os_error() : Os_error{EIO, "rename", a, "the new name is not there after the rename"};
    }
    if (const int err = Path_rename_no_replace(a, b); err != 0) return Os_error{err, "rename", a, ""};
    // Decided by the disk, for folders as for files: the old name gone, the new one there.
    if (Present(a) || !Present(b)) return Os_error{EIO, "rename", a, "the entry kept its old name"};
    return Os_error();
}

std::string Rename_batch(const std::vector<Rename_pair>& pairs, const std::string& log_path,
                         const std::function<bool()>& go_on,
                         const std::function<void(const Rename_pair&, const Os_error&)>& done) {
    auto journal = std::make_shared<kx_copy::Act_journal>();
    journal->log = log_path;
    kx_copy::Line_gate gate(journal);
    const auto line_of = [&pairs](size_t k) {
        return Journal_value{Date_time_now(), Journal_kind::RENAME, pairs[k].from, pairs[k].to, ""};
    };
    size_t k = 0;
    for (; k < pairs.size(); ++k) {
        if (!go_on() || !gate.Cover(k, pairs.size(), line_of)) break;
        const Os_error e = Rename_entry(pairs[k].from, pairs[k].to);
        if (e.Failed()) gate.Not_done(line_of(k), kx_copy::kJournal_not_renamed);
        done(pairs[k], e);
    }
    gate.Not_taken_up(k, line_of, kx_copy::kJournal_not_renamed);
    gate.Finish();
    return gate.Refused() ? gate.Refusal() : std::string();
}

}  // namespace kx_rename
