// Two projectors on two subnets of the test LAN, as behind two network cards
// of the PC: each one bound in turn fetches the pushed photo from the
// program's address in its own subnet and plays it, and is told that address
// in the presence notices, whichever was found first; a projector found
// while another is bound changes nothing for the bound one; a peer of
// neither subnet is refused by the file server. The subnets are /16, as in
// schools and offices, and one row per shape of network (/16, /23 across its
// boundary, /24, two addresses of one /16 on one link) has a projector fetch
// from an address of ours that it reaches.
//
// Hosts: 1 this program (10.77.0.1/16 on br0, 10.78.0.1/16 on br1), 2 a
// simulated projector at 10.77.7.2, 3 a peer on the same link with an
// address of a third subnet, 4 a simulated projector at 10.78.7.4.
#include "appmodule.h"
#include "dmcagentimpl.h"
#include "dmrdevicemanager.h"
#include "dmrplayercontroller.h"
#include "mediainfo.h"
#include "utilities.h"

#include "filedigest.h"
#include "netns.h"
#include "projectorsim.h"
#include "projectorsimreplies.h"
#include "shelltestenv.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QJsonArray>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>
#include <QUrl>

#include <unistd.h>

#include <filesystem>
#include <memory>

using velto::test::ProjectorSim;
using velto::test::ProjectorUdn;
using velto::test::RunOnHost;
using velto::test::TestLanProgramAddress;

