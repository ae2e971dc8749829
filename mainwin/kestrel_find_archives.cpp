/*
 * Supplies the archive search with two functions: one builds the command line that extracts an
 * archive, the other copies the main window's archiver settings into the search criteria.
 */
#include "mainwin/kestrel_find_archives.h"

#include "gui/form.h"
#include "preview/archivers.h"
#include "search/find_archives.h"

namespace {

Find_archive_command Extract_vector(const std::string& program, const std::string& archive, const std::string& folder) {
    const Archiver_command c = Archiver_extract_command(Str(program), Str(archive), Str(folder));
    Find_archive_command out;
    out.program = c.program.Text();
    for (const Str& a : c.args) out.args.push_back(a.Text());
    return out;
}

void Settings(C_Form* main_window, Find_criteria& c) {
    // A null window, or one that is no Archive_host, leaves the criteria as they came.
    auto* host = dynamic_cast<Archive_host*>(main_window);
    if (host == nullptr) return;
    for (const char* type : {"zip", "7z", "rar"}) {
        c.archiver_programs[type] = host->Archiver_program(Str(type), false).Text();
        c.archiver_choices[type] = host->Archiver_open_choice(Str(type)).Text();
    }
}

}  // namespace

void Kestrel_install_archive_search() { Find_archives_install(&Extract_vector, &Settings); }
