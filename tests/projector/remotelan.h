// Shared set-up of the remote-control tests in the test LAN: the hub and its
// agent on host 1, the simulated projector on host 2, discovered and bound to
// the player facade once per test program, so that the control channel, the
// Remote dialog and the gesture client reach it at 10.77.0.2.
#pragma once

#include "appmodule.h"
#include "dmrdevicemanager.h"
#include "dmrplayercontroller.h"
#include "mediainfo.h"
#include "utilities.h"

#include "netns.h"
#include "projectorsim.h"
#include "shelltestenv.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include <unistd.h>

namespace remotelan
{

constexpr int kProjectorHost = 2;

inline std::string Udn()
{
    char tail[16];
    std::snprintf(tail, sizeof tail, "-%012d", kProjectorHost);
    return std::string(VELTO_DEVICE_UDN_FRAGMENT) + tail;
}

inline QJsonObject Json(const std::string &line)
{
    return QJsonDocument::fromJson(QByteArray::fromStdString(line)).object();
}

struct World {
    std::unique_ptr<AppModule> hub;
    std::unique_ptr<CDMRDeviceManager> devices;
    velto::test::ProjectorSim sim;
    DMRPlayerController *facade = nullptr;
    std::filesystem::path dir;
    std::string failure;

    // Starts the hub and the simulator; with bind, also the agent, and binds
    // the facade to the simulator (without, a main window starts the agent).
    // On failure says why.
    bool Start(const char *name, bool bind = true)
    {
        shelltest::app();
        dir = std::filesystem::temp_directory_path() / (std::string(name) + "-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
        QDir(appDataFolder()).removeRecursively();
        hub = std::make_unique<AppModule>();
        if (!hub->init())
            return Fail("hub init");
        facade = DMRPlayerController::instance();
        if (!sim.Start(kProjectorHost, Udn(), {"--name", "Remote projector"}, (dir / "sim.log").string()))
            return Fail("simulator did not start");
        if (!bind)
            return true;
        devices = std::make_unique<CDMRDeviceManager>();
        if (!hub->startDmcAgent())
            return Fail("agent did not start");
        const QString udn = QString::fromStdString(Udn());
        if (!QTest::qWaitFor([&] { return devices->device(udn) != nullptr; }, 30000))
            return Fail("simulator not discovered");
        facade->bindRenderer(devices->device(udn)->renderer());
        if (!facade->onDMRReady())
            return Fail("facade not bound");
        return true;
    }
    bool Fail(const std::string &why)
    {
        failure = why;
        return false;
    }
    void Stop()
    {
        if (facade && facade->boundRenderer())
            facade->unbindRenderer(facade->boundRenderer(), false);
        devices.reset();
        hub.reset();
        sim.Stop();
        if (!dir.empty())
            std::filesystem::remove_all(dir);
    }

    // Scripts the control and gesture ports; every call starts from the
    // defaults, so one test's script never leaks into the next.
    bool Script(const std::string &settings = "")
    {
        const std::string defaults =
            R"({"op": "remote", "challenge": false, "challenge_hex": null, )"
            R"("password": "projector", "mode": "normal", "bad_digest": "autherror", )"
            R"("split": 0, "split_challenge": 0, "split_ms": 100, "join": false, )"
            R"("data_len": 3, "drop": false, "ack": true, )"
            R"("state": {"input": 0, "volume": 20, "freeze": 0, "blank": 0, "power": 1}})";
        if (!velto::test::ProjectorSim::Ok(sim.Command(defaults)))
            return false;
        if (settings.empty())
            return true;
        std::string line = R"({"op": "remote", )" + settings + "}";
        for (char &c : line)
            if (c == '\n')
                c = ' ';
        return velto::test::ProjectorSim::Ok(sim.Command(line));
    }
    QJsonObject Log() { return Json(sim.Command(R"({"op": "remote_log"})")); }
    // The frames received so far (hex), in order, from connection `from` on.
    QStringList Frames(int fromConnection = 0)
    {
        QStringList out;
        for (const QJsonValue &v : Log().value(QStringLiteral("frames")).toArray()) {
            const QJsonObject f = v.toObject();
            if (f.value(QStringLiteral("connection")).toInt() >= fromConnection)
                out << f.value(QStringLiteral("frame")).toString();
        }
        return out;
    }
    int Connections() { return int(Log().value(QStringLiteral("connections")).toArray().size()); }
};

// A suite whose cases share one world, started once for the suite with no
// presence traffic in between, and a 32 x 32 photo to push. Each suite type
// has a world of its own.
template <typename Suite> class SharedWorldTest : public ::testing::Test
{
protected:
    static void StartWorld(bool inLan, const char *name)
    {
        lan = inLan;
        if (!inLan)
            return;
        world = new World;
        started = world->Start(name);
        if (started)
            world->facade->setIntervals(600000, 600);
    }
    static void TearDownTestSuite()
    {
        if (world)
            world->Stop();
        delete world;
        world = nullptr;
    }
    void SetUp() override
    {
        ASSERT_TRUE(lan);
        ASSERT_TRUE(started) << world->failure;
        picture = QString::fromStdString((world->dir / "slide.png").string());
        QImage(32, 32, QImage::Format_RGB32).save(picture);
    }

    std::unique_ptr<LocalMediaInfo> Photo() const
    {
        auto media = std::make_unique<LocalMediaInfo>(PhotoMedia);
        media->m_path = picture;
        media->m_width = media->m_height = 32;
        return media;
    }

    static inline World *world = nullptr;
    static inline bool started = false;
    static inline bool lan = false;
    QString picture;
};

} // namespace remotelan
