// File watchers: a watcher turns the notifications about one watched tree
// into change records for the monitor window. C_Watch_files_change declares
// one handler per kind of change, all doing nothing; C_Watch_dir, the
// monitor's watcher (one per volume), marks folders with a trailing "/" and
// queues each change in its monitor (a rename as DELETED of the old path,
// then RENAMED of the new one).
//
// The notifications come from a File_event_source worker; the monitor's
// timer step replays them here (Replay) on the window's thread, within its
// time bound. Releasing the watcher stops the worker; nothing waits for it.
#pragma once

#include <memory>

#include "base/files/file_events.h"
#include "monitor/monitor_classes.h"
#include "runtime/runtime.h"


class C_Watch_files_change : public QX9_object {
    KX_CLASS(C_Watch_files_change)
public:
    Str Path;                  // the watched folder, ending with "/"
    int64_t Start_status = 0;  // negative: watching could not start

    virtual void On_changed(const Str& path) { (void)path; }
    virtual void On_added(const Str& path) { (void)path; }
    virtual void On_deleted(const Str& path) { (void)path; }
    virtual void On_renamed(const Str& old_path, const Str& new_path) { (void)old_path, (void)new_path; }
    virtual void On_too_many() {}
};

class C_Watch_dir : public C_Watch_files_change {
    KX_CLASS(C_Watch_dir)
public:
    Weak<C_Monitor_files_changing> Monitor;
    // Whether the path being handled is a folder, as the worker saw it when it
    // read the event; -1 (a direct call): a path ending in "/" is a folder.
    int8_t Carried_is_dir = -1;
    // Options of the event source (tests narrow the queue or turn fanotify off).
    File_events_options Options;

    void Release_fields() override;
    void On_changed(const Str& path) override;
    void On_added(const Str& path) override;
    void On_deleted(const Str& path) override;
    void On_renamed(const Str& old_path, const Str& new_path) override;
    void On_too_many() override;

    // Starts the event source on Path; Start_status is -1 when it can't start.
    void Start_watching();
    // Hands the worker's records to the handlers until none is left or the budget is spent.
    int64_t Replay(const Job_budget& budget);
    void Stop_watching();
    bool Uses_fanotify() const { return source_ && source_->Uses_fanotify(); }
    Str Source_message() const { return source_ ? Str(source_->Message()) : Str(); }
    bool Source_ended() const { return !source_ || source_->Is_ended(); }

private:
    Str Marked(const Str& path);
    void Queue(uint8_t op, const Str& path);
    std::shared_ptr<File_event_source> source_;
};
