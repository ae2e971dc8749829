// The audio player's playback: the process-wide playing state, start, pause,
// resume, seek, stop and volume through Sound_file_control, the copy of a file
// without its ID3v2 tag, and the tick (media keys, end of track, the saved
// play state).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <string>

#include "base/files/fs_helpers.h"
#include "base/system/os_calls.h"
#include "base/system/sound.h"
#include "base/system/sysinfo.h"
#include "base/system/volumes.h"
#include "base/text/long_int.h"
#include "base/threads/global_var.h"
#include "base/time/random_soft.h"
#include "draw/paint_table.h"
#include "draw/paint_tabs.h"
#include "preview/audio_tags.h"
#include "preview/player_host.h"
#include "preview/preview.h"

namespace {

constexpr std::string_view kPlaying = "playing_audio";
constexpr std::string_view kName_chars = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
constexpr size_t kCopy_block = 1 << 20;

enum Mode : int32_t { kPlay = 0, kPause = 1, kResume = 2, kClose = 3, kPosition = 4, kLength = 5, kVolume = 6 };

std::string Path_ext_of(std::string_view path) {
    const size_t slash = path.rfind('/');
    const size_t dot = path.rfind('.');
    if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return std::string();
    return std::string(path.substr(dot));
}

// The first bytes of a regular file ("" when it can't be read; a FIFO is never opened).
std::string Head_of(const std::string& path, size_t count) {
    Os_result<int> fd = Open_regular_for_reading(path);
    if (!fd.Ok()) return std::string();
    std::string head(count, '\0');
    const ssize_t n = kx_os::Read(fd.Value(), head.data(), count);
    kx_os::Close(fd.Value());
    head.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return head;
}

// Copies the file from the end of its ID3v2 tag (or whole) into `target`,
// block by block; a cancel or a failure removes what was written. Answers
// the target, or "" when nothing was made.
void Copy_without_tag(Job_context<Audio_copy>& c, const std::string& source, const std::string& target) {
    struct stat st {};
    Os_result<int> in = Open_regular_for_reading(source, &st);
    if (!in.Ok()) return c.Post(Audio_copy{}, in.Error());
    std::string head(10, '\0');
    const ssize_t got = kx_os::Pread(in.Value(), head.data(), head.size(), 0);
    head.resize(got > 0 ? static_cast<size_t>(got) : 0);
    off_t at = static_cast<off_t>(Id3v2_data_start(head));
    const int out = kx_os::Open(target, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (out < 0) {
        kx_os::Close(in.Value());
        return c.Post(Audio_copy{}, Os_error_now("open", target));
    }
    std::string block(kCopy_block, '\0');
    bool ok = true;
    while (c.Go_on()) {
        const ssize_t n = kx_os::Pread(in.Value(), block.data(), block.size(), at);
        if (n == 0) break;
        if (n < 0 || !Write_all(out, std::string_view(block.data(), static_cast<size_t>(n)), target).Ok()) {
            ok = false;
            break;
        }
        at += n;
    }
    if (c.Stop_requested()) ok = false;
    kx_os::Close(in.Value());
    if (kx_os::Close(out) != 0) ok = false;
    if (!ok) {
        kx_os::Unlink(target);
        return c.Post(Audio_copy{});
    }
    c.Post(Audio_copy{target, false});
}

}  // namespace

void C_Preview_audio::Release_fields() {
    End_copy();
    Delete_temp_copy();
    Owner_panel = Weak<C_Directory>();
    Control_rects.Clear();
    Genre_names.Clear();
    Tag_bytes.Clear();
    Tag_job.Request_stop();
    Tag_job = Job<std::string>();
    Tag_pending = false;
    Gone_check.Request_stop();
    Gone_check = Job<bool>();
    C_Preview::Release_fields();
}

bool C_Preview_audio::Size_not_counted() { return true; }

Str C_Preview_audio::Playing_file() {
    KX_NULL_RETURN(Str());
    return Is_playing() ? Path : Str();
}

bool C_Preview_audio::Is_playing() { return C_Global_var::Get_int(kPlaying) != 0; }
void C_Preview_audio::Set_playing(bool playing) { C_Global_var::Set_int(kPlaying, playing ? -1 : 0); }

void C_Preview_audio::Play() {
    KX_NULL_RETURN();
    if (!Is_playing()) Toggle_play();
}

void C_Preview_audio::Pause() {
    KX_NULL_RETURN();
    if (Is_playing()) Toggle_play();
}

bool C_Preview_audio::Is_ext(std::string_view ext) {
    const std::string e = Path_ext_of(Path.View());
    if (e.size() != ext.size()) return false;
    for (size_t i = 0; i < e.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(e[i])) != ext[i]) return false;
    return true;
}

Str C_Preview_audio::Play_path(const Str& path) {
    const Player_shared& s = Player_host_of(Owner)->Player_state();
    if (path == s.Temp_copy_source && !s.Temp_copy_path.Empty()) return s.Temp_copy_path;
    return Path;
}

