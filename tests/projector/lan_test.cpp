// Projector control in the test LAN: the agent started by the hub finds
// gmediarender and the simulated projectors, lists only the maker's ones,
// restarts the stack when its address goes, and the facade binds, switches
// and speaks the vendor protocol with the simulator over real SOAP and GENA.
//
// Hosts: 1 this program, 2 gmediarender with the maker's fragment in its UDN,
// 3 and 4 simulated projectors, 5 gmediarender with the fragment in upper case.
#include "appmodule.h"
#include "dmcagentimpl.h"
#include "dmrcontroller.h"
#include "dmrdevicemanager.h"
#include "dmrplayercontroller.h"
#include "mediainfo.h"
#include "stackcall.h"
#include "utilities.h"

#include "gmediarenderpeer.h"
#include "netns.h"
#include "projectorsim.h"
#include "shelltestenv.h"
#include "waitfor.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>

using velto::test::GmediarenderPeer;
using velto::test::ProjectorSim;

namespace
{

const bool kInLan = velto::test::EnterTestLan(5);
// How long a lost projector is waited for here before the pages hear of it.
constexpr int kReconnectWaitMs = 500;

std::string Udn(int n, bool upper = false)
{
    std::string fragment = VELTO_DEVICE_UDN_FRAGMENT;
    if (upper)
        for (char &c : fragment)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    char tail[16];
    std::snprintf(tail, sizeof tail, "-%012d", n);
    return fragment + tail;
}

bool Shell(const std::string &command)
{
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

QJsonObject Json(const std::string &line)
{
    return QJsonDocument::fromJson(QByteArray::fromStdString(line)).object();
}

// The vendor command texts a simulator received, in order.
QStringList VroTexts(ProjectorSim &sim)
{
    QStringList out;
    for (const QJsonValue &v :
         Json(sim.Command(R"({"op": "requests"})")).value(QStringLiteral("requests")).toArray()) {
        const QJsonObject r = v.toObject();
        if (r.value(QStringLiteral("action")).toString() != QLatin1String("X_VroCommand"))
            continue;
        for (const QJsonValue &a : r.value(QStringLiteral("args")).toArray())
            if (a.toArray().at(0).toString() == QLatin1String("CommandParam"))
                out << a.toArray().at(1).toString();
    }
    return out;
}

// Requests of one AVTransport action: their InstanceID and first further argument.
QList<QPair<QString, QString>> Actions(ProjectorSim &sim, const QString &action)
{
    QList<QPair<QString, QString>> out;
    for (const QJsonValue &v :
         Json(sim.Command(R"({"op": "requests"})")).value(QStringLiteral("requests")).toArray()) {
        const QJsonObject r = v.toObject();
        if (r.value(QStringLiteral("action")).toString() != action)
            continue;
        const QJsonArray args = r.value(QStringLiteral("args")).toArray();
        out << qMakePair(args.at(0).toArray().at(1).toString(),
                         args.size() > 1 ? args.at(1).toArray().at(1).toString() : QString());
    }
    return out;
}

int CountStarting(const QStringList &texts, const QString &prefix)
{
    int n = 0;
    for (const QString &t : texts)
        n += t.startsWith(prefix) ? 1 : 0;
    return n;
}

std::string Reply(const std::string &command, const std::string &result)
{
    return R"({"op": "reply", "command": )" + ProjectorSim::Quote(command) + R"(, "result": )" +
           ProjectorSim::Quote(result) + "}";
}

// The stack subscribes to the projector's ConnectionManager alone, so that is
// where notices reach it.
std::string Notice(const std::string &text)
{
    return R"({"op": "lastchange", "service": "ConnectionManager", "instances": [[0, {"X_ARG_TYPE_CommonInfo": )" +
           ProjectorSim::Quote(text) + "}]]}";
}

class LanTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { shelltest::app(); }

    void SetUp() override
    {
        ASSERT_TRUE(kInLan);
        QDir(appDataFolder()).removeRecursively();
        hub = std::make_unique<AppModule>();
        ASSERT_TRUE(hub->init());
        agent = hub->dmcAgent();
        facade = DMRPlayerController::instance();
        facade->setIntervals(5000, 600);
        // A lost projector is reported once the wait for its return is over;
        // these cases keep that wait short.
        facade->setReconnectWaits(kReconnectWaitMs, 100);
        dir = std::filesystem::temp_directory_path() / ("velto-projector-lan-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
    }
    void TearDown() override
    {
        if (facade->boundRenderer())
            facade->unbindRenderer(facade->boundRenderer(), false);
        devices.reset();
        hub.reset();
        simA.Stop();
        simB.Stop();
        if (!HasFailure())
            std::filesystem::remove_all(dir);
        else
            std::cout << "kept for inspection: " << dir << "\n";
    }

    void StartAgent()
    {
        devices = std::make_unique<CDMRDeviceManager>();
        // The projector panel's part: a lost projector unbinds the facade.
        QObject::connect(agent, &DMCAgent::deviceRemoved, facade, &DMRPlayerController::onDMRRemoved,
                         Qt::DirectConnection);
        ASSERT_TRUE(hub->startDmcAgent());
    }
    bool StartSim(ProjectorSim &sim, int host, const std::string &udn, const std::string &name)
    {
        return sim.Start(host, udn, {"--name", name},
                         (dir / ("sim" + std::to_string(host) + ".log")).string());
    }
    YRGUPNP_MediaRenderDesc *WaitListed(const std::string &udn, int ms = 15000)
    {
        (void)QTest::qWaitFor([&] { return devices->device(QString::fromStdString(udn)) != nullptr; }, ms);
        CDMRDevice *device = devices->device(QString::fromStdString(udn));
        return device ? device->renderer() : nullptr;
    }

    std::unique_ptr<AppModule> hub;
    DMCAgentImpl *agent = nullptr;
    DMRPlayerController *facade = nullptr;
    std::unique_ptr<CDMRDeviceManager> devices;
    ProjectorSim simA, simB;
    std::filesystem::path dir;
};

TEST_F(LanTest, DiscoveryListsTheMakersRenderersAndTearsDown)
{
    GmediarenderPeer maker, other;
    ASSERT_TRUE(maker.Start(2, Udn(2), "Maker renderer", (dir / "gmr2.log").string()));
    ASSERT_TRUE(other.Start(5, Udn(5, true), "Upper-case renderer", (dir / "gmr5.log").string()));
    ASSERT_TRUE(StartSim(simA, 3, Udn(3), "Hall"));
    StartAgent();
    QSignalSpy added(devices.get(), &CBaseDeviceManager::deviceAdded);
    ASSERT_NE(WaitListed(Udn(2)), nullptr) << "gmediarender with the fragment";
    ASSERT_NE(WaitListed(Udn(3)), nullptr) << "the simulated projector";
    EXPECT_EQ(devices->device(QString::fromStdString(Udn(2)))->name(), QStringLiteral("Maker renderer"));
    EXPECT_EQ(devices->device(QString::fromStdString(Udn(3)))->address(), QStringLiteral("10.77.0.3"));

    // The file server came on in the renderers' subnet.
    EXPECT_EQ(agent->localAddress(), QStringLiteral("10.77.0.1"));
    const std::string file = (dir / "shared.wav").string();
    std::ofstream(file) << "RIFF";
    char url[512] = {};
    ASSERT_EQ(callStack(agent->component(), &UpnpFuncTable::DOZUZA_MSLocalPath2Url, file.c_str(), url,
                        uint64_t(sizeof url)),
              0);
    EXPECT_EQ(std::string(url).rfind("http://10.77.0.1:", 0), 0u) << url;

    // Each newly accepted renderer is told that this PC is not showing on it.
    const QString quit = QStringLiteral("VRO_DMC_QUIT;") + hub->uuid();
    EXPECT_TRUE(QTest::qWaitFor([&] { return VroTexts(simA).contains(quit); }, 15000))
        << VroTexts(simA).join(' ').toStdString();

    // Another round of discovery finds nothing new: the upper-case UDN stays out.
    QTest::qWait(1500);
    EXPECT_EQ(agent->rendererCopy(QByteArray::fromStdString(Udn(5, true))), nullptr);
    EXPECT_EQ(devices->device(QString::fromStdString(Udn(5, true))), nullptr);
    EXPECT_EQ(added.count(), 2);

    // A projector that leaves is withdrawn on the GUI thread, its copy still
    // readable while the receivers run.
    QThread *removedOn = nullptr;
    QString removedName;
    QObject probe; // the connection ends with this test's locals
    QObject::connect(
        agent, &DMCAgent::deviceRemoved, &probe,
        [&](YRGUPNP_MediaRenderDesc *r) {
            removedOn = QThread::currentThread();
            removedName = QString::fromUtf8(r->szFriendlyName);
        },
        Qt::DirectConnection);
    ASSERT_TRUE(ProjectorSim::Ok(simA.Command(R"({"op": "byebye"})")));
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return devices->device(QString::fromStdString(Udn(3))) == nullptr; }, 10000));
    EXPECT_EQ(removedOn, QCoreApplication::instance()->thread());
    EXPECT_EQ(removedName, QStringLiteral("Hall"));

    // Teardown with a renderer listed: every copy reported removed, nothing left.
    QSignalSpy removed(agent, &DMCAgent::deviceRemoved);
    agent->unInitialize();
    EXPECT_EQ(removed.count(), 1);
    EXPECT_EQ(devices->count(), 0);
    EXPECT_FALSE(agent->isUp());
    EXPECT_TRUE(agent->rendererUdns().isEmpty());
}

