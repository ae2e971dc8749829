// The folder view's clipboard, disk-image and attribute commands, and the
// descriptions collector (its file work runs as a job; the refresh tick takes
// its outcome).
#include <sys/stat.h>

#include <string>
#include <string_view>
#include <vector>

#include "base/files/files.h"
#include "base/files/fs_helpers.h"
#include "base/system/disk_images.h"
#include "base/system/volumes.h"
#include "base/text/text.h"
#include "base/text/ui_text_ids.h"
#include "draw/colors.h"
#include "gui/native/clipboard.h"
#include "panel/directory.h"

namespace {

std::string Folder_of(const Str& path) {
    std::string f = path.Text();
    if (f.empty() || f.back() != '/') f += '/';
    return f;
}

// The last name of a path, a folder's with its "/".
std::string_view Last_component(std::string_view path) {
    const bool folder = Is_folder_name(path);
    const std::string_view bare = folder ? path.substr(0, path.size() - 1) : path;
    const size_t slash = bare.rfind('/');
    return path.substr(slash == std::string_view::npos ? 0 : slash + 1);
}

// The folder part of a path (a folder path without its own "/"), with its "/".
std::string_view Parent_part(std::string_view path) {
    if (Is_folder_name(path)) path.remove_suffix(1);
    const size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? std::string_view() : path.substr(0, slash + 1);
}

DynAStr Clipboard_list(bool& cut) {
    DynAStr files;
    cut = false;
    if (!Clipboard_has_files()) return files;
    cut = Clipboard_get_files(files);
    return files;
}

const int64_t kRed_message = Color_value(0xFF0000FF);

}  // namespace

void C_Directory::Clipboard_copy_or_cut(bool cut) {
    KX_NULL_RETURN();
    KX_HOLD_SELF();
    DynAStr paths;
    for (const Str& name : Selection_text()) paths.Append(kx_launch::Item_path(Path.View(), name.View()));
    if (paths.Count() == 0) return;
    Clipboard_set_files(paths, cut);
    if (!Clipboard_has_files()) return;
    DynAStr back;
    const bool back_cut = Clipboard_get_files(back);
    const Host_ref main = Host();
    if (back_cut != cut || back.Count() != paths.Count()) {
        const Str text = Ui_text(cut ? Ui_id("Directory", "FailCut") : Ui_id("Directory", "FailCopy"));
        main->Status_message(text, 5, Color_average(Color_value(0xFF0000FF), Color_value(0xFF000080)));
        return;
    }
    const int64_t n = paths.Count();
    Str text;
    if (cut)
        text = n >= 2 ? Ui_text(Ui_id("Directory", "FilesCut")) + ": " + std::to_string(n) : Ui_text(Ui_id("Directory", "FileCut"));
    else
        text = n >= 2 ? Ui_text(Ui_id("Directory", "FilesCopied")) + ": " + std::to_string(n)
                      : Ui_text(Ui_id("Directory", "FileCopied"));
    const int64_t color = cut ? Color_average(Color_value(0xFF800000), Color_value(0xFFFF0000)) : Color_value(0xFF008000);
    main->Status_message(text, 3, color);
}

namespace {

// The copies' names: an item copied into its own folder gets a free numbered
// name there, the others keep theirs (""). Looks at the folder's entries:
// relative to `folder_fd` when the window's walk opened it, by path in a job.
std::vector<std::string> Free_names_in(const std::string& folder, const std::vector<std::string>& sources,
                                       int folder_fd = -1) {
    std::vector<std::string> names;
    for (const std::string& f : sources) {
        if (Parent_part(f) != folder) {
            names.emplace_back();
            continue;
        }
        const Str free = folder_fd >= 0 ? Path_free_numbered_name_at(folder_fd, Str(f)) : Path_free_numbered_name(Str(f));
        // A look that could not tell: the job looks again by path.
        if (free.Empty() && folder_fd >= 0) return {};
        names.emplace_back(Last_component(free.View()));
    }
    return names;
}

DynAStr Str_list(const std::vector<std::string>& texts) {
    DynAStr out;
    for (const std::string& t : texts) out.Append(Str(t));
    return out;
}

DynAStr Last_components(const std::vector<std::string>& paths) {
    DynAStr out;
    for (const std::string& p : paths) out.Append(Str(Last_component(p)));
    return out;
}

}  // namespace

void C_Directory::Clipboard_paste() {
    KX_NULL_RETURN();
    KX_HOLD_SELF();
    bool cut = false;
    const DynAStr files = Clipboard_list(cut);
    if (files.Count() == 0) return;
    const std::string folder = Folder_of(Path);
    const Host_ref main = Host();
    Paste_request request;
    for (const Str& f : files) request.sources.push_back(f.Text());
    request.folder = folder;
    if (cut) {
        main->Start_paste(Str("MOVE"), files, DynAStr(), Str(folder), false);
        Clipboard_set_text(Str());  // a cut list moves once
        Select_after_refresh(Last_components(request.sources));
        return;
    }
    request.overwrite_all = !main.Is_null() && main.Form()->key_info.shift != 0;
    // The folder's entries are looked at here only where that follows no
    // link, in the folder the walk opened (a link swapped in since is not met).
    if (const Walked_fd walked = Folder_walked_no_follow(folder); walked.Ok()) {
        request.names = Free_names_in(folder, request.sources, walked.Fd());
        if (request.names.size() == request.sources.size()) {
            main->Start_paste(Str("COPY"), files, Str_list(request.names), Str(folder), request.overwrite_all);
            Select_after_refresh(Last_components(request.sources));
            return;
        }
    }
    // The folder's entries are looked at by a job; the paste starts from the tick.
    Paste_jobs.push_back(Job<Paste_request>::Start(Job_lane_of_path(folder), [request](Job_context<Paste_request>& c) {
        Paste_request named = request;
        named.names = Free_names_in(named.folder, named.sources);
        c.Post(std::move(named));
    }));
}

