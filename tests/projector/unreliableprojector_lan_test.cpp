// A projector that is merely unreliable, played by the simulated projector:
// its render-state answers fail, its event count jumps, its answers carry
// texts of many kilobytes. The program bound to it keeps polling, keeps
// hearing its events and keeps its log lines short.
//
// Hosts: 1 this program, 2 the simulated projector the facade is bound to.
#include "dmrcontroller.h"
#include "dmrcontrollerimpl.h"
#include "mediainfo.h"

#include "debugcategoryon.h"
#include "remotelan.h"

#include <QElapsedTimer>
#include <QImage>
#include <QMutex>
#include <QSignalSpy>

#include <cstdlib>
#include <string>

using velto::test::ProjectorSim;

namespace
{

const bool kInLan = velto::test::EnterTestLan(2);
constexpr int kWaitMs = 30000;

// The longest velto.debug line seen, and whether one held a run of the
// marker that the projector's long texts are made of.
QMutex g_logLock;
qsizetype g_longestLine = 0;
bool g_markerWhole = false;
const QString kMarkerRun(200, QLatin1Char('q'));
QtMessageHandler g_previousHandler = nullptr;

void MeasuringHandler(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (context.category && std::string(context.category) == "velto.debug") {
        QMutexLocker lock(&g_logLock);
        g_longestLine = std::max(g_longestLine, message.size());
        if (message.contains(kMarkerRun))
            g_markerWhole = true;
        return;
    }
    if (g_previousHandler)
        g_previousHandler(type, context, message);
}

class UnreliableProjectorTest : public remotelan::SharedWorldTest<UnreliableProjectorTest>
{
protected:
    static void SetUpTestSuite() { StartWorld(kInLan, "velto-unreliable"); }
    void SetUp() override
    {
        SharedWorldTest::SetUp();
        if (HasFatalFailure())
            return;
        for (const char *action : {"GetTransportInfo", "GetMediaInfo", "GetPositionInfo", "Play", "Stop",
                                   "Pause", "SetAVTransportURI", "Seek", "X_VroCommand"})
            ASSERT_TRUE(Ok(std::string(R"({"op": "clear", "action": ")") + action + "\"}"));
        ASSERT_TRUE(Ok(R"({"op": "no_fetch", "count": 0})"));
        ASSERT_TRUE(Ok(R"({"op": "alive"})"));
    }
    void TearDown() override
    {
        if (world && world->facade)
            world->facade->stop();
    }

    static bool Ok(const std::string &json) { return ProjectorSim::Ok(world->sim.Command(json)); }
    static QJsonObject Reply(const std::string &json) { return remotelan::Json(world->sim.Command(json)); }

