// The object model: every object is held through counted reference cells
// (`Ref_obj`), never directly. Each object owns two cells, a strong (primary)
// one and a weak one; handles point at a cell, so disposal and the thread
// hand-over retarget every holder at once by retargeting the cell. A handle is
// never empty: by default it holds the class's null cell, whose target is the
// class's null object, which answers every overridable call with defaults.
//
// Counting is plain per-thread arithmetic: an object and its cells belong to
// one thread at a time; objects cross threads only through the thread layer.
#pragma once

#include <cstdint>
#include <type_traits>
#include <utility>

class QX9_object;
class Str;

// Owner checks (test and debug builds): every cell records the thread that
// owns it, and holding, releasing or reading through a cell from another
// thread, a count going below zero, or using a cell after its release stops
// the program at once with a message, instead of corrupting a count later.
#ifndef KX_OWNER_CHECKS
#define KX_OWNER_CHECKS 0
#endif

struct Ref_link;
class Field_walker;

// One reference cell. `holders` is the number of handles that hold it; the
// count that the rest of the system speaks of is `Count()`. The fields are the
// run time's and the thread layer's own; everything else goes through handles.
struct Ref_obj {
    enum : uint8_t {
        kImmortal = 1,  // a class's null cell: never counted, never released
        kSelf_hold = 2, // count bit 0: the object's own hold (weak cells, records)
        kPrimary = 4,   // the strong cell: reaching zero disposes the target
        kAttached = 8,  // the target object still owns this cell
        kAway = 16,     // a home cell whose object is on another thread (`x.link`)
        kForeign = 32,  // a cell made for the thread that received the object (`x.link`)
        kRetired = 64,  // target gone: reads the null object of `x.null_cell`'s class
        kFree = 128,    // in a pool: any use is a use after release
    };

    QX9_object* target = nullptr;  // nullptr: the slow path (null, retired or away cells)
    int32_t holders = 0;
    uint8_t flags = 0;
    // What a cell needs besides its target, by state; the cross-thread
    // bookkeeping lives in the link, not in every cell.
    union Extra {
        Ref_obj* next_free;  // kFree: the next pooled cell
        Ref_obj* null_cell;  // kRetired: the class whose null object it reads
        Ref_link* link;      // kAway, kForeign: the transfer it belongs to
    } x{nullptr};
#if KX_OWNER_CHECKS
    const void* owner = nullptr;  // the owning thread's mark (Ref_thread_mark)
#endif

    constexpr Ref_obj() = default;

    // Counting with the system's names: a holder takes (+2), lets go without
    // disposing (-2), or lets go with the disposal that the strong cell's last
    // holder brings.
    void Add_ref() noexcept;
    void Release() noexcept;
    void Release_destroy() noexcept;

    // The count as the counting rules state it: -1 immortal, otherwise twice the
    // holders plus the self-hold bit.
    int32_t Count() const { return (flags & kImmortal) ? -1 : holders * 2 + ((flags & kSelf_hold) ? 1 : 0); }

protected:
    constexpr explicit Ref_obj(uint8_t f) : flags(f) {}
};

// A class's null cell: immortal, shared by every thread; what it reads is the
// running thread's null object of the class, made there on first use.
struct Ref_null_cell : Ref_obj {
    QX9_object* (*factory)();
    int32_t index = 0;  // 1 + the class's place in the per-thread tables; 0 before first use
    constexpr explicit Ref_null_cell(QX9_object* (*make)()) : Ref_obj(kImmortal | kPrimary), factory(make) {}
};

// Slow paths, out of line.
QX9_object* Ref_materialize(Ref_obj* cell);  // null, retired or away cells
void Ref_cell_zero(Ref_obj* cell) noexcept;  // last holder let go
Ref_obj* Ref_alloc(QX9_object* target, uint8_t flags);  // from this thread's pool

