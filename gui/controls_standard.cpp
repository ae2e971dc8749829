// The standard controls: labels, buttons, check boxes, edits, memos, combo
// boxes, list boxes, progress bars and timers.
#include "base/text/text.h"
#include "gui/button.h"
#include "gui/checkbox.h"
#include "gui/combo.h"
#include "gui/date.h"
#include "gui/native/qx9_datepicker.h"
#include "gui/edit.h"
#include "gui/form.h"
#include "gui/label.h"
#include "gui/listbox.h"
#include "gui/memo.h"
#include "gui/native/qx9_form.h"
#include "gui/progress.h"
#include "gui/timer.h"

KX_DEFINE(C_Button)
KX_DEFINE(C_Label)
KX_DEFINE(C_Checkbox)
KX_DEFINE(C_Edit)
KX_DEFINE(C_Memo)
KX_DEFINE(C_Combo)
KX_DEFINE(C_Listbox)
KX_DEFINE(C_Progress)
KX_DEFINE(C_Timer)

namespace {
// The lock is used unchecked because Init calls Create_native only after it has found the form
// alive. Any other caller has to make sure of that itself.
Form_id Form_handle(const Weak<C_Form>& form) { return form.Lock()->native_handle; }
// Case matters: 'R' is found in "RV" but not in "read".
bool Has(const Str& s, char letter) { return s.View().find(letter) != std::string_view::npos; }
}  // namespace

// ---- Label

void C_Label::Create_native() {
    KX_NULL_RETURN();
    native_handle = C_QX9_form::Create_label(Form_handle(form), Ref_of(this));
}

// Does without the base version's Reevaluate, so a new label text starts no update round of the
// form's controls.
void C_Label::Set_text(const Str& text) {
    KX_NULL_RETURN();
    C_QX9_form::Set_control_text(native_handle, text);
}

// The text doubles as the control's name. A later Set_text changes the text alone, and the name
// stays.
Ref<C_Label> New_label(const Ref<C_Form>& form, const Str& text) {
    Ref<C_Label> l = New_control<C_Label>(form, text);
    l->Set_text(text);
    return l;
}

// ---- Button

void C_Button::Create_native() {
    KX_NULL_RETURN();
    native_handle = C_QX9_form::Create_button(Form_handle(form), Ref_of(this));
}

// The role is kept by the form, not by the button, so the button must be on a live form when this
// or Make_cancel is called.
void C_Button::Make_default() { form.Lock()->Set_default_button(Ref_of(this)); }
void C_Button::Make_cancel() { form.Lock()->Set_cancel_button(Ref_of(this)); }

Ref<C_Button> New_button(const Ref<C_Form>& form, const Str& name, const Str& caption) {
    Ref<C_Button> b = New_control<C_Button>(form, name);
    // The caption needs the widget, which exists once New_control has run Init.
    b->Set_text(caption);
    return b;
}

// ---- Check box

void C_Checkbox::Create_native() {
    KX_NULL_RETURN();
    native_handle = C_QX9_form::Create_checkbox(Form_handle(form), Ref_of(this));
}

bool C_Checkbox::Checked() { return C_QX9_form::Is_checked(native_handle); }
// The widget holds the state here; the base's Checkable and Checked_state play no part.
void C_Checkbox::Set_checked(bool on) {
    KX_NULL_RETURN();
    C_QX9_form::Set_checked(native_handle, on);
}

// With A on and B just checked in the same group, A is switched off, while boxes of other groups
// stay as they are. If unchecking A leads back here for A, that call returns at once, because A no
// longer reads as checked.
void C_Checkbox::Uncheck_group(const Ref<C_Checkbox>& box) {
    // The box must already report its new state when this runs. Group 0 means the box stands
    // alone.
    if (box.Is_null() || box->Group == 0 || !box->Checked()) return;
    Ref<C_Form> f = box->form.Lock();
    if (f.Is_null()) return;
    // A copy: the change handlers of the others may change the list.
    const DynAObj<C_Control> controls = f->controls.Clone();
    for (int64_t i = 0; i < controls.Count(); ++i) {
        // Controls of other kinds come out of the cast as null and are skipped, as is the box
        // itself.
        Ref<C_Checkbox> other = Ref_cast<C_Checkbox>(controls.Get(i));
        if (other.Is_null() || other.Get() == box.Get() || other->Group != box->Group) continue;
        if (other->Checked()) other->Set_checked(false);
    }
}

