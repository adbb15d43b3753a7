// The item views through the platform's accessibility bridge, as a screen
// reader reaches them: a session bus of this test's own, the accessibility
// bus it starts on demand, and the program registered on it. Over the bus an
// item offers the actions of a list item, and a reader's toggle selects it
// and its press opens it as a double click does. On the library page what a
// reader does to an item moves the selection and the focus item as the mouse
// and the keys do, and the screen shows it. A long list gives a reader the
// items in sight and the focus item as its children, and a reader that
// listens is told when a key moves them.

#include "appmodule.h"
#include "basemediaitem.h"
#include "mainpageview.h"
#include "mediagridview.h"
#include "mediainfo.h"

#include "shelltestenv.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <signal.h>
#include <vector>

#include "sessionbus.h"
#include "windowlan.h"
#include "xdopointer.h"

namespace
{

constexpr int kWaitMs = 30000;

// The session bus, started before the application (see the end of the file).
velto::test::SessionBus &bus()
{
    static velto::test::SessionBus instance;
    static const bool started = instance.Start(velto::test::SessionBus::Readers::On);
    (void)started;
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

QString pathOf(QAccessibleInterface *node)
{
    return QStringLiteral("/org/a11y/atspi/accessible/%1").arg(QAccessible::uniqueId(node));
}

// Photo records of files that are not there, for a view's list.
struct Photos {
    Photos(int n, const QString &stem)
    {
        for (int i = 0; i < n; ++i) {
            records.push_back(std::make_unique<LocalMediaInfo>(PhotoMedia));
            records.back()->m_path = QStringLiteral("/nowhere/%1%2.jpg").arg(stem).arg(i);
            list.append(records.back().get());
        }
    }
    std::vector<std::unique_ptr<LocalMediaInfo>> records;
    QList<MediaInfo *> list;
};

// A reader's side of the accessibility bus: its address, the program's name
// on it, and calls into the program as a reader makes them.
struct Reader {
    // Empty address when the bus or the program could not be found.
    Reader()
    {
        a11yBus = quoted(gdbus({QStringLiteral("call"), QStringLiteral("--session"), QStringLiteral("--dest"),
                                QStringLiteral("org.a11y.Bus"), QStringLiteral("--object-path"),
                                QStringLiteral("/org/a11y/bus"), QStringLiteral("--method"),
                                QStringLiteral("org.a11y.Bus.GetAddress")}),
                         QStringLiteral("'([^']+)'"));
        if (a11yBus.isEmpty())
            return;
        // The program is the one application the registry lists.
        if (!QTest::qWaitFor(
                [&] {
                    program = quoted(call(QStringLiteral("org.a11y.atspi.Registry"),
                                          QStringLiteral("/org/a11y/atspi/accessible/root"),
                                          QStringLiteral("org.a11y.atspi.Accessible.GetChildren")),
                                     QStringLiteral("'(:[0-9.]+)'"));
                    return !program.isEmpty();
                },
                kWaitMs))
            a11yBus.clear();
    }
    QString call(const QString &dest, const QString &path, const QString &method,
                 const QStringList &args = {}) const
    {
        return gdbus(QStringList{QStringLiteral("call"), QStringLiteral("--address"), a11yBus,
                                 QStringLiteral("--dest"), dest, QStringLiteral("--object-path"), path,
                                 QStringLiteral("--method"), method} +
                     args);
    }
    QString ask(const QString &path, const QString &method, const QStringList &args = {}) const
    {
        return call(program, path, method, args);
    }
    // The paths of a node's children, in their order, as GetChildren gives them.
    QStringList children(const QString &path) const
    {
        QStringList paths;
        const QString reply = ask(path, QStringLiteral("org.a11y.atspi.Accessible.GetChildren"));
        // gdbus names the type of the first element only.
        auto it =
            QRegularExpression(QStringLiteral("'(/org/a11y/atspi/accessible/[0-9]+)'")).globalMatch(reply);
        while (it.hasNext())
            paths.append(it.next().captured(1));
        return paths;
    }
    int childCount(const QString &path) const
    {
        const QString reply =
            ask(path, QStringLiteral("org.freedesktop.DBus.Properties.Get"),
                {QStringLiteral("org.a11y.atspi.Accessible"), QStringLiteral("ChildCount")});
        const QString count = quoted(reply, QStringLiteral("<(-?[0-9]+)>"));
        return count.isEmpty() ? -2 : count.toInt();
    }
    int indexInParent(const QString &path) const
    {
        const QString index = quoted(ask(path, QStringLiteral("org.a11y.atspi.Accessible.GetIndexInParent")),
                                     QStringLiteral("\\((-?[0-9]+),\\)"));
        return index.isEmpty() ? -2 : index.toInt();
    }

    QString a11yBus;
    QString program;
};

TEST(ItemViewBridge, ItemsOfferTheirActionsOverTheAccessibilityBus)
{
    ASSERT_FALSE(bus().address.isEmpty()) << "no session bus (dbus-daemon)";
    shelltest::enterProgram();

    Photos photos(6, QStringLiteral("bridge"));
    const QList<MediaInfo *> &list = photos.list;
    MediaGridView view;
    view.setMediaList(list);
    view.resize(600, 400);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    // The bridge finds the accessibility bus in the background.
    ASSERT_TRUE(QTest::qWaitFor([] { return QAccessible::isActive(); }, kWaitMs))
        << "the accessibility bridge did not start";

    const Reader reader;
    ASSERT_FALSE(reader.a11yBus.isEmpty()) << "no accessibility bus, or the program is not on it";

    QAccessibleInterface *grid = QAccessible::queryAccessibleInterface(&view);
    ASSERT_NE(grid, nullptr);
    const QString item = pathOf(grid->child(2));
    EXPECT_TRUE(reader.ask(item, QStringLiteral("org.a11y.atspi.Accessible.GetInterfaces"))
                    .contains(QLatin1String("org.a11y.atspi.Action")));
    const QString actions = reader.ask(item, QStringLiteral("org.a11y.atspi.Action.GetActions"));
    for (const char *name : {"Press", "SetFocus", "Toggle"})
        EXPECT_TRUE(actions.contains(QLatin1String(name), Qt::CaseInsensitive))
            << name << actions.toStdString();

    QSignalSpy opened(&view, &BaseMediaView::itemDoubleClicked);
    // The actions in the order the item gives them: press, focus, toggle.
    EXPECT_TRUE(reader.ask(item, QStringLiteral("org.a11y.atspi.Action.DoAction"), {QStringLiteral("2")})
                    .contains(QLatin1String("true")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.selectedIndexes() == QList<int>{2}; }, kWaitMs));
    reader.ask(item, QStringLiteral("org.a11y.atspi.Action.DoAction"), {QStringLiteral("1")});
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.focusIndex() == 2; }, kWaitMs));
    reader.ask(item, QStringLiteral("org.a11y.atspi.Action.DoAction"), {QStringLiteral("0")});
    ASSERT_TRUE(QTest::qWaitFor([&] { return opened.count() == 1; }, kWaitMs));
    EXPECT_EQ(opened.at(0).at(0).value<PlayListItem *>(), static_cast<PlayListItem *>(view.mediaItem(2)));

    // The list's children over the bus are its items in sight, answered
    // without a node for every item asked about beforehand.
    EXPECT_EQ(reader.childCount(pathOf(grid)), grid->childCount());
}

