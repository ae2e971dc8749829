/*
 * Compares the native system helpers with an independent source where there is one: iconv for the
 * code page, /proc/self/exe for the program's path, the process environment and the current
 * directory. The error log and the search handles keep state between calls, so their tests depend
 * on order: a line is logged before the log is cleared, and a handle is reserved, filled, read and
 * then freed.
 */
#include "base/system/native_os.h"

#include <gtest/gtest.h>
#include <iconv.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "runtime/exceptions.h"

namespace {

// The C library's own conversion of one byte, for comparison.
std::string Iconv_cp1251(unsigned char b) {
    iconv_t cd = iconv_open("UTF-8", "CP1251");
    if (cd == reinterpret_cast<iconv_t>(-1)) return "?";
    char in[1] = {static_cast<char>(b)};
    // One character of this code page takes at most three bytes in UTF-8, so there is room to
    // spare.
    char out[8];
    char* ip = in;
    char* op = out;
    size_t il = 1, ol = sizeof out;
    const size_t r = iconv(cd, &ip, &il, &op, &ol);
    iconv_close(cd);
    // iconv moves op past what it wrote, so the distance from out is the length: 0xCF gives the
    // two bytes D0 9F. "?" marks a failure, though byte 0x3F yields it rightly.
    return r == static_cast<size_t>(-1) ? "?" : std::string(out, static_cast<size_t>(op - out));
}

}  // namespace

TEST(NativeOs, Cp1251MatchesTheCLibrary) {
    const uint8_t privet[] = {0xCF, 0xF0, 0xE8, 0xE2, 0xE5, 0xF2, 0x21};
    DynAByte word;
    word.Set_length(7);
    for (int i = 0; i < 7; ++i) word.Set(i, privet[i]);
    EXPECT_EQ(Bytes_cp1251_to_text_native(word), "Привет!");
    for (int b = 0; b < 256; ++b) {
        if (b == 0x98) continue;  // undefined in the code page
        DynAByte one;
        one.Set_length(1);
        one.Set(0, static_cast<uint8_t>(b));
        EXPECT_EQ(Bytes_cp1251_to_text_native(one).Text(), Iconv_cp1251(static_cast<unsigned char>(b))) << b;
    }
    EXPECT_EQ(Oem_to_text_native("ünï\x01"), "ünï\x01");
}

TEST(NativeOs, CommandLineAndEnvironment) {
    EXPECT_GE(Param_count_native(), 1);
    EXPECT_EQ(Param_str_native(0).Text(), std::filesystem::read_symlink("/proc/self/exe").string());
    // The count includes the program itself, so the last valid index is one below it; outside the
    // range the result is empty.
    EXPECT_EQ(Param_str_native(Param_count_native()), "");
    EXPECT_EQ(Param_str_native(-1), "");

    // Longer than 4096 bytes, so a reader with a fixed buffer of that size would cut it.
    const std::string long_value(5000, 'v');
    setenv("KX_NATIVE_TEST", long_value.c_str(), 1);
    EXPECT_EQ(Env_var_native("KX_NATIVE_TEST").Text(), long_value);
    unsetenv("KX_NATIVE_TEST");
    EXPECT_EQ(Env_var_native("KX_NATIVE_TEST"), "");
    EXPECT_EQ(Env_var_native(""), "");
}

TEST(NativeOs, LongPathNameIsAbsoluteAndResolved) {
    const std::string cwd = std::filesystem::current_path();
    struct Case {
        const char* in;
        std::string want;
    } cases[] = {{"/a//b/./c/../d", "/a/b/d"}, {"/a/b/", "/a/b/"},     {"/..", "/"},
                 {"/", "/"},                  {"x/y", cwd + "/x/y"},   {"", cwd + "/"},
                 {"/a:b\\c", "/a:b\\c"}};
    // ".." removes the part before it and stops at the root. A trailing slash is kept, and a colon
    // or backslash is an ordinary character.
    for (const auto& c : cases) EXPECT_EQ(Long_path_name_native(c.in).Text(), c.want) << c.in;
}

TEST(NativeOs, RecentErrorsClear) {
    Error_log_add_line("X", "boom");
    ASSERT_GT(Error_log_count(), 0);
    Recent_errors_clear();
    EXPECT_EQ(Error_log_count(), 0);
}

TEST(NativeOs, SearchHandlesReuseFreedSlots) {
    struct Rec : Search_record_native {
        int v;
        explicit Rec(int x) : v(x) {}
    };
    const int32_t a = Search_handle_reserve();
    Search_handle_store(a, std::make_unique<Rec>(1));
    const int32_t b = Search_handle_reserve();
    EXPECT_NE(a, b);
    Search_handle_store(b, std::make_unique<Rec>(2));
    // The cast holds because this test stored a Rec under b itself.
    EXPECT_EQ(static_cast<Rec*>(Search_handle_get(b))->v, 2);
    Search_handle_free(a);
    EXPECT_EQ(Search_handle_get(a), nullptr);
    EXPECT_EQ(Search_handle_reserve(), a);  // the freed slot first
    EXPECT_EQ(Search_handle_get(-1), nullptr);
    Search_handle_free(b);
}
