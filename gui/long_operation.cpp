/*
 * Runs a progress window that a loop ticks once per step. Create_for reuses the window it is given
 * or makes a new one, and Init fills it and leaves it hidden. Tick returns nothing; On_click
 * reports back through the paused and cancel_requested fields, and nothing here stops the loop
 * itself.
 */
#include "gui/long_operation.h"

#include "base/text/ui_text_ids.h"
#include "gui/button.h"
#include "gui/label.h"
#include "gui/progress.h"
#include "gui/screen.h"

KX_DEFINE(C_Long_operation)

namespace {
const Str& Text(int64_t id) { return Ui_text(id); }
}  // namespace

Ref<C_Long_operation> C_Long_operation::Create_for(const Ref<C_Form>& form,
                                                   const Ref<C_Long_operation>& current) {
    // A reused window keeps the operation_name it already has; the name is taken from the form
    // just for a new one.
    if (!current.Is_null()) return current;
    Ref<C_Long_operation> w = Make<C_Long_operation>(form->registry);
    w->operation_name = form->long_operation_event_name;
    return w;
}

void C_Long_operation::Init() {
    C_Form::Init();
    if (Is_null_object()) return;
    const Ref<C_Form> self = Ref_of(this);
    St_sizes_col__C_Form text_sizes = New_sizes_col();
    text_sizes.spacing = 1.0;
    Add_column("COL_TEXT", 0, text_sizes);
    text_label = New_label(self, Text(Ui_id("Long_operation", "Started")));
    second_label = New_label(self, " ");
    progress_bar = New_progress(self, "PROGRESS");
    progress_bar->Set_max(100);
    Add_column("COL_BUTTONS", 4, New_sizes_col());
    pause_button = New_button(self, "PAUSE", Text(Ui_id("Long_operation", "Pause1")));
    cancel_button = New_button(self, "CANCEL", Text(Ui_id("Long_operation", "Cancel")));
    Set_size(0, 250, 114);
    Set_caption(Text(Ui_id("Long_operation", "PleaseWait")));
    Stop_tracking();
    Hide();  // so that the registry's start does not show it either
}

void C_Long_operation::Release_fields() {
    text_label = Ref<C_Label>();
    second_label = Ref<C_Label>();
    progress_bar = Ref<C_Progress>();
    pause_button = Ref<C_Button>();
    cancel_button = Ref<C_Button>();
    C_Form::Release_fields();
}

void C_Long_operation::Tick(bool pump) {
    KX_NULL_RETURN();
    // Runs up to 999999 and then starts over at 0, so a later reading can be smaller than an
    // earlier one.
    step_count = step_count >= 999999 ? 0 : step_count + 1;
    if (Is_visible()) Hide();
    step_time = Date_time_now();
    // Pumping comes last, so handlers that run inside it find the count, the time and the hidden
    // state already updated.
    if (pump) C_QX9_form::Process_messages();
}

void C_Long_operation::On_click() {
    KX_NULL_RETURN();
    KX_HOLD_SELF();
    const Str event = Event_name();
    const std::string_view name = event.View();
    if (name == "PAUSE") {
        // The step that ticked waits in the box until the user goes on.
        paused = 1;
        // Both ways out of Message clear the flag; without the catch, an exception would leave
        // paused at 1.
        try {
            Message(Text(Ui_id("Long_operation", "ClickOK")));
        } catch (...) {
            paused = 0;
            throw;
        }
        paused = 0;
    } else if (name == "CANCEL") {
        cancel_requested = 1;
        Hide();
    }
}

bool C_Long_operation::On_close_query() {
    KX_NULL_RETURN(false);
    if (cancelled) return false;
    Hide();
    return true;
}