// The screen's pixels of a rectangle of the view, as a sighted helper sees
// them: what the X server shows, not what the view would paint if asked.
QImage onScreen(QWidget *view, const QRect &rect)
{
    const QPoint at = view->mapToGlobal(rect.topLeft());
    return view->screen()
        ->grabWindow(0, at.x(), at.y(), rect.width(), rect.height())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
}

// The names of an item's actions, in the order DoAction counts them.
QStringList actionNames(const Reader &reader, const QString &item)
{
    QStringList names;
    auto it = QRegularExpression(QStringLiteral("\\('([^']*)',"))
                  .globalMatch(reader.ask(item, QStringLiteral("org.a11y.atspi.Action.GetActions")));
    while (it.hasNext())
        names.append(it.next().captured(1));
    return names;
}

TEST(ItemViewBridge, OnTheLibraryPageAReadersActionsMoveTheSelectionAndFocusAsTheMouseAndKeysDo)
{
    ASSERT_FALSE(bus().address.isEmpty()) << "no session bus (dbus-daemon)";
    ASSERT_TRUE(windowlan::run(QStringLiteral("xdotool"), {QStringLiteral("version")}))
        << "xdotool is not installed";
    shelltest::enterProgram();
    AppModule hub;
    ASSERT_TRUE(hub.init());

    // Text documents: files that open, and tiles that ask for no picture, so
    // that nothing but the test's own steps changes what the screen shows.
    QTemporaryDir folder;
    std::vector<std::unique_ptr<LocalMediaInfo>> records;
    MainPageView page;
    for (int i = 0; i < 6; ++i) {
        const QString path = folder.filePath(QStringLiteral("Notes%1.txt").arg(i));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("notes");
        file.close();
        records.push_back(std::make_unique<LocalMediaInfo>(DocumentMedia));
        records.back()->m_path = path;
        page.onMediaAddedForAllList(records.back().get());
    }
    page.move(0, 0);
    page.resize(640, 480);
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    page.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&page));
    MediaGridView *grid = page.gridView(0);
    ASSERT_EQ(grid->count(), 6);
    ASSERT_EQ(grid->visibleIndexes().size(), 6);
    ASSERT_TRUE(QTest::qWaitFor([] { return QAccessible::isActive(); }, kWaitMs))
        << "the accessibility bridge did not start";
    const Reader reader;
    ASSERT_FALSE(reader.a11yBus.isEmpty()) << "no accessibility bus, or the program is not on it";
    QAccessibleInterface *list = QAccessible::queryAccessibleInterface(grid);
    ASSERT_NE(list, nullptr);
    QSignalSpy played(&page, &MainPageView::sigPlay);
    const auto lastPlayed = [&] {
        return played.isEmpty()
                   ? std::string()
                   : played.last().at(0).value<PlayListItem *>()->mediaInfo()->path().toStdString();
    };
    const QColor highlight = grid->palette().color(QPalette::Highlight);
    // Left of a tile's picture, where the focus item's frame lies: in the
    // gap before the tile, clear of its name.
    const auto framed = [&](int index) {
        const QRect r = grid->item(index)->geometry();
        const int gap = grid->layoutParams().hSpacing;
        const QImage side = onScreen(grid, QRect(r.left() - gap, r.center().y(), gap + 2, 1));
        for (int x = 0; x < side.width(); ++x)
            if (side.pixelColor(x, 0) == highlight)
                return true;
        return false;
    };

    constexpr int kTarget = 3;
    const std::string target = records.at(kTarget)->path().toStdString();
    const struct {
        const char *road; // an action's name, or a method of the Component interface
        bool selects;     // the tile becomes the selection, as a click makes it
        bool opens;       // the tile opens, as a double click opens it
    } roads[] = {
        {"Toggle", true, false},
        {"SetFocus", false, false},
        {"GrabFocus", false, false},
        {"Press", true, true},
    };
    int round = 0;
    for (const auto &road : roads) {
        SCOPED_TRACE(road.road);
        // A sighted user's click on one of the first two tiles, a different
        // one each time so that no click makes a double click with the one
        // before: it is the selection and the focus item, framed on screen.
        // Then the pointer leaves the page.
        const int clicked = round++ % 2;
        const QPoint click = grid->mapToGlobal(grid->item(clicked)->geometry().center());
        ASSERT_TRUE(windowlan::run(QStringLiteral("xdotool"),
                                   velto::test::ClickAt(click) + velto::test::PointerTo(QPoint(1270, 890))));
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                return grid->focusIndex() == clicked && grid->hasFocus() &&
                       !(grid->item(clicked)->state() & QAdvancedItem::StateHover) && framed(clicked) &&
                       !framed(kTarget);
            },
            kWaitMs));
        ASSERT_EQ(grid->selectedIndexes(), QList<int>{clicked});
        const QImage before = onScreen(grid, grid->item(kTarget)->geometry());
        const qsizetype playedBefore = played.size();

        // The reader, on the fourth tile.
        const QString item = pathOf(list->child(kTarget));
        QString reply;
        if (qstrcmp(road.road, "GrabFocus") == 0) {
            reply = reader.ask(item, QStringLiteral("org.a11y.atspi.Component.GrabFocus"));
        } else {
            const int action = int(actionNames(reader, item).indexOf(QLatin1String(road.road)));
            ASSERT_GE(action, 0);
            reply =
                reader.ask(item, QStringLiteral("org.a11y.atspi.Action.DoAction"), {QString::number(action)});
        }
        EXPECT_TRUE(reply.contains(QLatin1String("true"))) << reply.toStdString();
        EXPECT_EQ(grid->focusIndex(), kTarget);
        EXPECT_EQ(grid->selectedIndexes(), QList<int>{road.selects ? kTarget : clicked});
        if (road.opens)
            EXPECT_EQ(lastPlayed(), target);
        else
            EXPECT_EQ(played.size(), playedBefore);
        // What the reader is told next agrees: one focused tile, its own.
        EXPECT_TRUE(list->child(kTarget)->state().focused);
        EXPECT_FALSE(list->child(clicked)->state().focused);
        EXPECT_EQ(bool(list->child(kTarget)->state().selected), road.selects);

        // The screen shows it: the frame has gone to the reader's tile.
        EXPECT_TRUE(QTest::qWaitFor([&] { return framed(kTarget) && !framed(clicked); }, kWaitMs));
        EXPECT_TRUE(onScreen(grid, grid->item(kTarget)->geometry()) != before);

        // A real Enter opens the reader's tile.
        const qsizetype playedNow = played.size();
        ASSERT_TRUE(
            windowlan::run(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("Return")}));
        ASSERT_TRUE(QTest::qWaitFor([&] { return played.size() > playedNow; }, kWaitMs));
        EXPECT_EQ(lastPlayed(), target);
    }
}