TEST_F(LanTest, LosingTheWorkingAddressRestartsOnce)
{
    ASSERT_TRUE(StartSim(simA, 3, Udn(3), "Hall"));
    // Connected before the facade's handler, so it runs first.
    QList<int> controllersAtRemoval;
    QObject probe; // the connection ends with this test's locals
    QObject::connect(
        agent, &DMCAgent::deviceRemoved, &probe,
        [&](YRGUPNP_MediaRenderDesc *) { controllersAtRemoval << agent->controllerCount(); },
        Qt::DirectConnection);
    StartAgent();
    YRGUPNP_MediaRenderDesc *a = WaitListed(Udn(3));
    ASSERT_NE(a, nullptr);
    const int oldId = devices->device(QString::fromStdString(Udn(3)))->id();
    facade->bindRenderer(a);
    ASSERT_EQ(agent->controllerCount(), 1);
    QSignalSpy broken(agent, &DMCAgent::wifiBroken);
    QSignalSpy lost(facade, &DMRPlayerController::sigCurDMRLost);

    ASSERT_TRUE(Shell("ip addr del 10.77.0.1/24 dev br0"));
    hub->checkNetworkState();
    EXPECT_EQ(broken.count(), 1);
    // Receivers heard of the removal while the controller still existed; the
    // facade let go in its handler.
    ASSERT_EQ(controllersAtRemoval.size(), 1);
    EXPECT_EQ(controllersAtRemoval.first(), 1);
    EXPECT_EQ(agent->controllerCount(), 0);
    // Waited for first, then lost.
    EXPECT_EQ(lost.count(), 0);
    EXPECT_TRUE(facade->onDMRReady());
    EXPECT_TRUE(QTest::qWaitFor([&] { return lost.count() == 1; }, 10 * kReconnectWaitMs));
    EXPECT_TRUE(lost.count() == 1 && lost.at(0).at(0).toBool());
    EXPECT_FALSE(facade->onDMRReady());
    EXPECT_EQ(devices->count(), 0);
    EXPECT_TRUE(agent->isUp());
    EXPECT_TRUE(agent->localAddress().isEmpty());

    // The address comes back: with no working address every change restarts,
    // and wifiBroken stays at one.
    ASSERT_TRUE(Shell("ip addr add 10.77.0.1/24 dev br0 && ip route replace 224.0.0.0/4 dev br0"));
    hub->checkNetworkState();
    EXPECT_EQ(broken.count(), 1);
    ASSERT_NE(WaitListed(Udn(3)), nullptr) << "rediscovered after the restart";
    EXPECT_GT(devices->device(QString::fromStdString(Udn(3)))->id(), oldId);
    EXPECT_EQ(agent->localAddress(), QStringLiteral("10.77.0.1"));
}

