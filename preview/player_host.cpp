/*
 * Answers for a player with no main window; the one static Player_shared carries volume and
 * history between such players.
 */
#include "preview/player_host.h"

Player_shared& Player_host::Player_state() {
    static Player_shared none;
    return none;
}
void Player_host::Pause_other_audio(const Ref<QX9_object>&) {}
void Player_host::Player_state_changed() {}
void Player_host::Player_progress_mark(int64_t) {}
void Player_host::Save_play_state(const Str&, double) {}
bool Player_host::Media_key_pressed(int64_t) { return false; }