void C_Preview_audio::Toggle_play() {
    KX_NULL_RETURN();
    KX_HOLD_SELF();
    Set_playing(!Is_playing());
    if (Is_playing()) {
        if (Position > 0) {
            Sound_file_control(Play_path(Path), kResume, Position);
        } else {
            Start_from_beginning();
        }
        Set_playing(true);
        Start_time = Date_time_now();
        Position = 0;
    } else {
        if (Copy_pending) {
            // Paused before the copy was ready: it plays from the start later.
            End_copy();
        } else {
            Sound_file_control(Play_path(Path), kPause, -1);
            Position = Sound_file_control(Play_path(Path), kPosition, 0);
        }
    }
    Player_host_of(Owner)->Player_state_changed();
}

// From the first byte, once the copy's job has looked into the file: a file
// with an ID3v2 tag, or a name holding "!", plays from a copy without the
// tag, which the job writes; the others as they are. A file on a mount that
// may block always plays from the local copy: the media layer opens what it
// plays on the window's thread.
void C_Preview_audio::Start_from_beginning() {
    const Str play = Play_path(Path);
    Make_temp_copy(play.View().find('!') != std::string_view::npos || May_block(Path.View()));
}

Str C_Preview_audio::Make_temp_copy(bool always) {
    KX_NULL_RETURN(Str());
    End_copy();
    Player_shared& s = Player_host_of(Owner)->Player_state();
    std::string name;
    const std::string folder = Private_temp_dir().Text();
    for (int attempt = 0; attempt < 100; ++attempt) {
        Ref<C_Random_soft> random = Make<C_Random_soft>();
        const int64_t ms = Date_time_to_ms(Date_time_now());
        Long_int seed;  // 16 bytes: the time's low 32 bits sign-extended, then zero
        seed.lo = static_cast<int32_t>(static_cast<int64_t>(ms) & 0xFFFFFFFF);
        random->Set_seed(seed);
        for (int i = 0; i < 16; ++i) name += kName_chars[static_cast<size_t>(random->Next(36))];
        const std::string target = folder + name + Path_ext_of(Path.View());
        if (Entry_exists(target)) continue;
        Copy_path = target;
        const std::string source = Path.Text();
        Copy_job = Job<Audio_copy>::Start(Job_lane_of_path(source), [source, target, always](Job_context<Audio_copy>& c) {
            if (!always && !Is_id3v2_header(Head_of(source, 3))) return c.Post(Audio_copy{std::string(), true});
            Copy_without_tag(c, source, target);
        });
        Copy_pending = true;
        // Until the copy is ready nothing plays: the path names no file yet.
        s.Temp_copy_path = Str();
        return Str(target);
    }
    return Str();
}

// The copy's job ended: play from the copy (or, when it failed, nothing).
void C_Preview_audio::Finish_copy() {
    if (!Copy_pending || !Copy_job.Is_ended()) return;
    Copy_pending = false;
    Audio_copy got;
    for (Job_result<Audio_copy>& r : Copy_job.Take_all()) got = r.value;
    Copy_job = Job<Audio_copy>();
    Copy_path.clear();
    const std::string made = got.made;
    if (!Is_playing()) {
        if (!made.empty()) kx_os::Unlink(made);
        return;
    }
    Player_shared& s = Player_host_of(Owner)->Player_state();
    if (!got.plain && made.empty()) return;  // nothing is heard; the state says playing until a stop
    if (!got.plain) {
        s.Temp_copy_source = Path;
        s.Temp_copy_path = Str(made);
    }
    // No tag to strip: the file plays as it is. A seek asked meanwhile (a
    // session's saved place) starts it there.
    const Str play = got.plain ? Path : s.Temp_copy_path;
    if (Position > 0)
        Sound_file_control(play, kResume, Position);
    else
        Sound_file_control(play, kPlay, -1);
    Sound_file_control(play, kVolume, s.Volume);
    Start_time = Date_time_now();
}

// Ends a copy still being written and removes it.
void C_Preview_audio::End_copy() {
    if (!Copy_pending) return;
    Copy_pending = false;
    Copy_job.Request_stop();
    // The job removes a cancelled copy itself; one that ended first is removed here.
    const std::string path = Copy_path;
    Copy_path.clear();
    if (Copy_job.Is_ended() && !path.empty()) kx_os::Unlink(path);
    Copy_job = Job<Audio_copy>();
}

void C_Preview_audio::Delete_temp_copy() {
    KX_NULL_RETURN();
    Player_shared& s = Player_host_of(Owner)->Player_state();
    if (s.Temp_copy_path.Empty() || !Entry_exists(s.Temp_copy_path.Text())) return;
    kx_os::Unlink(s.Temp_copy_path.Text());
    s.Temp_copy_path = Str();
}

