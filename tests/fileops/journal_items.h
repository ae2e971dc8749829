// A journal item for the tests, timed on a fixed day unless given a time.
#pragma once

#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "fileops/journal.h"
#include "fileops/journal_scan.h"
#include "fileops/journal_writer.h"

// The pid of a process that has ended and been reaped: a killed run's mark names such a one.
inline pid_t Gone_pid() {
    const pid_t pid = fork();
    if (pid == 0) _exit(0);
    if (pid > 0) waitpid(pid, nullptr, 0);
    return pid;
}

inline St_journal_item Journal_item(Journal_kind kind, const std::string& src, const std::string& dst,
                                    Date_time time = Date_time_from_ymd(2024, 5, 6)) {
    St_journal_item it;
    it.Time = time;
    it.Kind = kind;
    it.Source = Str(src);
    it.Destination = Str(dst);
    return it;
}

// Lines appended as another writer of the journal would (an earlier run,
// another process): queued, then written in one Journal_append.
struct Test_journal_writer {
    DynARec<St_journal_item> Items;
    Str Log_path;
    Str Last_error;  // a failed rename at the switch is kept until another failure says more
    int64_t Lock_wait_ms = 1000;
    void Queue(Journal_kind kind, const Str& source, const Str& destination) {
        St_journal_item it;
        it.Time = Date_time_now();
        it.Kind = kind;
        it.Source = source;
        it.Destination = destination;
        Items.Append(it);
    }
    // True when every queued line went in (the queue is then empty).
    bool Flush() {
        if (Items.Count() == 0) return true;
        std::vector<Journal_value> values;
        for (const St_journal_item& it : Items)
            values.push_back(Journal_value{it.Time, it.Kind, it.Source.Text(), it.Destination.Text(), it.Note.Text()});
        std::string error = Last_error.Text();
        const bool ok = Journal_append(Log_path.Text(), values, Lock_wait_ms, error);
        if (error != Last_error.View()) Last_error = Str(error);
        if (ok) Items.Clear();
        return ok;
    }
};
inline std::shared_ptr<Test_journal_writer> Test_writer_at(const std::string& log) {
    auto w = std::make_shared<Test_journal_writer>();
    w->Log_path = Str(log);
    return w;
}

// The journal's records as the view reads them, through the index.
inline std::vector<St_journal_item> Journal_records_as_viewed(const std::string& log) {
    std::vector<St_journal_item> out;
    const Str index = Journal_index_path(Str(log));
    const int64_t n = kx_journal::Record_count(index);
    for (int64_t r = 0; r < n; ++r) {
        St_journal_item it;
        if (kx_journal::Read_pair_record(index, Str(log), r, it)) out.push_back(it);
    }
    return out;
}

// "KIND SOURCE > TARGET[ NOTE]".
inline std::string Journal_record_line(const St_journal_item& it) {
    return std::string(Journal_kind_name(it.Kind)) + " " + it.Source.Text() + " > " + it.Destination.Text() +
           (it.Note.Empty() ? "" : " " + it.Note.Text());
}

// Each row as the journal view shows it: the record's source and the
// operation's caption ("Move", "Move (not done)", ...).
inline std::vector<std::pair<std::string, std::string>> Journal_rows_as_shown(const std::string& log) {
    kx_journal::Scan_state state;
    (void)kx_journal::Scan_more(log, state);
    std::vector<std::pair<std::string, std::string>> rows;
    const Str old_log = Journal_old_log_path(Str(log));
    for (size_t r = 0; r < state.states.size(); ++r) {
        if (state.states[r] == kx_journal::Act_state::Hidden) continue;
        St_journal_item it;
        const bool old = int64_t(r) < state.old_count;
        const Str pair = old ? old_log : Str(log);
        (void)kx_journal::Read_pair_record(Journal_index_path(pair), pair, int64_t(r) - (old ? 0 : state.old_count), it,
                                           true);
        rows.emplace_back(it.Source.Text(), kx_journal::Row_cells(int64_t(r), it, state.states[r]).Get(1).Text());
    }
    return rows;
}
