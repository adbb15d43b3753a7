// The renderer controller driven result by result through a recording stand-in
// of the stack's function table: the push road with its instances, counts and
// deferred Stops, the failures that must end a push, volume and mute, the
// polls, and the vendor command texts. Then the agent's callbacks over the
// same stand-in: which controller an answer reaches, the facade around a
// stack restart, the callback tables and the diagnostics-only callbacks.
#include "appmodule.h"
#include "dmcagentimpl.h"
#include "dmrcontrollerimpl.h"
#include "dmrplayercontroller.h"
#include "mediainfo.h"
#include "timecode.h"
#include "uninitthread.h"
#include "upnpserverrecords.h"
#include "utilities.h"
#include "vendorreplies.h"
#include "volumestate.h"

#include "debugcategoryon.h"
#include "fakestack.h"
#include "shelltestenv.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QSignalSpy>
#include <QTest>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <optional>

using fakestack::Call;
using fakestack::FakeStack;

namespace
{

const std::string kTail = "&&screenMode=1&presenterMode=0";
// What a renderer answers to a Play it will not start.
constexpr int kRefused = 701;

class ControllerTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { shelltest::app(); }

    void SetUp() override
    {
        QDir(appDataFolder()).removeRecursively();
        hub = std::make_unique<AppModule>();
        ASSERT_TRUE(hub->init());
        hub->setScreenIndex(0);
        record.szUDN = udn;
        controller = std::make_unique<DMRControllerImpl>(nullptr, &record, stack.component(), &volume);
        controller->setScreenMode(1);
        controller->setPresenterMode(0);
    }
    void TearDown() override
    {
        controller.reset();
        hub.reset();
    }

    std::unique_ptr<LocalMediaInfo> media(int type, const QString &name = QStringLiteral("clip.mp4"))
    {
        auto m = std::make_unique<LocalMediaInfo>(type);
        m->m_path = QStringLiteral("/media/") + name;
        m->m_width = 4000;
        m->m_height = 3000;
        m->m_size = 123456789012LL;
        return m;
    }
    // Instances of the calls of one slot, in order.
    std::vector<uint32_t> instances(const std::string &slot) const
    {
        std::vector<uint32_t> out;
        for (const auto &c : stack.of(slot))
            out.push_back(c.instance);
        return out;
    }
    // Refuses the push's Play and each of its retries until the controller
    // gives up and reports it.
    void refuseEveryPlay()
    {
        controller->setWaits(60000, 0);
        for (int i = 0; i < DMRControllerImpl::kPlayRetries; ++i) {
            const size_t sent = stack.of("Play").size();
            controller->onStartPlay(false, kRefused);
            ASSERT_TRUE(QTest::qWaitFor([&] { return stack.of("Play").size() > sent; }, 20000));
        }
        controller->onStartPlay(false, kRefused);
    }
    std::vector<std::string> commands() const
    {
        std::vector<std::string> out;
        for (const auto &c : stack.of("XVroCommand"))
            out.push_back(c.text);
        return out;
    }

    char udn[64] = "7a3c91e2-5b4d-4f86-a1c3-000000000001";
    YRGUPNP_MediaRenderDesc record{};
    FakeStack stack;
    VolumeState volume;
    std::unique_ptr<AppModule> hub;
    std::unique_ptr<DMRControllerImpl> controller;
};

TEST_F(ControllerTest, PushGoesToTheInstanceOfTheScreenPosition)
{
    hub->setScreenIndex(2);
    auto photo = media(PhotoMedia, QStringLiteral("shot.jpg"));
    photo->m_orientation = 6;
    ASSERT_TRUE(controller->open(photo.get(), false, 0, 0));
    EXPECT_EQ(stack.slotNames(), (std::vector<std::string>{"Stop"}));
    EXPECT_EQ(instances("Stop"), (std::vector<uint32_t>{2}));

    controller->setUri(0);
    ASSERT_EQ(stack.of("SetAVTransportURI").size(), 1u);
    const auto set = stack.of("SetAVTransportURI")[0];
    EXPECT_EQ(set.instance, 2u);
    EXPECT_EQ(set.udn, udn);
    // The file server's URL with the two query fields after it, no "?".
    EXPECT_EQ(set.text, stack.urlBase + "?p=/media/shot.jpg" + kTail);
    ASSERT_EQ(stack.items.size(), 1u);
    // The fixed id and the item's display name (the file name without suffix).
    EXPECT_EQ(stack.items[0].objectId, std::string(DMRControllerImpl::kObjectIdPrefix) + "shot");
    EXPECT_EQ(stack.items[0].resolution, "3000x4000"); // turned: height first
    EXPECT_EQ(stack.items[0].size, 123456789012ULL);
    EXPECT_EQ(stack.items[0].rotation, 6);

    controller->onSetUri(true, 0);
    ASSERT_EQ(stack.of("Play").size(), 1u);
    EXPECT_EQ(stack.of("Play")[0].instance, 2u);
    EXPECT_EQ(stack.of("Play")[0].text, "1");
}

TEST_F(ControllerTest, ItemRecordTable)
{
    struct Row {
        int type;
        int orientation;
        bool withResource;
        const char *name;
        std::string objectId;
        std::string resolution; // what the first resource carries when sent
    };
    const std::string id = DMRControllerImpl::kObjectIdPrefix;
    const Row rows[] = {
        {PhotoMedia, 1, true, "a.jpg", id + "a", "4000x3000"},
        {PhotoMedia, 8, true, "b.jpg", id + "b", "3000x4000"},
        {VideoMedia, 0, true, "c.mp4", id + "c", "4000x3000"},
        {MusicMedia, 6, true, "d.mp3", id + "d", "1x1"}, // music keeps the stack's resource
        {DocumentMedia, 0, true, "e.pdf", id, "1x1"},    // a document's id is the fixed id alone
        {VideoMedia, 0, false, "f.mp4", id + "f", ""},   // no resource: nothing to touch
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        stack.calls.clear();
        stack.items.clear();
        stack.withResource = row.withResource;
        controller = std::make_unique<DMRControllerImpl>(nullptr, &record, stack.component(), &volume);
        auto m = media(row.type, QString::fromLatin1(row.name));
        m->m_orientation = row.orientation;
        controller->open(m.get(), false, 0, 0);
        controller->setUri(0);
        ASSERT_EQ(stack.items.size(), 1u);
        EXPECT_EQ(stack.items[0].objectId, row.objectId);
        EXPECT_EQ(stack.items[0].hasResource, row.withResource);
        if (row.withResource) {
            EXPECT_EQ(stack.items[0].resolution, row.resolution);
        }
    }
}

TEST_F(ControllerTest, ChangedPositionClearsTheOldScreenAndStopsTheNewInstanceFirst)
{
    hub->setScreenIndex(1);
    auto a = media(VideoMedia);
    controller->open(a.get(), false, 0, 0);
    controller->setUri(0);
    controller->onSetUri(true, 0);
    controller->onStartPlay(true, 0);
    ASSERT_EQ(controller->instance(), 1);

    stack.calls.clear();
    hub->setScreenIndex(3);
    auto b = media(VideoMedia, QStringLiteral("next.mp4"));
    controller->open(b.get(), false, 0, 0);
    EXPECT_EQ(instances("Stop"), (std::vector<uint32_t>{1}));
    controller->setUri(0);
    // The old screen is cleared, instance 3 stopped; nothing pushed yet.
    EXPECT_EQ(commands(), (std::vector<std::string>{"VRO_CLEAR_SCREEN;" + hub->uuid().toStdString() + ";1"}));
    EXPECT_EQ(instances("Stop"), (std::vector<uint32_t>{1, 3}));
    EXPECT_TRUE(stack.of("SetAVTransportURI").empty());
    controller->setUri(0);
    ASSERT_EQ(instances("SetAVTransportURI"), (std::vector<uint32_t>{3}));
}

TEST_F(ControllerTest, SecondOpenDuringTheStopReplacesTheItem)
{
    auto a = media(VideoMedia, QStringLiteral("first.mp4"));
    auto b = media(VideoMedia, QStringLiteral("second.mp4"));
    controller->open(a.get(), false, 0, 0);
    controller->open(b.get(), false, 0, 0);
    EXPECT_EQ(stack.of("Stop").size(), 1u);
    controller->setUri(0);
    ASSERT_EQ(stack.of("SetAVTransportURI").size(), 1u);
    EXPECT_NE(stack.of("SetAVTransportURI")[0].text.find("second.mp4"), std::string::npos);
}

TEST_F(ControllerTest, OpenWhileTheUriIsOutstandingStopsInsteadOfPlaying)
{
    auto a = media(VideoMedia, QStringLiteral("first.mp4"));
    auto b = media(VideoMedia, QStringLiteral("second.mp4"));
    controller->open(a.get(), false, 0, 0);
    controller->setUri(0);
    ASSERT_EQ(controller->setUriCount(), 1);
    controller->open(b.get(), false, 0, 0);
    EXPECT_EQ(stack.of("Stop").size(), 1u); // deferred
    controller->onSetUri(true, 0);
    EXPECT_TRUE(stack.of("Play").empty());
    EXPECT_EQ(stack.of("Stop").size(), 2u);
    controller->setUri(0);
    ASSERT_EQ(stack.of("SetAVTransportURI").size(), 2u);
    EXPECT_NE(stack.of("SetAVTransportURI")[1].text.find("second.mp4"), std::string::npos);
}

// A Stop sent beside an unanswered Play can reach the renderer first: the
// Play then starts the old item after the Stop, or fails on a renderer that
// forgot the URI meanwhile. The Stop waits for the Play's answer instead.
TEST_F(ControllerTest, AStopWaitsForThePlayInFlight)
{
    const struct {
        const char *name;
        bool newPush; // a second push, else the user's stop
        bool playOk;
    } rows[] = {
        {"a new push after a good Play", true, true},
        {"a new push after a failed Play", true, false},
        {"a stop after a good Play", false, true},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        stack.calls.clear();
        controller = std::make_unique<DMRControllerImpl>(nullptr, &record, stack.component(), &volume);
        QSignalSpy started(controller.get(), &DMRController::sigStartPlay);
        auto a = media(PhotoMedia, QStringLiteral("first.png"));
        auto b = media(PhotoMedia, QStringLiteral("second.png"));
        controller->open(a.get(), false, 0, 0);
        controller->setUri(0);
        controller->onSetUri(true, 0);
        ASSERT_EQ(stack.of("Play").size(), 1u);
        if (row.newPush)
            controller->open(b.get(), false, 0, 0);
        else
            controller->stop();
        EXPECT_EQ(stack.of("Stop").size(), 1u) << "no second Stop beside the Play";
        controller->onStartPlay(row.playOk, row.playOk ? 0 : kRefused);
        ASSERT_EQ(stack.of("Stop").size(), 2u);
        EXPECT_EQ(instances("Stop")[1], stack.of("Play")[0].instance)
            << "the Stop reaches the instance playing";
        EXPECT_TRUE(started.isEmpty()) << "the overtaken Play shows no error and no playing state";
        controller->setUri(0);
        if (!row.newPush) {
            EXPECT_TRUE(stack.of("SetAVTransportURI").size() == 1u);
            continue;
        }
        ASSERT_EQ(stack.of("SetAVTransportURI").size(), 2u);
        EXPECT_NE(stack.of("SetAVTransportURI")[1].text.find("second.png"), std::string::npos);
        controller->onSetUri(true, 0);
        refuseEveryPlay();
        ASSERT_EQ(started.count(), 1);
        EXPECT_TRUE(started.at(0).at(1).toBool()) << "the newest push's own failure is shown";
    }
}