TEST_F(LanTest, AnotherAddressAppearingDoesNotRestart)
{
    ASSERT_TRUE(StartSim(simA, 3, Udn(3), "Hall"));
    StartAgent();
    ASSERT_NE(WaitListed(Udn(3)), nullptr);
    QSignalSpy broken(agent, &DMCAgent::wifiBroken);
    QSignalSpy removed(agent, &DMCAgent::deviceRemoved);
    ASSERT_TRUE(Shell("ip addr add 10.78.0.1/24 dev br0"));
    hub->checkNetworkState();
    ASSERT_TRUE(Shell("ip addr del 10.78.0.1/24 dev br0"));
    hub->checkNetworkState();
    QTest::qWait(200);
    EXPECT_EQ(broken.count(), 0);
    EXPECT_EQ(removed.count(), 0);
    EXPECT_NE(devices->device(QString::fromStdString(Udn(3))), nullptr);
}

// The stack reports a renderer; before the GUI thread has announced it, the
// stack restarts and frees the copy. The announcement must not carry the
// freed copy, nor leave a row that the rediscovery cannot replace.
TEST_F(LanTest, RestartWhileAnAdditionIsQueued)
{
    ASSERT_TRUE(StartSim(simA, 3, Udn(3), "Hall"));
    StartAgent();
    const QByteArray udn = QByteArray::fromStdString(Udn(3));
    // No event processing: the announcement stays queued.
    ASSERT_TRUE(velto::test::WaitFor([&] { return agent->rendererCopy(udn) != nullptr; }, 15000));
    agent->unInitialize();
    ASSERT_TRUE(hub->startDmcAgent());
    QSignalSpy added(devices.get(), &CBaseDeviceManager::deviceAdded);
    ASSERT_NE(WaitListed(Udn(3)), nullptr);
    QTest::qWait(300);
    // Every row holds the copy the agent lists now.
    CDMRDevice *device = devices->device(QString::fromLatin1(udn));
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(device->renderer(), agent->rendererCopy(udn));
    EXPECT_STREQ(device->renderer()->szFriendlyName, "Hall");
    EXPECT_EQ(devices->count(), 1);
}

