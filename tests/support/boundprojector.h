#pragma once
// The program bound to the simulated projector of the test LAN (host 2), for
// the suites of the pages that project: the agent started on host 1, the
// facade bound to the simulator that discovery found, the simulator's records
// (actions received, files fetched) as JSON, its notices, and a closer for
// the information boxes that the pages show. The including suite enters the
// test LAN itself (EnterTestLan(2)) and links velto_shell.

#include "appglobals.h"
#include "appmodule.h"
#include "dmrdevicemanager.h"
#include "dmrplayercontroller.h"
#include "utilities.h"

#include "boxcloser.h"
#include "projectorsim.h"
#include "projectorsimreplies.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#include <memory>
#include <string>

namespace projtest
{

constexpr int kWaitMs = 30000;
// How long a lost projector is waited for before the pages hear of it.
constexpr int kReconnectWaitMs = 500;

inline std::string Udn(int host)
{
    return velto::test::ProjectorUdn(host);
}

using velto::test::BoxCloser;

class SimulatorFixture : public ::testing::Test
{
protected:
    // inLan: the suite's EnterTestLan result. Starts the simulator and the
    // agent and binds the facade to the simulator.
    void bindSimulator(bool inLan)
    {
        ASSERT_TRUE(inLan);
        ASSERT_TRUE(dir.isValid());
        fetched = dir.filePath(QStringLiteral("fetched"));
        ASSERT_TRUE(QDir().mkpath(fetched));
        ASSERT_TRUE(sim.Start(2, Udn(2), {"--name", "Hall", "--fetch-dir", fetched.toStdString()},
                              dir.filePath(QStringLiteral("sim.log")).toStdString()));
        QDir(appDataFolder()).removeRecursively();
        module = std::make_unique<AppModule>();
        ASSERT_TRUE(module->init());
        module->setScreenIndex(0);
        module->setDisplayMode(0);
        facade = DMRPlayerController::instance();
        // Quick presence polls: a moderator is known within a second.
        facade->setIntervals(300, 600);
        // A lost projector is reported once the wait for its return is over;
        // the suites keep that wait short.
        facade->setReconnectWaits(kReconnectWaitMs, 100);
        devices = std::make_unique<CDMRDeviceManager>();
        ASSERT_TRUE(module->startDmcAgent());
        const QString udn = QString::fromStdString(Udn(2));
        ASSERT_TRUE(QTest::qWaitFor([&] { return devices->device(udn) != nullptr; }, kWaitMs));
        facade->bindRenderer(devices->device(udn)->renderer());
        ASSERT_TRUE(facade->onDMRReady());
    }

    void TearDown() override
    {
        if (facade && facade->boundRenderer())
            facade->unbindRenderer(facade->boundRenderer(), false);
        devices.reset();
        module.reset();
        sim.Stop();
        AppActive = true;
    }

    QJsonObject simReply(const std::string &json) { return velto::test::ReplyObject(sim, json); }
    bool simOk(const std::string &json) { return velto::test::ProjectorSim::Ok(sim.Command(json)); }

    // Actions the simulator received, and those named action.
    QJsonArray requests() { return velto::test::ReceivedRequests(sim); }
    int count(const char *action, const QString &commandPrefix = QString())
    {
        int n = 0;
        for (const auto &r : requests()) {
            const QJsonObject o = r.toObject();
            if (o.value(QStringLiteral("action")).toString() != QLatin1String(action))
                continue;
            if (!commandPrefix.isEmpty()) {
                bool match = false;
                for (const auto &a : o.value(QStringLiteral("args")).toArray())
                    if (a.toArray().at(1).toString().startsWith(commandPrefix))
                        match = true;
                if (!match)
                    continue;
            }
            ++n;
        }
        return n;
    }
    // The value of argument name of the newest action named action.
    QString lastArg(const char *action, const char *name)
    {
        const QJsonArray all = requests();
        for (auto it = all.end(); it != all.begin();) {
            const QJsonObject o = (--it)->toObject();
            if (o.value(QStringLiteral("action")).toString() != QLatin1String(action))
                continue;
            for (const auto &a : o.value(QStringLiteral("args")).toArray())
                if (a.toArray().at(0).toString() == QLatin1String(name))
                    return a.toArray().at(1).toString();
        }
        return QString();
    }
    // Files the simulator fetched after SetAVTransportURI, finished ones.
    QJsonArray fetches() { return velto::test::FinishedFetches(sim); }
    int fetchCount() { return int(fetches().size()); }
    QString lastFetchMd5() { return velto::test::NewestFetchDigest(sim); }

    // A VRO notice from the projector, as its LastChange event carries it.
    bool notice(const std::string &text)
    {
        const std::string json = R"({"op": "lastchange", "service": "ConnectionManager", "instances": [[0, )"
                                 R"({"X_ARG_TYPE_CommonInfo": )" +
                                 velto::test::ProjectorSim::Quote(text) + "}]]}";
        return simReply(json).value(QStringLiteral("sent")).toInt() >= 1;
    }
    bool subscribed()
    {
        return QTest::qWaitFor(
            [&] {
                return simReply(R"({"op": "subscriptions"})")
                    .value(QStringLiteral("active"))
                    .toArray()
                    .contains(QStringLiteral("ConnectionManager"));
            },
            kWaitMs);
    }
    // A moderator rules the projector and answers VRO_PUSH_ALLOWED with
    // answer ("VRO_PUSH_ALLOWED;mode;screen").
    void withModerator(const std::string &answer)
    {
        ASSERT_TRUE(simOk(R"({"op": "reply", "command": "VRO_PUSH_ALLOWED", "result": ")" + answer + "\"}"));
        ASSERT_TRUE(simOk(R"({"op": "configure", "moderator": "another-pc"})"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return facade->hasModerator(); }, kWaitMs));
    }
    // Back to a projector without scripts or a moderator.
    void plainProjector()
    {
        for (const char *action : {"Stop", "SetAVTransportURI", "Play", "GetPositionInfo"})
            ASSERT_TRUE(simOk(std::string(R"({"op": "clear", "action": ")") + action + "\"}"));
        ASSERT_TRUE(simOk(R"({"op": "no_fetch", "count": 0})"));
        ASSERT_TRUE(simOk(R"({"op": "reply", "command": "VRO_PUSH_ALLOWED", "result": null})"));
        ASSERT_TRUE(simOk(R"({"op": "configure", "moderator": null})"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !facade->hasModerator(); }, kWaitMs));
    }

    QTemporaryDir dir;
    QString fetched;
    velto::test::ProjectorSim sim;
    std::unique_ptr<AppModule> module;
    std::unique_ptr<CDMRDeviceManager> devices;
    DMRPlayerController *facade = nullptr;
};

} // namespace projtest
