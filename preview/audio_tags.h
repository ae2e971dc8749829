// The two tag formats the audio player reads: the ID3v1 block at the end of
// an MP3 file (shown under the player) and the ID3v2 header at the start of
// a file (played past, from a copy).
#pragma once

#include <cstdint>
#include <string_view>

#include "runtime/arrays.h"
#include "runtime/str.h"

// The ID3v1 values, decoded and trimmed; valid is false when the block does
// not begin with "TAG" (any letter case).
struct Id3v1_tag {
    bool valid = false;
    Str Title, Artist, Album, Year, Comment, Genre;
    bool Has_genre = false;  // the decoded text reached the genre's place
};

// The 256 genre names by number: the known names, "#" + the number for the rest.
void Fill_genre_names(DynAStr& names);
// Decodes the last bytes of a file (up to 128). Titles with 5 or more pairs
// of adjacent bytes of 192 or more read as Windows-1251 Cyrillic, the rest as Latin-1.
Id3v1_tag Id3v1_decode(const DynAByte& bytes, const DynAStr& genre_names);

// The header's 10 bytes begin with "ID3" (exactly).
bool Is_id3v2_header(std::string_view head);
// Where the audio data starts after an ID3v2 header of 10 bytes: 10 + the
// size in four 7-bit groups; 0 when the head is no ID3v2 header.
int64_t Id3v2_data_start(std::string_view head);

// A player's time: "04:05" below an hour, "1:02:03" from one on; "" for
// under one second.
Str Player_time_text(double ms);
