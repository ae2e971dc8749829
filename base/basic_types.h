// Byte conversions the streams and the GIF reader share, and the language
// files: the "*.lng" files that override the table of translatable texts
// (base/text/ui_texts.h).
#pragma once

#include <cstdint>
#include <string_view>

#include "runtime/arrays.h"
#include "runtime/object.h"
#include "runtime/str.h"

KX_DECLARE(C_Basic_types)

class C_Basic_types : public QX9_object {
    KX_CLASS(C_Basic_types)
public:
    // The low 8 bits of the value.
    static uint8_t Int_to_byte(int64_t value) { return static_cast<uint8_t>(value & 0xFF); }
    // A one-byte text holding the byte as it is: no encoding is applied, so a
    // byte above 0x7F stays one byte (not valid UTF-8 on its own).
    static Str Char_from_byte(uint8_t value) {
        const char c = static_cast<char>(value);
        return Str(&c, 1);
    }

    // ---- Language files (basic_types_language.cpp). A file is named
    // language name + "_" + code + ".lng"; its lines are section headers
    // ("[{Kestrel}]", identified by the text up to the first "]") and
    // key=text lines belonging to the header above them. GUI thread only.

    // Sets the language folder ("/" appended when missing; "" stays "").
    static void Lng_set_folder(std::string_view folder);
    // Loads the language of `code` into the table, applying only the lines
    // that begin with `prefix`; `run_default` runs Lng_write_default first.
    // Looks in the language folder, then in the per-user folder.
    static void Lng_load(const Str& code, const Str& prefix, bool run_default);
    // The first "*.lng" file of the folder (by name order) whose base name,
    // lower-cased, ends with "_" + the code lower-cased; "" when none or the
    // folder is missing. An empty folder means the per-user folder.
    static Str Lng_find_file(const Str& code, const Str& folder);
    // The names of the folder's language files (".lng" in any case; no
    // folders), sorted byte-wise so that "the first" is the same on every run.
    static DynAStr Lng_file_names(const Str& folder);
    // Empties `lines` and reads the file into it, each line without CR and
    // LF at its ends (no mark: UTF-8). False when the file is missing or
    // can't be read.
    static bool Lng_read_file(const Str& path, DynAStr& lines);
    // Replaces the file with the lines in UTF-8 with a byte-order mark, each
    // line followed by CR LF. Atomic: on failure (false) the old file stays whole.
    static bool Lng_write_file(const Str& path, const DynAStr& lines);
    // Applies the key=text lines of known sections to the table (lines before
    // the first header belong to the table's first section). Keys match exactly.
    static void Lng_apply(const DynAStr& file_lines, const Str& prefix);
    // Writes the table as folder + name + "_" + code + ".lng" and, when that
    // file showed the table changed since the last run, brings every language
    // file of the folder in line with it. Runs once per process.
    static void Lng_write_default(const Str& code, const Str& name);

    // The index of the first header whose text up to its first "]" equals
    // the header's; -1 when none.
    static int64_t Lng_find_section(const DynAStr& lines, std::string_view header);
    // The first index at or after `start` whose line equals `line` without its
    // trailing characters below 33; -1 when none.
    static int64_t Lng_find_line(const DynAStr& lines, std::string_view line, int64_t start);
    // The last index before the next header after `header_index`, or the last index.
    static int64_t Lng_section_end(const DynAStr& lines, int64_t header_index);
    // Whether the section holds the same non-empty lines in both arrays
    // (false when the table lacks it).
    static bool Lng_same_section(std::string_view header, const DynAStr& old_lines, const DynAStr& table_lines);
    // Marks headers of sections the table lacks (" // did not used ? " and the
    // date) and removes key lines the table's section lacks and key lines
    // before the first header. True when lines were removed.
    static bool Lng_mark_unused(DynAStr& file_lines, const DynAStr& table_lines);
    // Inserts the table's missing keys right after their section's header and
    // appends whole missing sections. True when lines were added.
    static bool Lng_add_missing(DynAStr& file_lines, const DynAStr& table_lines);
    // The text without CR and LF at either end.
    static Str Lng_trim_crlf(std::string_view text);
};
