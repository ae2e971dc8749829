/*
 * Polls from the message loop for an active modal file dialog, copies what it offers into the
 * caller's struct, then accepts it with the given name or rejects it. Call it before opening the
 * dialog, whose own loop then runs the timers.
 */
#include "gui/native/testing/file_dialog_testing.h"

#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QTimer>

#include "gui/native/native_p.h"

namespace {

// Each miss uses up one try and waits 10 ms, so the 200 tries last about two seconds; after that
// `seen->shown` just stays false.
void Answer_when_up(const QString& name, File_dialog_seen* seen, int tries) {
    auto* d = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    if (!d) {
        if (tries > 0) QTimer::singleShot(10, [=] { Answer_when_up(name, seen, tries - 1); });
        return;
    }
    seen->shown = true;
    seen->save = d->acceptMode() == QFileDialog::AcceptSave;
    seen->confirms_overwrite = !d->testOption(QFileDialog::DontConfirmOverwrite);
    seen->directory = Text_from_qt(d->directory().absolutePath());
    seen->default_suffix = Text_from_qt(d->defaultSuffix());
    seen->name_filters = Text_from_qt(d->nameFilters().join(";;"));
    seen->left = d->x();
    seen->top = d->y();
    if (name.isEmpty()) {
        d->reject();
        return;
    }
    // Typed into the name box, as a user would, so the default suffix applies.
    if (auto* edit = d->findChild<QLineEdit*>("fileNameEdit")) edit->setText(name);
    static_cast<QDialog*>(d)->accept();  // QFileDialog::accept checks the name, as the OK button does
}

}  // namespace

void Answer_next_file_dialog(const Str& name, File_dialog_seen* seen) {
    kx_native::Ensure_application();
    const QString n = Text_to_qt(name);
    QTimer::singleShot(0, [=] { Answer_when_up(n, seen, 200); });
}
