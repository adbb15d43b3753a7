// A projector on the LAN that floods, lies or names itself with control
// characters, played by the simulated projector: floods of the gesture port
// leave a bounded log and a bounded number of page turns, a display mode
// outside the set reaches neither the settings file nor a push URL, and
// names reach the projector list in their display form.
//
// Hosts: 1 this program, 2 the simulated projector the facade is bound to,
// 3 a simulated projector with a hostile name.
#include "deviceitem.h"
#include "dmcagentimpl.h"
#include "gesturekeyclient.h"
#include "mediainfo.h"
#include "nativemessage/nativemessage.h"
#include "peertext.h"
#include "setting.h"

#include "debugcategoryon.h"
#include "remotelan.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QImage>
#include <QMutex>
#include <QSettings>
#include <QSignalSpy>
#include <QTimer>

#include <atomic>
#include <functional>

using velto::test::ProjectorSim;

namespace
{

const bool kInLan = velto::test::EnterTestLan(3);

// The gesture client's log lines, counted from any thread.
QMutex g_logLock;
long g_gestureLines = 0;
long g_gestureBytes = 0;
QtMessageHandler g_previousHandler = nullptr;

void CountingHandler(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (message.contains(QLatin1String("Gesture msg"))) {
        QMutexLocker lock(&g_logLock);
        ++g_gestureLines;
        g_gestureBytes += message.toUtf8().size() + 1;
        return;
    }
    if (g_previousHandler)
        g_previousHandler(type, context, message);
}

// Set on a stack thread that logged the handling of the odd display mode.
thread_local bool t_sawOddMode = false;

void ReplyWatch(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (message.contains(QLatin1String("OnXVroCommandEx")) &&
        message.contains(QLatin1String("VRO_GET_DISPLAY_MODE;99999")))
        t_sawOddMode = true;
    if (g_previousHandler)
        g_previousHandler(type, context, message);
}

// Waits in a running event loop, as the program does. QTest::qWaitFor
// sleeps between its rounds of events, and a client that reads a block per
// round would seem slow for it.
bool RunUntil(const std::function<bool()> &done, int ms)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > ms)
            return false;
        QEventLoop loop;
        QTimer::singleShot(50, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

// Hands the socket notifications to a client, as the main window does.
class Receiver : public QObject
{
public:
    GestureKeyClient client;

protected:
    bool event(QEvent *e) override
    {
        if (e->type() != nativemsg::NativeMessageEvent::eventType())
            return QObject::event(e);
        const nativemsg::NativeMessage &m = static_cast<nativemsg::NativeMessageEvent *>(e)->message();
        client.onSocketEvent(m.lParam, asyncsock::Socket(m.wParam), m.message);
        return true;
    }
};

class HostileProjectorTest : public remotelan::SharedWorldTest<HostileProjectorTest>
{
protected:
    static void SetUpTestSuite() { StartWorld(kInLan, "velto-hostile"); }

    static int Peers()
    {
        return remotelan::Json(world->sim.Command(R"({"op": "gesture_peers"})"))
            .value(QStringLiteral("peers"))
            .toInt();
    }
    static bool Flooding()
    {
        return remotelan::Json(world->sim.Command(R"({"op": "gesture_peers"})"))
            .value(QStringLiteral("flooding"))
            .toBool();
    }
    // What the last flood wrote, which the client still has to read.
    static qint64 FloodBytes()
    {
        return qint64(remotelan::Json(world->sim.Command(R"({"op": "gesture_peers"})"))
                          .value(QStringLiteral("flood_bytes"))
                          .toDouble());
    }
    static bool Send(const std::string &text)
    {
        return ProjectorSim::Ok(
            world->sim.Command(R"({"op": "gesture", "text": )" + ProjectorSim::Quote(text) + "}"));
    }
    // The URIs the projector was asked to fetch, in order.
    static QStringList Fetched()
    {
        QStringList out;
        for (const QJsonValue &v : remotelan::Json(world->sim.Command(R"({"op": "fetches"})"))
                                       .value(QStringLiteral("fetches"))
                                       .toArray())
            out << v.toObject().value(QStringLiteral("uri")).toString();
        return out;
    }
};

TEST_F(HostileProjectorTest, GestureFloodsLeaveABoundedLogAndBoundedPageTurns)
{
    auto media = Photo();
    world->hub->setDisplayMode(0);
    ASSERT_TRUE(world->facade->open(media.get(), false, 0, 0));
    ASSERT_TRUE(world->facade->gestureEnabled());
    QSignalSpy gestures(world->facade, &DMRPlayerController::sigGesture);
    auto turns = [&](int direction) {
        int n = 0;
        for (const QList<QVariant> &args : gestures)
            n += args.at(0).toInt() == direction ? 1 : 0;
        return n;
    };

    Receiver receiver;
    receiver.client.connect(&receiver);
    ASSERT_TRUE(QTest::qWaitFor([] { return Peers() == 1; }, 10000));
    g_gestureLines = g_gestureBytes = 0;
    velto::test::DebugCategoryOn category;
    g_previousHandler = qInstallMessageHandler(CountingHandler);
    struct Restore {
        ~Restore() { qInstallMessageHandler(g_previousHandler); }
    } restore;

    // Each flood runs a few seconds; once the client has read every byte
    // of it, a gesture sent alone says that it still acts on what comes.
    // (Sent behind the flood's last bytes, the gesture could straddle two
    // reads, and a read is one text.) The bounds follow from the time that
    // took: a few log lines a second, one turn per direction and pace.
    auto flood = [&](const std::string &command, int direction, const std::string &after) -> double {
        gestures.clear();
        {
            QMutexLocker lock(&g_logLock);
            g_gestureLines = g_gestureBytes = 0;
        }
        QElapsedTimer clock;
        clock.start();
        const qint64 readBefore = receiver.client.bytesRead();
        EXPECT_TRUE(ProjectorSim::Ok(world->sim.Command(command)));
        EXPECT_TRUE(RunUntil([] { return !Flooding(); }, 30000));
        // At the client's pace a megabyte takes about three seconds, and a
        // loaded sanitizer build reads slower still: the wait lasts while
        // the client reads on, and fails once it stops reading.
        const qint64 written = FloodBytes();
        qint64 read = -1;
        QElapsedTimer stalled;
        stalled.start();
        EXPECT_TRUE(RunUntil(
            [&] {
                const qint64 now = receiver.client.bytesRead() - readBefore;
                if (now != read) {
                    read = now;
                    stalled.restart();
                }
                return read >= written || stalled.elapsed() > 20000;
            },
            240000));
        EXPECT_GE(read, written) << "the client stopped reading";
        QElapsedTimer pace;
        pace.start();
        RunUntil([&] { return pace.elapsed() > GestureKeyClient::kPaceMs; }, 10000);
        const int before = turns(direction);
        EXPECT_TRUE(Send(after));
        EXPECT_TRUE(RunUntil([&] { return turns(direction) > before; }, 20000))
            << "the gesture after the flood";
        const double seconds = double(clock.elapsed()) / 1000.0;
        QMutexLocker lock(&g_logLock);
        const long mostLines = long((seconds + 2) * GestureKeyClient::kLogLinesPerSecond * 2);
        EXPECT_LE(g_gestureLines, mostLines) << seconds << " s";
        EXPECT_LE(g_gestureBytes, mostLines * 300) << seconds << " s";
        return seconds;
    };

    // Gestures one after another, as fast as TCP takes them: a turn per
    // pace at most, and a few at least.
    const double fast =
        flood(R"({"op": "gesture_flood", "text": "GESTURE KEY MESSAGE 39\n", "repeat": 256, "seconds": 2})",
              0, "\nGESTURE KEY MESSAGE 37");
    const int right = turns(1);
    EXPECT_GE(right, 1);
    EXPECT_LE(right, int(fast * 1000 / GestureKeyClient::kPaceMs) + 2) << fast << " s";

    // Lines of a megabyte that start with a gesture text: no gesture at all.
    const std::string line = "GESTURE KEY MESSAGE 39" + std::string(1024 * 1024, 'x') + "\n";
    flood(R"({"op": "gesture_flood", "text": )" + ProjectorSim::Quote(line) +
              R"(, "every_ms": 300, "seconds": 2})",
          1, "\nGESTURE KEY MESSAGE 39");
    EXPECT_EQ(turns(1), 1) << "only the gesture after the flood";

    // A long line whose gesture text ends exactly where the client's read
    // of 512 bytes ends: the text goes on in the next read, so it is no
    // gesture either.
    QTest::qWait(GestureKeyClient::kPaceMs + 100);
    gestures.clear();
    const std::string cut =
        std::string(489, 'y') + "\nGESTURE KEY MESSAGE 39" + std::string(2000, 'x') + "\n";
    const qint64 readBefore = receiver.client.bytesRead();
    ASSERT_TRUE(Send(cut));
    ASSERT_TRUE(
        RunUntil([&] { return receiver.client.bytesRead() - readBefore >= qint64(cut.size()); }, 20000));
    QTest::qWait(GestureKeyClient::kPaceMs + 100);
    ASSERT_TRUE(Send("GESTURE KEY MESSAGE 37"));
    EXPECT_TRUE(RunUntil([&] { return turns(0) == 1; }, 20000));
    EXPECT_EQ(turns(1), 0) << "a gesture text cut from its line";

    receiver.client.close();
    EXPECT_TRUE(QTest::qWaitFor([] { return Peers() == 0; }, 10000));
}

// The projector answers the display-mode question at binding with a mode
// outside one-way and four-way.
TEST_F(HostileProjectorTest, DisplayModeOutsideTheSetIsNeitherStoredNorPushed)
{
    Setting panel; // the participant's panel stores what the projector answers
    world->hub->setDisplayMode(0);
    world->hub->setPresenterMode(0);
    YRGUPNP_MediaRenderDesc *record = world->facade->boundRenderer();
    ASSERT_NE(record, nullptr);
    world->facade->unbindRenderer(record, false);
    ASSERT_TRUE(ProjectorSim::Ok(world->sim.Command(
        R"({"op": "reply", "command": "VRO_GET_DISPLAY_MODE", "result": "VRO_GET_DISPLAY_MODE;99999"})")));
    QSignalSpy modes(world->facade, &DMRPlayerController::sigGetDisplayModeRet);
    // The reply handler logs the answer, acts on it and ends with the
    // agent's wifiInfoSaved, all on one stack thread: seen there after that
    // log line, the signal says the answer has been acted on, and a marker
    // queued from there reaches this thread behind whatever it caused.
    std::atomic<bool> handled{false};
    QObject context;
    QObject::connect(
        world->hub->dmcAgent(), &DMCAgentImpl::wifiInfoSaved, &context,
        [&](bool) {
            if (!t_sawOddMode)
                return;
            t_sawOddMode = false;
            QMetaObject::invokeMethod(
                &context, [&] { handled = true; }, Qt::QueuedConnection);
        },
        Qt::DirectConnection);
    velto::test::DebugCategoryOn category;
    g_previousHandler = qInstallMessageHandler(ReplyWatch);
    struct Restore {
        ~Restore() { qInstallMessageHandler(g_previousHandler); }
    } restore;
    world->facade->bindRenderer(record);
    EXPECT_TRUE(QTest::qWaitFor([&] { return handled.load(); }, 15000));
    ASSERT_TRUE(ProjectorSim::Ok(
        world->sim.Command(R"({"op": "reply", "command": "VRO_GET_DISPLAY_MODE", "result": null})")));
    for (const QList<QVariant> &args : modes)
        EXPECT_EQ(args.at(0).toInt(), 0);
    EXPECT_EQ(panel.displayMode(), 0);
    EXPECT_EQ(QSettings(world->hub->settingsPath(), QSettings::IniFormat)
                  .value(QStringLiteral("DisplayMode"))
                  .toInt(),
              0);

    // The next push names the mode in force; so does one after a settings
    // file that an earlier version left with the projector's value.
    auto media = Photo();
    ASSERT_TRUE(ProjectorSim::Ok(world->sim.Command(R"({"op": "reset_log"})")));
    ASSERT_TRUE(world->facade->open(media.get(), false, 0, 0));
    ASSERT_TRUE(QTest::qWaitFor([] { return Fetched().size() == 1; }, 15000));
    EXPECT_TRUE(Fetched().at(0).endsWith(QLatin1String("&&screenMode=0&presenterMode=0")))
        << Fetched().at(0).toStdString();
    QSettings(world->hub->settingsPath(), QSettings::IniFormat)
        .setValue(QStringLiteral("DisplayMode"), 99999);
    auto again = Photo();
    ASSERT_TRUE(world->facade->open(again.get(), false, 0, 0));
    ASSERT_TRUE(QTest::qWaitFor([] { return Fetched().size() == 2; }, 15000));
    EXPECT_TRUE(Fetched().at(1).endsWith(QLatin1String("&&screenMode=0&presenterMode=0")))
        << Fetched().at(1).toStdString();
    world->hub->setDisplayMode(0);
}

// A friendly name with control characters, an ESC sequence, a right-to-left
// override and 100 KB of letters; then a name answer that names its sender
// with "uuid:".
TEST_F(HostileProjectorTest, NamesReachTheListInTheirDisplayForm)
{
    const std::string hostile = "\x1b[2J\x1b[31mRoom\x07 204\xe2\x80\xae"
                                "gpj.exe\t" +
                                std::string(100 * 1024, 'n');
    const QString received = QString::fromStdString(hostile);
    Setting panel;
    ProjectorSim other;
    ASSERT_TRUE(other.Start(3, velto::test::ProjectorUdn(3), {"--name", hostile},
                            (world->dir / "sim3.log").string()));
    const QString udn = QString::fromStdString(velto::test::ProjectorUdn(3));
    auto row = [&]() -> QListWidgetItem * {
        for (int i = 0; i < panel.listWidget->count(); ++i) {
            auto *item = static_cast<CDeviceItem *>(panel.listWidget->item(i));
            if (item->device() &&
                QString::fromUtf8(static_cast<CDMRDevice *>(item->device())->renderer()->szUDN) == udn)
                return item;
        }
        return nullptr;
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return row() != nullptr; }, 30000));
    const QString shown = row()->text();
    EXPECT_LE(shown.size(), peertext::kShownNameLength + 1);
    EXPECT_TRUE(peertext::shownName(received).startsWith(shown.chopped(1))) << shown.toStdString();
    for (QChar c : shown)
        EXPECT_TRUE(c.unicode() >= 0x20 && c.unicode() != 0x7f && c.unicode() != 0x202e) << int(c.unicode());
    // The device keeps the name as received.
    EXPECT_EQ(static_cast<CDeviceItem *>(row())->device()->name(), received);

    const std::string renamed = "Room\x1b[0m 205\xe2\x80\xae";
    ASSERT_TRUE(
        ProjectorSim::Ok(other.Command(R"({"op": "configure", "name_udn": "uuid:)" + udn.toStdString() +
                                       R"(", "name": )" + ProjectorSim::Quote(renamed) + "}")));
    // Asked again now and then, as the panel's poll does: one answer lost
    // on a loaded machine is no fault.
    QElapsedTimer asked;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            if (!asked.isValid() || asked.elapsed() > 2000) {
                world->hub->dmcAgent()->sendGetDmrName(velto::test::ProjectorUdn(3).c_str());
                asked.start();
            }
            return row() && row()->text() == QStringLiteral("Room[0m 205");
        },
        30000))
        << (row() ? row()->text().toStdString() : std::string());
    other.Stop();
    EXPECT_TRUE(QTest::qWaitFor([&] { return row() == nullptr; }, 30000));
}

} // namespace
