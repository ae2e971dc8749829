#include "gui/dialog.h"

#include "gui/button.h"
#include "gui/checkbox.h"
#include "gui/long_operation.h"
#include "gui/screen.h"

KX_DEFINE(C_Dialog)

namespace {

// The owner's state that a run changes, given back when the run ends, also on
// an exception: its modal child and event sender, its menu item name and its
// event nesting (0 meanwhile, so that events reaching it run at once), and the
// dialog's update lock (0 meanwhile).
class Run_state {
public:
    Run_state(C_Dialog& dialog, const Ref<C_Form>& owner, const Ref<C_Form>& previous_child)
        : dialog_(dialog), owner_(owner), child_(previous_child), sender_(owner->event_sender),
          menu_(owner->menu_item_name), nesting_(owner->event_nesting), lock_(dialog.update_lock) {
        dialog.update_lock = 0;
        if (owner.Is_null()) return;
        owner->menu_item_name = Str();
        owner->event_nesting = 0;
    }
    ~Run_state() {
        dialog_.update_lock = lock_;
        if (owner_.Is_null()) return;
        owner_->menu_item_name = menu_;
        owner_->event_nesting = nesting_;
        owner_->event_sender = sender_;
        owner_->modal_child = child_;
    }
    Run_state(const Run_state&) = delete;
    Run_state& operator=(const Run_state&) = delete;

private:
    C_Dialog& dialog_;
    Ref<C_Form> owner_;
    Ref<C_Form> child_;
    Ref<C_Control> sender_;
    Str menu_;
    int64_t nesting_;
    int64_t lock_;
};

bool Same(const Ref<C_Form>& a, const C_Form* b) { return Ref_target(a.Cell()) == b; }

}  // namespace

void C_Dialog::Close() {
    KX_NULL_RETURN();
    KX_HOLD_SELF();
    Hide();
    C_Form::Close();
}

void C_Dialog::Hide() {
    KX_NULL_RETURN();
    Close_with(modal_result);
    C_Form::Hide();
}

void C_Dialog::On_close() {
    KX_NULL_RETURN();
    KX_HOLD_SELF();
    Close_with(modal_result);
    C_Form::On_close();
}

void C_Dialog::Close_with(const Str& name) {
    KX_NULL_RETURN();
    if (modal_result_set) return;
    modal_result = name;
    modal_result_set = 1;
    if (Same(owner->modal_child, this) && !owner.Is_null()) owner->modal_child = Ref<C_Form>();
    // Only a window that exists is hidden: making one to hide it would add a
    // window to a registry that may be closing its forms.
    if (!registry.Is_null() && !registry->long_operation.Is_null()) registry->long_operation->Hide();
    C_QX9_form::End_modal(native_handle);
}

Str C_Dialog::Run_modal(const Ref<C_Form>& run_owner) {
    KX_NULL_RETURN(Str());
    if (native_handle.Is_none() || run_owner->close_requested) return Str();
    KX_HOLD_SELF();
    modal_result_set = 0;
    modal_result = Str();
    owner = run_owner;
    closed = 0;
    Ref<C_Form> other = run_owner->modal_child;
    if (!other.Is_null() && !Same(other, this)) other->Close_with(Str());
    const Ref<C_Form> previous_child = run_owner->modal_child;
    if (!run_owner.Is_null()) run_owner->modal_child = Ref_of(this);
    if (centre_over_owner) Centre_over(run_owner);
    Run_state state(*this, run_owner, previous_child);
    Update_controls();
    C_QX9_form::Run_modal(native_handle);
    return modal_result;
}

// Centred when the dialog is under three quarters of the owner's extent,
// else 60 points in from the owner's edge; kept inside the monitor.
void C_Dialog::Centre_over(const Ref<C_Form>& run_owner, double as_height) {
    const St_rect o = run_owner->Bounds();
    St_rect d = Bounds();
    const double own_height = d.height;
    if (as_height > 0) d.height = as_height;
    const double x = d.width < 0.75 * o.width ? o.x + (o.width - d.width) / 2 : o.x + 60;
    const double y = d.height < 0.75 * o.height ? o.y + (o.height - d.height) / 2 : o.y + 60;
    Set_position(0, x, y);
    Set_size(0, d.width, own_height);
}

Ref<C_Form> C_Dialog::Root_owner() {
    Ref<C_Form> f = owner;
    const int64_t limit = registry->forms.Count();
    for (int64_t i = 0; i < limit; ++i) {
        if (!f->Is_dialog() || f->owner.Is_null()) break;
        f = f->owner;
    }
    return f;
}

bool Close_on_default_or_cancel(const Ref<C_Form>& form) {
    const Ref<C_Control> sender = form->event_sender;
    if (sender.Is_null()) return false;
    const C_Control* s = sender.Get();
    if (s != form->default_button.Get() && s != form->cancel_button.Get()) return false;
    form->Close_with(sender->name);
    return true;
}

bool Key_up_clicks(const Ref<C_Form>& form, const Ref<C_Control>& key_control) {
    const Ref<C_Control> sender = form->event_sender;
    if (sender.Is_null() || sender.Get() != key_control.Get()) return false;
    const bool clickable = !Ref_cast<C_Button>(sender).Is_null() || !Ref_cast<C_Checkbox>(sender).Is_null() ||
                           sender->Is_turtle_button();
    if (!clickable) return false;
    const int64_t key = form->key_info.key_code;
    const Ref<C_Button> def = form->default_button;
    const bool no_default = def.Is_null() || !def->Is_shown() || !def->Is_enabled();
    if (key != 32 && !(key == 13 && no_default)) return false;
    sender->Click();
    return true;
}
