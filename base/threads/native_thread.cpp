#include "base/threads/native_thread.h"

#include <pthread.h>
#include <sched.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "runtime/exceptions.h"

// One worker record. Flags read by the other thread are atomics; the transfer
// state is guarded by the run time's transfer lock; the two events each have
// their own mutex and condition variable.
struct QX9_thread {
    QX9_thread() : transfer(Ref_transfer_new(this)) {}
    ~QX9_thread() { Ref_transfer_free(transfer); }
    QX9_thread(const QX9_thread&) = delete;
    QX9_thread& operator=(const QX9_thread&) = delete;

    std::atomic<bool> started{false};
    std::atomic<bool> has_native{false};
    std::atomic<bool> running{false};
    std::atomic<int32_t> done{0};
    void (*body)(QX9_object*) = nullptr;

    Thread_control control;  // owner and worker, any time

    // Under the transfer lock.
    Ref_transfer* transfer;  // everything moved to this worker
    Ref_link* worker_link = nullptr;
    std::vector<Ref_link*> shared;
    bool handed_back = false;  // the worker ended: nothing more moves to it

    std::mutex end_lock;
    std::condition_variable end_event;
    bool ended = false;
    std::string error;

    std::mutex share_lock;
    std::condition_variable share_event;
    bool shared_any = false;
    bool cancelled = false;

    // A new record: not started, done 0, nothing shared.
    static std::shared_ptr<QX9_thread> Create() { return std::make_shared<QX9_thread>(); }
};

