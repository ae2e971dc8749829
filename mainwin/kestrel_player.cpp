// The main window as the audio players' host: the settings they share, the
// other players, the session's saved play state and its resumption.
#include "base/files/files.h"
#include "base/files/fs_helpers.h"
#include "base/settings/config.h"
#include "base/system/volumes.h"
#include "mainwin/kestrel.h"
#include "panel/directory.h"
#include "preview/preview.h"

Player_shared& C_Kestrel::Player_state() { return Player; }

void C_Kestrel::Pause_other_audio(const Ref<QX9_object>& previewer) {
    KX_NULL_RETURN();
    KX_HOLD_SELF();
    const Ref<C_Preview_audio> self = Ref_cast<C_Preview_audio>(previewer);
    const DynAObj<C_Preview> previews = Previews.Clone();  // a pause may change the cache
    for (const Ref<C_Preview>& p : previews) {
        const Ref<C_Preview_audio> a = Ref_cast<C_Preview_audio>(p);
        if (a.Is_null() || a.Get() == self.Get() || (!self.Is_null() && a->Path == self->Path)) continue;
        a->Pause();
    }
}

bool C_Kestrel::Audio_playing() {
    KX_NULL_RETURN(false);
    if (!C_Preview_audio::Is_playing()) return false;
    for (const Ref<C_Preview>& p : Previews)
        if (!Ref_cast<C_Preview_audio>(p).Is_null()) return true;
    return false;
}

void C_Kestrel::Player_state_changed() {
    KX_NULL_RETURN();
    Update_controls();
}

void C_Kestrel::Player_progress_mark(int64_t percent) {
    KX_NULL_RETURN();
    Set_progress_mark(percent);
}

void C_Kestrel::Save_play_state(const Str& path, double position) {
    KX_NULL_RETURN();
    if (Session_id.Empty()) return;
    const Ref<C_Config> section = C_Config::Open_write(Settings_root_name(), false, Session_id + "\\Player");
    section->Write_real("Position", position);
    section->Write_str("Playfile", path);
}

bool C_Kestrel::Media_key_pressed(int64_t code) {
    KX_NULL_RETURN(false);
    return Is_key_down(code);
}

void C_Kestrel::Resume_player() {
    KX_NULL_RETURN();
    KX_HOLD_SELF();
    if (Session_id.Empty()) return;
    const Ref<C_Config> section = C_Config::Open_read(Settings_root_name(), false, Session_id + "\\Player");
    const Str file = section->Read_str("Playfile");
    // A file on a mount that may block, or through a link (which may lead onto
    // one), is not looked for at start: lstat alone looks at the others.
    if (file.Empty() || May_block(file.View()) || Entry_walk_no_follow(file.Text()) != Entry_walk::kFound) return;
    const Str folder = Path_dir(file);
    const Str name = Path_name(file);
    const int64_t tab = Find_tab([&](const Ref<C_Prototype>& c) { return c->Get_path() == folder; });
    if (tab < 0) return;
    Select_tab(tab);
    const Ref<C_Directory> view = Ref_cast<C_Directory>(Current_content());
    DynAStr names;
    names.Append(name);
    view->Select_after_refresh(names);
    view->Request_scroll_to_selected();
    const Ref<C_Preview_audio> player = Ref_cast<C_Preview_audio>(Preview_for(file, view->Preview_rect));
    if (player.Is_null()) return;
    view->Preview = player;
    player->Seek_to(0);
    player->Play();
    player->Seek_to(section->Read_real("Position"));
    player->Apply_volume();
}
