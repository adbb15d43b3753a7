/*
 * Checks how the program starts and quits: the delayed quit, the choice of UI language, native
 * messages with and without a main window, and the rule of one running instance. The cases inside
 * this process share one Application and global state such as UiLanguage, g_mainWindow and
 * XDG_RUNTIME_DIR, so a case that changes one of these puts it back for those that follow. The
 * instance cases meet at a socket found through XDG_RUNTIME_DIR, which is why it is set before a
 * SingleInstance or a child process is made. The last case runs both starts as real processes and
 * follows them through their log.
 */
#include "appglobals.h"
#include "mainwindowview.h"
#include "startup.h"

#include "nativemessage/nativemessage.h"
#include "singleinstance/singleinstance.h"

#include "netns.h"
#include "shelltestenv.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTranslator>

#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace
{

// The hub starts the stack: its ports and traffic stay in a network of
// this program's own.
const bool kPrivateNetwork = velto::test::EnterPrivateNetwork();

class StartupTest : public ::testing::Test
{
protected:
    // The Application has to exist before the first case runs; creating it also moves HOME and the
    // XDG folders into the scratch folder, which the child processes then inherit.
    static void SetUpTestSuite() { shelltest::app(); }
};

TEST_F(StartupTest, QuitEndsTheLoopTwoSecondsLater)
{
    Application *app = shelltest::app();
    QElapsedTimer clock;
    // Queued before exec(), so it fires inside the loop. This quit alone would end the loop at
    // about 2000 ms; the one at 500 ms moves the end to about 2500 ms.
    QTimer::singleShot(0, [] { QCoreApplication::quit(); });
    // A second quit during the wait restarts it.
    QTimer::singleShot(500, [] { QCoreApplication::quit(); });
    bool stillRunningAt1500 = false;
    // Shows that a pending quit leaves the loop serving timers instead of blocking it.
    QTimer::singleShot(1500, [&] { stillRunningAt1500 = true; });
    clock.start();
    const int code = app->exec();
    const qint64 elapsed = clock.elapsed();
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(stillRunningAt1500);
    // The bound leaves 100 ms for timer tolerance, yet an end at 2000 ms, without the restart,
    // would still fail.
    EXPECT_GE(elapsed, 2400); // 500 ms + 2000 ms after the restart
    EXPECT_LT(elapsed, 6000);
    // Read after exec() has returned: the flag outlives the loop.
    EXPECT_TRUE(app->isQuitting());
}

TEST_F(StartupTest, LanguageChoice)
{
    QTemporaryDir dir;
    const QString root = dir.path();
    // Only Japanese has a translation file here.
    QDir(root).mkpath(QStringLiteral("ja-JP/UI"));
    // A real translation file is needed, because QTranslator refuses to load anything that is not
    // in its own format.
    ASSERT_TRUE(QFile::copy(shelltest::programFolder() + QStringLiteral("/ja-JP/UI/qt_language.qm"),
                            root + QStringLiteral("/ja-JP/UI/qt_language.qm")));
    const struct {
        QStringList languages;
        int uiLanguage;
        // Installed and loaded are told apart: a language can be chosen and its translator
        // installed while the file is missing, which leaves the translator empty. The "ZH-cn" row
        // is that case.
        bool installed;
        bool loaded;
    } rows[] = {
        {{"ja-JP", "ja", "en-US"}, 2, true, true},
        {{"fr-FR", "fr", "en-US"}, 0, false, false},
        {{"ZH-cn", "zh", "en-US"}, 1, true, false}, // any case; no Chinese file here
        {{"en-US", "ja-JP"}, 2, true, true},        // first match in the list wins
    };
    for (const auto &row : rows) {
        // A new translator for each row, so isEmpty() reports this row's load and not an earlier
        // one.
        QTranslator translator;
        EXPECT_EQ(chooseUiLanguage(row.languages, root, &translator, shelltest::app()), row.uiLanguage);
        EXPECT_EQ(UiLanguage, row.uiLanguage);
        EXPECT_EQ(!translator.isEmpty(), row.loaded) << row.languages.join(',').toStdString();
        // removeTranslator() returns true only for a translator that was installed, so the
        // clean-up also serves as the check.
        const bool installed = QCoreApplication::removeTranslator(&translator);
        EXPECT_EQ(installed, row.installed) << row.languages.join(',').toStdString();
    }
    // The last row leaves 2 in the global; later cases expect the default.
    UiLanguage = 0;
}

TEST_F(StartupTest, ShippedTranslationsTranslate)
{
    for (const char *lang : {"zh-CN", "ja-JP"}) {
        QTranslator translator;
        ASSERT_TRUE(translator.load(shelltest::programFolder() + QLatin1Char('/') + QLatin1String(lang) +
                                    QStringLiteral("/UI/qt_language.qm")))
            << lang;
        // translate() returns a null string when the entry is missing, and a null QString equals
        // an empty one, so this catches both. The next check catches an entry that merely repeats
        // the English source.
        EXPECT_NE(translator.translate("AboutClass", "About"), QString()) << lang;
        EXPECT_NE(translator.translate("AboutClass", "About"), QLatin1String("About")) << lang;
    }
}

TEST_F(StartupTest, NativeMessageWithoutWindowIsLeftToQt)
{
    // Precondition: no earlier case may leave a main window alive in this process.
    ASSERT_EQ(g_mainWindow, nullptr);
    // Nothing is there to receive it: it must pass without effect or crash.
    nativemsg::NativeMessage msg;
    msg.message = nativemsg::LeftButtonDoubleClick;
    nativemsg::sendMessage(shelltest::app(), msg);
    EXPECT_EQ(g_mainWindow, nullptr);
    nativemsg::postMessage(shelltest::app(), nativemsg::DisplayChange, 0, 0);
    QCoreApplication::processEvents();

    // Once a window existed and is gone, the same holds.
    auto *window = new MainWindowView;
    // The constructor publishes the window in g_mainWindow and the destructor clears it again. A
    // pointer left behind would send the message below to a deleted object.
    EXPECT_EQ(g_mainWindow, window);
    delete window;
    EXPECT_EQ(g_mainWindow, nullptr);
    nativemsg::postMessage(shelltest::app(), nativemsg::MouseMove, 0, 0, QPoint(1, 1));
    QCoreApplication::processEvents();
}

QString veltoBinary()
{
    return shelltest::programFolder() + QStringLiteral("/Velto");
}

// Starts from this process's environment, so the private folders carry over. Both sides of an
// instance test must get the same runtimeDir, or they would not find each other's socket.
QProcessEnvironment childEnvironment(const QString &runtimeDir)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeDir);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), qEnvironmentVariable("QT_QPA_PLATFORM"));
    return env;
}

