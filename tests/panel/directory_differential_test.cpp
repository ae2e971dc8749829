// A folder view on the real folder cache against the folder itself: a seeded
// random run of outside changes (create, delete, rename, rewrite) and
// selections between ticks must leave the panel holding exactly what a
// direct listing of the folder finds, with its lists and filter bar consistent.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "panel/directory.h"
#include "tests/common/temp_dir.h"
#include "tests/common/wait.h"
#include "tests/panel/panel_form.h"

namespace {

struct Entry {
    bool folder = false;
    double size = 0;
    bool operator==(const Entry&) const = default;
};
using Listing = std::map<std::string, Entry>;

// The folder as readdir and lstat see it, named as the panel names it.
Listing List_directly(const std::string& folder) {
    Listing out;
    DIR* d = opendir(folder.c_str());
    if (d == nullptr) return out;
    while (const dirent* e = readdir(d)) {
        const std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        struct stat st {};
        if (lstat((folder + "/" + name).c_str(), &st) != 0) continue;
        if (S_ISDIR(st.st_mode))
            out[name + "/"] = Entry{true, 0};
        else
            out[name] = Entry{false, static_cast<double>(st.st_size)};
    }
    closedir(d);
    return out;
}

Listing Panel_listing(const Ref<C_Directory>& d) {
    Listing out;
    for (int64_t p = 0; p < d->Names.Count(); ++p) {
        const std::string name(d->Names.Get(p).View());
        const bool folder = Is_folder_name(name);
        out[name] = Entry{folder, folder ? 0 : d->Items.Get(p).size};
    }
    return out;
}

// Names, Items, Visible and Selected agree: parallel lists, no position twice,
// every shown row a position that passes, the index finds every name.
void Expect_consistent(const Ref<C_Directory>& d) {
    ASSERT_EQ(d->Names.Count(), d->Items.Count());
    std::set<int64_t> rows, selected;
    for (int64_t p : d->Visible) {
        ASSERT_TRUE(p >= 0 && p < d->Names.Count());
        EXPECT_TRUE(rows.insert(p).second) << "row shown twice: " << d->Names.Get(p).View();
    }
    for (int64_t p : d->Selected) {
        ASSERT_TRUE(p >= 0 && p < d->Names.Count());
        EXPECT_TRUE(selected.insert(p).second) << "selected twice: " << d->Names.Get(p).View();
    }
    for (int64_t p = 0; p < d->Names.Count(); ++p) EXPECT_EQ(d->Position_of(d->Names.Get(p)), p);
    // With hidden names off and no filter, every listed name that isn't a dot
    // name is shown (under a filter the whole-update check below holds).
    int64_t shown = 0;
    for (int64_t p = 0; p < d->Names.Count(); ++p)
        if (d->Names.Get(p).View()[0] != '.') ++shown;
    if (d->Active_filters.Count() == 0) {
        EXPECT_EQ(d->Visible.Count(), shown);
    }
    // The merge took in everything the cache holds, whether it read the
    // whole listing or only what changed: each name with the cache's item,
    // unless the on-screen check found it gone from the folder.
    const Ref<C_Cached_dir> c = d->Cached;
    for (int64_t k = 0; k < c->Count(); ++k) {
        const Str& name = c->Name(k);
        const int64_t p = d->Position_of(name);
        if (p < 0) {
            std::string path = d->Path.Text() + name.Text();
            if (Is_folder_name(path)) path.pop_back();
            struct stat st {};
            EXPECT_NE(lstat(path.c_str(), &st), 0) << "not merged: " << name.View();
            continue;
        }
        EXPECT_EQ(d->Items.Get(p).size, c->Item(k).size) << name.View();
        EXPECT_EQ(d->Items.Get(p).modified.value, c->Item(k).modified.value) << name.View();
    }
}

// The filter bar the ticks left equals the one a walk over every name gives
// (the ticks walk only the names appended since their last walk).
void Expect_whole_filter_bar(const Ref<C_Directory>& d) {
    const auto bar = [](const Filter_list& buttons) {
        std::vector<std::pair<int, std::string>> out;
        for (const St_filter_drawn__C_Directory& b : buttons) out.emplace_back(b.Kind, b.Text.Text());
        return out;
    };
    const auto ticked = bar(d->Filter_buttons);
    d->Rebuild_filter_bar(true);
    EXPECT_EQ(ticked, bar(d->Filter_buttons));
}

// The rows the ticks left (each tick tests only what it changed) are those
// a whole walk finds passing, in the order a fresh panel's full sort gives.
void Expect_rows_of_a_whole_update(const Ref<C_Directory>& d) {
    const Date_time now = Date_time_now();
    std::vector<int64_t> passing, rows(d->Visible.Copy().Kx_storage());
    for (int64_t p = 0; p < d->Names.Count(); ++p)
        if (d->Item_passes(now, p)) passing.push_back(p);
    std::sort(rows.begin(), rows.end());
    EXPECT_EQ(rows, passing);
    Ref<C_Directory> fresh = Make<C_Directory>();
    fresh->Path = d->Path;
    fresh->Names = d->Names.Copy();
    fresh->Items = d->Items.Copy();
    fresh->Visible = d->Visible.Copy();
    fresh->Sort_order = d->Sort_order;
    fresh->Sort_descending = d->Sort_descending;
    std::reverse(fresh->Visible.Kx_storage().begin(), fresh->Visible.Kx_storage().end());
    fresh->Sort(fresh->Visible.Count());
    const auto names = [](const Ref<C_Directory>& p) {
        std::vector<std::string> out;
        for (int64_t r : p->Visible) out.emplace_back(p->Names.Get(r).View());
        return out;
    };
    EXPECT_EQ(names(d), names(fresh)) << "order " << int(d->Sort_order) << " desc " << d->Sort_descending;
}

class Random_folder {
public:
    Random_folder(const Temp_dir& dir, uint32_t seed) : dir_(dir), rng_(seed) {}