TEST_F(LanTest, BindSwitchAndLoseProjectors)
{
    ASSERT_TRUE(StartSim(simA, 3, Udn(3), "Hall"));
    ASSERT_TRUE(StartSim(simB, 4, Udn(4), "Lab"));
    StartAgent();
    YRGUPNP_MediaRenderDesc *a = WaitListed(Udn(3));
    YRGUPNP_MediaRenderDesc *b = WaitListed(Udn(4));
    ASSERT_TRUE(a && b);
    const QString me = facade->onGetDMCUuid();
    facade->onChanageDmcName(QStringLiteral("Ann;Lee"));
    QSignalSpy lost(facade, &DMRPlayerController::sigCurDMRLost);
    QSignalSpy notify(facade, &DMRPlayerController::sigNotifyRet);

    facade->bindRenderer(a);
    EXPECT_TRUE(facade->onDMRReady());
    EXPECT_EQ(facade->rendererAddress(), QStringLiteral("10.77.0.3"));
    const QString hello = QStringLiteral("VRO_DMC_NOTIFY;%1;Ann!@!Lee;10.77.0.1").arg(me);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return VroTexts(simA).contains(QStringLiteral("VRO_GET_DISPLAY_MODE")); }, 15000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return VroTexts(simA).contains(hello); }, 15000))
        << VroTexts(simA).join(' ').toStdString();
    EXPECT_TRUE(QTest::qWaitFor([&] { return notify.count() >= 1; }, 15000));
    EXPECT_EQ(notify.at(0).at(0).toString(), QStringLiteral("NULL"));
    EXPECT_FALSE(facade->hasModerator());

    // Switching: A is told this PC left, A's controller goes, B gets the greeting.
    // The new controller may sit where the old one was: its request cookie
    // tells them apart.
    const int32_t first = facade->controller()->requestCookie();
    facade->bindRenderer(b);
    ASSERT_EQ(lost.count(), 1);
    EXPECT_FALSE(lost.at(0).at(0).toBool());
    ASSERT_NE(facade->controller(), nullptr);
    EXPECT_NE(facade->controller()->requestCookie(), first);
    EXPECT_EQ(agent->controllerCount(), 1);
    EXPECT_TRUE(QTest::qWaitFor([&] { return VroTexts(simA).contains(QStringLiteral("VRO_DMC_QUIT;") + me); },
                                15000));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return VroTexts(simB).contains(QStringLiteral("VRO_GET_DISPLAY_MODE")); }, 15000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return VroTexts(simB).contains(hello); }, 15000));

    // Selecting the bound projector again binds it anew: a new controller
    // greets it again, and it is neither lost nor told this PC left.
    const int32_t second = facade->controller()->requestCookie();
    const int greetings = CountStarting(VroTexts(simB), hello);
    const int quits = CountStarting(VroTexts(simB), QStringLiteral("VRO_DMC_QUIT;") + me);
    facade->bindRenderer(b);
    ASSERT_NE(facade->controller(), nullptr);
    EXPECT_NE(facade->controller()->requestCookie(), second);
    EXPECT_EQ(agent->controllerCount(), 1);
    EXPECT_EQ(lost.count(), 1);
    EXPECT_TRUE(QTest::qWaitFor([&] { return CountStarting(VroTexts(simB), hello) > greetings; }, 15000));
    EXPECT_EQ(CountStarting(VroTexts(simB), QStringLiteral("VRO_DMC_QUIT;") + me), quits);

    // B goes away: its controller goes, no quit is sent, the loss comes last.
    const int quitsToB = CountStarting(VroTexts(simB), QStringLiteral("VRO_DMC_QUIT;") + me);
    ASSERT_TRUE(ProjectorSim::Ok(simB.Command(R"({"op": "byebye"})")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return lost.count() == 2; }, 10000));
    EXPECT_TRUE(lost.at(1).at(0).toBool());
    EXPECT_FALSE(facade->onDMRReady());
    EXPECT_EQ(agent->controllerCount(), 0);
    QTest::qWait(200);
    EXPECT_EQ(CountStarting(VroTexts(simB), QStringLiteral("VRO_DMC_QUIT;") + me), quitsToB);
}