// What the bridge sends, as a reader that listens for it receives it: the
// listener is registered with the registry from a connection of the test's
// own, and dbus-monitor prints the bridge's event signals.
struct EventWatch {
    explicit EventWatch(const QString &a11yBus)
        : connection(QDBusConnection::connectToBus(a11yBus, QStringLiteral("listener")))
    {
        for (const char *event : {"object:children-changed", "focus:"}) {
            QDBusMessage m = QDBusMessage::createMethodCall(
                QStringLiteral("org.a11y.atspi.Registry"), QStringLiteral("/org/a11y/atspi/registry"),
                QStringLiteral("org.a11y.atspi.Registry"), QStringLiteral("RegisterEvent"));
            m.setArguments({QString::fromLatin1(event)});
            QDBusPendingCall pending = connection.asyncCall(m);
            registered = QTest::qWaitFor([&] { return pending.isFinished(); }, kWaitMs) && !pending.isError();
            if (!registered)
                return;
        }
        monitor.start(
            QStringLiteral("dbus-monitor"),
            {QStringLiteral("--address"), a11yBus,
             QStringLiteral("type='signal',interface='org.a11y.atspi.Event.Object',member='ChildrenChanged'"),
             QStringLiteral("type='signal',interface='org.a11y.atspi.Event.Focus'")});
        // It prints the loss of its own name once it watches.
        registered = QTest::qWaitFor(
            [&] {
                seen += monitor.readAllStandardOutput();
                return seen.contains("NameLost");
            },
            kWaitMs);
    }
    ~EventWatch()
    {
        monitor.kill();
        monitor.waitForFinished(5000);
        QDBusConnection::disconnectFromBus(QStringLiteral("listener"));
    }
    // Waits for a signal of that member on that path; true when it came.
    bool waitFor(const QString &member, const QString &path)
    {
        return QTest::qWaitFor(
            [&] {
                seen += monitor.readAllStandardOutput();
                return count(member, path) > 0;
            },
            kWaitMs);
    }
    int count(const QString &member, const QString &path) const
    {
        return int(seen.count((QStringLiteral("path=") + path + QStringLiteral(";")).toUtf8() +
                              " interface=" +
                              (member == QLatin1String("Focus") ? "org.a11y.atspi.Event.Focus"
                                                                : "org.a11y.atspi.Event.Object") +
                              "; member=" + member.toUtf8()));
    }
    void clear() { seen.clear(); }
    // Sends a focus on the list until one comes through (the bridge may not
    // have heard of the focus listener yet): it sends in order, so whatever
    // it sent before has been seen then.
    bool sync(QWidget *list, const QString &listPath)
    {
        const int before = count(QStringLiteral("Focus"), listPath);
        return QTest::qWaitFor(
            [&] {
                QAccessibleEvent marker(list, QAccessible::Focus);
                QAccessible::updateAccessibility(&marker);
                QTest::qWait(50);
                seen += monitor.readAllStandardOutput();
                return count(QStringLiteral("Focus"), listPath) > before;
            },
            kWaitMs);
    }

