/*
 * Runs a C_Thread subclass through short scripted bodies and checks what its owner can see before,
 * during and after the run. Start moves the worker object to a new thread, so the owner's
 * references read as null until the run ends and the object comes home; the handle that Start
 * returns shares the worker's slot and is what the tests wait on. Objects shared through a handle,
 * or reached through a task's listed fields, make the same trip. Tests hold a worker in place with
 * a global gate, which the fixture closes before a test and the test opens before it waits. The
 * last tests cover stop requests, null objects kept per thread and field reflection.
 */
#include "base/threads/thread.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/resource.h>

#include <cstdio>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "base/threads/native_thread.h"
#include "runtime/exceptions.h"

namespace {

// What a test worker does in its body.
enum class Mode { kIncrement, kWait_gate, kThrow, kRestart_self, kRecurse, kStack, kTake_shared, kDispose_taken };

// Polled by waiting workers, with no timeout: a test that starts such a worker must open the gate
// before it waits for the end, or the wait does not return.
std::atomic<bool> g_gate{false};
// Counts workers destroyed on the thread that ran them. SetUp does not reset it, so the test that
// reads it clears it first.
std::atomic<int> g_destroyed_on_worker{0};

}  // namespace

KX_DECLARE(C_Test_worker)

class C_Test_worker : public C_Thread {
    KX_CLASS(C_Test_worker)
public:
    Mode mode = Mode::kIncrement;
    // Starts at 1, so a null object shows 1 too. One increment gives 2; -1 reports a cell handed
    // out twice.
    int64_t value = 1;
    bool restart_was_null = false;
    int64_t stack_size = 0;
    int64_t taken = 0;
    bool hold_after_take = false;  // keeps what it took until the gate opens
    // Set on entry to Execute. Until then it is the id of no running thread, so destroying an
    // unstarted worker or a null object is not counted as a destruction on the worker.
    std::thread::id ran_on;

    ~C_Test_worker() override {
        if (ran_on == std::this_thread::get_id()) g_destroyed_on_worker.fetch_add(1);
    }

