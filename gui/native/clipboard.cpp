#include "gui/native/clipboard.h"

#include <QtCore/QMimeData>
#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>

#include <QtCore/QPointer>

#include <string>
#include <vector>

#include "base/text/encodings.h"
#include "base/text/field_escape.h"
#include "gui/native/qt_text.h"

namespace {

const char kUri_list[] = "text/uri-list";
const char kGnome_files[] = "x-special/gnome-copied-files";
const char kKde_cut[] = "application/x-kde-cutselection";

QClipboard* Board() {
    return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) ? QGuiApplication::clipboard() : nullptr;
}

QByteArray Bytes(std::string_view s) { return QByteArray(s.data(), static_cast<qsizetype>(s.size())); }
std::string_view View(const QByteArray& b) { return std::string_view(b.constData(), static_cast<size_t>(b.size())); }

// The list's URIs, one per line, separated as each format wants.
QByteArray Joined_uris(const DynAStr& files, const char* separator) {
    QByteArray out;
    for (int64_t i = 0; i < files.Count(); ++i) {
        if (i) out += separator;
        out += Bytes(File_uri_from_path(files.Get(i).View()).View());
    }
    return out;
}

// Cut comes from GNOME's first line, or else from KDE's marker.
bool Is_cut(const QMimeData& m) {
    if (m.hasFormat(kGnome_files)) {
        const QByteArray g = m.data(kGnome_files);
        const qsizetype nl = g.indexOf('\n');
        return g.left(nl < 0 ? g.size() : nl).trimmed() == "cut";
    }
    return m.hasFormat(kKde_cut) && m.data(kKde_cut).startsWith('1');
}

DynAStr Paths_of(const QMimeData& m) {
    if (m.hasFormat(kGnome_files)) {
        const QByteArray g = m.data(kGnome_files);
        const qsizetype nl = g.indexOf('\n');
        if (nl >= 0) return Uri_list_paths(View(g).substr(static_cast<size_t>(nl + 1)));
        return DynAStr();
    }
    return Uri_list_paths(View(m.data(kUri_list)));
}

// The change counter and the copy of the file list, on the GUI thread only.
struct Clipboard_watch {
    QPointer<QClipboard> board;  // the clipboard watched; another one (a new application) starts again
    int64_t changes = 0;
    std::vector<std::string> files;
};

Clipboard_watch& Watch() {
    static Clipboard_watch w;
    return w;
}

void Renew_copy(Clipboard_watch& w, QClipboard* c) {
    w.files.clear();
    const QMimeData* m = c->mimeData();
    if (!m || !(m->hasFormat(kUri_list) || m->hasFormat(kGnome_files))) return;
    for (const Str& p : Paths_of(*m)) w.files.emplace_back(p.View());
}

void Start_watching() {
    QClipboard* c = Board();
    Clipboard_watch& w = Watch();
    if (!c || w.board == c) return;
    w.board = c;
    Renew_copy(w, c);
    QObject::connect(c, &QClipboard::dataChanged, c, [c] {
        Clipboard_watch& v = Watch();
        ++v.changes;
        Renew_copy(v, c);
    });
}

}  // namespace

Str File_uri_from_path(std::string_view path) { return Str("file://" + Percent_encode(path)); }

