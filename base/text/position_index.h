// An index from names to their positions in a list that holds the names:
// the index keeps only positions and a part of each name's hash (8 bytes a
// slot, open addressing), and reads the names from the list, so a folder of
// a million names is not stored a second time to be looked up.
//
// `name_at(p)` answers the name at position p as a std::string_view; the
// index trusts it to stay the same until the list changes, after which the
// owner clears and fills the index again (removals move positions).
//
// Growing never moves the whole table at once: the entries move to the
// larger table a few per insert, and a look-up meanwhile reads both, so no
// single insert pays for a large index (a GUI tick taking in a folder of a
// million names would otherwise stall on each doubling). A large next table
// is made ready by a thread of its own while the current one still has room:
// inserts land all over a table, so a fresh one would have nearly every page
// faulted in by the first few thousand of them, on the inserting thread.
#pragma once

#include <sys/mman.h>

#include <cstdint>
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <functional>
#include <memory>
#include <new>
#include <string_view>
#include <system_error>
#include <utility>

#include "base/threads/job.h"

// Slots that read as zero until written. A large table comes straight from
// the system's zero pages: its pages are faulted in by the writes that reach
// them, spread over the inserts, instead of in one fill.
class Zeroed_slots {
public:
    Zeroed_slots() = default;
    explicit Zeroed_slots(size_t count) : count_(count) {
        const size_t bytes = count * sizeof(uint64_t);
        if (bytes >= kMapped_bytes) {
            void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            if (p == MAP_FAILED) throw std::bad_alloc();
            data_ = static_cast<uint64_t*>(p);
            mapped_ = true;
        } else {
            data_ = static_cast<uint64_t*>(std::calloc(count, sizeof(uint64_t)));
            if (!data_) throw std::bad_alloc();
        }
    }
    ~Zeroed_slots() { Free(); }
    Zeroed_slots(Zeroed_slots&& o) noexcept { Take(o); }
    Zeroed_slots& operator=(Zeroed_slots&& o) noexcept {
        if (this != &o) {
            Free();
            Take(o);
        }
        return *this;
    }
    Zeroed_slots(const Zeroed_slots&) = delete;
    Zeroed_slots& operator=(const Zeroed_slots&) = delete;

    size_t size() const { return count_; }
    bool empty() const { return count_ == 0; }
    uint64_t& operator[](size_t i) { return data_[i]; }
    uint64_t operator[](size_t i) const { return data_[i]; }
    const uint64_t* Data() const { return data_; }
    // Faults every page in (they stay zero).
    void Touch() {
        const size_t per_page = 4096 / sizeof(uint64_t);
        for (size_t i = 0; i < count_; i += per_page) reinterpret_cast<volatile uint64_t*>(data_)[i] = 0;
    }

    static constexpr size_t kMapped_bytes = size_t{1} << 20;

private:
    void Free() {
        if (!data_) return;
        if (mapped_) munmap(data_, count_ * sizeof(uint64_t));
        else std::free(data_);
        data_ = nullptr;
        count_ = 0;
    }
    void Take(Zeroed_slots& o) {
        data_ = std::exchange(o.data_, nullptr);
        count_ = std::exchange(o.count_, 0);
        mapped_ = o.mapped_;
    }
    uint64_t* data_ = nullptr;
    size_t count_ = 0;
    bool mapped_ = false;
};

