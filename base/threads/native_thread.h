// The native thread layer under C_Thread: a process-wide table of worker
// records (slots from 1, a use count per slot), one native thread per started
// worker with a 4 MiB stack, and the moving of objects between an owner's
// thread and a worker. Counts are plain per-thread integers, so an object
// moves instead of being shared: while it is on the worker, the owner's
// handles read its class's null object; when the worker ends it is handed back
// (or disposed there when the owner no longer holds it).
//
// Two locks: the table lock guards the table and the counts; the transfer lock
// of the run time (Ref_transfer_guard) guards every move and the shared lists.
// No code holds both at once.
#pragma once

#include <atomic>
#include <cstdint>

#include "runtime/arrays.h"
#include "runtime/object.h"
#include "runtime/str.h"

constexpr int64_t kThread_stack_size = 4194304;
// How long a waiting take waits for the owner's first share.
constexpr int64_t kThread_take_wait_ms = 10000;

// The control channel of a worker: what its owner and the worker say to each
// other while the worker object is away (a stop request, a pause request,
// progress counters). Atomics on the record, so neither side writes through a
// handle whose object is on the other thread.
constexpr int kThread_progress_counters = 4;
struct Thread_control {
    std::atomic<bool> stop{false};
    std::atomic<bool> pause{false};
    std::atomic<int64_t> progress[kThread_progress_counters] = {};
};
// The slot's control channel (nullptr for a free or unknown slot); valid while
// the caller holds its share of the slot.
Thread_control* Thread_control_of(int64_t slot);

// A new, unstarted worker record; its slot starts with one user (the worker
// object). Answers the slot.
int64_t Thread_slot_new();
// One more user of the slot (the handle that Start makes).
void Thread_slot_ref(int64_t slot);
// One user gives its share back; the slot is free again at zero.
void Thread_slot_release(int64_t slot);
// Users of a slot (0 for a free or unknown slot; tests).
int32_t Thread_slot_count(int64_t slot);

// Starts the slot's worker once: moves the object out of this thread (so every
// handle here reads the null object from now on) and starts its native thread,
// which runs `body` on it. Answers false when the slot was started already, the
// object is a null object, or no thread could be made (the object stays here).
bool Thread_start_native(int64_t slot, QX9_object* worker, void (*body)(QX9_object*));

// No native thread (not started), or the worker ended and handed its objects back.
bool Thread_is_finished(int64_t slot);
bool Thread_is_running(int64_t slot);
void Thread_set_running(int64_t slot, bool running);
int64_t Thread_running_count();
// Waits until the slot's worker thread has left its body; false when the slot
// has no native thread.
bool Thread_wait_end(int64_t slot);
// The failure that ended the worker's body ("Class: message"), or "".
Str Thread_error(int64_t slot);

// Owner: moves every non-null object of the array to the slot's worker; with
// `deep`, with everything their field lists reach, else their object fields
// read null objects on the worker. Nothing moves once the worker has ended.
void Thread_share(const DynAObj<QX9_object>& objects, bool deep, int64_t slot);
// Worker: empties the array and fills it with the objects shared so far. With
// `wait` and nothing shared yet, waits for the first share, for the owner to
// let go of its handle, or for the time-out.
void Thread_take(DynAObj<QX9_object>& objects, bool wait, int64_t slot,
                 int64_t timeout_ms = kThread_take_wait_ms);
// The owner let go: a take that waits gives up.
void Thread_cancel_take(int64_t slot);