// The push road meets a projector that answers the action in flight at once,
// with a fault, past the bound or never, while the next command waits for that
// answer. Whatever comes, the next command reaches the projector within the
// bound, a late answer changes nothing, and the page sees only what the newest
// command brought.
TEST_F(ControllerTest, PushRoadTable)
{
    enum Action { kStop, kSetUri, kPlay };
    enum Answer { kGood, kFault, kLate, kNever };
    enum Next { kPush, kUserStop, kExit };
    const char *const actionNames[] = {"Stop", "SetAVTransportURI", "Play"};
    const char *const answerNames[] = {"success", "fault", "late", "never"};
    const char *const nextNames[] = {"a new push", "the user's stop", "exit"};
    auto isTransport = [](const std::string &slot) {
        return slot == "Stop" || slot == "SetAVTransportURI" || slot == "Play";
    };
    for (int action : {kStop, kSetUri, kPlay}) {
        for (int answer : {kGood, kFault, kLate, kNever}) {
            for (int next : {kPush, kUserStop, kExit}) {
                SCOPED_TRACE(std::string(actionNames[action]) + " answered " + answerNames[answer] +
                             ", then " + nextNames[next]);
                stack.calls.clear();
                controller =
                    std::make_unique<DMRControllerImpl>(nullptr, &record, stack.component(), &volume);
                controller->setWaits(150, 0);
                QSignalSpy stopErr(controller.get(), &DMRController::sigStopErr);
                QSignalSpy uriErr(controller.get(), &DMRController::sigSetUriErr);
                QSignalSpy started(controller.get(), &DMRController::sigStartPlay);
                QSignalSpy state(controller.get(), &DMRController::stateChanged);
                auto a = media(PhotoMedia, QStringLiteral("first.png"));
                auto b = media(PhotoMedia, QStringLiteral("second.png"));

                controller->open(a.get(), false, 0, 0);
                if (action >= kSetUri)
                    controller->setUri(0);
                if (action >= kPlay)
                    controller->onSetUri(true, 0);
                ASSERT_EQ(stack.of(actionNames[action]).size(), 1u);
                const size_t before = stack.calls.size();
                if (next == kPush) {
                    controller->open(b.get(), false, 0, 0);
                } else if (next == kUserStop) {
                    controller->stop();
                } else {
                    controller->sendDmcQuit(hub->uuid());
                    controller->stop();
                }
                const size_t afterCommand = stack.calls.size();
                const int stateAfterCommand = static_cast<int>(state.count());

                auto deliver = [&](bool ok) {
                    if (action == kStop)
                        controller->setUri(ok ? 0 : DMRControllerImpl::kTransitionNotAvailable);
                    else if (action == kSetUri)
                        controller->onSetUri(ok, ok ? 0 : 714);
                    else
                        controller->onStartPlay(ok, ok ? 0 : kRefused);
                };
                auto outstanding = [&] {
                    return action == kStop     ? controller->stopCount()
                           : action == kSetUri ? controller->setUriCount()
                                               : controller->playCount();
                };
                if (answer == kGood || answer == kFault) {
                    deliver(answer == kGood);
                } else {
                    // The old action counts as lost once its bound passed.
                    if (!QTest::qWaitFor([&] { return outstanding() == 0; }, 20000)) {
                        ADD_FAILURE() << "the action in flight is waited for past its bound";
                        continue;
                    }
                    if (answer == kLate)
                        deliver(true);
                }
                // Everything sent since is answered well, in order.
                for (size_t i = before; i < stack.calls.size() && i < before + 20; ++i) {
                    const std::string slot = stack.calls[i].slot;
                    if (slot == "Stop")
                        controller->setUri(0);
                    else if (slot == "SetAVTransportURI")
                        controller->onSetUri(true, 0);
                    else if (slot == "Play")
                        controller->onStartPlay(true, 0);
                }

                std::vector<Call> after(stack.calls.begin() + static_cast<long>(before), stack.calls.end());
                std::vector<std::string> road;
                for (const Call &c : after)
                    if (isTransport(c.slot))
                        road.push_back(c.slot);
                EXPECT_EQ(stopErr.count(), 0) << "the old action's fate is not the page's error";
                EXPECT_EQ(uriErr.count(), 0);
                for (const auto &args : started)
                    EXPECT_TRUE(args.at(0).toBool()) << "no failed Play shown";

                if (next == kPush) {
                    // A Stop goes first unless the old Stop still stood for it.
                    const std::vector<std::string> expected =
                        action == kStop ? std::vector<std::string>{"SetAVTransportURI", "Play"}
                                        : std::vector<std::string>{"Stop", "SetAVTransportURI", "Play"};
                    EXPECT_EQ(road, expected);
                    const auto uris = stack.of("SetAVTransportURI");
                    EXPECT_TRUE(!uris.empty() && uris.back().text.find("second.png") != std::string::npos);
                    EXPECT_EQ(started.count(), 1);
                    EXPECT_TRUE(state.count() > 0 && state.last().at(0).toInt() == 3)
                        << "the page shows the new push playing";
                    continue;
                }
                for (const std::string &slot : road)
                    EXPECT_EQ(slot, "Stop") << "nothing is pushed after a stop";
                if (action != kStop) {
                    EXPECT_FALSE(road.empty()) << "the waiting Stop reached the projector";
                }
                EXPECT_TRUE(started.isEmpty()) << "the overtaken Play shows nothing";
                for (int i = stateAfterCommand; i < state.count(); ++i)
                    EXPECT_NE(state.at(i).at(0).toInt(), 3) << "the page never turns back to playing";
                if (next == kExit && action != kStop) {
                    // Before any answer or bound: the program ends within seconds.
                    std::vector<std::string> atOnce;
                    for (size_t i = before; i < afterCommand; ++i)
                        atOnce.push_back(stack.calls[i].slot);
                    EXPECT_EQ(atOnce, (std::vector<std::string>{"XVroCommand", "Stop"}))
                        << "the quit notice, then the Stop at once";
                }
            }
        }
    }
}

// A Play whose answer never came may still start on the renderer, and once
// this PC has left nobody would stop it: the quit notice takes a Stop to its
// instance along. A Stop sent since, or a Play answered, owes none (the
// page's own stop ends what is shown).
TEST_F(ControllerTest, LeavingStopsAPlayThatWasNeverAnswered)
{
    const struct {
        const char *name;
        bool answered;
        bool stoppedSince;
        size_t stopsWithTheQuit;
    } rows[] = {
        {"a Play counted as lost", false, false, 1},
        {"a Play counted as lost, then a Stop", false, true, 0},
        {"a Play that failed", true, false, 0},
    };
    hub->setScreenIndex(2);
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        stack.calls.clear();
        controller = std::make_unique<DMRControllerImpl>(nullptr, &record, stack.component(), &volume);
        controller->setWaits(150, 0);
        auto photo = media(PhotoMedia, QStringLiteral("shot.png"));
        controller->open(photo.get(), false, 0, 0);
        controller->setUri(0);
        controller->onSetUri(true, 0);
        ASSERT_EQ(stack.of("Play").size(), 1u);
        if (row.answered) {
            refuseEveryPlay();
        } else {
            ASSERT_TRUE(QTest::qWaitFor([&] { return controller->playCount() == 0; }, 20000));
        }
        if (row.stoppedSince) {
            controller->stop();
            controller->setUri(0);
        }
        // As the page does when its push failed.
        controller->resetInstance();
        const size_t stops = stack.of("Stop").size();
        controller->sendDmcQuit(hub->uuid());
        ASSERT_EQ(stack.of("Stop").size() - stops, row.stopsWithTheQuit);
        if (row.stopsWithTheQuit) {
            EXPECT_EQ(instances("Stop").back(), 2u) << "the Stop reaches the instance of the Play";
        }
    }
}

// A renderer refuses Play while its state still lags the Stop and the URI
// just before it; the Play is tried again a few times, and only a Play that
// never gets through is shown as failed.
TEST_F(ControllerTest, ARefusedPlayIsTriedAgain)
{
    const struct {
        const char *name;
        int refusals;
        bool shown; // the failure reaches the page
    } rows[] = {
        {"taken at once", 0, false},
        {"taken at the second try", 1, false},
        {"taken at the last try", DMRControllerImpl::kPlayRetries, false},
        {"never taken", DMRControllerImpl::kPlayRetries + 1, true},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        stack.calls.clear();
        controller = std::make_unique<DMRControllerImpl>(nullptr, &record, stack.component(), &volume);
        controller->setWaits(60000, 0);
        QSignalSpy started(controller.get(), &DMRController::sigStartPlay);
        QSignalSpy state(controller.get(), &DMRController::stateChanged);
        auto a = media(PhotoMedia, QStringLiteral("page.png"));
        controller->open(a.get(), false, 0, 0);
        controller->setUri(0);
        controller->onSetUri(true, 0);
        for (int i = 0; i < row.refusals; ++i) {
            ASSERT_EQ(stack.of("Play").size(), static_cast<size_t>(i + 1));
            EXPECT_TRUE(started.isEmpty()) << "a refusal that will be retried shows nothing";
            controller->onStartPlay(false, kRefused);
            if (i < DMRControllerImpl::kPlayRetries) {
                ASSERT_TRUE(QTest::qWaitFor(
                    [&] { return stack.of("Play").size() == static_cast<size_t>(i + 2); }, 20000));
            }
        }
        if (!row.shown)
            controller->onStartPlay(true, 0);
        ASSERT_EQ(started.count(), 1);
        EXPECT_EQ(started.at(0).at(0).toBool(), !row.shown);
        EXPECT_EQ(started.at(0).at(1).toBool(), row.shown);
        EXPECT_EQ(stack.of("Play").size(),
                  static_cast<size_t>(std::min(row.refusals, DMRControllerImpl::kPlayRetries) + 1));
        for (const auto &c : stack.of("Play"))
            EXPECT_EQ(c.instance, 0u);
    }

    // A stop during the pause before a retry: the Stop goes at once, no Play after it.
    stack.calls.clear();
    controller = std::make_unique<DMRControllerImpl>(nullptr, &record, stack.component(), &volume);
    controller->setWaits(60000, 60000);
    auto a = media(PhotoMedia, QStringLiteral("page.png"));
    controller->open(a.get(), false, 0, 0);
    controller->setUri(0);
    controller->onSetUri(true, 0);
    controller->onStartPlay(false, kRefused);
    controller->stop();
    EXPECT_EQ(stack.slotNames(), (std::vector<std::string>{"Stop", "SetAVTransportURI", "Play", "Stop"}));
    EXPECT_FALSE(controller->stopWaiting());
}

// A push that meets no projector (the stack's own negative codes: no
// connection, no answer it could read; or the action's bound passing) ends
// as the projector being away, which the facade waits out and pushes again;
// only what the projector answers is a refusal that the pages show.
TEST_F(ControllerTest, APushThatMeetsNoProjectorIsAwayAndOnlyARefusalIsAnError)
{
    enum Action { kStop, kSetUri, kPlay };
    enum Fate { kAway, kRefusal };
    constexpr int kNoConnection = -10200;
    constexpr int kNever = 1; // no answer at all: the bound passes
    const struct {
        const char *name;
        Action action;
        int result; // kNever: nothing is delivered
        Fate fate;
    } rows[] = {
        {"Stop, no connection", kStop, kNoConnection, kAway},
        {"Stop, refused", kStop, 501, kRefusal},
        {"SetAVTransportURI, no connection", kSetUri, kNoConnection, kAway},
        {"SetAVTransportURI, never answered", kSetUri, kNever, kAway},
        {"SetAVTransportURI, refused", kSetUri, 716, kRefusal},
        {"Play, no connection", kPlay, kNoConnection, kAway},
        {"Play, never answered", kPlay, kNever, kAway},
        {"Play, refused at every try", kPlay, kRefused, kRefusal},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        stack.calls.clear();
        controller = std::make_unique<DMRControllerImpl>(nullptr, &record, stack.component(), &volume);
        controller->setWaits(150, 0);
        QSignalSpy away(controller.get(), &DMRController::sigProjectorAway);
        QSignalSpy stopErr(controller.get(), &DMRController::sigStopErr);
        QSignalSpy uriErr(controller.get(), &DMRController::sigSetUriErr);
        QSignalSpy started(controller.get(), &DMRController::sigStartPlay);
        auto a = media(PhotoMedia, QStringLiteral("slide.png"));
        controller->open(a.get(), false, 0, 0);
        if (row.action >= kSetUri)
            controller->setUri(0);
        if (row.action >= kPlay)
            controller->onSetUri(true, 0);
        if (row.result == kNever) {
            ASSERT_TRUE(
                QTest::qWaitFor([&] { return away.count() + uriErr.count() + started.count() > 0; }, 5000));
        } else if (row.action == kStop) {
            controller->setUri(row.result);
        } else if (row.action == kSetUri) {
            controller->onSetUri(false, row.result);
        } else {
            controller->onStartPlay(false, row.result);
            // A refusal is tried again; what meets no projector is not.
            for (int i = 0; row.fate == kRefusal && i < DMRControllerImpl::kPlayRetries; ++i) {
                ASSERT_TRUE(QTest::qWaitFor(
                    [&] { return stack.of("Play").size() == static_cast<size_t>(i + 2); }, 5000));
                controller->onStartPlay(false, row.result);
            }
        }
        const bool failedPlayShown =
            !started.isEmpty() && !started.last().at(0).toBool() && started.last().at(1).toBool();
        if (row.fate == kAway) {
            EXPECT_EQ(away.count(), 1);
            EXPECT_EQ(stopErr.count() + uriErr.count(), 0) << "not the projector's refusal";
            EXPECT_FALSE(failedPlayShown);
            EXPECT_EQ(stack.of("Play").size(), row.action == kPlay ? 1u : 0u)
                << "nothing tried again meanwhile";
        } else {
            EXPECT_EQ(away.count(), 0);
            EXPECT_EQ(stopErr.count(), row.action == kStop ? 1 : 0);
            EXPECT_EQ(uriErr.count(), row.action == kSetUri ? 1 : 0);
            EXPECT_EQ(failedPlayShown, row.action == kPlay);
        }
    }
}

TEST_F(ControllerTest, StopResultErrorsReachTheFacadeOnlyDuringAPush)
{
    QSignalSpy stopErr(controller.get(), &DMRController::sigStopErr);
    auto a = media(VideoMedia);
    controller->open(a.get(), false, 0, 0);
    controller->setUri(4); // the stack could not read the answer
    ASSERT_EQ(stopErr.count(), 1);
    EXPECT_EQ(stopErr.at(0).at(0).toInt(), 4);
    EXPECT_FALSE(controller->pushPending());
    EXPECT_EQ(controller->instance(), -1);

    // No push waiting: the error is only noted.
    controller->open(a.get(), false, 0, 0);
    controller->setUri(0);
    controller->onSetUri(true, 0);
    controller->onStartPlay(true, 0);
    controller->stop();
    controller->setUri(701);
    EXPECT_EQ(stopErr.count(), 1);
}

// Refusals at once: the action never gets a result, so without handling the
// controller would wait for ever and ignore every later push.
TEST_F(ControllerTest, ImmediateRefusalsTakeTheFailureRoadAndFreeTheController)
{
    struct Row {
        const char *slot;
        int stopErr; // code carried by sigStopErr, 0 for none
        int uriErrs; // sigSetUriErr
        int startPlayFalse;
    };
    const Row rows[] = {{"Stop", -10200, 0, 0}, {"SetAVTransportURI", 0, 1, 0}, {"Play", 0, 0, 1}};
    for (const Row &row : rows) {
        SCOPED_TRACE(row.slot);
        stack.calls.clear();
        stack.refuse = {{row.slot, row.stopErr ? row.stopErr : 1}};
        controller = std::make_unique<DMRControllerImpl>(nullptr, &record, stack.component(), &volume);
        QSignalSpy stopErr(controller.get(), &DMRController::sigStopErr);
        QSignalSpy uriErr(controller.get(), &DMRController::sigSetUriErr);
        QSignalSpy started(controller.get(), &DMRController::sigStartPlay);
        QSignalSpy state(controller.get(), &DMRController::stateChanged);
        auto a = media(VideoMedia);
        controller->open(a.get(), false, 0, 0);
        if (stack.of("SetAVTransportURI").empty() && std::string(row.slot) != "Stop")
            controller->setUri(0);
        if (std::string(row.slot) == "Play")
            controller->onSetUri(true, 0);
        ASSERT_EQ(stopErr.count(), row.stopErr ? 1 : 0);
        if (row.stopErr) {
            EXPECT_EQ(stopErr.at(0).at(0).toInt(), row.stopErr);
        }
        EXPECT_EQ(uriErr.count(), row.uriErrs);
        ASSERT_EQ(started.count(), row.startPlayFalse);
        if (row.startPlayFalse) {
            EXPECT_FALSE(started.at(0).at(0).toBool());
            EXPECT_TRUE(started.at(0).at(1).toBool()); // nothing outstanding: shown to the user
        }
        for (const auto &args : state)
            EXPECT_NE(args.at(0).toInt(), 3) << "a refused push never reports playing";
        EXPECT_EQ(controller->stopCount(), 0);
        EXPECT_EQ(controller->setUriCount(), 0);

        // The controller takes the next push: a new Stop goes out.
        stack.refuse.clear();
        stack.calls.clear();
        controller->open(a.get(), false, 0, 0);
        EXPECT_EQ(stack.of("Stop").size(), 1u);
    }
}

