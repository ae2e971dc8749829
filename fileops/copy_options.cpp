// The copy window's options menu, its auto pause and the action taken when
// all work is done.
#include <algorithm>
#include <string>
#include <string_view>

#include "base/files/files.h"
#include "base/text/ui_text_ids.h"
#include "dialogs/non_modal_message.h"
#include "draw/colors.h"
#include "fileops/copy_details.h"
#include "fileops/copy_move.h"
#include "fileops/prompt_host.h"
#include "gui/menu.h"
#include "gui/screen.h"
#include "panel/panel_host.h"

namespace {

const Str& Text(std::string_view key) { return Ui_text(std::string_view("Copy_move_operations"), key); }

struct Preset {
    const char* id;
    const char* caption;  // its text's key
};
constexpr Preset kWork_first[] = {{"5+5", "W5P5"}, {"10+5", "W10P5"}, {"20+5", "W20P5"}, {"30+5", "W30P5"}};
constexpr Preset kPause_longer[] = {{"5-10", "W5P10"}, {"5-20", "W5P20"}, {"5-30", "W5P30"}};

std::string Line(std::string_view id, const Str& caption, bool checked) {
    return C_Menu::Mark_checked(Str(std::string(id) + ":" + caption.Text()), checked).Text() + "\r\n";
}

// The number of the preset after `from` (the text up to "+" or "-").
int64_t Seconds_in(std::string_view preset, size_t from) {
    int64_t n = 0;
    for (size_t i = from; i < preset.size() && preset[i] >= '0' && preset[i] <= '9'; ++i) n = n * 10 + (preset[i] - '0');
    return n;
}

}  // namespace

// polkit or the service manager said no (or the command is missing): the window stays.
void C_Copy_move::Shutdown_refused(int64_t code) {
    KX_NULL_RETURN();
    Host_handle<Panel_host>(Main_window)->Status_message(
        Text("Shutdown") + ": " + Str("refused by the system (exit code " + std::to_string(code) + ")"), 14,
        Color_value(0xFF5050A0));
}

Str C_Copy_move::Options_menu_text() {
    KX_NULL_RETURN(Str());
    std::string t = Line("SKIP_TEMP", Text("Skip_temp_files"), Skip_temp) +
                    Line("SHORTEN_LONG", Text("Shorten_too_long"), Shorten_long) + Line("SILENT", Text("Silent"), Silent) +
                    "-\r\n" + Line("STOP_BUT_CURRENT", Text("StopButFinish"), false) +
                    Line("DETAILS", Text("Details"), false) + "-\r\nAUTO_PAUSE:" + Text("AutoPause").Text() + "\r\n(\r\n";
    for (const Preset& p : kWork_first) t += Line(p.id, Text(p.caption), Auto_pause.View() == p.id);
    t += "-\r\n";
    for (const Preset& p : kPause_longer) t += Line(p.id, Text(p.caption), Auto_pause.View() == p.id);
    t += "-\r\n" + Line("NO_PAUSE", Text("NoPause"), Auto_pause.Empty()) + ")\r\n";
    return Str(t);
}

Str C_Copy_move::On_end_menu_text() {
    KX_NULL_RETURN(Str());
    const bool program = On_end.Count() > 0 && !On_end_shutdown;
    return Str(Line("SHUTDOWN", Text("Shutdown"), On_end_shutdown) + Line("BELL_SOUND", Text("SoundBell"), On_end_bell) +
               Line("RUN_APP", Text("RunApp"), program) + "-\r\n" +
               Line("RESET_ONEND", Text("ResetOn"), On_end.Count() == 0 && !On_end_bell));
}