// Replies through X_VroCommand's CommandResult and notices through
// AVTransport's LastChange, each checked at the facade. "Nothing" rows are
// followed by a sentinel whose effect arrives after theirs.
TEST_F(LanTest, VendorRepliesAndNoticesReachTheFacade)
{
    ASSERT_TRUE(StartSim(simA, 3, Udn(3), "Hall"));
    ASSERT_TRUE(StartSim(simB, 4, Udn(4), "Lab"));
    StartAgent();
    YRGUPNP_MediaRenderDesc *a = WaitListed(Udn(3));
    YRGUPNP_MediaRenderDesc *b = WaitListed(Udn(4));
    ASSERT_TRUE(a && b);

    // The name answer counts without a bound projector, and only when it
    // names its sender.
    QSignalSpy names(agent, &DMCAgentImpl::sigDmrNameRet);
    agent->sendGetDmrName(a->szUDN);
    ASSERT_TRUE(QTest::qWaitFor([&] { return names.count() == 1; }, 15000));
    EXPECT_EQ(names.at(0).at(0).toStringList(),
              (QStringList{QStringLiteral("VRO_GET_DMR_NAME"), QString::fromStdString(Udn(3)),
                           QStringLiteral("Hall")}));
    ASSERT_TRUE(ProjectorSim::Ok(simB.Command(R"({"op": "configure", "name_udn": ")" + Udn(3) + R"("})")));
    agent->sendGetDmrName(b->szUDN);
    agent->sendGetDmrName(a->szUDN);
    ASSERT_TRUE(QTest::qWaitFor([&] { return names.count() == 2; }, 15000));
    QTest::qWait(300);
    EXPECT_EQ(names.count(), 2) << "a projector answering for another one";

    // Only the answers the rows ask for: no presence notice in between, and
    // no list-change notice of the greeting arriving late under load.
    ASSERT_TRUE(ProjectorSim::Ok(simA.Command(R"({"op": "configure", "notices": false})")));
    facade->setIntervals(600000, 600);
    facade->bindRenderer(a);
    QSignalSpy allowed(facade, &DMRPlayerController::sigShareAllowed);
    QSignalSpy moderator(facade, &DMRPlayerController::sigSetModeRatorRet);
    QSignalSpy notify(facade, &DMRPlayerController::sigNotifyRet);
    QSignalSpy list(facade, &DMRPlayerController::sigGetDMCListRet);
    QSignalSpy mode(facade, &DMRPlayerController::sigGetDisplayModeRet);
    QSignalSpy occupied(facade, &DMRPlayerController::sigDMCOccupied);
    QSignalSpy listChanged(facade, &DMRPlayerController::sigDMCListChanged);
    QSignalSpy display(facade, &DMRPlayerController::sigDisplayChanged);
    QSignalSpy presenter(facade, &DMRPlayerController::sigPresenterChanged);
    QSignalSpy error(facade, &DMRPlayerController::sigDmrErr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return mode.count() == 1 && notify.count() == 1; }, 15000));
    auto clearAll = [&] {
        for (QSignalSpy *s : {&allowed, &moderator, &notify, &list, &mode, &occupied, &listChanged, &display,
                              &presenter, &error})
            s->clear();
    };
    auto spied = [&] {
        int n = 0;
        for (QSignalSpy *s :
             {&allowed, &moderator, &notify, &list, &occupied, &listChanged, &display, &presenter, &error})
            n += static_cast<int>(s->count());
        return n;
    };

    struct ReplyRow {
        const char *command; // what the projector is asked
        const char *result;  // what it answers
        QSignalSpy *spy;     // null: nothing may happen
        QVariantList args;
    };
    const ReplyRow replies[] = {
        {"VRO_PUSH_ALLOWED", "VRO_PUSH_ALLOWED;1", nullptr, {}},
        {"VRO_PUSH_ALLOWED", "VRO_PUSH_ALLOWED;1;2", &allowed, {1, 2}},
        {"VRO_SET_MODERATOR", "VRO_SET_MODERATOR;1", nullptr, {}},
        {"VRO_SET_MODERATOR", "VRO_SET_MODERATOR;1;0", &moderator, {1, 0}},
        {"VRO_DMC_NOTIFY", "VRO_DMC_NOTIFY;NULL", &notify, {QStringLiteral("NULL")}},
        {"VRO_DMC_NOTIFY", "VRO_DMC_NOTIFY;", &notify, {QString()}},
        {"VRO_DMC_NOTIFY", "vro_dmc_notify;someone", nullptr, {}},
        {"VRO_GET_DMC_LIST",
         "VRO_GET_DMC_LIST;id1,Ann,0",
         &list,
         {QStringList{QStringLiteral("VRO_GET_DMC_LIST"), QStringLiteral("id1,Ann,0")}}},
        {"VRO_PUSH_ALLOWED", "VRO_DMC_OCCUPIED;x;id9", &occupied, {QStringLiteral("id9")}},
        {"VRO_PUSH_ALLOWED", "VRO_DMC_LIST_CHANGED;id1,Ann,0", nullptr, {}},
        {"VRO_PUSH_ALLOWED", "VRO_PUSH_ALLOWED;x;y", &allowed, {0, 0}},
    };
    for (const ReplyRow &row : replies) {
        SCOPED_TRACE(row.result);
        clearAll();
        ASSERT_TRUE(ProjectorSim::Ok(simA.Command(Reply(row.command, row.result))));
        const int asked = CountStarting(VroTexts(simA), QString::fromLatin1(row.command));
        const std::string command = row.command;
        if (command == "VRO_PUSH_ALLOWED")
            facade->requestPushAllowed();
        else if (command == "VRO_SET_MODERATOR")
            facade->setModerator(QStringLiteral("pw"));
        else if (command == "VRO_DMC_NOTIFY")
            facade->sendNotify();
        else
            facade->requestDmcList();
        // Sentinel: the display mode answer, asked after the row's answer came.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return CountStarting(VroTexts(simA), QString::fromLatin1(row.command)) > asked; }, 15000));
        facade->requestDisplayMode();
        ASSERT_TRUE(QTest::qWaitFor([&] { return mode.count() == 1; }, 15000));
        if (row.spy) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return row.spy->count() == 1; }, 15000));
            EXPECT_EQ(row.spy->at(0), row.args);
        }
        QTest::qWait(100);
        EXPECT_EQ(spied(), row.spy ? 1 : 0);
        ASSERT_TRUE(ProjectorSim::Ok(simA.Command(
            R"({"op": "reply", "command": )" + ProjectorSim::Quote(row.command) + R"(, "result": null})")));
    }

    struct NoticeRow {
        std::string text;
        QSignalSpy *spy;
        QVariantList args;
    };
    const NoticeRow notices[] = {
        {"VRO_DISPLAY_CHANGED;;1", &display, {1}},
        {"VRO_DISPLAY_CHANGED;;x", &display, {0}},
        {"VRO_DISPLAY_CHANGED;1", nullptr, {}},
        {"VRO_PRESENTER_CHANGED;id;1", &presenter, {1}},
        {"VRO_PROJECTOR_ERROR;lamp hot;42", &error, {QStringLiteral("lamp hot"), 42}},
        {"VRO_DMC_OCCUPIED;;id7", &occupied, {QStringLiteral("id7")}},
        {"VRO_DMC_LIST_CHANGED;id1,Ann,0",
         &listChanged,
         {QStringList{QStringLiteral("VRO_DMC_LIST_CHANGED"), QStringLiteral("id1,Ann,0")}}},
        {"VRO_DMC_NOTIFY;someone", nullptr, {}},
    };
    // The sentinel notice: a presenter change to 9.
    auto sentinel = [&](ProjectorSim &sim) {
        ASSERT_TRUE(ProjectorSim::Ok(sim.Command(Notice("VRO_PRESENTER_CHANGED;s;9"))));
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                for (const auto &args : presenter)
                    if (args.at(0).toInt() == 9)
                        return true;
                return false;
            },
            15000));
    };
    for (const NoticeRow &row : notices) {
        SCOPED_TRACE(row.text);
        clearAll();
        const std::string sent = simA.Command(Notice(row.text));
        ASSERT_NE(sent.find(R"("sent": 1)"), std::string::npos) << sent;
        if (row.spy) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return row.spy->count() >= 1; }, 15000));
            EXPECT_EQ(row.spy->at(0), row.args);
        }
        sentinel(simA);
        EXPECT_EQ(spied(), (row.spy ? 1 : 0) + 1);
    }
    // A LastChange without the vendor variable, and the name notice.
    clearAll();
    names.clear();
    ASSERT_TRUE(ProjectorSim::Ok(simA.Command(
        R"({"op": "lastchange", "service": "ConnectionManager", "instances": [[0, {"AVTransportURI": "http://x/"}]]})")));
    ASSERT_TRUE(ProjectorSim::Ok(simA.Command(Notice("VRO_GET_DMR_NAME;" + Udn(3) + ";Hall 2"))));
    sentinel(simA);
    EXPECT_EQ(spied(), 1);
    EXPECT_EQ(names.count(), 1);

    // Notices and replies of the projector that is not bound change nothing.
    clearAll();
    ASSERT_TRUE(ProjectorSim::Ok(simB.Command(Notice("VRO_DISPLAY_CHANGED;;1"))));
    ASSERT_TRUE(ProjectorSim::Ok(simB.Command(Notice("VRO_PROJECTOR_ERROR;lamp;1"))));
    ASSERT_TRUE(ProjectorSim::Ok(simB.Command(Reply("VRO_GET_DMR_NAME", "VRO_PUSH_ALLOWED;1;3"))));
    agent->sendGetDmrName(b->szUDN);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return CountStarting(VroTexts(simB), QStringLiteral("VRO_GET_DMR_NAME")) >= 2; }, 15000));
    sentinel(simA);
    QTest::qWait(200);
    EXPECT_EQ(spied(), 1); // the sentinel alone
}

