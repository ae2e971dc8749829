/*
 * Records window calls as text in one log shared by all instances, and plays back queued modal
 * answers. Preset adds to a queue, also shared, and Run_modal removes the entry it uses, so a
 * preset must be queued before the run it is meant for. Both outlive the individual windows.
 */
#include "tools/window_stand_in.h"

#include <deque>
#include <string>
#include <vector>

KX_DEFINE(C_Window_stand_in)

namespace {
struct Preset_run {
    Str kind;
    Str answer;
    // A flat list of name, value, name, value, read in pairs by Run_modal.
    std::vector<Str> controls;
};
std::deque<Preset_run>& Presets() {
    static std::deque<Preset_run> presets;
    return presets;
}
}  // namespace

DynAStr& C_Window_stand_in::Log() {
    static DynAStr log;
    return log;
}

Ref<C_Window_stand_in> C_Window_stand_in::Create(const Str& kind) {
    Ref<C_Window_stand_in> w = Make<C_Window_stand_in>();
    w->Kind = kind;
    Log().Append(Str("create " + kind.Text()));
    return w;
}

void C_Window_stand_in::Release_fields() {
    Names.Clear();
    Values.Clear();
    QX9_object::Release_fields();
}

void C_Window_stand_in::Call(const Str& what) {
    KX_NULL_RETURN();
    Log().Append(Str(Kind.Text() + " " + what.Text()));
}

void C_Window_stand_in::Show() {
    KX_NULL_RETURN();
    Visible = true;
    Call("show");
}

Str C_Window_stand_in::Value(const Str& name) const {
    const int64_t i = Names.Index_of(name);
    // An unknown name reads as the empty text, just like a control whose stored value is empty.
    return i < 0 ? Str() : Values.Get(i);
}

void C_Window_stand_in::Set_value(const Str& name, const Str& value) {
    KX_NULL_RETURN();
    const int64_t i = Names.Index_of(name);
    if (i >= 0) {
        Values.Set(i, value);
        return;
    }
    // Both lists grow together, since a value is found by its name's index.
    Names.Append(name);
    Values.Append(value);
}

Str C_Window_stand_in::Run_modal() {
    KX_NULL_RETURN(Str());
    std::string seen = "run " + Kind.Text();
    // Logged before a preset is applied, so the line shows the values the caller had set, not the
    // ones the answer brings.
    for (int64_t i = 0; i < Names.Count(); ++i) seen += " " + Names.Get(i).Text() + "=" + Values.Get(i).Text();
    Log().Append(Str(seen));
    auto& presets = Presets();
    for (auto it = presets.begin(); it != presets.end(); ++it) {
        if (it->kind != Kind) continue;
        // Copied first, because erase destroys the queued element. Only the oldest entry of this
        // kind is taken; other kinds keep their places.
        const Preset_run run = *it;
        presets.erase(it);
        for (size_t k = 0; k + 1 < run.controls.size(); k += 2) Set_value(run.controls[k], run.controls[k + 1]);
        return run.answer;
    }
    return Str();
}

void C_Window_stand_in::Preset(const Str& kind, const Str& answer, std::initializer_list<const char*> controls) {
    Preset_run run{kind, answer, {}};
    for (const char* c : controls) run.controls.push_back(Str(c));
    Presets().push_back(std::move(run));
}

void C_Window_stand_in::Clear_presets() { Presets().clear(); }
