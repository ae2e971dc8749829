// Process-wide handle tables of the native layer: integer handles name native
// objects, so nothing above gui/native/ ever holds a toolkit pointer.
#pragma once

#include <cstdint>
#include <vector>

// One table. Entry 0 never names an object. A new object takes the
// highest-numbered empty entry (searching down from the last one to 1), or a
// new entry appended at the end; released entries are emptied, never removed,
// so handles of destroyed objects are reused, highest first.
template <class T>
class Handle_table {
public:
    Handle_table() : items_(1, nullptr) {}

    int64_t Allocate(T* object) {
        for (size_t i = items_.size() - 1; i >= 1; --i) {
            if (!items_[i]) {
                items_[i] = object;
                return static_cast<int64_t>(i);
            }
        }
        items_.push_back(object);
        return static_cast<int64_t>(items_.size() - 1);
    }
    // Empties the entry that holds the object (its destructor calls this).
    void Release(const T* object) {
        for (size_t i = 1; i < items_.size(); ++i)
            if (items_[i] == object) items_[i] = nullptr;
    }
    T* Get(int64_t handle) const {
        if (handle <= 0 || static_cast<uint64_t>(handle) >= items_.size()) return nullptr;
        return items_[static_cast<size_t>(handle)];
    }
    int64_t Handle_of(const T* object) const {
        if (!object) return 0;
        for (size_t i = 1; i < items_.size(); ++i)
            if (items_[i] == object) return static_cast<int64_t>(i);
        return 0;
    }
    int64_t Size() const { return static_cast<int64_t>(items_.size()); }

private:
    std::vector<T*> items_;
};