TEST_F(LanTest, ModeratorRoleAndParticipantCommands)
{
    ASSERT_TRUE(StartSim(simA, 3, Udn(3), "Hall"));
    StartAgent();
    YRGUPNP_MediaRenderDesc *a = WaitListed(Udn(3));
    ASSERT_NE(a, nullptr);
    ASSERT_TRUE(ProjectorSim::Ok(simA.Command(R"({"op": "configure", "password": "se;cret"})")));
    facade->setIntervals(300, 600);
    const QString me = facade->onGetDMCUuid();
    QSignalSpy moderator(facade, &DMRPlayerController::sigSetModeRatorRet);
    QSignalSpy notify(facade, &DMRPlayerController::sigNotifyRet);
    QSignalSpy allowed(facade, &DMRPlayerController::sigShareAllowed);
    QSignalSpy display(facade, &DMRPlayerController::sigDisplayChanged);
    QSignalSpy listChanged(facade, &DMRPlayerController::sigDMCListChanged);
    facade->bindRenderer(a);
    ASSERT_TRUE(QTest::qWaitFor([&] { return notify.count() >= 1; }, 15000));

    // The moderator role: refused with the wrong password, granted with the
    // right one, which crosses the wire escaped.
    facade->setModerator(QStringLiteral("wrong"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return moderator.count() == 1; }, 15000));
    facade->setModerator(QStringLiteral("se;cret"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return moderator.count() == 2; }, 15000));
    EXPECT_EQ(moderator.at(0), (QVariantList{0, 0}));
    EXPECT_EQ(moderator.at(1), (QVariantList{1, 0}));
    EXPECT_TRUE(VroTexts(simA).contains(QStringLiteral("VRO_SET_MODERATOR;1;%1;se!@!cret").arg(me)));

    // The presence answer now names this PC: a moderator rules.
    notify.clear();
    ASSERT_TRUE(QTest::qWaitFor([&] { return notify.count() >= 1; }, 15000));
    EXPECT_EQ(notify.at(0).at(0).toString(), me);
    EXPECT_TRUE(facade->hasModerator());

    // Participant commands as the moderator.
    facade->setRendererDisplayMode(1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return display.count() == 1; }, 15000));
    EXPECT_EQ(display.at(0).at(0).toInt(), 1);
    facade->setParticipantScreen(me, 2);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            for (const auto &args : listChanged)
                for (const QString &field : args.at(0).toStringList())
                    if (field.startsWith(me + QLatin1Char(',')) && field.endsWith(QStringLiteral(",2")))
                        return true;
            return false;
        },
        15000));
    facade->clearScreens();
    facade->stopModerator();
    notify.clear();
    ASSERT_TRUE(QTest::qWaitFor([&] { return notify.count() >= 1; }, 15000));
    EXPECT_EQ(notify.last().at(0).toString(), QStringLiteral("NULL"));
    EXPECT_FALSE(facade->hasModerator());

    // Another PC rules: the push must be asked for first.
    ASSERT_TRUE(ProjectorSim::Ok(simA.Command(R"({"op": "configure", "moderator": "other-pc"})")));
    notify.clear();
    ASSERT_TRUE(QTest::qWaitFor([&] { return notify.count() >= 1; }, 15000));
    EXPECT_TRUE(facade->hasModerator());
    facade->requestPushAllowed();
    ASSERT_TRUE(QTest::qWaitFor([&] { return allowed.count() == 1; }, 15000));
    EXPECT_EQ(allowed.at(0), (QVariantList{0, 2}));
    ASSERT_TRUE(ProjectorSim::Ok(simA.Command(R"({"op": "configure", "push_allowed": 1})")));
    facade->requestPushAllowed();
    ASSERT_TRUE(QTest::qWaitFor([&] { return allowed.count() == 2; }, 15000));
    EXPECT_EQ(allowed.at(1), (QVariantList{1, 2}));

    // The flag keeps its value across unbinding, until the next answer.
    facade->unbindRenderer(a, false);
    EXPECT_TRUE(facade->hasModerator());
    const QJsonObject state = Json(simA.Command(R"({"op": "vro"})"));
    EXPECT_EQ(state.value(QStringLiteral("moderator")).toString(), QStringLiteral("other-pc"));
    // Unbinding because the projector was lost sends no quit: the PC is still listed.
    EXPECT_EQ(state.value(QStringLiteral("dmcs")).toArray().size(), 1);
    // The greeting of the binding is answered before the quit goes out, and
    // no periodic one follows: a greeting overtaking the quit lists the PC again.
    facade->setIntervals(600000, 600);
    notify.clear();
    facade->bindRenderer(a);
    ASSERT_TRUE(QTest::qWaitFor([&] { return notify.count() >= 1; }, 15000));
    facade->sendQuit();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return Json(simA.Command(R"({"op": "vro"})")).value(QStringLiteral("dmcs")).toArray().isEmpty();
        },
        15000));
    EXPECT_FALSE(facade->notifyTimerRunning());
}

