// Which previewer a path gets, the cache that keeps them, and the folder
// description files ("descript.ion") that description previews read.
#include "mainwin/kestrel_previews.h"

#include <atomic>
#include <cmath>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

#include "base/files/files.h"
#include "base/files/descriptions.h"
#include "base/files/fs_helpers.h"
#include "base/system/volumes.h"
#include "base/text/text.h"
#include "base/threads/job.h"
#include "draw/bitmap.h"
#include "draw/font.h"
#include "listing/cached_dir.h"
#include "mainwin/kestrel.h"
#include "panel/directory.h"
#include "preview/preview.h"

namespace {

constexpr int64_t kMax_cached_previews = 100;
constexpr double kMax_cached_bytes = 10000000.0;
constexpr double kStale_after_ms = 2000.0;

constexpr std::string_view kImage_exts[] = {".jpg", ".jpeg", ".gif", ".png", ".bmp", ".psd", ".tiff",
                                             ".tif", ".tga", ".ico", ".cur", ".ani", ".webp"};
constexpr std::string_view kArchive_exts[] = {".zip", ".7z", ".rar", ".tar", ".gz", ".bz2"};
constexpr std::string_view kVideo_words =
    " avi mp4 mpeg wmv wma asf mpg mkv webm 3gp mov ts divx m4v m4p rmvb vob ogm 3gpp rm mts mpe dat flv ";
constexpr std::string_view kAudio_words = " mp3 wav mid ";

bool In_list(const Str& ext, const std::string_view* begin, const std::string_view* end) {
    if (ext.View().empty()) return false;
    const Str lower = Str_lower(ext.View());
    for (const std::string_view* e = begin; e != end; ++e)
        if (lower.View() == *e) return true;
    return false;
}

// " " + the extension without its dot + " " within the blank-separated words.
bool In_words(const Str& ext, std::string_view words) {
    std::string_view v = ext.View();
    if (v.empty() || v.front() != '.' || v.size() == 1) return false;
    const std::string key = " " + std::string(Str_lower(v.substr(1)).View()) + " ";
    return words.find(key) != std::string_view::npos;
}

// Modification times are kept to the millisecond; closer than that is the same time.
bool Same_time(Date_time a, Date_time b) { return std::fabs(Date_time_diff_ms(a, b)) < 1.0; }

bool Is_folder_path(const Str& path) { return !path.View().empty() && path.View().back() == '/'; }

Str Without_trailing_slash(const Str& path) {
    std::string_view v = path.View();
    while (v.size() > 1 && v.back() == '/') v.remove_suffix(1);
    return Str(v);
}

bool Info_found(const File_info_rec& info) { return info.attributes != 0; }

template <class T>
bool Is_kind(const Ref<C_Preview>& p) {
    return !Ref_cast<T>(p).Is_null();
}

// Deletes the elements that match, last first.
template <class Pred>
void Delete_where(DynAObj<C_Preview>& list, Pred pred) {
    for (int64_t i = list.Count() - 1; i >= 0; --i)
        if (pred(list.Get(i))) list.Delete_range(i, 1);
}

// The previews' looks at files: each in a job on the lane of the path it
// reads (through a local folder's link onto a mount, that mount's lane), its
// answer kept a while. The window's thread makes none: until an answer comes
// the entry reads as absent, so no preview is made from a guess, and the
// answer's coming repaints.
struct Look {
    File_info_rec info;  // the path's; the description file's; the companion's
    std::string found;   // the description file or the companion found ("": none)
    std::string text;    // the description file's text
    int64_t at_ms = 0;
    bool answered = false;
    bool pending = false;
    mutable Job<int> job;  // the pending look's: one that ended without an answer was cancelled
    // Asked, and its job may still answer.
    bool Waiting() const { return pending && !job.Is_finished(); }
};
struct Lookup_cache {
    std::mutex lock;
    std::map<std::string, Look> entries;
    std::atomic<bool> came{false};
};
// An answer stands this long before it is asked again.
constexpr int64_t kLookup_fresh_ms = 2000;
// A description file larger than this is not read.
constexpr size_t kDescription_bytes = 16u << 20;

Lookup_cache& Lookups() {
    static Lookup_cache* c = new Lookup_cache();  // jobs may answer until the process ends
    return *c;
}

// The kept answer for `key` (empty until the first comes); one look at a
// time is asked of `work`, in a job on `lane`.
template <class Work>
Look Looked(const std::string& key, Job_lane lane, Work work) {
    Lookup_cache& c = Lookups();
    {
        std::lock_guard<std::mutex> l(c.lock);
        if (c.entries.size() > 4096) c.entries.clear();  // a bound, not a policy
        Look& e = c.entries[key];
        if (e.Waiting() || (e.answered && Job_clock_ms() - e.at_ms <= kLookup_fresh_ms)) return e;
        e.pending = true;
    }
    // The job writes its answer here; its handle tells a look that was cancelled.
    Job<int> job = Job<int>::Start(std::move(lane), [key, work](Job_context<int>&) {
        Look answer = work();
        answer.at_ms = Job_clock_ms();
        answer.answered = true;
        Lookup_cache& cache = Lookups();
        std::lock_guard<std::mutex> l(cache.lock);
        cache.entries[key] = std::move(answer);
        cache.came = true;
    });
    std::lock_guard<std::mutex> l(c.lock);
    Look& e = c.entries[key];
    if (e.pending) e.job = std::move(job);
    return e;
}

// A look answered here and now.
Look Answered(const File_info_rec& info, std::string found = std::string()) {
    Look a;
    a.info = info;
    a.found = std::move(found);
    a.answered = true;
    return a;
}

// A path on a local mount, reached without a link: the entry itself is
// looked at here (it follows no link, opens nothing); a link's target, or an
// entry reached through a link, is looked at by a job on the lane of the
// place it leads to.
Look Path_look(const Str& path) {
    const std::string p = path.Text();
    if (!May_block(p)) {
        // Looked at in the folder the walk opened: a folder on the way
        // swapped for a link meanwhile can't lead the look elsewhere.
        const Walked_fd folder = Folder_walked_no_follow(Path_dir(Without_trailing_slash(path)).Text());
        const File_info_rec here =
            folder.Ok() ? File_info_at_no_follow(folder.Fd(), Path_name(Without_trailing_slash(path)).Text()) : File_info_rec();
        if (folder.Ok() && (here.attributes & kAttr_link) == 0) return Answered(here);
    }
    return Looked("i:" + p, Job_lane_of_path(p), [p] {
        Look a;
        a.info = File_info(Str(p));
        return a;
    });
}

File_info_rec Preview_info(const Str& path) { return Path_look(path).info; }

// The description file of a folder ("description.<language>" when present,
// else "descript.ion") with its text, read by a job on the lane of either
// file: one linked onto a mount that hangs holds that mount's lane. A folder
// holding neither answers at once.
Look Description_look(const Str& folder, const Str& language) {
    const std::string f = folder.Text(), lang = language.Text();
    const std::string own = f + "description." + lang, ion = f + "descript.ion";
    if (const Walked_fd folder = Folder_walked_no_follow(f);
        folder.Ok() && !Info_found(File_info_at_no_follow(folder.Fd(), "descript.ion")) &&
        (lang.empty() || !Info_found(File_info_at_no_follow(folder.Fd(), "description." + lang))))
        return Answered(File_info_rec());
    return Looked("d:" + f + '\n' + lang, Job_lane_of_paths(own, ion), [f, lang] {
        Look a;
        a.found = Description_file_of_folder(f, lang);
        a.info = File_info(Str(a.found));
        if (!Info_found(a.info) || (a.info.attributes & kAttr_folder) != 0) return Look();
        a.text = Description_text_of_folder(f, lang, kDescription_bytes);
        return a;
    });
}

// A text or picture inside the folder, named after it ("Holiday/Holiday.jpg").
// Folders that may block are never looked into: six look-ups per folder
// would hold their mount's lane for every paint. The entries are looked at
// here; where one is a link, a job looks where it leads.
Look Companion_look(const Str& folder) {
    if (May_block(folder.View())) return Answered(File_info_rec());
    const Str name = Path_name(Without_trailing_slash(folder));
    if (name.View().empty()) return Answered(File_info_rec());
    const std::string f = folder.Text(), n = name.Text();
    static constexpr std::string_view kExts[] = {".txt", ".jpg", ".jpeg", ".png", ".gif",
                                                 ".TXT", ".JPG", ".JPEG", ".PNG", ".GIF"};
    // A folder reached through a link is looked into by the job alone.
    const Walked_fd here = Folder_walked_no_follow(f);
    bool linked = !here.Ok();
    for (std::string_view ext : kExts) {
        if (linked) break;
        const std::string candidate = f + n + std::string(ext);
        const File_info_rec info = File_info_at_no_follow(here.Fd(), n + std::string(ext));
        if (!Info_found(info)) continue;
        if ((info.attributes & kAttr_link) != 0) {
            linked = true;
            break;
        }
        if ((info.attributes & kAttr_folder) == 0) return Answered(info, candidate);
    }
    if (!linked) return Answered(File_info_rec());
    return Looked("c:" + f, Job_lane_of_path(f), [f, n] {
        Look a;
        for (std::string_view ext : kExts) {
            const std::string candidate = f + n + std::string(ext);
            const File_info_rec info = File_info(Str(candidate));
            if (!Info_found(info) || (info.attributes & kAttr_folder) != 0) continue;
            a.found = candidate;
            a.info = info;
            break;
        }
        return a;
    });
}

// An entry line's name: between leading double or single quotes, else up to the first blank.
std::string_view Entry_name(std::string_view line) {
    if (!line.empty() && (line.front() == '"' || line.front() == '\'')) {
        const size_t close = line.find(line.front(), 1);
        return line.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1);
    }
    return line.substr(0, line.find(' '));
}

}  // namespace