TEST_F(ControllerTest, PushThatCannotBeMadeEndsWithAnError)
{
    struct Row {
        const char *what;
        bool urlFails, didlFails, itemFails;
        int nameBytes;
    };
    const Row rows[] = {{"url", true, false, false, 5},
                        {"didl", false, true, false, 5},
                        {"item", false, false, true, 5},
                        {"id too long", false, false, false, 600}};
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        stack.calls.clear();
        stack.urlFails = row.urlFails;
        stack.didlFails = row.didlFails;
        stack.itemFails = row.itemFails;
        controller = std::make_unique<DMRControllerImpl>(nullptr, &record, stack.component(), &volume);
        QSignalSpy uriErr(controller.get(), &DMRController::sigSetUriErr);
        QSignalSpy state(controller.get(), &DMRController::stateChanged);
        auto a = media(VideoMedia, QString(row.nameBytes, QLatin1Char('n')));
        controller->open(a.get(), false, 0, 0);
        controller->setUri(0);
        EXPECT_TRUE(stack.of("SetAVTransportURI").empty());
        EXPECT_EQ(uriErr.count(), 1);
        ASSERT_EQ(state.count(), 1);
        EXPECT_EQ(state.at(0).at(0).toInt(), 1);
        EXPECT_FALSE(controller->pushPending());
    }
}

TEST_F(ControllerTest, PlayResultsAndStates)
{
    auto a = media(MusicMedia, QStringLiteral("song.mp3"));
    QSignalSpy state(controller.get(), &DMRController::stateChanged);
    QSignalSpy started(controller.get(), &DMRController::sigStartPlay);
    controller->open(a.get(), false, 0, 0);
    controller->setUri(0);
    controller->onSetUri(true, 0);
    refuseEveryPlay();
    ASSERT_EQ(started.count(), 1);
    EXPECT_TRUE(started.at(0).at(1).toBool());
    for (const auto &args : state)
        EXPECT_NE(args.at(0).toInt(), 3) << "a failed Play is not playing";
    // Volume and mute are asked after every Play result of music and video.
    EXPECT_EQ(stack.of("GetVolume").size(), 1u);
    EXPECT_EQ(stack.of("GetMute").size(), 1u);

    state.clear();
    ASSERT_TRUE(controller->play());
    controller->onStartPlay(true, 0);
    ASSERT_GE(state.count(), 1);
    EXPECT_EQ(state.at(0).at(0).toInt(), 3);
}

TEST_F(ControllerTest, SeekTargetAndPositionReports)
{
    QSignalSpy time(controller.get(), &DMRController::timeChanged);
    QSignalSpy seekDone(controller.get(), &DMRController::seekFinish);
    controller->seek(3725);
    ASSERT_EQ(stack.of("Seek").size(), 1u);
    EXPECT_EQ(stack.of("Seek")[0].text, "REL_TIME 01:02:05");
    controller->onPositionTime(3800); // during the seek: nothing
    EXPECT_EQ(time.count(), 0);
    controller->onSeekResult();
    EXPECT_EQ(seekDone.count(), 1);

    controller = std::make_unique<DMRControllerImpl>(nullptr, &record, stack.component(), &volume);
    QSignalSpy fresh(controller.get(), &DMRController::timeChanged);
    for (int s : {5, 4, 6})
        controller->onPositionTime(s);
    ASSERT_EQ(fresh.count(), 2);
    EXPECT_EQ(fresh.at(0).at(0).toInt(), 5);
    EXPECT_EQ(fresh.at(1).at(0).toInt(), 6);
}

// Seeks asked for faster than the projector answers: one goes out at a
// time, the newest target replaces the one that waited, and the answer of
// an earlier Seek does not end the seek, so the reports of the position
// before the latest target are not taken for the new position.
TEST_F(ControllerTest, TheLatestSeekWins)
{
    QSignalSpy time(controller.get(), &DMRController::timeChanged);
    QSignalSpy seekDone(controller.get(), &DMRController::seekFinish);
    controller->onPositionTime(5);
    controller->seek(10);
    controller->seek(50);
    controller->seek(70);
    ASSERT_EQ(stack.of("Seek").size(), 1u);
    EXPECT_EQ(stack.of("Seek")[0].text, "REL_TIME 00:00:10");

    controller->onSeekResult(); // the first one's answer
    EXPECT_EQ(seekDone.count(), 0);
    EXPECT_TRUE(controller->seeking());
    ASSERT_EQ(stack.of("Seek").size(), 2u);
    EXPECT_EQ(stack.of("Seek")[1].text, "REL_TIME 00:01:10");
    controller->onPositionTime(12); // where the first one left it
    EXPECT_EQ(time.count(), 1);

    controller->onSeekResult();
    EXPECT_EQ(seekDone.count(), 1);
    EXPECT_FALSE(controller->seeking());
    controller->onPositionTime(71);
    ASSERT_EQ(time.count(), 2);
    EXPECT_EQ(time.last().at(0).toInt(), 71);
    // A late answer of nothing changes nothing.
    controller->onSeekResult();
    EXPECT_EQ(seekDone.count(), 1);
}

TEST_F(ControllerTest, RenderStateCodes)
{
    const struct {
        const char *text;
        int code;
    } rows[] = {{"", 1},
                {"NO_MEDIA_PRESENT", 1},
                {"PLAYING", 2},
                {"PAUSED_PLAYBACK", 3},
                {"X_PAUSED", 3},
                {"STOPPED", 4},
                {"TRANSITIONING", 6},
                {"RECORDING", 5},
                {"playing", 1},
                {"PAUSED PLAYING", 2},
                {"NO_MEDIA_PRESENT PAUSED", 1}};
    for (const auto &row : rows)
        EXPECT_EQ(DMRControllerImpl::renderStateCode(QString::fromLatin1(row.text)), row.code) << row.text;

    QSignalSpy state(controller.get(), &DMRController::stateChanged);
    QSignalSpy info(controller.get(), &DMRController::sigGetTransportInfo);
    controller->onTransportInfo(QStringLiteral("STOPPED"));
    controller->onTransportInfo(QStringLiteral("PLAYING"));
    controller->onTransportInfo(QStringLiteral("PAUSED_PLAYBACK"));
    ASSERT_EQ(info.count(), 3);
    ASSERT_EQ(state.count(), 2);
    EXPECT_EQ(state.at(0).at(0).toInt(), 1);
    EXPECT_EQ(state.at(1).at(0).toInt(), 3);
}

// A render-state poll answered after a Play or Pause that went out later
// tells of the time before it; the next poll counts again.
TEST_F(ControllerTest, ARenderStateAskedBeforeAPlayOrPauseDoesNotUndoIt)
{
    const struct {
        const char *command;
        bool (DMRController::*send)();
        const char *older; // the answer to the poll sent before
        int stateBefore;   // what the command's result said
        const char *newer; // the answer to the next poll
        int stateAfter;
    } rows[] = {
        {"pause", &DMRController::pause, "PLAYING", 2, "PLAYING", 3},
        {"play", &DMRController::play, "STOPPED", 3, "STOPPED", 1},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.command);
        QSignalSpy state(controller.get(), &DMRController::stateChanged);
        QSignalSpy info(controller.get(), &DMRController::sigGetTransportInfo);
        controller->checkRenderState();
        ASSERT_TRUE((controller.get()->*row.send)());
        if (row.stateBefore == 2)
            controller->onPauseResult(0);
        else
            controller->onStartPlay(true, 0);
        const int results = int(state.count());
        controller->onTransportInfo(QString::fromLatin1(row.older));
        EXPECT_EQ(info.count(), 1) << "the poll timer goes on";
        EXPECT_EQ(int(state.count()), results);
        EXPECT_EQ(state.last().at(0).toInt(), row.stateBefore);
        controller->checkRenderState();
        controller->onTransportInfo(QString::fromLatin1(row.newer));
        EXPECT_EQ(state.last().at(0).toInt(), row.stateAfter);
    }
}

TEST_F(ControllerTest, TakeoverByAnotherHostEndsThePolls)
{
    auto a = media(VideoMedia);
    controller->open(a.get(), false, 0, 0);
    controller->setUri(0);
    QSignalSpy exit(controller.get(), &DMRController::exitByOtherDmc);
    controller->onCurrentUrl(QString()); // nothing playing yet: keep asking
    controller->onCurrentUrl(QString::fromStdString(stack.urlBase) + QStringLiteral("?other"));
    EXPECT_EQ(exit.count(), 0);
    stack.calls.clear();
    controller->onCurrentUrl(QStringLiteral("http://10.77.0.9:8080/theirs.mp4"));
    EXPECT_EQ(exit.count(), 1);
    QTest::qWait(1300); // the URL-check poll would have asked by now
    EXPECT_TRUE(stack.of("GetMediaInfo").empty());
}

TEST_F(ControllerTest, VolumeAndMute)
{
    QSignalSpy volumeSpy(controller.get(), &DMRController::volumeChanged);
    QSignalSpy muteSpy(controller.get(), &DMRController::muteChanged);
    volume.volume = 30;
    controller->setVolume(30, false); // the stored volume: nothing
    EXPECT_TRUE(stack.calls.empty());
    EXPECT_EQ(volumeSpy.count(), 0);

    controller->setVolume(45, false); // another value also unmutes
    EXPECT_EQ(stack.slotNames(), (std::vector<std::string>{"SetVolume", "SetMute", "SetVolume"}));
    EXPECT_EQ(stack.calls[0].value, 45);
    EXPECT_EQ(stack.calls[1].value, 0);
    EXPECT_EQ(stack.calls[2].value, 45);
    EXPECT_EQ(stack.calls[0].text, "Master");
    EXPECT_EQ(volume.volume.load(), 45);

    stack.calls.clear();
    controller->setMute(true, false); // muting sends volume 0
    EXPECT_EQ(stack.slotNames(), (std::vector<std::string>{"SetMute", "SetVolume"}));
    EXPECT_EQ(stack.calls[1].value, 0);
    EXPECT_EQ(volume.mute.load(), 1);
}

// The renderer reports volume 0 while muted (muting sets it to 0): that is
// the mute, and must leave the volume to restore and the mute as they are.
TEST_F(ControllerTest, ReportedZeroVolumeWhileMutedChangesNothing)
{
    volume.volume = 40;
    controller->setMute(true, false);
    QSignalSpy volumeSpy(controller.get(), &DMRController::volumeChanged);
    QSignalSpy muteSpy(controller.get(), &DMRController::muteChanged);
    stack.calls.clear();
    controller->setVolume(0, true);
    EXPECT_EQ(volumeSpy.count(), 0);
    EXPECT_EQ(muteSpy.count(), 0);
    EXPECT_EQ(volume.volume.load(), 40);
    EXPECT_EQ(volume.mute.load(), 1);
    // Unmuting brings the stored volume back.
    controller->setMute(false, false);
    ASSERT_EQ(stack.of("SetVolume").size(), 1u);
    EXPECT_EQ(stack.of("SetVolume")[0].value, 40);
    // Not muted, a reported 0 is a real change.
    controller->setVolume(0, true);
    EXPECT_EQ(volumeSpy.count(), 1);
}

TEST_F(ControllerTest, VendorCommandTexts)
{
    const QString id = QStringLiteral("11111111-2222-3333-4444-555555555555");
    controller->sendDmcNotify(id, QStringLiteral("Ann;Lee"), QStringLiteral("10.77.0.1"));
    controller->requestDmcList();
    controller->setDisplayMode(1, id);
    controller->requestDisplayMode();
    controller->setScreenIndex(id, QStringLiteral("other"), 3);
    controller->setModerator(7, id, QStringLiteral("pa;ss"));
    controller->stopModerator(id);
    controller->clearAll(id);
    controller->requestPushAllowed(id);
    controller->setPresenter(id, 1);
    controller->clearScreenAt(id, 2);
    controller->sendDmcQuit(id);
    const std::string u = id.toStdString();
    EXPECT_EQ(commands(), (std::vector<std::string>{
                              "VRO_DMC_NOTIFY;" + u + ";Ann!@!Lee;10.77.0.1",
                              "VRO_GET_DMC_LIST",
                              "VRO_SET_DISPLAY_MODE;1;" + u,
                              "VRO_GET_DISPLAY_MODE",
                              "VRO_SET_SCREEN_INDEX;" + u + ";other;3",
                              "VRO_SET_MODERATOR;1;" + u + ";pa!@!ss",
                              "VRO_STOP_MODERATOR;" + u,
                              "VRO_CLEAR;" + u,
                              "VRO_PUSH_ALLOWED;" + u,
                              "VRO_SET_PRESENTER;" + u + ";1",
                              "VRO_CLEAR_SCREEN;" + u + ";2",
                              "VRO_DMC_QUIT;" + u,
                          }));
    for (const auto &c : stack.of("XVroCommand"))
        EXPECT_EQ(c.udn, udn);
}

TEST_F(ControllerTest, CommandsThatDoNotFitAreNotSent)
{
    const QString id = QStringLiteral("id");
    // "VRO_DMC_NOTIFY;id;" + name + ";addr": 259 bytes fit, 260 do not.
    const int fixed = int(std::string("VRO_DMC_NOTIFY;id;;10.77.0.1").size());
    controller->sendDmcNotify(id, QString(259 - fixed, QLatin1Char('a')), QStringLiteral("10.77.0.1"));
    controller->sendDmcNotify(id, QString(260 - fixed, QLatin1Char('a')), QStringLiteral("10.77.0.1"));
    ASSERT_EQ(stack.of("XVroCommand").size(), 1u);
    EXPECT_EQ(stack.of("XVroCommand")[0].text.size(), 259u);
    // Escaping counts: each ";" grows to three bytes.
    stack.calls.clear();
    controller->setModerator(1, id, QString(90, QLatin1Char(';')));
    EXPECT_TRUE(stack.of("XVroCommand").empty());
}

TEST_F(ControllerTest, ClearScreenOnlyAfterAGoodStop)
{
    auto a = media(VideoMedia);
    controller->open(a.get(), false, 0, 0);
    controller->setUri(5); // the Stop failed
    controller->clearScreenAt(QStringLiteral("id"), 1);
    EXPECT_TRUE(commands().empty());
}