namespace
{

constexpr int kPrefix = 16;
const bool kInLan = velto::test::EnterTestLan(4, 4, kPrefix);

constexpr int kWaitMs = 30000;
constexpr int kOutsider = 3;
const std::string kOutsiderAddress = "10.79.0.3";

bool Shell(const std::string &command)
{
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

// The vendor command texts a simulator received, in order.
QStringList VroTexts(ProjectorSim &sim)
{
    QStringList out;
    for (const QJsonValue &v : velto::test::ReceivedRequests(sim)) {
        const QJsonObject r = v.toObject();
        if (r.value(QStringLiteral("action")).toString() != QLatin1String("X_VroCommand"))
            continue;
        for (const QJsonValue &a : r.value(QStringLiteral("args")).toArray())
            if (a.toArray().at(0).toString() == QLatin1String("CommandParam"))
                out << a.toArray().at(1).toString();
    }
    return out;
}

class SubnetsLanTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { shelltest::app(); }

    void SetUp() override
    {
        ASSERT_TRUE(kInLan);
        dir = std::filesystem::temp_directory_path() /
              ("velto-projector-subnets-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
        QDir(appDataFolder()).removeRecursively();
        hub = std::make_unique<AppModule>();
        ASSERT_TRUE(hub->init());
        hub->setScreenIndex(0);
        hub->setDisplayMode(0);
        facade = DMRPlayerController::instance();
        // Quick presence notices: each row sees one sent after its push.
        facade->setIntervals(300, 600);
    }
    void TearDown() override
    {
        if (facade && facade->boundRenderer())
            facade->unbindRenderer(facade->boundRenderer(), false);
        devices.reset();
        hub.reset();
        for (ProjectorSim &sim : sims)
            sim.Stop();
        if (HasFailure())
            std::cout << "kept for inspection: " << dir << "\n";
        else
            std::filesystem::remove_all(dir);
    }

    // Starts the simulator of a host and waits until the program lists it.
    YRGUPNP_MediaRenderDesc *StartListed(ProjectorSim &sim, int host, const char *name)
    {
        if (!sim.Start(host, ProjectorUdn(host), {"--name", name},
                       (dir / ("sim" + std::to_string(host) + ".log")).string()))
            return nullptr;
        const QString udn = QString::fromStdString(ProjectorUdn(host));
        (void)QTest::qWaitFor([&] { return devices->device(udn) != nullptr; }, kWaitMs);
        CDMRDevice *device = devices->device(udn);
        return device ? device->renderer() : nullptr;
    }

    // Pushes a photo to the bound projector on host; it must fetch it whole
    // from one of the reachable addresses of ours and show it, and the
    // presence notices sent since must name that same address.
    void PushAndWatchTheFetch(ProjectorSim &sim, int host, const QStringList &reachable, QString *uri)
    {
        ASSERT_TRUE(facade->onDMRReady());
        auto notices = [&] {
            QStringList out;
            for (const QString &t : VroTexts(sim))
                if (t.startsWith(QLatin1String("VRO_DMC_NOTIFY;")))
                    out << t;
            return out;
        };

        const std::string png = (dir / ("photo" + std::to_string(host) + ".png")).string();
        ASSERT_TRUE(Shell("ffmpeg -nostdin -y -f lavfi -i testsrc=size=160x120:duration=1 -frames:v 1 '" +
                          png + "'"));
        LocalMediaInfo photo(PhotoMedia);
        photo.m_path = QString::fromStdString(png);
        photo.m_width = 160;
        photo.m_height = 120;
        photo.m_size = static_cast<int64_t>(std::filesystem::file_size(png));
        QSignalSpy started(facade, &DMRPlayerController::sigDMRStartPlay);
        QSignalSpy uriErr(facade, &DMRPlayerController::sigSetUriErr);
        ASSERT_TRUE(facade->open(&photo, false, 0, 0));
        ASSERT_TRUE(QTest::qWaitFor([&] { return started.count() >= 1; }, kWaitMs));
        EXPECT_EQ(started.at(0), (QVariantList{true, false}));
        EXPECT_EQ(uriErr.count(), 0);

        // Fetched whole from an address the projector reaches, and shown.
        QJsonObject fetch;
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                const QJsonArray done = velto::test::FinishedFetches(sim);
                fetch = done.isEmpty() ? QJsonObject() : done.last().toObject();
                return !done.isEmpty();
            },
            kWaitMs));
        *uri = fetch.value(QStringLiteral("uri")).toString();
        const QString from = QUrl(*uri).host();
        EXPECT_TRUE(reachable.contains(from) && uri->startsWith(QStringLiteral("http://%1:25554/").arg(from)))
            << uri->toStdString();
        EXPECT_EQ(fetch.value(QStringLiteral("status")).toInt(), 200) << uri->toStdString();
        EXPECT_EQ(fetch.value(QStringLiteral("md5")).toString().toStdString(),
                  velto::test::Md5Of(photo.m_path).toStdString());
        // The presence notices sent since name the address it fetched from.
        const qsizetype before = notices().size();
        ASSERT_TRUE(QTest::qWaitFor([&] { return notices().size() > before; }, kWaitMs));
        EXPECT_TRUE(!from.isEmpty() && notices().last().endsWith(QLatin1Char(';') + from))
            << notices().last().toStdString();
        const QJsonObject shown = velto::test::ReplyObject(sim, R"({"op": "vro"})")
                                      .value(QStringLiteral("instances"))
                                      .toObject()
                                      .value(QStringLiteral("0"))
                                      .toObject();
        EXPECT_EQ(shown.value(QStringLiteral("uri")).toString(), *uri);
        EXPECT_EQ(shown.value(QStringLiteral("transport")).toString(), QStringLiteral("PLAYING"));
    }

    std::filesystem::path dir;
    std::unique_ptr<AppModule> hub;
    std::unique_ptr<CDMRDeviceManager> devices;
    DMRPlayerController *facade = nullptr;
    ProjectorSim sims[2];
};