namespace {

using Record = std::shared_ptr<QX9_thread>;

struct Thread_table {
    std::mutex lock;               // the table lock
    std::vector<Record> entries;   // entry 0 is a marker, so slots start at 1
    std::vector<int32_t> counts;   // grown 25 at a time
};

// Lives to the very end of the process: a detached worker that is still
// ending when the program exits looks its record up here.
Thread_table& Table() {
    static auto* t = new Thread_table();
    return *t;
}

std::atomic<int32_t> g_running{0};

// The slot's record (none for a free or unknown slot), read under the table lock.
Record Thread_table_lookup(int64_t slot) {
    if (slot <= 0) return {};
    Thread_table& t = Table();
    std::lock_guard<std::mutex> hold(t.lock);
    if (static_cast<uint64_t>(slot) >= t.entries.size()) return {};
    return t.entries[static_cast<size_t>(slot)];
}

// Stores the record in the first free slot (slots start at 1); its count
// starts with one user.
int64_t Thread_table_register(Record r) {
    Thread_table& t = Table();
    std::lock_guard<std::mutex> hold(t.lock);
    if (t.entries.empty()) t.entries.push_back(QX9_thread::Create());
    size_t slot = 1;
    while (slot < t.entries.size() && t.entries[slot]) ++slot;
    if (slot == t.entries.size()) t.entries.push_back(nullptr);
    t.entries[slot] = std::move(r);
    while (t.counts.size() <= slot) t.counts.resize(t.counts.size() + 25, 0);
    t.counts[slot] = 1;
    return static_cast<int64_t>(slot);
}

// Count - 1; answers the record when the slot became free.
Record Thread_table_unref(int64_t slot) {
    Thread_table& t = Table();
    std::lock_guard<std::mutex> hold(t.lock);
    const auto s = static_cast<size_t>(slot);
    if (slot <= 0 || s >= t.entries.size() || !t.entries[s] || t.counts[s] <= 0) return {};
    if (--t.counts[s] > 0) return {};
    Record r = std::move(t.entries[s]);
    t.entries[s] = nullptr;
    return r;
}

// ---- Moving objects between the owner's thread and a worker.

// Caller holds the transfer lock, on the owner's thread. Moves the object to
// the record's worker (with `deep`, with what its field list reaches): from
// now on every handle here reads its class's null object. With `list` it
// joins the record's shared list, which the worker's take reads. Answers
// nullptr when the object can't move (a null object, one being disposed, one
// moved already).
Ref_link* Object_move_to_worker(QX9_thread& r, QX9_object* object, bool deep, bool list) {
    Ref_link* link = Ref_move_out_locked(r.transfer, object, deep);
    if (link && list) r.shared.push_back(link);
    return link;
}

// Caller holds the transfer lock. Hands one moved object back to the owner's
// handles. When the home side let go, the object stays here instead: its
// holder goes to `later`, to be released after unlocking, as that disposes it.
void Object_hand_back(Ref_link* link, std::vector<Ref_obj*>& later) {
    Ref_obj* foreign = nullptr;
    if (Ref_hand_back_locked(link, &foreign))
        Ref_release(foreign);
    else
        later.push_back(foreign);
}

void Hand_back_links(std::vector<Ref_link*>& links, std::vector<Ref_obj*>& later) {
    for (Ref_link* l : links) Object_hand_back(l, later);
    links.clear();
}

void Release_all(const std::vector<Ref_obj*>& cells) {
    for (Ref_obj* c : cells) Ref_release(c);
}

// A slot freed before its worker ever ran: what the owner shared goes home.
// This thread stands in for the receiver that never ran.
void Return_unstarted(QX9_thread& r) {
    const void* mark = Ref_enter_receiver(&r);
    std::vector<Ref_obj*> later;
    {
        Ref_transfer_guard hold;
        r.handed_back = true;
        Hand_back_links(r.shared, later);
    }
    Release_all(later);
    Ref_transfer_release_later(r.transfer);
    (void)Ref_enter_receiver(mark);
    Ref_transfer_restore_home(r.transfer);
}

// One user of the slot lets go; when the slot is then free and its worker
// never ran, what the owner shared goes home.
void Thread_table_unregister(int64_t slot) {
    Record r = Thread_table_unref(slot);
    if (!r) return;
    if (!r->started.load(std::memory_order_acquire))
        Return_unstarted(*r);
    else if (r->done.load(std::memory_order_acquire))
        Ref_transfer_restore_home(r->transfer);
}

// No native thread (not started), or the worker ended and handed its objects back.
bool Thread_record_finished(const QX9_thread& r) {
    if (!r.has_native.load(std::memory_order_acquire)) return true;
    return r.done.load(std::memory_order_acquire) != 0;
}

void Signal_share(QX9_thread& r, bool cancel) {
    std::lock_guard<std::mutex> hold(r.share_lock);
    if (cancel)
        r.cancelled = true;
    else
        r.shared_any = true;
    r.share_event.notify_all();
}

// Owner: moves every non-null object of the array to the worker, listed in
// the shared list, and wakes a waiting take.
void Thread_share_objects(QX9_thread& r, const DynAObj<QX9_object>& objects, bool deep) {
    // Targets are read before locking: reading a cell that is away takes the
    // transfer lock itself (and answers a null object, which is skipped).
    std::vector<QX9_object*> targets;
    for (const auto& e : objects) {
        QX9_object* o = Ref_target(e.Cell());
        if (!o->Is_null_object()) targets.push_back(o);
    }
    bool listed = false;
    {
        Ref_transfer_guard hold;
        if (r.handed_back) return;  // too late: the objects stay here
        for (QX9_object* o : targets) (void)Object_move_to_worker(r, o, deep, true);
        listed = !r.shared.empty();
    }
    Ref_transfer_settle_home(r.transfer);
    if (listed) Signal_share(r, false);
}

// Worker: appends the objects of the shared list (which keeps them, so a later
// take gets them again).
void Thread_take_objects(QX9_thread& r, DynAObj<QX9_object>& objects, bool wait, int64_t timeout_ms) {
    if (wait) {
        // Waits outside the transfer lock, which the owner's share needs.
        std::unique_lock<std::mutex> hold(r.share_lock);
        r.share_event.wait_for(hold, std::chrono::milliseconds(timeout_ms),
                               [&] { return r.shared_any || r.cancelled; });
    }
    Ref_transfer_guard hold;
    for (Ref_link* l : r.shared) objects.Append(Ref<QX9_object>::Hold(Ref_link_foreign(l)));
}

}  // namespace

int64_t Thread_slot_new() { return Thread_table_register(QX9_thread::Create()); }

void Thread_slot_ref(int64_t slot) {
    Thread_table& t = Table();
    std::lock_guard<std::mutex> hold(t.lock);
    const auto s = static_cast<size_t>(slot);
    if (slot > 0 && s < t.entries.size() && t.entries[s]) ++t.counts[s];
}

