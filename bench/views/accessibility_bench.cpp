// What the accessibility tree of the item views costs, in three parts, with the
// platform's accessibility switched on as a screen reader's bridge switches
// it on (the bridge's own messages are not part of the figures).
//
// 1. A walk of a grid view's tree as a reader's search makes it: depth first
//    from the view, every node asked its role, name, state, rectangle, index
//    in its parent and actions. The view's children are the items in sight
//    (and the focus item), so the walk visits a page whatever the list's
//    length. The first walk makes the item nodes, the second finds them made.
//    1,000, 10,000 and 100,000 items.
// 2. Records reported one by one into the library page, as the data manager
//    reports an import, each followed by a turn of the event loop that
//    paints: the total with accessibility off and then on.
// 3. With VELTO_BENCH_BUS=1, under Xvfb: the same walk over the accessibility
//    bus as a reader makes it, on a session bus of the run's own, from a
//    thread of its own (the list's children, then each child's role, name,
//    state, index in its parent and interfaces), at 1,000, 10,000 and
//    100,000 items. It needs the xcb platform, which it picks unless
//    QT_QPA_PLATFORM says otherwise.
//
// Run: QT_QPA_PLATFORM=offscreen bench/bench_views_accessibility
//      VELTO_BENCH_BUS=1 xvfb-run -a bench/bench_views_accessibility
// Smaller runs for a quick look: VELTO_BENCH_RECORDS (default 10,000).
#include "appmodule.h"
#include "datamanager.h"
#include "mainpageview.h"
#include "mediagridview.h"
#include "mediainfo.h"

#include "../timing.h"
#include "sessionbus.h"

#include <QAccessible>
#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QThread>
#include <QtGui/private/qguiapplication_p.h>
#include <qpa/qplatformaccessibility.h>
#include <qpa/qplatformintegration.h>
#include <QTemporaryDir>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <signal.h>
#include <vector>

