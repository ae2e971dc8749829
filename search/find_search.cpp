// Starting, ticking and stopping a search of the find window.
#include <algorithm>

#include "base/system/volumes.h"
#include "base/text/text.h"
#include "base/text/ui_text_ids.h"
#include "base/text/ui_texts.h"
#include "panel/panel_host.h"
#include "search/find.h"
#include "search/find_archives.h"

namespace {

constexpr double kTick_budget_ms = 20;

// The end line's word on the links whose mounts did not answer: the first
// few by path, each shown as one line (a name may hold a line break).
Str Not_searched_text(std::vector<std::string> paths) {
    // Paths beyond this many are counted in the text but not named.
    constexpr size_t kNamed = 3;
    // The list came by value, so sorting leaves the caller's order alone; the names shown no
    // longer depend on the order in which the search met the links.
    std::sort(paths.begin(), paths.end());
    // Expects at least one path, which End_search checks, as an empty list would read "0 items".
    // Five paths a to e give "5 items not searched, their mounts do not answer: a, b, c, ...".
    std::string text = paths.size() == 1 ? "Not searched, its mount does not answer: "
                                         : std::to_string(paths.size()) + " items not searched, their mounts do not answer: ";
    for (size_t i = 0; i < paths.size() && i < kNamed; ++i) text += (i ? ", " : "") + Visible_name(paths[i]).Text();
    if (paths.size() > kNamed) text += ", ...";
    return Str(text);
}

}  // namespace

// Reads the controls and the main window's options into one value for Start_find_job, so a field
// edited later counts from the next search on. On a null object the criteria stay as constructed.
Find_criteria C_Find::Criteria() {
    Find_criteria c;
    KX_NULL_RETURN(c);
    Find_set_name_patterns(c, File_name_pattern->Read_text().View());
    c.name_like = Name_like;
    c.path_mask = Path_mask->Read_text().Text();
    c.path_mask_is = Path_mask_is;
    c.files_only = Files_only->Checked();
    c.dirs_only = Dirs_only->Checked();
    c.recursive = Subdirs->Checked();
    c.direction = Direction->Item_index();
    Panel_options options;
    Host_of(Main_window)->Fill_panel_options(options);
    c.show_hidden = options.Show_hidden;
    c.and_date = And_date->Checked();
    c.period = Date_from->Item_index();
    c.year = Date_time_year(Year_select->Value());
    c.and_size = And_size->Checked();
    c.size_sign = Combo_sign->Item_index();
    c.size_text = Size_to_check->Read_text().Text();
    c.containing_text = Containing_text->Checked();
    c.text_pattern = Text_pattern->Read_text().Text();
    c.use_translations = Use_translations;
    c.translations = Translations.Text();
    c.scope = Search_in->Item_index();
    c.folder = Path_search_in->Read_text().Text();
    for (const Str& p : Host_of(Main_window)->Tab_paths()) c.tab_folders.push_back(p.Text());
    // Tab folders are gathered whatever the scope, the drives just for this one.
    if (c.scope == kScope_all_disks)
        for (const Str& p : Drive_letters()) c.disks.push_back(p.Text());
    c.reference_folder = Dir_check_present->Read_text().Text();
    Find_archives_fill_settings(Main_window.Lock().Get(), c);
    return c;
}

void C_Find::Set_search_running(bool running) {
    KX_NULL_RETURN();
    Searching = running;
    Update_controls();
}

void C_Find::Clear_results() {
    KX_NULL_RETURN();
    Rows.Clear();
    Current_row = -1;
    Found_table->Clear();
    Found_table->Set_row_count(0);
    Found_table->Invalidate();
}

Str C_Find::Found_text() {
    KX_NULL_RETURN(Str());
    return Ui_text(Ui_id("Find_files", "Found")) + " " + Int_to_text(Rows.Count());
}

// Resets what the last search left before the new job exists: failed archives, rows, level values
// and the folder of the status line. Search_tick adds to these, so leftovers would mix with the
// new results.
void C_Find::Start_search() {
    KX_NULL_RETURN();
    // A search still running (its tick not yet seen the end) is left to end by itself.
    job_.Request_stop();
    Archive_failed = false;
    Failed_archives.Clear();
    Failed_archive_programs.Clear();
    Clear_results();
    Level_count = 0;
    Level_percent = 0;
    Next_level_pending = false;
    searching_in_ = Str();
    Set_search_running(true);
    // Also drops the handle of the old job: ticks drain the new one alone, so late rows of the
    // stopped search cannot land in the cleared list.
    job_ = Start_find_job(Criteria());
    Timer_start->Set_enabled(true);  // from now on each tick takes what the job found
}