bool Preview_lookups_came() { return Lookups().came.exchange(false); }

bool Preview_lookups_pending() {
    Lookup_cache& c = Lookups();
    std::lock_guard<std::mutex> l(c.lock);
    for (const auto& [key, look] : c.entries)
        if (look.Waiting()) return true;
    return false;
}

void Preview_lookups_forget() {
    Lookup_cache& c = Lookups();
    std::lock_guard<std::mutex> l(c.lock);
    for (auto e = c.entries.begin(); e != c.entries.end();) {
        if (e->second.Waiting()) ++e;
        else e = c.entries.erase(e);
    }
}

bool Is_image_ext(const Str& ext) { return In_list(ext, std::begin(kImage_exts), std::end(kImage_exts)); }
bool Is_archive_ext(const Str& ext) {
    return In_list(ext, std::begin(kArchive_exts), std::end(kArchive_exts));
}
bool Is_video_ext(const Str& ext) { return In_words(ext, kVideo_words); }
bool Is_audio_ext(const Str& ext) { return In_words(ext, kAudio_words); }

bool C_Kestrel::Is_video_file(const Str& extension) { return Is_video_ext(extension); }

Str C_Kestrel::Description_file_of(const Str& path) {
    const Str folder = Path_dir(Without_trailing_slash(path));
    return Str(Description_look(folder, Language_code).found);
}