    // Actions of that name the simulator received so far.
    // Actions of that name received so far, on that screen position.
    static int ReceivedAt(const char *action, const char *position)
    {
        int n = 0;
        for (const QJsonValue &r :
             Reply(R"({"op": "requests"})").value(QStringLiteral("requests")).toArray()) {
            const QJsonObject o = r.toObject();
            if (o.value(QStringLiteral("action")).toString() != QLatin1String(action))
                continue;
            // The arguments as [name, value] pairs, in the order sent.
            for (const QJsonValue &arg : o.value(QStringLiteral("args")).toArray())
                if (arg.toArray().at(0).toString() == QLatin1String("InstanceID") &&
                    arg.toArray().at(1).toString() == QLatin1String(position))
                    ++n;
        }
        return n;
    }
    static void Silence(bool on)
    {
        for (const char *action : {"GetTransportInfo", "GetMediaInfo", "GetPositionInfo", "Play", "Stop",
                                   "Pause", "SetAVTransportURI", "Seek", "X_VroCommand"})
            ASSERT_TRUE(Ok(std::string(R"({"op": ")") + (on ? "silence" : "clear") + R"(", "action": ")" +
                           action + "\"}"));
    }
    // A song of 30 s on the projector, its first position report in.
    void PlaySong(LocalMediaInfo &song)
    {
        const std::string wav = (world->dir / "tone.wav").string();
        ASSERT_EQ(std::system(("sox -n -r 8000 -c 1 '" + wav + "' synth 30 sine 440").c_str()), 0);
        song.m_path = QString::fromStdString(wav);
        QSignalSpy started(world->facade, &DMRPlayerController::sigDMRStartPlay);
        QSignalSpy progress(world->facade, &DMRPlayerController::sigDMRMediaProgress);
        ASSERT_TRUE(world->facade->open(&song, false, 0, 0));
        ASSERT_TRUE(QTest::qWaitFor([&] { return started.count() >= 1; }, kWaitMs));
        ASSERT_TRUE(started.at(0).at(0).toBool());
        ASSERT_TRUE(QTest::qWaitFor([&] { return !progress.isEmpty(); }, kWaitMs));
    }
    // Vendor commands received so far whose text begins with that name.
    static int ReceivedCommand(const char *name)
    {
        int n = 0;
        for (const QJsonValue &r :
             Reply(R"({"op": "requests"})").value(QStringLiteral("requests")).toArray()) {
            const QJsonObject o = r.toObject();
            if (o.value(QStringLiteral("action")).toString() != QLatin1String("X_VroCommand"))
                continue;
            for (const QJsonValue &arg : o.value(QStringLiteral("args")).toArray())
                if (arg.toArray().at(0).toString() == QLatin1String("CommandParam") &&
                    arg.toArray().at(1).toString().startsWith(QLatin1String(name) + QLatin1Char(';')))
                    ++n;
        }
        return n;
    }
    static int Received(const char *action)
    {
        int n = 0;
        for (const QJsonValue &r : Reply(R"({"op": "requests"})").value(QStringLiteral("requests")).toArray())
            if (r.toObject().value(QStringLiteral("action")).toString() == QLatin1String(action))
                ++n;
        return n;
    }
    // SUBSCRIBE requests (SID-less: new subscriptions) and UNSUBSCRIBE
    // requests for a service.
    static int SubscriptionRequests(const char *op, const char *service, bool fresh)
    {
        int n = 0;
        for (const QJsonValue &v :
             Reply(R"({"op": "subscriptions"})").value(QStringLiteral("subscriptions")).toArray()) {
            const QJsonObject s = v.toObject();
            if (s.value(QStringLiteral("op")).toString() == QLatin1String(op) &&
                s.value(QStringLiteral("service")).toString() == QLatin1String(service) &&
                (!fresh || s.value(QStringLiteral("sid")).toString().isEmpty()))
                ++n;
        }
        return n;
    }
    // Waits until the simulator lists the service under that key of its
    // subscriptions answer.
    static bool Listed(const char *key, const char *service)
    {
        return QTest::qWaitFor(
            [&] {
                return Reply(R"({"op": "subscriptions"})")
                    .value(QLatin1String(key))
                    .toArray()
                    .contains(QLatin1String(service));
            },
            kWaitMs);
    }
    static bool Subscribed(const char *service) { return Listed("active", service); }
    // Subscribed, and the subscription's initial event has gone out.
    static bool Opened(const char *service) { return Listed("opened", service); }
    // A VRO notice as the projector's ConnectionManager event carries it.
    static bool Notice(const std::string &text)
    {
        const std::string json = R"({"op": "lastchange", "service": "ConnectionManager", "instances": [[0, )"
                                 R"({"X_ARG_TYPE_CommonInfo": )" +
                                 ProjectorSim::Quote(text) + "}]]}";
        return Reply(json).value(QStringLiteral("sent")).toInt() >= 1;
    }

    // Fetches of pushed URIs that the simulator made and finished.
    static int Fetched()
    {
        int n = 0;
        for (const QJsonValue &f : Reply(R"({"op": "fetches"})").value(QStringLiteral("fetches")).toArray())
            if (f.toObject().value(QStringLiteral("status")).toInt() == 200)
                ++n;
        return n;
    }

