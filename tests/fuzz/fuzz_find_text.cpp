// The find criteria on any bytes: up to the first NUL byte the query (also
// taken as a name pattern and a path mask), after it the content, searched
// through both read routes (whole bytes, and UTF-16 lines for ".doc") and
// matched by the wildcard matcher against the query.
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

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
    (void)tests.Name_test(text);
    (void)tests.Path_mask_test(text);
    // The matcher's rule for a trailing "." and "*": an extension never matches "name.".
    if (Wildcard_match(text, "*") != true) __builtin_trap();
    (void)Wildcard_match(text, query);
    return 0;
}