class Position_index {
public:
    int64_t Size() const { return size_; }
    void Clear() {
        slots_ = Zeroed_slots();
        old_ = Zeroed_slots();
        old_at_ = 0;
        next_.reset();
        size_ = 0;
        expected_ = 0;
    }
    // Room for `count` names without growing again. A large table is made
    // ready aside and taken on by a later insert; the entries move over as
    // inserts come, as in any growth.
    void Reserve(int64_t count) {
        expected_ = std::max(expected_, count);
        if (count <= 0 || Capacity_for(count) <= slots_.size()) return;
        if (Capacity_for(count) * sizeof(uint64_t) >= Zeroed_slots::kMapped_bytes) Prepare(Capacity_for(count));
        else Grow(Capacity_for(count));
    }
    // The position of the name, or -1.
    template <class Name_at>
    int64_t Find(std::string_view name, const Name_at& name_at) const {
        if (slots_.empty()) return -1;
        const uint64_t h = Hash(name);
        const int64_t found = Find_in(slots_, h, name, name_at);
        // Not moved over yet: the old table still holds it (its moved
        // entries stay behind too, and are found in the new one first).
        if (found >= 0 || old_.empty()) return found;
        return Find_in(old_, h, name, name_at);
    }
    // Asks for the slot where a look-up of the name starts to be brought
    // into the cache: a loop over many names asks a few names ahead, so its
    // look-ups of a large table do not wait for memory one after another.
    void Prefetch(std::string_view name) const {
        if (!slots_.empty()) __builtin_prefetch(slots_.Data() + Home(Hash(name), slots_.size()));
    }
    // Adds a name at `position` (the caller knows it is not there yet).
    void Insert(std::string_view name, int64_t position) {
        Make_room();
        Put(slots_, Hash(name), position);
        ++size_;
        Move_some(kMoved_per_insert);
    }

private:
    // A table grows fourfold and is at most 70 % full, so a growth has at
    // least 0.7 x its old size of inserts before the next: moving four old
    // slots per insert empties the old table well before then.
    static constexpr size_t kMoved_per_insert = 4;
    static uint64_t Hash(std::string_view name) { return std::hash<std::string_view>()(name); }
    // A name's first slot comes from the hash's high half, which the slot
    // keeps: growing places every slot again without its name. The half is
    // scaled to the table's size, which need not be a power of two.
    static size_t Home(uint64_t h, size_t size) { return static_cast<size_t>(((h >> 32) * size) >> 32); }
    static int64_t Position(uint64_t slot) { return static_cast<int64_t>(slot & 0xFFFFFFFFu) - 1; }
    // At most 70 % full, and no larger: room reserved for a known count
    // costs what the count needs, not up to the next power of two (a large
    // table grows in whole pages of slots).
    static size_t Capacity_for(int64_t count) {
        const auto need = static_cast<size_t>(static_cast<double>(std::max<int64_t>(count, 0)) / 0.7) + 1;
        const size_t unit = need >= 4096 ? 512 : 16;
        return std::max<size_t>(16, (need + unit - 1) / unit * unit);
    }
    template <class Name_at>
    static int64_t Find_in(const Zeroed_slots& table, uint64_t h, std::string_view name, const Name_at& name_at) {
        const size_t size = table.size();
        for (size_t i = Home(h, size);; i = i + 1 == size ? 0 : i + 1) {
            const uint64_t s = table[i];
            if (s == 0) return -1;
            if ((s >> 32) == (h >> 32) && name_at(Position(s)) == name) return Position(s);
        }
    }
    // Slots hold the hash's high half and the position + 1 (0 is empty).
    static void Put(Zeroed_slots& table, uint64_t h, int64_t position) {
        Put_slot(table, (h & 0xFFFFFFFF00000000ull) | static_cast<uint64_t>(position + 1));
    }
    static void Put_slot(Zeroed_slots& table, uint64_t slot) {
        const size_t size = table.size();
        size_t i = Home(slot, size);
        while (table[i] != 0) i = i + 1 == size ? 0 : i + 1;
        table[i] = slot;
    }
    // A table's next is four times its size: once it is half way to full,
    // a large next one is made ready aside.
    void Make_room() {
        const size_t capacity = slots_.size();
        const double fill = static_cast<double>(size_ + 1);
        if (next_ && next_->ready.load(std::memory_order_acquire) && next_->table.size() > capacity && old_.empty()) {
            Take_prepared();
            return;
        }
        if (fill <= 0.7 * static_cast<double>(capacity)) {
            // None while the names reserved for still fit: a table made
            // ready is touched whole, and one never taken would be kept in memory.
            const size_t next = capacity * 4;
            const bool room_reserved = size_ < expected_ && Capacity_for(expected_) <= capacity;
            if (!room_reserved && fill > 0.35 * static_cast<double>(capacity) &&
                next * sizeof(uint64_t) >= Zeroed_slots::kMapped_bytes)
                Prepare(next);
            return;
        }
        // Full: the table being made ready is waited for up to a fuller table
        // (longer probes for a while), then a fresh one is taken instead.
        if (next_ && next_->table.size() > capacity && fill <= 0.85 * static_cast<double>(capacity)) return;
        Grow(Capacity_for(size_ + 1) * 2);
    }
    void Prepare(size_t capacity) {
        if (next_ && next_->table.size() >= capacity) return;
        auto p = std::make_shared<Prepared>();
        p->table = Zeroed_slots(capacity);
        try {
            // The pages are touched by a job: memory only, no file system.
            (void)Job<int>::Start(Job_lane_local(), [p](Job_context<int>&) {
                p->table.Touch();
                p->ready.store(true, std::memory_order_release);
            });
        } catch (const std::exception&) {
            p->ready.store(true, std::memory_order_release);  // no job to be had: its pages fault in here instead
        }
        next_ = std::move(p);
    }
    void Take_prepared() { Move_into(std::move(next_->table)); }
    void Grow(size_t capacity) { Move_into(Zeroed_slots(capacity)); }
    // The current table becomes the old one, moved over a few slots per insert
    // (a small one at once); a growth still moving ends first.
    void Move_into(Zeroed_slots table) {
        Move_some(old_.size());
        old_ = std::move(slots_);
        old_at_ = 0;
        slots_ = std::move(table);
        next_.reset();
        if (old_.size() <= kMoved_per_insert * 64) Move_some(old_.size());
    }
    void Move_some(size_t count) {
        if (old_.empty()) return;
        const size_t end = std::min(old_.size(), old_at_ + count);
        for (; old_at_ < end; ++old_at_)
            if (old_[old_at_] != 0) Put_slot(slots_, old_[old_at_]);
        if (old_at_ == old_.size()) {
            old_ = Zeroed_slots();
            old_at_ = 0;
        }
    }

    struct Prepared {
        Zeroed_slots table;
        std::atomic<bool> ready{false};  // its pages are in; set by the thread that touched them
    };
    Zeroed_slots slots_;
    std::shared_ptr<Prepared> next_;  // the next table, made ready aside
    Zeroed_slots old_;   // the table before the last growth, until its entries moved over
    size_t old_at_ = 0;  // old_'s slots before this have moved
    int64_t size_ = 0;
    int64_t expected_ = 0;  // the most names reserved for
};