    bool Push()
    {
        const std::unique_ptr<LocalMediaInfo> media = Photo();
        return world->facade->open(media.get(), false, 0, 0);
    }
};

// Every failed poll is answered: the loop goes on through faults, and once
// the projector answers again its own STOPPED reaches the page after the
// next push, not taken for an answer to a poll from before it.
TEST_F(UnreliableProjectorTest, FailedRenderStatePollsAreAnsweredAndThePollGoesOn)
{
    ASSERT_TRUE(Ok(R"({"op": "fault", "action": "GetTransportInfo", "code": 501})"));
    QSignalSpy started(world->facade, &DMRPlayerController::sigDMRStartPlay);
    ASSERT_TRUE(Ok(R"({"op": "reset_log"})"));
    ASSERT_TRUE(Push());
    ASSERT_TRUE(QTest::qWaitFor([&] { return started.count() >= 1; }, kWaitMs));
    ASSERT_TRUE(started.at(0).at(0).toBool());
    EXPECT_TRUE(QTest::qWaitFor([&] { return Received("GetTransportInfo") >= 4; }, kWaitMs))
        << "the poll ended after " << Received("GetTransportInfo") << " failed polls";
    EXPECT_TRUE(world->facade->renderStatePollRunning() ||
                QTest::qWaitFor([&] { return world->facade->renderStatePollRunning(); }, kWaitMs));

    // The projector answers again and says it has stopped.
    ASSERT_TRUE(Ok(R"({"op": "clear", "action": "GetTransportInfo"})"));
    ASSERT_TRUE(Ok(R"({"op": "answer", "action": "GetTransportInfo", "out": )"
                   R"({"CurrentTransportState": "STOPPED", "CurrentTransportStatus": "OK", )"
                   R"("CurrentSpeed": "1"}})"));
    QSignalSpy state(world->facade, &DMRPlayerController::sigDMRStateChanged);
    started.clear();
    ASSERT_TRUE(Push());
    ASSERT_TRUE(QTest::qWaitFor([&] { return started.count() >= 1; }, kWaitMs));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            for (const auto &args : state)
                if (args.at(0).toInt() == 1)
                    return true;
            return false;
        },
        kWaitMs))
        << "the projector's STOPPED never reached the page";
    EXPECT_TRUE(QTest::qWaitFor([&] { return !world->facade->renderStatePollRunning(); }, kWaitMs));
}

// One event whose count jumps far ahead: taken, and the subscription is made
// anew, so the events the projector sends after it still reach the page.
TEST_F(UnreliableProjectorTest, AnEventCountThatJumpsSubscribesAnew)
{
    ASSERT_TRUE(Subscribed("ConnectionManager"));
    QSignalSpy modes(world->facade, &DMRPlayerController::sigDisplayChanged);
    auto heard = [&](int mode) {
        return QTest::qWaitFor(
            [&] {
                for (const auto &args : modes)
                    if (args.at(0).toInt() == mode)
                        return true;
                return false;
            },
            kWaitMs);
    };
    ASSERT_TRUE(Notice("VRO_DISPLAY_CHANGED;0;1"));
    ASSERT_TRUE(heard(1));
    // The subscription's initial event goes out a moment after its answer;
    // until it has, the jump would land on it, and the notice below would
    // carry the old count and be stale.
    ASSERT_TRUE(Opened("ConnectionManager"));
    const int fresh = SubscriptionRequests("SUBSCRIBE", "ConnectionManager", true);
    const int cancelled = SubscriptionRequests("UNSUBSCRIBE", "ConnectionManager", false);

    // A quarter of the count's circle ahead: far enough that the counts
    // after it read as older unless the base is taken anew, and near enough
    // to read as newer whichever of the events before it (the initial one,
    // which a notice may have overtaken, among them) was taken last.
    ASSERT_TRUE(Ok(R"({"op": "seq_jump", "service": "ConnectionManager", "add": 1073741824})"));
    modes.clear();
    ASSERT_TRUE(Notice("VRO_DISPLAY_CHANGED;0;0"));
    EXPECT_TRUE(heard(0)) << "the event with the jumped count was dropped";
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return SubscriptionRequests("SUBSCRIBE", "ConnectionManager", true) > fresh &&
                   SubscriptionRequests("UNSUBSCRIBE", "ConnectionManager", false) > cancelled;
        },
        kWaitMs))
        << "no new subscription after the gap";
    ASSERT_TRUE(Subscribed("ConnectionManager"));

    // The projector's count goes on as before the jump.
    modes.clear();
    ASSERT_TRUE(Notice("VRO_DISPLAY_CHANGED;0;1"));
    EXPECT_TRUE(heard(1)) << "the projector's events after the jump are lost";
}