TEST(TimeCode, AcceptsEveryUpnpForm)
{
    const struct {
        const char *text;
        int seconds;
    } rows[] = {{"0:01:05.000", 65},
                {"0:03:20.500", 200},
                {"00:00:05", 5},
                {"12:00:00", 43200},
                {"100:00:01", 360001},
                {"1:02:03.4/5", 3723},
                {" 0:00:07 ", 7},
                {"", -1},
                {"NOT_IMPLEMENTED", -1},
                {"0:60:00", -1},
                {"-0:00:01", -1},
                {"1:2:3", -1},
                {"01:02", -1}};
    for (const auto &row : rows)
        EXPECT_EQ(timeCodeSeconds(QString::fromLatin1(row.text)), row.seconds) << row.text;
}

// The agent made by the hub, its controllers over the recording stand-in,
// and the process-wide facade binding them. Answers are handed to the
// callbacks as the stack's thread would.
// Collects the program's debug messages while it lives, each as the line it
// makes, and hands every message on.
class DebugText
{
public:
    DebugText()
    {
        s_text = &text;
        s_previous = qInstallMessageHandler(&DebugText::take);
    }
    ~DebugText()
    {
        qInstallMessageHandler(s_previous);
        s_text = nullptr;
    }
    DebugText(const DebugText &) = delete;
    DebugText &operator=(const DebugText &) = delete;
    std::string text;

private:
    static void take(QtMsgType type, const QMessageLogContext &context, const QString &message)
    {
        if (s_text && context.category && std::strcmp(context.category, "velto.debug") == 0)
            *s_text += message.toStdString() + "\n";
        else if (s_previous)
            s_previous(type, context, message);
    }
    static inline std::string *s_text = nullptr;
    static inline QtMessageHandler s_previous = nullptr;
};

// A name a peer made long: the log takes its first 96 bytes and the length.
const std::string kLongName = "Projector " + std::string(290, 'x');
const std::string kLoggedLongName = kLongName.substr(0, 96) + "\u2026 (300 bytes)";

class AgentRoutingTest : public ::testing::Test
{
protected:
    using Call = fakestack::Call;

    static void SetUpTestSuite() { shelltest::app(); }

    void SetUp() override
    {
        QDir(appDataFolder()).removeRecursively();
        hub = std::make_unique<AppModule>();
        ASSERT_TRUE(hub->init());
        hub->setScreenIndex(0);
        hub->setDisplayMode(0);
        agent = hub->dmcAgent();
        agent->useComponentForTesting(stack.component());
        facade = DMRPlayerController::instance();
        facade->setIntervals(600000, 600);
        a.szUDN = udnA;
        a.szFriendlyName = nameA;
        a.szIpAddr = address;
        b.szUDN = udnB;
        b.szFriendlyName = nameB;
        b.szIpAddr = address;
        clip.m_path = QStringLiteral("/media/clip.mp4");
        // A position the projector does not have is answered with a fault,
        // a little later, as from the network.
        stack.faultAnswer = [](const Call &call) {
            QMetaObject::invokeMethod(
                qApp,
                [call] {
                    constexpr int32_t fault = FakeStack::kInvalidInstanceId;
                    const char *udn = call.udn.c_str();
                    const std::map<std::string, std::function<void()>> answers = {
                        {"Stop", [&] { DMCAgentImpl::OnStop(fault, call.cookie, udn, 0); }},
                        {"Play", [&] { DMCAgentImpl::OnPlay(fault, call.cookie, udn, 0); }},
                        {"Pause", [&] { DMCAgentImpl::onPause(fault, call.cookie, udn, 0); }},
                        {"Seek", [&] { DMCAgentImpl::OnSeek(fault, call.cookie, udn, 0); }},
                        {"SetAVTransportURI",
                         [&] { DMCAgentImpl::OnSetAVTransportURI(fault, call.cookie, udn, 0); }},
                        {"GetTransportInfo",
                         [&] { DMCAgentImpl::OnGetTransportInfo(fault, nullptr, call.cookie, udn, 0); }},
                        {"GetPositionInfo",
                         [&] { DMCAgentImpl::OnGetPositionInfo(fault, nullptr, call.cookie, udn, 0); }},
                        {"GetMediaInfo",
                         [&] { DMCAgentImpl::OnGetMediaInfo(fault, nullptr, call.cookie, udn, 0); }},
                    };
                    if (auto it = answers.find(call.slot); it != answers.end())
                        it->second();
                },
                Qt::QueuedConnection);
        };
    }
    void TearDown() override
    {
        EXPECT_EQ(stack.wrongPositions, 0) << "asked of a screen position the projector does not have";
        if (facade->boundRenderer())
            facade->unbindRenderer(facade->boundRenderer(), false);
        agent->unInitialize();
        hub.reset();
    }
    // Runs what the callbacks queued for the GUI thread.
    static void deliver() { QCoreApplication::sendPostedEvents(); }
    std::vector<Call> sent(const std::string &slot) const { return stack.of(slot); }
    // A push to A that the projector takes: its Stop, SetAVTransportURI and
    // Play answered.
    void pushAnswered(MediaInfo *media)
    {
        ASSERT_TRUE(facade->open(media, false, 0, 0));
        ASSERT_NE(facade->controller(), nullptr);
        const int32_t cookie = facade->controller()->requestCookie();
        DMCAgentImpl::OnStop(0, cookie, udnA, 0);
        deliver();
        DMCAgentImpl::OnSetAVTransportURI(0, cookie, udnA, 0);
        deliver();
        DMCAgentImpl::OnPlay(0, cookie, udnA, 0);
        deliver();
    }

    char udnA[64] = "7a3c91e2-5b4d-4f86-a1c3-00000000000a";
    char udnB[64] = "7a3c91e2-5b4d-4f86-a1c3-00000000000b";
    char nameA[8] = "Hall";
    char nameB[8] = "Lab";
    char address[16] = "10.99.0.3";
    YRGUPNP_MediaRenderDesc a{}, b{};
    LocalMediaInfo clip{VideoMedia};
    FakeStack stack;
    std::unique_ptr<AppModule> hub;
    DMCAgentImpl *agent = nullptr;
    DMRPlayerController *facade = nullptr;
};

// A projector announces whatever name it likes: the log takes a bounded part
// of it, and the copy the program lists keeps it whole.
TEST_F(AgentRoutingTest, LongNamesAreCutInTheLogOnly)
{
    std::string longName = kLongName;
    a.szFriendlyName = longName.data();
    velto::test::DebugCategoryOn category;
    DebugText debug;
    DMCAgentImpl::OnRenderAdded(&a, nullptr);
    deliver();
    const YRGUPNP_MediaRenderDesc *copy = agent->rendererCopy(QByteArray(udnA));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(std::string(copy->szFriendlyName), kLongName);
    DMCAgentImpl::OnRenderRemoved(&a, nullptr);
    deliver();
    // The name goes into the "-Name:" line of each report and into the
    // added and removed lines.
    size_t cut = 0;
    for (size_t at = debug.text.find(kLongName.substr(0, 96)); at != std::string::npos;
         at = debug.text.find(kLongName.substr(0, 96), at + 1))
        ++cut;
    EXPECT_EQ(cut, 4u) << debug.text;
    EXPECT_EQ(debug.text.find(kLongName.substr(0, 97)), std::string::npos) << debug.text;
    EXPECT_NE(debug.text.find("(300 bytes)"), std::string::npos) << debug.text;
}

// The user leaves a projector while its Stop is under way and picks it
// again: the late answers to the first controller's requests must not move
// the new one's counts. A stray Stop answer left it sending nothing for any
// later push or stop; a stray SetAVTransportURI success sent a Play nobody
// asked for.
TEST_F(AgentRoutingTest, LateAnswersOfAGoneControllerDoNotReachTheNewOne)
{
    facade->bindRenderer(&a);
    ASSERT_TRUE(facade->open(&clip, false, 0, 0));
    ASSERT_EQ(sent("Stop").size(), 1u);
    const int32_t gone = sent("Stop")[0].cookie;
    facade->bindRenderer(&b);
    facade->bindRenderer(&a);
    ASSERT_EQ(agent->controllerCount(), 1);

    DMCAgentImpl::OnStop(0, gone, udnA, 0);
    deliver();
    stack.calls.clear();
    ASSERT_TRUE(facade->open(&clip, false, 0, 0));
    ASSERT_EQ(sent("Stop").size(), 1u) << "the new controller must still push";
    const int32_t mine = sent("Stop")[0].cookie;
    EXPECT_NE(mine, gone);
    EXPECT_EQ(sent("Stop")[0].udn, udnA);

    DMCAgentImpl::OnStop(0, mine, udnA, 0);
    deliver();
    ASSERT_EQ(sent("SetAVTransportURI").size(), 1u);
    EXPECT_EQ(sent("SetAVTransportURI")[0].cookie, mine);

    DMCAgentImpl::OnSetAVTransportURI(0, gone, udnA, 0);
    DMCAgentImpl::OnPlay(1, gone, udnA, 0);
    deliver();
    EXPECT_TRUE(sent("Play").empty()) << "a stray answer started playback";

    QSignalSpy started(facade, &DMRPlayerController::sigDMRStartPlay);
    DMCAgentImpl::OnSetAVTransportURI(0, mine, udnA, 0);
    deliver();
    ASSERT_EQ(sent("Play").size(), 1u);
    DMCAgentImpl::OnPlay(0, mine, udnA, 0);
    deliver();
    ASSERT_EQ(started.count(), 1);
    EXPECT_EQ(started.at(0), (QVariantList{true, false}));

    stack.calls.clear();
    facade->stop();
    ASSERT_EQ(sent("Stop").size(), 1u) << "stop must reach the projector";
    EXPECT_EQ(sent("Stop")[0].cookie, mine);
}

// The bound projector is lost on the stack's thread and, before the GUI
// thread has run that removal, the stack restarts. The restart no longer
// lists the projector, so it is the controller's end that unbinds the
// facade; the wait for the projector must still begin, and the pages must
// hear of the loss when it ends, and only once.
TEST_F(AgentRoutingTest, ProjectorLostJustBeforeARestartStillReachesThePages)
{
    facade->setReconnectWaits(300, 100);
    DMCAgentImpl::OnRenderAdded(&a, nullptr);
    deliver();
    YRGUPNP_MediaRenderDesc *copy = agent->rendererCopy(QByteArray(udnA));
    ASSERT_NE(copy, nullptr);
    QObject panel; // the projector panel's part: a removal unbinds the facade
    QObject::connect(agent, &DMCAgent::deviceRemoved, &panel,
                     [this](YRGUPNP_MediaRenderDesc *r) { facade->onDMRRemoved(r); });
    facade->bindRenderer(copy);
    ASSERT_TRUE(facade->onDMRReady());
    QSignalSpy lost(facade, &DMRPlayerController::sigCurDMRLost);

    DMCAgentImpl::OnRenderRemoved(&a, nullptr);
    agent->unInitialize();
    EXPECT_EQ(facade->binding()->state(), ProjectorBinding::State::Reconnecting);
    EXPECT_EQ(facade->boundRenderer(), nullptr);
    EXPECT_FALSE(facade->notifyTimerRunning());
    EXPECT_TRUE(lost.isEmpty());

    deliver(); // the removal, late
    ASSERT_TRUE(QTest::qWaitFor([&] { return !lost.isEmpty(); }, 5000));
    QTest::qWait(100);
    ASSERT_EQ(lost.count(), 1);
    EXPECT_TRUE(lost.at(0).at(0).toBool());
    EXPECT_FALSE(facade->onDMRReady());
}

