// The event bracket of a form: nesting, current code and sender, the queue of
// events that arrive while a handler runs, and the long-operation bookkeeping.
#include "gui/form.h"
#include "gui/long_operation.h"
#include "gui/screen.h"

namespace {

bool Is_level_kind(char letter) { return letter == 'i' || letter == 'k'; }

bool Same_sender(const Weak<QX9_object>& a, const Ref<QX9_object>& b) {
    return Ref_target(a.Cell()) == Ref_target(b.Cell());
}

// Out of memory inside the bracket is logged; it travels on only from a nested call.
template <class F>
auto Memory_guard(F&& body) {
    try {
        return body();
    } catch (const OutOfMemoryException& e) {
        Error_log_add_line(e.Class_name(), e.Message().View());
        if (Call_depth() > 1) throw;
        using R = decltype(body());
        if constexpr (!std::is_void_v<R>) return R{};
    }
}

}  // namespace

Str C_Form::Event_name() {
    const Str n = event_sender->name;
    return n.Empty() ? menu_item_name : n;
}

bool C_Form::Begin_event(uint8_t code, const Ref<QX9_object>& sender) {
    return Memory_guard([&]() -> bool {
        const char letter = code < event_kinds.Bytes() ? event_kinds.View()[code] : '\0';
        if (!Is_level_kind(letter) && event_nesting > 0) {
            // Recorded: replayed when the event ends.
            for (int64_t i = 0; i < replay_list.Count(); ++i) {
                const St_event_q__C_Form& q = replay_list.Get(i);
                if (q.code == code && Same_sender(q.sender, sender)) return false;
            }
            for (const St_event_q__C_Form& q : replaying_)
                if (q.code == code && Same_sender(q.sender, sender)) return false;
            for (int64_t i = recorded_events.Count() - 1; i >= 0; --i) {
                const St_event_q__C_Form& q = recorded_events.Get(i);
                if (q.code != code || !Same_sender(q.sender, sender)) continue;
                if (letter == 's') return false;  // the first of equal "s" events stays
                recorded_events.Delete_range(i, 1);
            }
            St_event_q__C_Form q;
            q.code = code;
            q.sender = Weak<QX9_object>(sender);
            recorded_events.Append(q);
            return false;
        }
        event_nesting += 2;
        sender_stack.Append(event_sender);
        code_stack.Insert(code_stack.Count(), static_cast<uint8_t>(current_event_code));
        current_event_code = code;
        if (!Is_null_object()) event_sender = Ref_cast<C_Control>(sender);
        if (long_operation_tracking) {
            Weak<C_Form> event_form = registry->event_form;
            const bool mine = Ref_target(event_form.Cell()) == this;
            if (!(long_operation_nesting > 0 && mine) && event_form.Is_null()) {
                if (long_operation_nesting == 0) long_operation_event_name = Event_name();
                if (!registry.Is_null()) registry->event_form = Ref_of(this);
            }
            ++long_operation_nesting;
        }
        return true;
    });
}

void C_Form::Call_replayed(uint8_t code) {
    switch (code) {
#define KX_EVENT_REPLAY(name, code, kind, handler, exit_handler, replayed, hook) \
    case kEv_##name: replayed(); break;
        KX_EVENT_KINDS(KX_EVENT_REPLAY)
#undef KX_EVENT_REPLAY
        default: break;
    }
}

// Steps 1-2 of the end: the recorded events, oldest last, join the replay
// list, which is replayed from its end (so oldest first).
void C_Form::Replay_recorded() {
    for (int64_t i = recorded_events.Count() - 1; i >= 0; --i) replay_list.Append(recorded_events.Get(i));
    recorded_events.Clear();
    const int64_t n = replay_list.Count();
    for (int64_t i = n - 1; i >= 0; --i) {
        if (i >= replay_list.Count()) continue;  // a nested end replayed it already
        // The entry leaves the list before its handler runs, so an end inside
        // the handler does not run it again (and again, if the handler raises
        // the same event each time); while it runs, an equal event is dropped.
        const St_event_q__C_Form q = replay_list.Get(i);
        replay_list.Delete_range(i, 1);
        replaying_.push_back(q);
        Ref<C_Control> saved = event_sender;
        if (!Is_null_object()) event_sender = Ref_cast<C_Control>(q.sender.Lock());
        try {
            Call_replayed(q.code);
        } catch (...) {
            event_sender = saved;
            replaying_.pop_back();
            throw;
        }
        event_sender = saved;
        replaying_.pop_back();
    }
}