namespace
{

const int kRecords = qEnvironmentVariableIntValue("VELTO_BENCH_RECORDS") ?: 10000;
const QSize kPageSize(1000, 620);

void setAccessibility(bool on)
{
    if (QPlatformAccessibility *a = QGuiApplicationPrivate::platformIntegration()->accessibility())
        a->setActive(on);
}

std::vector<std::unique_ptr<LocalMediaInfo>> makeRecords(int n)
{
    std::vector<std::unique_ptr<LocalMediaInfo>> records;
    for (int i = 0; i < n; ++i) {
        auto r = std::make_unique<LocalMediaInfo>(PhotoMedia);
        r->m_path = QStringLiteral("/bench/missing/photo%1.jpg").arg(i);
        records.push_back(std::move(r));
    }
    return records;
}

struct Walk {
    int nodes = 0;
    qint64 checksum = 0; // keeps the answers from being optimised away
};

void walk(QAccessibleInterface *node, Walk &w)
{
    ++w.nodes;
    w.checksum +=
        node->role() + node->text(QAccessible::Name).size() + node->state().selected + node->rect().width();
    if (QAccessibleInterface *parent = node->parent())
        w.checksum += parent->indexOfChild(node);
    if (QAccessibleActionInterface *actions = node->actionInterface())
        w.checksum += actions->actionNames().size();
    const int children = node->childCount();
    for (int i = 0; i < children; ++i)
        if (QAccessibleInterface *child = node->child(i))
            walk(child, w);
}

void walkGrid(int items)
{
    auto records = makeRecords(items);
    QList<MediaInfo *> list;
    for (const auto &r : records)
        list.append(r.get());
    MediaGridView view;
    view.resize(kPageSize);
    view.show();
    QCoreApplication::processEvents();
    setAccessibility(true);
    view.setMediaList(list);
    // Laid out as a page shown with its records is: the children are the
    // items laid out.
    view.updateScrollRange(true, false);
    QCoreApplication::processEvents();
    QAccessibleInterface *root = QAccessible::queryAccessibleInterface(&view);
    for (const char *pass : {"first walk", "second walk"}) {
        Walk w;
        QElapsedTimer timer;
        timer.start();
        walk(root, w);
        std::printf("  %7d items, %-11s %8.1f ms  (%d nodes, %.2f us a node)\n", items, pass,
                    timer.nsecsElapsed() / 1e6, w.nodes, timer.nsecsElapsed() / 1e3 / w.nodes);
    }
    view.clear();
    setAccessibility(false);
}

QString a11yAddress()
{
    QDBusMessage ask =
        QDBusMessage::createMethodCall(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                                       QStringLiteral("org.a11y.Bus"), QStringLiteral("GetAddress"));
    QDBusReply<QString> reply = QDBusConnection::sessionBus().call(ask);
    return reply.isValid() ? reply.value() : QString();
}

// The reader: its own connection and thread, blocking calls one after the
// other as a reader's search makes them.
class BusWalker : public QThread
{
public:
    BusWalker(QString address, QString service, QString listPath)
        : m_address(std::move(address)), m_service(std::move(service)), m_listPath(std::move(listPath))
    {
    }
    std::atomic<int> calls{0};
    std::atomic<int> items{0};
    double ms = 0;

protected:
    void run() override
    {
        QDBusConnection bus = QDBusConnection::connectToBus(m_address, QStringLiteral("walker"));
        const auto ask = [&](const QString &path, const QString &iface, const QString &method,
                             const QVariantList &args = {}) {
            QDBusMessage m = QDBusMessage::createMethodCall(m_service, path, iface, method);
            m.setArguments(args);
            ++calls;
            return bus.call(m, QDBus::Block, 60000);
        };
        const QString accessible = QStringLiteral("org.a11y.atspi.Accessible");
        QElapsedTimer timer;
        timer.start();
        const QDBusMessage children = ask(m_listPath, accessible, QStringLiteral("GetChildren"));
        // a(so): the reply's argument is a list of (service, path) pairs.
        QList<QString> paths;
        if (!children.arguments().isEmpty()) {
            const QDBusArgument arg = children.arguments().at(0).value<QDBusArgument>();
            arg.beginArray();
            while (!arg.atEnd()) {
                QString service;
                QDBusObjectPath path;
                arg.beginStructure();
                arg >> service >> path;
                arg.endStructure();
                paths.append(path.path());
            }
            arg.endArray();
        }
        for (const QString &path : std::as_const(paths)) {
            ask(path, accessible, QStringLiteral("GetRole"));
            ask(path, accessible, QStringLiteral("GetName"));
            ask(path, accessible, QStringLiteral("GetState"));
            ask(path, accessible, QStringLiteral("GetIndexInParent"));
            ask(path, accessible, QStringLiteral("GetInterfaces"));
            ++items;
        }
        ms = timer.nsecsElapsed() / 1e6;
        QDBusConnection::disconnectFromBus(QStringLiteral("walker"));
    }

private:
    QString m_address, m_service, m_listPath;
};

void walkOverTheBus(int count)
{
    auto records = makeRecords(count);
    QList<MediaInfo *> list;
    for (const auto &r : records)
        list.append(r.get());
    MediaGridView view;
    view.resize(kPageSize);
    view.show();
    view.setMediaList(list);
    view.updateScrollRange(true, false);
    QElapsedTimer wait;
    wait.start();
    while (!QAccessible::isActive() && wait.elapsed() < 30000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    const QString address = a11yAddress();
    const QString service = QDBusConnection::connectToBus(address, QStringLiteral("asker")).baseService();
    QDBusConnection::disconnectFromBus(QStringLiteral("asker"));
    // The bridge answers on its own connection: find its name through the
    // registry's list of applications.
    QDBusConnection reg = QDBusConnection::connectToBus(address, QStringLiteral("registry"));
    QDBusMessage apps = QDBusMessage::createMethodCall(
        QStringLiteral("org.a11y.atspi.Registry"), QStringLiteral("/org/a11y/atspi/accessible/root"),
        QStringLiteral("org.a11y.atspi.Accessible"), QStringLiteral("GetChildren"));
    QString program;
    for (int tries = 0; program.isEmpty() && tries < 100; ++tries) {
        QDBusPendingCall pending = reg.asyncCall(apps);
        while (!pending.isFinished())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        const QDBusMessage reply = pending.reply();
        if (!reply.arguments().isEmpty()) {
            const QDBusArgument arg = reply.arguments().at(0).value<QDBusArgument>();
            arg.beginArray();
            while (!arg.atEnd()) {
                QString name;
                QDBusObjectPath path;
                arg.beginStructure();
                arg >> name >> path;
                arg.endStructure();
                if (program.isEmpty() && name != service)
                    program = name;
            }
            arg.endArray();
        }
        if (program.isEmpty())
            QThread::msleep(100);
    }
    QDBusConnection::disconnectFromBus(QStringLiteral("registry"));
    if (program.isEmpty()) {
        std::printf("  the program is not on the accessibility bus\n");
        return;
    }
    QAccessibleInterface *grid = QAccessible::queryAccessibleInterface(&view);
    BusWalker walker(address, program,
                     QStringLiteral("/org/a11y/atspi/accessible/%1").arg(QAccessible::uniqueId(grid)));
    // The program answers from its event loop, idle between the questions.
    QEventLoop loop;
    QObject::connect(&walker, &QThread::finished, &loop, &QEventLoop::quit);
    // The program's own share: the CPU time of the thread that answers.
    const double cpuBefore = velto::bench::CpuSeconds(RUSAGE_THREAD);
    walker.start();
    loop.exec();
    walker.wait();
    const double answeringMs = (velto::bench::CpuSeconds(RUSAGE_THREAD) - cpuBefore) * 1e3;
    std::printf(
        "  %7d items over the bus: %8.1f ms  (%d calls, %.1f us a call; the program answering %.1f ms "
        "of CPU)\n",
        count, walker.ms, walker.calls.load(), walker.ms * 1e3 / std::max(1, walker.calls.load()),
        answeringMs);
}

double reportIntoPage(bool accessible)
{
    auto records = makeRecords(kRecords);
    MainPageView page;
    page.resize(kPageSize);
    page.show();
    QCoreApplication::processEvents();
    setAccessibility(accessible);
    DataManager *data = AppModule::instance()->dataManager();
    QElapsedTimer total;
    total.start();
    for (const auto &record : records) {
        emit data->mediaAddedForAllList(record.get(), -1);
        emit data->mediaAdded(record.get(), -1);
        QCoreApplication::processEvents();
    }
    const double ms = total.nsecsElapsed() / 1e6;
    setAccessibility(false);
    return ms;
}

} // namespace

int main(int argc, char **argv)
{
    const bool overTheBus = qEnvironmentVariableIntValue("VELTO_BENCH_BUS") != 0;
    // The offscreen platform has no accessibility bridge to a bus.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", overTheBus ? "xcb" : "offscreen");
    QTemporaryDir data;
    qputenv("XDG_DATA_HOME", QFile::encodeName(data.path()));
    // Started before the application, so that the platform bridge registers
    // on the accessibility bus it starts.
    velto::test::SessionBus sessionBus;
    if (overTheBus && !sessionBus.Start(velto::test::SessionBus::Readers::On)) {
        std::printf("no session bus (dbus-daemon, at-spi2-core, gdbus)\n");
        return 1;
    }
    QApplication app(argc, argv);
    AppModule hub;
    hub.init();

    if (overTheBus) {
        std::printf("A walk of a grid view's items over the accessibility bus:\n");
        for (int items : {1000, 10000, 100000})
            walkOverTheBus(items);
        return 0;
    }
    std::printf("A walk of a grid view's accessibility tree:\n");
    for (int items : {1000, 10000, 100000})
        walkGrid(items);

    std::printf("%d records reported one by one into the library page, page %dx%d:\n", kRecords,
                kPageSize.width(), kPageSize.height());
    const double off = reportIntoPage(false);
    const double on = reportIntoPage(true);
    std::printf("  accessibility off %9.1f ms\n  accessibility on  %9.1f ms   (%.2f times)\n", off, on,
                on / off);
    return 0;
}
