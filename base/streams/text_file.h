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

    static Ref<C_Text_file> Create();

    // Empties `lines` and fills it with the file's lines. A missing file is
    // created empty (no lines, true); false when the file cannot be opened or read.
    bool Load(DynAStr& lines);
    // Replaces the file with the lines, separator between them: written to a
    // temporary file in the same folder and renamed over the old one, so a
    // failure (false) leaves the old file whole. Makes a missing folder.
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
