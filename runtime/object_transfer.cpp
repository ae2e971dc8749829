// Moving objects between threads (see object.h): the move walker, the
// settling and the hand-back, under the transfer's own lock.
#include <pthread.h>

#include <atomic>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "runtime/object.h"
#include "runtime/object_cells.h"

using kx_cells::Cell_retire;
using kx_cells::Pool_put;
using kx_cells::Thread_null;

struct Ref_link {
    enum State : uint8_t {
        kAway,      // on the receiving thread; the home side still holds it
        kReturned,  // handed back; the home cells take it again at their next use
        kOrphaned,  // the home side let go of every strong holder meanwhile
        kEnded,     // the receiver kept it (and disposed it); home cells read null
    };
    QX9_object* object;
    Ref_obj* null_cell;        // the class's null cell, what away cells read
    Ref_obj* home_primary;     // null once the home side let go of it
    Ref_obj* home_weak;
    Ref_obj* foreign_primary;
    Ref_obj* foreign_weak;
    State state;
    Ref_transfer* transfer;
    Ref_link* root;            // the listed object (or worker) whose move brought it
    // Holds that moved between the home cells and fields of objects that
    // crossed: settled on the home thread when the object is restored.
    int32_t gain_primary = 0;
    int32_t gain_weak = 0;
    bool freed_home = false;   // restored or ended: no longer in the transfer's list
};

struct Ref_transfer {
    const void* receiver_mark;
    pthread_t home_thread;
    std::vector<Ref_link*> links;  // not yet restored at home
    std::vector<Ref_link*> all;    // every link made, deleted with the transfer
#if KX_OWNER_CHECKS
    const void* home_mark;
#endif
    // Foreign cell -> (link, root): valid for the whole hand-back, also after
    // a link's cells were retired.
    struct Known {
        Ref_link* link;
        Ref_link* root;
    };
    std::unordered_map<Ref_obj*, Known> by_foreign;
    std::vector<Ref_obj*> home_later;     // home holds to drop after unlocking
    std::vector<Ref_obj*> receiver_later;  // receiver holds to drop after unlocking
    // Stays-home fields: the slot reads the null cell on the worker and gets
    // its home cell back at the hand-back (when the worker left it alone).
    struct Parked {
        Ref_obj** slot;
        Ref_obj* home;
        Ref_obj* null_cell;
        Ref_link* owner;
    };
    std::vector<Parked> parked;
};

namespace {

std::mutex& Transfer_lock() {
    static auto* m = new std::mutex();  // workers may still hand back at exit
    return *m;
}
std::atomic<int64_t> g_link_count{0};

void Link_forget(Ref_link* l) {
    if (l->freed_home) return;
    l->freed_home = true;
    g_link_count.fetch_sub(1, std::memory_order_relaxed);
    if (Ref_transfer* t = l->transfer) {
        auto& v = t->links;
        for (size_t i = 0; i < v.size(); ++i)
            if (v[i] == l) {
                v[i] = v.back();
                v.pop_back();
                break;
            }
    }
}

// Links are kept until the transfer is freed (its foreign-cell map names
// them); a link of a freed transfer goes at once.
void Link_free(Ref_link* l) {
    Link_forget(l);
    if (!l->transfer) delete l;
}

// Objects restored with no holder left, disposed by the restoring thread
// once the lock is released.
thread_local std::vector<QX9_object*> t_restored_unheld;

void Dispose_restored_unheld() {
    std::vector<QX9_object*> v;
    v.swap(t_restored_unheld);
    for (QX9_object* o : v) o->Dispose();
}

void Cell_send_away(Ref_obj* home, Ref_link* l, uint8_t kind) {
    home->target = nullptr;  // every read takes the slow path while away
    home->flags = static_cast<uint8_t>(kind | Ref_obj::kAway);
    home->x.link = l;
}

void Cell_take_home(Ref_obj* home, QX9_object* o, uint8_t flags) {
    home->target = o;
    home->flags = flags;
    home->x.next_free = nullptr;
}

// Home thread, lock held: the object came back; its home cells target it
// again and become its cells, with the holds that changed sides settled.
QX9_object* Link_restore_home(Ref_link* l) {
    QX9_object* o = l->object;
    Ref_obj* p = l->home_primary;
    Ref_obj* w = l->home_weak;
    if (!w) w = Ref_alloc(o, 0);  // nobody held the old one: a fresh weak cell
    Cell_take_home(p, o, Ref_obj::kPrimary | Ref_obj::kAttached);
    Cell_take_home(w, o, Ref_obj::kAttached | Ref_obj::kSelf_hold);
    p->holders += l->gain_primary;
    w->holders += l->gain_weak;
    o->Set_cells(p, w);
    Link_free(l);
    if (p->holders <= 0) {
        // Only fields of objects that crossed held it, and they let go there.
        p->holders = 0;
        t_restored_unheld.push_back(o);
    }
    return o;
}

}  // namespace