void Thread_slot_release(int64_t slot) { Thread_table_unregister(slot); }

int32_t Thread_slot_count(int64_t slot) {
    Thread_table& t = Table();
    std::lock_guard<std::mutex> hold(t.lock);
    const auto s = static_cast<size_t>(slot);
    if (slot <= 0 || s >= t.entries.size() || !t.entries[s]) return 0;
    return t.counts[s];
}

// ---- The worker thread.
namespace {

void Set_error(QX9_thread& r, std::string text) {
    std::lock_guard<std::mutex> hold(r.end_lock);
    r.error = std::move(text);
}

// The worker's edge: nothing thrown by the body leaves the thread, so the
// worker always ends, reports finished and hands its objects back. The failure
// is kept in this thread's recent errors and on the record for the owner.
void Run_body(QX9_thread& r, QX9_object* worker) {
    try {
        // The outermost guarded call of the thread: a too-deep recursion stops
        // here, and the worker ends normally, saying why its body stopped.
        Depth_guard depth;
        try {
            r.body(worker);
        } catch (const TooDeepRecursionException& e) {
            Error_log_add(e);
            Set_error(r, "TooDeepRecursionException: calls nested more than 128 deep");
        }
    } catch (const std::exception& e) {
        Error_log_add(e);
        Set_error(r, Exception_class_name(e) + ": " + e.what());
    } catch (...) {
        Error_log_add_line("Exception", "unknown exception in a worker");
        Set_error(r, "Exception: unknown exception in a worker");
    }
}

// Everything the owner shared goes back first, and what the owner let go of is
// released here, while the worker object is still away: its fields may hold
// those objects, and the owner may use it the moment it is back. The worker
// object goes last; the worker's own hold on it is dropped in the same locked
// step when it goes back.
void Hand_back_all(QX9_thread& r, Ref<QX9_object>& self) {
    std::vector<Ref_obj*> later;
    {
        Ref_transfer_guard hold;
        r.handed_back = true;
        Hand_back_links(r.shared, later);
    }
    Release_all(later);
    Ref_transfer_release_later(r.transfer);
    later.clear();
    {
        Ref_transfer_guard hold;
        Ref_link* own = r.worker_link;
        r.worker_link = nullptr;
        self = Ref<QX9_object>();  // the link's holder still keeps it alive
        Object_hand_back(own, later);
    }
    Release_all(later);
    Ref_transfer_release_later(r.transfer);
}

void Signal_end(QX9_thread& r) {
    std::lock_guard<std::mutex> hold(r.end_lock);
    r.ended = true;
    r.end_event.notify_all();
}

// The body of the worker thread.
void Worker_run(QX9_thread& r) {
    (void)Ref_enter_receiver(&r);  // the cells made for this worker are this thread's
    g_running.fetch_add(1, std::memory_order_acq_rel);
    Ref<QX9_object> self;
    {
        Ref_transfer_guard hold;
        self = Ref<QX9_object>::Hold(Ref_link_foreign(r.worker_link));
    }
    r.running.store(true, std::memory_order_release);
    Run_body(r, self.Get());
    r.running.store(false, std::memory_order_release);
    sched_yield();
    Hand_back_all(r, self);
    r.done.store(1, std::memory_order_release);
    g_running.fetch_sub(1, std::memory_order_acq_rel);
    Signal_end(r);
}

// The native thread of one worker: detached, with a 4 MiB stack. It keeps its
// record alive until Worker_run has returned.
class TExecute_thread {
public:
    explicit TExecute_thread(Record record) : record_(std::move(record)) {}

    // Takes the object over and hands it to a new native thread, which frees it
    // at the end; false when no thread could be made.
    static bool Start(std::unique_ptr<TExecute_thread> thread);

private:
    static void* Execute(void* arg);

    Record record_;
};

void* TExecute_thread::Execute(void* arg) {
    std::unique_ptr<TExecute_thread> self(static_cast<TExecute_thread*>(arg));
    Worker_run(*self->record_);
    return nullptr;
}

bool TExecute_thread::Start(std::unique_ptr<TExecute_thread> thread) {
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0) return false;
    pthread_attr_setstacksize(&attr, static_cast<size_t>(kThread_stack_size));
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    pthread_t id;
    const int rc = pthread_create(&id, &attr, &TExecute_thread::Execute, thread.get());
    pthread_attr_destroy(&attr);
    if (rc != 0) return false;
    (void)thread.release();  // the new thread owns it now
    return true;
}

}  // namespace

