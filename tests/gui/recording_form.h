// A form that writes every handler call and every event bracket to a log, as
// "begin 11", "down(OK)@2", "end 11": handler name, the sender's name in
// parentheses and the event nesting at the call.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "gui/button.h"
#include "gui/form.h"
#include "gui/screen.h"

KX_DECLARE(Recording_form)

class Recording_form : public C_Form {
    KX_CLASS(Recording_form)
public:
    using C_Form::C_Form;
    std::vector<std::string> log;
    bool log_brackets = true;
    bool refuse_close = false;
    bool key_handled = false;
    std::function<void(const std::string&)> action;  // runs inside each handler, after logging

    void Note(const std::string& what) {
        log.push_back(what + "(" + Event_name().Text() + ")@" + std::to_string(event_nesting));
        if (action) action(what);
    }
    std::string Joined() const {
        std::string s;
        for (const auto& l : log) s += (s.empty() ? "" : " | ") + l;
        return s;
    }

    void Native_begin_event(int code, const Ref<QX9_object>& sender) override {
        if (log_brackets) log.push_back("begin " + std::to_string(code));
        C_Form::Native_begin_event(code, sender);
    }
    void Native_end_event(int code) override {
        if (log_brackets) log.push_back("end " + std::to_string(code));
        C_Form::Native_end_event(code);
    }

    void On_click() override { Note("click"); }
    void On_mouse_down() override { Note("down"); }
    void On_mouse_up() override { Note("up"); }
    void On_mouse_move() override { Note("move"); }
    void On_double_click() override { Note("dbl"); }
    bool On_mouse_wheel() override {
        Note("wheel");
        return true;
    }
    bool On_key_down() override {
        Note("keydown " + std::to_string(key_info.key_code) + " '" + key_info.key_text.Text() + "'");
        return key_handled;
    }
    bool On_key_up() override {
        Note("keyup " + std::to_string(key_info.key_code));
        return true;
    }
    bool On_key_press() override {
        Note("press '" + key_info.key_text.Text() + "'");
        return key_handled;
    }
    void On_change() override { Note("change"); }
    void On_select() override { Note("select"); }
    void On_show() override {
        Note("show");
        C_Form::On_show();
    }
    void On_menu() override { Note("menu"); }
    std::string menu_poll_answer;  // what the open menu's poll hears
    Str On_menu_poll() override { return Str(menu_poll_answer); }  // null-safe
    void On_timer() override { Note("timer"); }
    void On_focus_enter() override { Note("enter"); }
    void On_focus_exit() override { Note("exit"); }
    bool On_close_query() override {
        Note("close query");
        return refuse_close;
    }
    void On_close() override {
        Note("close");
        C_Form::On_close();
    }
};

// A registry with one recording form, both taken down after each test.
class Recording_form_test : public ::testing::Test {
protected:
    void SetUp() override {
        screen = Make<C_Screen>();
        form = Make<Recording_form>(screen);
    }
    void TearDown() override {
        Ref_dispose_now(form);
        Ref_dispose_now(screen);
        C_QX9_form::Process_messages();
    }
    // Shows the form at the size (points), with one fill column when asked,
    // and logs handler calls only from then on.
    void Show_form(double width, double height, bool fill_column = false) {
        form->Set_size(2, width, height);
        if (fill_column) form->Add_fill_column();
        form->Show();
        form->Process_messages();
        form->log_brackets = false;
    }
    Form_id H() { return form->native_handle; }
    std::string Take_log() {
        const std::string s = form->Joined();
        form->log.clear();
        return s;
    }

    Ref<C_Screen> screen;
    Ref<Recording_form> form;
};
