// The process's own memory.
#pragma once

#include <cstddef>
#include <utility>
#include <vector>

// Hands the heap's free pages back to the system: after a large working set
// was freed, the process need not keep those pages resident.
void Return_free_memory();

// Called once at start, before the window: large blocks (a megabyte and
// more) get their own mappings, which go back to the system when freed, and
// a heap's free top past a megabyte is given back as it frees. Left
// to itself glibc raises both limits to the largest block freed so far:
// the lists of a large listing (copied as they grow, and the listing
// worker's queues in its thread's heap, whose free top no trim reaches)
// then stay resident long after they were freed.
void Return_large_blocks_when_freed();

// A list that grew ahead of its contents (room reserved for a guess, or
// doubling) is made to fit once it stopped growing: it keeps a little room
// (a sixteenth), so a few entries more don't double it again, and gives the
// rest back (one copy of the list). A list with no more than twice that
// room is left as it is.
inline size_t Spare_room_kept(size_t count) { return count / 16 + 32; }
template <class T>
bool Spare_room_to_drop(const std::vector<T>& list) {
    return list.capacity() - list.size() > 2 * Spare_room_kept(list.size());
}
template <class T>
bool Drop_spare_room(std::vector<T>& list) {
    if (!Spare_room_to_drop(list)) return false;
    const size_t n = list.size();
    std::vector<T> fitted;
    fitted.reserve(n + Spare_room_kept(n));
    for (T& v : list) fitted.push_back(std::move(v));
    list.swap(fitted);
    return true;
}
