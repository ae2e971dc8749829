// Player_host: what the audio player asks of the main window beyond what a
// panel asks (Panel_host): the settings and history that all its players
// share, the other players, the session's saved play state and the media
// keys. The main window implements it; a player without one gets the
// answers below (one shared set of settings, nothing saved).
#pragma once

#include <cstdint>

#include "panel/panel_host.h"
#include "runtime/arrays.h"
#include "runtime/str.h"

// The main window's state shared by all its players.
struct Player_shared {
    double Volume = 100.0;          // 0 to 100
    bool Auto_advance = true;       // go on with the next file at the end of a track
    bool Random_order = false;      // the next file is drawn at random
    DynAStr Play_history;           // full paths, oldest first, at most 1000
    Str Temp_copy_source;           // the file a temporary copy was made of
    Str Temp_copy_path;             // that copy; "" when there is none
};

class Player_host {
public:
    virtual ~Player_host() = default;
    virtual Player_shared& Player_state();
    // Pauses every cached player that is not this one and plays another file
    // (a null previewer: every player).
    virtual void Pause_other_audio(const Ref<QX9_object>& previewer);
    // The window shows or hides what depends on a file playing.
    virtual void Player_state_changed();
    virtual void Player_progress_mark(int64_t percent);
    // Writes the playing file and its position into the session.
    virtual void Save_play_state(const Str& path, double position);
    // A media key (Windows key codes 0xAE..0xB3) pressed since the last ask.
    virtual bool Media_key_pressed(int64_t code);
};

using Player_host_ref = Host_handle<Player_host>;
inline Player_host_ref Player_host_of(const Weak<C_Form>& window) { return Player_host_ref(window); }
