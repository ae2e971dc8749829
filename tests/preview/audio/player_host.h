// A window that stands for the main window in the player's tests: it keeps
// the players' shared state, records what they ask and answers media keys
// and tab switches from what a test sets.
#pragma once

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "tests/preview/audio/recording_sound.h"
#include <gtest/gtest.h>

#include "gui/form.h"
#include "gui/screen.h"
#include "tests/common/temp_dir.h"
#include "preview/player_host.h"
#include "preview/preview.h"

KX_DECLARE(Player_test_host)

class Player_test_host : public C_Form, public Panel_host, public Player_host {
    KX_CLASS(Player_test_host)
public:
    using C_Form::C_Form;
    Player_shared shared;
    std::vector<std::string> calls;
    std::set<int64_t> keys_down;                      // media keys that read as pressed
    std::map<std::string, Ref<C_Directory>> tabs;     // folder -> its panel, for Open_path_in_tab
    Ref<C_Prototype> current;

    Player_shared& Player_state() override { return shared; }
    void Save_settings() override { calls.push_back("Save_settings"); }
    void Save_play_state(const Str& path, double position) override {
        calls.push_back("Save_play_state " + path.Text() + " " + std::to_string(static_cast<int>(position)));
    }
    bool Media_key_pressed(int64_t code) override { return keys_down.count(code) > 0; }
    void Open_path_in_tab(const Str& path, bool near_tabs) override {
        calls.push_back("Open_path_in_tab " + path.Text() + (near_tabs ? " near" : ""));
        auto it = tabs.find(path.Text());
        if (it != tabs.end()) current = it->second;
    }
    Ref<C_Prototype> Current_content() override { return current; }
};


// A stand-in window, a panel on a fresh folder, a recording media layer and
// one player of that panel; nothing plays between tests.
class Player_fixture : public ::testing::Test {
protected:
    class Temp_dir dir;  // "class": sysinfo.h has a Temp_dir function too
    std::string folder = dir.Path() + "/";
    Ref<C_Screen> screen = Make<C_Screen>();
    Ref<Player_test_host> host = Make<Player_test_host>(screen);
    Ref<C_Directory> panel = Make<C_Directory>();
    Ref<C_Preview_audio> a = Make<C_Preview_audio>();
    std::shared_ptr<Recording_sound> rec = std::make_shared<Recording_sound>();
    std::shared_ptr<Sound_backend> old_sound;

    void SetUp() override {
        old_sound = Sound_backend_set(rec);
        C_Preview_audio::Set_playing(false);
        panel->Path = Str(folder);
        host->current = panel;
        a->Owner = Ref_cast<C_Form>(host);
        a->Owner_panel = panel;
    }
    // Ticks until the job that looks into the file (and writes a copy without
    // its tag) has ended and the player has started.
    void Until_started() {
        for (int i = 0; i < 500 && a->Copy_pending; ++i) {
            a->Copy_job.Wait_ended(20);
            a->Timer_tick();
        }
        ASSERT_FALSE(a->Copy_pending);
    }
    void TearDown() override {
        C_Preview_audio::Set_playing(false);
        Sound_backend_set(old_sound);
        Ref_dispose_now(a);
        Ref_dispose_now(panel);
        Ref_dispose_now(host);
        Ref_dispose_now(screen);
    }
};
