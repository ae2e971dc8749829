// The main window's timers. It polls instead of waiting for notifications:
// every tick of any timer first expires the status message and circles the
// tabs when that is due, then does the work of the timer that ticked (the
// stored menu command, the hint's scrolling, a late repaint, an image
// preview's picture, the panels' refresh).
#include "mainwin/kestrel_timers.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "base/files/data_file_problems.h"
#include "base/files/files.h"
#include "base/files/fs_helpers.h"
#include "base/settings/native_configuration.h"
#include "base/system/os_calls.h"
#include "base/system/volumes.h"
#include "base/text/long_int.h"
#include "base/text/ui_text_ids.h"
#include "base/time/date_time.h"
#include "base/time/random_soft.h"
#include "draw/colors.h"
#include "draw/paint_table.h"
#include "draw/paint_tabs.h"
#include "draw/paintbox.h"
#include "gui/native/qx9_form.h"
#include "gui/timer.h"
#include "listing/cached_dir.h"
#include "mainwin/kestrel.h"

#include "mainwin/kestrel_previews.h"
#include "listing/path_is_dir.h"
#include "panel/directory.h"
#include "preview/preview.h"

namespace {

Ref<C_Directory> Folder_view(const Ref<C_Prototype>& content) { return Ref_cast<C_Directory>(content); }

constexpr double kCircle_seconds = 30;
constexpr double kRelease_quiet_ms = 500;  // no refresh work right after a mouse release
constexpr int64_t kMinimised = 1;
constexpr int64_t kNormal = 0;

// Starts the timer again when it goes out of scope, also after an exception:
// a stopped refresh timer would freeze both panels for good.
class Restart_timer {
public:
    explicit Restart_timer(const Ref<C_Timer>& timer) : timer_(timer) {}
    ~Restart_timer() {
        try {
            timer_->Set_enabled(true);
        } catch (const std::exception& e) {
            Error_log_add(e);  // a destructor can't pass it on
        }
    }
    Restart_timer(const Restart_timer&) = delete;
    Restart_timer& operator=(const Restart_timer&) = delete;

private:
    Ref<C_Timer> timer_;
};

}  // namespace

Str Circle_temp_name(const Str& folder, Date_time now) {
    const Ref<C_Random_soft> random = Make<C_Random_soft>();
    random->Set_seed(Long_int_from_int(static_cast<int32_t>(static_cast<int64_t>(Date_time_to_ms(now)))));
    Str name = folder;
    if (!name.View().ends_with('/')) name = name + "/";
    return name + "t" + std::to_string(random->Next(1000000)) + ".temporary";
}

bool C_Kestrel::Pointer_outside() {
    KX_NULL_RETURN(false);
    return !C_QX9_form::Is_pointer_inside(native_handle);
}

void C_Kestrel::On_timer() {
    KX_NULL_RETURN();
    KX_HOLD_SELF();
    try {
        Timer_tick();
    } catch (const std::exception& e) {
        // The tick ends; the next one runs normally.
        Error_log_add(e);
    }
}

void C_Kestrel::Timer_tick() {
    KX_NULL_RETURN();
    KX_HOLD_SELF();
    Expire_status_message();
    if (Circle_tabs && Date_time_diff_seconds(Date_time_now(), Circle_time) >= kCircle_seconds && Pointer_outside() &&
        !Circle_to_next_tab())
        return;  // a missing folder: the next tick steps on at once
    const C_Control* sender = event_sender.Get();
    if (sender == Timer_menu.Get()) {
        Timer_menu->Set_enabled(false);
        Run_pending_command();
    } else if (sender == Timer_hint.Get()) {
        Hint_tick();
    } else if (sender == Timer_invalidate.Get()) {
        Timer_invalidate->Set_enabled(false);
        Table->Invalidate();
    } else if (sender == Timer_check_preview.Get()) {
        Check_preview_tick();
    } else if (sender == Timer_refresh.Get()) {
        if (Window_state() == kMinimised) return;
        Tell_data_file_problems();
        Tick_previews();
        if (Date_time_diff_ms(Date_time_now(), Last_action_time) < kRelease_quiet_ms) return;
        if (Geometry_pending && !Session_id.Empty()) {
            Geometry_pending = false;
            Load_geometry(Settings_root_name(), Session_id + "\\FORM", "*");
        }
        if (Filter_hover_shown) Filters_box->Invalidate();
        Refresh_tick_step();
    } else {
        C_Form_common::On_timer();
    }
}

