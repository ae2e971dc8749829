// Worker threads. A task class derives from C_Thread and overrides Execute.
// The owner makes the worker with Make<> (its Init registers a slot), fills its
// fields and calls Start, which answers a handle: a second C_Thread object on
// the same slot that stays with the owner. From then on the owner's handles on
// the worker object read the class's null object, until the worker ends and
// the object is handed back with the values the worker left. The owner polls
// the handle (Is_finished, Is_running); nothing calls back into its thread.
#pragma once

#include <cstdint>

#include "runtime/arrays.h"
#include "runtime/object.h"
#include "runtime/str.h"

struct Thread_control;

KX_DECLARE(C_Thread)
KX_DECLARE(C_Int_value)
KX_DECLARE(C_Str_value)

class C_Thread : public QX9_object {
    KX_CLASS(C_Thread)
public:
    C_Thread() = default;
    // A handle on an existing slot (made by Start).
    C_Thread(int64_t slot, bool handle) : slot_(slot), handle_flag_(handle ? 1 : 0) {}

    // Registers a worker record unless the object arrived with a slot.
    void Init() override;
    // Gives this object's share of the slot back.
    void Release_fields() override;

    // Worker object only, once: moves it to a new thread that runs Execute.
    // Answers the owner's handle, or the null C_Thread when nothing started
    // (a handle, a worker already started, no thread to be had).
    Ref<C_Thread> Start();
    bool Is_running() const;
    // True before the start as well (no thread yet): poll it after Start.
    bool Is_finished() const;
    // Handle: moves every non-null object of the array to the worker; the
    // owner's handles on them read null objects until the worker ends.
    void Share_objects(const DynAObj<QX9_object>& objects, bool deep);
    // Worker: empties the array and fills it with what the owner shared; with
    // `wait`, waits for the first share (or the owner's cancel, or a time-out).
    void Take_objects(DynAObj<QX9_object>& objects, bool wait);
    // The worker's body; overrides end by calling the base, which clears the
    // running flag.
    virtual void Execute();
    // Why the body ended by an exception or stopped at the call-depth limit
    // ("" when it returned normally).
    Str Error_text() const;

    // The control channel, on the worker object and on its handle alike (both
    // name the same slot): the owner asks through the handle, the worker reads
    // through itself. Nothing here touches the away object.
    void Request_stop();
    bool Stop_requested() const;
    void Request_pause(bool pause);
    bool Pause_requested() const;
    // Counters 0..3, by the task's own convention (done, total, ...).
    void Progress_set(int32_t counter, int64_t value);
    void Progress_add(int32_t counter, int64_t delta);
    int64_t Progress(int32_t counter) const;

    // False for an empty array; else waits for each element's worker to end
    // (elements without a slot or a thread are skipped) and answers true.
    static bool Wait_all(const DynAObj<C_Thread>& threads);
    // Workers whose body runs in the process.
    static int64_t Running_count();

    int64_t Slot() const { return slot_; }
    bool Is_handle() const { return handle_flag_ != 0; }

private:
    static void Run_body(QX9_object* worker);

    Thread_control* Control() const;

    int64_t slot_ = 0;
    uint8_t handle_flag_ = 0;
    mutable Thread_control* control_ = nullptr;  // the slot's, looked up once
};

// Boxed values carried between owner and worker.
class C_Int_value : public QX9_object {
    KX_CLASS(C_Int_value)
public:
    int64_t Value = 0;
};

class C_Str_value : public QX9_object {
    KX_CLASS(C_Str_value)
public:
    Str Value;
};
