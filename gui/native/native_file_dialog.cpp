/*
 * Runs a modal Qt file dialog, either to open an existing file or to name one for saving, and
 * hands back one path. The program's filter text, alternating descriptions and pattern lists
 * separated by bars, is first rewritten into Qt's filter syntax, and for saving it can also supply
 * the default suffix. The dialog is then placed over its owner form and run; the output path is
 * written only after acceptance.
 */
#include <QFileDialog>

#include "gui/native/native_p.h"
#include "gui/native/qx9_file_dialog.h"

using namespace kx_native;

namespace {

// Empty pieces are kept, so pairs stay aligned and even empty text yields one part, which lets
// callers take front(). The parts are views into the text, which must outlive them.
std::vector<std::string_view> Split(std::string_view text, char sep) {
    std::vector<std::string_view> parts;
    size_t from = 0;
    for (;;) {
        const size_t at = text.find(sep, from);
        parts.push_back(text.substr(from, at == std::string_view::npos ? std::string_view::npos : at - from));
        if (at == std::string_view::npos) return parts;
        from = at + 1;
    }
}

std::string Trimmed(std::string_view s) {
    while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    return std::string(s);
}

// Runs a dialog modally over the form (centred, other forms' timers silent).
bool Run_over(Form_id owner, QFileDialog& d) {
    TQX9Form* f = Find(owner);
    const Block_others blocked(nullptr);
    if (f) {
        // The size must be settled before the width and height are read for centring. Without an
        // owner form, placement is left to Qt.
        d.adjustSize();
        const QRect r = f->frameGeometry();
        int x = 0, y = 0;
        Qx9_file_dialog::Centred_origin(r.left(), r.top(), r.width(), r.height(), d.width(), d.height(), x, y);
        d.move(x, y);
    }
    return d.exec() == QDialog::Accepted;
}

}  // namespace

Str Qx9_file_dialog::Qt_filter(const Str& filter) {
    if (filter.Empty()) return Str();
    const std::vector<std::string_view> parts = Split(filter.View(), '|');
    std::string out;
    // Each step takes one description and its patterns: "Text|*.txt; *.log" becomes "Text (*.txt
    // *.log)". A last description without patterns gets "*".
    for (size_t i = 0; i < parts.size(); i += 2) {
        std::string patterns;
        if (i + 1 < parts.size())
            for (std::string_view p : Split(parts[i + 1], ';')) {
                const std::string t = Trimmed(p);
                if (t.empty()) continue;
                if (!patterns.empty()) patterns += ' ';
                patterns += t;
            }
        if (patterns.empty()) patterns = "*";
        std::string desc = Trimmed(parts[i]);
        const std::string own = "(" + patterns + ")";
        // The list as the program wrote it, with semicolons, so that "Logs (*.log;*.txt)" also
        // loses its tail before the space-separated form is appended.
        const std::string own_listed = "(" + std::string(i + 1 < parts.size() ? parts[i + 1] : "") + ")";
        // "Text file (*.txt)" already names its patterns: Qt reads the last
        // parenthesised list, so it is replaced rather than repeated.
        for (const std::string& tail : {own, own_listed})
            if (desc.size() >= tail.size() && desc.compare(desc.size() - tail.size(), tail.size(), tail) == 0) {
                desc = Trimmed(std::string_view(desc).substr(0, desc.size() - tail.size()));
                break;
            }
        if (!out.empty()) out += ";;";
        out += desc.empty() ? own : desc + " " + own;
    }
    return Str(out);
}

// An explicit extension wins unchanged. Otherwise only the first pattern of the first pair counts,
// cut at its first dot: "*.txt;*.log" gives ".txt" and "*.tar.gz" gives ".tar.gz".
Str Qx9_file_dialog::Default_extension(const Str& default_extension, const Str& filter) {
    if (!default_extension.Empty()) return default_extension;
    const std::vector<std::string_view> parts = Split(filter.View(), '|');
    if (parts.size() < 2) return Str();
    const std::string_view first = Split(parts[1], ';').front();
    const size_t dot = first.find('.');
    if (dot == std::string_view::npos) return Str();
    const std::string_view ext = first.substr(dot + 1);
    // "*.*" means every file, not files ending in ".*".
    if (ext.empty() || ext.find_first_of("*?") != std::string_view::npos) return Str();
    return Str("." + std::string(ext));
}

void Qx9_file_dialog::Centred_origin(int form_left, int form_top, int form_width, int form_height, int dialog_width,
                                     int dialog_height, int& x, int& y) {
    x = (form_width - dialog_width) / 2 + form_left;
    y = (form_height - dialog_height) / 2 + form_top;
    // A dialog larger than its form would start left of or above it, so the origin stays at least
    // 20 pixels inside. With a form at 100, 300 wide, and a dialog 500 wide, centring gives 0 and
    // this raises it to 120.
    if (x < form_left + 20) x = form_left + 20;
    if (y < form_top + 20) y = form_top + 20;
}

bool Qx9_file_dialog::Execute(Form_id owner, const File_dialog_request& request, Str& chosen) {
    // Qt widgets cannot be constructed before the application object exists, so this comes first.
    Ensure_application();
    QFileDialog d(Find(owner), Text_to_qt(request.title), Text_to_qt(request.initial_folder), Text_to_qt(Qt_filter(request.filter)));
    // Qt's own dialog on every desktop: the same look everywhere, and one the
    // program can place over its window.
    d.setOption(QFileDialog::DontUseNativeDialog, true);
    d.setAcceptMode(request.save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    d.setFileMode(request.save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    // Keeps Qt's question before an existing file is chosen for saving.
    d.setOption(QFileDialog::DontConfirmOverwrite, false);
    // A save dialog appends the extension to a typed name without one.
    if (request.save) d.setDefaultSuffix(Text_to_qt(Default_extension(request.default_extension, request.filter)));
    if (!request.file_name.Empty()) d.selectFile(Text_to_qt(request.file_name));
    if (!Run_over(owner, d)) return false;
    const QStringList files = d.selectedFiles();
    if (files.isEmpty()) return false;
    // Both file modes select a single file, so the first entry is the whole choice.
    chosen = Text_from_qt(files.front());
    return true;
}
