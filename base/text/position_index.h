// An index from names to their positions in a list that holds the names:
// the index keeps only positions and a part of each name's hash (8 bytes a
// slot, open addressing), and reads the names from the list, so a folder of
// a million names is not stored a second time to be looked up.
//
// `name_at(p)` answers the name at position p as a std::string_view; the
// index trusts it to stay the same until the list changes, after which the
// owner clears and fills the index again (removals move positions).
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

class Position_index {
public:
    int64_t Size() const { return size_; }
    void Clear() {
        slots_.clear();
        size_ = 0;
    }
    // Room for `count` names without growing again.
    void Reserve(int64_t count) {
        if (count > 0 && Capacity_for(count) > slots_.size()) Rehash(Capacity_for(count));
    }
    // The position of the name, or -1.
    template <class Name_at>
    int64_t Find(std::string_view name, const Name_at& name_at) const {
        if (slots_.empty()) return -1;
        const uint64_t h = Hash(name);
        const size_t mask = slots_.size() - 1;
        for (size_t i = Home(h, mask);; i = (i + 1) & mask) {
            const uint64_t s = slots_[i];
            if (s == 0) return -1;
            if ((s >> 32) == (h >> 32) && name_at(Position(s)) == name) return Position(s);
        }
    }
    // Adds a name at `position` (the caller knows it is not there yet).
    void Insert(std::string_view name, int64_t position) {
        if (Capacity_for(size_ + 1) > slots_.size()) Rehash(Capacity_for(size_ + 1) * 2);
        Put(Hash(name), position);
        ++size_;
    }

private:
    static uint64_t Hash(std::string_view name) { return std::hash<std::string_view>()(name); }
    // A name's first slot comes from the hash's high half, which the slot
    // keeps: growing places every slot again without its name.
    static size_t Home(uint64_t h, size_t mask) { return static_cast<size_t>(h >> 32) & mask; }
    static int64_t Position(uint64_t slot) { return static_cast<int64_t>(slot & 0xFFFFFFFFu) - 1; }
    // A power of two at most 70 % full.
    static size_t Capacity_for(int64_t count) {
        size_t c = 16;
        while (static_cast<double>(c) * 0.7 < static_cast<double>(count)) c *= 2;
        return c;
    }
    // Slots hold the hash's high half and the position + 1 (0 is empty).
    void Put(uint64_t h, int64_t position) {
        const size_t mask = slots_.size() - 1;
        size_t i = Home(h, mask);
        while (slots_[i] != 0) i = (i + 1) & mask;
        slots_[i] = (h & 0xFFFFFFFF00000000ull) | static_cast<uint64_t>(position + 1);
    }
    void Rehash(size_t capacity) {
        std::vector<uint64_t> old;
        old.swap(slots_);
        slots_.assign(capacity, 0);
        const size_t mask = capacity - 1;
        for (const uint64_t s : old) {
            if (s == 0) continue;
            size_t i = Home(s, mask);
            while (slots_[i] != 0) i = (i + 1) & mask;
            slots_[i] = s;
        }
    }

    std::vector<uint64_t> slots_;
    int64_t size_ = 0;
};
