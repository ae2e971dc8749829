// C_Text_file: a text file as an array of lines. The object names the file and
// carries the encoding (DEFAULT: detect when loading) and the separator that
// Save writes between lines.
#pragma once

#include <string_view>

#include "base/text/encodings.h"
#include "runtime/arrays.h"
#include "runtime/object.h"
#include "runtime/str.h"

KX_DECLARE(C_Text_file)

class C_Text_file : public QX9_object {
    KX_CLASS(C_Text_file)
public:
    Str file_name;
    Text_encoding encoding = Text_encoding::DEFAULT;
    Str line_separator = "\r\n";
    // Set by Load, so that Save writes the file back as it was: the encoding
    // it found (or was given), and whether the file began with a byte-order
    // mark (-1: nothing loaded yet). Load also sets line_separator to the
    // file's first line end, when it has one.
    Text_encoding found_encoding = Text_encoding::DEFAULT;
    int32_t found_mark = -1;
    // Save's two choices of writing the file itself instead of replacing it
    // (not atomic: a failure part-way leaves it partly written): when it has
    // other hard links, which a replacement would part from the new content;
    // and when its folder refuses a new file but the file may be written.
    bool keep_hard_links = false;
    bool direct_write_fallback = false;

    static Ref<C_Text_file> Create();

    // Empties `lines` and fills it with the file's lines; a file that ends
    // with a line end gives a last empty line. A missing file gives no lines
    // and true (it is not made); false when the file cannot be opened or read,
    // or is no regular file (a FIFO, socket or device is never opened).
    bool Load(DynAStr& lines);
    // Replaces the file with the lines, separator between them, in the
    // encoding (DEFAULT: the one Load found) with a mark where the loaded file
    // had one (without a Load: for the wide encodings and UTF-7). UTF-8 lines
    // are repaired (U+FFFD for bytes that aren't UTF-8) unless they go back
    // in the encoding they were loaded from, byte for byte. Goes through
    // Replace_file: a file we may not write, or one without any write bit, is
    // refused; mode, owner and group are kept where allowed; through a link the
    // file it names changes (a dangling link's target is made). A failure
    // (false, the reason in the recent errors) leaves the old file whole.
    // Makes a missing folder.
    bool Save(const DynAStr& lines);

    // One-call forms; the result is dropped.
    static void Read_all_lines(std::string_view path, DynAStr& lines);
    static void Read_lines(DynAStr& lines, std::string_view path);
    static void Read_lines_enc(DynAStr& lines, std::string_view path, Text_encoding encoding);
    static void Write_all_lines(std::string_view path, const DynAStr& lines);
    static void Write_lines(const DynAStr& lines, std::string_view path);
    static void Write_lines_lf(std::string_view path, const DynAStr& lines);
    static void Write_lines_enc(const DynAStr& lines, std::string_view path, Text_encoding encoding);

private:
    bool Load_lines(DynAStr& lines);
};