// One timer turn: takes in what the job posted, refreshes table, progress and status line, and
// calls End_search once the job is over.
void C_Find::Search_tick() {
    KX_NULL_RETURN();
    if (job_.Is_null()) {
        Timer_start->Set_enabled(false);
        return;
    }
    const int64_t rows_before = Rows.Count();
    bool done = false, stopped = false, walked = false;
    int64_t too_large = 0;
    std::vector<std::string> not_searched;
    Job_budget budget(kTick_budget_ms);
    job_.Drain(budget, [&](Job_result<Find_record>& r) {
        Find_record& rec = r.value;
        switch (rec.kind) {
            case Find_record::kRow: {
                St_row__C_Find row;
                row.Name = Str(rec.row.name);
                row.Directory = Str(rec.row.directory);
                row.Date = rec.row.date;
                row.Size = rec.row.size;
                Rows.Append(row);
                break;
            }
            case Find_record::kStatus:
                searching_in_ = Str(rec.text);
                break;
            case Find_record::kFailed_archive:
                Archive_failed = true;
                Failed_archives.Append(Str(rec.text));
                Failed_archive_programs.Append(Str(rec.program));
                break;
            case Find_record::kDone:
                // Kept in locals until the drain has returned, since End_search replaces job_,
                // which must not happen while it is being drained.
                done = true;
                stopped = rec.stopped;
                walked = rec.walked;
                too_large = rec.too_large;
                not_searched = std::move(rec.not_searched);
                break;
        }
    });
    if (Rows.Count() != rows_before) {
        Found_table->Set_row_count(Rows.Count());
        Found_table->Invalidate();
    }
    Level_count = job_.Progress(kFind_level_count);
    Next_level_pending = job_.Progress(kFind_next_level) != 0;
    const double percent = static_cast<double>(job_.Progress(kFind_level_percent));
    // Whole numbers are compared, so the bar and Color_box are redrawn when the percentage moves,
    // say from 41 to 42, and not at each tick.
    if (static_cast<int64_t>(percent) != static_cast<int64_t>(Progress->Position())) {
        Progress->Set_position(percent);
        Level_percent = percent;
        Color_box->Invalidate();
    }
    if (!searching_in_.Empty()) {
        Str folder = searching_in_;
        // "/usr/lib/" is shown as "/usr/lib", while the root "/" keeps its only character.
        if (folder.View().size() > 1 && folder.View().back() == '/') folder = Str(folder.View().substr(0, folder.View().size() - 1));
        Status_text = Found_text() + " " + Ui_text(Ui_id("Find_files", "Searching_in")) + " " + Visible_name(folder.View());
        Show_status();
    }
    // A kDone record is the normal end; the second test catches a job that ended without one,
    // which would otherwise leave the window in its searching state.
    if (done || (job_.Is_finished() && job_.Is_ended())) {
        if (!done) {
            // The body ended by an exception: its reason goes to the recent errors.
            const Os_error e = job_.Failure();
            if (e.Failed()) Error_log_add_line("Os_exception", e.Text());
        }
        // Without kDone, walked is still false; "|| !done" makes End_search write the count of
        // found rows all the same.
        End_search(stopped, walked || !done, too_large, not_searched);
    }
}

// Common end of a search that ran through and one that was stopped. The empty job_ tells
// Search_tick, Stop_search and Finish_search_for_test that nothing runs. With walked false the
// status text is left as it is.
void C_Find::End_search(bool stopped, bool walked, int64_t too_large, const std::vector<std::string>& not_searched) {
    job_ = Job<Find_record>();
    Timer_start->Set_enabled(false);
    if (walked) {
        Status_text = stopped ? Found_text() + " " + Ui_text(Ui_id("Find_files", "Search_stopped")) : Found_text();
        // Never silent: a file the text search left out for its size may hold the text.
        if (too_large > 0)
            Status_text = Status_text + ". " + Int_to_text(too_large) +
                          (too_large == 1 ? " file over 1,000,000 bytes was" : " files over 1,000,000 bytes were") +
                          " not searched for text.";
        // Nor is a link left out unseen: it may be a match.
        if (!not_searched.empty()) Status_text = Status_text + ". " + Not_searched_text(not_searched);
        Show_status();
    }
    if (Archive_failed) Found_table->Invalidate();  // shows the extraction notice
    Level_percent = 0;
    Level_count = 0;
    Progress->Set_position(0);
    Color_box->Invalidate();
    Set_search_running(false);
}

void C_Find::Stop_search() {
    KX_NULL_RETURN();
    Timer_start->Set_enabled(false);
    if (!job_.Is_null()) {
        job_.Request_stop();
        // What the job posted before the stop is kept; nothing more is read.
        Job_budget budget(kTick_budget_ms);
        job_.Drain(budget, [&](Job_result<Find_record>& r) {
            // Rows alone are taken over here, so the end line carries their count and the stopped
            // note, without the remarks on large files and links that come with kDone.
            if (r.value.kind != Find_record::kRow) return;
            St_row__C_Find row;
            row.Name = Str(r.value.row.name);
            row.Directory = Str(r.value.row.directory);
            row.Date = r.value.row.date;
            row.Size = r.value.row.size;
            Rows.Append(row);
        });
        Found_table->Set_row_count(Rows.Count());
        Found_table->Invalidate();
        End_search(true, true);
        return;
    }
    // No job to end: the flag and level values are reset directly, and the status text stays.
    Searching = false;
    Level_count = 0;
    Level_percent = 0;
    Color_box->Invalidate();
    Update_controls();
}

void C_Find::Finish_search_for_test() {
    KX_NULL_RETURN();
    if (job_.Is_null()) return;
    job_.Wait_ended(60000);
    // Each tick drains within its budget, so several may be needed until End_search empties job_;
    // the counter keeps the loop finite.
    for (int i = 0; i < 100000 && !job_.Is_null(); ++i) Search_tick();
}