#if KX_OWNER_CHECKS
// This thread's mark (a worker takes its record's mark for its whole body).
const void* Ref_thread_mark() noexcept;
// Stops the program: a cell used from a thread that does not own it, after its
// release, or released below zero.
[[noreturn]] void Ref_check_failed(const Ref_obj* cell, const char* what) noexcept;
inline void Ref_check_use(const Ref_obj* c) noexcept {
    if (c->flags & Ref_obj::kFree) Ref_check_failed(c, "used after its release");
    if (c->owner != Ref_thread_mark()) Ref_check_failed(c, "used from a thread that does not own it");
}
#endif
// The cell now belongs to the running thread (the thread layer's hand-over).
inline void Ref_claim(Ref_obj* c) noexcept {
#if KX_OWNER_CHECKS
    c->owner = Ref_thread_mark();
#else
    (void)c;
#endif
}

inline void Ref_hold(Ref_obj* c) noexcept {
    if (c->flags & Ref_obj::kImmortal) return;
#if KX_OWNER_CHECKS
    Ref_check_use(c);
#endif
    ++c->holders;
}
inline void Ref_release(Ref_obj* c) noexcept {
    if (c->flags & Ref_obj::kImmortal) return;
#if KX_OWNER_CHECKS
    Ref_check_use(c);
    if (c->holders <= 0) Ref_check_failed(c, "released more often than held");
#endif
    if (--c->holders == 0) Ref_cell_zero(c);
}
inline QX9_object* Ref_target(Ref_obj* c) {
    QX9_object* t = c->target;
#if KX_OWNER_CHECKS
    if (!(c->flags & Ref_obj::kImmortal)) Ref_check_use(c);
#endif
    return t ? t : Ref_materialize(c);
}

// The null cell of each class, keyed on the exact type: a class without
// KX_DECLARE has none, so handles of it do not compile (they would otherwise
// read the parent's null object as their own).
template <class T>
struct Kx_class_cell;

