#include "runtime/object.h"

#include <pthread.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "runtime/exceptions.h"
#include "runtime/str.h"

namespace {

// Cells freed on a thread join that thread's pool; the pool's cells are freed
// when the thread ends.
struct Cell_pool {
    Ref_obj* head = nullptr;
    int64_t size = 0;
    ~Cell_pool() {
        while (head) {
            Ref_obj* n = head->x.next_free;
            delete head;
            head = n;
        }
    }
};
thread_local Cell_pool t_pool;
thread_local int32_t t_serial = 0;

#if KX_OWNER_CHECKS
thread_local char t_anchor;
thread_local const void* t_mark = nullptr;
#endif

void Pool_put(Ref_obj* c) noexcept {
    c->target = nullptr;
    c->flags = Ref_obj::kFree;
    c->holders = 0;
    c->x.next_free = t_pool.head;
    t_pool.head = c;
    ++t_pool.size;
}

// Lives to the very end of the process (handlers may be asked after static
// destruction has begun), so it is never destroyed.
std::vector<QX9_handler*>& Handlers() {
    static auto* h = new std::vector<QX9_handler*>();
    return *h;
}

// ---- Null objects, one per class and thread.

std::atomic<int32_t> g_null_classes{0};

// Null objects made after this thread's table was torn down (a release at the
// very end of a thread) are kept here for the rest of the process.
std::mutex& Late_nulls_lock() {
    static auto* m = new std::mutex();
    return *m;
}
std::vector<QX9_object*>& Late_nulls() {
    static auto* v = new std::vector<QX9_object*>();
    return *v;
}

struct Thread_nulls {
    std::vector<QX9_object*> by_class;  // index - 1 of the class's null cell
    std::vector<QX9_object*> made;      // in the order made, freed last first
    bool gone = false;
    ~Thread_nulls() {
        gone = true;
        // Their fields may hold further objects (a write through a null handle),
        // whose release reads null objects again: those go to the late list.
        for (size_t i = made.size(); i-- > 0;) {
            QX9_object* o = made[i];
            made[i] = nullptr;
            try {
                delete o;
            } catch (...) {  // a destructor that throws: nothing to do at thread end
            }
        }
    }
};
thread_local Thread_nulls t_nulls;

int32_t Null_class_index(Ref_null_cell* cell) {
    std::atomic_ref<int32_t> idx(cell->index);
    int32_t i = idx.load(std::memory_order_acquire);
    if (i != 0) return i;
    const int32_t mine = g_null_classes.fetch_add(1, std::memory_order_relaxed) + 1;
    int32_t expected = 0;
    if (idx.compare_exchange_strong(expected, mine, std::memory_order_acq_rel)) return mine;
    return expected;  // another thread numbered the class first
}

// This thread's null object of the class, made on first use. Only this thread
// reads its table, so nothing is locked but the numbering of a new class.
QX9_object* Thread_null(Ref_null_cell* cell) {
    const auto i = static_cast<size_t>(Null_class_index(cell));
    Thread_nulls& t = t_nulls;
    if (!t.gone && i < t.by_class.size() && t.by_class[i]) return t.by_class[i];
    QX9_object* o = cell->factory();  // its field setup may make further null objects
    if (t.gone) {
        std::lock_guard<std::mutex> hold(Late_nulls_lock());
        Late_nulls().push_back(o);
        return o;
    }
    if (t.by_class.size() <= i) t.by_class.resize(i + 1, nullptr);
    if (t.by_class[i]) {  // made by the setup of another class's null object meanwhile
        delete o;
        return t.by_class[i];
    }
    t.by_class[i] = o;
    t.made.push_back(o);
    return o;
}

}  // namespace

#if KX_OWNER_CHECKS
const void* Ref_thread_mark() noexcept { return t_mark ? t_mark : &t_anchor; }

void Ref_check_failed(const Ref_obj* c, const char* what) noexcept {
    // An object's cells were counted on a thread that does not own them: a
    // handle crossed threads outside Start/Share_objects/Take_objects, or a
    // field of a worker is missing from its class's field list (KX_FIELDS).
    std::fprintf(stderr, "Kestrel owner check: reference cell %p %s (target %s, count %d)\n",
                 static_cast<const void*>(c), what,
                 c->target && !(c->flags & Ref_obj::kFree) ? c->target->Class_name() : "-", c->holders);
    std::fflush(stderr);
    std::abort();
}
#endif