TEST_F(LanTest, PushRoadAgainstTheSimulator)
{
    ASSERT_TRUE(StartSim(simA, 3, Udn(3), "Hall"));
    StartAgent();
    YRGUPNP_MediaRenderDesc *a = WaitListed(Udn(3));
    ASSERT_NE(a, nullptr);
    const std::string wav = (dir / "tone.wav").string();
    ASSERT_TRUE(Shell("sox -n -r 8000 -c 1 '" + wav + "' synth 2 sine 440"));
    LocalMediaInfo media(MusicMedia);
    media.m_path = QString::fromStdString(wav);
    hub->setScreenIndex(2);
    hub->setDisplayMode(1);
    hub->setPresenterMode(1);
    facade->bindRenderer(a);
    QSignalSpy started(facade, &DMRPlayerController::sigDMRStartPlay);
    QSignalSpy stopErr(facade, &DMRPlayerController::sigStopErr);
    QSignalSpy uriErr(facade, &DMRPlayerController::sigSetUriErr);
    QSignalSpy state(facade, &DMRPlayerController::sigDMRStateChanged);

    // Every request of the push goes to the instance of the screen position.
    ASSERT_TRUE(facade->open(&media, false, 0, 0));
    ASSERT_TRUE(QTest::qWaitFor([&] { return started.count() == 1; }, 10000));
    EXPECT_EQ(started.at(0), (QVariantList{true, false}));
    const auto stops = Actions(simA, QStringLiteral("Stop"));
    const auto sets = Actions(simA, QStringLiteral("SetAVTransportURI"));
    const auto plays = Actions(simA, QStringLiteral("Play"));
    ASSERT_EQ(sets.size(), 1);
    EXPECT_EQ(stops.first().first, QStringLiteral("2"));
    EXPECT_EQ(sets.first().first, QStringLiteral("2"));
    EXPECT_EQ(plays.first().first, QStringLiteral("2"));
    EXPECT_TRUE(sets.first().second.endsWith(QStringLiteral("&&screenMode=1&presenterMode=1")))
        << sets.first().second.toStdString();
    EXPECT_FALSE(facade->gestureEnabled()); // four-way display
    const QJsonObject instances =
        Json(simA.Command(R"({"op": "vro"})")).value(QStringLiteral("instances")).toObject();
    EXPECT_EQ(instances.value(QStringLiteral("2")).toObject().value(QStringLiteral("transport")).toString(),
              QStringLiteral("PLAYING"));

    // The projector refuses each step in turn.
    struct Row {
        const char *action;
        QSignalSpy *spy;
    };
    const Row rows[] = {{"Stop", &stopErr}, {"SetAVTransportURI", &uriErr}, {"Play", &started}};
    for (const Row &row : rows) {
        SCOPED_TRACE(row.action);
        started.clear();
        stopErr.clear();
        uriErr.clear();
        state.clear();
        ASSERT_TRUE(ProjectorSim::Ok(
            simA.Command(std::string(R"({"op": "fault", "action": ")") + row.action + R"(", "code": 701})")));
        facade->open(&media, false, 0, 0);
        ASSERT_TRUE(QTest::qWaitFor([&] { return row.spy->count() == 1; }, 10000));
        if (row.spy == &started) {
            EXPECT_EQ(started.at(0), (QVariantList{false, true}));
        }
        if (row.spy == &stopErr) {
            EXPECT_EQ(stopErr.at(0).at(0).toInt(), 701) << "the projector's own code, unchanged";
        }
        ASSERT_TRUE(ProjectorSim::Ok(
            simA.Command(std::string(R"({"op": "clear", "action": ")") + row.action + R"("})")));
    }

    // A file the stack cannot describe ends the push with its error.
    uriErr.clear();
    state.clear();
    LocalMediaInfo missing(DocumentMedia);
    missing.m_path = QString::fromStdString((dir / "notes.xyz").string());
    std::ofstream(missing.m_path.toStdString()) << "text";
    facade->open(&missing, false, 0, 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return uriErr.count() == 1; }, 10000));
    EXPECT_EQ(state.last().at(0).toInt(), 1);
}