// The chosen projector across the network's drops, one row per road: what
// happened to it, then where the choice stands, what the pages heard and
// what reached the stack. A projector that goes is waited for; listed or
// answering again within the wait, it is bound again by itself and the pages
// push anew; past the wait the pages hear it is lost, yet it is still bound
// again once listed. One the user left is never taken back, and a projector
// that answers its state but never a push cannot turn the wait into a loop.
TEST_F(AgentRoutingTest, TheChosenProjectorComesBackAfterADrop)
{
    using State = ProjectorBinding::State;
    LocalMediaInfo photo{PhotoMedia};
    photo.m_path = QStringLiteral("/media/photo.png");
    char playing[] = "PLAYING";
    YRGUPNP_TransportInfo answer{playing, nullptr, nullptr};

    auto listA = [&] {
        DMCAgentImpl::OnRenderAdded(&a, nullptr);
        deliver();
    };
    auto listB = [&] {
        DMCAgentImpl::OnRenderAdded(&b, nullptr);
        deliver();
    };
    auto dropA = [&] {
        DMCAgentImpl::OnRenderRemoved(&a, nullptr);
        deliver();
    };
    auto restart = [&] {
        agent->unInitialize();
        agent->useComponentForTesting(stack.component());
    };
    auto moveA = [&] {
        DMCAgentImpl::OnRenderMoved(&a, nullptr);
        deliver();
    };
    auto waitOut = [&] {
        ASSERT_TRUE(QTest::qWaitFor([&] { return facade->binding()->state() == State::Away; }, 5000));
    };
    // A push whose Stop finds no one at the projector's address.
    auto pushUnanswered = [&] {
        const size_t stopsBefore = sent("Stop").size();
        ASSERT_TRUE(facade->open(&photo, false, 0, 0));
        const std::vector<Call> stops = sent("Stop");
        ASSERT_EQ(stops.size(), stopsBefore + 1);
        DMCAgentImpl::OnStop(-10200, stops.back().cookie, udnA, 0);
        deliver();
    };
    // The projector answers what it is asked while it is waited for.
    auto answerProbe = [&] {
        stack.calls.clear();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !sent("GetTransportInfo").empty(); }, 5000));
        DMCAgentImpl::OnGetTransportInfo(0, &answer, sent("GetTransportInfo")[0].cookie, udnA, 0);
        deliver();
    };
    auto chooseA = [&] { facade->bindRenderer(agent->rendererCopy(QByteArray(udnA))); };
    auto chooseB = [&] { facade->bindRenderer(agent->rendererCopy(QByteArray(udnB))); };

    struct Row {
        const char *name;
        std::vector<std::function<void()>> steps; // after A was chosen
        State state;
        const char *bound; // the UDN bound now, or null
        QVariantList lost; // sigCurDMRLost, in order
        int back;          // sigProjectorBack
        int setUriErrors;
    };
    const std::vector<Row> rows = {
        {"gone, waited for", {dropA}, State::Reconnecting, nullptr, {}, 0, 0},
        {"gone in a restart, waited for", {restart}, State::Reconnecting, nullptr, {}, 0, 0},
        {"gone and listed again", {dropA, listA}, State::Bound, udnA, {}, 1, 0},
        {"restart, listed again", {restart, listA}, State::Bound, udnA, {}, 1, 0},
        {"gone past the wait", {dropA, waitOut}, State::Away, nullptr, {true}, 0, 0},
        {"gone past the wait, listed again", {dropA, waitOut, listA}, State::Bound, udnA, {true}, 0, 0},
        {"a push unanswered", {pushUnanswered}, State::Reconnecting, udnA, {}, 0, 0},
        {"a push unanswered, then it answers", {pushUnanswered, answerProbe}, State::Bound, udnA, {}, 1, 0},
        {"a push unanswered, then it moves", {pushUnanswered, moveA}, State::Bound, udnA, {}, 1, 0},
        {"a push unanswered, then gone and listed",
         {pushUnanswered, dropA, listA},
         State::Bound,
         udnA,
         {},
         1,
         0},
        {"answers its state, never a push",
         {pushUnanswered, answerProbe, pushUnanswered},
         State::Bound,
         udnA,
         {},
         1,
         1},
        {"left for another, then listed again",
         {listB, chooseB, dropA, listA},
         State::Bound,
         udnB,
         {false},
         0,
         0},
        {"given up while waited for", {dropA, listB, chooseB, listA}, State::Bound, udnB, {false}, 0, 0},
        {"chosen by a click while waited for", {dropA, listA, chooseA}, State::Bound, udnA, {}, 1, 0},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        facade->setReconnectWaits(300, 50, 50);
        listA();
        chooseA();
        ASSERT_EQ(facade->binding()->state(), State::Bound);
        QSignalSpy lost(facade, &DMRPlayerController::sigCurDMRLost);
        QSignalSpy back(facade, &DMRPlayerController::sigProjectorBack);
        QSignalSpy uriErr(facade, &DMRPlayerController::sigSetUriErr);
        // Bound again as a click binds: presented and asked its display mode
        // by the time the pages hear it is back.
        int greeted = 0;
        QObject scope;
        QObject::connect(facade, &DMRPlayerController::sigProjectorBack, &scope, [&] {
            std::vector<std::string> texts;
            for (const Call &c : sent("XVroCommand"))
                texts.push_back(c.text.substr(0, c.text.find(';')));
            if (std::count(texts.begin(), texts.end(), "VRO_DMC_NOTIFY") &&
                std::count(texts.begin(), texts.end(), "VRO_GET_DISPLAY_MODE"))
                ++greeted;
        });
        for (const auto &step : row.steps) {
            step();
            if (::testing::Test::HasFatalFailure())
                return;
        }
        // A renderer that does not answer the presence notice is announced
        // when that answer's wait passes.
        (void)QTest::qWaitFor([&] { return back.count() >= row.back; }, 2000);
        EXPECT_EQ(facade->binding()->state(), row.state);
        EXPECT_EQ(facade->boundRenderer() ? std::string(facade->boundRenderer()->szUDN) : std::string(),
                  row.bound ? std::string(row.bound) : std::string());
        QVariantList heard;
        for (const auto &args : lost)
            heard << args.at(0);
        EXPECT_EQ(heard, row.lost);
        EXPECT_EQ(back.count(), row.back);
        EXPECT_EQ(greeted, row.back);
        EXPECT_EQ(uriErr.count(), row.setUriErrors);
        EXPECT_EQ(facade->onDMRReady(), row.state == State::Bound || row.state == State::Reconnecting);
        EXPECT_LE(agent->controllerCount(), 1);

        if (row.state == State::Bound) {
            // The next push goes out to it.
            stack.calls.clear();
            EXPECT_TRUE(facade->open(&photo, false, 0, 0));
            EXPECT_EQ(sent("Stop").size(), 1u);
        } else {
            // Nothing is sent while it is away; the pages push again later.
            stack.calls.clear();
            EXPECT_FALSE(facade->open(&photo, false, 0, 0));
            EXPECT_TRUE(sent("Stop").empty());
        }
        // Each row starts from a fresh world.
        agent->unInitialize();
        hub.reset();
        QDir(appDataFolder()).removeRecursively();
        hub = std::make_unique<AppModule>();
        ASSERT_TRUE(hub->init());
        agent = hub->dmcAgent();
        agent->useComponentForTesting(stack.component());
        ASSERT_EQ(facade->binding()->state(), State::Unbound);
        stack.calls.clear();
    }
}

// The chosen projector in each state (bound, reconnecting, away) while the
// user stops, pauses, clicks its row or clicks Project, and it stays quiet
// or answers again. What the user asked for last is what it ends with: a
// Stop or a Pause goes now to a projector still listed and again on its
// return, before the pages push anything; a page that stopped pushes
// nothing. A click on its row binds it anew at once; once bound, Project
// pushes without the panel. Every command goes to the instance pushed to.
TEST_F(AgentRoutingTest, TheUsersLatestWordIsWhatTheProjectorEndsWith)
{
    using State = ProjectorBinding::State;
    enum class Into { Bound, Reconnecting, Gone, Away, NothingShown };
    enum class Does {
        ProjectOff,
        Pause,
        ClickRow,
        ClickProject,
        ProjectOffThenOn,
        ProjectOffLost,
        LoseACommand
    };
    enum class Then { Quiet, Answers, ListedAgain, AnswersAFault };
    struct Row {
        const char *name;
        Into into;
        Does does;
        Then then;
        State state;
        bool stopped; // a Stop reached the projector after the user's word
        bool paused;  // a Pause did
        int pushed;   // pushes that went out after it
        bool panel;   // Project would open the panel
    };
    // The Stop lost with the projector reached it once it answered again.
    auto stopsAgain = [](const Row &row) { return row.does == Does::ProjectOffLost; };
    const Row rows[] = {
        {"bound, Project off lost with the projector, answers again", Into::Bound, Does::ProjectOffLost,
         Then::Answers, State::Bound, true, false, 0, false},
        {"reconnecting, Project off, answers with a fault", Into::Reconnecting, Does::ProjectOff,
         Then::AnswersAFault, State::Bound, true, false, 0, false},
        {"nothing shown, a command lost, answers again", Into::NothingShown, Does::LoseACommand,
         Then::Answers, State::Bound, false, false, 0, false},
        {"bound, Project off", Into::Bound, Does::ProjectOff, Then::Answers, State::Bound, true, false, 0,
         false},
        {"reconnecting, Project off, quiet", Into::Reconnecting, Does::ProjectOff, Then::Quiet,
         State::Reconnecting, true, false, 0, false},
        {"reconnecting, Project off, answers again", Into::Reconnecting, Does::ProjectOff, Then::Answers,
         State::Bound, true, false, 0, false},
        {"gone from the list, Project off, listed again", Into::Gone, Does::ProjectOff, Then::ListedAgain,
         State::Bound, true, false, 0, false},
        {"gone from the list, Project off and on, listed again", Into::Gone, Does::ProjectOffThenOn,
         Then::ListedAgain, State::Bound, true, false, 1, false},
        {"reconnecting, Pause, quiet", Into::Reconnecting, Does::Pause, Then::Quiet, State::Reconnecting,
         false, true, 0, false},
        {"reconnecting, Pause, answers again", Into::Reconnecting, Does::Pause, Then::Answers, State::Bound,
         false, true, 0, false},
        {"gone from the list, Pause, listed again", Into::Gone, Does::Pause, Then::ListedAgain, State::Bound,
         false, true, 0, false},
        {"bound, its row clicked", Into::Bound, Does::ClickRow, Then::Quiet, State::Bound, true, false, 1,
         false},
        {"reconnecting, its row clicked, quiet", Into::Reconnecting, Does::ClickRow, Then::Quiet,
         State::Bound, true, false, 1, false},
        {"away, its row clicked, quiet, then Project", Into::Away, Does::ClickRow, Then::Quiet, State::Bound,
         true, false, 1, false},
        {"away, Project clicked, quiet", Into::Away, Does::ClickProject, Then::Quiet, State::Away, false,
         false, 0, true},
        {"away, answers again, then Project", Into::Away, Does::ClickProject, Then::Answers, State::Bound,
         true, false, 1, false},
        {"reconnecting, a push asked, answers again", Into::Reconnecting, Does::ClickProject, Then::Answers,
         State::Bound, true, false, 1, false},
    };

    LocalMediaInfo photo{PhotoMedia};
    photo.m_path = QStringLiteral("/media/photo.png");
    char playing[] = "PLAYING";
    YRGUPNP_TransportInfo answer{playing, nullptr, nullptr};
    auto listA = [&] {
        DMCAgentImpl::OnRenderAdded(&a, nullptr);
        deliver();
    };
    auto chooseA = [&] { facade->bindRenderer(agent->rendererCopy(QByteArray(udnA))); };
    // A push that the projector takes: Stop, SetAVTransportURI and Play answered.
    auto pushTaken = [&] { pushAnswered(&photo); };
    // A push whose Stop finds no one at the projector's address.
    auto pushUnanswered = [&] {
        ASSERT_TRUE(facade->open(&photo, false, 0, 0));
        ASSERT_FALSE(sent("Stop").empty());
        DMCAgentImpl::OnStop(-10200, sent("Stop").back().cookie, udnA, 0);
        deliver();
    };
    // The projector answers the next question whether it answers, asked of
    // a screen position it has (any other it answered with a fault).
    auto answerProbe = [&](bool fault) {
        const size_t asked = sent("GetTransportInfo").size();
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                const std::vector<Call> probes = sent("GetTransportInfo");
                return probes.size() > asked && probes.back().instance <= 3;
            },
            5000))
            << "no question asked of a screen position the projector has";
        if (fault)
            DMCAgentImpl::OnGetTransportInfo(FakeStack::kInvalidInstanceId, nullptr,
                                             sent("GetTransportInfo").back().cookie, udnA, 0);
        else
            DMCAgentImpl::OnGetTransportInfo(0, &answer, sent("GetTransportInfo").back().cookie, udnA, 0);
        deliver();
    };

    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        facade->setReconnectWaits(1500, 50, 50, 100);
        listA();
        chooseA();
        ASSERT_EQ(facade->binding()->state(), State::Bound);
        if (row.into != Into::NothingShown)
            pushTaken();
        if (HasFatalFailure())
            return;
        // The page: it shows the photo again when the projector is back,
        // unless the user stopped or paused it.
        bool sharing = row.into != Into::NothingShown;
        bool pausedHere = false;
        int pushed = 0;
        QObject scope;
        QObject::connect(facade, &DMRPlayerController::sigProjectorBack, &scope, [&] {
            if (sharing && !pausedHere && facade->open(&photo, false, 0, 0))
                ++pushed;
        });
        switch (row.into) {
        case Into::Bound:
        case Into::NothingShown:
            break;
        case Into::Reconnecting:
        case Into::Away:
            pushUnanswered();
            ASSERT_EQ(facade->binding()->state(), State::Reconnecting);
            if (row.into == Into::Away) {
                ASSERT_TRUE(QTest::qWaitFor([&] { return facade->binding()->state() == State::Away; }, 5000));
                sharing = false; // the pages end their projecting
            }
            break;
        case Into::Gone:
            DMCAgentImpl::OnRenderRemoved(&a, nullptr);
            deliver();
            ASSERT_EQ(facade->binding()->state(), State::Reconnecting);
            break;
        }
        if (HasFatalFailure())
            return;

        stack.calls.clear();
        // Where the calls stood when the projector was bound again.
        size_t atReturn = 0;
        QObject::connect(facade->binding(), &ProjectorBinding::stateChanged, &scope, [&](State state) {
            if (state == State::Bound)
                atReturn = stack.calls.size();
        });
        // The projector falls silent: a command goes unanswered past the
        // controller's bound.
        auto fallSilent = [&] {
            facade->requestDmcList();
            ASSERT_TRUE(
                QTest::qWaitFor([&] { return facade->binding()->state() == State::Reconnecting; }, 3000));
        };
        bool panel = false;
        auto clickProject = [&] {
            if (!facade->onDMRReady()) {
                panel = true;
                return;
            }
            sharing = true;
            if (facade->open(&photo, false, 0, 0))
                ++pushed;
        };
        switch (row.does) {
        case Does::ProjectOff:
        case Does::ProjectOffThenOn:
            sharing = false;
            facade->clearScreen();
            facade->stop();
            if (row.does == Does::ProjectOffThenOn)
                clickProject();
            break;
        case Does::ProjectOffLost:
            static_cast<DMRControllerImpl *>(facade->controller())->setWaits(200, 0);
            sharing = false;
            facade->clearScreen();
            facade->stop();
            QTest::qWait(300);
            fallSilent();
            break;
        case Does::LoseACommand:
            static_cast<DMRControllerImpl *>(facade->controller())->setWaits(200, 0);
            QTest::qWait(300);
            fallSilent();
            break;
        case Does::Pause:
            pausedHere = true;
            facade->pause();
            break;
        case Does::ClickRow:
            chooseA();
            EXPECT_EQ(facade->binding()->state(), State::Bound) << "not bound again at once";
            break;
        case Does::ClickProject:
            if (row.into == Into::Reconnecting)
                EXPECT_FALSE(facade->open(&photo, false, 0, 0)) << "pushed to a projector away";
            else if (row.then != Then::Answers)
                clickProject();
            break;
        }
        switch (row.then) {
        case Then::Quiet:
            QTest::qWait(250);
            break;
        case Then::Answers:
        case Then::AnswersAFault:
            if (facade->binding()->state() != State::Bound)
                answerProbe(row.then == Then::AnswersAFault);
            break;
        case Then::ListedAgain:
            listA();
            break;
        }
        if (HasFatalFailure())
            return;
        // The return is announced once the greeting's wait passed.
        QTest::qWait(150);
        if (row.into == Into::Away &&
            (row.does == Does::ClickRow || (row.does == Does::ClickProject && row.then == Then::Answers)))
            clickProject();

        EXPECT_EQ(facade->binding()->state(), row.state);
        EXPECT_EQ(panel, row.panel);
        EXPECT_EQ(pushed, row.pushed);
        // What reached the projector after the user's word, in order.
        std::vector<std::string> transport;
        for (const Call &c : stack.calls) {
            const bool clear = c.slot == "XVroCommand" && c.text.rfind("VRO_CLEAR_SCREEN;", 0) == 0;
            if (c.slot == "Stop" || c.slot == "Pause" || c.slot == "SetAVTransportURI" || clear) {
                transport.push_back(clear ? std::string("clear") : c.slot);
                EXPECT_EQ(clear ? c.text.substr(c.text.rfind(';') + 1) : std::to_string(c.instance), "0")
                    << c.slot << " went to another instance than the one pushed to";
            }
        }
        const auto first = [&](const char *slot) {
            return std::find(transport.begin(), transport.end(), slot) - transport.begin();
        };
        const std::string seen = ::testing::PrintToString(transport);
        EXPECT_EQ(first("Stop") < long(transport.size()), row.stopped) << seen;
        const bool stoppedAfterReturn =
            std::any_of(stack.calls.begin() + long(std::min(atReturn, stack.calls.size())), stack.calls.end(),
                        [](const Call &c) { return c.slot == "Stop"; });
        if (stopsAgain(row)) {
            EXPECT_TRUE(stoppedAfterReturn) << "the lost Stop was never sent again";
        }
        EXPECT_EQ(first("Pause") < long(transport.size()), row.paused) << seen;
        if (row.does == Does::ProjectOff || row.does == Does::ProjectOffThenOn) {
            EXPECT_EQ(transport.empty() ? std::string() : transport.front(), "clear") << seen;
        }
        // Nothing is pushed before the Stop or the Pause the user asked for.
        EXPECT_LE(first(row.paused ? "Pause" : "Stop"), first("SetAVTransportURI")) << seen;
        if (!row.pushed) {
            EXPECT_EQ(first("SetAVTransportURI"), long(transport.size())) << seen;
        }
        for (QWidget *w : QApplication::topLevelWidgets())
            EXPECT_FALSE(qobject_cast<QMessageBox *>(w) && w->isVisible()) << "a box opened";

        agent->unInitialize();
        hub.reset();
        QDir(appDataFolder()).removeRecursively();
        hub = std::make_unique<AppModule>();
        ASSERT_TRUE(hub->init());
        hub->setScreenIndex(0);
        agent = hub->dmcAgent();
        agent->useComponentForTesting(stack.component());
        ASSERT_EQ(facade->binding()->state(), State::Unbound);
        stack.calls.clear();
    }
}