    QDBusConnection connection;
    QProcess monitor;
    QByteArray seen;
    bool registered = false;
};

TEST(ItemViewBridge, ALongListGivesReadersTheItemsInSightAndTellsThemWhenAKeyMovesThem)
{
    ASSERT_FALSE(bus().address.isEmpty()) << "no session bus (dbus-daemon)";
    ASSERT_TRUE(windowlan::run(QStringLiteral("xdotool"), {QStringLiteral("version")}))
        << "xdotool is not installed";
    shelltest::enterProgram();

    constexpr int kItems = 2000;
    Photos photos(kItems, QStringLiteral("dune"));
    const QList<MediaInfo *> &list = photos.list;
    MediaGridView view;
    view.setMediaList(list);
    view.move(0, 0);
    view.resize(600, 400);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    view.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
    view.setFocus();
    ASSERT_TRUE(QTest::qWaitFor([] { return QAccessible::isActive(); }, kWaitMs))
        << "the accessibility bridge did not start";
    const Reader reader;
    ASSERT_FALSE(reader.a11yBus.isEmpty()) << "no accessibility bus, or the program is not on it";
    QAccessibleInterface *grid = QAccessible::queryAccessibleInterface(&view);
    ASSERT_NE(grid, nullptr);
    const QString gridPath = pathOf(grid);

    // The children over the bus are the items in sight, in their order, as
    // the tree in the program gives them, and a page long.
    const auto expectSameChildren = [&] {
        const QStringList paths = reader.children(gridPath);
        EXPECT_EQ(paths.size(), grid->childCount());
        EXPECT_EQ(reader.childCount(gridPath), grid->childCount());
        for (int i = 0; i < std::min(int(paths.size()), grid->childCount()); ++i)
            EXPECT_EQ(paths.at(i), pathOf(grid->child(i))) << i;
        EXPECT_LE(grid->childCount(), int(view.visibleIndexes().size()) + 2);
        return paths;
    };
    ASSERT_GT(view.visibleIndexes().size(), 0);
    expectSameChildren();
    EXPECT_EQ(grid->child(0)->text(QAccessible::Name), view.mediaItem(0)->text());

    EventWatch watch(reader.a11yBus);
    ASSERT_TRUE(watch.registered) << "no listener on the registry, or no dbus-monitor";
    // The bridge hears of the listener in its own time: tell it the children
    // changed until the notice comes through.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            QAccessibleEvent poke(&view, QAccessible::ObjectReorder);
            QAccessible::updateAccessibility(&poke);
            QTest::qWait(50);
            watch.seen += watch.monitor.readAllStandardOutput();
            return watch.count(QStringLiteral("ChildrenChanged"), gridPath) > 0;
        },
        kWaitMs));
    ASSERT_TRUE(watch.sync(&view, gridPath));
    watch.clear();

    // A real End moves the focus to the last item and scrolls to it: the
    // reader is told the children changed, at the cost of a page, and the
    // focus names the last item's node, which is now a child.
    ASSERT_TRUE(windowlan::run(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("End")}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.focusIndex() == kItems - 1; }, kWaitMs))
        << view.focusIndex();
    ASSERT_TRUE(view.item(kItems - 1)->isInView());
    const int last = grid->indexOfChild(grid->focusChild());
    ASSERT_GE(last, 0);
    const QString lastPath = pathOf(grid->child(last));
    EXPECT_EQ(grid->child(last)->text(QAccessible::Name), view.mediaItem(kItems - 1)->text());
    ASSERT_TRUE(watch.waitFor(QStringLiteral("Focus"), lastPath));
    // Everything the key sent, and nothing from before.
    ASSERT_TRUE(watch.sync(&view, gridPath));
    const int notices = watch.count(QStringLiteral("ChildrenChanged"), gridPath);
    EXPECT_GE(notices, 1);
    EXPECT_LE(notices, 3 * (grid->childCount() + 1));
    const QStringList paths = expectSameChildren();
    EXPECT_TRUE(paths.contains(lastPath));
    EXPECT_EQ(reader.indexInParent(lastPath), last);

    // An exposed item's toggle still selects it.
    const int first = view.visibleIndexes().first();
    ASSERT_NE(first, 0);
    EXPECT_TRUE(
        reader.ask(paths.at(0), QStringLiteral("org.a11y.atspi.Action.DoAction"), {QStringLiteral("2")})
            .contains(QLatin1String("true")));
    EXPECT_TRUE(QTest::qWaitFor([&] { return view.selectedIndexes() == QList<int>{first}; }, kWaitMs));
}

} // namespace

// The bus must be there before the application exists.
static const bool kBusStarted = !bus().address.isEmpty();
