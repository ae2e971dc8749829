#include "runtime/object.h"

#include <mutex>
#include <vector>

#include "runtime/exceptions.h"

namespace {

// Cells freed on a thread join that thread's pool; the pool's cells are freed
// when the thread ends.
struct Cell_pool {
    Ref_obj* head = nullptr;
    int64_t size = 0;
    ~Cell_pool() {
        while (head) {
            Ref_obj* n = head->next_free;
            delete head;
            head = n;
        }
    }
};
thread_local Cell_pool t_pool;
thread_local int32_t t_serial = 0;

void Pool_put(Ref_obj* c) noexcept {
    c->target = nullptr;
    c->flags = 0;
    c->holders = 0;
    c->owner_mark = nullptr;
    c->foreign_twin = nullptr;
    c->home = nullptr;
    c->next_free = t_pool.head;
    t_pool.head = c;
    ++t_pool.size;
}

std::mutex& Materialize_lock() {
    static std::mutex m;
    return m;
}

std::vector<QX9_handler*>& Handlers() {
    static std::vector<QX9_handler*> h;
    return h;
}

}  // namespace

Ref_obj* Ref_alloc(QX9_object* target, uint8_t flags) {
    Ref_obj* c = t_pool.head;
    if (c) {
        t_pool.head = c->next_free;
        --t_pool.size;
        c->next_free = nullptr;
    } else {
        c = new Ref_obj();
    }
    c->target = target;
    c->flags = flags;
    c->holders = 0;
    return c;
}

int64_t Ref_pool_size() { return t_pool.size; }

QX9_object* Ref_materialize(Ref_obj* cell) {
    // Null objects are normally made at program start on the main thread; the
    // lock covers a class first used from a worker.
    if (!cell->factory) return QX9_object_null();
    std::lock_guard<std::mutex> lock(Materialize_lock());
    if (!cell->target) cell->target = cell->factory();
    return cell->target;
}

void Ref_cell_zero(Ref_obj* c) noexcept {
    if (c->flags & Ref_obj::kSelf_hold) return;  // odd count: never reaches zero
    if (c->flags & Ref_obj::kAttached) {
        // Only the strong cell of a live object gets here (the weak one carries
        // the self-hold bit while the object lives).
        if (c->flags & Ref_obj::kPrimary) c->target->Dispose_now();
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

void QX9_object::Dispose_now() noexcept {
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
    QX9_object* null_obj = nullptr;
    try {
        null_obj = Ref_target(Null_ref());
    } catch (...) {
        null_obj = QX9_object_null();
    }
    Ref_obj* p = primary_;
    Ref_obj* w = weak_;
    p->target = null_obj;
    p->flags = static_cast<uint8_t>(p->flags & ~Ref_obj::kAttached);
    w->target = null_obj;
    w->flags = static_cast<uint8_t>(w->flags & ~(Ref_obj::kAttached | Ref_obj::kSelf_hold));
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
QX9_object* Make_root_null() {
    auto* o = new QX9_object();
    o->Become_null(&QX9_object_null_cell);
    return o;
}
}  // namespace
constinit Ref_obj QX9_object_null_cell{&Make_root_null};

QX9_object* QX9_object_null() {
    QX9_object* t = QX9_object_null_cell.target;
    if (t) return t;
    return Ref_materialize(&QX9_object_null_cell);
}

void Handler_list_add(QX9_handler* handler) { Handlers().push_back(handler); }
int Handler_list_count() { return static_cast<int>(Handlers().size()); }
QX9_handler* Handler_list_get(int index) {
    if (index < 0 || index >= Handler_list_count()) return nullptr;
    return Handlers()[static_cast<size_t>(index)];
}

void Runtime_init() { (void)QX9_object_null(); }
