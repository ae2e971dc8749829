#include "base/streams/text_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/files/fs_helpers.h"
#include "base/files/replace_file.h"
#include "base/streams/file_stream.h"
#include "base/streams/memory_stream.h"
#include "base/system/os_calls.h"
#include "runtime/exceptions.h"

KX_DEFINE(C_Text_file)

namespace {

constexpr const char* kError_class = "Text_file_error";

std::string_view View_of(const DynAByte& bytes, int64_t from) {
    const int64_t n = bytes.Count() - from;
    if (n <= 0) return {};
    return {reinterpret_cast<const char*>(bytes.Raw_data()) + from, static_cast<size_t>(n)};
}

// Splits at every LF and drops one CR before it: n line feeds give n + 1
// lines, the empty text none. `decode` turns each line's bytes into text.
template <class F>
void Split_lines(std::string_view text, DynAStr& lines, F&& decode) {
    if (text.empty()) return;
    size_t at = 0;
    while (true) {
        const size_t lf = text.find('\n', at);
        std::string_view line = text.substr(at, lf == std::string_view::npos ? std::string_view::npos : lf - at);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.Append(decode(line));
        if (lf == std::string_view::npos) break;
        at = lf + 1;
    }
}

// Files without a mark: a line that is valid UTF-8 is UTF-8 (what Save
// writes); any other line is taken as code page 1251, as old files were.
Str Decode_plain_line(std::string_view line) {
    return Utf8_is_valid(line) ? Str(line) : Str(Cp1251_to_utf8(line));
}

// Other encodings: LF, CR LF and a lone CR each end a line, as the stream's
// line reader has it. A text that ends with a line end gives a last empty
// line, so that Save writes the end back.
void Split_lines_any_end(std::string_view text, DynAStr& lines) {
    if (text.empty()) return;
    size_t at = 0;
    while (true) {
        const size_t end = text.find_first_of("\r\n", at);
        lines.Append(Str(text.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at)));
        if (end == std::string_view::npos) break;
        at = end + 1;
        if (text[end] == '\r' && at < text.size() && text[at] == '\n') ++at;
    }
}

// The file's own line end: its first one ("" when it has none). In UTF-8
// and plain files only LF ends a line.
std::string_view First_line_end(std::string_view text, bool any_end) {
    const size_t at = text.find_first_of(any_end ? "\r\n" : "\n");
    if (at == std::string_view::npos) return {};
    if (text[at] == '\r') return at + 1 < text.size() && text[at + 1] == '\n' ? "\r\n" : "\r";
    return at > 0 && text[at - 1] == '\r' ? "\r\n" : "\n";
}

bool Writes_mark_by_default(Text_encoding e) {
    return e != Text_encoding::DEFAULT && e != Text_encoding::ASCII && e != Text_encoding::UTF8;
}

// The bytes Save writes: the lines joined by the separator; UTF-8 with each
// line repaired when `repair` says so; in the other encodings through the
// encoder, after the mark when `mark` says so.
std::string File_bytes(const DynAStr& lines, std::string_view separator, Text_encoding encoding, bool mark,
                       bool repair) {
    std::string text;
    for (int64_t i = 0; i < lines.Count(); ++i) {
        if (i > 0) text.append(separator);
        if (encoding == Text_encoding::UTF8 && repair)
            text += Utf8_repair(lines.Get(i).View());
        else
            text += lines.Get(i).View();
    }
    std::string out(mark ? Byte_order_mark_of(encoding) : std::string_view());
    if (encoding == Text_encoding::DEFAULT || encoding == Text_encoding::ASCII || encoding == Text_encoding::UTF8)
        return out + text;
    DynAByte bytes;
    Text_encode(encoding, text, bytes);
    out.append(View_of(bytes, 0));
    return out;
}

// A file without any write bit is marked read-only by its owner. The system
// lets root write it all the same; a save does not.
Os_status Refuse_read_only(const std::string& path) {
    struct stat st;
    if (kx_os::Fstatat(AT_FDCWD, path, &st, 0) != 0 || !S_ISREG(st.st_mode)) return Os_ok();
    if ((st.st_mode & 0222) != 0) return Os_ok();
    Os_error e{EACCES, "save", path};
    e.reason = "the file is read-only";
    return e;
}

// The whole file through the stream's open (its sharing rules, regular
// files only); false when it can't be opened or read.
bool Read_whole(const Str& path, DynAByte& out, bool& missing) {
    missing = false;
    struct stat st;
    if (kx_os::Fstatat(AT_FDCWD, path.Text(), &st, 0) != 0 && errno == ENOENT) {
        missing = true;
        return true;
    }
    auto file = C_File_stream::Open_read(path.View());
    if (!file->Is_open()) return false;
    // One byte more than the size, so that a read that fills it all shows the file grew.
    out.Set_length(std::max<int64_t>(file->Size(), 0) + 1);
    int64_t got = file->Read_into(out);
    // The size was a hint: a file may grow (or be made as it is read).
    while (!file->io_error && got == out.Count()) {
        out.Set_length(std::max<int64_t>(2 * got, 65536));
        const int64_t more = file->Read_into(out.Slice(nullptr, got, out.Count() - 1));
        got += more;
        if (more == 0) break;
    }
    out.Set_length(got);
    const bool ok = !file->io_error;
    file->Close();
    return ok;
}

}  // namespace

