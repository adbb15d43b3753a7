// A D-Bus session of the run's own. The suites on an X server get one, as a
// desktop session gives one: with none, libdbus starts a bus by itself where
// dbus-x11 is installed, which outlives the run, so what a suite does would
// depend on what the machine has installed. The item views' screen-reader
// tests and benchmarks ask for the accessibility bus too, which the session
// bus starts on demand. Started before the application, so that the
// platform's bridge finds it; the bus goes at the end (and with the run,
// however the run ends), and the accessibility bus with it.
#ifndef VELTO_TESTS_SUPPORT_SESSIONBUS_H
#define VELTO_TESTS_SUPPORT_SESSIONBUS_H

#include <QByteArray>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QStandardPaths>
#include <QString>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

namespace velto::test
{

class SessionBus
{
public:
    // Off: a session bus alone. On: with the accessibility bus, and the
    // platform's bridge switched on as a screen reader switches it on.
    enum class Readers { Off, On };

    SessionBus() = default;
    SessionBus(const SessionBus &) = delete;
    SessionBus &operator=(const SessionBus &) = delete;
    ~SessionBus()
    {
        if (pid > 0) {
            kill(pid_t(pid), SIGTERM);
            reap(5000);
            --s_started;
        }
        if (!runtimeFolder.isEmpty())
            QDir(runtimeFolder).removeRecursively();
    }

    // Whether this run has started a bus of its own that is still there.
    static bool started() { return s_started > 0; }

    // False, with no address, when dbus-daemon (or, for readers, the
    // accessibility bus) could not be started.
    bool Start(Readers readers)
    {
        // The bus's socket, and the accessibility bus's, go in a runtime
        // folder of this run's own, so that runs side by side share neither
        // and a network namespace entered later still reaches them.
        char folder[] = "/tmp/velto-bus-XXXXXX";
        if (!mkdtemp(folder))
            return false;
        runtimeFolder = QString::fromLocal8Bit(folder);
        qputenv("XDG_RUNTIME_DIR", folder);
        const QByteArray daemon =
            QFile::encodeName(QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")));
        if (daemon.isEmpty())
            return false;
        const QByteArray listen = "--address=unix:dir=" + QByteArray(folder);
        int out[2];
        if (pipe2(out, O_CLOEXEC) != 0)
            return false;
        const pid_t parent = getpid();
        const pid_t child = fork();
        if (child < 0) {
            close(out[0]);
            close(out[1]);
            return false;
        }
        if (child == 0) {
            // The daemon ends with the run that started it, even a run that
            // is killed; it keeps none of the run's channels open.
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            if (getppid() != parent)
                _exit(1);
            const int null = open("/dev/null", O_RDWR);
            dup2(null, 0);
            dup2(null, 1);
            dup2(null, 2);
            dup2(out[1], 3);
            fcntl(3, F_SETFD, 0);
            const char *const argv[] = {daemon.constData(), "--session",         "--nofork",
                                        listen.constData(), "--print-address=3", nullptr};
            execv(daemon.constData(), const_cast<char *const *>(argv));
            _exit(127);
        }
        close(out[1]);
        pid = child;
        ++s_started;
        address = readLine(out[0], 10000);
        close(out[0]);
        if (address.isEmpty())
            return false;
        qputenv("DBUS_SESSION_BUS_ADDRESS", address.toLocal8Bit());
        // The desktop's accessibility bus, where there is one, is not this run's.
        qunsetenv("AT_SPI_BUS_ADDRESS");
        if (readers == Readers::Off)
            return true;
        // Readers switch the bridge on through the bus; here no reader runs.
        qputenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
        // The bridge waits for the accessibility bus's service to appear;
        // asking for its address starts it, as a desktop session does.
        if (std::system("gdbus call --session --dest org.a11y.Bus --object-path /org/a11y/bus "
                        "--method org.a11y.Bus.GetAddress >/dev/null") != 0)
            address.clear();
        return !address.isEmpty();
    }

    QString runtimeFolder;
    QString address; // of the session bus
    qint64 pid = 0;

private:
    // The first line the daemon writes, waiting for it at most that long.
    static QString readLine(int fd, int waitMs)
    {
        QByteArray line;
        QElapsedTimer clock;
        clock.start();
        while (!line.contains('\n') && clock.elapsed() < waitMs) {
            pollfd ready{fd, POLLIN, 0};
            if (poll(&ready, 1, int(waitMs - clock.elapsed())) <= 0)
                break;
            char chunk[256];
            const ssize_t n = read(fd, chunk, sizeof chunk);
            if (n <= 0)
                break;
            line.append(chunk, int(n));
        }
        return line.contains('\n') ? QString::fromLocal8Bit(line.left(line.indexOf('\n'))).trimmed()
                                   : QString();
    }

    // Waits for the daemon to end, at most that long, then ends it.
    void reap(int waitMs)
    {
        QElapsedTimer clock;
        clock.start();
        while (waitpid(pid_t(pid), nullptr, WNOHANG) == 0) {
            if (clock.elapsed() >= waitMs) {
                kill(pid_t(pid), SIGKILL);
                waitpid(pid_t(pid), nullptr, 0);
                break;
            }
            usleep(10000);
        }
    }

    inline static int s_started = 0;
};

} // namespace velto::test

#endif