const void* Ref_enter_receiver(const void* mark) {
#if KX_OWNER_CHECKS
    const void* before = t_mark;
    t_mark = mark;
    return before;
#else
    (void)mark;
    return nullptr;
#endif
}

Ref_obj* Ref_alloc(QX9_object* target, uint8_t flags) {
    Ref_obj* c = t_pool.head;
    if (c) {
        t_pool.head = c->x.next_free;
        --t_pool.size;
    } else {
        c = new Ref_obj();
    }
    c->target = target;
    c->flags = flags;
    c->holders = 0;
    c->x.next_free = nullptr;
    Ref_claim(c);
    return c;
}

int64_t Ref_pool_size() { return t_pool.size; }

QX9_object* Away_target(Ref_obj* cell);
void Away_zero(Ref_obj* cell) noexcept;

QX9_object* Ref_materialize(Ref_obj* cell) {
    const uint8_t f = cell->flags;
    if (f & Ref_obj::kAway) return Away_target(cell);
    if (f & Ref_obj::kImmortal) return Thread_null(static_cast<Ref_null_cell*>(cell));
    if (f & Ref_obj::kRetired) return Thread_null(static_cast<Ref_null_cell*>(cell->x.null_cell));
    return QX9_object_null();
}

void Ref_obj::Add_ref() noexcept { Ref_hold(this); }

void Ref_obj::Release() noexcept {
    if ((flags & kImmortal) || holders == 0) return;
    if (--holders == 0 && !(flags & kAttached) && !(flags & kAway)) Ref_cell_zero(this);
}

void Ref_obj::Release_destroy() noexcept {
    if (holders > 0) Ref_release(this);
}

QX9_object* Null_object_init(Ref_obj* null_cell) { return Ref_materialize(null_cell); }

// ---- Reflection through the field list.

namespace {

// Finds field `index` and notes what is asked about it while the walk shows
// it (an array's view exists only during its visit).
class Field_finder final : public Field_walker {
public:
    Field_finder(int32_t index, int64_t element) : want_(index), element_(element) {}
    void Handle(const char* name, Ref_obj*& cell, bool) override {
        if (!Hit(name)) return;
        objects = true;
        count = 1;
        if (element_ == 0) slot = &cell;
    }
    void Array_field(const char* name, Array& array, bool) override {
        if (!Hit(name)) return;
        is_array = true;
        objects = array.Holds_objects();
        count = array.Count();
        if (objects) slot = array.Cell_slot(element_);
    }
    void Plain(const char* name) override {
        if (Hit(name)) count = 1;
    }

    const char* name = nullptr;
    Ref_obj** slot = nullptr;  // the element's cell slot, when it holds objects
    bool is_array = false;
    bool objects = false;
    int64_t count = 0;

private:
    bool Hit(const char* n) {
        if (at_++ != want_) return false;
        name = n;
        return true;
    }
    int32_t want_;
    int64_t element_;
    int32_t at_ = 0;
};

}  // namespace

void QX9_object::Walk_fields(Field_walker&) {}

Str QX9_object::Field_name(int32_t index) const {
    Field_finder f(index, 0);
    const_cast<QX9_object*>(this)->Walk_fields(f);
    return f.name ? Str(f.name) : Str();
}

int64_t QX9_object::Field_info(int32_t index, int32_t question) const {
    Field_finder f(index, 0);
    const_cast<QX9_object*>(this)->Walk_fields(f);
    switch (question) {
        case 0: return f.objects ? 3 : 0;
        case 1: return f.is_array ? 1 : 0;
        case 4: return f.count;
        default: return 0;
    }
}

Ref_obj* QX9_object::Field_get_ref(int32_t index, int64_t element) const {
    Field_finder f(index, element);
    const_cast<QX9_object*>(this)->Walk_fields(f);
    return f.slot ? *f.slot : &QX9_object_null_cell;
}

