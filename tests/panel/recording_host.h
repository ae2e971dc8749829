// A window that records what the panel's contents ask of it: the panel's
// tests run against it as the main window's do against C_Kestrel.
#pragma once

#include <string>
#include <vector>

#include "gui/form.h"
#include "panel/launch.h"
#include "panel/panel_host.h"

KX_DECLARE(Recording_host)

class Recording_host : public C_Form, public Panel_host {
    KX_CLASS(Recording_host)
public:
    using C_Form::C_Form;
    std::vector<std::string> calls;  // one line per request, in order
    Panel_options options;           // what Fill_panel_options hands out
    Ref<C_Prototype> current;        // the active tab's content
    bool menu_pending = false;       // a chosen menu command is still to run
    Ref<C_Process_queue> queue;      // made on first use

    void Fill_panel_options(Panel_options& o) override { o = options; }
    Ref<C_Prototype> Current_content() override { return current; }
    void Open_folder(const Str& path, bool in_new_tab, int64_t columns) override {
        Note("Open_folder " + path.Text() + (in_new_tab ? " new" : "") + " " + std::to_string(columns));
    }
    void Open_in_second_panel(const Str& path) override { Note("Open_in_second_panel " + path.Text()); }
    void Popup_menu(const Str& menu_text) override { Note("Popup_menu " + menu_text.Text().substr(0, 12)); }
    bool Menu_command_pending() override { return menu_pending; }
    void Status_message(const Str& text, int64_t seconds, int64_t) override {
        Note("Status_message " + text.Text() + " " + std::to_string(seconds));
    }
    void Keep_default_sort(uint8_t order, bool descending) override {
        Note("Keep_default_sort " + std::to_string(order) + (descending ? " descending" : ""));
    }
    void Save_settings() override { Note("Save_settings"); }
    Ref<C_Process_queue> Process_queue() override {
        if (queue.Is_null()) queue = Make<C_Process_queue>();
        return queue;
    }
    Ref<C_Process_queue> Launched_processes() override { return queue; }

private:
    void Note(const std::string& call) { calls.push_back(call); }
};
