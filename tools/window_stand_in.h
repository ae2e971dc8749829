// C_Window_stand_in: stands for a window of the main window whose own class
// is built later (duplicates finder, archiver setup, the settings dialogs...).
// It records what the main window asks of it and answers a modal run with
// the next answer preset for its kind, so the commands and launchers that
// open those windows work and can be tested before the windows exist. Each
// window's own class replaces it where that window is made.
#pragma once

#include <initializer_list>

#include "runtime/arrays.h"
#include "runtime/object.h"
#include "runtime/str.h"

KX_DECLARE(C_Window_stand_in)

class C_Window_stand_in : public QX9_object {
    KX_CLASS(C_Window_stand_in)
public:
    Str Kind;            // the class it stands for ("C_Search_dupes")
    bool Visible = false;
    DynAStr Names;       // control values by name: Values[i] belongs to Names[i]
    DynAStr Values;
    KX_FIELDS(QX9_object, Kind, Names, Values)

public:
    // Records "create <kind>".
    static Ref<C_Window_stand_in> Create(const Str& kind);
    void Release_fields() override;
    // Records "<kind> <what>".
    void Call(const Str& what);
    void Show();
    Str Value(const Str& name) const;
    void Set_value(const Str& name, const Str& value);
    // Records "run <kind>", then takes the next answer preset for the kind
    // (its control values first): "" when none is preset (closed otherwise).
    Str Run_modal();

    // What every stand-in recorded, oldest first (tests read and clear it).
    static DynAStr& Log();
    // Queues the answer of the next modal run of the kind, with the control
    // values the user left: names and values alternate in `controls`.
    static void Preset(const Str& kind, const Str& answer, std::initializer_list<const char*> controls = {});
    static void Clear_presets();
};
