// The web page projected to the simulated projector of the test LAN (host 2),
// with the page served on this host.

#include "appmodule.h"
#include "browser/browserview.h"
#include "dmrdevicemanager.h"
#include "dmrplayercontroller.h"
#include "mainbrowserview.h"
#include "ui_mainbrowserview.h"
#include "utilities.h"

#include "netns.h"
#include "pageserver.h"
#include "projectorsim.h"
#include "shelltestenv.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

const bool kInLan = velto::test::EnterTestLan(2);
constexpr int kWaitMs = 30000;

class WebSharingTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        shelltest::isolateFolders();
        const QString tmp = shelltest::scratch().path() + QStringLiteral("/tmp");
        QDir().mkpath(tmp);
        qputenv("TMPDIR", QFile::encodeName(tmp));
        shelltest::app();
    }

    void SetUp() override
    {
        ASSERT_TRUE(kInLan);
        ASSERT_TRUE(dir.isValid());
        fetched = dir.filePath(QStringLiteral("fetched"));
        ASSERT_TRUE(QDir().mkpath(fetched));
        const std::string udn = std::string(VELTO_DEVICE_UDN_FRAGMENT) + "-000000000002";
        ASSERT_TRUE(sim.Start(2, udn, {"--name", "Hall", "--fetch-dir", fetched.toStdString()},
                              dir.filePath(QStringLiteral("sim.log")).toStdString()));
        QDir(appDataFolder()).removeRecursively();
        module = std::make_unique<AppModule>();
        ASSERT_TRUE(module->init());
        module->setScreenIndex(0);
        module->setDisplayMode(0);
        facade = DMRPlayerController::instance();
        facade->setIntervals(300, 600);
        devices = std::make_unique<CDMRDeviceManager>();
        ASSERT_TRUE(module->startDmcAgent());
        const QString id = QString::fromStdString(udn);
        ASSERT_TRUE(QTest::qWaitFor([&] { return devices->device(id) != nullptr; }, kWaitMs));
        facade->bindRenderer(devices->device(id)->renderer());
        ASSERT_TRUE(facade->onDMRReady());
        server = std::make_unique<velto::test::PageServer>(QHostAddress(localIPv4Addresses().value(0)));
        server->setPage("/red", "<html><body style='margin:0;background:#ff0000'>red</body></html>");
        page = std::make_unique<MainBrowserView>(nullptr);
        page->resize(800, 500);
        QObject::connect(page.get(), &MainBrowserView::projectBtnclicked, page.get(),
                         &MainBrowserView::onStartorStopShare);
        page->show();
        QSignalSpy done(page->browserView(), &browser::BrowserView::documentComplete);
        page->onNavigate(server->url(QStringLiteral("/red")));
        ASSERT_TRUE(QTest::qWaitFor([&] { return page->browserView()->url().path() == "/red" && !done.isEmpty(); },
                                    kWaitMs));
    }

    void TearDown() override
    {
        page.reset();
        if (facade && facade->boundRenderer())
            facade->unbindRenderer(facade->boundRenderer(), false);
        devices.reset();
        module.reset();
        sim.Stop();
    }

    int fetchCount()
    {
        const QJsonObject reply =
            QJsonDocument::fromJson(QByteArray::fromStdString(sim.Command(R"({"op": "fetches"})"))).object();
        int done = 0;
        for (const auto &f : reply.value(QStringLiteral("fetches")).toArray())
            if (!f.toObject().value(QStringLiteral("done")).isNull())
                ++done;
        return done;
    }

    QTemporaryDir dir;
    QString fetched;
    velto::test::ProjectorSim sim;
    std::unique_ptr<AppModule> module;
    DMRPlayerController *facade = nullptr;
    std::unique_ptr<CDMRDeviceManager> devices;
    std::unique_ptr<velto::test::PageServer> server;
    std::unique_ptr<MainBrowserView> page;
};

TEST_F(WebSharingTest, FirstSnapshotAfterTheWaitAndAnUnchangedPageOnce)
{
    page->onStartorStopShare();
    ASSERT_TRUE(page->isSharing());
    EXPECT_EQ(fetchCount(), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return fetchCount() == 1; }, kWaitMs));
    ASSERT_EQ(page->captureFiles().size(), 1);
    EXPECT_EQ(fileMd5Hex(page->captureFiles().first()), page->lastPushedMd5());
    // A second cycle over the same pixels writes a file but sends nothing.
    page->onDisplayChange();
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->captureFiles().size() == 2; }, kWaitMs));
    QTest::qWait(500);
    EXPECT_EQ(fetchCount(), 1);
}

TEST_F(WebSharingTest, AnUnwritableCaptureFolderPushesNothing)
{
    // Regression: a capture that was never written must not be sent.
    const QString folder = page->captureFolder();
    ASSERT_TRUE(QDir(folder).removeRecursively());
    QFile blocker(folder.chopped(1));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    page->onStartorStopShare();
    ASSERT_TRUE(page->isSharing());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !page->shareTimerRunning(); }, kWaitMs));
    EXPECT_TRUE(page->captureFiles().isEmpty());
    EXPECT_TRUE(page->lastPushedMd5().isEmpty());
    EXPECT_EQ(fetchCount(), 0);
    QFile::remove(folder.chopped(1));
}

}  // namespace
