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

#include "base/streams/file_stream.h"
#include "base/streams/memory_stream.h"
#include "runtime/exceptions.h"

KX_DEFINE(C_Text_file)

namespace {

constexpr const char* kError_class = "Text_file_error";

void Log_failure(std::string_view what, std::string_view path, int error) {
    std::string msg(what);
    msg.append(" \"").append(path).append("\": ").append(std::strerror(error));
    Error_log_add_line(kError_class, msg);
}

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

bool Dir_exists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

void Make_dirs(const std::string& path) {
    for (size_t at = 1; at <= path.size(); ++at) {
        if (at < path.size() && path[at] != '/') continue;
        const std::string part = path.substr(0, at);
        if (!Dir_exists(part)) (void)::mkdir(part.c_str(), 0777);  // checked by the caller
    }
}

std::string Folder_of(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return {};
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Saving over a symbolic link replaces the file it points to, not the link.
std::string Resolve_target(const std::string& path) {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
    char* real = ::realpath(path.c_str(), nullptr);
    if (!real) return path;
    std::string r(real);
    std::free(real);
    return r;
}

// The bytes Save writes: the lines joined by the separator; UTF-8 with each
// line repaired; the wide encodings and UTF-7 with their mark, so that
// detection reads the file back.
std::string File_bytes(const DynAStr& lines, std::string_view separator, Text_encoding encoding) {
    std::string text;
    for (int64_t i = 0; i < lines.Count(); ++i) {
        if (i > 0) text.append(separator);
        if (encoding == Text_encoding::UTF8)
            text += Utf8_repair(lines.Get(i).View());
        else
            text += lines.Get(i).View();
    }
    if (encoding == Text_encoding::DEFAULT || encoding == Text_encoding::ASCII || encoding == Text_encoding::UTF8)
        return text;
    DynAByte bytes;
    Text_encode(encoding, text, bytes);
    std::string out(Byte_order_mark_of(encoding));
    out.append(View_of(bytes, 0));
    return out;
}

bool Write_all(int fd, std::string_view data) {
    size_t done = 0;
    while (done < data.size()) {
        const ssize_t r = ::write(fd, data.data() + done, data.size() - done);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) {
            if (r == 0) errno = ENOSPC;
            return false;
        }
        done += static_cast<size_t>(r);
    }
    return true;
}

// A new file next to the target, made with the umask's permissions. Its name
// is the target's, cut where the suffix would make it longer than a name may be.
int Create_temp(const std::string& target, std::string& temp_path) {
    static std::atomic<unsigned> counter{0};
    const size_t slash = target.rfind('/');
    const size_t name_at = slash == std::string::npos ? 0 : slash + 1;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string suffix = ".kx-" + std::to_string(::getpid()) + "-" + std::to_string(counter.fetch_add(1)) + ".tmp";
        const size_t keep = std::min(target.size() - name_at, static_cast<size_t>(NAME_MAX) - suffix.size());
        temp_path = target.substr(0, name_at + keep) + suffix;
        const int fd = ::open(temp_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

// Writes `data` to a temporary file, syncs and closes it, and renames it over
// `target`; any failure removes the temporary file and leaves the target as it was.
bool Replace_file(const std::string& target, std::string_view data) {
    std::string temp;
    const int fd = Create_temp(target, temp);
    if (fd < 0) {
        Log_failure("Cannot create a file next to", target, errno);
        return false;
    }
    struct stat old;
    if (::stat(target.c_str(), &old) == 0 && S_ISREG(old.st_mode)) (void)::fchmod(fd, old.st_mode & 07777);
    bool ok = Write_all(fd, data) && ::fsync(fd) == 0;
    int error = ok ? 0 : errno;
    if (::close(fd) != 0 && ok) {
        ok = false;
        error = errno;
    }
    if (ok && ::rename(temp.c_str(), target.c_str()) != 0) {
        ok = false;
        error = errno;
    }
    if (!ok) {
        ::unlink(temp.c_str());
        Log_failure("Cannot write", target, error);
    }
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
    auto file = C_File_stream::Open_read(file_name);
    if (!file->Is_open()) return false;
    auto memory = C_Memory_stream_contig::Create();
    const int64_t size = file->Size();
    memory->Reserve(size);
    memory->Copy_from(file);
    const bool read_failed = file->io_error;
    file->Close();
    if (read_failed) return false;
    memory->Rewind();
    const std::string_view all = View_of(memory->bytes, 0).substr(0, static_cast<size_t>(memory->size));
    if (encoding != Text_encoding::DEFAULT) {
        // A given encoding skips its own mark, as Save writes one for some.
        memory->Set_encoding(encoding);
        const std::string_view mark = Byte_order_mark_of(encoding);
        if (!mark.empty() && all.starts_with(mark)) memory->Seek(static_cast<int64_t>(mark.size()), 0);
    } else {
        memory->Detect_encoding();
    }
    switch (memory->Encoding()) {
        case Text_encoding::DEFAULT:
        case Text_encoding::ASCII: Split_lines(all, lines, Decode_plain_line); break;
        case Text_encoding::UTF8:
            Split_lines(all.substr(static_cast<size_t>(memory->position)), lines,
                        [](std::string_view line) { return Str(line); });
            break;
        default:
            for (int64_t n = 0; n <= size && !memory->End_of_text(); ++n) lines.Append(memory->Read_line());
            break;
    }
    return true;
}

bool C_Text_file::Save(const DynAStr& lines) {
    if (Is_null_object()) return false;
    try {
        const std::string name(file_name.View());
        const std::string folder = Folder_of(name);
        if (!folder.empty() && !Dir_exists(folder)) {
            Make_dirs(folder);
            if (!Dir_exists(folder)) {
                Log_failure("Cannot create the folder", folder, errno);
                return false;
            }
        }
        return Replace_file(Resolve_target(name), File_bytes(lines, line_separator.View(), encoding));
    } catch (const std::exception& e) {
        Error_log_add(e);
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
