#pragma once
// Shared set-up of the shell's test programs: one Application for the whole
// program, and private HOME, data and runtime folders so nothing a test writes
// reaches the user's real ones.

#include "application.h"
#include "startup.h"
#include "uistringtable.h"

#include <QApplication>
#include <QDir>
#include <QFont>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdlib>
#include <functional>

namespace shelltest
{

inline QTemporaryDir &scratch()
{
    static QTemporaryDir dir;
    return dir;
}

// Points HOME, XDG_DATA_HOME and XDG_RUNTIME_DIR into the scratch folder.
inline void isolateFolders()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    const QString root = scratch().path();
    for (const char *sub : {"home", "data", "run"})
        QDir(root).mkpath(QLatin1String(sub));
    QFile::setPermissions(root + QStringLiteral("/run"),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("HOME", QFile::encodeName(root + QStringLiteral("/home")));
    qputenv("XDG_DATA_HOME", QFile::encodeName(root + QStringLiteral("/data")));
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(root + QStringLiteral("/run")));
}

inline Application *app()
{
    isolateFolders();
    static int argc = 1;
    static char arg0[] = "velto-test";
    static char *argv[] = {arg0, nullptr};
    static Application *instance = [] {
        QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
        auto *created = new Application(argc, argv);
        installFontSubstitutes();
        Application::setFont(QFont(QStringLiteral("Segoe UI")));
        return created;
    }();
    return instance;
}

// The build's program folder, where the per-language UI folders lie.
inline QString programFolder()
{
    return QStringLiteral(VELTO_BINARY_DIR "/bin");
}

// What a test of the program's pages wants first: private folders, a private
// temporary folder, the application and the English string table.
inline void enterProgram()
{
    isolateFolders();
    const QString tmp = scratch().path() + QStringLiteral("/tmp");
    QDir().mkpath(tmp);
    qputenv("TMPDIR", QFile::encodeName(tmp));
    app();
    qputenv("LANGUAGE", "en_US");
    loadStringTable(QStringLiteral("AppRes.xml"), programFolder());
}

// Runs `act` on the next modal window of type T once it shows, from the
// event loop that the modal window runs.
template <typename T> void onceModal(std::function<void(T *)> act)
{
    auto *poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, [poll, act] {
        auto *modal = qobject_cast<T *>(QApplication::activeModalWidget());
        if (!modal || !modal->isVisible())
            return;
        poll->stop();
        poll->deleteLater();
        act(modal);
    });
    poll->start(10);
}

} // namespace shelltest