// A Stop, clear screen or Pause that the projector answered (a fault too) is
// done there: a return after a later drop, minutes or hours on, must not
// stop, clear or pause what it shows by then, perhaps another PC's. Only one
// never answered goes again, once per return, until it is answered.
TEST_F(AgentRoutingTest, OnlyWhatTheProjectorNeverAnsweredGoesAgainOnItsReturn)
{
    using State = ProjectorBinding::State;
    constexpr int kBoundMs = 200;
    enum class Does { ProjectOff, Pause, PauseTwice, ProjectOffWhileReconnecting };
    enum class Answer { Ok, Fault, None, FirstOnly };
    enum class Drop { Removed, Silent };
    enum class Back { ListedAgain, ProbeAnswered };
    struct Row {
        const char *name;
        Does does;
        Answer answer;
        Drop drop;
        Back back;
        bool twice;                // the first return's commands answered, then a drop and a return again
        int stops, clears, pauses; // after the (last) return
    };
    const Row rows[] = {
        {"Project off answered, gone and listed again", Does::ProjectOff, Answer::Ok, Drop::Removed,
         Back::ListedAgain, false, 0, 0, 0},
        {"Project off answered, silent, a probe answered", Does::ProjectOff, Answer::Ok, Drop::Silent,
         Back::ProbeAnswered, false, 0, 0, 0},
        {"Project off answered with faults, gone and listed again", Does::ProjectOff, Answer::Fault,
         Drop::Removed, Back::ListedAgain, false, 0, 0, 0},
        {"Pause answered, gone and listed again", Does::Pause, Answer::Ok, Drop::Removed, Back::ListedAgain,
         false, 0, 0, 0},
        {"Pause answered with a fault, silent, a probe answered", Does::Pause, Answer::Fault, Drop::Silent,
         Back::ProbeAnswered, false, 0, 0, 0},
        {"Project off lost with the projector, a probe answered", Does::ProjectOff, Answer::None,
         Drop::Silent, Back::ProbeAnswered, false, 1, 1, 0},
        {"Project off unanswered, gone and listed again", Does::ProjectOff, Answer::None, Drop::Removed,
         Back::ListedAgain, false, 1, 1, 0},
        {"Project off lost, answered on the return, then gone and listed again", Does::ProjectOff,
         Answer::None, Drop::Silent, Back::ProbeAnswered, true, 0, 0, 0},
        {"Pause lost, sent again on the return, lost again, the next return", Does::Pause, Answer::None,
         Drop::Removed, Back::ListedAgain, false, 0, 0, 1},
        {"Pause, Play and Pause, only the first answered, gone and listed again", Does::PauseTwice,
         Answer::FirstOnly, Drop::Removed, Back::ListedAgain, false, 0, 0, 1},
        // The Stop's answer is what brings the projector back: the return
        // finds it answered, and sends nothing again.
        {"reconnecting, Project off answered by the projector still listed",
         Does::ProjectOffWhileReconnecting, Answer::Ok, Drop::Silent, Back::ProbeAnswered, false, 0, 0, 0},
    };

    LocalMediaInfo song{MusicMedia};
    song.m_path = QStringLiteral("/media/song.mp3");
    char playing[] = "PLAYING";
    YRGUPNP_TransportInfo answer{playing, nullptr, nullptr};
    size_t commandsAnswered = 0;
    // Every vendor command sent so far is answered, as a projector does:
    // with its name first.
    auto answerCommands = [&] {
        const std::vector<Call> commands = sent("XVroCommand");
        for (; commandsAnswered < commands.size(); ++commandsAnswered) {
            const Call &c = commands[commandsAnswered];
            OnXVroCommandEx(0, (c.text.substr(0, c.text.find(';')) + ";NULL").c_str(), c.cookie, udnA, 0);
        }
        deliver();
    };
    auto answerClear = [&](int32_t result) {
        const std::vector<Call> commands = sent("XVroCommand");
        ASSERT_GT(commands.size(), commandsAnswered);
        ASSERT_EQ(commands.back().text.rfind("VRO_CLEAR_SCREEN;", 0), 0u);
        OnXVroCommandEx(result, result == 0 ? "VRO_CLEAR_SCREEN" : "", commands.back().cookie, udnA, 0);
        commandsAnswered = commands.size();
        deliver();
    };
    // Every Stop sent and not answered yet, and the one a good answer sends
    // on to the push's screen position after it.
    size_t stopsAnswered = 0;
    auto answerStops = [&](int32_t result) {
        for (std::vector<Call> stops = sent("Stop"); stopsAnswered < stops.size(); stops = sent("Stop")) {
            DMCAgentImpl::OnStop(result, stops[stopsAnswered++].cookie, udnA, 0);
            deliver();
        }
    };
    auto answerPause = [&](int32_t result) {
        ASSERT_FALSE(sent("Pause").empty());
        DMCAgentImpl::onPause(result, sent("Pause").back().cookie, udnA, 0);
        deliver();
    };
    auto quietFor = [&](int ms) {
        static_cast<DMRControllerImpl *>(facade->controller())->setWaits(kBoundMs, 0);
        QTest::qWait(ms);
    };
    // A command goes unanswered past the bound, and nothing else is heard.
    auto fallSilent = [&] {
        quietFor(kBoundMs + 100);
        facade->requestDmcList();
        commandsAnswered = sent("XVroCommand").size();
        ASSERT_TRUE(QTest::qWaitFor([&] { return facade->binding()->state() == State::Reconnecting; }, 3000));
    };
    auto dropA = [&](Drop drop) {
        if (drop == Drop::Removed) {
            DMCAgentImpl::OnRenderRemoved(&a, nullptr);
            deliver();
        } else if (facade->binding()->state() == State::Bound) {
            fallSilent();
        } else {
            ASSERT_TRUE(
                QTest::qWaitFor([&] { return facade->binding()->state() == State::Reconnecting; }, 3000));
        }
        ASSERT_EQ(facade->binding()->state(), State::Reconnecting);
    };
    // Returns where the calls stood when it was bound again.
    auto bringBack = [&](Back back) -> size_t {
        size_t at = stack.calls.size();
        QObject scope;
        QObject::connect(facade->binding(), &ProjectorBinding::stateChanged, &scope, [&](State state) {
            if (state == State::Bound)
                at = stack.calls.size();
        });
        if (back == Back::ListedAgain) {
            DMCAgentImpl::OnRenderAdded(&a, nullptr);
            deliver();
        } else {
            const size_t asked = sent("GetTransportInfo").size();
            EXPECT_TRUE(QTest::qWaitFor([&] { return sent("GetTransportInfo").size() > asked; }, 5000));
            DMCAgentImpl::OnGetTransportInfo(0, &answer, sent("GetTransportInfo").back().cookie, udnA, 0);
            deliver();
        }
        EXPECT_EQ(facade->binding()->state(), State::Bound);
        return at;
    };

    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        stack.calls.clear();
        commandsAnswered = 0;
        facade->setReconnectWaits(60000, 50, 50);
        facade->setIntervals(600000, 600000);
        DMCAgentImpl::OnRenderAdded(&a, nullptr);
        deliver();
        facade->bindRenderer(agent->rendererCopy(QByteArray(udnA)));
        ASSERT_NE(facade->controller(), nullptr);
        answerCommands();
        pushAnswered(&song);
        answerCommands();
        stopsAnswered = sent("Stop").size();
        if (HasFatalFailure())
            return;

        // Where the calls stood when it was bound again.
        std::optional<size_t> atReturn;
        switch (row.does) {
        case Does::ProjectOff:
            facade->clearScreen();
            facade->stop();
            if (row.answer == Answer::None) {
                commandsAnswered = sent("XVroCommand").size();
                stopsAnswered = sent("Stop").size();
                break;
            }
            answerClear(row.answer == Answer::Ok ? 0 : 501);
            answerStops(row.answer == Answer::Ok ? 0 : 701);
            break;
        case Does::Pause:
            facade->pause();
            if (row.answer != Answer::None)
                answerPause(row.answer == Answer::Ok ? 0 : 701);
            break;
        case Does::PauseTwice:
            facade->pause();
            facade->play();
            facade->pause();
            // The first Pause's answer comes; the second is lost.
            DMCAgentImpl::onPause(0, sent("Pause").front().cookie, udnA, 0);
            deliver();
            break;
        case Does::ProjectOffWhileReconnecting:
            fallSilent();
            facade->clearScreen();
            facade->stop();
            ASSERT_EQ(sent("Stop").size(), stopsAnswered + 1)
                << "the projector still listed was not asked at once";
            atReturn = stack.calls.size();
            answerClear(0);
            answerStops(0);
            break;
        }
        if (HasFatalFailure())
            return;

        QSignalSpy states(facade, &DMRPlayerController::sigDMRStateChanged);
        if (!atReturn) {
            dropA(row.drop);
            if (HasFatalFailure())
                return;
            states.clear();
            atReturn = bringBack(row.back);
        }
        if (row.twice) {
            // What the return sent again is answered this time.
            answerCommands();
            answerStops(0);
            dropA(Drop::Removed);
            if (HasFatalFailure())
                return;
            atReturn = bringBack(Back::ListedAgain);
        }
        if (row.pauses != 0 && row.does == Does::Pause) {
            // Lost again: the next return sends it once more.
            dropA(Drop::Removed);
            if (HasFatalFailure())
                return;
            atReturn = bringBack(Back::ListedAgain);
        }
        // The return's greeting and the time a page takes to push.
        answerCommands();
        QTest::qWait(150);
        answerCommands();

        int stops = 0, clears = 0, pauses = 0, others = 0;
        for (size_t i = std::min(*atReturn, stack.calls.size()); i < stack.calls.size(); ++i) {
            const Call &c = stack.calls[i];
            const bool clear = c.slot == "XVroCommand" && (c.text.rfind("VRO_CLEAR_SCREEN;", 0) == 0 ||
                                                           c.text.rfind("VRO_CLEAR;", 0) == 0);
            stops += c.slot == "Stop";
            clears += clear;
            pauses += c.slot == "Pause";
            others += c.slot == "Play" || c.slot == "Seek" || c.slot == "SetAVTransportURI";
            if (c.slot == "Stop" || c.slot == "Pause" || clear) {
                EXPECT_EQ(clear ? c.text.substr(c.text.rfind(';') + 1) : std::to_string(c.instance), "0")
                    << c.slot << " went to another screen position than the one pushed to";
            }
        }
        EXPECT_EQ(stops, row.stops);
        EXPECT_EQ(clears, row.clears);
        EXPECT_EQ(pauses, row.pauses);
        EXPECT_EQ(others, 0) << "the return played or pushed";
        if (row.stops != 0) {
            // The answer that brought it back said it plays; the Stop sent
            // then is what the page hears last.
            EXPECT_FALSE(states.isEmpty());
            if (!states.isEmpty()) {
                EXPECT_EQ(states.last().at(0).toInt(), 1);
            }
        }
        EXPECT_EQ(facade->binding()->state(), State::Bound);

        facade->unbindRenderer(facade->boundRenderer(), true);
        deliver();
    }
}

// Whether a moderator rules the projector may have changed while it was away
// (it restarted, or another presenter took it): the pages' first push after
// its return asks a moderator only if the projector's answer names one. A
// renderer that never answers the notice is pushed to after a short wait,
// with what was known before.
TEST_F(AgentRoutingTest, TheFirstPushAfterAReturnKnowsWhetherAModeratorRulesNow)
{
    struct Row {
        const char *name;
        const char *before; // the moderator named before the drop
        const char *after;  // named in the answer after the return; null: none
        bool moderatorAtBack;
    };
    const Row rows[] = {
        {"a moderator took it meanwhile", "NULL", "c0ffee00-moderator", true},
        {"its moderator left meanwhile", "c0ffee00-moderator", "NULL", false},
        {"it never answers the notice", "c0ffee00-moderator", nullptr, true},
    };
    auto answerNotice = [&](const char *moderator) {
        const std::string text = std::string("VRO_DMC_NOTIFY;") + moderator;
        OnXVroCommandEx(0, text.c_str(), 0, udnA, 0);
        deliver();
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        facade->setReconnectWaits(5000, 1000, 300);
        DMCAgentImpl::OnRenderAdded(&a, nullptr);
        deliver();
        facade->bindRenderer(agent->rendererCopy(QByteArray(udnA)));
        answerNotice(row.before);
        DMCAgentImpl::OnRenderRemoved(&a, nullptr);
        deliver();
        ASSERT_EQ(facade->binding()->state(), ProjectorBinding::State::Reconnecting);

        std::vector<bool> moderatorAtBack;
        QObject scope;
        QObject::connect(facade, &DMRPlayerController::sigProjectorBack, &scope,
                         [&] { moderatorAtBack.push_back(facade->hasModerator()); });
        DMCAgentImpl::OnRenderAdded(&a, nullptr);
        deliver();
        EXPECT_TRUE(moderatorAtBack.empty()) << "announced before the projector said who rules it";
        if (row.after)
            answerNotice(row.after);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !moderatorAtBack.empty(); }, 3000));
        EXPECT_EQ(moderatorAtBack, std::vector<bool>{row.moderatorAtBack});

        facade->unbindRenderer(facade->boundRenderer(), true);
        DMCAgentImpl::OnRenderRemoved(&a, nullptr);
        deliver();
        stack.calls.clear();
    }
}

