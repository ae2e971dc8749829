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
#include "gui/form.h"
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