void C_Checkbox::Native_before_change() {
    KX_NULL_RETURN();
    Uncheck_group(Ref_of(this));
}

Ref<C_Checkbox> New_checkbox(const Ref<C_Form>& form, const Str& name, const Str& caption) {
    Ref<C_Checkbox> c = New_control<C_Checkbox>(form, name);
    // Goes straight to the bridge, because the base Set_text would also re-evaluate the form's
    // controls.
    C_QX9_form::Set_control_text(c->native_handle, caption);
    return c;
}

// ---- Edit

void C_Edit::Create_native() {
    KX_NULL_RETURN();
    // Without this, Set_stretch(true) would store 0.
    Can_stretch = 1;
    // Read_only is handed over at creation, so the creating routines set it in their setup
    // function, which runs before Init.
    native_handle = C_QX9_form::Create_edit(Form_handle(form), Ref_of(this), Read_only != 0);
}

Str C_Edit::Selected_text() {
    KX_NULL_RETURN(Str());
    return C_QX9_form::Edit_selected_text(native_handle);
}

void C_Edit::Set_selected_text(const Str& text) {
    KX_NULL_RETURN();
    C_QX9_form::Edit_replace_selection(native_handle, text);
}

int64_t C_Edit::Selection_start() { return C_QX9_form::Selection_start(native_handle); }
int64_t C_Edit::Selection_length() { return C_QX9_form::Selection_length(native_handle); }
void C_Edit::Select(int64_t start, int64_t length) { C_QX9_form::Select_text(native_handle, start, length); }
// The arguments are start and length: "abc" gives Select(0, 3).
void C_Edit::Select_all() { Select(0, Text().Length()); }

Ref<C_Edit> New_edit(const Ref<C_Form>& form, const Str& name) {
    return New_control<C_Edit>(form, name, [](C_Edit& e) { e.Options = "Suggestions"; });
}

// Options "R" makes the edit read-only and is kept as it is; empty options give an editable one.
Ref<C_Edit> New_edit_options(const Ref<C_Form>& form, const Str& name, const Str& options) {
    Ref<C_Edit> e = New_control<C_Edit>(form, name, [&](C_Edit& c) {
        c.Options = options;
        c.Read_only = Has(options, 'R');
    });
    // The default word has no capital R, so it agrees with the Read_only of 0 that the empty
    // options gave.
    if (e->Options.Empty()) e->Options = "Suggestions";
    return e;
}

Ref<C_Edit> New_edit_read_only(const Ref<C_Form>& form, const Str& name) {
    return New_control<C_Edit>(form, name, [](C_Edit& e) { e.Read_only = 1; });
}

// ---- Memo

void C_Memo::Create_native() {
    KX_NULL_RETURN();
    Can_stretch = 1;
    std::string letters;
    if (Read_only) letters += 'R';
    // The fields say which bars are missing, the letters which are present, hence the negation:
    // with no field or bit set the letters are "HV".
    if (!No_horizontal_bar) letters += 'H';
    if (!No_vertical_bar) letters += 'V';
    // This bit has no field of its own, so it is read from Option_bits: 33 gives "RHVE".
    if (Option_bits & 32) letters += 'E';
    native_handle = C_QX9_form::Create_memo(Form_handle(form), Ref_of(this), Str(letters));
}

Str C_Memo::Selected_text() {
    KX_NULL_RETURN(Str());
    return C_QX9_form::Memo_selected_text(native_handle);
}

void C_Memo::Insert_text(const Str& text) {
    KX_NULL_RETURN();
    C_QX9_form::Memo_replace_selection(native_handle, text);
}

// A memo has a single column, so the second index is ignored here and in Set_item.
Str C_Memo::Item(int64_t index, int64_t) {
    KX_NULL_RETURN(Str());
    return C_QX9_form::Memo_line(native_handle, index);
}