void C_Copy_move::On_menu() {
    KX_NULL_RETURN();
    KX_HOLD_SELF();
    const std::string id = menu_item_name.Text();  // the sender may still be the button that opened the menu
    if (id == "SKIP_TEMP") {
        Skip_temp = !Skip_temp;
    } else if (id == "SHORTEN_LONG") {
        Shorten_long = !Shorten_long;
    } else if (id == "SILENT") {
        Set_silent(!Silent);  // presets the prompts, or clears their presets
    } else if (id == "STOP_BUT_CURRENT") {
        Stop_after_current = true;
        Cancel_requested = false;
    } else if (id == "DETAILS") {
        Show_details();
    } else if (id == "NO_PAUSE") {
        Auto_pause = Str();
    } else if (id.size() >= 3 && (id.find('+') != std::string::npos || id.find('-') != std::string::npos)) {
        Auto_pause = Str(id);
    } else if (id == "SHUTDOWN") {
        On_end.Clear();
        On_end.Append(Shutdown_program);
        On_end.Append(Str("poweroff"));
        On_end_shutdown = true;
    } else if (id == "BELL_SOUND") {
        On_end_bell = !On_end_bell;
    } else if (id == "RUN_APP") {
        if (App_picker.Is_null()) App_picker = Make<C_Select_app>(registry);
        App_picker->Chosen_program = Str();
        if (App_picker->Run_modal(Ref_of<C_Form>(this)).View() == "OK" && !App_picker->Chosen_program.Empty()) {
            On_end.Clear();
            On_end.Append(App_picker->Chosen_program);
            On_end_shutdown = false;
        }
    } else if (id == "RESET_ONEND") {
        On_end.Clear();
        On_end_shutdown = false;
        On_end_bell = false;
    }
}

void C_Copy_move::Auto_pause_tick() {
    KX_NULL_RETURN();
    const std::string_view preset = Auto_pause.View();
    if (preset.empty()) return;
    const Date_time now = Date_time_now();
    const double seconds = Date_time_diff_ms(now, Auto_pause_switch) / 1000.0;
    const size_t minus = preset.find('-');
    // W-P: work 5 s, pause P; W+P: work W, pause 5 s.
    const double pause_length = minus != std::string_view::npos ? static_cast<double>(Seconds_in(preset, minus + 1)) : 5;
    const double work_length = minus != std::string_view::npos ? 5 : static_cast<double>(Seconds_in(preset, 0));
    if (Paused && seconds >= pause_length) {
        Auto_pause_switch = now;
        Resume();
    } else if (!Paused && seconds >= work_length) {
        Auto_pause_switch = now;
        Pause();
        Timer->Set_enabled(true);  // the tick goes on, to end the pause
    }
}

void C_Copy_move::Before_tick() {
    KX_NULL_RETURN();
    Auto_pause_tick();
    // "Stop but finish current": once the batch (or big file) in progress is in, the rest is dropped.
    if (Stop_after_current && copy_.Is_null() && Worker_handle.Is_null()) {
        Stop_after_current = false;
        Cancel();
    }
}

int64_t C_Copy_move::Build_report() {
    KX_NULL_RETURN(0);
    // What went, not what was started: a record met by a problem counts as skipped.
    const int64_t done = run_done_ + Done_count, skipped = run_skipped_ + Skipped;
    const bool copy = Is_copy();
    const Ref<C_Form> front = registry->Foreground_form();
    Report_text = Str();
    int64_t countdown = 0;
    const int64_t left_out = static_cast<int64_t>(temporary_left_out_.size());
    const int64_t special = static_cast<int64_t>(special_left_.size());
    // Empty files placed wrote no bytes, yet a copy was made.
    const bool went = Bytes_written > 0 || (copy && placed_ > 0);
    if (!((Is_visible() && front.Get() != this && done > 0) || done >= 100 || !went || !parts_left_.empty() ||
          left_out > 0 || special > 0))
        return countdown;
    std::string text;
    if (went) {
        text = Text("Operation_ended").Text() + ". " + std::to_string(done) + " " + Text("objects").Text() + " " +
               (copy ? Text("copied_total") : Text("moved_total")).Text();
        if (skipped > 0)
            text += " (" + Text("but").Text() + " " + std::to_string(skipped) + " " + Text("WasSkept").Text() + ")";
        const int64_t seconds = static_cast<int64_t>(Date_time_diff_ms(Date_time_now(), Start_time)) / 1000;
        text += ".\r\n" + Text("Total_elapsed").Text() + " " + Duration_text(seconds).Text() + "\r\n" +
                Text("Total_written").Text() + " " + Size_text(Bytes_written).Text();
        countdown = 10;
    } else {
        text = copy ? Text("Nothing_copied").Text() : done == 0 ? Text("Nothing_moved").Text() : std::string();
        countdown = -1;
    }
    // Never silent: what the option left out is counted here, named in the last messages.
    if (left_out > 0) {
        text += (text.empty() ? "" : "\r\n") + std::to_string(left_out) + " " +
                (left_out == 1 ? "item was" : "items were") + " left out by \"" + Text("Skip_temp_files").Text() +
                "\" (listed in the last messages).";
    }
    // Never silent either: what no copy or move takes stays behind.
    if (special > 0) {
        text += (text.empty() ? "" : "\r\n") + std::to_string(special) +
                (special == 1 ? " named pipe, socket or device was not " : " named pipes, sockets or devices were not ") +
                (copy ? "copied" : "moved") + (special == 1 ? ": it stays" : ": they stay") +
                " in the source (named in the last messages).";
        countdown = -1;
    }
    // An unfinished copy kept for a later resume is named, so it is not taken for the file.
    for (const std::string& part : parts_left_) {
        text += (text.empty() ? "" : "\r\n") + std::string("Unfinished copy kept for a later resume: ") + part;
        countdown = -1;
    }
    Report_text = Str(text);
    return countdown;
}

