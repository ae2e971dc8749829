// C_Change_attributes: the modal dialog that sets or resets the hidden and
// read-only attributes of the selected items, sets their modified or
// accessed time to one chosen date and time, makes the user their owner or
// grants the owner access. Three counters show how many items are read-only,
// system and hidden. Controls that can't act on Linux, or that the process
// may not use, are disabled with a hint saying why. On items whose paths may
// block, a job acts on them and reads them back; the timer takes what it found.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/threads/job.h"
#include "base/time/date_time.h"
#include "dialogs/form_common.h"
#include "draw/paintbox.h"
#include "gui/button.h"
#include "gui/date.h"
#include "gui/edit.h"
#include "gui/label.h"
#include "gui/memo.h"
#include "gui/progress.h"
#include "gui/timer.h"

KX_DECLARE(C_Change_attributes)

// An integer as the time fields read it: an optional sign, decimal digits,
// "_" ignored; reading stops at any other character; no digits give 0.
int64_t Time_field_value(std::string_view text);
// The attribute letters of a button ("SET_HIDDEN" ...) for an item with the
// attributes (kAttr_ bits): the button's own attribute set or cleared, the
// other two kept.
Str Attribute_letters_for(std::string_view button, int64_t attributes);

// One step of the dialog on each item, as a job or the window carries it out.
struct Change_step {
    enum Kind { Look, Set_modified, Set_accessed, Set_created, Attribute_button, Become_owner, Grant_access };
    Kind kind = Look;
    Date_time time;      // the time to set
    std::string button;  // "SET_HIDDEN", "RESET_RONLY" ...: the attribute button
};
// What a job found about one item after its step.
struct Change_item_state {
    int64_t index = 0;         // in the dialog's Paths
    int64_t attributes = 0;    // kAttr_ bits; 0: gone
    std::string grant_refusal; // a look only: why "Grant access" can't act on it ("" when it can)
};
// Carries out the step on one item; a refusal is not reported (the counters
// and hints show the items' real state).
void Change_item(const Str& path, const Change_step& step);

class C_Change_attributes : public C_Dialog_common {
    KX_CLASS(C_Change_attributes)
public:
    using C_Dialog_common::C_Dialog_common;

    Ref<C_Label> Path_label;
    Ref<C_Paintbox> PAINTBOX_1;
    Ref<C_Memo> NAME;
    Ref<C_Label> Date_label;
    Ref<C_Paintbox> PAINTBOX_2;
    Ref<C_Label> Time_label;
    Ref<C_Label> Hours_label;
    Ref<C_Label> Minutes_label;
    Ref<C_Label> Seconds_label;
    Ref<C_Paintbox> PAINTBOX_3, PAINTBOX_4, PAINTBOX_5;
    Ref<C_Button> SET_RONLY, RESET_RONLY, SET_SYSTEM, RESET_SYSTEM;
    Ref<C_Label> Ronly_counter;
    Ref<C_Label> System_counter;
    Ref<C_Button> SET_HIDDEN, RESET_HIDDEN;
    Ref<C_Label> Hidden_counter;
    Ref<C_Date> DATE;
    Ref<C_Edit> TIME_HH, TIME_MM, TIME_SS;
    Ref<C_Button> SET_CREATED, SET_MODIFIED, SET_ACCESSED;
    Ref<C_Button> CANCEL;
    Ref<C_Button> BECOME_OWNER;
    Ref<C_Progress> PROGRESS_1;
    Ref<C_Button> CANCEL_PROGRESS;
    Ref<C_Button> GRANT;
    Weak<C_Form> Main_window;
    Ref<C_Timer> Change_timer;  // runs while a job acts on the items
    DynAStr Paths;  // full paths of the items (folders end with "/")
    bool Running = false;

    void Init() override;
    void Release_fields() override;
    void On_show() override;
    void On_click() override;
    void On_change() override;
    bool Is_control_disabled() override;
    bool Is_control_hidden() override;
    void On_timer() override;

    // A job looks at or acts on the items: true until the timer took its end.
    bool Changing() const { return !changing_.Is_null(); }
    // The timer's step: the progress, and what the job found once it has ended.
    void Take_change();
    // Tests: waits at most ms for the job to end.
    bool Wait_change(int64_t ms) const { return changing_.Wait_ended(ms); }
    // Owner changes over every path: `grant` gives the owner access, else the
    // user becomes the owner. Each step shows progress; Cancel stops between items.
    void Run_owner_change(bool grant);
    // The time the date and time fields name.
    Date_time Chosen_time();
    bool Time_fields_valid();

private:
    void Build_window();
    void Build_owner_row(const Ref<C_Form>& self);
    void Build_attribute_rows(const Ref<C_Form>& self);
    // The step on every item, in a job (its lane that of the first item that may block).
    void Start_change(const Change_step& step);
    void Show_counters();
    // Items an attribute button left as they were: a message says which and why.
    void Report_refused(const Change_step& step);
    Change_step running_step_;  // the step the job runs, for its report at the end
    Job<Change_item_state> changing_;
    bool looking_ = false;              // the job is the first look at the items
    std::vector<int64_t> attributes_;   // each item's attributes as last read
    Str become_refusal_;  // why the owner buttons can't act ("" when they can)
    Str grant_refusal_;
};
