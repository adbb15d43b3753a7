// A D-Bus session of the run's own, with the accessibility bus it starts on
// demand, for the item views' screen-reader tests and benchmarks. Started
// before the application, so that the platform's accessibility bridge finds
// it; the session bus goes, and the accessibility bus with it, at the end.
#ifndef VELTO_TESTS_SUPPORT_SESSIONBUS_H
#define VELTO_TESTS_SUPPORT_SESSIONBUS_H

#include <QByteArray>
#include <QDir>
#include <QString>

#include <signal.h>

#include <cstdio>
#include <cstdlib>

namespace velto::test
{

class SessionBus
{
public:
    SessionBus() = default;
    SessionBus(const SessionBus &) = delete;
    SessionBus &operator=(const SessionBus &) = delete;
    ~SessionBus()
    {
        if (pid > 0)
            kill(pid_t(pid), SIGTERM);
        if (!runtimeFolder.isEmpty())
            QDir(runtimeFolder).removeRecursively();
    }

    // False, with no address, when dbus-daemon or the accessibility bus
    // could not be started.
    bool Start()
    {
        // The accessibility bus puts its socket in the runtime folder: one
        // of this run's own, so that runs side by side do not share it.
        char folder[] = "/tmp/velto-atspi-XXXXXX";
        if (!mkdtemp(folder))
            return false;
        runtimeFolder = QString::fromLocal8Bit(folder);
        qputenv("XDG_RUNTIME_DIR", folder);
        FILE *out = popen("dbus-daemon --session --fork --print-address=1 --print-pid=1", "r");
        if (!out)
            return false;
        char line[512];
        if (fgets(line, sizeof line, out))
            address = QString::fromLocal8Bit(line).trimmed();
        if (fgets(line, sizeof line, out))
            pid = QByteArray(line).trimmed().toLongLong();
        pclose(out);
        if (address.isEmpty())
            return false;
        qputenv("DBUS_SESSION_BUS_ADDRESS", address.toLocal8Bit());
        qunsetenv("AT_SPI_BUS_ADDRESS");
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
};

} // namespace velto::test

#endif
