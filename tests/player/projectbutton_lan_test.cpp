// The main window as the program builds it, under Xvfb in the test LAN, with
// a simulated projector bound through the projector panel by a click: the
// Project button follows the projector's display mode (its answer at binding,
// then its notice) for what the player page opens from the library page.
// Photos can always be projected; video only while the projector shows one
// picture.
//
// Hosts: 1 this program, 2 the simulated projector.
#include "appmodule.h"
#include "basedevicemanager.h"
#include "basemediaitem.h"
#include "deviceitem.h"
#include "dmrplayercontroller.h"
#include "mainpageview.h"
#include "mainplayerview.h"
#include "mainwindowview.h"
#include "mediagridview.h"
#include "setting.h"
#include "ui_mainpageview.h"
#include "ui_mainplayerview.h"
#include "uistringtable.h"

#include "netns.h"
#include "projectorsim.h"
#include "projectorsimreplies.h"
#include "shelltestenv.h"
#include "windowlan.h"

#include <gtest/gtest.h>

#include <QFileDialog>
#include <QJsonArray>
#include <QJsonObject>
#include <QLineEdit>
#include <QPainter>
#include <QProcess>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cstdio>
#include <functional>

using velto::test::ProjectorSim;

namespace
{

using namespace windowlan;

const bool kInLan = velto::test::EnterTestLan(2);
constexpr int kWaitMs = 30000;

TEST(PlayerProjectButtonLan, FollowsTheBoundProjectorsDisplayMode)
{
    ASSERT_TRUE(kInLan);
    shelltest::enterProgram();

    QTemporaryDir dir;
    const QString photo = dir.filePath(QStringLiteral("Harbour.jpg"));
    const QString video = dir.filePath(QStringLiteral("Clip.mp4"));
    QImage picture(1200, 800, QImage::Format_RGB32);
    picture.fill(QColor(70, 120, 190));
    ASSERT_TRUE(picture.save(photo));
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 {QStringLiteral("-loglevel"), QStringLiteral("error"), QStringLiteral("-y"),
                  QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                  QStringLiteral("testsrc=size=320x240:rate=25:duration=20"), QStringLiteral("-c:v"),
                  QStringLiteral("libx264"), QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p"), video});
    ASSERT_TRUE(ffmpeg.waitForFinished(120000) && ffmpeg.exitCode() == 0);

    ProjectorSim sim;
    ASSERT_TRUE(
        sim.Start(2, Udn(2), {"--name", "Hall"}, dir.filePath(QStringLiteral("sim.log")).toStdString()));
    // The projector shows four pictures at once: its answer at binding says so.
    ASSERT_TRUE(ProjectorSim::Ok(sim.Command(R"({"op": "configure", "display_mode": 1})")));

    AppModule module;
    ASSERT_TRUE(module.init());
    MainWindowView window; // starts the agent
    window.move(0, 0);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    auto *library = qobject_cast<MainPageView *>(window.libraryPage());
    MainPlayerView *player = window.playerView();
    ASSERT_TRUE(library && player);
    QPushButton *project = window.findChild<QPushButton *>(QStringLiteral("projectBtn"));
    ASSERT_NE(project, nullptr);

    // Bind the projector with a click on its row in the panel.
    DMRPlayerController *facade = DMRPlayerController::instance();
    Setting *panel = window.settingDialog();
    ASSERT_NE(panel, nullptr);
    QSignalSpy mode(facade, &DMRPlayerController::sigGetDisplayModeRet);
    ASSERT_TRUE(clickProjectorRow(panel, Udn(2), kWaitMs));
    ASSERT_TRUE(QTest::qWaitFor([&] { return facade->onDMRReady() && mode.count() >= 1; }, kWaitMs));
    panel->hide();
    ASSERT_TRUE(QTest::qWaitFor([&] { return facade->onGetDisplayMode() == 1; }, kWaitMs));

    // Import the two files through the library page's dialog.
    shelltest::onceModal<QFileDialog>([&](QFileDialog *dialog) {
        dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"))
            ->setText(QStringLiteral("\"%1\" \"%2\"").arg(photo, video));
        static_cast<QDialog *>(dialog)->accept();
    });
    library->form()->importBtn->click();
    MediaGridView *all = library->gridView(0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return all->count() == 2; }, kWaitMs)) << all->count();

    // Opens a file by a double click on the library page; what the Project
    // button shows on the player page.
    auto projectableAfterOpening = [&](const QString &path) {
        window.stackedWidget()->setCurrentWidget(library);
        QCoreApplication::processEvents();
        BaseMediaItem *item = itemOf(all, path);
        EXPECT_NE(item, nullptr) << path.toStdString();
        if (!item)
            return false;
        QTest::mouseDClick(all, Qt::LeftButton, Qt::NoModifier, item->rect().center());
        EXPECT_TRUE(
            QTest::qWaitFor([&] { return window.stackedWidget()->currentWidget() == player; }, kWaitMs));
        QCoreApplication::processEvents();
        const bool enabled = project->isEnabled();
        player->form()->backBtn->click();
        return enabled;
    };

    // A split mode: video cannot go, photos can.
    EXPECT_FALSE(projectableAfterOpening(video));
    EXPECT_TRUE(projectableAfterOpening(photo));

    // The projector goes back to one picture and says so: both can go.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return velto::test::ReplyObject(sim, R"({"op": "subscriptions"})")
                .value(QStringLiteral("active"))
                .toArray()
                .contains(QStringLiteral("ConnectionManager"));
        },
        kWaitMs));
    const std::string sent = sim.Command(
        R"({"op": "lastchange", "service": "ConnectionManager", "instances": [[0, {"X_ARG_TYPE_CommonInfo": "VRO_DISPLAY_CHANGED;;0"}]]})");
    ASSERT_NE(sent.find(R"("sent": 1)"), std::string::npos) << sent;
    ASSERT_TRUE(QTest::qWaitFor([&] { return facade->onGetDisplayMode() == 0; }, kWaitMs));
    EXPECT_TRUE(projectableAfterOpening(video));
    EXPECT_TRUE(projectableAfterOpening(photo));

    facade->unbindRenderer(facade->boundRenderer(), false);
    sim.Stop();
    releaseStringTable();
}

} // namespace
