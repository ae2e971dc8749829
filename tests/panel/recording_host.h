// A window that records what the panel's contents ask of it: the panel's
// tests run against it as the main window's do against C_Kestrel.
#pragma once

#include <string>
#include <vector>

#include "base/files/fs_helpers.h"
#include "draw/paint_tabs.h"
#include "gui/form.h"
#include "panel/launch.h"
#include "panel/panel_host.h"

// Stands in for the window behind a panel, so tests can see what the panel asks for without the
// real actions being carried out. Requests are turned into text lines and appended to one shared
// list in call order; queries answer from public fields that a test fills in beforehand.
// Make_folder_recorded is the exception that really creates something on disk. The two link
// requests answer through jobs, so their preset results arrive by the same route as a real job's.
// The exact wording of each line, blanks and separators included, is what a test has to match.
KX_DECLARE(Recording_host)

class Recording_host : public C_Form, public Panel_host {
    KX_CLASS(Recording_host)
public:
    using C_Form::C_Form;
    std::vector<std::string> calls;  // one line per request, in order
    Panel_options options;           // what Fill_panel_options hands out
    Ref<C_Prototype> current;        // the active tab's content
    bool menu_pending = false;       // a chosen menu command is still to run
    Ref<C_Process_queue> queue;      // made on first use
    std::vector<std::string> job_folders;  // folders a copy or move of this window changes

    // Compares whole texts, so a parent folder, a subfolder or the same path with an added "/"
    // doesn't count as a match. With no folders set the answer is false.
    bool Job_changes_folder(const Str& folder) override {
        for (const std::string& f : job_folders)
            if (f == folder.View()) return true;
        return false;
    }

