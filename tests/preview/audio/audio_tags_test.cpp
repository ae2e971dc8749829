// The ID3v1 block and the ID3v2 header as the player reads them, and its time texts.
#include <gtest/gtest.h>

#include <string>

#include "preview/audio_tags.h"

namespace {

// A 128-byte block: "TAG", then the fields at their offsets, padded with zeros.
DynAByte Block(const std::string& id, const std::string& title, uint8_t genre, const std::string& artist = "") {
    std::string b(128, '\0');
    // The mark must have exactly three characters, or the later fields would move.
    b.replace(0, 3, id);
    // Replaces as many bytes as it puts in, at most 30, so the block stays 128 bytes long and the
    // fields behind keep their offsets.
    b.replace(3, std::min<size_t>(30, title.size()), title.substr(0, 30));
    b.replace(33, std::min<size_t>(30, artist.size()), artist.substr(0, 30));
    // The genre is the block's last byte; numbers above 127 are kept as the same bits.
    b[127] = static_cast<char>(genre);
    DynAByte out;
    for (char c : b) out.Append(static_cast<uint8_t>(c));
    return out;
}

// Fills the genre names for each call, so no test depends on a list another one has filled.
Id3v1_tag Decode(const DynAByte& b) {
    DynAStr genres;
    Fill_genre_names(genres);
    return Id3v1_decode(b, genres);
}

// Windows-1251 bytes of "Привет" (6 letters, 5 adjacent high pairs) and "Мир" (3 letters).
const std::string kPrivet = "\xCF\xF0\xE8\xE2\xE5\xF2";
// Three letters make only two adjacent high pairs, below the five that turn a text into Cyrillic,
// so this word is expected as Latin-1.
const std::string kMir = "\xCC\xE8\xF0";

}  // namespace

TEST(Audio_tags, Id3v1_blocks_decode_as_their_code_page_says) {
    struct Case {
        const char* what;
        DynAByte block;
        bool valid;
        std::string title, genre;
    } cases[] = {
        {"upper case", Block("TAG", "  Song\x01 ", 0), true, "Song", "Blues"},
        {"lower case mark", Block("tag", "Song", 17), true, "Song", "Rock"},
        {"no mark", Block("XYZ", "Song", 0), false, "", ""},
        {"last named genre", Block("TAG", "S", 191), true, "S", "Psybient"},
        {"unnamed genres", Block("TAG", "S", 192), true, "S", "#192"},
        {"highest genre", Block("TAG", "S", 255), true, "S", "#255"},
        {"five high pairs: Cyrillic", Block("TAG", kPrivet, 0), true, "Привет", "Blues"},
        {"four high pairs: Latin-1", Block("TAG", "\xCF\xF0\xE8\xE2\xE5", 0), true, "Ïðèâå", "Blues"},
        {"a short word stays Latin-1", Block("TAG", kMir, 0), true, "Ìèð", "Blues"},
        {"0xA8, 0xB8 become Ё, ё; 0x80..0xBF others kept", Block("TAG", kPrivet + "\xA8\xB8\xA9\x80", 0), true,
         "Привет" "Ёё" "©\u0080", "Blues"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Id3v1_tag t = Decode(c.block);
        EXPECT_EQ(t.valid, c.valid);
        // Without the mark only the flag is checked; what the other fields hold then is left open.
        if (!c.valid) continue;
        EXPECT_EQ(t.Title.Text(), c.title);
        EXPECT_EQ(t.Genre.Text(), c.genre);
        EXPECT_TRUE(t.Has_genre);
    }
}

TEST(Audio_tags, Short_and_empty_tails) {
    DynAByte b;
    EXPECT_FALSE(Decode(b).valid);
    // Six bytes in all: the mark, two letters of title and the genre byte.
    for (char c : std::string("TAGabc")) b.Append(static_cast<uint8_t>(c));
    const Id3v1_tag t = Decode(b);
    // The last byte is the genre ("c", 99: Acoustic), whose name follows "ab" at once.
    EXPECT_TRUE(t.valid);
    EXPECT_EQ(t.Title.Text(), "abAcoustic");
    // The genre's name ended up in the title, so the tag must not claim a genre of its own.
    EXPECT_FALSE(t.Has_genre);
    EXPECT_TRUE(t.Artist.Empty());
}

// Each byte gives 7 bits: 02 01 is 2 * 128 + 1 = 257, and the 10 bytes of the header are added.
// The heads are built with an explicit length because they contain zero bytes.
TEST(Audio_tags, Id3v2_size_is_four_seven_bit_groups) {
    struct Case {
        std::string head;
        int64_t start;
    } cases[] = {
        {std::string("ID3\x03\x00\x00\x00\x00\x02\x01", 10), 10 + 257},
        {std::string("ID3\x04\x00\x00\x7F\x7F\x7F\x7F", 10), 10 + 0x0FFFFFFF},
        {std::string("ID3\x04\x00\x00\xFF\x80\x80\x81", 10), 10 + (0x7F << 21) + 1},  // high bits ignored
        {std::string("id3\x04\x00\x00\x00\x00\x00\x05", 10), 0},
        {"ID3", 0},
        {"", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(Id3v2_data_start(c.head), c.start) << c.head.size();
    // The mark is case-sensitive here, while the ID3v1 block above is accepted with "tag" too.
    EXPECT_TRUE(Is_id3v2_header("ID3"));
    EXPECT_FALSE(Is_id3v2_header("Id3"));
}

TEST(Audio_tags, Times_read_minutes_and_seconds_then_hours) {
    EXPECT_EQ(Player_time_text(245000).Text(), "04:05");
    // 3723 seconds are 1 hour, 2 minutes and 3 seconds; the remaining 999 ms are cut off, not
    // rounded up.
    EXPECT_EQ(Player_time_text(3723999).Text(), "1:02:03");
    // Less than one full second gives an empty text, not "00:00".
    EXPECT_EQ(Player_time_text(999).Text(), "");
    EXPECT_EQ(Player_time_text(36000000).Text(), "10:00:00");
}