void C_Kestrel::Load_descriptions(const Str& file) {
    // The text a look read in its job; none yet reads as no entry.
    const Look d = Description_look(Path_dir(file), Language_code);
    const Str found(d.found);
    if (Descr_file_path == found && Same_time(d.info.modified, Descr_file_time)) return;
    Descr_lines.Clear();
    Descr_file_time = d.info.modified;
    Descr_file_path = found;
    if (found != file) return;
    std::string_view text = d.text;
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        Descr_lines.Append(Str(line));
        start = end + 1;
    }
}

int64_t C_Kestrel::Find_description(const Str& name) {
    if (Descr_lookup_off) return -1;
    for (int64_t i = 0; i < Descr_lines.Count(); ++i) {
        std::string line(Descr_lines.Get(i).View());
        for (char& c : line)
            if (c == '\t') c = ' ';
        if (line.empty() || line.front() == ' ') continue;
        // Names are compared byte for byte: "%" and "?" are ordinary name characters.
        if (Entry_name(line) == name.View()) return i;
    }
    return -1;
}

void C_Kestrel::Description_lines(DynAStr& target, int64_t index) {
    target.Clear();
    const int64_t first = index < 0 ? 0 : index;
    for (int64_t j = first; j < Descr_lines.Count(); ++j) {
        const Str& line = Descr_lines.Get(j);
        std::string_view v = line.View();
        if (j > index && (v.empty() || (v.front() != ' ' && v.front() != '\t'))) break;
        if (j == index) {
            const size_t eq = v.find('=');
            if (eq != std::string_view::npos) {
                target.Append(Str(v.substr(eq)));
                continue;
            }
        }
        target.Append(line);
    }
}