// Seek, Pause and the vendor commands while bound, refused by the stack or
// never answered, and the polls of a song that fail: each ends within the
// controller's bound. A refusal ends only the command (the seek is over, the
// page hears it still plays); a command that goes unanswered, or polls that
// fail a few times in a row, are the projector dropping: it is waited for,
// and once it answers again the pages are told to push what they show. The
// position reports go on after every seek, however it ended, and nothing
// happens that would open a box.
TEST_F(AgentRoutingTest, CommandsAndPollsThatGoUnansweredWhileBound)
{
    using State = ProjectorBinding::State;
    constexpr int kBoundMs = 400;
    LocalMediaInfo song{MusicMedia};
    song.m_path = QStringLiteral("/media/song.mp3");
    char playing[] = "PLAYING";
    YRGUPNP_TransportInfo answer{playing, nullptr, nullptr};
    char rel[] = "00:00:41";
    char duration[] = "00:03:00";
    YRGUPNP_PositionInfo position{};
    position.szRelTime = rel;
    position.szTrackDuration = duration;

    auto cookie = [&] { return facade->controller()->requestCookie(); };
    // Every vendor command sent so far is answered.
    size_t commandsAnswered = 0;
    auto answerCommands = [&] {
        const std::vector<Call> commands = sent("XVroCommand");
        for (; commandsAnswered < commands.size(); ++commandsAnswered) {
            const std::string name =
                commands[commandsAnswered].text.substr(0, commands[commandsAnswered].text.find(';'));
            OnXVroCommandEx(0, (name + ";NULL").c_str(), commands[commandsAnswered].cookie, udnA, 0);
        }
        deliver();
    };
    auto playSong = [&] { pushAnswered(&song); };
    auto transportFails = [&] {
        DMCAgentImpl::OnGetTransportInfo(-10200, nullptr, cookie(), udnA, 0);
        deliver();
    };
    auto transportFaults = [&] {
        DMCAgentImpl::OnGetTransportInfo(FakeStack::kInvalidInstanceId, nullptr, cookie(), udnA, 0);
        deliver();
    };
    auto transportAnswers = [&] {
        DMCAgentImpl::OnGetTransportInfo(0, &answer, cookie(), udnA, 0);
        deliver();
    };
    auto positionAnswers = [&] {
        DMCAgentImpl::OnGetPositionInfo(0, &position, cookie(), udnA, 0);
        deliver();
    };

    enum class Do {
        Seek,
        Pause,
        Command,
        CommandUnreached,
        PollsFail,
        PollsFailNowAndThen,
        PollsFailAfterStop,
        PollsFaultAfterStop,
        PollsUnanswered
    };
    struct Row {
        const char *name;
        Do what;
        const char *refused; // the slot the stack refuses at once, or null
        bool pollsAnswer;    // the projector answers its polls meanwhile
        const char *slot;    // what reaches the projector
        State state;         // once the bound has passed
    };
    const Row rows[] = {
        {"a Seek refused", Do::Seek, "Seek", true, "Seek", State::Bound},
        {"a Seek never answered, its polls answered", Do::Seek, nullptr, true, "Seek", State::Bound},
        {"a Seek never answered, the projector silent", Do::Seek, nullptr, false, "Seek",
         State::Reconnecting},
        {"a Pause refused", Do::Pause, "Pause", true, "Pause", State::Bound},
        {"a Pause never answered, its polls answered", Do::Pause, nullptr, true, "Pause", State::Bound},
        {"a Pause never answered, the projector silent", Do::Pause, nullptr, false, "Pause",
         State::Reconnecting},
        {"a vendor command refused", Do::Command, "XVroCommand", true, "XVroCommand", State::Bound},
        {"a vendor command never answered", Do::Command, nullptr, false, "XVroCommand", State::Reconnecting},
        {"a vendor command never answered, its polls answered", Do::Command, nullptr, true, "XVroCommand",
         State::Bound},
        {"a vendor command that finds the projector refusing connections", Do::CommandUnreached, nullptr,
         false, "XVroCommand", State::Reconnecting},
        {"render-state polls fail while a song plays", Do::PollsFail, nullptr, false, "GetTransportInfo",
         State::Reconnecting},
        {"a render-state poll fails now and then", Do::PollsFailNowAndThen, nullptr, true, "GetTransportInfo",
         State::Bound},
        // Once the song was stopped the polls still go where it was shown.
        {"render-state polls fail after the song was stopped", Do::PollsFailAfterStop, nullptr, false,
         "GetTransportInfo", State::Reconnecting},
        {"render-state polls answered with a fault after the song was stopped", Do::PollsFaultAfterStop,
         nullptr, false, "GetTransportInfo", State::Bound},
        {"polls go unanswered while a song plays", Do::PollsUnanswered, nullptr, false, "GetTransportInfo",
         State::Reconnecting},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        stack.refuse.clear();
        stack.calls.clear();
        commandsAnswered = 0;
        facade->setReconnectWaits(60000, 50, 50);
        facade->setIntervals(600000, 100);
        facade->bindRenderer(&a);
        ASSERT_NE(facade->controller(), nullptr);
        static_cast<DMRControllerImpl *>(facade->controller())->setWaits(kBoundMs, 0);
        answerCommands();
        playSong();
        answerCommands();
        ASSERT_EQ(facade->binding()->state(), State::Bound);
        QSignalSpy seekDone(facade, &DMRPlayerController::sigSeekFinish);
        QSignalSpy progress(facade, &DMRPlayerController::sigDMRMediaProgress);
        QSignalSpy states(facade, &DMRPlayerController::sigDMRStateChanged);
        QSignalSpy lost(facade, &DMRPlayerController::sigCurDMRLost);
        QSignalSpy back(facade, &DMRPlayerController::sigProjectorBack);
        QSignalSpy uriErr(facade, &DMRPlayerController::sigSetUriErr);
        QSignalSpy stopErr(facade, &DMRPlayerController::sigStopErr);
        QSignalSpy binding(facade->binding(), &ProjectorBinding::stateChanged);
        if (row.refused)
            stack.refuse[row.refused] = -1;
        QElapsedTimer clock;
        clock.start();
        switch (row.what) {
        case Do::Seek:
            facade->seek(75);
            break;
        case Do::Pause:
            facade->pause();
            // What the page hears at once, before any poll could tell it.
            if (row.refused) {
                EXPECT_FALSE(states.isEmpty()) << "the page is left thinking it paused";
                if (!states.isEmpty()) {
                    EXPECT_EQ(states.last().at(0).toInt(), 3);
                }
            }
            break;
        case Do::Command:
            facade->requestDmcList();
            break;
        case Do::CommandUnreached:
            // The song stopped (no more position polls), nothing heard for
            // longer than the bound, then the command fails at once: no
            // connection. That alone is the drop, before any poll's bound.
            facade->stop();
            DMCAgentImpl::OnStop(0, cookie(), udnA, 0);
            deliver();
            QTest::qWait(kBoundMs + 100);
            clock.start();
            facade->requestDmcList();
            OnXVroCommandEx(-10200, "", cookie(), udnA, 0);
            deliver();
            EXPECT_EQ(facade->binding()->state(), State::Reconnecting)
                << "a refused connection counted as heard";
            break;
        case Do::PollsFailAfterStop:
        case Do::PollsFaultAfterStop:
            facade->stop();
            [[fallthrough]];
        case Do::PollsFail:
        case Do::PollsFailNowAndThen:
            // Each poll the page's loop sends fails; in the second case one
            // of the song's position polls is answered after every other
            // failure, well within the bound.
            for (int i = 0; i < 3 * DMRControllerImpl::kFailedPollsForDrop; ++i) {
                if (row.what != Do::PollsFailNowAndThen && i == DMRControllerImpl::kFailedPollsForDrop + 1)
                    break;
                const size_t asked = sent("GetTransportInfo").size();
                ASSERT_TRUE(QTest::qWaitFor([&] { return sent("GetTransportInfo").size() > asked; }, 5000));
                if (row.what == Do::PollsFailNowAndThen && i % 2 == 0)
                    positionAnswers();
                if (row.what == Do::PollsFaultAfterStop)
                    transportFaults();
                else
                    transportFails();
                answerCommands();
            }
            break;
        case Do::PollsUnanswered:
            break;
        }
        // Past the bound, with the song's own polls going on (answered or
        // not, as the row says) and the notices answered.
        while (clock.elapsed() < (row.what == Do::PollsUnanswered ? 12 * kBoundMs : 3 * kBoundMs)) {
            QTest::qWait(20);
            if (row.pollsAnswer) {
                transportAnswers();
                positionAnswers();
            }
            if (row.what != Do::Command && row.what != Do::CommandUnreached)
                answerCommands();
            if (facade->binding()->state() != State::Bound)
                break;
        }
        (void)QTest::qWaitFor([&] { return facade->binding()->state() == row.state; }, 12 * kBoundMs);
        EXPECT_EQ(facade->binding()->state(), row.state);
        if (row.state == State::Bound) {
            EXPECT_TRUE(binding.isEmpty()) << "dropped, if only for a moment";
            EXPECT_TRUE(back.isEmpty()) << "the pages were told to push again";
        }
        EXPECT_FALSE(sent(row.slot).empty()) << "nothing reached the projector";
        if (row.what == Do::Pause && !row.refused && row.state == State::Bound) {
            // The Pause failed: the page hears that the song still plays.
            EXPECT_FALSE(states.isEmpty());
            if (!states.isEmpty()) {
                EXPECT_EQ(states.last().at(0).toInt(), 3);
            }
        }
        if (row.what == Do::Seek && row.state == State::Bound) {
            // Nothing was pushed again: the song goes on where it was.
            EXPECT_TRUE(sent("SetAVTransportURI").size() == 1 && sent("Stop").size() == 1)
                << "the song was pushed again";
        }
        if (row.what == Do::Seek) {
            // Over within the bound, and the next report reaches the page.
            EXPECT_EQ(seekDone.count(), 1);
            positionAnswers();
            EXPECT_FALSE(progress.isEmpty()) << "position reports stay muted after the seek";
            if (!progress.isEmpty()) {
                EXPECT_EQ(progress.last().at(0).toInt(), 41);
            }
        }
        EXPECT_TRUE(lost.isEmpty());
        EXPECT_TRUE(uriErr.isEmpty());
        EXPECT_TRUE(stopErr.isEmpty());

        if (facade->binding()->state() == State::Reconnecting) {
            // It answers again: bound, and the pages push again.
            stack.refuse.clear();
            stack.calls.clear();
            ASSERT_TRUE(QTest::qWaitFor([&] { return !sent("GetTransportInfo").empty(); }, 5000));
            transportAnswers();
            answerCommands();
            EXPECT_TRUE(QTest::qWaitFor([&] { return back.count() == 1; }, 5000));
            EXPECT_EQ(facade->binding()->state(), State::Bound);
        }
        EXPECT_TRUE(lost.isEmpty());
        facade->unbindRenderer(facade->boundRenderer(), true);
        deliver();
    }
}

// A song paused on the third screen position; the projector is then bound
// anew with a new controller (its row clicked, listed again after a drop, the
// stack restarted): Play, Seek and Project off act where the song is shown,
// and nothing fails that would open a box.
TEST_F(AgentRoutingTest, APausedSongIsDrivenWhereItIsShownThroughANewController)
{
    using State = ProjectorBinding::State;
    enum class Anew { ClickRow, ListedAgain, StackRestart };
    const struct {
        const char *name;
        Anew anew;
    } rows[] = {
        {"its row clicked", Anew::ClickRow},
        {"listed again", Anew::ListedAgain},
        {"the stack restarted", Anew::StackRestart},
    };
    LocalMediaInfo song{MusicMedia};
    song.m_path = QStringLiteral("/media/song.mp3");
    constexpr uint32_t kShownAt = 2;
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        hub->setScreenIndex(int(kShownAt));
        facade->setReconnectWaits(60000, 50, 50);
        DMCAgentImpl::OnRenderAdded(&a, nullptr);
        deliver();
        facade->bindRenderer(agent->rendererCopy(QByteArray(udnA)));
        pushAnswered(&song);
        ASSERT_FALSE(sent("Play").empty());
        ASSERT_EQ(sent("Play").back().instance, kShownAt);
        facade->pause();
        DMCAgentImpl::onPause(0, facade->controller()->requestCookie(), udnA, 0);
        deliver();

        switch (row.anew) {
        case Anew::ClickRow:
            facade->bindRenderer(agent->rendererCopy(QByteArray(udnA)));
            break;
        case Anew::ListedAgain:
            DMCAgentImpl::OnRenderRemoved(&a, nullptr);
            deliver();
            ASSERT_EQ(facade->binding()->state(), State::Reconnecting);
            DMCAgentImpl::OnRenderAdded(&a, nullptr);
            deliver();
            break;
        case Anew::StackRestart:
            agent->unInitialize();
            agent->useComponentForTesting(stack.component());
            deliver();
            ASSERT_EQ(facade->binding()->state(), State::Reconnecting);
            DMCAgentImpl::OnRenderAdded(&a, nullptr);
            deliver();
            break;
        }
        ASSERT_EQ(facade->binding()->state(), State::Bound);
        ASSERT_NE(facade->controller(), nullptr);
        QSignalSpy started(facade, &DMRPlayerController::sigDMRStartPlay);
        QSignalSpy uriErr(facade, &DMRPlayerController::sigSetUriErr);
        QSignalSpy stopErr(facade, &DMRPlayerController::sigStopErr);
        stack.calls.clear();
        const int wrongBefore = stack.wrongPositions;

        // The projector answers what it is asked of a position it has; any
        // other it answers with a fault, a little later.
        const int32_t cookie = facade->controller()->requestCookie();
        facade->play();
        if (!sent("Play").empty() && sent("Play").back().instance <= 3)
            DMCAgentImpl::OnPlay(0, cookie, udnA, 0);
        facade->seek(30);
        if (!sent("Seek").empty() && sent("Seek").back().instance <= 3)
            DMCAgentImpl::OnSeek(0, cookie, udnA, 0);
        QTest::qWait(50);
        facade->clearScreen();
        facade->stop();
        QTest::qWait(50);

        EXPECT_EQ(stack.wrongPositions, wrongBefore) << "asked of a screen position the projector lacks";
        std::vector<std::string> acted;
        for (const Call &c : stack.calls) {
            const bool clear = c.slot == "XVroCommand" && c.text.rfind("VRO_CLEAR_SCREEN;", 0) == 0;
            if (c.slot == "Play" || c.slot == "Seek" || c.slot == "Stop" || clear) {
                acted.push_back(clear ? std::string("clear") : c.slot);
                EXPECT_EQ(clear ? c.text.substr(c.text.rfind(';') + 1) : std::to_string(c.instance),
                          std::to_string(kShownAt))
                    << c.slot << " went elsewhere than where the song is shown";
            }
        }
        const std::vector<std::string> expected = {"Play", "Seek", "clear", "Stop"};
        EXPECT_EQ(acted, expected);
        for (const QList<QVariant> &s : started)
            EXPECT_TRUE(s.at(0).toBool()) << "the page was told the projector cannot play the song";
        EXPECT_TRUE(uriErr.isEmpty());
        EXPECT_TRUE(stopErr.isEmpty());

        facade->unbindRenderer(facade->boundRenderer(), true);
        DMCAgentImpl::OnRenderRemoved(&a, nullptr);
        deliver();
        hub->setScreenIndex(0);
        stack.calls.clear();
    }
}

