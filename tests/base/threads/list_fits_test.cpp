#include "base/threads/list_fits.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/arrays.h"
#include "runtime/str.h"
#include "tests/common/wait.h"

namespace {

// Names short enough to sit inside a Str and long enough to be allocated.
std::vector<Str> Names_with_room(size_t count, size_t room) {
    std::vector<Str> v;
    v.reserve(room);
    for (size_t i = 0; i < count; ++i)
        v.emplace_back(i % 2 ? "n" + std::to_string(i) : "a name too long to sit inside its text " + std::to_string(i));
    return v;
}

// Runs the owner's ticks until the fits are through.
void Take_all(List_fits& fits) { ASSERT_TRUE(kx_test::Wait_until([&] { return !fits.Take(); })); }

TEST(Job_list_fits, Lists_keep_their_entries_in_order_and_lose_their_spare_room) {
    std::vector<Str> names = Names_with_room(30000, 60000);
    std::vector<int64_t> rows(200000);
    rows.reserve(400000);
    for (size_t i = 0; i < rows.size(); ++i) rows[i] = static_cast<int64_t>(rows.size() - i);
    std::vector<uint8_t> snug(100);  // no room worth a fit: left alone
    snug.reserve(120);
    std::vector<int64_t> small(1000);  // fitted at once
    small.reserve(100000);
    const std::vector<Str> names_before = names;
    const std::vector<int64_t> rows_before = rows;
    const uint8_t* snug_block = snug.data();

    List_fits fits;
    fits.Add(names);
    fits.Add(rows);
    fits.Add(snug);
    fits.Add(small);
    EXPECT_LE(small.capacity(), small.size() + Spare_room_kept(small.size()));
    EXPECT_TRUE(fits.Pending());
    fits.Start();
    Take_all(fits);

    EXPECT_FALSE(fits.Pending());
    EXPECT_EQ(names, names_before);
    EXPECT_EQ(rows, rows_before);
    EXPECT_LE(names.capacity(), names.size() + Spare_room_kept(names.size()));
    EXPECT_LE(rows.capacity(), rows.size() + Spare_room_kept(rows.size()));
    EXPECT_EQ(snug.data(), snug_block);
}

// The fit is taken a few ticks after it was asked for: the lists may change
// meanwhile, and what they hold then is what they keep.
TEST(Job_list_fits, Entries_changed_before_the_fit_is_taken_are_kept) {
    std::vector<Str> grown_within = Names_with_room(30000, 60000);
    std::vector<Str> grown_past = Names_with_room(30000, 60000);
    List_fits fits;
    fits.Add(grown_within);
    fits.Add(grown_past);
    fits.Start();
    grown_within.emplace_back("appended");
    grown_within.front() = Str("changed");
    while (grown_past.size() < 40000) grown_past.emplace_back("past the fitted room");
    const std::vector<Str> within_before = grown_within, past_before = grown_past;
    const Str* past_block = grown_past.data();
    Take_all(fits);

    EXPECT_EQ(grown_within, within_before);
    EXPECT_LT(grown_within.capacity(), 35000u);
    EXPECT_EQ(grown_past, past_before);
    EXPECT_EQ(grown_past.data(), past_block);  // kept its own block
}

TEST(Job_list_fits, A_shared_array_is_fitted_through_the_handle_held) {
    DynAStr names;
    for (int i = 0; i < 30000; ++i) names.Append(Str("n" + std::to_string(i)));
    names.Kx_storage().reserve(60000);
    DynAStr other = names;  // shares the storage, as a cache shares its scanner's
    List_fits fits;
    fits.Add(names.Kx_storage(), names);
    fits.Start();
    names = DynAStr();  // the owner lets go of its handle meanwhile
    Take_all(fits);
    EXPECT_EQ(other.Count(), 30000);
    EXPECT_EQ(other.Get(29999).Text(), "n29999");
    EXPECT_LT(other.Kx_storage().capacity(), 35000u);
}

TEST(Job_list_fits, Cancelled_fits_leave_the_lists_alone) {
    std::vector<Str> names = Names_with_room(30000, 60000);
    const Str* block = names.data();
    List_fits fits;
    fits.Add(names);
    fits.Start();
    fits.Cancel();
    EXPECT_FALSE(fits.Pending());
    EXPECT_FALSE(fits.Take());
    EXPECT_EQ(names.data(), block);
    EXPECT_EQ(names.size(), 30000u);
}

}  // namespace
