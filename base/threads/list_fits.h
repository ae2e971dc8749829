// Large lists made to fit their contents without a long turn of the owner's
// thread.
//
// Fitting a list (Drop_spare_room) copies it into a fresh block. The cost is
// not the copy but the first write of the fresh block's pages: on a virtual
// machine whose host backs memory lazily, tens of microseconds a page, tens
// of milliseconds for a list of 100,000 names; giving the old block back
// costs a little too. Here a job makes each block and writes its pages
// first, the owner's thread only moves the entries over (a fraction of a
// millisecond), and a job frees the old blocks.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "base/system/memory.h"
#include "base/threads/job.h"

class List_fits {
public:
    List_fits() = default;
    List_fits(const List_fits&) = delete;
    List_fits& operator=(const List_fits&) = delete;

    // Asks for the list to be fitted, when it holds more spare room than
    // Drop_spare_room leaves. The list must stay where it is until Take
    // fitted it or Cancel forgot it: a member of the owner, or the storage
    // of a shared array whose handle is passed as `held` (kept until then).
    // A list whose fitted block is small is fitted at once: its pages cost
    // little, and a block made aside holds memory twice for a while.
    template <class T, class... Held>
    void Add(std::vector<T>& list, Held... held) {
        if (!Spare_room_to_drop(list)) return;
        const size_t count = list.size() + Spare_room_kept(list.size());
        if (count * sizeof(T) < kLeast_bytes_aside) {
            Drop_spare_room(list);
            return;
        }
        auto block = std::make_shared<Block<T>>();
        block->count = count;
        Fit fit;
        fit.block = block;
        fit.move_in = [&list, block, held...] {
            // Grown past the block meanwhile: the list keeps its own block.
            if (list.size() > block->count) return;
            block->room.reserve(block->count);
            for (T& v : list) block->room.push_back(std::move(v));
            list.swap(block->room);  // the old block, its entries moved out, is the block's now
        };
        fits_.push_back(std::move(fit));
    }
    // Starts the job making the blocks of the lists added (none: nothing).
    void Start() {
        if (fits_.empty() || started_) return;
        started_ = true;
        std::vector<std::shared_ptr<Block_base>> blocks;
        for (const Fit& f : fits_) blocks.push_back(f.block);
        making_ = Job<bool>::Start(Job_lane_local(), [blocks = std::move(blocks)](Job_context<bool>& c) {
            for (const std::shared_ptr<Block_base>& b : blocks) {
                if (!c.Go_on()) return;
                b->Make();
            }
            c.Post(true);
        });
    }
    // The owner's tick: once the blocks are made, each list moves into its
    // block and the old blocks go to a job to be freed. True while a fit is
    // still under way.
    bool Take() {
        if (fits_.empty()) return false;
        Job_budget budget(1);
        making_.Drain(budget, [this](Job_result<bool>& r) { made_ = r.value; });
        if (!made_) {
            if (!started_ || !making_.Is_finished()) return true;
            fits_.clear();  // the job ended without its blocks: the lists stay as they are
            started_ = false;
            return false;
        }
        making_ = Job<bool>();  // its body's hold on the blocks goes first
        std::vector<std::shared_ptr<Block_base>> old;
        for (Fit& f : fits_) {
            f.move_in();
            old.push_back(std::move(f.block));
        }
        fits_.clear();
        made_ = started_ = false;
        // Freed on a worker: giving back a large block unmaps its pages.
        (void)Job<bool>::Start(Job_lane_local(), [old = std::move(old)](Job_context<bool>&) mutable { old.clear(); });
        return false;
    }
    // Forgets the fits asked for (the lists are about to be made anew).
    void Cancel() {
        fits_.clear();
        made_ = started_ = false;
        if (!making_.Is_finished()) making_.Request_stop();
        making_ = Job<bool>();
    }
    bool Pending() const { return !fits_.empty(); }

    static constexpr size_t kLeast_bytes_aside = size_t{1} << 20;

private:
    struct Block_base {
        virtual ~Block_base() = default;
        // On the job: the block is allocated and each of its pages written.
        virtual void Make() = 0;
    };
    template <class T>
    struct Block : Block_base {
        size_t count = 0;
        std::vector<T> room;
        void Make() override {
            room.reserve(count);
            // Entries made and dropped again: their writes fault the pages in.
            room.resize(count);
            room.clear();
        }
    };
    struct Fit {
        std::shared_ptr<Block_base> block;
        std::function<void()> move_in;  // on the owner's thread
    };

    std::vector<Fit> fits_;
    Job<bool> making_;
    bool started_ = false, made_ = false;
};