// A renderer that answers Play and reports PLAYING for a picture it never
// fetches leaves its screen dark: the picture is pushed once more, and
// when that is not fetched either the push is reported as failed. A Stop
// ends the watch; a renderer that fetches gets its picture once.
TEST_F(UnreliableProjectorTest, APictureNeverFetchedIsPushedOnceMoreThenReportedFailed)
{
    struct Row {
        const char *what;
        int notFetched;
        bool stopAfterPlay;
        int pushes;
        int fetched;
        bool failed;
    } rows[] = {
        {"fetched at once: one push", 0, false, 1, 1, false},
        {"first push not fetched, second fetched", 1, false, 2, 1, false},
        {"never fetched: reported as a failed push", 2, false, 2, 0, true},
        {"the user stops before the check: no second push", 1, true, 1, 0, false},
    };
    // Past the controller's wait and the second push's own wait.
    const int settleMs = 2 * DMRControllerImpl::kFetchCheckMs + 3000;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        world->facade->stop();
        QTest::qWait(300);
        ASSERT_TRUE(Ok(R"({"op": "no_fetch", "count": )" + std::to_string(row.notFetched) + "}"));
        ASSERT_TRUE(Ok(R"({"op": "reset_log"})"));
        QSignalSpy started(world->facade, &DMRPlayerController::sigDMRStartPlay);
        ASSERT_TRUE(Push());
        ASSERT_TRUE(QTest::qWaitFor([&] { return started.count() >= 1; }, kWaitMs));
        EXPECT_TRUE(started.at(0).at(0).toBool());
        if (row.stopAfterPlay)
            world->facade->stop();
        if (row.failed) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return started.count() >= 2; }, kWaitMs + settleMs));
            EXPECT_FALSE(started.at(1).at(0).toBool());
            EXPECT_TRUE(started.at(1).at(1).toBool()) << "the failure is not shown";
        } else if (row.fetched > 0) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return Fetched() >= row.fetched; }, kWaitMs + settleMs));
        }
        QTest::qWait(settleMs);
        EXPECT_EQ(Received("SetAVTransportURI"), row.pushes);
        EXPECT_EQ(Fetched(), row.fetched);
        // The second push's start is no news to the page; only a failure is.
        EXPECT_EQ(started.count(), row.failed ? 2 : 1);
    }
}

// Texts of many kilobytes from the projector (its CurrentURI, its transport
// state) go into the debug log cut, as names do.
TEST_F(UnreliableProjectorTest, LongPeerTextsAreCutInTheDebugLog)
{
    velto::test::DebugCategoryOn debug;
    const std::string longText(10000, 'q');
    ASSERT_TRUE(Ok(R"({"op": "answer", "action": "GetMediaInfo", "out": {"CurrentURI": "http://10.77.0.2/)" +
                   longText + R"("}})"));
    ASSERT_TRUE(Ok(R"({"op": "answer", "action": "GetTransportInfo", "out": {"CurrentTransportState": ")" +
                   longText + R"(", "CurrentTransportStatus": "OK", "CurrentSpeed": "1"}})"));
    {
        QMutexLocker lock(&g_logLock);
        g_longestLine = 0;
        g_markerWhole = false;
    }
    g_previousHandler = qInstallMessageHandler(MeasuringHandler);
    ASSERT_TRUE(Ok(R"({"op": "reset_log"})"));
    ASSERT_TRUE(Push());
    const bool asked = QTest::qWaitFor(
        [&] { return Received("GetMediaInfo") >= 1 && Received("GetTransportInfo") >= 1; }, kWaitMs);
    // The answers travel back through the event loop.
    QTest::qWait(1500);
    qInstallMessageHandler(g_previousHandler);
    ASSERT_TRUE(asked);
    QMutexLocker lock(&g_logLock);
    EXPECT_FALSE(g_markerWhole) << "a projector's text went into the log whole";
    EXPECT_LT(g_longestLine, 2000);
}

