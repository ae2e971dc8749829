/*
 * Checks the order in which file records are sorted and that a swap carries the whole record.
 * Files_of builds a sorter from short rows, and Sorted_paths sorts it and returns the paths, so
 * most checks compare a list of paths. The others call Compare or Swap on positions directly,
 * without sorting.
 */
#include "base/sorting/sorted_files.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct File_row {
    const char* path;
    int64_t size;
};

Ref<C_Sorted_files> Files_of(std::initializer_list<File_row> rows, bool by_name = false) {
    auto s = Make<C_Sorted_files>();
    s->By_name = by_name;
    int64_t n = 0;
    for (const auto& r : rows) {
        St_file__C_Sorted_files f;
        f.Path = r.path;
        f.Size = r.size;
        // Increments n first, and the next line relies on it: the first record gets hash 10 and
        // group 1, the second 20 and 2. These values tell which record ended up where.
        f.Quick_hash = ++n * 10;
        f.Group_id = n;
        s->Files.Append(f);
    }
    return s;
}

// Sorts the records of s in place, so s stays sorted after the call.
std::vector<std::string> Sorted_paths(const Ref<C_Sorted_files>& s) {
    s->Sort_all();
    std::vector<std::string> out;
    for (const auto& f : s->Files) out.push_back(f.Path.Text());
    return out;
}

}  // namespace

// Size outranks the path: "/z/a" leads with size 1 and "/e/Big.bin" closes with 9. Among the files
// of size 5, folder "/c" comes before "/d".
TEST(Sorted_files, Size_then_folder_then_stem_then_full_name) {
    auto s = Files_of({{"/d/report.txt", 5},
                       {"/d/report1.doc", 5},
                       {"/d/report.doc", 5},
                       {"/c/zzz", 5},
                       {"/e/Big.bin", 9},
                       {"/z/a", 1}});
    // Stems decide before full names: report.doc < report1.doc by stem, report.doc <
    // report.txt by full name, and so report.txt (stem "report") < report1.doc.
    EXPECT_EQ(Sorted_paths(s), (std::vector<std::string>{"/z/a", "/c/zzz", "/d/report.doc", "/d/report.txt",
                                                         "/d/report1.doc", "/e/Big.bin"}));
}

// The lower position wins the tie, so two different records never compare as equal; only a record
// against itself gives 0.
TEST(Sorted_files, Names_differing_in_case_compare_by_position) {
    auto s = Files_of({{"/d/Photo.JPG", 3}, {"/d/photo.jpg", 3}});
    EXPECT_EQ(s->Compare(0, 1), -1);
    EXPECT_EQ(s->Compare(1, 0), 1);
    EXPECT_EQ(s->Compare(1, 1), 0);
    // Different sizes never reach the names.
    auto t = Files_of({{"/d/a", 7}, {"/d/b", 3}});
    EXPECT_EQ(t->Compare(0, 1), 1);
}

// The name now outranks the size: "other.mp3" with size 5 precedes a "song.mp3" of size 1.
TEST(Sorted_files, By_name_brings_equal_names_together) {
    auto s = Files_of({{"/x/song.mp3", 10}, {"/a/other.mp3", 5}, {"/b/Song.mp3", 99}, {"/c/song.mp3", 1}}, true);
    const auto got = Sorted_paths(s);
    EXPECT_EQ(got[0], "/a/other.mp3");
    // Leaves out the first letter to match both "Song" and "song"; the order among these three is
    // left open.
    for (size_t i = 1; i < got.size(); ++i) EXPECT_NE(got[i].find("ong.mp3"), std::string::npos);
}

TEST(Sorted_files, Swap_moves_whole_records) {
    auto s = Files_of({{"/a", 1}, {"/b", 2}});
    s->Swap(0, 1);
    const auto& f = s->Files.Get(0);
    EXPECT_EQ(f.Path, "/b");
    EXPECT_EQ(f.Size, 2);
    EXPECT_EQ(f.Quick_hash, 20);
    EXPECT_EQ(f.Group_id, 2);
    EXPECT_EQ(s->Files.Get(1).Group_id, 1);
}