void C_Kestrel::Tell_data_file_problems() {
    KX_NULL_RETURN();
    KX_HOLD_SELF();
    // A message box runs the loop, and with it this tick again.
    if (Telling_data_file_problems) return;
    Set_for_now<bool> telling(Telling_data_file_problems, true);
    // A data folder on a mount that may block is looked at behind the start:
    // its answer (and what the user is told of it) is taken here.
    Take_favorites_answer();
    for (const Data_file_problem& p : Data_file_problems_take())
        Message(Str("Kestrel can't use one of its files:\n\n" + Data_file_problem_text(p)));
}

void C_Kestrel::Expire_status_message() {
    KX_NULL_RETURN();
    if (Status_text.Empty()) return;
    if (Date_time_diff_seconds(Date_time_now(), Status_time) < static_cast<double>(Status_seconds)) return;
    Status_text = Str();
    Status_box->Invalidate();
}

bool C_Kestrel::Circle_to_next_tab() {
    KX_NULL_RETURN(true);
    KX_HOLD_SELF();
    const int64_t count = Tabs->Item_count();
    if (count == 0) return true;
    const int64_t next = Tabs->Active + 1 >= count ? 0 : Tabs->Active + 1;
    Tabs->Set_active_tab(next);  // its select event switches the window to that tab
    const Ref<C_Directory> view = Folder_view(Current_content());
    if (!view.Is_null()) {
        const Str path = view->Get_path();
        // A local folder gone ends the circling; one reached through a link is
        // not followed here (the link may lead onto a mount that hangs): the
        // circling's job on its lane looks at it.
        if (!Folder_may_be_there_no_follow(path.Text())) return false;
        Renew_folder_access_time(path);
    }
    Remove_temp_files();
    Current_content()->Refresh_tick();
    Circle_time = Date_time_now();
    return true;
}

