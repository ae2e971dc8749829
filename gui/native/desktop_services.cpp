#include "gui/native/desktop_services.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QStringList>

#include <string>

#include "base/system/process.h"
#include "gui/native/clipboard.h"
#include "gui/native/qt_text.h"

namespace {

constexpr const char* kService = "org.freedesktop.FileManager1";

// The folder that holds a file ("/" for a file at the top).
Str Folder_of(const Str& file) {
    const std::string_view f = file.View();
    const size_t slash = f.rfind('/');
    if (slash == std::string_view::npos) return Str(".");
    return Str(slash == 0 ? std::string_view("/") : f.substr(0, slash));
}

// Whether a file manager answers on the session bus now or is started by it
// on demand. Without a session bus (none in the environment) nothing is asked.
bool File_manager_on_bus(QDBusConnection& bus) {
    if (!bus.isConnected()) return false;
    QDBusConnectionInterface* names = bus.interface();
    if (!names) return false;
    if (names->isServiceRegistered(QString::fromLatin1(kService)).value()) return true;
    return names->activatableServiceNames().value().contains(QString::fromLatin1(kService));
}

}  // namespace

void Desktop_open_folder(const Str& folder) {
    std::string f = folder.Text();
    while (f.size() > 1 && f.back() == '/') f.pop_back();
    // xdg-open takes a leading "-" for an option; the path stays the same path.
    if (f.starts_with('-')) f = "./" + f;
    DynAStr args;
    args.Append(Str(f));
    Run_program_args("xdg-open", args);
}

void Desktop_show_item(const Str& file) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!File_manager_on_bus(bus)) {
        Desktop_open_folder(Folder_of(file));
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(QString::fromLatin1(kService),
                                                       QStringLiteral("/org/freedesktop/FileManager1"),
                                                       QString::fromLatin1(kService), QStringLiteral("ShowItems"));
    call << QStringList{Text_to_qt(File_uri_from_path(file.View()))} << QString();
    // A file manager that is started for the call may take seconds: the
    // answer is taken from the event loop, never waited for here.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call));
    const Str folder = Folder_of(file);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, [folder](QDBusPendingCallWatcher* w) {
        if (w->isError()) Desktop_open_folder(folder);
        w->deleteLater();
    });
}