void C_Preview_audio::Stop() {
    KX_NULL_RETURN();
    KX_HOLD_SELF();
    if (!Is_playing()) return;
    Set_playing(false);
    End_copy();
    const Str play = Play_path(Path);
    Sound_file_control(play, kPause, -1);
    Sound_file_control(play, kClose, -1);
    const double x = Sound_file_control(play, kPosition, 0);
    Position = 0;
    if (x > 0)
        Set_playing(true);
    else
        Delete_temp_copy();
    Player_host_of(Owner)->Player_state_changed();
}

void C_Preview_audio::Seek_to(double position) {
    KX_NULL_RETURN();
    Position = position;
    Apply_position();
}

void C_Preview_audio::Apply_position() {
    KX_NULL_RETURN();
    const bool playing = Is_playing();
    const Str play = Play_path(Path);
    if (!Copy_pending) {
        Sound_file_control(play, kPause, -1);
        if (playing) Sound_file_control(play, kResume, Position);
    }
    Repaint_control(3);
}

void C_Preview_audio::Apply_volume() {
    KX_NULL_RETURN();
    Player_shared& s = Player_host_of(Owner)->Player_state();
    if (s.Volume > 100) s.Volume = 100.0;
    if (s.Volume < 0) s.Volume = 0.0;
    if (!Copy_pending) Sound_file_control(Play_path(Path), kVolume, s.Volume);
    Repaint_control(4);
}

void C_Preview_audio::Apply_volume_and_save() {
    KX_NULL_RETURN();
    Apply_volume();
    Host_of(Owner)->Save_settings();
}

void C_Preview_audio::Repaint_control(int64_t index) {
    if (index < 0 || index >= Control_rects.Count()) return;
    Host_of(Owner)->Main_table()->Invalidate_rect(Control_rects.Get(index));
}

void C_Preview_audio::Repaint_table() { Host_of(Owner)->Main_table()->Invalidate(); }

void C_Preview_audio::Timer_tick() {
    KX_NULL_RETURN();
    KX_HOLD_SELF();
    Finish_copy();
    if (Take_tag()) Invalidate();
    const bool w = Is_playing();
    const Player_host_ref host = Player_host_of(Owner);
    Player_shared& s = host->Player_state();
    const Date_time now = Date_time_now();
    if (Date_time_diff_ms(now, Key_time) >= 500) {
        if (host->Media_key_pressed(0xB0)) {
            Key_time = now;
            Next_track(true);
            return;
        }
        if (s.Play_history.Count() > 0 && host->Media_key_pressed(0xB1)) {
            Key_time = now;
            Previous_track();
            return;
        }
        if (host->Media_key_pressed(0xB3)) {
            Key_time = now;
            Toggle_play();
            if (Is_playing()) Apply_volume_and_save();
            Repaint_table();
            return;
        }
        for (const auto& [code, step] : {std::pair<int64_t, double>{0xAF, 10.0}, {0xAE, -10.0}}) {
            if (!host->Media_key_pressed(code)) continue;
            Key_time = now;
            s.Volume = std::max(0.0, std::min(100.0, s.Volume + step));
            if (Is_playing()) Apply_volume_and_save();
            Repaint_table();
            return;
        }
    }
    // A playing file that is gone stops the player. A job looks (one at a
    // time: a hung mount holds only its own); a later tick takes the answer.
    if (Is_playing() && !Gone_check.Is_null() && Gone_check.Is_ended()) {
        bool there = true;
        for (Job_result<bool>& r : Gone_check.Take_all()) there = r.value;
        Gone_check = Job<bool>();
        if (!there && Gone_check_path == Path.Text()) {
            Stop();
            return;
        }
    }
    if (Is_playing() && Gone_check.Is_null()) {
        Gone_check_path = Path.Text();
        const std::string path = Gone_check_path;
        Gone_check = Job<bool>::Start(Job_lane_of_path(path), [path](Job_context<bool>& c) { c.Post(Entry_exists(path)); });
    }
    if (Copy_pending) return;  // nothing plays yet
    // Only a playing file moves: an idle or paused player asks the media
    // layer nothing (a question would open the file and make its player)
    // and paints nothing, so a player at rest costs what any row costs.
    if (!w) return;
    const double old = Position;
    if (Date_time_diff_ms(now, Start_time) >= 200) {
        Position = Sound_file_control(Play_path(Path), kPosition, 0);
        if (old > Position && Position <= 0 && !std::isnan(Position)) {
            Set_playing(false);
            host->Player_state_changed();
            if (w && s.Auto_advance) {
                Start_time = Date_time_now();
                Next_track(false);
                return;
            }
        }
        if (Position > old && !std::isnan(old)) {
            Set_playing(true);
            host->Player_progress_mark(static_cast<int64_t>(Position));
            host->Save_play_state(Path, Position);
        } else {
            host->Player_progress_mark(0);
        }
    }
    // The position bar and the play control show what changed.
    if (Is_playing() != w || !(Position == old || (std::isnan(Position) && std::isnan(old)))) Invalidate();
    if (Is_playing()) Host_of(Owner)->Tab_strip()->Invalidate();
}
