// The audio player's next and previous track: the panel's play marks, the
// window's play history, continue and shuffle.
#include <string>
#include <vector>

#include "base/text/long_int.h"
#include "base/time/random_soft.h"
#include "draw/paint_table.h"
#include "preview/player_host.h"
#include "preview/preview.h"

namespace {

constexpr int64_t kHistory_max = 1000;

// Paths split at "/" only.
std::string_view Folder_part(std::string_view path) {
    // The slash stays with the folder: "/music/a.mp3" gives "/music/" and "a.mp3". Without a slash
    // the folder is empty and the whole path is the name.
    const size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? std::string_view() : path.substr(0, slash + 1);
}
std::string_view Name_part(std::string_view path) { return path.substr(Folder_part(path).size()); }

bool Is_audio_name(std::string_view name) {
    const size_t dot = name.rfind('.');
    if (dot == std::string_view::npos) return false;
    std::string ext(name.substr(dot + 1));
    // tolower is undefined for negative character values other than EOF, hence the unsigned cast.
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext == "mp3" || ext == "wav" || ext == "mid";
}

// Repeated paths are kept. Trimming from the front after the append means the newest path is still
// there once the limit is reached.
void Remember(DynAStr& history, const Str& path) {
    history.Append(path);
    if (history.Count() > kHistory_max) history.Delete_range(0, 1);
}

// The entry before the first occurrence of the path (the last entry when it is
// absent); -1 when there is none.
int64_t Previous_index(const DynAStr& history, const Str& path) {
    const int64_t first = history.Index_of(path);
    return first < 0 ? history.Count() - 1 : first - 1;
}

}  // namespace

int64_t Previous_track_index(const DynAStr& history, const Str& path) { return Previous_index(history, path); }

// Hands the name over for selection after a refresh and also replaces the present selection at
// once with the name's index in Names.
void C_Preview_audio::Select_in_panel(const Str& name) {
    const Ref<C_Directory> panel = Owner_panel.Lock();
    if (panel.Is_null()) return;
    DynAStr names;
    names.Append(name);
    panel->Select_after_refresh(names);
    panel->Request_scroll_to_selected();
    panel->Selected.Clear();
    panel->Selected.Append(panel->Names.Index_of(name));
}

// Collects the visible, unmarked audio files other than the current one and plays the one that
// follows it, or a random one in shuffle. The current track is marked on the way, so later calls
// pass over it.
void C_Preview_audio::Next_track(bool forced) {
    KX_NULL_RETURN();
    KX_HOLD_SELF();
    Player_shared& s = Player_host_of(Owner)->Player_state();
    Remember(s.Play_history, Path);
    // The path enters the history even when continue is off and nothing else happens.
    if (!s.Auto_advance && !forced) return;
    Stop();
    if (Is_playing()) return;
    const std::string current(Name_part(Path.View()));
    const Ref<C_Directory> panel = Owner_panel.Lock();
    std::vector<Str> candidates;
    size_t p = 0;
    for (int64_t row = 0; row < panel->Visible.Count(); ++row) {
        const Str name = panel->Names.Get(panel->Visible.Get(row));
        if (Is_folder_name(name.View()) || !Is_audio_name(name.View())) continue;
        const int64_t marked = panel->Marker_names.Index_of(name);
        if (name.View() != current) {
            if (marked < 0) candidates.push_back(name);
            continue;
        }
        // Marker_names and Marker_levels run in parallel, so both change together. A repeated
        // track climbs one level per call, up to 3.
        if (marked >= 0) {
            panel->Marker_levels.Set(marked, std::min<int64_t>(3, panel->Marker_levels.Get(marked) + 1));
        } else {
            panel->Marker_names.Append(name);
            panel->Marker_levels.Append(1);
        }
        // The number of candidates above the current row is also the index of the first one below
        // it. With rows a, b, c, d unmarked and b playing, the candidates are a, c, d and p is 1,
        // which is c. After the last row p equals the size and wraps to 0.
        p = candidates.size();
    }
    // The round is complete: all marks go, including the one just set, and playback stays stopped
    // until another call.
    if (candidates.empty()) {
        panel->Marker_names.Clear();
        panel->Marker_levels.Clear();
        Repaint_table();
        return;
    }
    if (p >= candidates.size()) p = 0;
    if (s.Random_order && candidates.size() >= 2) {
        const int64_t ms = static_cast<int64_t>(Date_time_to_ms(Date_time_now()));
        Ref<C_Random_soft> random = Make<C_Random_soft>();
        Long_int seed;  // 16 bytes: the millisecond, then the second of the time
        seed.lo = ((ms % 1000) + 1000) % 1000;
        seed.hi = (((ms / 1000) % 60) + 60) % 60;
        random->Set_seed(seed);
        p = static_cast<size_t>(random->Next(static_cast<int64_t>(candidates.size())));
    }
    Delete_temp_copy();
    Path = Str(std::string(Folder_part(Path.View())) + std::string(candidates[p].View()));
    s.Temp_copy_source = Path;
    s.Temp_copy_path = Str();
    Tag_bytes.Clear();
    Select_in_panel(candidates[p]);
    Set_playing(false);
    Toggle_play();
    Apply_volume_and_save();
    Repaint_table();
}

// Steps back through the history by first occurrence, so repeated calls keep moving back. With a,
// b, c and c playing, the append gives a, b, c, c and picks b; the next call appends b and picks
// a. At a there is no earlier entry, and playback goes on untouched.
void C_Preview_audio::Previous_track() {
    KX_NULL_RETURN();
    KX_HOLD_SELF();
    Player_shared& s = Player_host_of(Owner)->Player_state();
    Remember(s.Play_history, Path);
    const int64_t k = Previous_index(s.Play_history, Path);
    if (k < 0) return;
    const Str prev = s.Play_history.Get(k);
    const Str folder(Folder_part(prev.View()));
    if (folder != Owner_panel.Lock()->Get_path()) {
        const Host_ref host = Host_of(Owner);
        host->Open_path_in_tab(folder, true);
        const Ref<C_Directory> shown = Ref_cast<C_Directory>(host->Current_content());
        // The player moves to the new panel only if the tab really shows that folder now.
        if (!shown.Is_null() && shown->Get_path() == folder) Owner_panel = shown;
    }
    Stop();
    Path = prev;
    Tag_bytes.Clear();
    Position = 0;
    Select_in_panel(Str(Name_part(prev.View())));
    Set_playing(false);
    Toggle_play();
    Apply_volume_and_save();
    Repaint_table();
}
