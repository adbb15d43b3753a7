// The main of every test program that may run the web engine (the browser
// layer's suites and all that link the program's shell, whose main window
// holds the Web tab).
//
// The suites make their application once, on first use, and used to leave
// it to the process's end. The web engine shuts down with the application:
// left alive, its threads went on running while exit() destroyed the
// libraries' static objects beneath them, and now and then the heap was
// corrupted after every test had passed (glibc's "malloc_consolidate():
// unaligned fastbin chunk detected" from a destructor of Qt Core). Here the
// windows that are left go first (their pages before the profile that
// serves them), then the application, and the engine's threads are joined
// before main returns, as the program's own main does it.
//
// A suite on an X server (VELTO_OWN_SESSION_BUS) gets a session bus of its
// own for the whole run, which the programs and peers it starts share,
// unless it started one of its own already.
#include <QApplication>
#include <QPointer>
#include <QWidget>

#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

#ifdef VELTO_OWN_SESSION_BUS
#include "sessionbus.h"
#endif

int main(int argc, char **argv)
{
    testing::InitGoogleTest(&argc, argv);
#ifdef VELTO_OWN_SESSION_BUS
    velto::test::SessionBus bus;
    if (!velto::test::SessionBus::started() && !bus.Start(velto::test::SessionBus::Readers::Off)) {
        std::fprintf(stderr, "no session bus of the run's own (dbus-daemon)\n");
        return 1;
    }
#endif
    const int result = RUN_ALL_TESTS();
    QCoreApplication *app = QCoreApplication::instance();
    if (!app)
        return result;
    if (qobject_cast<QApplication *>(app)) {
        // A window may own another (a page's own window belongs to the
        // program's): each is deleted once, if nothing took it first.
        std::vector<QPointer<QWidget>> windows;
        for (QWidget *w : QApplication::topLevelWidgets())
            windows.emplace_back(w);
        for (const QPointer<QWidget> &w : windows)
            delete w.data();
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    delete app;
    return result;
}