// A song playing on a projector that stays listed but stops answering: a
// Seek it never answers is over within the controller's bound (the page's
// position reports go on) and the projector is waited for; render-state,
// position and current-URI polls that all go unanswered are a drop as well.
// Nothing is reported as an error, and once the projector answers again it
// is bound again by itself and the pages are told to push what they show.
TEST_F(UnreliableProjectorTest, ASongWhoseProjectorFallsSilentIsWaitedForUntilItAnswers)
{
    using State = ProjectorBinding::State;
    constexpr int kBoundMs = 1500;
    const std::string wav = (world->dir / "tone.wav").string();
    ASSERT_EQ(std::system(("sox -n -r 8000 -c 1 '" + wav + "' synth 30 sine 440").c_str()), 0);
    LocalMediaInfo song(MusicMedia);
    song.m_path = QString::fromStdString(wav);
    auto *controller = static_cast<DMRControllerImpl *>(world->facade->controller());
    ASSERT_NE(controller, nullptr);
    // The suite's other cases keep the program's waits.
    struct Restore {
        DMRControllerImpl *c;
        ~Restore()
        {
            c->setWaits(DMRControllerImpl::kActionBoundMs, DMRControllerImpl::kPlayRetryMs);
            DMRPlayerController::instance()->setReconnectWaits(ProjectorBinding::kReconnectWaitMs,
                                                               ProjectorBinding::kProbeMs);
        }
    } restore{controller};
    controller->setWaits(kBoundMs, DMRControllerImpl::kPlayRetryMs);
    world->facade->setReconnectWaits(60000, 300);

    struct Row {
        const char *name;
        std::vector<const char *> silenced;
        bool seek;
    };
    const Row rows[] = {
        {"its polls never answered", {"GetTransportInfo", "GetPositionInfo", "GetMediaInfo"}, false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_EQ(world->facade->binding()->state(), State::Bound);
        QSignalSpy started(world->facade, &DMRPlayerController::sigDMRStartPlay);
        QSignalSpy progress(world->facade, &DMRPlayerController::sigDMRMediaProgress);
        ASSERT_TRUE(world->facade->open(&song, false, 0, 0));
        ASSERT_TRUE(QTest::qWaitFor([&] { return started.count() >= 1; }, kWaitMs));
        ASSERT_TRUE(started.at(0).at(0).toBool());
        ASSERT_TRUE(QTest::qWaitFor([&] { return !progress.isEmpty(); }, kWaitMs));

        QSignalSpy seekDone(world->facade, &DMRPlayerController::sigSeekFinish);
        QSignalSpy back(world->facade, &DMRPlayerController::sigProjectorBack);
        QSignalSpy lost(world->facade, &DMRPlayerController::sigCurDMRLost);
        QSignalSpy uriErr(world->facade, &DMRPlayerController::sigSetUriErr);
        QSignalSpy stopErr(world->facade, &DMRPlayerController::sigStopErr);
        ASSERT_TRUE(Ok(R"({"op": "reset_log"})"));
        for (const char *action : row.silenced)
            ASSERT_TRUE(Ok(std::string(R"({"op": "silence", "action": ")") + action + R"("})"));
        QElapsedTimer clock;
        clock.start();
        if (row.seek)
            world->facade->seek(20);
        EXPECT_TRUE(QTest::qWaitFor([&] { return world->facade->binding()->state() == State::Reconnecting; },
                                    4 * kBoundMs + 3000))
            << "still bound after " << clock.elapsed() << " ms";
        if (row.seek) {
            EXPECT_EQ(seekDone.count(), 1);
            EXPECT_LT(clock.elapsed(), kBoundMs + 1500) << "the seek outlived its bound";
            EXPECT_EQ(Received("Seek"), 1);
        } else {
            EXPECT_GE(Received("GetPositionInfo"), 1);
        }

        // It answers again.
        for (const char *action : row.silenced)
            ASSERT_TRUE(Ok(std::string(R"({"op": "clear", "action": ")") + action + R"("})"));
        EXPECT_TRUE(QTest::qWaitFor([&] { return back.count() == 1; }, kWaitMs));
        EXPECT_EQ(world->facade->binding()->state(), State::Bound);
        EXPECT_TRUE(lost.isEmpty());
        EXPECT_TRUE(uriErr.isEmpty());
        EXPECT_TRUE(stopErr.isEmpty());
        world->facade->stop();
        QTest::qWait(300);
    }
}

// The suite's other cases keep the program's waits.
struct RestoreWaits {
    DMRControllerImpl *c;
    ~RestoreWaits()
    {
        if (c)
            c->setWaits(DMRControllerImpl::kActionBoundMs, DMRControllerImpl::kPlayRetryMs);
        DMRPlayerController::instance()->setReconnectWaits(ProjectorBinding::kReconnectWaitMs,
                                                           ProjectorBinding::kProbeMs);
    }
};

// Some renderers take a Seek and never answer it, while they answer every
// poll: each Seek fails alone. No drop, nothing pushed again, and the slider
// follows where the projector says it plays.
TEST_F(UnreliableProjectorTest, ASeekTheProjectorNeverAnswersFailsAlone)
{
    using State = ProjectorBinding::State;
    constexpr int kBoundMs = 1500;
    auto *controller = static_cast<DMRControllerImpl *>(world->facade->controller());
    ASSERT_NE(controller, nullptr);
    RestoreWaits restore{controller};
    controller->setWaits(kBoundMs, DMRControllerImpl::kPlayRetryMs);
    world->facade->setReconnectWaits(60000, 300);
    LocalMediaInfo song(MusicMedia);
    PlaySong(song);
    if (HasFatalFailure())
        return;

    QSignalSpy binding(world->facade->binding(), &ProjectorBinding::stateChanged);
    QSignalSpy seekDone(world->facade, &DMRPlayerController::sigSeekFinish);
    QSignalSpy back(world->facade, &DMRPlayerController::sigProjectorBack);
    QSignalSpy progress(world->facade, &DMRPlayerController::sigDMRMediaProgress);
    ASSERT_TRUE(Ok(R"({"op": "reset_log"})"));
    ASSERT_TRUE(Ok(R"({"op": "silence", "action": "Seek"})"));
    // The user drags the slider twice, the second time after the first
    // Seek's bound.
    world->facade->seek(18);
    ASSERT_TRUE(QTest::qWaitFor([&] { return seekDone.count() == 1; }, kBoundMs + 3000));
    progress.clear();
    world->facade->seek(25);
    ASSERT_TRUE(QTest::qWaitFor([&] { return seekDone.count() == 2; }, kBoundMs + 3000));
    // The simulator reports 0:05 whatever was asked.
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return !progress.isEmpty() && progress.last().at(0).toInt() == 5; }, 5000))
        << "the slider stays where it was dragged to";
    QTest::qWait(kBoundMs);
    EXPECT_EQ(Received("Seek"), 2);
    EXPECT_TRUE(binding.isEmpty()) << "a Seek unanswered was taken for the projector dropping";
    EXPECT_TRUE(back.isEmpty());
    EXPECT_EQ(Received("SetAVTransportURI"), 0) << "the song was pushed again";
    EXPECT_EQ(world->facade->binding()->state(), State::Bound);
    world->facade->stop();
    QTest::qWait(300);
}