// Every class declares its null cell so that handles of it need no complete type.
#define KX_DECLARE(C)                                                 \
    class C;                                                          \
    extern Ref_null_cell C##_null_cell;                               \
    template <>                                                       \
    struct Kx_class_cell<C> {                                         \
        static Ref_obj* Get() noexcept { return &C##_null_cell; }     \
    };

KX_DECLARE(QX9_object)

// A class without KX_CLASS inherits its parent's Kx_self: refused where
// objects of it are made or used through a handle.
#define KX_CHECK_CLASS(T)                                                                    \
    static_assert(std::is_same_v<typename T::Kx_self, T>,                                  \
                  "this class lacks KX_CLASS (and KX_DECLARE/KX_DEFINE): add them, or its "  \
                  "handles would read the parent class's null object")

template <class T>
class Weak;

// What strong and weak handles share: one held cell, counted with this
// thread's plain arithmetic, and access to its target as a T.
template <class T>
class Cell_handle {
public:
    T* operator->() const {
        KX_CHECK_CLASS(T);
        return static_cast<T*>(Ref_target(c_));
    }
    T& operator*() const { return *operator->(); }
    T* Get() const { return operator->(); }
    Ref_obj* Cell() const noexcept { return c_; }
    bool Is_null() const;
    // The run time's thread hand-over rewrites held cells in place.
    Ref_obj*& Kx_cell_slot() noexcept { return c_; }

protected:
    static Ref_obj* Null_cell() noexcept { return Kx_class_cell<T>::Get(); }
    static Ref_obj* Held(Ref_obj* c) noexcept {
        Ref_hold(c);
        return c;
    }
    Cell_handle() noexcept : c_(Null_cell()) {}
    explicit Cell_handle(Ref_obj* adopted) noexcept : c_(adopted) {}
    Cell_handle(const Cell_handle& o) noexcept : c_(Held(o.c_)) {}
    Cell_handle(Cell_handle&& o) noexcept : c_(o.c_) { o.c_ = Null_cell(); }
    ~Cell_handle() { Ref_release(c_); }
    Cell_handle& operator=(const Cell_handle&) = delete;

    // +holder on the new cell before the old one is let go, so assigning an
    // object to the variable that already holds it keeps it alive.
    void Assign(Ref_obj* c) noexcept {
        Ref_hold(c);
        Ref_obj* old = c_;
        c_ = c;
        Ref_release(old);
    }
    void Move_from(Cell_handle& o) noexcept {
        if (this == &o) return;
        Ref_obj* old = c_;
        c_ = o.c_;
        o.c_ = Null_cell();
        Ref_release(old);
    }

    Ref_obj* c_;
};

// Strong handle: holders keep the object alive; the last one disposes it.
template <class T>
class Ref : public Cell_handle<T> {
    using Base = Cell_handle<T>;

public:
    Ref() noexcept = default;
    Ref(const Ref&) noexcept = default;
    Ref(Ref&&) noexcept = default;
    template <class U, class = std::enable_if_t<std::is_base_of_v<T, U>>>
    Ref(const Ref<U>& o) noexcept : Base(Base::Held(o.Cell())) {}

    Ref& operator=(const Ref& o) noexcept {
        this->Assign(o.Cell());
        return *this;
    }
    Ref& operator=(Ref&& o) noexcept {
        this->Move_from(o);
        return *this;
    }
    template <class U, class = std::enable_if_t<std::is_base_of_v<T, U>>>
    Ref& operator=(const Ref<U>& o) noexcept {
        this->Assign(o.Cell());
        return *this;
    }

    // Takes over a cell whose holder count the caller already raised.
    static Ref Adopt(Ref_obj* cell) noexcept { return Ref(cell, 0); }
    // A new holder of `cell` (a strong cell whose target is a T).
    static Ref Hold(Ref_obj* cell) noexcept { return Ref(Base::Held(cell), 0); }

private:
    Ref(Ref_obj* adopted, int) noexcept : Base(adopted) {}
};

// Weak handle: never keeps its object alive; reads the class's null object
// once the object is gone.
template <class T>
class Weak : public Cell_handle<T> {
    using Base = Cell_handle<T>;

public:
    Weak() noexcept = default;
    Weak(const Weak&) noexcept = default;
    Weak(Weak&&) noexcept = default;
    template <class U, class = std::enable_if_t<std::is_base_of_v<T, U>>>
    Weak(const Ref<U>& o) noexcept;
    template <class U, class = std::enable_if_t<std::is_base_of_v<T, U>>>
    Weak(const Weak<U>& o) noexcept : Base(Base::Held(o.Cell())) {}

    Weak& operator=(const Weak& o) noexcept {
        this->Assign(o.Cell());
        return *this;
    }
    Weak& operator=(Weak&& o) noexcept {
        this->Move_from(o);
        return *this;
    }
    template <class U, class = std::enable_if_t<std::is_base_of_v<T, U>>>
    Weak& operator=(const Ref<U>& o) noexcept {
        return *this = Weak(o);
    }

    // A strong handle on the same object (the null object when it is gone).
    Ref<T> Lock() const;

    // Takes over a cell whose holder count the caller already raised.
    static Weak Adopt(Ref_obj* cell) noexcept { return Weak(cell, 0); }

private:
    Weak(Ref_obj* adopted, int) noexcept : Base(adopted) {}
};

// Base of every class.
class QX9_object {
public:
    using Kx_self = QX9_object;
    QX9_object();
    virtual ~QX9_object();
    QX9_object(const QX9_object&) = delete;
    QX9_object& operator=(const QX9_object&) = delete;

    int32_t Serial() const { return serial_; }
    bool Is_null_object() const { return null_flag_ != 0; }
    Ref_obj* Primary_ref() const { return primary_; }
    Ref_obj* Weak_ref() const { return weak_; }

    // The class's null cell and name; each class overrides them (KX_CLASS).
    virtual Ref_obj* Null_ref() const { return &QX9_object_null_cell; }
    virtual const char* Class_name() const { return "QX9_object"; }
    // Constructor body, run by Make after the object is held.
    virtual void Init() {}
    // Releases what the object holds; an override does its own statements and
    // then calls its parent's. Member handles are released by the destructor.
    virtual void Release_fields() {}

    // Field setups of the class's null object, run once when it is made.
    virtual void Init_null_fields_1() {}

    // Reflection used by the thread layer, generated by a class's field list
    // (KX_FIELDS); a class without one reflects its parent's fields. Questions
    // of Field_info: 0 the kind (3 an object or object array, 0 a plain value),
    // 1 above 0 for an array, 4 the number of elements.
    virtual int32_t Field_count() const { return 0; }
    virtual void Walk_fields(Field_walker& walker);
    Str Field_name(int32_t index) const;
    int64_t Field_info(int32_t index, int32_t question) const;
    // The cell held by element `element` of object field `index` (0 for a plain
    // field); the root null cell out of range.
    Ref_obj* Field_get_ref(int32_t index, int64_t element) const;
    // Stores a counted hold of `ref` there; false out of range.
    bool Field_set_ref(int32_t index, Ref_obj* ref, int64_t element);

    // Disposes at once whatever the count: every holder then reads the class's
    // null object. Does nothing on a null object.
    void Dispose() noexcept;

    // Null objects only: marks this instance as the class's null object,
    // holding the class's null cell.
    void Become_null(Ref_obj* null_cell) noexcept;
    bool Is_disposing() const { return disposing_; }

    // The thread layer moves objects between threads by swapping their cells.
    void Set_cells(Ref_obj* primary, Ref_obj* weak) noexcept {
        primary_ = primary;
        weak_ = weak;
    }

private:
    int32_t serial_;
    uint8_t null_flag_ = 0;
    bool disposing_ = false;
    Ref_obj* primary_;
    Ref_obj* weak_;
};

// Records: plain copyable structs, so assignment clones; their object fields
// are Weak handles, so a record never keeps an object alive. An array field of
// a record is declared as Rec_array<...> (arrays.h), which copies with it.
struct Structure_any {};

template <class T>
bool Cell_handle<T>::Is_null() const {
    if (c_->flags & (Ref_obj::kImmortal | Ref_obj::kRetired)) return true;
    return Ref_target(c_)->Is_null_object();
}
template <class T>
template <class U, class>
Weak<T>::Weak(const Ref<U>& o) noexcept : Base(Base::Held(Ref_target(o.Cell())->Weak_ref())) {}
template <class T>
Ref<T> Weak<T>::Lock() const {
    return Ref<T>::Hold(Ref_target(this->Cell())->Primary_ref());
}

// Per-class boilerplate inside the class body.
#define KX_CLASS(C)                                                        \
public:                                                                    \
    using Kx_self = C;                                                     \
    /* This thread's null object of the class, made on first use. */      \
    static C* Null_object();                                               \
    static void Class_init() { (void)Null_object(); }                      \
    Ref_obj* Null_ref() const override { return &C##_null_cell; }          \
    const char* Class_name() const override { return #C; }                 \
                                                                           \
private:

// In the class's .cpp: the null class and the null cell.
#define KX_DEFINE(C)                                                                \
    class Noneclass_##C final : public C {};                                        \
    static QX9_object* C##_make_null() {                                            \
        auto* o = new Noneclass_##C();                                              \
        o->Become_null(&C##_null_cell);                                             \
        o->Init_null_fields_1();                                                    \
        return o;                                                                   \
    }                                                                               \
    constinit Ref_null_cell C##_null_cell{&C##_make_null};                          \
    C* C::Null_object() { return static_cast<C*>(Null_object_init(&C##_null_cell)); }

// The object graph a worker takes with it: one line per class names the
// fields it adds (the parent first), e.g.
//     KX_FIELDS(C_Thread, owner, lines, KX_STAYS_HOME(panel))
// Object fields and object arrays move with the object to a worker thread and
// come back with it; other arrays are copied as they cross; a field marked
// KX_STAYS_HOME reads the null object on the worker and holds its object again
// after the hand-back. Plain fields are listed for reflection only.
#define KX_FIELDS(Parent, ...)                                                              \
public:                                                                                   \
    int32_t Field_count() const override { return Parent::Field_count() + KX_NARGS(__VA_ARGS__); } \
    void Walk_fields(Field_walker& kx_w) override {                                        \
        static_assert(std::is_base_of_v<Parent, Kx_self>, "KX_FIELDS names the parent class first"); \
        Parent::Walk_fields(kx_w);                                                         \
        KX_FOR_EACH(KX_WALK_ONE_, __VA_ARGS__)                                             \
    }                                                                                      \
                                                                                           \
private:
#define KX_STAYS_HOME(f) Kx_stays_home(f)
#define KX_WALK_ONE_(f) Kx_walk(kx_w, #f, f);

#define KX_NARGS(...) KX_NARGS_(__VA_ARGS__, 16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0)
#define KX_NARGS_(a1, a2, a3, a4, a5, a6, a7, a8, a9, a10, a11, a12, a13, a14, a15, a16, n, ...) n
#define KX_FE_1(m, a) m(a)
#define KX_FE_2(m, a, ...) m(a) KX_FE_1(m, __VA_ARGS__)
#define KX_FE_3(m, a, ...) m(a) KX_FE_2(m, __VA_ARGS__)
#define KX_FE_4(m, a, ...) m(a) KX_FE_3(m, __VA_ARGS__)
#define KX_FE_5(m, a, ...) m(a) KX_FE_4(m, __VA_ARGS__)
#define KX_FE_6(m, a, ...) m(a) KX_FE_5(m, __VA_ARGS__)
#define KX_FE_7(m, a, ...) m(a) KX_FE_6(m, __VA_ARGS__)
#define KX_FE_8(m, a, ...) m(a) KX_FE_7(m, __VA_ARGS__)
#define KX_FE_9(m, a, ...) m(a) KX_FE_8(m, __VA_ARGS__)
#define KX_FE_10(m, a, ...) m(a) KX_FE_9(m, __VA_ARGS__)
#define KX_FE_11(m, a, ...) m(a) KX_FE_10(m, __VA_ARGS__)
#define KX_FE_12(m, a, ...) m(a) KX_FE_11(m, __VA_ARGS__)
#define KX_FE_13(m, a, ...) m(a) KX_FE_12(m, __VA_ARGS__)
#define KX_FE_14(m, a, ...) m(a) KX_FE_13(m, __VA_ARGS__)
#define KX_FE_15(m, a, ...) m(a) KX_FE_14(m, __VA_ARGS__)
#define KX_FE_16(m, a, ...) m(a) KX_FE_15(m, __VA_ARGS__)
#define KX_FE_CAT_(a, b) a##b
#define KX_FE_CAT(a, b) KX_FE_CAT_(a, b)
#define KX_FOR_EACH(m, ...) KX_FE_CAT(KX_FE_, KX_NARGS(__VA_ARGS__))(m, __VA_ARGS__)

// What a field walk sees. The thread layer implements it to move a graph;
// the reflection accessors implement it to find a field by index.
class Field_walker {
public:
    // An object array, type-erased.
    class Array {
    public:
        virtual int64_t Count() const = 0;
        // The cell slot of an element (nullptr for arrays of plain values).
        virtual Ref_obj** Cell_slot(int64_t element) = 0;
        virtual bool Holds_objects() const = 0;
        // Replaces the array by a private copy that shares no storage.
        virtual void Make_private() = 0;

    protected:
        ~Array() = default;
    };
    virtual void Handle(const char* name, Ref_obj*& cell, bool stays_home) = 0;
    virtual void Array_field(const char* name, Array& array, bool stays_home) = 0;
    virtual void Plain(const char* name) = 0;

protected:
    ~Field_walker() = default;
};

template <class H>
struct Kx_stays_home_ref {
    H& handle;
};
template <class H>
Kx_stays_home_ref<H> Kx_stays_home(H& h) {
    return {h};
}
template <class T>
void Kx_walk(Field_walker& w, const char* name, Ref<T>& h) {
    w.Handle(name, h.Kx_cell_slot(), false);
}
template <class T>
void Kx_walk(Field_walker& w, const char* name, Weak<T>& h) {
    w.Handle(name, h.Kx_cell_slot(), false);
}
template <class H>
void Kx_walk(Field_walker& w, const char* name, Kx_stays_home_ref<H> s) {
    w.Handle(name, s.handle.Kx_cell_slot(), true);
}
// Numbers, texts and records: listed for reflection, nothing to move.
template <class V>
void Kx_walk(Field_walker& w, const char* name, V&) {
    w.Plain(name);
}

// Overridable methods answer the default on a null object.
#define KX_NULL_RETURN(...) \
    if (this->Is_null_object()) return __VA_ARGS__

// Creation: the only way to make a counted object. Answers an adopted handle
// (one holder), then runs Init.
template <class T, class... A>
Ref<T> Make(A&&... args) {
    static_assert(std::is_base_of_v<QX9_object, T>);
    KX_CHECK_CLASS(T);
    T* o = new T(std::forward<A>(args)...);
    Ref<T> r = Ref<T>::Hold(o->Primary_ref());
    o->Init();
    return r;
}

// A handle on an object that is already held somewhere (for example `this`
// inside a method, to keep it alive across a call that may drop it).
template <class T>
Ref<T> Ref_of(T* object) {
    return Ref<T>::Hold(object->Primary_ref());
}
#define KX_HOLD_SELF() auto kx_self_hold_ = Ref_of(this)

// Counting primitives with the system's names.
template <class T>
bool Ref_is_null(const Ref<T>& r) {
    return r.Is_null();
}
template <class T>
bool Ref_is_null(const Weak<T>& r) {
    return r.Is_null();
}

// Up, down and across: the handle itself when its target is a T, else T's null.
template <class T, class U>
Ref<T> Ref_cast(const Ref<U>& r) {
    if (dynamic_cast<T*>(Ref_target(r.Cell()))) return Ref<T>::Hold(r.Cell());
    return Ref<T>();
}
template <class T, class U>
Weak<T> Ref_cast(const Weak<U>& r) {
    if (dynamic_cast<T*>(Ref_target(r.Cell()))) {
        Ref_hold(r.Cell());
        return Weak<T>::Adopt(r.Cell());
    }
    return Weak<T>();
}

template <class T>
void Ref_dispose_now(const Ref<T>& r) noexcept {
    Ref_target(r.Cell())->Dispose();
}
template <class T>
void Ref_dispose_now(const Weak<T>& r) noexcept {
    Ref_target(r.Cell())->Dispose();
}

// Counted assignment: +2 on the new object's cell before the old one goes.
template <class T, class U>
void Ref_assign(Ref<T>& var, const Ref<U>& object) noexcept {
    var = object;
}
template <class T, class U>
void Ref_assign(Ref<T>& var, U* object) noexcept {
    var = Ref_of(static_cast<T*>(object));
}
template <class T, class U>
void Ref_assign_weak(Weak<T>& var, const Ref<U>& object) noexcept {
    var = object;
}
// The variable takes over a cell whose holder the caller already counted.
template <class T>
void Ref_adopt(Ref<T>& var, Ref_obj* counted) noexcept {
    var = Ref<T>::Adopt(counted);
}
// Back to the class's null object, as every object variable starts.
template <class T>
void Ref_init(Ref<T>& var) noexcept {
    var = Ref<T>();
}

// Native objects (texts, arrays) held by a variable: freed and cleared.
template <class V>
void Obj_free_var(V& var) {
    var = V();
}
template <class V>
void Obj_free_and_nil(V& var) {
    V old = static_cast<V&&>(var);
    var = V();
}

// Hands the variable's object over, leaving the variable holding the null object.
template <class T>
Ref<T> Ref_take(Ref<T>& var) noexcept {
    Ref<T> r(std::move(var));
    return r;
}

QX9_object* QX9_object_null();
// The null object of a class's null cell, made with its factory on first use.
QX9_object* Null_object_init(Ref_obj* null_cell);

// ---- Moving objects to another thread.
// Counts are plain per-thread integers, so an object is never held from two
// threads: it moves. The sending (home) thread keeps its two cells, which read
// the class's null object while the object is away; the object gets two fresh
// foreign cells for the receiving thread. Every step below runs under the
// transfer lock, and each side only ever counts its own cells:
// - the home side's reads and releases of an away cell take the slow paths
//   (Ref_materialize, Ref_cell_zero), which consult the link under the lock;
// - fields named by a class's field list (KX_FIELDS) move with the object:
//   their objects move too, and the fields are pointed at the foreign cells;
//   the holds that change sides are settled on the home thread when the object
//   is back (a pending gain on the link), so no thread counts the other's cells;
// - when the receiving thread is done it hands the objects back: the fields
//   point at the home cells again, the foreign cells read the null object, and
//   the home cells target the object again at their next use on the home
//   thread (or when the owner polls the finished worker);
// - when the home side let go of every strong holder meanwhile, the object is
//   disposed on the receiving thread instead.
// Holds the process-wide transfer lock for its scope.
class Ref_transfer_guard {
public:
    Ref_transfer_guard();
    ~Ref_transfer_guard();
    Ref_transfer_guard(const Ref_transfer_guard&) = delete;
    Ref_transfer_guard& operator=(const Ref_transfer_guard&) = delete;
};
// Everything moved to one receiving thread (one worker record).
struct Ref_transfer;
// Made on the home thread; `receiver_mark` is the mark the receiving thread
// takes (Ref_enter_receiver) for the cells it will own.
Ref_transfer* Ref_transfer_new(const void* receiver_mark);
// Home thread, after everything was handed back: settles what is left and frees it.
void Ref_transfer_free(Ref_transfer* transfer);
// Caller holds the transfer lock, on the home thread. Moves the object out
// (not a null object nor one being disposed: answers nullptr) and, with
// `deep`, the objects its field list reaches; without it, object fields read
// null objects on the receiving side. The link's foreign primary cell carries
// one holder, which belongs to the receiving side.
Ref_link* Ref_move_out_locked(Ref_transfer* transfer, QX9_object* object, bool deep);
// Home thread, after unlocking: drops the holds that a move let go of.
void Ref_transfer_settle_home(Ref_transfer* transfer);
// Debug check after a move: answers the number of cells reachable from the
// object through field lists that the receiving side could not own.
int64_t Ref_transfer_foreign_left_locked(Ref_transfer* transfer, QX9_object* object);
// The foreign primary cell (for the receiving thread's handles).
Ref_obj* Ref_link_foreign(const Ref_link* link);
// Caller holds the transfer lock, on the receiving thread (or on the home
// thread when the receiver never ran). Hands the object back (answers true),
// or, when the home side let go or the object was disposed here, leaves it here
// (false). The objects its move brought along go with it: the fields of what
// goes home point at home cells again first. The caller then drops the link's
// holder on `foreign`: at once while still locked after a hand-back (the
// retired cell only goes to the pool), and after unlocking otherwise, as that
// release may dispose the object here; Ref_transfer_release_later drops the
// holders of the objects brought along. The link must not be used afterwards.
bool Ref_hand_back_locked(Ref_link* link, Ref_obj** foreign);
// Receiving thread, after unlocking (see above).
void Ref_transfer_release_later(Ref_transfer* transfer);
// Home thread: restores every object that came back, so nothing waits for a
// next use that may never come.
void Ref_transfer_restore_home(Ref_transfer* transfer);
// The running thread takes a receiver's mark (a worker for its whole body, an
// owner handing back for a worker that never ran); answers the mark it had.
const void* Ref_enter_receiver(const void* mark);
// Number of links alive (tests).
int64_t Ref_link_count();

// Number of free cells pooled on this thread (tests, benchmarks).
int64_t Ref_pool_size();

// Handlers registered at start (the screen handler of the native layer).
class QX9_handler {
public:
    virtual ~QX9_handler() = default;
    virtual void Handle() = 0;
};
void Handler_list_add(QX9_handler* handler);
int Handler_list_count();
QX9_handler* Handler_list_get(int index);

// Run time start: pools, the root object and its null class.
void Runtime_init();