void C_Memo::Set_item(int64_t index, int64_t, const Str& text) {
    KX_NULL_RETURN();
    C_QX9_form::Set_memo_line(native_handle, index, text);
}

int64_t C_Memo::Item_count() {
    KX_NULL_RETURN(0);
    return C_QX9_form::Memo_line_count(native_handle);
}

void C_Memo::Clear() {
    KX_NULL_RETURN();
    // Emptying the text may run a change handler that lets go of the memo before Reevaluate.
    KX_HOLD_SELF();
    C_QX9_form::Set_control_text(native_handle, Str());
    Reevaluate();
}

// The bits 1, 2 and 4 become fields before Init, because Create_native builds its letters from
// them. The value 5 (1 + 4) gives a read-only memo with just the horizontal bar, letters "RH".
Ref<C_Memo> New_memo(const Ref<C_Form>& form, const Str& name, int64_t option_bits) {
    return New_control<C_Memo>(form, name, [option_bits](C_Memo& m) {
        m.Read_only = (option_bits & 1) != 0;
        m.No_horizontal_bar = (option_bits & 2) != 0;
        m.No_vertical_bar = (option_bits & 4) != 0;
        m.Option_bits = option_bits;
    });
}

// ---- Combo box

void C_Combo::Create_native() {
    KX_NULL_RETURN();
    Can_stretch = 1;
    native_handle = C_QX9_form::Create_combo(Form_handle(form), Ref_of(this));
}

Str C_Combo::Read_text() {
    KX_NULL_RETURN(Str());
    if (Editable) return C_QX9_form::Combo_edit_text(native_handle);
    // With nothing selected the index passed on is -1, which yields the empty text.
    return C_QX9_form::Combo_item(native_handle, C_QX9_form::Combo_item_index(native_handle));
}

Str C_Combo::Item(int64_t index, int64_t) {
    KX_NULL_RETURN(Str());
    return C_QX9_form::Combo_item(native_handle, index);
}

// An index one past the end appends, so a loop from 0 upwards can build the list. With 3 items, 0
// to 2 replace, 3 adds, and -1 or 4 do nothing.
void C_Combo::Set_item(int64_t index, int64_t, const Str& text) {
    KX_NULL_RETURN();
    const int64_t n = Item_count();
    if (index >= 0 && index < n)
        C_QX9_form::Set_combo_item(native_handle, index, text);
    else if (index == n)
        Add(text);
}

int64_t C_Combo::Item_count() {
    KX_NULL_RETURN(0);
    return C_QX9_form::Combo_count(native_handle);
}

// Empty text means no items. Unlike Clear of the memo and the list box, this doesn't call
// Reevaluate.
void C_Combo::Clear() {
    KX_NULL_RETURN();
    Set_items_text(Str());
}

void C_Combo::Set_items_text(const Str& text) { C_QX9_form::Set_combo_items(native_handle, text); }
// The joined text is cut into lines again, so an item holding a line break becomes several: "a\nb"
// and "c" give three items.
void C_Combo::Set_items(const DynAStr& items) { Set_items_text(Str_join(items, "\r\n")); }
int64_t C_Combo::Index_of(const Str& text) { return C_QX9_form::Combo_index_of(native_handle, text); }
int64_t C_Combo::Add(const Str& text) { return C_QX9_form::Combo_add(native_handle, text); }
int64_t C_Combo::Item_index() { return C_QX9_form::Combo_item_index(native_handle); }

void C_Combo::Set_item_index(int64_t index) {
    // The select handling may run code that lets go of the combo while this method is still at
    // work.
    KX_HOLD_SELF();
    C_QX9_form::Set_combo_item_index(native_handle, index);
    // Locked after the selection has been handled, since the form may be gone by then.
    Ref<C_Form> f = form.Lock();
    if (!f.Is_null()) f->Update_controls();
}

void C_Combo::Set_editable(bool on) {
    KX_NULL_RETURN();
    // Read_text picks its source by this field, so the field and the widget's mode have to change
    // together.
    Editable = on ? 1 : 0;
    C_QX9_form::Set_combo_editable(native_handle, on);
}

