#include "runtime/object.h"

#include <atomic>
#include <mutex>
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

// Recursive: a null object's field setup may make another class's null object.
std::recursive_mutex& Materialize_lock() {
    static std::recursive_mutex m;
    return m;
}

// Lives to the very end of the process (handlers may be asked after static
// destruction has begun), so it is never destroyed.
std::vector<QX9_handler*>& Handlers() {
    static auto* h = new std::vector<QX9_handler*>();
    return *h;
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

QX9_object* Away_target(Ref_obj* cell);
void Away_zero(Ref_obj* cell) noexcept;

QX9_object* Ref_materialize(Ref_obj* cell) {
    if (cell->flags & Ref_obj::kAway) return Away_target(cell);
    // Null objects are normally made at program start on the main thread; the
    // lock covers a class first used from a worker.
    if (!cell->factory) return QX9_object_null();
    std::lock_guard<std::recursive_mutex> lock(Materialize_lock());
    if (!cell->target) cell->target = cell->factory();
    return cell->target;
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

Str QX9_object::Field_name(int32_t) const { return Str(); }
int64_t QX9_object::Field_info(int32_t, int32_t) const { return 0; }
Ref_obj* QX9_object::Field_get_ref(int32_t, int64_t) const { return &QX9_object_null_cell; }
bool QX9_object::Field_set_ref(int32_t, Ref_obj*, int64_t) { return false; }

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
class Noneclass_QX9_object final : public QX9_object {};
QX9_object* Make_root_null() {
    auto* o = new Noneclass_QX9_object();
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

// ---- Moving objects between threads (see object.h).

struct Ref_link {
    enum State : uint8_t {
        kAway,      // on the receiving thread; the home side still holds it
        kReturned,  // handed back; the home cells take it again at their next use
        kOrphaned,  // the home side let go of every strong holder meanwhile
        kEnded,     // the receiver kept it (and disposed it); home cells read null
    };
    QX9_object* object;
    QX9_object* null_object;   // the class's null object, what away cells read
    Ref_obj* home_primary;     // null once the home side let go of it
    Ref_obj* home_weak;
    Ref_obj* foreign_primary;
    Ref_obj* foreign_weak;
    State state;
};

namespace {

std::mutex& Transfer_lock() {
    static std::mutex m;
    return m;
}
std::atomic<int64_t> g_link_count{0};

void Link_free(Ref_link* l) {
    delete l;
    g_link_count.fetch_sub(1, std::memory_order_relaxed);
}

void Cell_send_away(Ref_obj* home, Ref_link* l, Ref_obj* foreign, uint8_t kind) {
    home->target = nullptr;  // every read takes the slow path while away
    home->flags = static_cast<uint8_t>(kind | Ref_obj::kAway);
    home->owner_mark = l;
    home->foreign_twin = foreign;
}

void Cell_take_home(Ref_obj* home, QX9_object* o, uint8_t flags) {
    home->target = o;
    home->flags = flags;
    home->owner_mark = nullptr;
    home->foreign_twin = nullptr;
}

// A foreign cell after the hand-back: reads the null object, owns nothing.
void Cell_retire(Ref_obj* c, QX9_object* null_object) {
    c->target = null_object;
    c->flags = 0;
    c->owner_mark = nullptr;
    c->home = nullptr;
}

// Home thread, lock held: the object came back; its home cells target it
// again and become its cells.
QX9_object* Link_restore_home(Ref_link* l) {
    QX9_object* o = l->object;
    Ref_obj* p = l->home_primary;
    Ref_obj* w = l->home_weak;
    if (!w) w = Ref_alloc(o, 0);  // nobody held the old one: a fresh weak cell
    Cell_take_home(p, o, Ref_obj::kPrimary | Ref_obj::kAttached);
    Cell_take_home(w, o, Ref_obj::kAttached | Ref_obj::kSelf_hold);
    o->Set_cells(p, w);
    Link_free(l);
    return o;
}

}  // namespace

Ref_transfer_guard::Ref_transfer_guard() { Transfer_lock().lock(); }
Ref_transfer_guard::~Ref_transfer_guard() { Transfer_lock().unlock(); }

int64_t Ref_link_count() { return g_link_count.load(std::memory_order_relaxed); }

QX9_object* Away_target(Ref_obj* c) {
    std::lock_guard<std::mutex> hold(Transfer_lock());
    auto* l = static_cast<Ref_link*>(c->owner_mark);
    if (l->state == Ref_link::kReturned) return Link_restore_home(l);
    return l->null_object;
}

// The home side's last holder of an away cell let go.
void Away_zero(Ref_obj* c) noexcept {
    QX9_object* dispose = nullptr;
    {
        std::lock_guard<std::mutex> hold(Transfer_lock());
        auto* l = static_cast<Ref_link*>(c->owner_mark);
        if (l->state == Ref_link::kReturned) {
            QX9_object* o = Link_restore_home(l);
            if (c->flags & Ref_obj::kPrimary) dispose = o;  // back, and nobody holds it
        } else {
            if (c == l->home_primary) {
                l->home_primary = nullptr;
                if (l->state == Ref_link::kAway) l->state = Ref_link::kOrphaned;
            } else {
                l->home_weak = nullptr;
            }
            Pool_put(c);
            if (l->state == Ref_link::kEnded && !l->home_primary && !l->home_weak) Link_free(l);
        }
    }
    if (dispose) dispose->Dispose();
}

Ref_link* Ref_move_out_locked(QX9_object* o, void* receiver_mark) {
    if (o->Is_null_object() || o->Is_disposing()) return nullptr;
    QX9_object* null_object = Ref_target(o->Null_ref());
    Ref_obj* p = o->Primary_ref();
    Ref_obj* w = o->Weak_ref();
    Ref_obj* fp = Ref_alloc(o, Ref_obj::kPrimary | Ref_obj::kAttached);
    fp->holders = 1;  // the link's holder, dropped by the receiver at the hand-back
    fp->owner_mark = receiver_mark;
    fp->home = p;
    Ref_obj* fw = Ref_alloc(o, Ref_obj::kAttached | Ref_obj::kSelf_hold);
    fw->owner_mark = receiver_mark;
    fw->home = w;
    auto* l = new Ref_link{o, null_object, p, w, fp, fw, Ref_link::kAway};
    g_link_count.fetch_add(1, std::memory_order_relaxed);
    Cell_send_away(p, l, fp, Ref_obj::kPrimary);
    if (w->holders == 0) {
        // No weak handle exists, and none can be made from the home side now.
        Pool_put(w);
        l->home_weak = nullptr;
    } else {
        Cell_send_away(w, l, fw, 0);
    }
    o->Set_cells(fp, fw);
    return l;
}

Ref_obj* Ref_link_foreign(const Ref_link* l) { return l->foreign_primary; }

bool Ref_hand_back_locked(Ref_link* l, Ref_obj** foreign) {
    Ref_obj* fp = l->foreign_primary;
    Ref_obj* fw = l->foreign_weak;
    *foreign = fp;
    if (!(fp->flags & Ref_obj::kAttached)) {
        // Disposed on the receiving side: the object and its weak cell are gone
        // already, and the home cells read the null object until let go.
        l->state = Ref_link::kEnded;
        if (!l->home_primary && !l->home_weak) Link_free(l);
        return false;
    }
    if (l->state == Ref_link::kOrphaned) {
        // Nobody at home wants it: it stays, and the caller's release disposes it.
        l->state = Ref_link::kEnded;
        fp->home = nullptr;
        fw->home = nullptr;
        if (!l->home_primary && !l->home_weak) Link_free(l);
        return false;
    }
    Cell_retire(fp, l->null_object);
    Cell_retire(fw, l->null_object);
    if (fw->holders == 0) Pool_put(fw);
    l->state = Ref_link::kReturned;
    return true;
}

void Handler_list_add(QX9_handler* handler) { Handlers().push_back(handler); }
int Handler_list_count() { return static_cast<int>(Handlers().size()); }
QX9_handler* Handler_list_get(int index) {
    if (index < 0 || index >= Handler_list_count()) return nullptr;
    return Handlers()[static_cast<size_t>(index)];
}

void Runtime_init() { (void)QX9_object_null(); }