// Steps 3-6: the level closes.
void C_Form::Close_level() {
    event_nesting = std::max<int64_t>(0, event_nesting - 2);
    if (reevaluate_after_event) {
        reevaluate_after_event = 0;
        if (update_lock <= 0) {
            C_QX9_form::Suspend_alignment(native_handle, true);
            try {
                Update_controls();
            } catch (...) {
                C_QX9_form::Suspend_alignment(native_handle, false);
                throw;
            }
            C_QX9_form::Suspend_alignment(native_handle, false);
        }
    }
    if (!Is_null_object()) event_sender = sender_stack.Get(sender_stack.Count() - 1);
    sender_stack.Delete_range(sender_stack.Count() - 1, 1);
    current_event_code = code_stack.Get(code_stack.Count() - 1);
    code_stack.Delete_range(code_stack.Count() - 1, 1);
    if (!long_operation_tracking) return;
    if (--long_operation_nesting != 0) return;
    if (!registry->long_operation.Is_null()) registry->long_operation->Tick(false);
    if (Ref_target(registry->event_form.Cell()) == this) registry->event_form = Weak<C_Form>();
    Set_enabled(true);
}

void C_Form::End_event(uint8_t /*code*/, bool opened) {
    Memory_guard([&] {
        KX_HOLD_SELF();
        if (!opened) {
            Replay_recorded();
            return;
        }
        // The level closes whatever a replayed handler does, so the form never
        // stays inside an event for good.
        try {
            Replay_recorded();
        } catch (...) {
            try {
                Close_level();
            } catch (...) {
                // The replayed handler's failure is the one reported.
            }
            throw;
        }
        Close_level();
    });
}

void C_Form::Release_timer_level() {
    if (current_event_code == kEv_timer) event_nesting = event_nesting + (event_nesting % 2) - 1;
}

void C_Form::Fire_select(const Ref<C_Form>& form) {
    ++form->select_counter;
    form->On_select();
    form->Update_controls();
}

void C_Form::Native_begin_event(int code, const Ref<QX9_object>& sender) {
    opened_stack_.push_back(Begin_event(static_cast<uint8_t>(code), sender));
}

void C_Form::Native_end_event(int code) {
    bool opened = true;
    if (!opened_stack_.empty()) {
        opened = opened_stack_.back();
        opened_stack_.pop_back();
    }
    End_event(static_cast<uint8_t>(code), opened);
}

namespace {

// A handler's answer: its boolean, or false for a procedure.
bool Answer_of(C_Form& form, void (C_Form::*handler)()) {
    (form.*handler)();
    return false;
}
bool Answer_of(C_Form& form, bool (C_Form::*handler)()) { return (form.*handler)(); }

}  // namespace

bool C_Form::Native_call(int code, int variant) {
    KX_NULL_RETURN(false);
    // A recorded event runs its handler when it is replayed, not now (with
    // the sender of the event that is running).
    if (!opened_stack_.empty() && !opened_stack_.back()) return false;
    KX_HOLD_SELF();
    const bool second = variant != kVariant_main;
    switch (code) {
#define KX_EVENT_CALL(name, code, kind, handler, exit_handler, replayed, hook) \
    case kEv_##name: return Answer_of(*this, second ? &C_Form::exit_handler : &C_Form::handler);
        KX_EVENT_KINDS(KX_EVENT_CALL)
#undef KX_EVENT_CALL
        default: return false;
    }
}