void C_Combo::Set_edit_text(const Str& text) {
    KX_NULL_RETURN();
    C_QX9_form::Set_combo_edit_text(native_handle, text);
}

Ref<C_Combo> New_combo(const Ref<C_Form>& form, const Str& name, const Str& items_text) {
    Ref<C_Combo> c = New_control<C_Combo>(form, name);
    c->Set_items_text(items_text);
    return c;
}

// ---- List box

void C_Listbox::Init() {
    C_Control::Init();
    // Make's own Init call finds no form and leaves the flag at 0; the call from New_control sets
    // it.
    if (!form.Lock().Is_null()) Can_stretch = 1;
}

void C_Listbox::Create_native() {
    KX_NULL_RETURN();
    native_handle = C_QX9_form::Create_listbox(Form_handle(form), Ref_of(this), Multi_select != 0);
}

void C_Listbox::Set_text(const Str& text) {
    KX_NULL_RETURN();
    KX_HOLD_SELF();
    DynAStr parts;
    Str_split(parts, text.View(), "\r\n");
    Ref<C_Form> f = form.Lock();
    // Begin_update and End_update have to pair up, so an exception from the refill is caught, the
    // update ended and the exception passed on.
    f->Begin_update();
    try {
        // Clear re-evaluates the controls while the list is still empty, which is why
        // Update_controls runs again once it is filled.
        Clear();
        // Adds through the bridge because Add would run Update_controls for each item, 500 rounds
        // for 500 lines.
        for (int64_t i = 0; i < parts.Count(); ++i) C_QX9_form::Add_list_item(native_handle, parts.Get(i));
    } catch (...) {
        f->End_update();
        throw;
    }
    f->End_update();
    f->Update_controls();
}

Str C_Listbox::Item(int64_t index, int64_t) {
    KX_NULL_RETURN(Str());
    return C_QX9_form::List_item(native_handle, index);
}

void C_Listbox::Set_item(int64_t index, int64_t, const Str& text) {
    KX_NULL_RETURN();
    C_QX9_form::Set_list_item(native_handle, index, text);
    form.Lock()->Update_controls();
}

int64_t C_Listbox::Item_count() {
    KX_NULL_RETURN(0);
    return C_QX9_form::List_count(native_handle);
}

void C_Listbox::Clear() {
    KX_NULL_RETURN();
    C_QX9_form::Clear_list(native_handle);
    Reevaluate();
}

int64_t C_Listbox::Add(const Str& text) {
    const int64_t i = C_QX9_form::Add_list_item(native_handle, text);
    form.Lock()->Update_controls();
    return i;
}

// Makes sure that a deletion which changes the number of selected items is followed by select
// handling, without running it twice when the bridge call has already led to it.
void C_Listbox::Delete(int64_t index) {
    KX_HOLD_SELF();
    Ref<C_Form> f = form.Lock();
    // Both values have to be read before the deletion, to be compared with those after it.
    const int64_t counter = f->select_counter;
    const int64_t selected = Selected_count();
    C_QX9_form::Delete_list_item(native_handle, index);
    // If the one selected item goes, the count falls from 1 to 0. With the counter still at 7 the
    // event is fired here; had it moved to 8, the event would have run already. Deleting an
    // unselected item leaves the count alone and fires nothing.
    if (Selected_count() != selected && f->select_counter == counter)
        C_QX9_form::Fire_select_for_control(native_handle);
    f->Update_controls();
}

int64_t C_Listbox::Next_selected(int64_t after) {
    // Without a widget the answer is -1, so a loop that runs until a negative index ends at once.
    if (native_handle.Is_none()) return -1;
    return C_QX9_form::Next_selected_item(native_handle, after);
}

int64_t C_Listbox::Selected_count() { return C_QX9_form::List_selected_count(native_handle); }

Ref<C_Listbox> New_listbox(const Ref<C_Form>& form, const Str& name, bool multi_select) {
    // Set before Init, because Create_native passes the mode on when it creates the widget.
    return New_control<C_Listbox>(form, name, [multi_select](C_Listbox& l) { l.Multi_select = multi_select; });
}