void C_Directory::Take_paste_names() {
    KX_NULL_RETURN();
    KX_HOLD_SELF();
    // In the order they were pasted: a later paste waits for an earlier one.
    while (!Paste_jobs.empty() && Paste_jobs.front().Is_ended()) {
        Job<Paste_request> job = Paste_jobs.front();
        Paste_jobs.pop_front();
        const Os_error failure = job.Failure();
        for (Job_result<Paste_request>& r : job.Take_all()) {
            const Paste_request& p = r.value;
            Host()->Start_paste(Str("COPY"), Str_list(p.sources), Str_list(p.names), Str(p.folder), p.overwrite_all);
            Select_after_refresh(Last_components(p.sources));
        }
        if (failure.Failed()) Host()->Status_message(Str("Not pasted: ") + Str(failure.Text()), 8, kRed_message);
    }
}

void C_Directory::Paste_into_selected_folder() {
    KX_NULL_RETURN();
    KX_HOLD_SELF();
    const DynAStr selected = Selection_text();
    if (selected.Count() != 1 || !Is_folder_name(selected.Get(0).View())) return;
    bool cut = false;
    const DynAStr files = Clipboard_list(cut);
    if (files.Count() == 0) return;
    // The files move whether they were cut or copied.
    Host()->Start_paste(Str("MOVE"), files, DynAStr(), Str(Folder_of(Path) + selected.Get(0).Text()), false);
    Clipboard_set_text(Str());
}

void C_Directory::Mount_iso() {
    KX_NULL_RETURN();
    KX_HOLD_SELF();
    const DynAStr selected = Selection_text();
    if (selected.Count() == 0) return;
    const Str path = kx_launch::Item_path(Path.View(), selected.Get(0).View());
    const Host_ref main = Host();
    // On a mount that may block, or through a link (lstat alone here),
    // udisksctl tells of a missing one.
    struct stat st {};
    const Entry_walk w = May_block(path.View()) ? Entry_walk::kLink_on_path : Entry_walk_no_follow(path.Text(), &st);
    const bool is_file = w == Entry_walk::kLink_on_path || (w == Entry_walk::kFound && !S_ISDIR(st.st_mode));
    if (!is_file || !Str_lower(path.View()).View().ends_with(".iso")) {
        main->Show_message(Str("Iso image did not found: ") + path);
        return;
    }
    (void)Disk_work.Start([file = path.Text()] {
        Str message;
        return Disk_image_mount(Str(file), &message) ? Disk_report{} : Disk_report{message.Text(), true, true};
    });
}

void C_Directory::Show_attributes() {
    KX_NULL_RETURN();
    KX_HOLD_SELF();
    const DynAStr selected = Selection_text();
    const Str path = selected.Count() == 1 ? Str(Folder_of(Path) + selected.Get(0).Text()) : Str();
    Host()->Show_attributes_window(path);
}

void C_Directory::Change_attributes() {
    KX_NULL_RETURN();
    KX_HOLD_SELF();
    DynAStr paths;
    for (const Str& name : Selection_text()) paths.Append(Str(Folder_of(Path) + name.Text()));
    if (paths.Count() > 0) Host()->Open_change_attributes(paths);
}

void C_Directory::Collect_descriptions() {
    KX_NULL_RETURN();
    KX_HOLD_SELF();
    if (!Descriptions_job.Is_null() && !Descriptions_job.Is_finished()) return;  // one collection at a time
    std::vector<std::string> folders;
    for (int64_t p : Selected) {
        const std::string_view name = Names.Get(p).View();
        // A link to a folder is not walked into.
        if (Is_folder_name(name) && (Items.Get(p).attributes & kAttr_link) == 0)
            folders.emplace_back(name.substr(0, name.size() - 1));
    }
    if (folders.empty()) return;
    const std::string folder = Folder_of(Path);
    const std::string language = Options.Language.Text();
    Descriptions_job = Job<Descriptions_outcome>::Start(
        Job_lane_of_path(folder), [folder, folders, language](Job_context<Descriptions_outcome>& c) {
            c.Post(Collect_descriptions_in(folder, folders, language, [&c] { return c.Go_on(); }));
        });
}

void C_Directory::Take_descriptions_outcome() {
    KX_NULL_RETURN();
    if (Descriptions_job.Is_null()) return;
    Job_budget budget(5);
    Descriptions_job.Drain(budget, [&](Job_result<Descriptions_outcome>& r) {
        const Descriptions_outcome& o = r.value;
        if (o.error.Failed())
            Host()->Status_message(Str("Descriptions not written: ") + Str(o.error.Text()), 8, kRed_message);
        else if (o.described > 0)
            Invalidate_listing();  // the new descriptions show
    });
    if (Descriptions_job.Is_finished()) {
        if (Descriptions_job.Failure().Failed())
            Host()->Status_message(Str("Descriptions not written: ") + Str(Descriptions_job.Failure().Text()), 8,
                                   kRed_message);
        Descriptions_job = Job<Descriptions_outcome>();
    }
}