bool QX9_object::Field_set_ref(int32_t index, Ref_obj* ref, int64_t element) {
    Field_finder f(index, element);
    Walk_fields(f);
    if (!f.slot) return false;
    Ref_hold(ref);
    Ref_obj* old = *f.slot;
    *f.slot = ref;
    Ref_release(old);
    return true;
}

// ---- Cells and disposal.

void Ref_cell_zero(Ref_obj* c) noexcept {
    if (c->flags & Ref_obj::kAway) {
        Away_zero(c);
        return;
    }
    if (c->flags & Ref_obj::kSelf_hold) return;  // odd count: never reaches zero
    if (c->flags & Ref_obj::kAttached) {
        // Only the strong cell of a live object gets here (the weak one carries
        // the self-hold bit while the object lives).
        if (c->flags & Ref_obj::kPrimary) c->target->Dispose();
        return;
    }
    Pool_put(c);
}

QX9_object::QX9_object() : serial_(++t_serial) {
    primary_ = Ref_alloc(this, Ref_obj::kPrimary | Ref_obj::kAttached);
    weak_ = Ref_alloc(this, Ref_obj::kAttached | Ref_obj::kSelf_hold);
}

QX9_object::~QX9_object() = default;

void QX9_object::Become_null(Ref_obj* null_cell) noexcept {
    null_flag_ = 1;
    // The null object is reached through the immortal class cell only.
    Pool_put(primary_);
    Pool_put(weak_);
    primary_ = null_cell;
    weak_ = null_cell;
}

// A cell whose object is gone reads its class's null object, on whichever
// thread reads it: no cell keeps a pointer to one thread's null object.
static void Cell_retire(Ref_obj* c, Ref_obj* null_cell) noexcept {
    c->target = nullptr;
    c->flags = Ref_obj::kRetired;
    c->x.null_cell = null_cell;
}

void QX9_object::Dispose() noexcept {
    if (null_flag_ || disposing_) return;
    disposing_ = true;
    // A destructor cannot throw: a failure while the object lets go of what it
    // holds is recorded and dropped, so the release chain goes on.
    try {
        Release_fields();
    } catch (const std::exception& e) {
        Error_log_add(e);
    } catch (...) {
        Error_log_add_line("Exception", "unknown exception while releasing an object");
    }
    Ref_obj* null_cell = Null_ref();
    Ref_obj* p = primary_;
    Ref_obj* w = weak_;
    Cell_retire(p, null_cell);
    Cell_retire(w, null_cell);
    primary_ = nullptr;
    weak_ = nullptr;
    // Held across the delete, so a member that held this very object cannot
    // return the cells to the pool underneath us.
    ++p->holders;
    ++w->holders;
    try {
        delete this;  // member handles let go here and may dispose further objects
    } catch (...) {
        Error_log_add_line("Exception", "unknown exception while freeing an object");
    }
    if (--w->holders == 0) Pool_put(w);
    if (--p->holders == 0) Pool_put(p);
}

// The root class's null object: an instance of QX9_object itself.
namespace {
class Noneclass_QX9_object final : public QX9_object {};
QX9_object* Make_root_null() {
    auto* o = new Noneclass_QX9_object();
    o->Become_null(&QX9_object_null_cell);
    return o;
}
}  // namespace
constinit Ref_null_cell QX9_object_null_cell{&Make_root_null};

QX9_object* QX9_object_null() { return Thread_null(&QX9_object_null_cell); }

void Handler_list_add(QX9_handler* handler) { Handlers().push_back(handler); }
int Handler_list_count() { return static_cast<int>(Handlers().size()); }
QX9_handler* Handler_list_get(int index) {
    if (index < 0 || index >= Handler_list_count()) return nullptr;
    return Handlers()[static_cast<size_t>(index)];
}

void Runtime_init() { (void)QX9_object_null(); }

// ---- What the transfer (object_transfer.cpp) shares of the cells.

namespace kx_cells {
void Pool_put(Ref_obj* c) noexcept { ::Pool_put(c); }
QX9_object* Thread_null(Ref_null_cell* cell) { return ::Thread_null(cell); }
void Cell_retire(Ref_obj* c, Ref_obj* null_cell) noexcept { ::Cell_retire(c, null_cell); }
}  // namespace kx_cells