TEST_F(StartupTest, SecondStartAsksTheFirstToRaiseAndExitsZero)
{
    QTemporaryDir runtime;
    QFile::setPermissions(runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QByteArray saved = qgetenv("XDG_RUNTIME_DIR");
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
    SingleInstance first(QString::fromLatin1(kInstanceName));
    ASSERT_EQ(first.acquire(), SingleInstance::Result::Primary);
    // Connected before the second process starts, so that no early request is missed.
    QSignalSpy raised(&first, &SingleInstance::raiseRequested);

    QProcess second;
    second.setProcessEnvironment(childEnvironment(runtime.path()));
    second.start(veltoBinary(), {});
    ASSERT_TRUE(second.waitForStarted(10000));
    // Serve the first instance's socket while the second one runs.
    QElapsedTimer clock;
    clock.start();
    // Both calls are needed: processEvents() lets the first instance answer on its socket, and
    // waitForFinished() follows the child. Blocking on the child alone would leave its request
    // unanswered.
    while (second.state() != QProcess::NotRunning && clock.elapsed() < 20000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        second.waitForFinished(50);
    }
    ASSERT_EQ(second.state(), QProcess::NotRunning) << "the second start did not leave";
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);
    // The child may exit before its request has been read here. The wait is skipped once a signal
    // is in, since wait() looks for a further one and would use up the full 2 s.
    if (raised.isEmpty())
        raised.wait(2000);
    EXPECT_EQ(raised.count(), 1);
    qputenv("XDG_RUNTIME_DIR", saved);
}

TEST_F(StartupTest, StaleSocketOfACrashedInstanceIsTakenOver)
{
    QTemporaryDir runtime;
    const QByteArray saved = qgetenv("XDG_RUNTIME_DIR");
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
    const QString path = SingleInstance::socketPath(QString::fromLatin1(kInstanceName));
    ASSERT_FALSE(path.isEmpty());
    // A bound socket closed without unlinking: what a crash leaves behind.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const QByteArray native = QFile::encodeName(path);
    // Strictly less, so the zeroed structure keeps a terminating NUL after the path.
    ASSERT_LT(size_t(native.size()), sizeof addr.sun_path);
    std::memcpy(addr.sun_path, native.constData(), size_t(native.size()));
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0);
    ::close(fd);
    // Closing a bound Unix socket does not remove its file; without that file the case would only
    // test a first start.
    ASSERT_TRUE(QFileInfo::exists(path));

    SingleInstance instance(QString::fromLatin1(kInstanceName));
    EXPECT_EQ(instance.acquire(), SingleInstance::Result::Primary);
    qputenv("XDG_RUNTIME_DIR", saved);
}

// The whole program twice: the second start raises the first window and ends.
TEST_F(StartupTest, TwoProgramStarts)
{
    QTemporaryDir home;
    QDir(home.path()).mkpath(QStringLiteral("run"));
    QFile::setPermissions(home.path() + QStringLiteral("/run"),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QProcessEnvironment env = childEnvironment(home.path() + QStringLiteral("/run"));
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("XDG_DATA_HOME"), home.path() + QStringLiteral("/data"));
    // The two starts are followed through the program's debug lines.
    env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("velto.debug.debug=true"));

    QProcess first;
    first.setProcessEnvironment(env);
    // Debug lines go to standard error; merging the channels lets one read loop see everything.
    first.setProcessChannelMode(QProcess::MergedChannels);
    first.start(veltoBinary(), {});
    ASSERT_TRUE(first.waitForStarted(10000));
    QByteArray log;
    QElapsedTimer clock;
    clock.start();
    // The second start waits for this line, so that the first is far enough along to be found. The
    // loop also ends on a timeout or when the first process dies, and the assertion then prints
    // the log.
    while (!log.contains("set INI file") && clock.elapsed() < 30000 && first.state() == QProcess::Running) {
        first.waitForReadyRead(200);
        log += first.readAll();
    }
    ASSERT_TRUE(log.contains("set INI file")) << log.constData();

    QProcess second;
    second.setProcessEnvironment(env);
    second.start(veltoBinary(), {});
    ASSERT_TRUE(second.waitForFinished(20000));
    EXPECT_EQ(second.exitCode(), 0);

    clock.restart();
    while (!log.contains("raise requested") && clock.elapsed() < 10000) {
        first.waitForReadyRead(200);
        log += first.readAll();
    }
    EXPECT_TRUE(log.contains("raise requested")) << log.constData();
    // Asks the program to end first, and kills it only if it is still running after 5 s.
    first.terminate();
    if (!first.waitForFinished(5000)) {
        first.kill();
        first.waitForFinished(5000);
    }
}

} // namespace
