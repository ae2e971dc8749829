// The find criteria on any bytes: up to the first NUL byte the query (also
// taken as a name pattern and a path mask), after it the content, searched
// through both read routes (whole bytes, and UTF-16 lines for ".doc") and
// matched by the wildcard matcher against the query. Where both are
// well-formed UTF-8 the query's words are found as in the content upper-cased whole.
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "runtime/str.h"
#include "search/find_criteria.h"
#include "tests/fuzz/fuzz_init.h"

namespace {

std::string g_folder;

void Write(const std::string& path, const uint8_t* data, size_t size) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) __builtin_trap();
    if (size > 0 && write(fd, data, size) != static_cast<ssize_t>(size)) __builtin_trap();
    close(fd);
}

// Well-formed UTF-8 with no overlong form, where the text upper-cased whole
// is the answer the search must give.
bool Well_formed(std::string_view s) {
    for (size_t i = 0; i < s.size();) {
        const auto b = [&](size_t k) { return static_cast<unsigned char>(s[i + k]); };
        const size_t n = b(0) < 0x80 ? 1 : b(0) >= 0xC2 && b(0) < 0xE0 ? 2 : b(0) >= 0xE0 && b(0) < 0xF0 ? 3
                         : b(0) >= 0xF0 && b(0) < 0xF8 ? 4 : 0;
        if (n == 0 || i + n > s.size()) return false;
        for (size_t k = 1; k < n; ++k)
            if ((b(k) & 0xC0) != 0x80) return false;
        if ((n == 3 && b(0) == 0xE0 && b(1) < 0xA0) || (n == 4 && b(0) == 0xF0 && b(1) < 0x90)) return false;
        i += n;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Fuzz_init(false);
    char templ[] = "/tmp/kx_fuzz_find_XXXXXX";
    if (mkdtemp(templ) == nullptr) std::abort();
    g_folder = templ;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (g_folder.empty()) LLVMFuzzerInitialize(nullptr, nullptr);
    size_t split = 0;
    while (split < size && data[split] != 0) ++split;
    const std::string query(reinterpret_cast<const char*>(data), split);
    const uint8_t* content = split < size ? data + split + 1 : data + size;
    const size_t content_size = split < size ? size - split - 1 : 0;
    const std::string text(reinterpret_cast<const char*>(content), content_size);

    Find_criteria c;
    c.containing_text = true;
    c.text_pattern = query;
    c.use_translations = !query.empty() && (query[0] & 1);
    c.translations = "QЙ WЦ E" + query.substr(0, 8) + " ";
    Find_set_name_patterns(c, query);
    c.path_mask = query;
    const Find_tests tests(c);
    for (const char* name : {"/x.txt", "/x.doc"}) {
        const std::string path = g_folder + name;
        Write(path, content, content_size);
        (void)tests.Text_test(path);
    }
    if (Well_formed(query) && Well_formed(text)) {
        const Find_tests plain{Find_criteria{}};
        const std::string upper_text = Str_upper(text).Text();
        for (const std::string& w : Find_tests::Query_words(Str_upper(query).Text())) {
            const std::string_view word = std::string_view(w).substr(w[0] == '+' || w[0] == '-' ? 1 : 0);
            const bool whole = !word.empty() && upper_text.find(word) != std::string::npos;
            if (plain.Text_contains(word, text) != whole) __builtin_trap();
        }
    }
    (void)tests.Name_test(text);
    (void)tests.Path_mask_test(text);
    // The matcher's rule for a trailing "." and "*": an extension never matches "name.".
    if (Wildcard_match(text, "*") != true) __builtin_trap();
    (void)Wildcard_match(text, query);
    return 0;
}