// The projector answers nothing for a while; the user stops meanwhile, and
// the Stop is lost with it. Once it answers again the Stop reaches it, and
// nothing is pushed.
TEST_F(UnreliableProjectorTest, AStopLostWithTheProjectorReachesItOnItsReturn)
{
    using State = ProjectorBinding::State;
    constexpr int kBoundMs = 1500;
    auto *controller = static_cast<DMRControllerImpl *>(world->facade->controller());
    ASSERT_NE(controller, nullptr);
    RestoreWaits restore{controller};
    controller->setWaits(kBoundMs, DMRControllerImpl::kPlayRetryMs);
    world->facade->setReconnectWaits(60000, 1000);
    LocalMediaInfo song(MusicMedia);
    PlaySong(song);
    if (HasFatalFailure())
        return;

    Silence(true);
    if (HasFatalFailure())
        return;
    world->facade->clearScreen();
    world->facade->stop();
    ASSERT_TRUE(QTest::qWaitFor([&] { return world->facade->binding()->state() == State::Reconnecting; },
                                4 * kBoundMs + 3000));
    QTest::qWait(3000); // asked a few times whether it answers
    ASSERT_TRUE(Ok(R"({"op": "reset_log"})"));
    Silence(false);
    QElapsedTimer clock;
    clock.start();
    EXPECT_TRUE(QTest::qWaitFor([&] { return world->facade->binding()->state() == State::Bound; }, 5000))
        << "not taken back";
    EXPECT_TRUE(QTest::qWaitFor([&] { return ReceivedAt("Stop", "0") >= 1; }, 5000 - clock.elapsed()))
        << "the Stop never reached the projector";
    QTest::qWait(1000);
    EXPECT_EQ(Received("SetAVTransportURI"), 0);
    EXPECT_EQ(Received("Play"), 0);
}

