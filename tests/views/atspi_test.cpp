// The item views through the platform's accessibility bridge, as a screen
// reader reaches them: a session bus of this test's own, the accessibility
// bus it starts on demand, and the program registered on it. Over the bus an
// item offers the actions of a list item, and a reader's toggle selects it
// and its press opens it as a double click does.

#include "basemediaitem.h"
#include "mediagridview.h"
#include "mediainfo.h"

#include "shelltestenv.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <signal.h>
#include <vector>

namespace
{

constexpr int kWaitMs = 30000;

// A session bus for this run only, started before the application so that
// the bridge finds it; it goes, and the accessibility bus with it, at exit.
struct SessionBus {
    SessionBus()
    {
        // The accessibility bus puts its socket in the runtime folder: one
        // of this run's own, so that runs side by side do not share it.
        char folder[] = "/tmp/velto-atspi-XXXXXX";
        if (!mkdtemp(folder))
            return;
        runtimeFolder = QString::fromLocal8Bit(folder);
        qputenv("XDG_RUNTIME_DIR", folder);
        FILE *out = popen("dbus-daemon --session --fork --print-address=1 --print-pid=1", "r");
        if (!out)
            return;
        char line[512];
        if (fgets(line, sizeof line, out))
            address = QString::fromLocal8Bit(line).trimmed();
        if (fgets(line, sizeof line, out))
            pid = QByteArray(line).trimmed().toLongLong();
        pclose(out);
        if (address.isEmpty())
            return;
        qputenv("DBUS_SESSION_BUS_ADDRESS", address.toLocal8Bit());
        qunsetenv("AT_SPI_BUS_ADDRESS");
        // The bridge waits for the accessibility bus's service to appear;
        // asking for its address starts it, as a desktop session does.
        if (std::system("gdbus call --session --dest org.a11y.Bus --object-path /org/a11y/bus "
                        "--method org.a11y.Bus.GetAddress >/dev/null") != 0)
            address.clear();
        // Readers switch the bridge on through the bus; here no reader runs.
        qputenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
    }
    ~SessionBus()
    {
        if (pid > 0)
            kill(pid_t(pid), SIGTERM);
        if (!runtimeFolder.isEmpty())
            QDir(runtimeFolder).removeRecursively();
    }
    QString runtimeFolder;
    QString address;
    qint64 pid = 0;
};

SessionBus &bus()
{
    static SessionBus instance;
    return instance;
}

// gdbus, with the event loop turning while it waits, since the program it
// asks is this one.
QString gdbus(const QStringList &args)
{
    QProcess p;
    p.start(QStringLiteral("gdbus"), args);
    if (!QTest::qWaitFor([&] { return p.state() == QProcess::NotRunning; }, kWaitMs)) {
        p.kill();
        p.waitForFinished(5000);
        return {};
    }
    return QString::fromUtf8(p.readAllStandardOutput());
}

QString quoted(const QString &reply, const QString &pattern)
{
    const QRegularExpressionMatch m = QRegularExpression(pattern).match(reply);
    return m.hasMatch() ? m.captured(1) : QString();
}

TEST(ItemViewBridge, ItemsOfferTheirActionsOverTheAccessibilityBus)
{
    ASSERT_FALSE(bus().address.isEmpty()) << "no session bus (dbus-daemon)";
    shelltest::enterProgram();

    std::vector<std::unique_ptr<LocalMediaInfo>> records;
    QList<MediaInfo *> list;
    for (int i = 0; i < 6; ++i) {
        records.push_back(std::make_unique<LocalMediaInfo>(PhotoMedia));
        records.back()->m_path = QStringLiteral("/nowhere/bridge%1.jpg").arg(i);
        list.append(records.back().get());
    }
    MediaGridView view;
    view.setMediaList(list);
    view.resize(600, 400);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    // The bridge finds the accessibility bus in the background.
    ASSERT_TRUE(QTest::qWaitFor([] { return QAccessible::isActive(); }, kWaitMs))
        << "the accessibility bridge did not start";

    const QString a11yBus =
        quoted(gdbus({QStringLiteral("call"), QStringLiteral("--session"), QStringLiteral("--dest"),
                      QStringLiteral("org.a11y.Bus"), QStringLiteral("--object-path"),
                      QStringLiteral("/org/a11y/bus"), QStringLiteral("--method"),
                      QStringLiteral("org.a11y.Bus.GetAddress")}),
               QStringLiteral("'([^']+)'"));
    ASSERT_FALSE(a11yBus.isEmpty());
    const auto call = [&](const QString &dest, const QString &path, const QString &method,
                          const QStringList &args = {}) {
        return gdbus(QStringList{QStringLiteral("call"), QStringLiteral("--address"), a11yBus,
                                 QStringLiteral("--dest"), dest, QStringLiteral("--object-path"), path,
                                 QStringLiteral("--method"), method} +
                     args);
    };
    // The program is the one application the registry lists.
    QString program;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            program = quoted(call(QStringLiteral("org.a11y.atspi.Registry"),
                                  QStringLiteral("/org/a11y/atspi/accessible/root"),
                                  QStringLiteral("org.a11y.atspi.Accessible.GetChildren")),
                             QStringLiteral("'(:[0-9.]+)'"));
            return !program.isEmpty();
        },
        kWaitMs));

    QAccessibleInterface *grid = QAccessible::queryAccessibleInterface(&view);
    ASSERT_NE(grid, nullptr);
    const QString item =
        QStringLiteral("/org/a11y/atspi/accessible/%1").arg(QAccessible::uniqueId(grid->child(2)));
    EXPECT_TRUE(call(program, item, QStringLiteral("org.a11y.atspi.Accessible.GetInterfaces"))
                    .contains(QLatin1String("org.a11y.atspi.Action")));
    const QString actions = call(program, item, QStringLiteral("org.a11y.atspi.Action.GetActions"));
    for (const char *name : {"Press", "SetFocus", "Toggle"})
        EXPECT_TRUE(actions.contains(QLatin1String(name), Qt::CaseInsensitive))
            << name << actions.toStdString();

    QSignalSpy opened(&view, &BaseMediaView::itemDoubleClicked);
    // The actions in the order the item gives them: press, focus, toggle.
    EXPECT_TRUE(call(program, item, QStringLiteral("org.a11y.atspi.Action.DoAction"), {QStringLiteral("2")})
                    .contains(QLatin1String("true")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.selectedIndexes() == QList<int>{2}; }, kWaitMs));
    call(program, item, QStringLiteral("org.a11y.atspi.Action.DoAction"), {QStringLiteral("1")});
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.focusIndex() == 2; }, kWaitMs));
    call(program, item, QStringLiteral("org.a11y.atspi.Action.DoAction"), {QStringLiteral("0")});
    ASSERT_TRUE(QTest::qWaitFor([&] { return opened.count() == 1; }, kWaitMs));
    EXPECT_EQ(opened.at(0).at(0).value<PlayListItem *>(), static_cast<PlayListItem *>(view.mediaItem(2)));

    // The list's children over the bus are all its items, answered without
    // a node for every item asked about beforehand.
    const QString count =
        call(program, QStringLiteral("/org/a11y/atspi/accessible/%1").arg(QAccessible::uniqueId(grid)),
             QStringLiteral("org.freedesktop.DBus.Properties.Get"),
             {QStringLiteral("org.a11y.atspi.Accessible"), QStringLiteral("ChildCount")});
    EXPECT_TRUE(count.contains(QString::number(grid->childCount()))) << count.toStdString();
}

} // namespace

// The bus must be there before the application exists.
static const bool kBusStarted = !bus().address.isEmpty();