namespace {

// Makes the circling's file and deletes it at once; answers the name when it
// was made and could not be deleted ("" otherwise). Only a file this process
// makes may be deleted: an existing entry of that name (a user's file, a link
// placed there) makes the step skip the folder.
std::string Touch_with(const std::string& name) {
    const int fd = kx_os::Open(name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return std::string();
    kx_os::Close(fd);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return kx_os::Unlink(name) != 0 && errno != ENOENT ? name : std::string();
}

}  // namespace

void C_Kestrel::Leave_vanished_folders() {
    KX_NULL_RETURN();
    KX_HOLD_SELF();
    for (const bool second : {false, true}) {
        const Ref<C_Directory> view = Folder_view(second ? Second_content() : Current_content());
        if (view.Is_null() || !view->Folder_gone()) continue;
        const Str gone = view->Get_path();
        Str above = C_Directory::Parent_of(gone);
        while (!Is_computer_path(above) && !C_Path_is_dir::Path_is_dir(above)) above = C_Directory::Parent_of(above);
        Status_message(Ui_text(Ui_id("Journal_view", "CouldNotDir")) + ": " + gone, 5, Color_value(0xFFFF0000u));
        Run_for_panel(second, [&] {
            Open_in_place(above);
            Show_listed_address();
        });
    }
}

void C_Kestrel::Renew_folder_access_time(const Str& folder) {
    KX_NULL_RETURN();
    const Str name = Circle_temp_name(folder, Date_time_now());
    // The file is made and deleted by a job on the folder's lane; a job still
    // at work (a hung mount) is not joined by another. A file it could not
    // delete comes back for a later step.
    if (!Circle_job.Is_finished()) return;
    Circle_job = Job<std::string>::Start(Job_lane_of_path(folder.View()), [name = name.Text()](Job_context<std::string>& c) {
        const std::string left = Touch_with(name);
        if (!left.empty()) c.Post(left);
    });
}

void C_Kestrel::Remove_temp_files() {
    KX_NULL_RETURN();
    // What the last job could not delete joins the list.
    Circle_job.Drain(Job_budget(10), [&](Job_result<std::string>& r) { Temp_files.Append(Str(r.value)); });
    // A job still at work keeps them for the next walk.
    if (Temp_files.Count() == 0 || !Circle_job.Is_finished()) return;
    std::vector<std::string> far;
    for (const Str& name : Temp_files) far.push_back(name.Text());
    Temp_files.Clear();
    Circle_job = Job<std::string>::Start(Job_lane_of_path(far.front()), [far](Job_context<std::string>& c) {
        for (const std::string& name : far) {
            struct stat st {};
            if (kx_os::Fstatat(AT_FDCWD, name, &st, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT) continue;
            if (kx_os::Unlink(name) != 0 && errno != ENOENT) c.Post(name);
        }
    });
}

void C_Kestrel::Hint_tick() {
    KX_NULL_RETURN();
    if (!Hint_text.Empty() && Pointer_outside()) {
        Hint_text = Str();
        Status_box->Invalidate();
    }
    // No hint shown: nothing to scroll or take away until the mouse brings one.
    if (Hint_text.Empty()) {
        Timer_hint->Set_enabled(false);
        return;
    }
    if (!Hint_scrolls) return;
    ++Hint_ticks;
    Status_box->Invalidate();
}

Str C_Kestrel::Selected_item_path(bool last) {
    KX_NULL_RETURN(Str());
    const Ref<C_Directory> view = Folder_view(Current_content());
    const DynAStr selected = view->Selection_text();
    if (view.Is_null() || selected.Count() == 0) return Str();
    Str folder = view->Get_path();
    if (!folder.View().ends_with('/')) folder = folder + "/";
    return folder + selected.Get(last ? selected.Count() - 1 : 0);
}

void C_Kestrel::Check_preview_tick() {
    KX_NULL_RETURN();
    // The previewer the panel shows (the last selected item, or the one under
    // the mouse) and the first selected item's: either may be waiting.
    const Ref<C_Preview_image> candidates[] = {
        Ref_cast<C_Preview_image>(Folder_view(Current_content())->Preview),
        Ref_cast<C_Preview_image>(Find_cached_preview(Selected_item_path(false)))};
    bool waiting = false, came = false;
    for (const Ref<C_Preview_image>& image : candidates) {
        if (image.Is_null() || (image->Has_picture && !image->Busy) || image->Load_failed) continue;
        image->Load_default_size();
        if (image->Has_picture || image->Load_failed)
            came = true;
        else
            waiting = true;
    }
    // Only an image previewer ever brings a picture, and one that can't be
    // decoded (or has no ffmpeg) never will: the check stops asking then.
    if (!waiting) Timer_check_preview->Set_enabled(false);
    if (came) Table->Invalidate();
}

void C_Kestrel::Tick_previews() {
    KX_NULL_RETURN();
    KX_HOLD_SELF();
    const DynAObj<C_Preview> previews = Previews.Clone();  // a tick may change the cache
    for (const Ref<C_Preview>& preview : previews) preview->Timer_tick_logged();
    // A look-up on a slow mount answered: the next paint makes its preview.
    // (A player repaints its own rectangle when its position moves.)
    if (Preview_lookups_came()) Table->Invalidate();
}

void C_Kestrel::Refresh_tick_step() {
    KX_NULL_RETURN();
    KX_HOLD_SELF();
    {
        Timer_refresh->Set_enabled(false);
        const Restart_timer restart(Timer_refresh);
        // A panel that handed items to the delete window reads its folder
        // again once the window is done, so nothing it deleted lingers.
        if (Delete_window.Is_null() || !Delete_window->Is_visible()) {
            for (const Ref<C_Prototype>& c : {Current_content(), Second_content()}) {
                const Ref<C_Directory> view = Ref_cast<C_Directory>(c);
                if (view.Is_null() || !view->Delete_window_shown) continue;
                view->Delete_window_shown = false;
                view->Invalidate_listing();
            }
        }
        bool changed = Current_content()->Refresh_tick();
        if (Second_content()->Refresh_tick()) changed = true;
        // The waited program is the window's: one check per tick, by the
        // folder view a queued program then starts in.
        const Ref<C_Directory> launcher = Folder_view(Current_content());
        if (!launcher.Is_null()) launcher->Finish_check();
        if (changed) Repaint_status();
        Take_renames();
        Take_folders_recorded();
        Leave_vanished_folders();
        Set_refresh_interval();
    }
    // Settings written while another instance held the lock.
    if (Registry_queued_writes() > 0) (void)Registry_flush_writes();  // what still waits, waits for the next tick
    if (Geometry_changed && Window_state() == kNormal) {
        Geometry_changed = false;
        Save_geometry(Settings_root_name(), Session_id + "\\FORM", "*");
    }
    if (Relayout_pending) {
        Relayout_pending = false;
        Update_controls();
    }
}