// A long wait asks the projector many times whether it answers; none of
// those questions is answered. Back, the first state it reports after a
// Play reaches the page.
TEST_F(AgentRoutingTest, TheProbesOfALongWaitLeaveNoStaleAnswersBehind)
{
    using State = ProjectorBinding::State;
    LocalMediaInfo song{MusicMedia};
    song.m_path = QStringLiteral("/media/song.mp3");
    facade->setReconnectWaits(60000, 20, 50);
    DMCAgentImpl::OnRenderAdded(&a, nullptr);
    deliver();
    facade->bindRenderer(agent->rendererCopy(QByteArray(udnA)));
    pushAnswered(&song);
    auto *controller = static_cast<DMRControllerImpl *>(facade->controller());
    controller->setWaits(200, 0);
    QTest::qWait(300);
    facade->requestDmcList();
    ASSERT_TRUE(QTest::qWaitFor([&] { return facade->binding()->state() == State::Reconnecting; }, 3000));
    const size_t before = sent("GetTransportInfo").size();
    ASSERT_TRUE(QTest::qWaitFor([&] { return sent("GetTransportInfo").size() > before + 20; }, 5000));
    char playing[] = "PLAYING";
    char stopped[] = "STOPPED";
    YRGUPNP_TransportInfo answer{playing, nullptr, nullptr};
    DMCAgentImpl::OnGetTransportInfo(0, &answer, controller->requestCookie(), udnA, 0);
    deliver();
    ASSERT_EQ(facade->binding()->state(), State::Bound);

    QSignalSpy states(facade, &DMRPlayerController::sigDMRStateChanged);
    facade->play();
    DMCAgentImpl::OnPlay(0, controller->requestCookie(), udnA, 0);
    deliver();
    facade->onCheckRenderState();
    answer.szCurrentTransportState = stopped;
    DMCAgentImpl::OnGetTransportInfo(0, &answer, controller->requestCookie(), udnA, 0);
    deliver();
    ASSERT_FALSE(states.isEmpty()) << "the first state answer after the return was taken as stale";
    EXPECT_EQ(states.last().at(0).toInt(), 1);
}

TEST_F(AgentRoutingTest, UninitThreadStopsTheStackOffTheGuiThreadAndSaysSo)
{
    DMCAgentImpl::OnRenderAdded(&a, nullptr);
    deliver();
    ASSERT_EQ(agent->rendererUdns().size(), 1);
    UninitThread thread(agent);
    QThread *removedOn = nullptr;
    QObject probe;
    QObject::connect(
        agent, &DMCAgent::deviceRemoved, &probe,
        [&](YRGUPNP_MediaRenderDesc *) { removedOn = QThread::currentThread(); }, Qt::DirectConnection);
    QSignalSpy done(&thread, &UninitThread::uninitDone);
    thread.start();
    ASSERT_TRUE(thread.wait(30000));
    EXPECT_EQ(done.count(), 1);
    EXPECT_EQ(removedOn, &thread);
    EXPECT_TRUE(agent->rendererUdns().isEmpty());
    EXPECT_FALSE(agent->isUp());
}

// Reads word `slot` of a callback table as it lies in the block.
uintptr_t Word(const void *table, int slot)
{
    uintptr_t word = 0;
    std::memcpy(&word, static_cast<const char *>(table) + slot * sizeof(void *), sizeof word);
    return word;
}

template <typename Fn> uintptr_t Address(Fn fn)
{
    return reinterpret_cast<uintptr_t>(fn);
}

TEST(CallbackTables, EverySlotHoldsItsCallback)
{
    StackInitParams p;
    std::memset(&p, 0, sizeof p);
    int state = 0;
    DMCAgentImpl::fillCallbackTables(p, &state);
    const uintptr_t user = reinterpret_cast<uintptr_t>(&state);
    using A = DMCAgentImpl;
    const uintptr_t render[25] = {Address(&A::OnRenderAdded),
                                  Address(&A::OnRenderRemoved),
                                  Address(&A::OnRenderSubscribed),
                                  Address(&A::OnGetCurrentTransportActions),
                                  Address(&A::OnSetAVTransportURI),
                                  Address(&A::OnPlay),
                                  Address(&A::onPause),
                                  Address(&A::OnStop),
                                  Address(&A::OnSeek),
                                  0,
                                  0,
                                  Address(&A::OnSetVolume),
                                  Address(&A::OnGetVolume),
                                  Address(&A::OnSetMute),
                                  Address(&A::OnGetMute),
                                  Address(&A::OnGetMediaInfo),
                                  Address(&A::OnGetPositionInfo),
                                  Address(&A::OnGetProtocolInfo),
                                  Address(&OnXVroCommandEx),
                                  Address(&A::OnGetTransportInfo),
                                  Address(&OnGetTransportSettings),
                                  Address(&MRCPCallBack::OnLastChange),
                                  Address(&A::OnRenderMoved),
                                  0,
                                  user};
    for (int slot = 0; slot < 25; ++slot)
        EXPECT_EQ(Word(&p.renderCallbacks, slot), render[slot]) << "renderer slot " << slot;
    const uintptr_t server[14] = {Address(&A::OnServerAdded),
                                  Address(&A::OnServerRemoved),
                                  0,
                                  Address(&A::OnCreateObject),
                                  Address(&A::OnDestroyObject),
                                  Address(&A::OnGetSortCapabilities),
                                  Address(&A::OnGetSearchCapabilities),
                                  0,
                                  Address(&A::OnGetUploadProfiles),
                                  Address(&A::OnServerSubscribed),
                                  Address(&MRCPCallBack::OnLastChange),
                                  0,
                                  0,
                                  user};
    for (int slot = 0; slot < 14; ++slot)
        EXPECT_EQ(Word(&p.serverCallbacks, slot), server[slot]) << "server slot " << slot;
    const uintptr_t dms[4] = {Address(&A::OnBrowseRequest), 0, 0, user};
    const uintptr_t upload[4] = {Address(&A::OnUploadResult), 0, 0, user};
    for (int slot = 0; slot < 4; ++slot) {
        EXPECT_EQ(Word(&p.dmsCallbacks, slot), dms[slot]) << "local server slot " << slot;
        EXPECT_EQ(Word(&p.uploadCallbacks, slot), upload[slot]) << "upload slot " << slot;
    }
    EXPECT_EQ(Word(&p.fileServerCallbacks, 0), Address(&A::OnGetFileThumbnail));
}

// The callbacks that only write diagnostics, each called as the stack calls
// it, with the debug lines they make. They go to the program's debug
// category alone: with it on, nothing reaches standard output; with it off
// (the default), nothing is written at all.
TEST(DiagnosticCallbacks, WriteTheirLines)
{
    char udn[] = "srv-1", name[] = "Shelf", ip[] = "10.77.0.5", local[] = "10.77.0.1";
    std::string longName = kLongName;
    YRGUPNP_MediaServerDesc named{};
    named.szUDN = udn;
    named.szFriendlyName = longName.data();
    named.szIpAddr = ip;
    named.szLocalIpAddr = local;
    char playMode[] = "NORMAL", quality[] = "NOT_IMPLEMENTED";
    char importUri[] = "http://10.77.0.5/import/7", uri[] = "http://10.77.0.5/7";
    YRGUPNP_MediaServerDesc server{};
    server.szUDN = udn;
    server.szFriendlyName = name;
    server.szIpAddr = ip;
    server.szLocalIpAddr = local;
    YRGUPNP_TransportSettings settings{playMode, quality};
    PresentResource res{};
    res.szUri = uri;
    PresentResource *resources[] = {&res};
    PresentItemDetails details{};
    details.nResCount = 1;
    details.ppRes = resources;
    PresentItem created{};
    created.pDetails = &details;

    using A = DMCAgentImpl;
    const struct {
        const char *what;
        std::function<void()> call;
        std::string out;
    } rows[] = {
        {"transport settings", [&] { OnGetTransportSettings(0, &settings, 0, udn, 0); },
         "=====OnGetTransportSettings:\nPlayMode[NORMAL]\nRecQualityMode[NOT_IMPLEMENTED]\n"},
        {"transport settings absent", [&] { OnGetTransportSettings(4, nullptr, 0, udn, 0); }, ""},
        {"renderer unavailable", [&] { logRendererUnavailable(&server); },
         "The current Render is not availabe: (Shelf-[srv-1])\n"},
        {"created without import uri", [&] { A::OnCreateObject(0, &created, 0, 0); }, "no import uri\n"},
        {"nothing created", [&] { A::OnCreateObject(701, nullptr, 0, 0); }, ""},
        {"destroyed", [&] { A::OnDestroyObject(0, 0, 0); }, "destroy success\n"},
        {"not destroyed", [&] { A::OnDestroyObject(701, 0, 0); }, "destroy failed. ErrorCode = [701] \n"},
        {"sort caps", [&] { A::OnGetSortCapabilities(0, "dc:title", 0, udn); },
         "[srv-1]'s sort caps is dc:title\n"},
        {"sort caps failed", [&] { A::OnGetSortCapabilities(0, nullptr, 0, udn); }, "get sortcaps failed \n"},
        {"search caps", [&] { A::OnGetSearchCapabilities(0, "*", 0, udn); }, "[srv-1]'s search caps is *\n"},
        {"search caps failed", [&] { A::OnGetSearchCapabilities(-10200, "*", 0, udn); },
         "get search failed \n"},
        {"upload profiles", [&] { A::OnGetUploadProfiles(0, "JPEG_LRG", 0, udn); },
         "[srv-1]'s Upload Profiles is JPEG_LRG\n"},
        {"upload profiles failed", [&] { A::OnGetUploadProfiles(720, nullptr, 0, udn); },
         "get Upload Profiles failed \n"},
        {"server subscribed", [&] { A::OnServerSubscribed(&server, 1, 0, 9, nullptr); },
         "Server installed----------------------------------------------\n\t-bCm = 1, bCd = "
         "0\n\t-Name:\tShelf\n"
         "\t-UDN:\tsrv-1\n\t-IP:\tSrc: 10.77.0.5\tLocal: 10.77.0.1\n"},
        {"server subscribed without record", [&] { A::OnServerSubscribed(nullptr, 1, 1, 9, nullptr); }, ""},
        {"server with a long name subscribed", [&] { A::OnServerSubscribed(&named, 1, 1, 9, nullptr); },
         "Server installed----------------------------------------------\n\t-bCm = 1, bCd = 1\n\t-Name:\t" +
             kLoggedLongName + "\n\t-UDN:\tsrv-1\n\t-IP:\tSrc: 10.77.0.5\tLocal: 10.77.0.1\n"},
        {"renderer with a long name unavailable", [&] { logRendererUnavailable(&named); },
         "The current Render is not availabe: (" + kLoggedLongName + "-[srv-1])\n"},
        {"renderer subscribed", [&] { A::OnRenderSubscribed(&named, 1, 0, 1, 0, nullptr); },
         "Renderer installed----------------------------------------------\n\t-subCm = 1, subAvt = 0, subRcl "
         "= 1\n"
         "\t-Name:\t" +
             kLoggedLongName + "\n\t-UDN:\tsrv-1\n\t-IP:\tSrc: 10.77.0.5\tLocal: 10.77.0.1\n"},
        {"media info failed", [&] { A::OnGetMediaInfo(701, nullptr, 0, udn, 0); },
         "failed to getmediainfo\n"},
        {"volume", [&] { A::OnGetVolume(0, 37, 0, udn, 0); }, "current volume is: (37)\n"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        for (const bool on : {true, false}) {
            std::optional<velto::test::DebugCategoryOn> category;
            if (on)
                category.emplace();
            DebugText debug;
            testing::internal::CaptureStdout();
            testing::internal::CaptureStderr();
            row.call();
            const std::string out = testing::internal::GetCapturedStdout();
            const std::string err = testing::internal::GetCapturedStderr();
            EXPECT_EQ(debug.text, on ? row.out : "") << (on ? "category on" : "category off");
            EXPECT_EQ(out, "");
            EXPECT_EQ(err, "");
        }
    }

    // The import URI of a created object is a debug line.
    velto::test::DebugCategoryOn category;
    static QStringList debugLines;
    debugLines.clear();
    const QtMessageHandler previous = qInstallMessageHandler(
        [](QtMsgType, const QMessageLogContext &, const QString &text) { debugLines << text; });
    res.szImportUri = importUri;
    testing::internal::CaptureStdout();
    A::OnCreateObject(0, &created, 0, 0);
    const std::string out = testing::internal::GetCapturedStdout();
    qInstallMessageHandler(previous);
    EXPECT_EQ(out, "");
    ASSERT_EQ(debugLines.size(), 1);
    EXPECT_TRUE(debugLines.first().contains(QStringLiteral("import uri=[ http://10.77.0.5/import/7 ]")))
        << debugLines.first().toStdString();
}

} // namespace
