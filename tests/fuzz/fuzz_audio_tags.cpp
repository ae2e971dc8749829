// The player's two tag readers on any bytes taken as a file's head and tail:
// no read past the block, and an ID3v2 start is either 0 or past its header.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "preview/audio_tags.h"
#include "tests/fuzz/fuzz_init.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Fuzz_init(false);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static DynAStr genres;
    if (genres.Count() == 0) Fill_genre_names(genres);
    // The tail: at most the last 128 bytes, as the player reads them.
    const size_t tail = size < 128 ? size : 128;
    DynAByte block;
    for (size_t i = size - tail; i < size; ++i) block.Append(data[i]);
    const Id3v1_tag tag = Id3v1_decode(block, genres);
    if (tag.valid && (tag.Title.View().size() > 128 || tag.Comment.View().size() > 128)) __builtin_trap();
    // The head: the first 10 bytes.
    const std::string_view head(reinterpret_cast<const char*>(data), size < 10 ? size : 10);
    const int64_t start = Id3v2_data_start(head);
    if (start != 0 && (start < 10 || !Is_id3v2_header(head))) __builtin_trap();
    return 0;
}
