/*
 * Runs a task object's Execute on its own native thread, while a second object on the same slot
 * stays behind as the owner's handle. The slot number is all the two share: through it both reach
 * one record in the native layer, which holds the flags, the control atomics and the shared
 * objects. Init takes the slot, Start adds the handle's share of it, and Release_fields gives a
 * share back. Slot 0 means no record, and calls then do nothing or answer a default.
 */
#include "base/threads/thread.h"

#include "base/threads/native_thread.h"

KX_DEFINE(C_Thread)
KX_DEFINE(C_Int_value)
KX_DEFINE(C_Str_value)

void C_Thread::Init() {
    QX9_object::Init();
    if (slot_ == 0) slot_ = Thread_slot_new();
}

void C_Thread::Release_fields() {
    if (slot_ != 0) {
        // The pointer leads into the record, which can be freed once the last share is given back.
        control_ = nullptr;
        // The owner letting go of its handle ends a take that waits for a share.
        if (handle_flag_) Thread_cancel_take(slot_);
        Thread_slot_release(slot_);
        slot_ = 0;
    }
    QX9_object::Release_fields();
}

Ref<C_Thread> C_Thread::Start() {
    KX_NULL_RETURN(Ref<C_Thread>());
    if (handle_flag_ || slot_ <= 0 || Thread_is_running(slot_)) return Ref<C_Thread>();
    // The handle takes its share of the slot before the worker can end and
    // give its own back.
    Ref<C_Thread> handle = Make<C_Thread>(slot_, true);
    // The count goes from 1 to 2, so the worker's release leaves 1 and the handle can still read
    // the end state and error text.
    Thread_slot_ref(slot_);
    // Once this succeeds the object belongs to the worker's thread, so only the local handle is
    // touched afterwards.
    if (!Thread_start_native(slot_, this, &C_Thread::Run_body)) return Ref<C_Thread>();
    return handle;
}

void C_Thread::Run_body(QX9_object* worker) {
    if (auto* t = dynamic_cast<C_Thread*>(worker)) t->Execute();
}

bool C_Thread::Is_running() const { return slot_ > 0 && Thread_is_running(slot_); }

bool C_Thread::Is_finished() const { return slot_ != 0 && Thread_is_finished(slot_); }

void C_Thread::Share_objects(const DynAObj<QX9_object>& objects, bool deep) {
    if (slot_ != 0) Thread_share(objects, deep, slot_);
}

void C_Thread::Take_objects(DynAObj<QX9_object>& objects, bool wait) {
    if (slot_ == 0) {
        objects.Clear();
        return;
    }
    Thread_take(objects, wait, slot_);
}

void C_Thread::Execute() {
    KX_NULL_RETURN();
    // The flag drops before the objects are handed back, so for a while Is_running and Is_finished
    // are both false.
    Thread_set_running(slot_, false);
}

Str C_Thread::Error_text() const { return slot_ != 0 ? Thread_error(slot_) : Str(); }

bool C_Thread::Wait_all(const DynAObj<C_Thread>& threads) {
    if (threads.Count() == 0) return false;
    for (const auto& t : threads) {
        const int64_t slot = t->slot_;
        if (slot != 0) (void)Thread_wait_end(slot);  // no thread: nothing to wait for
    }
    return true;
}

int64_t C_Thread::Running_count() { return Thread_running_count(); }

// ---- The control channel.

Thread_control* C_Thread::Control() const {
    // A failed lookup isn't kept: the next call tries again.
    if (!control_ && slot_ > 0) control_ = Thread_control_of(slot_);
    return control_;
}

void C_Thread::Request_stop() {
    if (Thread_control* c = Control()) c->stop.store(true, std::memory_order_release);
}

bool C_Thread::Stop_requested() const {
    Thread_control* c = Control();
    return c && c->stop.load(std::memory_order_acquire);
}

void C_Thread::Request_pause(bool pause) {
    if (Thread_control* c = Control()) c->pause.store(pause, std::memory_order_release);
}

bool C_Thread::Pause_requested() const {
    Thread_control* c = Control();
    return c && c->pause.load(std::memory_order_acquire);
}

void C_Thread::Progress_set(int32_t counter, int64_t value) {
    Thread_control* c = Control();
    // Relaxed order keeps each counter whole but promises nothing between two counters.
    if (c && counter >= 0 && counter < kThread_progress_counters)
        c->progress[counter].store(value, std::memory_order_relaxed);
}

void C_Thread::Progress_add(int32_t counter, int64_t delta) {
    Thread_control* c = Control();
    if (c && counter >= 0 && counter < kThread_progress_counters)
        c->progress[counter].fetch_add(delta, std::memory_order_relaxed);
}

int64_t C_Thread::Progress(int32_t counter) const {
    Thread_control* c = Control();
    if (!c || counter < 0 || counter >= kThread_progress_counters) return 0;
    return c->progress[counter].load(std::memory_order_relaxed);
}
