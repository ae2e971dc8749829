/*
 * Decodes the old fixed-size tag of an audio file into text fields, finds where the data after an
 * ID3v2 tag begins, and formats playing times. The ID3v1 bytes are first widened to one character
 * code each, so that field positions stay equal to byte positions, and only become UTF-8 when a
 * field is cut out. The genre list passed to the decoder has to be filled by Fill_genre_names or
 * hold a name for each byte value in the same order.
 */
#include "preview/audio_tags.h"

#include <cmath>
#include <string>
#include <vector>

namespace {

// A name's position is the genre number stored in the tag, 17 being "Rock", so entries can't be
// reordered or removed.
constexpr const char* kGenres[192] = {
    "Blues", "Classic rock", "Country", "Dance", "Disco", "Funk", "Grunge", "Hip-hop", "Jazz", "Metal",
    "New age", "Oldies", "Other", "Pop", "Rhythm and blues", "Rap", "Reggae", "Rock", "Techno", "Industrial",
    "Alternative", "Ska", "Death metal", "Pranks", "Soundtrack", "Euro-techno", "Ambient", "Trip-hop", "Vocal",
    "Jazz & funk", "Fusion", "Trance", "Classical", "Instrumental", "Acid", "House", "Game", "Sound clip",
    "Gospel", "Noise", "Alternative rock", "Bass", "Soul", "Punk", "Space", "Meditative", "Instrumental pop",
    "Instrumental rock", "Ethnic", "Gothic", "Darkwave", "Techno-industrial", "Electronic", "Pop-folk",
    "Eurodance", "Dream", "Southern rock", "Comedy", "Cult", "Gangsta", "Top 40", "Christian rap", "Pop/funk",
    "Jungle music", "Native US", "Cabaret", "New wave", "Psychedelic", "Rave", "Showtunes", "Trailer", "Lo-fi",
    "Tribal", "Acid punk", "Acid jazz", "Polka", "Retro", "Musical", "Rock 'n' roll", "Hard rock", "Folk",
    "Folk rock", "National folk", "Swing", "Fast fusion", "Bebop", "Latin", "Revival", "Celtic", "Bluegrass",
    "Avantgarde", "Gothic rock", "Progressive rock", "Psychedelic rock", "Symphonic rock", "Slow rock",
    "Big band", "Chorus", "Easy listening", "Acoustic", "Humour", "Speech", "Chanson", "Opera", "Chamber music",
    "Sonata", "Symphony", "Booty bass", "Primus", "Porn groove", "Satire", "Slow jam", "Club", "Tango", "Samba",
    "Folklore", "Ballad", "Power ballad", "Rhythmic Soul", "Freestyle", "Duet", "Punk rock", "Drum solo",
    "A cappella", "Euro-house", "Dance hall", "Goa music", "Drum & bass", "Club-house", "Hardcore techno",
    "Terror", "Indie", "Britpop", "Negerpunk", "Polsk punk", "Beat", "Christian gangsta rap", "Heavy metal",
    "Black metal", "Crossover", "Contemporary Christian", "Christian rock", "Merengue", "Salsa", "Thrash metal",
    "Anime", "Jpop", "Synthpop", "Christmas", "Art rock", "Baroque", "Bhangra", "Big beat", "Breakbeat",
    "Chillout", "Downtempo", "Dub", "EBM", "Eclectic", "Electro", "Electroclash", "Emo", "Experimental",
    "Garage", "Global", "IDM", "Illbient", "Industro-Goth", "Jam Band", "Krautrock", "Leftfield", "Lounge",
    "Math rock", "New romantic", "Nu-breakz", "Post-punk", "Post-rock", "Psytrance", "Shoegaze", "Space rock",
    "Trop rock", "World music", "Neoclassical", "Audiobook", "Audio theatre", "Neue Deutsche Welle", "Podcast",
    "Indie rock", "G-Funk", "Dubstep", "Garage rock", "Psybient"};

// Handles codes up to 0xFFFF in one to three bytes; the decoder's own stay below 0x0452. For
// example, 0x0416 gives 0xD0 0x96.
void Put_utf8(std::string& out, uint32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// Windows-1251 in part: the 64 letters А..я and Ё, ё; every other byte keeps its Latin-1 character.
uint32_t Cyrillic_char(uint8_t b) {
    // The letters lie in the same order in both sets, so an offset is enough: 0xC6 becomes 0x0416.
    // Ё and ё lie outside that run and need their own lines.
    if (b >= 0xC0) return 0x0410 + (b - 0xC0);
    if (b == 0xA8) return 0x0401;
    if (b == 0xB8) return 0x0451;
    return b;
}

// Characters from..to (inclusive; to < 0: to the end) of the decoded text,
// without leading and trailing characters below 33, as UTF-8.
Str Value(const std::vector<uint32_t>& t, size_t from, size_t to) {
    // A tag cut short leaves its later fields empty instead of reading past the text.
    if (from >= t.size()) return Str();
    size_t end = std::min(t.size(), to + 1);
    size_t begin = from;
    while (begin < end && t[begin] < 33) ++begin;
    while (end > begin && t[end - 1] < 33) --end;
    std::string out;
    for (size_t i = begin; i < end; ++i) Put_utf8(out, t[i]);
    return Str(std::move(out));
}

void Append_utf8_text(std::vector<uint32_t>& t, std::string_view s) {
    // Genre names are ASCII (or "#n"); any other byte is kept as its code.
    for (unsigned char c : s) t.push_back(c);
}

}  // namespace

void Fill_genre_names(DynAStr& names) {
    names.Clear();
    // Numbers first, names over them: all 256 byte values get an entry, so byte 200, which has no
    // name, shows as "#200".
    for (int i = 0; i < 256; ++i) names.Append(Str("#" + std::to_string(i)));
    for (int i = 0; i < 192; ++i) names.Set(i, Str(kGenres[i]));
}

Id3v1_tag Id3v1_decode(const DynAByte& bytes, const DynAStr& genre_names) {
    Id3v1_tag tag;
    const int64_t n = bytes.Count();
    if (n < 1) return tag;
    // ID3v1 doesn't state its character set, so it is guessed. Neighbouring bytes from 192 up are
    // rare in Latin-1 text but normal in Cyrillic words; pairs overlap, so one six-letter word
    // gives the five needed.
    int pairs = 0;
    for (int64_t i = 0; i + 1 < n; ++i)
        if (bytes.Get(i) >= 192 && bytes.Get(i + 1) >= 192) ++pairs;
    const bool cyrillic = pairs >= 5;
    std::vector<uint32_t> t;
    // The last byte is left out because it is the genre number, not text. A 128-byte tag thus
    // gives characters 0 to 126.
    for (int64_t i = 0; i + 1 < n; ++i) {
        const uint8_t b = bytes.Get(i);
        t.push_back(cyrillic ? Cyrillic_char(b) : b);
    }
    auto upper = [](uint32_t c) { return c >= 'a' && c <= 'z' ? c - 32 : c; };
    // Letter case is ignored in the "TAG" mark. The check comes before the genre lookup, and a
    // failure returns with the text fields unfilled.
    if (t.size() < 3 || upper(t[0]) != 'T' || upper(t[1]) != 'A' || upper(t[2]) != 'G') return tag;
    tag.valid = true;
    // The genre's name takes the place of its number, so in a 128-byte tag it starts at character
    // 127 and can be cut out like the other fields.
    Append_utf8_text(t, genre_names.Get(bytes.Get(n - 1)).View());
    // The positions assume the full 128 bytes: 30 characters each for title, artist and album, 4
    // for the year and 30 for the comment.
    tag.Title = Value(t, 3, 32);
    tag.Artist = Value(t, 33, 62);
    tag.Album = Value(t, 63, 92);
    tag.Year = Value(t, 93, 96);
    tag.Comment = Value(t, 97, 126);
    tag.Genre = Value(t, 127, t.size());
    // With 128 bytes read, this holds exactly when the genre's name isn't empty.
    tag.Has_genre = t.size() >= 128;
    return tag;
}

bool Is_id3v2_header(std::string_view head) { return head.size() >= 3 && head.substr(0, 3) == "ID3"; }

int64_t Id3v2_data_start(std::string_view head) {
    // Zero means the data starts at the beginning of the file, or that fewer than the header's ten
    // bytes were given.
    if (!Is_id3v2_header(head) || head.size() < 10) return 0;
    auto b = [&](size_t i) { return static_cast<int64_t>(static_cast<uint8_t>(head[i]) & 0x7F); };
    // The size is stored in four bytes of seven bits each and leaves out the ten-byte header: 0,
    // 0, 2, 1 means 2 * 128 + 1 = 257, so the data starts at 267.
    return 10 + ((b(6) << 21) | (b(7) << 14) | (b(8) << 7) | b(9));
}

Str Player_time_text(double ms) {
    // Written as a negation so that NaN also gives the empty text, as times under a second do.
    if (!(ms >= 1000.0)) return Str();
    // Part seconds are dropped, not rounded: 61999 gives "01:01". Hours appear only when needed,
    // so 3725000 gives "1:02:05".
    const int64_t s = static_cast<int64_t>(std::trunc(ms / 1000.0));
    const int64_t h = s / 3600, m = (s % 3600) / 60, sec = s % 60;
    char buf[64];
    if (h > 0)
        snprintf(buf, sizeof buf, "%lld:%02lld:%02lld", static_cast<long long>(h), static_cast<long long>(m),
                 static_cast<long long>(sec));
    else
        snprintf(buf, sizeof buf, "%02lld:%02lld", static_cast<long long>(m), static_cast<long long>(sec));
    return Str(buf);
}
