#pragma once
// A player page bound to the simulated projector of the test LAN (host 2):
// the page with the fake play-list views of playertestenv.h, the agent
// started on host 1, the facade bound to the simulator that discovery found,
// and the simulator's records (actions received, files fetched) as JSON.
// The including suite enters the test LAN itself (EnterTestLan(2)).

#include "appmodule.h"
#include "dmrdevicemanager.h"
#include "dmrplayercontroller.h"
#include "mainplayerview.h"
#include "ui_mainplayerview.h"
#include "utilities.h"

#include "playertestenv.h"
#include "windowlan.h"
#include "projectorsim.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cstdio>
#include <memory>
#include <string>

namespace projtest {

constexpr int kWaitMs = 30000;

using windowlan::Udn;

using playertest::BoxCloser;

class ProjectingFixture : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { playertest::setUp(); }

    // inLan: the suite's EnterTestLan result.
    void start(bool inLan)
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
        devices = std::make_unique<CDMRDeviceManager>();
        ASSERT_TRUE(module->startDmcAgent());
        const QString udn = QString::fromStdString(Udn(2));
        ASSERT_TRUE(QTest::qWaitFor([&] { return devices->device(udn) != nullptr; }, kWaitMs));
        facade->bindRenderer(devices->device(udn)->renderer());
        ASSERT_TRUE(facade->onDMRReady());
        page = std::make_unique<MainPlayerView>();
        page->resize(1035, 558);
        page->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(page.get()));
        ui = page->form();
        // The main window answers the page's request for a click on the
        // Project button with that click.
        QObject::connect(page.get(), &MainPlayerView::projectBtnclicked, page.get(),
                         &MainPlayerView::onStartorStopShare);
    }

    void TearDown() override
    {
        page.reset();
        items.clear();
        if (facade && facade->boundRenderer())
            facade->unbindRenderer(facade->boundRenderer(), false);
        devices.reset();
        module.reset();
        sim.Stop();
        AppActive = true;
    }

    QJsonObject simReply(const std::string &json)
    {
        return QJsonDocument::fromJson(QByteArray::fromStdString(sim.Command(json))).object();
    }
    bool simOk(const std::string &json) { return velto::test::ProjectorSim::Ok(sim.Command(json)); }

    // Actions the simulator received, and those named action.
    QJsonArray requests() { return simReply(R"({"op": "requests"})").value(QStringLiteral("requests")).toArray(); }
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
    QJsonArray fetches()
    {
        QJsonArray done;
        for (const auto &f : simReply(R"({"op": "fetches"})").value(QStringLiteral("fetches")).toArray())
            if (!f.toObject().value(QStringLiteral("done")).isNull())
                done.append(f);
        return done;
    }
    int fetchCount() { return int(fetches().size()); }
    QString lastFetchMd5()
    {
        const QJsonArray all = fetches();
        return all.isEmpty() ? QString() : all.last().toObject().value(QStringLiteral("md5")).toString();
    }

    // A VRO notice from the projector, as its LastChange event carries it.
    bool notice(const std::string &text)
    {
        const std::string json = R"({"op": "lastchange", "service": "ConnectionManager", "instances": [[0, )"
                                  R"({"X_ARG_TYPE_CommonInfo": )"
                                  + velto::test::ProjectorSim::Quote(text) + "}]]}";
        return simReply(json).value(QStringLiteral("sent")).toInt() >= 1;
    }
    bool subscribed()
    {
        return QTest::qWaitFor([&] {
            return simReply(R"({"op": "subscriptions"})")
                .value(QStringLiteral("active"))
                .toArray()
                .contains(QStringLiteral("ConnectionManager"));
        }, kWaitMs);
    }

    // A record of the library that lives as long as the test.
    LocalMediaInfo *add(int kind, const QString &path)
    {
        records.push_back(playertest::record(kind, path));
        return records.back().get();
    }
    // Opens record as the library page would hand it over.
    void open(LocalMediaInfo *record)
    {
        page->onMediaAdded(record);
        items.push_back(std::make_unique<LibraryItem>(record));
        page->onPlay(items.back().get());
    }

    QTemporaryDir dir;
    QString fetched;
    velto::test::ProjectorSim sim;
    std::unique_ptr<AppModule> module;
    std::unique_ptr<CDMRDeviceManager> devices;
    DMRPlayerController *facade = nullptr;
    std::unique_ptr<MainPlayerView> page;
    Ui::MainPlayerView *ui = nullptr;
    std::vector<std::unique_ptr<LibraryItem>> items;
    std::vector<std::unique_ptr<LocalMediaInfo>> records;
};

} // namespace projtest