// A projector that refuses a Stop while it holds nothing, refuses the first
// Plays while its state lags, or never answers a SetAVTransportURI: each push
// still reaches it, without error, and within seconds.
TEST_F(LanTest, AnUnreliableProjectorStillGetsThePush)
{
    ASSERT_TRUE(StartSim(simA, 3, Udn(3), "Hall"));
    StartAgent();
    YRGUPNP_MediaRenderDesc *a = WaitListed(Udn(3));
    ASSERT_NE(a, nullptr);
    const std::string wav = (dir / "tone.wav").string();
    ASSERT_TRUE(Shell("sox -n -r 8000 -c 1 '" + wav + "' synth 2 sine 440"));
    LocalMediaInfo media(MusicMedia);
    media.m_path = QString::fromStdString(wav);
    hub->setScreenIndex(0);
    facade->bindRenderer(a);
    QSignalSpy started(facade, &DMRPlayerController::sigDMRStartPlay);
    QSignalSpy stopErr(facade, &DMRPlayerController::sigStopErr);
    QSignalSpy uriErr(facade, &DMRPlayerController::sigSetUriErr);
    auto command = [&](const std::string &json) { ASSERT_TRUE(ProjectorSim::Ok(simA.Command(json))); };

    // Nothing to stop on a projector that holds no media yet.
    command(R"({"op": "fault", "action": "Stop", "code": 701})");
    ASSERT_TRUE(facade->open(&media, false, 0, 0));
    ASSERT_TRUE(QTest::qWaitFor([&] { return started.count() == 1; }, 20000));
    EXPECT_EQ(started.at(0), (QVariantList{true, false}));
    EXPECT_EQ(stopErr.count(), 0);
    EXPECT_EQ(Actions(simA, QStringLiteral("SetAVTransportURI")).size(), 1);
    command(R"({"op": "clear", "action": "Stop"})");

    // Two Plays refused, the third taken.
    command(R"({"op": "reset_log"})");
    started.clear();
    command(R"({"op": "fault", "action": "Play", "code": 701})");
    command(R"({"op": "times", "action": "Play", "count": 2})");
    ASSERT_TRUE(facade->open(&media, false, 0, 0));
    ASSERT_TRUE(QTest::qWaitFor([&] { return started.count() == 1; }, 20000));
    EXPECT_EQ(started.at(0), (QVariantList{true, false}));
    EXPECT_EQ(Actions(simA, QStringLiteral("Play")).size(), 3);

    // A SetAVTransportURI never answered: the next push goes out once the
    // bound has passed, not when the stack gives up minutes later.
    command(R"({"op": "reset_log"})");
    started.clear();
    command(R"({"op": "silence", "action": "SetAVTransportURI"})");
    command(R"({"op": "times", "action": "SetAVTransportURI", "count": 1})");
    ASSERT_TRUE(facade->open(&media, false, 0, 0));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return Actions(simA, QStringLiteral("SetAVTransportURI")).size() == 1; }, 20000));
    ASSERT_TRUE(facade->open(&media, false, 0, 0));
    ASSERT_TRUE(QTest::qWaitFor([&] { return started.count() == 1; }, 60000));
    EXPECT_EQ(started.at(0), (QVariantList{true, false}));
    EXPECT_EQ(Actions(simA, QStringLiteral("SetAVTransportURI")).size(), 2);
    EXPECT_EQ(uriErr.count(), 0);
    EXPECT_EQ(stopErr.count(), 0);
}

// A renderer the stack does not know refuses every action at once: the push
// must end with the Stop's error, not wait for a result that never comes.
TEST_F(LanTest, StopRefusedAtOnceEndsThePush)
{
    StartAgent();
    char udn[] = "not-a-known-renderer";
    YRGUPNP_MediaRenderDesc ghost{};
    ghost.szUDN = udn;
    facade->bindRenderer(&ghost);
    QSignalSpy stopErr(facade, &DMRPlayerController::sigStopErr);
    LocalMediaInfo media(MusicMedia);
    media.m_path = QStringLiteral("/nowhere.wav");
    facade->open(&media, false, 0, 0);
    ASSERT_EQ(stopErr.count(), 1);
    EXPECT_EQ(stopErr.at(0).at(0).toInt(), -10200);
    facade->open(&media, false, 0, 0);
    EXPECT_EQ(stopErr.count(), 2);
    facade->unbindRenderer(&ghost, false);
}

} // namespace