Str File_uri_to_path(std::string_view uri) {
    // The scheme is case-insensitive; "file:///p" and "file://localhost/p"
    // name a local path, and so does "file:/p" (no authority at all).
    constexpr std::string_view scheme = "file:";
    if (uri.size() < scheme.size()) return Str();
    for (size_t i = 0; i < scheme.size(); ++i)
        if ((uri[i] | 0x20) != scheme[i]) return Str();
    std::string_view rest = uri.substr(scheme.size());
    std::string_view path;
    if (rest.substr(0, 2) == std::string_view("//")) {
        rest.remove_prefix(2);
        const size_t slash = rest.find('/');
        if (slash == std::string_view::npos) return Str();
        const std::string_view host = rest.substr(0, slash);
        if (!host.empty() && host != std::string_view("localhost")) return Str();
        path = rest.substr(slash);
    } else if (!rest.empty() && rest[0] == '/') {
        path = rest;
    } else {
        return Str();
    }
    // An escaped "/" would name another file than the one meant (a%2fb is
    // one name, not a folder a and b): such a URI names no file at all.
    for (size_t at = path.find('%'); at != std::string_view::npos; at = path.find('%', at + 1))
        if (path.substr(at + 1, 2) == "2f" || path.substr(at + 1, 2) == "2F") return Str();
    std::string decoded = Percent_decode(path);
    // No file name holds a NUL byte: such a URI names no file (and would name
    // a different one if cut there).
    if (decoded.find('\0') != std::string::npos) return Str();
    return Str(std::move(decoded));
}

DynAStr Uri_list_paths(std::string_view list) {
    DynAStr paths;
    while (!list.empty()) {
        const size_t nl = list.find('\n');
        std::string_view line = list.substr(0, nl);
        list = nl == std::string_view::npos ? std::string_view() : list.substr(nl + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty() || line[0] == '#') continue;
        const Str p = File_uri_to_path(line);
        if (!p.Empty()) paths.Append(p);
    }
    return paths;
}

Str Clipboard_get_text_native() {
    QClipboard* c = Board();
    return c ? Text_from_qt(c->text()) : Str();
}

// Plain text reaches other programs as UTF-8, the only form they read; bytes
// that are not UTF-8 arrive there as U+FFFD. Names go in file lists instead,
// which keep every byte.
void Clipboard_set_text_native(const Str& text) {
    if (QClipboard* c = Board()) c->setText(Text_to_qt(text));
}

bool Clipboard_has_files_native() {
    QClipboard* c = Board();
    const QMimeData* m = c ? c->mimeData() : nullptr;
    return m && (m->hasFormat(kUri_list) || m->hasFormat(kGnome_files));
}

bool Clipboard_get_files_native(DynAStr& files) {
    files.Clear();
    QClipboard* c = Board();
    const QMimeData* m = c ? c->mimeData() : nullptr;
    if (!m || !(m->hasFormat(kUri_list) || m->hasFormat(kGnome_files))) return false;
    const DynAStr paths = Paths_of(*m);
    for (int64_t i = 0; i < paths.Count(); ++i) files.Append(paths.Get(i));
    return Is_cut(*m);
}

void Clipboard_set_files_native(const DynAStr& files, bool cut) {
    QClipboard* c = Board();
    if (!c) return;
    auto* m = new QMimeData;  // the clipboard takes it over
    m->setData(kUri_list, Joined_uris(files, "\r\n") + "\r\n");
    m->setData(kGnome_files, QByteArray(cut ? "cut\n" : "copy\n") + Joined_uris(files, "\n"));
    m->setData(kKde_cut, cut ? "1" : "0");
    // For pasting into text fields: the paths, one a line. Other programs
    // take it for UTF-8 text, so bytes that are not UTF-8 show as U+FFFD
    // there; the URI lists above keep every byte.
    QByteArray plain;
    for (int64_t i = 0; i < files.Count(); ++i) plain += (i ? "\n" : "") + Bytes(Utf8_repair(files.Get(i).View()));
    m->setData("text/plain", plain);
    c->setMimeData(m);
}

Str Clipboard_get_text() { return Clipboard_get_text_native(); }
void Clipboard_set_text(const Str& text) { Clipboard_set_text_native(text); }
bool Clipboard_has_files() { return Clipboard_has_files_native(); }
bool Clipboard_get_files(DynAStr& files) { return Clipboard_get_files_native(files); }
void Clipboard_set_files(const DynAStr& files, bool cut) { Clipboard_set_files_native(files, cut); }

int64_t Clipboard_change_count() {
    Start_watching();
    return Watch().changes;
}

DynAStr Clipboard_files_seen() {
    Start_watching();
    DynAStr out;
    for (const std::string& f : Watch().files) out.Append(Str(f));
    return out;
}
