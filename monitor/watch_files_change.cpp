#include "monitor/watch_files_change.h"

#include "base/files/files.h"
#include "base/system/volumes.h"
#include "base/text/text.h"
#include "monitor/monitor_files_changing.h"

KX_DEFINE(C_Watch_files_change)
KX_DEFINE(C_Watch_dir)

namespace {

Str Watch_add_slash(const Str& path) {
    if (path.Empty() || path.View().back() == '/') return path;
    return path + "/";
}

// A direct call (not a replayed event, which carries the answer) takes the
// path as it is written: a folder ends in "/". The window asks the file
// system nothing here.
bool Watch_names_dir(const Str& path) { return path.View().ends_with('/'); }

}  // namespace

void C_Watch_dir::Release_fields() {
    Stop_watching();
    Monitor = Weak<C_Monitor_files_changing>();
    C_Watch_files_change::Release_fields();
}

Str C_Watch_dir::Marked(const Str& path) {
    const bool dir = Carried_is_dir >= 0 ? Carried_is_dir != 0 : Watch_names_dir(path);
    return dir ? Watch_add_slash(path) : path;
}

// A handler's failure goes to the recent errors; it reaches the caller only
// when the handler was called from program code.
void C_Watch_dir::Queue(uint8_t op, const Str& path) {
    const Ref<C_Monitor_files_changing> m = Monitor.Lock();
    try {
        m->Queue_change(op, path);
    } catch (const std::exception& e) {
        Error_log_add(e);
        if (Call_depth() > 1) throw;
    }
}

void C_Watch_dir::On_changed(const Str& path) {
    KX_NULL_RETURN();
    C_Watch_files_change::On_changed(path);
    Queue(CHANGED, Marked(path));
}

void C_Watch_dir::On_added(const Str& path) {
    KX_NULL_RETURN();
    C_Watch_files_change::On_added(path);
    Queue(ADDED, Marked(path));
}

void C_Watch_dir::On_deleted(const Str& path) {
    KX_NULL_RETURN();
    C_Watch_files_change::On_deleted(path);
    Queue(DELETED, path);
}

void C_Watch_dir::On_renamed(const Str& old_path, const Str& new_path) {
    KX_NULL_RETURN();
    C_Watch_files_change::On_renamed(old_path, new_path);
    // The old name no longer exists: the new one tells whether both are folders.
    const bool dir = Carried_is_dir >= 0 ? Carried_is_dir != 0 : Watch_names_dir(new_path);
    Queue(DELETED, dir ? Watch_add_slash(old_path) : old_path);
    Queue(RENAMED, dir ? Watch_add_slash(new_path) : new_path);
}

void C_Watch_dir::On_too_many() {
    KX_NULL_RETURN();
    C_Watch_files_change::On_too_many();
    Queue(TOO_MANY, Path);
}

void C_Watch_dir::Start_watching() {
    KX_NULL_RETURN();
    source_ = std::make_shared<File_event_source>();
    if (!source_->Start(Path.Text(), Options)) Start_status = -1;
}

void C_Watch_dir::Stop_watching() {
    if (source_) source_->Stop();
    source_.reset();
}

int64_t C_Watch_dir::Replay(const Job_budget& budget) {
    KX_NULL_RETURN(0);
    if (!source_) return 0;
    KX_HOLD_SELF();
    const std::shared_ptr<File_event_source> source = source_;
    return source->Drain(budget, [&](const File_event& e) {
        Carried_is_dir = e.is_dir ? 1 : 0;
        const Str path(e.path);
        switch (e.op) {
            case ADDED: On_added(path); break;
            case CHANGED: On_changed(path); break;
            case DELETED: On_deleted(path); break;
            case RENAMED: On_renamed(Str(e.old_path), path); break;
            default: On_too_many(); break;
        }
        Carried_is_dir = -1;
    });
}
