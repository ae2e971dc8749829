// A journal item for the tests, timed on a fixed day unless given a time.
#pragma once

#include <string>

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