    // Replaces the whole structure, so values the caller put into it before the call are lost.
    void Fill_panel_options(Panel_options& o) override { o = options; }
    Ref<C_Prototype> Current_content() override { return current; }
    void Open_folder(const Str& path, bool in_new_tab, int64_t columns) override {
        // The column number is written in every case, the word "new" only for a new tab:
        // "Open_folder /a new 2" against "Open_folder /a 2".
        Note("Open_folder " + path.Text() + (in_new_tab ? " new" : "") + " " + std::to_string(columns));
    }
    void Open_in_second_panel(const Str& path) override { Note("Open_in_second_panel " + path.Text()); }
    // Only the first 12 bytes of the menu go into the line, enough to tell menus apart by their
    // start; a shorter text is kept whole.
    void Popup_menu(const Str& menu_text) override { Note("Popup_menu " + menu_text.Text().substr(0, 12)); }
    bool Menu_command_pending() override { return menu_pending; }
    // The color is kept beside the line, not in it, so a test that compares only the lines is not
    // tied to it. It holds the latest message's color, and -1 before the first one.
    int64_t last_status_color = -1;
    void Status_message(const Str& text, int64_t seconds, int64_t color) override {
        Note("Status_message " + text.Text() + " " + std::to_string(seconds));
        last_status_color = color;
    }
    void Keep_default_sort(uint8_t order, bool descending) override {
        // The one-byte order is written as a number, not as a character, because to_string takes
        // it as an integer: 3 gives "Keep_default_sort 3".
        Note("Keep_default_sort " + std::to_string(order) + (descending ? " descending" : ""));
    }
    void Save_settings() override { Note("Save_settings"); }
    Ref<C_Process_queue> Process_queue() override {
        // Later calls hand out this same queue, so what one caller puts in is seen by the next.
        if (queue.Is_null()) queue = Make<C_Process_queue>();
        return queue;
    }
    // Unlike Process_queue this makes nothing: the answer is null until that method has run or a
    // test has set the queue.
    Ref<C_Process_queue> Launched_processes() override { return queue; }
    Ref<C_Paint_tabs> Tab_strip() override { return tabs; }
    Ref<C_Paint_tabs> tabs;          // none unless a test makes one
    void Show_message(const Str& text) override { Note("Show_message " + text.Text()); }
    void Show_new_last_messages() override { Note("Show_new_last_messages"); }
    void Show_in_file_manager(const Str& folder, const Str& file) override {
        Note("Show_in_file_manager " + folder.Text() + " | " + file.Text());
    }
    void Open_color_groups(const Str& extensions) override { Note("Open_color_groups " + extensions.Text()); }
    void Toggle_ignore_descriptions() override { Note("Toggle_ignore_descriptions"); }
    void Toggle_skip_temp_files() override { Note("Toggle_skip_temp_files"); }
    void Drop_folder_previews_under(const Str& path) override { Note("Drop_folder_previews_under " + path.Text()); }
    void Delete_items(const Str& folder, const DynAStr& names, const Str& mode) override {
        // Joined starts with its own "|", so no blank is needed after the folder: names x and y in
        // /a end the line with "/a|x|y".
        Note("Delete_items " + mode.Text() + " " + folder.Text() + Joined(names));
    }
    void Open_catalog_to_text(const Str& folder, const DynAStr& names) override {
        Note("Open_catalog_to_text " + folder.Text() + Joined(names));
    }
    void Open_tree_view(const Str& folder) override { Note("Open_tree_view " + folder.Text()); }
    void Start_paste(const Str& mode, const DynAStr& sources, const DynAStr& names, const Str& folder,
                     bool overwrite_all) override {
        std::string line = "Start_paste " + mode.Text() + " " + folder.Text() + (overwrite_all ? " overwrite" : "");
        // Sources and names are paired by index, so names must be at least as long as sources.
        // Source /a/x pasted as y adds "|/a/x>y".
        for (int64_t i = 0; i < sources.Count(); ++i) line += "|" + sources.Get(i).Text() + ">" + names.Get(i).Text();
        Note(line);
    }
    void Show_attributes_window(const Str& path) override { Note("Show_attributes_window " + path.Text()); }
    void Open_change_attributes(const DynAStr& paths) override { Note("Open_change_attributes" + Joined(paths)); }
    void Open_find() override { Note("Open_find"); }
    void Open_path_in_tab(const Str& path, bool near_tabs) override {
        Note("Open_path_in_tab " + path.Text() + (near_tabs ? " near" : ""));
    }
    Str make_answer;                 // the name the make dialog made ("": it was cancelled)
    bool make_select = true;         // its "select" box
    bool Run_make_dir_dialog(const Str& folder, bool make_file, Str& created_name, bool& select_it) override {
        // Noted before the answer is looked at, so a cancelled dialog leaves its line too.
        Note("Run_make_dir_dialog " + folder.Text() + (make_file ? " file" : " folder"));
        // On a cancel both output arguments keep what the caller had in them.
        if (make_answer.Empty()) return false;
        created_name = make_answer;
        select_it = make_select;
        return true;
    }
    void Open_computer_tab() override { Note("Open_computer_tab"); }
    // Made here at once, as the window's job would (its line aside).
    void Make_folder_recorded(const Str& path) override {
        // The line goes in first and the result of the creation is dropped, so a folder that can't
        // be made is recorded just the same.
        Note("Make_folder_recorded " + path.Text());
        (void)Create_new_entry(path.Text(), true);
    }
    // The file commands' requests; the target dialog and the links answer what a test sets.
    std::vector<std::string> menu_paths;
    Str Menu_path(int64_t index) override {
        // The sign is checked before the index becomes a size_t, where -1 would turn into a huge
        // number. An index outside the list gives an empty text.
        return index >= 0 && index < static_cast<int64_t>(menu_paths.size()) ? Str(menu_paths[size_t(index)]) : Str();
    }
    void Queue_copy_move(const Str& mode, const DynAStr& sources, const DynAStr& targets, bool paused,
                         const Str& answer) override {
        // The optional parts appear only when they apply: one source and one target, paused and
        // without an answer, end in "|/a/x >|/b/x paused".
        Note("Queue_copy_move " + mode.Text() + Joined(sources) + " >" + Joined(targets) + (paused ? " paused" : "") +
             (answer.Empty() ? "" : " " + answer.Text()));
    }
    bool targets_ok = false;
    DynAStr targets_chosen;
    bool Ask_targets(const Str& mode, DynAStr& targets) override {
        Note("Ask_targets " + mode.Text());
        // A copy goes out, so what the caller does to its list leaves the preset one as it was.
        // When the dialog is refused, the caller's targets stay untouched.
        if (targets_ok) targets = targets_chosen.Copy();
        return targets_ok;
    }
    Os_error link_answer;
    Job<Os_error> Start_create_link(const Str& link, const Str& target) override {
        Note("Create_link " + link.Text() + " > " + target.Text());
        // The answer is captured by value when the job starts: changing link_answer afterwards
        // affects later requests only, and the job needs nothing from this window while it runs.
        return Job<Os_error>::Start(Job_lane_named("recorded links"),
                                    [a = link_answer](Job_context<Os_error>& c) { c.Post(a); });
    }
    Str link_target;
    Job<std::string> Start_link_target(const Str& link) override {
        Note("Link_target " + link.Text());
        // Uses the same lane name as the link creation. The target is captured as a std::string of
        // its own, for the job to post whatever happens to link_target meanwhile.
        return Job<std::string>::Start(Job_lane_named("recorded links"),
                                       [t = link_target.Text()](Job_context<std::string>& c) { c.Post(t); });
    }
    void Open_rename_dialog(const Str& folder, const DynAStr& names, const DynAStr&) override {
        // Writes the count and the first and last name, as in "3 a..c". It reads index 0 and
        // Count() - 1, so the list must hold at least one name.
        Note("Open_rename_dialog " + folder.Text() + " " + std::to_string(names.Count()) + " " +
             names.Get(0).Text() + ".." + names.Get(names.Count() - 1).Text());
    }
    // Each name after a "|", so names holding blanks or ";" stay apart.
    static std::string Joined(const DynAStr& names) {
        // An empty list gives an empty text, without a lone "|".
        std::string out;
        for (const Str& n : names) out += "|" + n.Text();
        return out;
    }

private:
    void Note(const std::string& call) { calls.push_back(call); }
};