Ref<C_Text_file> C_Text_file::Create() { return Make<C_Text_file>(); }

bool C_Text_file::Load(DynAStr& lines) {
    lines.Clear();
    if (Is_null_object()) return false;
    Depth_guard depth;
    try {
        return Load_lines(lines);
    } catch (const std::exception& e) {
        Error_log_add(e);
        if (Call_depth() > 1) throw;
        return false;
    }
}

bool C_Text_file::Load_lines(DynAStr& lines) {
    found_encoding = encoding;
    found_mark = 0;
    DynAByte bytes;
    bool missing = false;
    if (!Read_whole(file_name, bytes, missing)) return false;
    if (missing) return true;  // no lines; the file is not made by a read
    auto memory = C_Memory_stream_contig::Create();
    memory->Write_bytes(bytes);
    memory->Rewind();
    const std::string_view all = View_of(bytes, 0);
    if (encoding != Text_encoding::DEFAULT) {
        // A given encoding skips its own mark, as Save writes one for some.
        memory->Set_encoding(encoding);
        const std::string_view mark = Byte_order_mark_of(encoding);
        if (!mark.empty() && all.starts_with(mark)) memory->Seek(static_cast<int64_t>(mark.size()), 0);
    } else {
        memory->Detect_encoding();
    }
    found_encoding = memory->Encoding();
    found_mark = memory->position > 0 ? 1 : 0;
    const std::string_view body = all.substr(static_cast<size_t>(memory->position));
    std::string decoded;
    switch (found_encoding) {
        case Text_encoding::DEFAULT:
        case Text_encoding::ASCII: Split_lines(body, lines, Decode_plain_line); break;
        case Text_encoding::UTF8: Split_lines(body, lines, [](std::string_view line) { return Str(line); }); break;
        default:
            // Decoded whole: the stream's line reader would hand a line longer
            // than its text block back in pieces.
            if (memory->position < bytes.Count())
                decoded = Bytes_decode(found_encoding, bytes.Slice(nullptr, memory->position, bytes.Count() - 1)).Text();
            Split_lines_any_end(decoded, lines);
            break;
    }
    const bool any_end = found_encoding != Text_encoding::DEFAULT && found_encoding != Text_encoding::ASCII &&
                         found_encoding != Text_encoding::UTF8;
    const std::string_view end = First_line_end(any_end ? std::string_view(decoded) : body, any_end);
    if (!end.empty()) line_separator = Str(end);
    return true;
}

bool C_Text_file::Save(const DynAStr& lines) {
    if (Is_null_object()) return false;
    try {
        const Text_encoding e = encoding != Text_encoding::DEFAULT ? encoding : found_encoding;
        // Written back as loaded: the mark as it was, and the bytes of a
        // UTF-8 file as they were (a stray byte that isn't UTF-8 stays).
        const bool as_loaded = found_mark >= 0 && e == found_encoding;
        const bool mark = as_loaded ? found_mark == 1 : Writes_mark_by_default(e);
        const std::string name(file_name.View());
        Os_status s = Refuse_read_only(name);
        if (s.Ok()) s = Make_parent_folders(name);
        if (s.Ok()) {
            Replace_options options;
            options.in_place_for_hard_links = keep_hard_links;
            options.direct_write_fallback = direct_write_fallback;
            s = Replace_file(name, File_bytes(lines, line_separator.View(), e, mark, !as_loaded), options);
        }
        if (s.Ok()) return true;
        Error_log_add_line(kError_class, "Cannot save: " + s.Error().Text());
        return false;
    } catch (const std::exception& ex) {
        Error_log_add(ex);
        return false;
    }
}

// ---- One-call forms.

namespace {
Ref<C_Text_file> Text_file_for(std::string_view path, Text_encoding encoding, std::string_view separator) {
    auto f = C_Text_file::Create();
    f->file_name = Str(path);
    f->encoding = encoding;
    f->line_separator = Str(separator);
    return f;
}
}  // namespace

void C_Text_file::Read_all_lines(std::string_view path, DynAStr& lines) {
    (void)Text_file_for(path, Text_encoding::DEFAULT, "\r\n")->Load(lines);
}
void C_Text_file::Read_lines(DynAStr& lines, std::string_view path) { Read_all_lines(path, lines); }
void C_Text_file::Read_lines_enc(DynAStr& lines, std::string_view path, Text_encoding encoding) {
    (void)Text_file_for(path, encoding, "\r\n")->Load(lines);
}
void C_Text_file::Write_all_lines(std::string_view path, const DynAStr& lines) {
    (void)Text_file_for(path, Text_encoding::DEFAULT, "\r\n")->Save(lines);
}
void C_Text_file::Write_lines(const DynAStr& lines, std::string_view path) { Write_all_lines(path, lines); }
void C_Text_file::Write_lines_lf(std::string_view path, const DynAStr& lines) {
    (void)Text_file_for(path, Text_encoding::DEFAULT, "\n")->Save(lines);
}
void C_Text_file::Write_lines_enc(const DynAStr& lines, std::string_view path, Text_encoding encoding) {
    (void)Text_file_for(path, encoding, "\r\n")->Save(lines);
}
