#include "gui/native/desktop_services.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QElapsedTimer>
#include <QStringList>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "base/system/process.h"
#include "gui/native/clipboard.h"
#include "tests/common/temp_dir.h"
#include "tests/gui/native/gui_app_for_tests.h"
#include "tests/common/wait.h"

namespace {

// A private session bus for the suite, so no test ever reaches the desktop's
// own file manager; absent where dbus-daemon is not installed.
class Desktop_services : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        Ensure_gui_app();
        const Str daemon = Program_find("dbus-daemon");
        if (daemon.Empty()) return;
        socket_ = Test_home() + "/session_bus";
        const std::string address = "unix:path=" + socket_;
        // A bus of its own configuration: no service folders, so nothing
        // installed on the machine can be started for a call.
        const std::string config = Test_home() + "/session_bus.conf";
        FILE* f = fopen(config.c_str(), "w");
        if (!f) return;
        fprintf(f,
                "<busconfig><type>session</type><listen>%s</listen><auth>EXTERNAL</auth>"
                "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy>"
                "</busconfig>\n",
                address.c_str());
        // Must come before the fork: it flushes the text, so the daemon reads a complete file and
        // the child inherits no unwritten buffer.
        fclose(f);
        daemon_ = fork();
        if (daemon_ == 0) {
            prctl(PR_SET_PDEATHSIG, SIGTERM);  // never outlives the tests
            freopen("/dev/null", "w", stderr);   // its notes on limits are no test output
            execl(daemon.C_str(), "dbus-daemon", "--nofork", "--nopidfile", ("--config-file=" + config).c_str(),
                  static_cast<char*>(nullptr));
            // Reached only when execl fails; _exit skips the exit handlers and stdio buffers
            // copied from the test process.
            _exit(127);
        }
        // The socket file appears when the daemon binds its address, so its presence shows that
        // the daemon has come up.
        kx_test::Wait_until([&] { return access(socket_.c_str(), F_OK) == 0; });
        setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
    }
    static void TearDownTestSuite() {
        // The test matters: kill with the initial -1 would signal every process the user may
        // signal. Waiting afterwards reaps the child.
        if (daemon_ > 0) {
            kill(daemon_, SIGTERM);
            waitpid(daemon_, nullptr, 0);
        }
    }
    void SetUp() override {
        // Copied into a string, as the setenv below may invalidate the pointer getenv gave.
        old_path_ = std::getenv("PATH");
        // The stand-in xdg-open writes each argument on a line of its own.
        bin_.Write("xdg-open", "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done >> \"" + bin_ / "calls" +
                                   "\"\n");
        // A PATH search passes over a file without execute permission and would go on to a real
        // xdg-open.
        chmod((bin_ / "xdg-open").c_str(), 0755);
        setenv("PATH", (bin_.Path() + ":" + old_path_).c_str(), 1);
    }
    void TearDown() override { setenv("PATH", old_path_.c_str(), 1); }

    // What the stand-in received, once it has run.
    std::string Calls() {
        // The script runs in a process of its own, so its log is polled. Waiting ends at the first
        // text found, which suits tests that expect a single line.
        std::string s;
        kx_test::Wait_until([&] {
            QCoreApplication::processEvents();
            s = Read_file(bin_ / "calls");
            return !s.empty();
        });
        return s;
    }

    static inline pid_t daemon_ = -1;
    static inline std::string socket_;
    // The test framework builds a new fixture for each test, so no log is carried over from the
    // test before.
    Temp_dir bin_;
    Temp_dir files_;
    std::string old_path_;
};

// A shell on the way would expand $(x), and splitting at blanks would give several lines. The
// trailing slash is passed in but not expected back.
TEST_F(Desktop_services, A_folder_with_blanks_and_quotes_reaches_xdg_open_as_one_argument) {
    const std::string folder = files_ / "my \"odd\" 'folder' $(x)";
    Desktop_open_folder(Str(folder + "/"));
    EXPECT_EQ(Calls(), folder + "\n");
}

TEST_F(Desktop_services, A_file_without_a_file_manager_on_the_bus_opens_its_folder) {
    const std::string file = files_.Write("a \"b\" c.txt", "");
    Desktop_show_item(Str(file));
    EXPECT_EQ(Calls(), files_.Path() + "\n");
}

// Records the ShowItems calls it gets and answers them.
class File_manager_stand_in : public QDBusVirtualObject {
public:
    QStringList uris;
    QString introspect(const QString&) const override { return QString(); }
    // Answering false leaves any other method to Qt, which replies with an error. A call without
    // arguments gives an empty list.
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        if (message.member() != QLatin1String("ShowItems")) return false;
        uris = message.arguments().value(0).toStringList();
        connection.send(message.createReply());
        return true;
    }
};

TEST_F(Desktop_services, A_file_is_shown_selected_by_the_file_manager_on_the_bus) {
    if (daemon_ <= 0) GTEST_SKIP() << "dbus-daemon is not installed: no private session bus";
    QDBusConnection service = QDBusConnection::connectToBus(
        QString::fromStdString("unix:path=" + socket_), QStringLiteral("file_manager_stand_in"));
    ASSERT_TRUE(service.isConnected());
    File_manager_stand_in fm;
    // The object is registered before the name, so whoever finds the name also finds the object
    // behind it.
    ASSERT_TRUE(service.registerVirtualObject(QStringLiteral("/org/freedesktop/FileManager1"), &fm));
    ASSERT_TRUE(service.registerService(QStringLiteral("org.freedesktop.FileManager1")));

    const std::string file = files_.Write("a \"b\" c.txt", "");
    Desktop_show_item(Str(file));
    QElapsedTimer t;
    t.start();
    while (fm.uris.isEmpty() && t.elapsed() < 5000) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_EQ(fm.uris, QStringList{QString::fromStdString(File_uri_from_path(file).Text())});
    // One more pass lets the reply travel back before the log is checked for a fallback.
    QCoreApplication::processEvents();
    EXPECT_EQ(Read_file(bin_ / "calls"), "");  // answered: no folder opened

    service.unregisterService(QStringLiteral("org.freedesktop.FileManager1"));
    service.unregisterObject(QStringLiteral("/org/freedesktop/FileManager1"));
    QDBusConnection::disconnectFromBus(QStringLiteral("file_manager_stand_in"));
}

}  // namespace