void C_Copy_move::Show_report(int64_t countdown) {
    KX_NULL_RETURN();
    const bool bell = On_end_bell && !Silent;
    if (!bell && Report_text.Empty()) return;
    if (!Report_window.Is_null()) Ref_dispose_now(Report_window);  // the last run's, if still open
    const Ref<C_Non_modal_message> m = Make<C_Non_modal_message>(registry);
    m->message = Report_text;
    m->lifetime = countdown;
    m->beep = bell ? 1 : 0;
    Report_window = m;
    // Wide enough for a path it names; once shown, its height fits its lines, wrapped ones too.
    m->Set_size(0, 480, 0);
    const Ref<C_Form> main = Main_window.Lock();
    if (!main.Is_null()) m->Set_position(0, main->Left() + main->Width() / 2, main->Top() + main->Height() / 2);
    m->Show();
}

void C_Copy_move::Run_end_action() {
    KX_NULL_RETURN();
    if (On_end_bell && !Silent && Bell) Bell();
    if (On_end.Count() == 0) return;
    DynAStr args;
    for (int64_t i = 1; i < On_end.Count(); ++i) args.Append(On_end.Get(i));
    // Never waited on: the timer polls it.
    End_process = C_Process::Start_args(On_end.Get(0), args, true);
    if (End_process.Is_null()) {
        if (On_end_shutdown) Shutdown_refused(-1);
        return;
    }
    if (End_timer.Is_null()) End_timer = New_timer(Ref_of<C_Form>(this), "TIMER_END", 100);
    End_timer->Set_enabled(true);
}

void C_Copy_move::Poll_end_action() {
    KX_NULL_RETURN();
    KX_HOLD_SELF();
    if (End_process.Is_null() || !End_process->Is_finished()) return;
    const int32_t code = End_process->Exit_code();
    End_process = Ref<C_Process>();
    End_timer->Set_enabled(false);
    if (!On_end_shutdown) return;
    if (code != 0) {
        Shutdown_refused(code);
        return;
    }
    const Ref<C_Form> main = Main_window.Lock();
    if (!main.Is_null()) main->Close();
}

void C_Copy_move::Show_details() {
    KX_NULL_RETURN();
    KX_HOLD_SELF();
    if (Details_window.Is_null()) {
        const Ref<C_Copy_details> d = Make<C_Copy_details>(registry);
        d->Copy_window = Ref_of<C_Copy_move>(this);
        Details_window = d;
    }
    // The main window's colours, as its other tool windows take them (again
    // at each showing: the theme may have changed meanwhile).
    Host_handle<Prompt_host>(Main_window)->Set_window_colors(Ref<C_Form>(Details_window), -1);
    Details_window->Show();
}