void C_Kestrel::Stop_players_of(const Str& path) {
    KX_NULL_RETURN();
    for (int64_t i = Previews.Count() - 1; i >= 0; --i) {
        const Ref<C_Preview_audio> a = Ref_cast<C_Preview_audio>(Previews.Get(i));
        if (!a.Is_null() && a->Path == path) a->Stop();
    }
}

Ref<C_Preview> C_Kestrel::Find_cached_preview(const Str& path) {
    for (int64_t i = Previews.Count() - 1; i >= 0; --i) {
        const Ref<C_Preview>& p = Previews.Get(i);
        if (p->Path != path) continue;
        if (Is_kind<C_Preview_descr>(p)) return p;
        const Date_time now = Preview_info(path).modified;
        if (std::fabs(Date_time_diff_ms(now, p->File_time)) > kStale_after_ms) return Ref<C_Preview>();
        return p;
    }
    return Ref<C_Preview>();
}

void C_Kestrel::Trim_preview_cache() {
    // Spares a previewer that was slow to load and is in use right now; the
    // allowance shrinks pass by pass, and the last pass spares nothing.
    const Date_time now = Date_time_now();
    double threshold = 250;
    for (int pass = 1; pass <= 6; ++pass, threshold *= 2) {
        int64_t oldest = -1;
        for (int64_t i = 0; i + 1 < Previews.Count(); ++i) {
            const Ref<C_Preview>& p = Previews.Get(i);
            const bool spared =
                pass < 6 && p->Load_ms > threshold && Date_time_diff_ms(now, p->Last_used) < 5000.0;
            if (spared) continue;
            if (oldest < 0 || Date_time_compare(p->Last_used, Previews.Get(oldest)->Last_used) < 0) oldest = i;
        }
        if (oldest >= 0) {
            Previews.Delete_range(oldest, 1);
            return;
        }
    }
}

namespace {

// A step's answer while a look it needs has not answered.
constexpr int64_t kNot_known_yet = -2;

// The steps of choosing a previewer for one path, on one list.
class Preview_choice {
public:
    Preview_choice(C_Kestrel& w, const Str& path, const St_rect& rect, DynAObj<C_Preview>& list)
        : w_(w), path_(path), rect_(rect), list_(list) {
        const Look look = Path_look(path);
        info_ = look.info;
        known_ = look.answered;
    }

    int64_t Run();

private:
    const Look* Description_answer();
    void Drop_changed_descriptions();
    int64_t From_cache();
    int64_t Description();
    int64_t Folder_companion();
    int64_t File_kind();
    int64_t Audio();
    int64_t Make(Preview_kind kind, const Str& path, Date_time time, bool start);
    int64_t Book_keeping(int64_t index);

