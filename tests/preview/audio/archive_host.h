// A window that answers the archiver settings a test sets, keeps what the
// setup dialog stores and counts the setup link's clicks.
#pragma once

#include <map>
#include <string>
#include <utility>

#include "gui/form.h"
#include "panel/panel_host.h"
#include "preview/archivers.h"

KX_DECLARE(Archive_test_host)

// Answers the archiver settings a test sets and records the setup link's clicks.
class Archive_test_host : public C_Form, public Panel_host, public Archive_host {
    KX_CLASS(Archive_test_host)
public:
    using C_Form::C_Form;
    std::map<std::string, std::string> choice, program;
    int setups = 0;
    Str Archiver_program(const Str& type, bool quote) override {
        auto it = program.find(type.Text());
        return it == program.end() ? Archive_host::Archiver_program(type, quote) : Str(it->second);
    }
    Str Archiver_open_choice(const Str& type) override {
        auto it = choice.find(type.Text());
        return it == choice.end() ? Str() : Str(it->second);
    }
    void Open_archiver_setup() override { ++setups; }
    // The settings as the dialog stores them: type -> (program, choice).
    std::map<std::string, std::pair<std::string, std::string>> stored;
    int saves = 0;
    void Set_archiver(const Str& type, const Str& program, const Str& open_with) override {
        stored[type.Text()] = {program.Text(), open_with.Text()};
    }
    void Save_archiver_settings() override { ++saves; }
};