Ref_transfer_guard::Ref_transfer_guard() { Transfer_lock().lock(); }
Ref_transfer_guard::~Ref_transfer_guard() { Transfer_lock().unlock(); }

int64_t Ref_link_count() { return g_link_count.load(std::memory_order_relaxed); }

QX9_object* Away_target(Ref_obj* c) {
    bool back = false;
    Ref_obj* null_cell = nullptr;
    {
        std::lock_guard<std::mutex> hold(Transfer_lock());
        auto* l = c->x.link;
        if (l->state == Ref_link::kReturned) {
            ++c->holders;  // kept while restoring, so the settling cannot free it
            (void)Link_restore_home(l);
            back = true;
        } else {
            null_cell = l->null_cell;
        }
    }
    if (back) {
        Dispose_restored_unheld();
        if (--c->holders == 0) {
            // The reader's own hold is what keeps a cell in use; a cell read
            // without one (a raw read) is let go as the holders say.
            ++c->holders;
            Ref_release(c);
        }
        return Ref_target(c);  // disposed meanwhile: the cell reads null now
    }
    return Thread_null(static_cast<Ref_null_cell*>(null_cell));
}

// The home side's last holder of an away cell let go.
void Away_zero(Ref_obj* c) noexcept {
    std::vector<QX9_object*> dispose;
    {
        std::lock_guard<std::mutex> hold(Transfer_lock());
        auto* l = c->x.link;
        if (l->state == Ref_link::kReturned) {
            ++c->holders;  // kept while restoring, so the settling cannot reach zero here
            QX9_object* o = Link_restore_home(l);
            if (--c->holders == 0) {
                if (c->flags & Ref_obj::kPrimary)
                    dispose.push_back(o);  // back, and nobody holds it
            }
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
    Dispose_restored_unheld();
    for (QX9_object* d : dispose) d->Dispose();
}

Ref_transfer* Ref_transfer_new(const void* receiver_mark) {
    auto* t = new Ref_transfer();
    t->receiver_mark = receiver_mark;
    t->home_thread = pthread_self();
#if KX_OWNER_CHECKS
    t->home_mark = Ref_thread_mark();
#endif
    return t;
}

namespace {

Ref_link* Move_one(Ref_transfer* t, QX9_object* o, Ref_link* root) {
    Ref_obj* p = o->Primary_ref();
    Ref_obj* w = o->Weak_ref();
    Ref_obj* fp = Ref_alloc(o, Ref_obj::kPrimary | Ref_obj::kAttached | Ref_obj::kForeign);
    fp->holders = 1;  // the link's holder, dropped by the receiver at the hand-back
    Ref_obj* fw = Ref_alloc(o, Ref_obj::kAttached | Ref_obj::kSelf_hold | Ref_obj::kForeign);
#if KX_OWNER_CHECKS
    fp->owner = t->receiver_mark;
    fw->owner = t->receiver_mark;
#endif
    auto* l = new Ref_link{o, o->Null_ref(), p, w, fp, fw, Ref_link::kAway, t, root};
    if (!root) l->root = l;
    fp->x.link = l;
    fw->x.link = l;
    g_link_count.fetch_add(1, std::memory_order_relaxed);
    t->links.push_back(l);
    t->all.push_back(l);
    t->by_foreign[fp] = {l, l->root};
    t->by_foreign[fw] = {l, l->root};
    Cell_send_away(p, l, Ref_obj::kPrimary);
    if (w->holders == 0) {
        // No weak handle exists, and none can be made from the home side now.
        Pool_put(w);
        l->home_weak = nullptr;
    } else {
        Cell_send_away(w, l, 0);
    }
    o->Set_cells(fp, fw);
    return l;
}

bool Movable(QX9_object* o) { return !o->Is_null_object() && !o->Is_disposing(); }

// Home thread, lock held: points the fields of moved objects at foreign cells,
// moving what they reach (deep), so the receiver never counts a home cell.
class Move_walker final : public Field_walker {
public:
    Move_walker(Ref_transfer* t, Ref_link* root, bool deep) : t_(t), root_(root), deep_(deep) {}

    void Run(QX9_object* first) {
        pending_.push_back(first);
        while (!pending_.empty()) {
            QX9_object* o = pending_.back();
            pending_.pop_back();
            owner_ = o->Primary_ref()->x.link;
            o->Walk_fields(*this);
        }
    }

    void Handle(const char*, Ref_obj*& slot, bool stays_home) override { Visit(slot, stays_home, true); }
    void Array_field(const char*, Array& a, bool) override {
        a.Make_private();  // the copy's holds are counted here, on the home thread
        if (!a.Holds_objects()) return;
        const int64_t n = a.Count();
        for (int64_t i = 0; i < n; ++i)
            if (Ref_obj** s = a.Cell_slot(i)) Visit(*s, false, false);
    }
    void Plain(const char*) override {}

private:
    void Visit(Ref_obj*& slot, bool stays_home, bool stable) {
        Ref_obj* c = slot;
        if (c->flags & (Ref_obj::kImmortal | Ref_obj::kForeign)) return;  // null, or the receiver's already
        if (c->flags & Ref_obj::kRetired) {
            Drop(slot, c->x.null_cell);
            return;
        }
        if (c->flags & Ref_obj::kAttached) {
            QX9_object* o = c->target;
            if (stays_home || !deep_ || !Movable(o)) {
                Ref_obj* null_cell = o->Null_ref();
                if (stays_home && stable && Movable(o)) {
                    t_->parked.push_back({&slot, c, null_cell, owner_});
                    slot = null_cell;
                } else {
                    Drop(slot, null_cell);
                }
                return;
            }
            (void)Move_one(t_, o, root_);
            pending_.push_back(o);
        }
        if (!(c->flags & Ref_obj::kAway)) return;
        Ref_link* l = c->x.link;
        if (l->transfer != t_ || l->state != Ref_link::kAway) {
            Drop(slot, l->null_cell);  // on another thread: the receiver reads null
            return;
        }
        const bool primary = c == l->home_primary;
        Ref_obj* f = primary ? l->foreign_primary : l->foreign_weak;
        ++f->holders;
        (primary ? l->gain_primary : l->gain_weak) -= 1;  // settled at the restore
        slot = f;
    }
    // The receiver reads the null object here; the home hold goes after unlocking.
    void Drop(Ref_obj*& slot, Ref_obj* null_cell) {
        t_->home_later.push_back(slot);
        slot = null_cell;
    }

    Ref_transfer* t_;
    Ref_link* root_;
    Ref_link* owner_ = nullptr;
    bool deep_;
    std::vector<QX9_object*> pending_;
};

// Counts reachable cells that the receiver could not own.
class Check_walker final : public Field_walker {
public:
    explicit Check_walker(Ref_transfer* t) : t_(t) {}
    int64_t Run(QX9_object* first) {
        pending_.push_back(first);
        while (!pending_.empty()) {
            QX9_object* o = pending_.back();
            pending_.pop_back();
            o->Walk_fields(*this);
        }
        return bad_;
    }
    void Handle(const char*, Ref_obj*& slot, bool) override { Visit(slot); }
    void Array_field(const char*, Array& a, bool) override {
        if (!a.Holds_objects()) return;
        for (int64_t i = 0; i < a.Count(); ++i)
            if (Ref_obj** s = a.Cell_slot(i)) Visit(*s);
    }
    void Plain(const char*) override {}

private:
    void Visit(Ref_obj* c) {
        if (c->flags & Ref_obj::kImmortal) return;
        auto it = t_->by_foreign.find(c);
        if (!(c->flags & Ref_obj::kForeign) || it == t_->by_foreign.end()) {
            ++bad_;
            return;
        }
        if ((c->flags & Ref_obj::kPrimary) && seen_.insert({c, true}).second) pending_.push_back(c->target);
    }
    Ref_transfer* t_;
    int64_t bad_ = 0;
    std::vector<QX9_object*> pending_;
    std::unordered_map<Ref_obj*, bool> seen_;
};

// Receiving thread, lock held: points the fields of objects going home back at
// home cells. A foreign cell of the same hand-back becomes its home cell (the
// hold is settled at the restore); an object made here goes home with them.
class Return_walker final : public Field_walker {
public:
    Return_walker(Ref_transfer* t, Ref_link* root) : t_(t), root_(root) {}

    void Run(const std::vector<QX9_object*>& objects) {
        for (QX9_object* o : objects) seen_.insert({o, true});
        pending_ = objects;
        while (!pending_.empty()) {
            QX9_object* o = pending_.back();
            pending_.pop_back();
            o->Walk_fields(*this);
        }
    }
    void Handle(const char*, Ref_obj*& slot, bool) override { Visit(slot); }
    void Array_field(const char*, Array& a, bool) override {
        if (!a.Holds_objects()) return;
        for (int64_t i = 0; i < a.Count(); ++i)
            if (Ref_obj** s = a.Cell_slot(i)) Visit(*s);
    }
    void Plain(const char*) override {}
    std::vector<Ref_obj*> release_here;  // foreign holds dropped after the walk

private:
    void Visit(Ref_obj*& slot) {
        Ref_obj* c = slot;
        if (c->flags & Ref_obj::kImmortal) return;
        auto it = t_->by_foreign.find(c);
        // A pooled cell may have been handed out again for an object made here.
        if (it != t_->by_foreign.end() && (c->flags & (Ref_obj::kForeign | Ref_obj::kRetired))) {
            Ref_link* l = it->second.link;
            if (it->second.root != root_ || l->state != Ref_link::kAway || !(c->flags & Ref_obj::kAttached)) {
                // Came home by another way, or gone: the field reads null at home.
                release_here.push_back(c);
                slot = Null_of(c, l);
                return;
            }
            const bool primary = c == l->foreign_primary;
            Ref_obj* home = primary ? l->home_primary : l->home_weak;
            if (!home && primary) {
                // The home side let go meanwhile: the object stays here.
                release_here.push_back(c);
                slot = l->null_cell;
                return;
            }
            if (!home) {
                // No weak handle at home before: a fresh home weak cell, away
                // until the restore.
                home = Ref_alloc(nullptr, 0);
                Cell_send_away(home, l, 0);
#if KX_OWNER_CHECKS
                home->owner = t_->home_mark;
#endif
                l->home_weak = home;
            }
            (primary ? l->gain_primary : l->gain_weak) += 1;
            release_here.push_back(c);
            slot = home;
            return;
        }
        // Made here (or retired here): it goes home with the object that holds it.
#if KX_OWNER_CHECKS
        c->owner = t_->home_mark;
#endif
        if ((c->flags & Ref_obj::kAttached) && seen_.insert({c->target, true}).second) {
            QX9_object* o = c->target;
#if KX_OWNER_CHECKS
            o->Primary_ref()->owner = c->owner;
            o->Weak_ref()->owner = c->owner;
#endif
            pending_.push_back(o);
        }
    }
    static Ref_obj* Null_of(Ref_obj* c, Ref_link* l) {
        if (c->flags & Ref_obj::kRetired) return c->x.null_cell;
        return l->null_cell;
    }
    Ref_transfer* t_;
    Ref_link* root_;
    std::vector<QX9_object*> pending_;
    std::unordered_map<QX9_object*, bool> seen_;
};

}  // namespace

// ---- The transfer's entry points.

namespace {

// Receiving thread, lock held: the link's object leaves; its foreign cells
// read the null object from now on. False when it stays here.
bool Hand_back_one(Ref_link* l, Ref_obj** foreign) {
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
        fp->flags = static_cast<uint8_t>(fp->flags & ~Ref_obj::kForeign);
        fw->flags = static_cast<uint8_t>(fw->flags & ~Ref_obj::kForeign);
        if (!l->home_primary && !l->home_weak) Link_free(l);
        return false;
    }
    Cell_retire(fp, l->null_cell);
    Cell_retire(fw, l->null_cell);
    if (fw->holders == 0) Pool_put(fw);
    l->state = Ref_link::kReturned;
    return true;
}

bool Goes_home(const Ref_link* l) {
    return (l->foreign_primary->flags & Ref_obj::kAttached) && l->state == Ref_link::kAway;
}

}  // namespace

Ref_link* Ref_move_out_locked(Ref_transfer* t, QX9_object* o, bool deep) {
    if (!Movable(o)) return nullptr;
    if (o->Primary_ref()->flags & Ref_obj::kForeign) return nullptr;  // moved already
    Ref_link* l = Move_one(t, o, nullptr);
    Move_walker(t, l, deep).Run(o);
    return l;
}

void Ref_transfer_settle_home(Ref_transfer* t) {
    std::vector<Ref_obj*> v;
    {
        std::lock_guard<std::mutex> hold(Transfer_lock());
        v.swap(t->home_later);
    }
    for (Ref_obj* c : v) Ref_release(c);
    Dispose_restored_unheld();
}

int64_t Ref_transfer_foreign_left_locked(Ref_transfer* t, QX9_object* o) { return Check_walker(t).Run(o); }

Ref_obj* Ref_link_foreign(const Ref_link* l) { return l->foreign_primary; }

bool Ref_hand_back_locked(Ref_link* l, Ref_obj** foreign) {
    Ref_transfer* t = l->transfer;
    if (!t) return Hand_back_one(l, foreign);
    // The objects of this move that go home, the first one first.
    std::vector<Ref_link*> group;
    for (Ref_link* k : t->all)
        if (k->root == l && (k->state == Ref_link::kAway || k->state == Ref_link::kOrphaned)) group.push_back(k);
    std::vector<QX9_object*> going;
    for (Ref_link* k : group)
        if (Goes_home(k)) going.push_back(k->object);
    if (Goes_home(l)) {
        Return_walker walk(t, l);
        walk.Run(going);
        for (Ref_obj* c : walk.release_here) {
            // Foreign holds of fields that now hold home cells; the link's own
            // holder keeps each foreign primary above zero here.
            if (--c->holders == 0 && (c->flags & Ref_obj::kRetired)) Pool_put(c);
        }
    }
    // Stays-home fields of this move get their home cells back.
    std::vector<Ref_transfer::Parked> keep;
    for (const auto& pk : t->parked) {
        if (pk.owner->root != l) {
            keep.push_back(pk);
        } else if (Goes_home(pk.owner) && *pk.slot == pk.null_cell) {
            *pk.slot = pk.home;
        } else {
            t->home_later.push_back(pk.home);  // let go of at home
        }
    }
    t->parked.swap(keep);
    bool back = false;
    for (Ref_link* k : group) {
        Ref_obj* f = nullptr;
        const bool home = Hand_back_one(k, &f);
        if (k == l) {
            back = home;
            *foreign = f;
        } else if (home) {
            --f->holders;  // the retired cell only goes to the pool
            if (f->holders == 0) Pool_put(f);
        } else {
            t->receiver_later.push_back(f);
        }
    }
    return back;
}

void Ref_transfer_release_later(Ref_transfer* t) {
    std::vector<Ref_obj*> v;
    {
        std::lock_guard<std::mutex> hold(Transfer_lock());
        v.swap(t->receiver_later);
    }
    for (Ref_obj* c : v) Ref_release(c);
}

void Ref_transfer_restore_home(Ref_transfer* t) {
    if (!pthread_equal(pthread_self(), t->home_thread)) return;
    {
        std::lock_guard<std::mutex> hold(Transfer_lock());
        std::vector<Ref_link*> back;
        for (Ref_link* l : t->links)
            if (l->state == Ref_link::kReturned) back.push_back(l);
        for (Ref_link* l : back) (void)Link_restore_home(l);
    }
    Ref_transfer_settle_home(t);
}

void Ref_transfer_free(Ref_transfer* t) {
    std::lock_guard<std::mutex> hold(Transfer_lock());
    for (Ref_link* l : t->all) {
        if (l->freed_home)
            delete l;
        else
            l->transfer = nullptr;  // home cells still name it: freed with them
    }
    delete t;
}