    C_Kestrel& w_;
    const Str& path_;
    const St_rect& rect_;
    DynAObj<C_Preview>& list_;
    File_info_rec info_;
    bool known_ = false;  // the path's look has answered (else info_ tells nothing yet)
    // The description file's look, taken once a run (Description_answer).
    Look descr_;
    bool descr_taken_ = false, descr_off_ = false;
};

int64_t Preview_choice::Run() {
    Drop_changed_descriptions();
    int64_t index = From_cache();
    if (index >= 0) return index;
    // Nothing is made from a guess: until the looks answer, no preview.
    if (!known_) return -1;
    index = Description();
    if (index >= 0 || index == kNot_known_yet) return index < 0 ? -1 : index;
    const bool folder = Is_folder_path(path_);
    if (folder) {
        index = Folder_companion();
        if (index == kNot_known_yet) return -1;
        if (index >= 0) return index;
        if (w_.Preview_dir) return Make(Preview_kind::dir, path_, info_.modified, true);
    }
    // A folder falls through here only with folder previews off, and is no file.
    if (!Info_found(info_) || (info_.attributes & kAttr_folder) != 0 || info_.size <= 0) return -1;
    return File_kind();
}

// Taken once a run: the drop of a changed description file and the reading
// of the description act on the same answer. An answer that came between
// them was read, and so taken as known, before the drop ever saw it: the
// text previewers made before the change stayed.
const Look* Preview_choice::Description_answer() {
    if (!descr_taken_) {
        descr_taken_ = true;
        // A description file is read whole: not on a mount that may block.
        descr_off_ = !w_.Preview_descript_ion || May_block(path_.View());
        if (!descr_off_) descr_ = Description_look(Path_dir(Without_trailing_slash(path_)), w_.Language_code);
    }
    return descr_off_ ? nullptr : &descr_;
}

void Preview_choice::Drop_changed_descriptions() {
    const Look* look = Description_answer();
    if (look == nullptr) return;
    const File_info_rec& d = look->info;
    if (!Info_found(d) || Same_time(d.modified, w_.Descr_file_time)) return;
    w_.Descr_file_path = Str();
    auto is_text = [](const Ref<C_Preview>& p) { return Is_kind<C_Preview_text>(p); };
    Delete_where(w_.Previews, is_text);
    if (!list_.Same_array(w_.Previews)) Delete_where(list_, is_text);
}

int64_t Preview_choice::From_cache() {
    const bool folder = Is_folder_path(path_);
    for (int64_t i = list_.Count() - 1; i >= 0; --i) {
        const Ref<C_Preview> p = list_.Get(i);
        if (Is_kind<C_Preview_audio>(p) || p->Path != path_) continue;
        // Until the path's look answers, a kept previewer stands.
        const bool stale =
            known_ && ((!folder && p->File_size != info_.size) || !Same_time(p->File_time, info_.modified));
        if (stale) {
            if (!p->Size_not_counted()) w_.Previews_size -= p->File_size;
            list_.Delete_range(i, 1);
            return -1;
        }
        p->Last_used = Date_time_now();
        if (known_) p->File_time = info_.modified;
        p->Rect = rect_;
        return i;
    }
    return -1;
}

int64_t Preview_choice::Description() {
    const Look* look = Description_answer();
    if (look == nullptr) return -1;
    if (!look->answered) return kNot_known_yet;
    const Str file(look->found);
    if (file.Empty()) return -1;
    w_.Load_descriptions(file);
    const int64_t entry = w_.Find_description(Path_name(Without_trailing_slash(path_)));
    if (entry < 0) return -1;
    const int64_t index = Make(Preview_kind::descr, path_, info_.modified, false);
    Ref<C_Preview_descr> d = Ref_cast<C_Preview_descr>(list_.Get(index));
    d->Font = C_Font::Bold_copy(C_Font::Create_named("Times New Roman", 16));
    d->Descr_file = file;
    w_.Description_lines(d->Lines, entry);
    // Marking mode: the whole entry drawn inverted, a drag copies nothing.
    d->Selectable = false;
    d->Set_selection(0, 0, d->Lines.Count(), 0);
    return index;
}

int64_t Preview_choice::Folder_companion() {
    const Look found = Companion_look(path_);
    if (!found.answered) return kNot_known_yet;
    if (found.found.empty()) return -1;
    const Str file(found.found);
    const Date_time time = found.info.modified;
    // Found again on the folder's next request, so repeated paints keep one entry.
    for (int64_t i = list_.Count() - 1; i >= 0; --i) {
        const Ref<C_Preview>& p = list_.Get(i);
        if (p->Path == file && Same_time(p->File_time, time)) {
            p->Last_used = Date_time_now();
            p->Rect = rect_;
            return i;
        }
    }
    const bool text = Str_lower(Path_ext(file).View()) == ".txt";
    return Make(text ? Preview_kind::text : Preview_kind::image, file, time, !text);
}

int64_t Preview_choice::File_kind() {
    const Str ext = Path_ext(path_);
    const bool archive = Is_archive_ext(ext);
    const bool video = Is_video_ext(ext);
    const bool audio = Is_audio_ext(ext);
    if (std::floor(info_.size / 1024) > static_cast<double>(w_.Max_image_to_preview) &&
        !((archive && w_.Preview_archives) || (video && w_.Preview_video) || (audio && w_.Preview_audio)))
        return -1;
    if (w_.Preview_images && Is_image_ext(ext)) {
        Str bare = Str_lower(ext.View().substr(1));
        // The image layer names JPEG pictures "jpg" only.
        if (bare == "jpeg") bare = "jpg";
        if (bare != "gif" && !Image_extension_supported(bare)) return -1;
        const int64_t index = Book_keeping(Make(Preview_kind::image, path_, info_.modified, true));
        // The picture is decoded on a worker: the preview check polls for it.
        w_.Timer_check_preview->Set_enabled(true);
        return index;
    }
    if (w_.Preview_audio && audio) return Book_keeping(Audio());
    if (w_.Preview_video && video) {
        const int64_t index = Make(Preview_kind::video, path_, info_.modified, true);
        Ref<C_Preview_image> v = Ref_cast<C_Preview_image>(list_.Get(index));
        v->Load_default_size();
        if (!v->Has_picture)
            w_.Timer_check_preview->Set_enabled(true);
        else
            w_.Table->Invalidate();
        return Book_keeping(index);
    }
    if (w_.Preview_archives && archive) return Book_keeping(Make(Preview_kind::zip, path_, info_.modified, false));
    if (!w_.Preview_texts) return -1;
    return Book_keeping(Make(Preview_kind::text, path_, info_.modified, false));
}

// One player at a time: the players of other files are stopped and dropped.
int64_t Preview_choice::Audio() {
    for (int64_t i = list_.Count() - 1; i >= 0; --i) {
        Ref<C_Preview_audio> a = Ref_cast<C_Preview_audio>(list_.Get(i));
        if (a.Is_null()) continue;
        if (a->Path == path_) return i;
        a->Stop();
        list_.Delete_range(i, 1);
    }
    const int64_t index = Make(Preview_kind::audio, path_, info_.modified, false);
    Ref<C_Preview_audio> a = Ref_cast<C_Preview_audio>(list_.Get(index));
    a->Owner_panel = Ref_cast<C_Directory>(w_.Current_content());
    a->Start();
    return index;
}

int64_t Preview_choice::Make(Preview_kind kind, const Str& path, Date_time time, bool start) {
    Ref<C_Preview> p = New_previewer(kind);
    p->Owner = Ref_of(&w_);
    p->Path = path;
    p->Rect = rect_;
    p->File_time = time;
    if (start) p->Start();
    list_.Append(p);
    return list_.Count() - 1;
}

int64_t Preview_choice::Book_keeping(int64_t index) {
    Ref<C_Preview> p = list_.Get(index);
    p->File_size = info_.size;
    p->File_time = info_.modified;
    p->Last_used = Date_time_now();
    if (!p->Size_not_counted()) w_.Previews_size += info_.size;
    if (list_.Count() > kMax_cached_previews || w_.Previews_size > kMax_cached_bytes) {
        w_.Trim_preview_cache();
        // A trim drops an earlier entry, which moves the chosen one down.
        index = list_.Index_of(p);
    }
    return index;
}

}  // namespace

int64_t C_Kestrel::Get_preview(const Str& path, const St_rect& rect, DynAObj<C_Preview>& list) {
    return Preview_choice(*this, path, rect, list).Run();
}