bool Thread_start_native(int64_t slot, QX9_object* worker, void (*body)(QX9_object*)) {
    Record r = Thread_table_lookup(slot);
    if (!r || r->started.exchange(true, std::memory_order_acq_rel)) return false;
    {
        Ref_transfer_guard hold;
        r->worker_link = Object_move_to_worker(*r, worker, true, false);
        if (!r->worker_link) {
            r->started.store(false, std::memory_order_release);
            return false;
        }
#if KX_OWNER_CHECKS
        // Everything the worker reaches through field lists must be its own now.
        if (Ref_transfer_foreign_left_locked(r->transfer, worker) != 0) {
            std::fprintf(stderr, "Kestrel owner check: a %s starts holding objects it cannot take along\n",
                         worker->Class_name());
            std::abort();
        }
#endif
    }
    Ref_transfer_settle_home(r->transfer);
    r->body = body;
    r->has_native.store(true, std::memory_order_release);
    if (TExecute_thread::Start(std::make_unique<TExecute_thread>(r))) return true;
    // No thread: the object comes straight back to its owner, and the record
    // counts as never started, so what the owner shared goes home with the slot.
    r->has_native.store(false, std::memory_order_release);
    const void* mark = Ref_enter_receiver(r.get());  // standing in for the receiver
    std::vector<Ref_obj*> later;
    {
        Ref_transfer_guard hold;
        Object_hand_back(r->worker_link, later);
        r->worker_link = nullptr;
    }
    Release_all(later);
    Ref_transfer_release_later(r->transfer);
    (void)Ref_enter_receiver(mark);
    Ref_transfer_restore_home(r->transfer);
    r->started.store(false, std::memory_order_release);
    return false;
}

bool Thread_is_finished(int64_t slot) {
    Record r = Thread_table_lookup(slot);
    if (!r) return true;
    if (!Thread_record_finished(*r)) return false;
    // The owner polls here: what came back is settled now, not at a next use.
    if (r->has_native.load(std::memory_order_acquire)) Ref_transfer_restore_home(r->transfer);
    return true;
}

bool Thread_is_running(int64_t slot) {
    Record r = Thread_table_lookup(slot);
    return r && r->running.load(std::memory_order_acquire);
}

void Thread_set_running(int64_t slot, bool running) {
    if (Record r = Thread_table_lookup(slot)) r->running.store(running, std::memory_order_release);
}

int64_t Thread_running_count() { return g_running.load(std::memory_order_acquire); }

bool Thread_wait_end(int64_t slot) {
    Record r = Thread_table_lookup(slot);
    if (!r || !r->has_native.load(std::memory_order_acquire)) return false;
    {
        std::unique_lock<std::mutex> hold(r->end_lock);
        r->end_event.wait(hold, [&] { return r->ended; });
    }
    if (r->done.load(std::memory_order_acquire)) Ref_transfer_restore_home(r->transfer);
    return true;
}

Thread_control* Thread_control_of(int64_t slot) {
    Record r = Thread_table_lookup(slot);
    return r ? &r->control : nullptr;  // lives while the caller holds its share of the slot
}

Str Thread_error(int64_t slot) {
    Record r = Thread_table_lookup(slot);
    if (!r) return Str();
    std::lock_guard<std::mutex> hold(r->end_lock);
    return Str(r->error);
}

// ---- Sharing objects with a worker.

void Thread_share(const DynAObj<QX9_object>& objects, bool deep, int64_t slot) {
    if (Record r = Thread_table_lookup(slot)) Thread_share_objects(*r, objects, deep);
}

void Thread_take(DynAObj<QX9_object>& objects, bool wait, int64_t slot, int64_t timeout_ms) {
    objects.Clear();
    if (Record r = Thread_table_lookup(slot)) Thread_take_objects(*r, objects, wait, timeout_ms);
}

void Thread_cancel_take(int64_t slot) {
    if (Record r = Thread_table_lookup(slot)) Signal_share(*r, true);
}