    void Create() {
        const std::string name = Fresh_name();
        if (Pick(5) == 0) {
            mkdir((dir_ / name).c_str(), 0755);
            return;
        }
        dir_.Write(name, std::string(Size(), 'x'));
    }
    void Change_one(bool rewrite_only = false) {
        const std::string victim = Existing();
        if (victim.empty()) return Create();
        switch (rewrite_only ? 2 : Pick(3)) {
            case 0:  // delete
                if (rmdir((dir_ / victim).c_str()) != 0) unlink((dir_ / victim).c_str());
                break;
            case 1:  // rename
                std::rename((dir_ / victim).c_str(), (dir_ / Fresh_name()).c_str());
                break;
            default: {  // rewrite with another size (folders stay)
                struct stat st {};
                if (lstat((dir_ / victim).c_str(), &st) == 0 && S_ISREG(st.st_mode))
                    dir_.Write(victim, std::string(Size(), 'y'));
            }
        }
    }
    uint32_t Pick(uint32_t n) { return std::uniform_int_distribution<uint32_t>(0, n - 1)(rng_); }

private:
    // Mostly small files; some just over the line between the small and medium
    // classes, so a rewrite can move a file in or out of a size filter.
    size_t Size() { return Pick(8) == 0 ? 102400 - 2000 + Pick(4000) : Pick(4000); }
    std::string Fresh_name() {
        static const char* const kExt[] = {".txt", ".jpg", ".tar.gz", "", ".c"};
        const bool hidden = Pick(10) == 0;
        return (hidden ? "." : "") + std::string("item") + std::to_string(next_++) + kExt[Pick(5)];
    }
    std::string Existing() {
        const Listing now = List_directly(dir_.Path());
        if (now.empty()) return "";
        auto it = now.begin();
        std::advance(it, Pick(static_cast<uint32_t>(now.size())));
        std::string name = it->first;
        if (it->second.folder) name.pop_back();
        return name;
    }

    const Temp_dir& dir_;
    std::mt19937 rng_;
    int next_ = 0;
};

// Ticks until the panel holds the folder's listing (the folder is read by a worker).
bool Tick_until_equal(const Ref<C_Directory>& d, const std::string& folder) {
    return kx_test::Wait_until([&] { return d->Listing_complete && Panel_listing(d) == List_directly(folder); },
                               [&] { d->Refresh_tick(); });
}

}  // namespace

TEST(Directory_differential, Random_outside_changes_end_with_the_folder_as_listed) {
    for (const uint32_t seed : {1u, 2u, 3u}) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        Temp_dir dir;
        Random_folder folder(dir, seed);
        for (int i = 0; i < 300; ++i) folder.Create();
        Ref<Panel_form> f = Make_panel_form(400, 300);
        Ref<C_Directory> d = Panel_on(f, dir.Path());
        Tick_until_complete(d);
        ASSERT_TRUE(Tick_until_equal(d, dir.Path()));
        for (int round = 0; round < 6; ++round) {
            SCOPED_TRACE("round " + std::to_string(round));
            // Changes land between ticks, some mid-pass.
            for (int step = 0; step < 8; ++step) {
                const uint32_t changes = folder.Pick(12);
                // Some ticks only see files rewritten: their rows are tested again alone.
                const bool rewrites = folder.Pick(3) == 0;
                for (uint32_t c = 0; c < changes; ++c)
                    rewrites ? folder.Change_one(true) : folder.Pick(3) == 0 ? folder.Create() : folder.Change_one();
                if (d->Names.Count() > 0 && folder.Pick(2) == 0) {
                    DynAStr pick;
                    for (int k = 0; k < 5; ++k)
                        pick.Append(d->Names.Get(folder.Pick(static_cast<uint32_t>(d->Names.Count()))));
                    d->Set_selection_text(pick);
                }
                if (folder.Pick(6) == 0) {
                    d->Set_sort_order(static_cast<uint8_t>(folder.Pick(4)));  // name, extension, size, date
                }
                if (folder.Pick(8) == 0) d->Set_sort_descending(!d->Sort_descending);
                if (folder.Pick(6) == 0) {  // a size filter on, another, or none, as a click leaves it
                    d->Active_filters.Clear();
                    if (const uint32_t kind = folder.Pick(3); kind > 0) {
                        St_filter_drawn__C_Directory size;
                        size.Kind = kind == 1 ? FILTER_SMALL : FILTER_MEDIUM;
                        d->Active_filters.Append(size);
                    }
                    d->Update_visible_items();
                    d->Setup_columns();
                }
                d->Refresh_tick();
                Expect_consistent(d);
                Expect_rows_of_a_whole_update(d);
                // Not after every tick: several ticks' appends then come on one walk.
                if (folder.Pick(3) == 0) Expect_whole_filter_bar(d);
                std::this_thread::sleep_for(std::chrono::milliseconds(folder.Pick(5)));
            }
            ASSERT_TRUE(Tick_until_equal(d, dir.Path()));
            Expect_consistent(d);
            Expect_whole_filter_bar(d);
        }
    }
}
