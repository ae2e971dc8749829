// The application object that clipboard and media tests need, made on first
// use on the offscreen platform (the test main sets it), unless one exists.
#pragma once

#include <QtCore/QCoreApplication>
#include <QtGui/QGuiApplication>

inline void Ensure_gui_app() {
    if (QCoreApplication::instance()) return;
    static int argc = 1;
    static char name[] = "kestrel_tests";
    static char* argv[] = {name, nullptr};
    // Lives to the end of the tests: other suites may find and use it too.
    new QGuiApplication(argc, argv);
}