    // Runs the chosen body before the base class's Execute. A body that throws skips the base
    // call, and the tests expect such a worker to finish and come home all the same.
    void Execute() override {
        KX_NULL_RETURN();
        ran_on = std::this_thread::get_id();
        Body();
        C_Thread::Execute();
    }

private:
    void Body() {
        switch (mode) {
            case Mode::kIncrement: ++value; break;
            case Mode::kWait_gate:
                while (!g_gate.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
                value = 99;
                break;
            // The value is written before the throw so the test can see that changes made up to
            // that point come home. Stop_raise leaves by exception, so the next case is not
            // reached.
            case Mode::kThrow: value = 5; Stop_raise("worker failed");
            // Runs on the worker itself while it is running, so this start has to be refused with
            // a null handle.
            case Mode::kRestart_self: restart_was_null = Start().Is_null(); break;
            case Mode::kRecurse: Recurse(); break;
            case Mode::kStack: Read_stack_size(); break;
            case Mode::kTake_shared: Take_and_bump(); break;
            case Mode::kDispose_taken: Take_and_dispose(); break;
        }
    }
    // Has no end condition of its own: the recursion ends when the nested guarded calls pass 128
    // levels and TooDeepRecursionException is raised.
    void Recurse() {
        Guarded_proc([&] { Recurse(); });
    }
    void Read_stack_size() {
        pthread_attr_t attr;
        size_t size = 0;
        // Asks for the attributes of the running thread, which must be destroyed after use. If the
        // call fails, size stays 0 and the test's lower bound reports it.
        if (pthread_getattr_np(pthread_self(), &attr) == 0) {
            pthread_attr_getstacksize(&attr, &size);
            pthread_attr_destroy(&attr);
        }
        stack_size = static_cast<int64_t>(size);
    }
    void Take_and_bump();
    void Take_and_dispose();
};

KX_DEFINE(C_Test_worker)

namespace {
// Raised as the last step of the box's destructor, after its delay, so true means that the release
// has run through and has not merely begun.
std::atomic<bool> g_slow_box_gone{false};
}

KX_DECLARE(C_Slow_box)

// A shared value whose release takes a while.
class C_Slow_box : public C_Int_value {
    KX_CLASS(C_Slow_box)
public:
    ~C_Slow_box() override {
        // Null objects are of this class too. Destroying one must neither sleep nor raise the
        // flag, or the box would be reported gone while it still exists.
        if (Is_null_object()) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        g_slow_box_gone = true;
    }
};

KX_DEFINE(C_Slow_box)

void C_Test_worker::Take_and_bump() {
    // The array holds the taken objects until this method returns, so while the gate keeps it in
    // the loop at the end, the owner still sees its references as null.
    DynAObj<QX9_object> got;
    // Waits until the owner shares something or lets go of its handle. In the second case the
    // array stays empty and taken becomes 0.
    Take_objects(got, true);
    taken = got.Count();
    for (const auto& o : got) {
        Ref<C_Int_value> box = Ref_cast<C_Int_value>(o);
        // The visible mark of one visit: a box that left home with 1 returns with 11, and one
        // handled twice would return with 21.
        box->Value += 10;
    }
    while (hold_after_take && !g_gate.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// Disposes what it took, then makes a few objects so that a cell returned to
// this thread's pool twice would be handed out twice.
void C_Test_worker::Take_and_dispose() {
    DynAObj<QX9_object> got;
    Take_objects(got, true);
    taken = got.Count();
    // Destroys the object although references to it remain, both in this array and possibly at
    // home. Those must read as null afterwards.
    for (const auto& o : got) Ref_dispose_now(o);
    Ref<C_Int_value> a = Make<C_Int_value>();
    Ref<C_Int_value> b = Make<C_Int_value>();
    // Both objects are alive here, so their cells must differ. An equal pair means that a disposed
    // object's cell went into the pool twice.
    if (a->Primary_ref() == b->Primary_ref() || a->Weak_ref() == b->Weak_ref()) value = -1;
}

class Threads : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        C_Thread::Class_init();
        C_Int_value::Class_init();
        C_Str_value::Class_init();
        C_Test_worker::Class_init();
        C_Slow_box::Class_init();
    }
    void SetUp() override {
        g_gate = false;
        // Taken before the test creates anything. TearDown runs after the test's local variables
        // are gone, so a reference still held then, for instance in a global, makes the two counts
        // differ.
        links_before_ = Ref_link_count();
    }
    void TearDown() override { EXPECT_EQ(Ref_link_count(), links_before_) << "a moved object never came home"; }

    static Ref<C_Test_worker> Worker(Mode mode) {
        Ref<C_Test_worker> w = Make<C_Test_worker>();
        w->mode = mode;
        return w;
    }
    // A failed assertion here returns from this helper only; the calling test carries on.
    static void Wait(const Ref<C_Thread>& h) {
        DynAObj<C_Thread> one;
        one.Append(h);
        ASSERT_TRUE(C_Thread::Wait_all(one));
    }
    // Has no timeout, and a worker that has already finished never satisfies it. Use it with
    // bodies that are sure to block, such as one waiting at the gate or for a share.
    static void Wait_running(const Ref<C_Thread>& h) {
        while (!h->Is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

    int64_t links_before_ = 0;
};

TEST_F(Threads, Owner_reads_null_while_the_worker_runs_and_its_values_after) {
    Ref<C_Test_worker> w = Worker(Mode::kWait_gate);
    Weak<C_Test_worker> weak = w;
    // Read before the start, since w reaches the null object while the worker is away. Finding the
    // same serial later shows that this very object came back.
    const int32_t serial = w->Serial();
    Ref<C_Thread> h = w->Start();
    ASSERT_FALSE(h.Is_null());
    EXPECT_TRUE(h->Is_handle());
    EXPECT_TRUE(w.Is_null());
    EXPECT_TRUE(weak.Is_null());
    EXPECT_EQ(w->value, 1) << "the null object's default";
    EXPECT_FALSE(h->Is_finished());
    Wait_running(h);
    EXPECT_EQ(C_Thread::Running_count(), 1);
    g_gate = true;
    Wait(h);
    EXPECT_TRUE(h->Is_finished());
    EXPECT_FALSE(h->Is_running());
    ASSERT_FALSE(w.Is_null());
    EXPECT_EQ(w->Serial(), serial);
    EXPECT_EQ(w->value, 99);
    EXPECT_EQ(weak->value, 99);
    EXPECT_EQ(C_Thread::Running_count(), 0);
}

// A worker is good for one run. Start is refused on the handle, from inside the running body, and
// again once the worker has finished and is home.
TEST_F(Threads, Start_answers_null_on_a_handle_a_running_worker_and_a_second_start) {
    Ref<C_Test_worker> w = Worker(Mode::kRestart_self);
    Ref<C_Thread> h = w->Start();
    EXPECT_TRUE(h->Start().Is_null());
    Wait(h);
    EXPECT_TRUE(w->restart_was_null);
    EXPECT_TRUE(w->Start().Is_null());
    EXPECT_FALSE(w.Is_null()) << "a refused start leaves the object here";
}

TEST_F(Threads, Wait_all_on_none_and_on_two_workers) {
    // With nothing to wait for the answer is false, so a caller cannot take an empty list for
    // finished work.
    EXPECT_FALSE(C_Thread::Wait_all(DynAObj<C_Thread>()));
    Ref<C_Test_worker> a = Worker(Mode::kIncrement);
    Ref<C_Test_worker> b = Worker(Mode::kIncrement);
    DynAObj<C_Thread> handles;
    handles.Append(a->Start());
    handles.Append(b->Start());
    handles.Append(Ref<C_Thread>());  // no slot: skipped
    EXPECT_TRUE(C_Thread::Wait_all(handles));
    EXPECT_TRUE(handles[0]->Is_finished());
    EXPECT_TRUE(handles[1]->Is_finished());
    // Both workers start at 1 and add 1, so the sum is 2 + 2.
    EXPECT_EQ(a->value + b->value, 4);
}

TEST_F(Threads, A_body_that_throws_still_finishes_and_hands_back) {
    Ref<C_Test_worker> w = Worker(Mode::kThrow);
    Ref<C_Thread> h = w->Start();
    Wait(h);
    EXPECT_TRUE(h->Is_finished());
    EXPECT_FALSE(h->Is_running());
    ASSERT_FALSE(w.Is_null());
    EXPECT_EQ(w->value, 5);
    EXPECT_EQ(h->Error_text(), "Stop_exception: worker failed");
}

TEST_F(Threads, Too_deep_recursion_stops_at_the_body_and_the_worker_ends_normally) {
    Ref<C_Test_worker> w = Worker(Mode::kRecurse);
    Ref<C_Thread> h = w->Start();
    Wait(h);
    EXPECT_TRUE(h->Is_finished());
    EXPECT_FALSE(w.Is_null());
    EXPECT_EQ(h->Error_text(), "TooDeepRecursionException: calls nested more than 128 deep");
}

TEST_F(Threads, Worker_stack_is_4_MiB) {
    Ref<C_Test_worker> w = Worker(Mode::kStack);
    Wait(w->Start());
    // glibc may hand out a cached stack of a finished thread that is somewhat
    // larger than asked for (a default 8 MiB one), never a smaller one.
    EXPECT_GE(w->stack_size, kThread_stack_size);
    // Four times 4 MiB is 16 MiB, which lets a reused 8 MiB stack pass.
    EXPECT_LE(w->stack_size, 4 * kThread_stack_size);
}

TEST_F(Threads, Freed_slots_are_reused_and_a_worker_frees_its_slot) {
    // A new slot starts with one reference, so the extra one makes 2 and two releases bring it to
    // 0. The next request then gets the same number again.
    const int64_t s = Thread_slot_new();
    Thread_slot_ref(s);
    EXPECT_EQ(Thread_slot_count(s), 2);
    Thread_slot_release(s);
    Thread_slot_release(s);
    EXPECT_EQ(Thread_slot_count(s), 0);
    EXPECT_EQ(Thread_slot_new(), s);
    Thread_slot_release(s);

    int64_t slot = 0;
    {
        Ref<C_Test_worker> w = Worker(Mode::kIncrement);
        slot = w->Slot();
        Ref<C_Thread> h = w->Start();
        EXPECT_EQ(h->Slot(), slot);
        // One reference belongs to the worker and one to the handle. Both go at the end of this
        // block, which is what frees the slot.
        EXPECT_EQ(Thread_slot_count(slot), 2);
        Wait(h);
    }
    EXPECT_EQ(Thread_slot_count(slot), 0);
    {
        Ref<C_Test_worker> never_started = Worker(Mode::kIncrement);
        // A worker has its slot from construction, not from Start, and here it receives the one
        // just freed.
        EXPECT_EQ(never_started->Slot(), slot);
    }
    EXPECT_EQ(Thread_slot_count(slot), 0) << "an unstarted worker gives its slot back";
}

TEST_F(Threads, A_worker_its_owner_let_go_of_is_disposed_on_the_worker) {
    g_destroyed_on_worker = 0;
    Ref<C_Test_worker> w = Worker(Mode::kWait_gate);
    Weak<C_Test_worker> weak = w;
    Ref<C_Thread> h = w->Start();
    // Drops the owner's last strong reference while the object is away. The weak one does not keep
    // it alive, so there is no home to return to and the worker thread destroys it.
    w = Ref<C_Test_worker>();
    g_gate = true;
    Wait(h);
    EXPECT_TRUE(h->Is_finished());
    EXPECT_EQ(g_destroyed_on_worker.load(), 1);
    EXPECT_TRUE(weak.Is_null());
}

TEST_F(Threads, Shared_objects_move_to_the_worker_and_come_back) {
    Ref<C_Int_value> box = Make<C_Int_value>();
    box->Value = 1;
    Ref<C_Test_worker> w = Worker(Mode::kTake_shared);
    w->hold_after_take = true;  // else the box may be back before the owner looks
    Ref<C_Thread> h = w->Start();
    // The worker's take waits for this share.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    DynAObj<QX9_object> share;
    share.Append(Ref<C_Int_value>());  // a null object: not moved
    share.Append(box);
    share.Append(box);                 // twice: moved once
    h->Share_objects(share, true);
    EXPECT_TRUE(box.Is_null());
    g_gate = true;
    Wait(h);
    // Of three entries one arrives: the null is skipped and the repeated box moves once. The value
    // 11 below, not 21, confirms it.
    EXPECT_EQ(w->taken, 1);
    ASSERT_FALSE(box.Is_null());
    EXPECT_EQ(box->Value, 11);
    // Shared after the end: nothing moves any more.
    h->Share_objects(share, false);
    EXPECT_FALSE(box.Is_null());
}

TEST_F(Threads, Objects_shared_before_the_start_are_taken_at_once) {
    Ref<C_Int_value> box = Make<C_Int_value>();
    Ref<C_Test_worker> w = Worker(Mode::kTake_shared);
    // A second handle built by hand on the worker's slot, so that objects can be shared before
    // Start has returned one.
    Ref<C_Thread> h = Make<C_Thread>(w->Slot(), true);
    // The constructor does not count the handle on the slot, but its release does give a reference
    // back. Without this line the slot would be released once too often.
    Thread_slot_ref(w->Slot());
    DynAObj<QX9_object> share;
    share.Append(box);
    h->Share_objects(share, false);
    Ref<C_Thread> started = w->Start();
    Wait(started);
    EXPECT_EQ(w->taken, 1);
    EXPECT_EQ(box->Value, 10);
}

TEST_F(Threads, Releasing_the_handle_cancels_a_waiting_take) {
    Ref<C_Test_worker> w = Worker(Mode::kTake_shared);
    // Kept as a number because the handle, the usual way to wait for the end, is about to be
    // dropped.
    const int64_t slot = w->Slot();
    Ref<C_Thread> h = w->Start();
    Wait_running(h);
    h = Ref<C_Thread>();
    Thread_slot_ref(slot);  // keep the record to wait on it
    EXPECT_TRUE(Thread_wait_end(slot));
    Thread_slot_release(slot);
    // The worker ended with nothing taken: the cancelled wait returned an empty list.
    EXPECT_EQ(w->taken, 0);
}

TEST_F(Threads, An_object_disposed_on_the_worker_stays_gone_at_home) {
    Ref<C_Int_value> box = Make<C_Int_value>();
    Weak<C_Int_value> weak = box;
    DynAObj<QX9_object> share;
    share.Append(box);
    // In the first pass the owner's variable still refers to the object when the worker disposes
    // it. In the second it is already empty, so the weak reference carries the check.
    for (const bool owner_keeps_it : {true, false}) {
        Ref<C_Test_worker> w = Worker(Mode::kDispose_taken);
        Ref<C_Thread> h = Make<C_Thread>(w->Slot(), true);
        Thread_slot_ref(w->Slot());
        h->Share_objects(share, false);
        if (!owner_keeps_it) box = Ref<C_Int_value>();
        Wait(w->Start());
        EXPECT_EQ(w->taken, 1);
        EXPECT_EQ(w->value, 1) << "a cell was handed out twice";
        EXPECT_TRUE(box.Is_null());
        EXPECT_TRUE(weak.Is_null());
        // A fresh object replaces the disposed one, both here and in the share list, so that the
        // next pass again has something to move.
        box = Make<C_Int_value>();
        weak = box;
        share.Set(0, box);
    }
}

// The worker object may be read at home as soon as it is back, so whatever the
// worker still lets go of must be released before that.
TEST_F(Threads, Objects_the_owner_let_go_of_are_released_before_the_worker_comes_home) {
    g_slow_box_gone = false;
    Ref<C_Slow_box> box = Make<C_Slow_box>();
    Ref<C_Test_worker> w = Worker(Mode::kTake_shared);
    w->hold_after_take = true;
    Ref<C_Thread> h = Make<C_Thread>(w->Slot(), true);
    Thread_slot_ref(w->Slot());
    DynAObj<QX9_object> share;
    share.Append(box);
    h->Share_objects(share, false);
    // This and the next line drop the owner's references before the start, so the worker's release
    // is the one that destroys the box.
    share.Clear();
    box = Ref<C_Slow_box>();
    Ref<C_Thread> started = w->Start();
    g_gate = true;
    while (w.Is_null()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // The loop above ends at the first moment the worker can be read at home. The box takes 100 ms
    // to go, so a return ahead of its release would find the flag still down.
    EXPECT_TRUE(g_slow_box_gone.load());
    Wait(started);
    EXPECT_EQ(w->taken, 1);
}

namespace {

// Address space just above what the process uses now: a 4 MiB thread stack no
// longer fits, small allocations still do.
void Limit_address_space() {
    long pages = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        // The first number in statm is the total program size in pages. With 10000 pages of 4096
        // bytes the limit becomes 40960000 + 1048576 = 42008576 bytes.
        if (std::fscanf(f, "%ld", &pages) != 1) pages = 0;
        std::fclose(f);
    }
    const rlim_t size = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + (1u << 20);
    // Sets the soft and the hard limit alike, so an unprivileged process cannot raise it again.
    // Call this only in a process that is about to exit.
    rlimit lim{size, size};
    setrlimit(RLIMIT_AS, &lim);
}

// Exits 0 when a start without a thread leaves everything at home.
void Start_without_a_thread() {
    Ref<C_Int_value> box = Make<C_Int_value>();
    Ref<C_Test_worker> w = Make<C_Test_worker>();
    w->mode = Mode::kTake_shared;
    const int64_t slot = w->Slot();
    Ref<C_Thread> h = Make<C_Thread>(slot, true);
    Thread_slot_ref(slot);
    DynAObj<QX9_object> share;
    share.Append(box);
    h->Share_objects(share, false);
    // Comes last before the start, so that the objects and the share above are made without the
    // limit.
    Limit_address_space();
    const bool started = !w->Start().Is_null();
    // Both holders of the slot go before the count is read. It reaches 0 only if the failed start
    // kept no reference of its own.
    h = Ref<C_Thread>();
    w = Ref<C_Test_worker>();
    // Leaves without running static destructors or test teardown in the restricted process. The
    // exit code is 0 only if the start was refused, the box is still here and the slot is free.
    std::_Exit(!started && !box.Is_null() && Thread_slot_count(slot) == 0 ? 0 : 1);
}

}  // namespace

TEST_F(Threads, A_start_without_a_thread_leaves_the_shared_objects_at_home) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitizer's shadow memory does not fit under an address-space limit";
#endif
    // This style runs the test program anew for the child instead of continuing in a bare fork,
    // which suits a process that has had threads. The address-space limit stays in the child.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(Start_without_a_thread(), ::testing::ExitedWithCode(0), "");
}

// ---- Object graphs, the control channel and per-thread null objects.

KX_DECLARE(C_Panel)
KX_DECLARE(C_Copy_task)

// What a copy task's owner holds: the task keeps a handle on it.
class C_Panel : public QX9_object {
    KX_CLASS(C_Panel)
public:
    int64_t Files = 0;
    Ref<C_Int_value> Box;
    // The order listed here gives the reflection indexes: Files is 0 and Box is 1. Moving a field
    // changes what the reflection test finds.
    KX_FIELDS(QX9_object, Files, Box)
};

class C_Copy_task : public C_Thread {
    KX_CLASS(C_Copy_task)
public:
    int64_t Cancel = 0;  // the field an owner must not write while the task runs
    int64_t Rounds = 0;
    int64_t Steps = 0;
    bool Saw_default_cancel = false;
    Ref<C_Panel> Panel;
    Ref<C_Panel> Home_panel;
    DynAStr Lines;
    DynAObj<C_Int_value> Boxes;
    // Six fields count for reflection, the stays-home one included, which puts Boxes at index 5.
    // Steps and Saw_default_cancel are not listed and so not counted.
    KX_FIELDS(C_Thread, Cancel, Rounds, Panel, KX_STAYS_HOME(Home_panel), Lines, Boxes)

    void Execute() override {
        KX_NULL_RETURN();
        // Another thread's write through a null handle never shows here.
        Saw_default_cancel = Ref<C_Copy_task>()->Cancel == 0 && Home_panel.Is_null();
        // Copies handles over and over to put the reference counts under load while the owner
        // copies its own handles to the same panel. With 20000 rounds, Files and the box's Value
        // both end at 20000.
        for (int64_t i = 0; i < Rounds; ++i) {
            Ref<C_Panel> copy = Panel;  // counted on this thread's cells only
            copy->Files += 1;
            Ref<C_Int_value> box = copy->Box;
            box->Value += 1;
        }
        Lines.Append("from the worker");
        for (const auto& b : Boxes) b->Value += 100;
        // Leaves only on a stop request, so an owner must send one before it waits for the end.
        while (!Stop_requested()) {
            ++Steps;
            // Published after Steps is raised, so the owner may read a number one behind Steps,
            // but not one ahead.
            Progress_set(0, Steps);
            std::this_thread::sleep_for(std::chrono::microseconds(50));
        }
        C_Thread::Execute();
    }
};

KX_DEFINE(C_Panel)
KX_DEFINE(C_Copy_task)

TEST_F(Threads, A_task_takes_its_object_graph_and_brings_it_back) {
    C_Panel::Class_init();
    C_Copy_task::Class_init();
    Ref<C_Panel> panel = Make<C_Panel>();
    panel->Box = Make<C_Int_value>();
    Ref<C_Panel> stays = Make<C_Panel>();
    Ref<C_Int_value> extra = Make<C_Int_value>();
    DynAStr lines;
    lines.Append("from the owner");
    Ref<C_Copy_task> task = Make<C_Copy_task>();
    task->Rounds = 20000;
    task->Panel = panel;
    task->Home_panel = stays;
    task->Lines = lines;  // shared here; the task gets its own copy
    task->Boxes.Append(extra);
    Ref<C_Thread> h = task->Start();
    ASSERT_FALSE(h.Is_null());
    // The owner keeps copying its handles while the task copies the same objects.
    for (int i = 0; i < 20000; ++i) {
        Ref<C_Panel> copy = panel;
        EXPECT_TRUE(copy.Is_null()) << "the panel is away with the task";
        Ref<C_Panel> here = stays;
        EXPECT_FALSE(here.Is_null()) << "a stays-home field leaves its object here";
    }
    task->Cancel = 1;  // lands in this thread's null object, never in the task
    while (h->Progress(0) == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Progress first moves after the rounds are done, so the wait above makes sure that at least
    // one step was taken. An earlier stop could leave progress at 0 and fail the check below.
    h->Request_stop();
    Wait(h);
    EXPECT_TRUE(h->Is_finished());
    ASSERT_FALSE(task.Is_null());
    EXPECT_TRUE(task->Saw_default_cancel);
    EXPECT_EQ(task->Cancel, 0);
    EXPECT_EQ(panel->Files, 20000);
    EXPECT_EQ(panel->Box->Value, 20000);
    EXPECT_EQ(extra->Value, 100);
    EXPECT_EQ(task->Home_panel.Get(), stays.Get());
    EXPECT_EQ(lines.Count(), 1) << "the owner's array is not the task's";
    EXPECT_EQ(task->Lines.Count(), 2);
    EXPECT_GE(h->Progress(0), 1);
    // Counts are whole again on this thread.
    EXPECT_EQ(panel.Cell()->Count(), 4);       // this variable and the task's field
    // A strong reference counts as 2 here: two holders of the panel give 4, the single holder of
    // the box gives 2.
    EXPECT_EQ(panel->Box.Cell()->Count(), 2);  // the panel's field only
    task = Ref<C_Copy_task>();
    // Letting go of the task destroys its Panel field as well, which takes the count from 4 to 2.
    EXPECT_EQ(panel.Cell()->Count(), 2);
    Ref_init(h);
    EXPECT_EQ(Ref<C_Copy_task>()->Cancel, 1) << "within a thread, a null write is read back";
    // The null object outlives this test on this thread, so the write is undone for whatever reads
    // it next.
    Ref<C_Copy_task>()->Cancel = 0;
}

TEST_F(Threads, A_stop_request_is_seen_within_a_step) {
    C_Copy_task::Class_init();
    Ref<C_Copy_task> task = Make<C_Copy_task>();
    Ref<C_Thread> h = task->Start();
    while (h->Progress(0) < 1) std::this_thread::sleep_for(std::chrono::microseconds(100));
    EXPECT_FALSE(h->Stop_requested());
    // The task's loop looks at stop requests alone, so it keeps stepping with this flag set.
    h->Request_pause(true);
    EXPECT_TRUE(h->Pause_requested());
    h->Request_stop();
    const int64_t at_stop = h->Progress(0);
    Wait(h);
    // At the stop, progress may read 5 while the worker has passed its check and is raising Steps
    // to 6. It sees the request on the next check, so one step over is the most allowed.
    EXPECT_LE(task->Steps, at_stop + 1);
    EXPECT_EQ(h->Progress(7), 0) << "out of range";
    EXPECT_FALSE(Ref<C_Thread>()->Stop_requested());
}

TEST_F(Threads, Null_objects_are_per_thread) {
    Ref<C_Int_value>()->Value = 5;
    int64_t seen = -1;
    const C_Int_value* there = nullptr;
    std::thread t([&] {
        seen = Ref<C_Int_value>()->Value;
        Ref<C_Int_value>()->Value = 9;
        // Used for its address only, since the object belongs to a thread that has ended by the
        // time of the comparison. Both null objects existed at once, so their addresses must
        // differ.
        there = C_Int_value::Null_object();
    });
    t.join();
    EXPECT_EQ(seen, 0);
    EXPECT_EQ(Ref<C_Int_value>()->Value, 5);
    EXPECT_NE(there, C_Int_value::Null_object());
    Ref<C_Int_value>()->Value = 0;
}

TEST_F(Threads, First_use_of_a_null_object_from_many_threads) {
    std::vector<std::thread> threads;
    std::atomic<int> fine{0};
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&] {
            // Results are gathered in an atomic and checked after the joins, which keeps the
            // assertion on the test's own thread.
            if (Ref<C_Str_value>().Is_null() && C_Str_value::Null_object()->Value == "") fine.fetch_add(1);
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(fine.load(), 8);
}

TEST_F(Threads, Field_reflection_from_the_field_list) {
    Ref<C_Panel> p = Make<C_Panel>();
    EXPECT_EQ(p->Field_count(), 2);
    EXPECT_EQ(p->Field_name(1), "Box");
    // Asked for item 0, the integer field answers 0 and the object reference answers 3.
    EXPECT_EQ(p->Field_info(0, 0), 0);
    EXPECT_EQ(p->Field_info(1, 0), 3);
    Ref<C_Int_value> b = Make<C_Int_value>();
    EXPECT_TRUE(p->Field_set_ref(1, b.Cell(), 0));
    EXPECT_EQ(p->Box.Get(), b.Get());
    EXPECT_EQ(p->Field_get_ref(1, 0), b.Cell());
    // The panel has two fields, so index 5 is refused with false instead of being written.
    EXPECT_FALSE(p->Field_set_ref(5, b.Cell(), 0));
    Ref<C_Copy_task> t = Make<C_Copy_task>();
    EXPECT_EQ(t->Field_count(), 6);
    t->Boxes.Append(b);
    EXPECT_EQ(t->Field_info(5, 1), 1);
    EXPECT_EQ(t->Field_info(5, 4), 1);
    // For an array field the last argument picks the element, here the first and only one.
    EXPECT_EQ(t->Field_get_ref(5, 0), b.Cell());
}