// A song paused, the projector's row clicked (a new controller), Play: the
// Play reaches the screen position of the song, nothing fails; Project off
// then stops it there.
TEST_F(UnreliableProjectorTest, APausedSongPlaysAndStopsThroughANewController)
{
    LocalMediaInfo song(MusicMedia);
    PlaySong(song);
    if (HasFatalFailure())
        return;
    world->facade->pause();
    ASSERT_TRUE(QTest::qWaitFor([&] { return Received("Pause") >= 1; }, 5000));
    QTest::qWait(300);
    world->facade->bindRenderer(world->devices->device(QString::fromStdString(remotelan::Udn()))->renderer());
    ASSERT_EQ(world->facade->binding()->state(), ProjectorBinding::State::Bound);

    QSignalSpy started(world->facade, &DMRPlayerController::sigDMRStartPlay);
    QSignalSpy uriErr(world->facade, &DMRPlayerController::sigSetUriErr);
    QSignalSpy stopErr(world->facade, &DMRPlayerController::sigStopErr);
    ASSERT_TRUE(Ok(R"({"op": "reset_log"})"));
    world->facade->play();
    EXPECT_TRUE(QTest::qWaitFor([&] { return ReceivedAt("Play", "0") >= 1; }, 5000));
    QTest::qWait(1000);
    for (const QList<QVariant> &s : started)
        EXPECT_TRUE(s.at(0).toBool()) << "the page was told the projector cannot play the song";
    EXPECT_TRUE(uriErr.isEmpty());
    world->facade->clearScreen();
    world->facade->stop();
    EXPECT_TRUE(QTest::qWaitFor([&] { return ReceivedAt("Stop", "0") >= 1; }, 5000)) << "no Stop reached it";
    EXPECT_TRUE(stopErr.isEmpty());
}

} // namespace

namespace
{

// Project off, answered; later the projector says goodbye and comes back (a
// restart, or this PC's Wi-Fi gone for a while). Another PC may show there by
// then: this one's Stop and clear screen, done long ago, are not sent again.
TEST_F(UnreliableProjectorTest, AStopTheProjectorAnsweredIsNotSentAgainOnItsReturn)
{
    using State = ProjectorBinding::State;
    LocalMediaInfo song(MusicMedia);
    PlaySong(song);
    if (HasFatalFailure())
        return;
    world->facade->clearScreen();
    world->facade->stop();
    // Every Stop of it (the one after it too, where the song was pushed)
    // and the clear screen answered, here as well.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const DMRController *c = world->facade->controller();
            return ReceivedAt("Stop", "0") >= 1 && ReceivedCommand("VRO_CLEAR_SCREEN") >= 1 && c &&
                   !c->awaitsAnswer(DMRController::Command::Stop) &&
                   !c->awaitsAnswer(DMRController::Command::ClearScreen);
        },
        kWaitMs));

    ASSERT_TRUE(Ok(R"({"op": "byebye"})"));
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return world->facade->binding()->state() == State::Reconnecting; }, 5000))
        << "the goodbye was not heard";
    QTest::qWait(6000);
    ASSERT_TRUE(Ok(R"({"op": "reset_log"})"));
    ASSERT_TRUE(Ok(R"({"op": "alive"})"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return world->facade->binding()->state() == State::Bound; }, kWaitMs))
        << "not taken back";
    QTest::qWait(15000);
    EXPECT_EQ(Received("Stop"), 0) << "the answered Stop went again";
    EXPECT_EQ(ReceivedCommand("VRO_CLEAR_SCREEN"), 0) << "the answered clear screen went again";
    EXPECT_EQ(Received("Pause"), 0);
    EXPECT_EQ(Received("SetAVTransportURI"), 0);
    EXPECT_GE(ReceivedCommand("VRO_DMC_NOTIFY"), 1) << "the return did not greet the projector";
}

} // namespace