TEST_F(SubnetsLanTest, EachProjectorFetchesFromItsOwnSubnet)
{
    devices = std::make_unique<CDMRDeviceManager>();
    ASSERT_TRUE(hub->startDmcAgent());
    // The projector in the second subnet is found second, while the first
    // one is bound.
    YRGUPNP_MediaRenderDesc *first = StartListed(sims[0], 2, "Hall");
    ASSERT_NE(first, nullptr);
    facade->bindRenderer(first);
    YRGUPNP_MediaRenderDesc *second = StartListed(sims[1], 4, "Lab");
    ASSERT_NE(second, nullptr);

    const struct {
        int host;
        ProjectorSim &sim;
        YRGUPNP_MediaRenderDesc *renderer;
    } turns[] = {{2, sims[0], first}, {4, sims[1], second}};
    QString urlNear;
    for (const auto &turn : turns) {
        SCOPED_TRACE(turn.host);
        const QString local = QString::fromStdString(TestLanProgramAddress(turn.host));
        facade->bindRenderer(turn.renderer);
        QString uri;
        PushAndWatchTheFetch(turn.sim, turn.host, {local}, &uri);
        if (HasFatalFailure())
            return;
        if (turn.host == 2)
            urlNear = uri;
    }

    // A peer beside the first projector, from an address of a subnet the
    // program has no address in, is refused what the projector was served.
    ASSERT_FALSE(urlNear.isEmpty());
    ASSERT_EQ(RunOnHost(kOutsider, {"ip", "addr", "add", kOutsiderAddress + "/24", "dev", "eth0"}), 0);
    ASSERT_EQ(RunOnHost(1, {"ip", "route", "add", "10.79.0.0/24", "dev", "br0"}), 0);
    std::string status;
    RunOnHost(kOutsider,
              {"curl", "-s", "--max-time", "10", "-o", "/dev/null", "-w", "%{http_code}", "--interface",
               kOutsiderAddress, urlNear.toStdString()},
              &status);
    EXPECT_EQ(status, "403");
}

// One shape of network: the subnets' prefix and, when set, a second address
// of the PC on the projector's link.
struct Shape {
    const char *name;
    int prefix;
    const char *secondAddress;
};

void PrintTo(const Shape &shape, std::ostream *out)
{
    *out << shape.name;
}

class NetworkShapes : public SubnetsLanTest, public ::testing::WithParamInterface<Shape>
{
protected:
    // Shaped before the program starts: it reads its addresses once.
    void SetUp() override
    {
        ASSERT_TRUE(kInLan);
        ASSERT_TRUE(velto::test::ReshapeTestLan(GetParam().prefix));
        if (GetParam().secondAddress) {
            ASSERT_EQ(
                RunOnHost(1, {"ip", "addr", "add",
                              std::string(GetParam().secondAddress) + "/" + std::to_string(GetParam().prefix),
                              "dev", "br0"}),
                0);
        }
        SubnetsLanTest::SetUp();
    }
    void TearDown() override
    {
        SubnetsLanTest::TearDown();
        EXPECT_TRUE(velto::test::ReshapeTestLan(kPrefix));
    }
};

TEST_P(NetworkShapes, TheProjectorFetchesFromAnAddressItReaches)
{
    const Shape &shape = GetParam();
    QStringList reachable = {QString::fromStdString(TestLanProgramAddress(2))};
    if (shape.secondAddress)
        reachable << QString::fromLatin1(shape.secondAddress);
    devices = std::make_unique<CDMRDeviceManager>();
    ASSERT_TRUE(hub->startDmcAgent());
    YRGUPNP_MediaRenderDesc *renderer = StartListed(sims[0], 2, "Hall");
    ASSERT_NE(renderer, nullptr);
    EXPECT_EQ(std::string(renderer->szIpAddr), velto::test::TestLanAddress(2));
    facade->bindRenderer(renderer);
    QString uri;
    PushAndWatchTheFetch(sims[0], 2, reachable, &uri);
}

INSTANTIATE_TEST_SUITE_P(Rows, NetworkShapes,
                         ::testing::Values(Shape{"Slash16TheProjectorInAnotherThirdNumber", 16, nullptr},
                                           Shape{"Slash23AcrossItsBoundary", 23, nullptr},
                                           Shape{"Slash24", 24, nullptr},
                                           Shape{"Slash16ThePcWithTwoAddressesOnOneLink", 16, "10.77.100.1"}),
                         [](const ::testing::TestParamInfo<Shape> &info) {
                             return std::string(info.param.name);
                         });

} // namespace