// ---- Progress bar

void C_Progress::Create_native() {
    KX_NULL_RETURN();
    native_handle = C_QX9_form::Create_progress(Form_handle(form), Ref_of(this));
    // Whether the bar sits in a row can be asked only once the widget exists, so this follows the
    // creation.
    if (C_QX9_form::Is_control_in_row(native_handle)) Can_stretch = 1;
    // With this range a position is a percentage until Set_max changes it.
    C_QX9_form::Set_progress_max(native_handle, 100);
}

double C_Progress::Position() { return C_QX9_form::Progress_position(native_handle); }

// Maps the percentage into the current stage: with Stage_low 20 and Stage_high 60, 50 becomes 20 +
// 0.5 * 40 = 40. An empty stage, low not below high, passes the value as it is. Nothing is clamped
// here: 150 would give 80.
void C_Progress::Set_position(double percent) {
    // NaN compares false, so a NaN stage falls back to the plain percent.
    const double v = Stage_low < Stage_high ? Stage_low + percent / 100 * (Stage_high - Stage_low) : percent;
    C_QX9_form::Set_progress_position(native_handle, v);
}

// Set_position doesn't scale to the maximum: after Set_max(200), a plain 50 fills a quarter of the
// bar.
void C_Progress::Set_max(double maximum) { C_QX9_form::Set_progress_max(native_handle, maximum); }

Ref<C_Progress> New_progress(const Ref<C_Form>& form, const Str& name) { return New_control<C_Progress>(form, name); }

// ---- Timer

void C_Timer::Create_native() {
    KX_NULL_RETURN();
    // The running state and the interval go in at creation, so the setup functions of New_timer
    // and New_timer_disabled fill both fields first.
    native_handle = C_QX9_form::Create_timer(Form_handle(form), Ref_of(this), Running != 0, Interval);
}

void C_Timer::Release_fields() { C_Control::Release_fields(); }

void C_Timer::Set_interval(int64_t interval_ms) {
    Interval = interval_ms;
    C_QX9_form::Set_timer_interval(native_handle, interval_ms);
}

void C_Timer::Set_enabled(bool on) {
    // Read before it is overwritten, so that only a change from running to stopped releases a
    // level; stopping a stopped timer doesn't.
    const bool was = Running != 0;
    Running = on;
    C_QX9_form::Set_timer_enabled(native_handle, on);
    // The rest of a tick handler that stopped its own timer counts as less deeply nested.
    if (was && !on) {
        Ref<C_Form> f = form.Lock();
        if (!f.Is_null()) f->Release_timer_level();
    }
}

Ref<C_Timer> New_timer(const Ref<C_Form>& form, const Str& name, int64_t interval_ms) {
    return New_control<C_Timer>(form, name, [interval_ms](C_Timer& t) {
        t.Interval = interval_ms;
        t.Running = 1;
    });
}

// The widget gets its interval at creation although it is stopped, so Set_enabled(true) is enough
// to start it later.
Ref<C_Timer> New_timer_disabled(const Ref<C_Form>& form, const Str& name, int64_t interval_ms) {
    return New_control<C_Timer>(form, name, [interval_ms](C_Timer& t) {
        t.Interval = interval_ms;
        t.Running = 0;
    });
}

// ---- Date

KX_DEFINE(C_Date)

void C_Date::Create_native() {
    KX_NULL_RETURN();
    // The handle comes from the date picker's own bridge but is kept in the same field, so the
    // base class passes it to the form bridge like any other.
    native_handle = C_QX9_datepicker::Create_picker(Form_handle(form), Ref_of(this));
}

Str C_Date::Read_text() {
    KX_NULL_RETURN(Str());
    return C_QX9_datepicker::Date_text(native_handle);
}

// The picker's bridge deals in milliseconds; Value and Set_value convert in opposite directions,
// so callers see Date_time alone.
Date_time C_Date::Value() { return Date_time_from_ms(C_QX9_datepicker::Date(native_handle)); }
void C_Date::Set_value(Date_time value) { C_QX9_datepicker::Set_date(native_handle, Date_time_to_ms(value)); }
