// The text search inside archives and office documents: an archive the text
// test meets is listed, extracted by the user's archiver into a fresh folder
// of the process's private temporary folder, its files put through the same
// text test, and the folder removed again. It runs on the find engine's
// worker; the archivers run from argument vectors, polled, and are ended at
// Stop or when an archive unpacks past its budget.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "search/find_engine.h"

class C_Form;

struct Find_archive_command {
    std::string program;
    std::vector<std::string> args;
};
// A program's extract vector for the archive into the folder (ending with "/").
using Find_extract_vector = Find_archive_command (*)(const std::string& program, const std::string& archive,
                                                     const std::string& folder);
// Copies the main window's archiver settings into the criteria (GUI thread).
using Find_archiver_settings = void (*)(C_Form* main_window, Find_criteria& c);

// Installs the archive search as the find engine's archive route. The main
// window hands in what it knows of the archivers; installing again replaces it.
void Find_archives_install(Find_extract_vector extract, Find_archiver_settings settings);
// The installed settings into the criteria; nothing when none is installed.
void Find_archives_fill_settings(C_Form* main_window, Find_criteria& c);

// What one searched archive may unpack, its nested archives included.
struct Find_archive_budget {
    int64_t members = 10000;
    int64_t bytes = int64_t{256} << 20;
};
void Find_archives_set_budget(const Find_archive_budget& budget);
Find_archive_budget Find_archives_budget();

// The archive route itself: true when a file extracted from the archive
// passes the text test. A failure (no archiver, a damaged, hostile or too
// big archive) sets `result`.
bool Find_extract_and_search(const Find_tests& tests, const std::string& archive, Find_archive_result& result);
