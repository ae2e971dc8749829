// A journal item for the tests, timed on a fixed day unless given a time.
#pragma once

#include <string>
#include <vector>

#include "fileops/journal.h"
#include "fileops/journal_writer.h"

inline St_journal_item Journal_item(Journal_kind kind, const std::string& src, const std::string& dst,
                                    Date_time time = Date_time_from_ymd(2024, 5, 6)) {
    St_journal_item it;
    it.Time = time;
    it.Kind = kind;
    it.Source = Str(src);
    it.Destination = Str(dst);
    return it;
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
