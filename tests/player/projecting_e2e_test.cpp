// The main window as the program builds it, under Xvfb in the test LAN,
// driven through its widgets: gmediarender bound in the projector panel, a
// photo, a video and a music file imported and double clicked on the library
// page, and the Project button pressed. The photo reaches the renderer as
// the newest capture, a PNG it fetches; the video and the music play there
// with rising positions, pause, stop once at their end, and play here again
// when Project goes off. The same run then against the simulated projector
// under a moderator, which records the digest of every file it fetches.
// Screenshots of the page while it projects go to artifacts/.
//
// Hosts: 1 this program, 2 gmediarender, 3 the simulated projector.
#include "appmodule.h"
#include "basedevicemanager.h"
#include "basemediaitem.h"
#include "capturewriter.h"
#include "deviceitem.h"
#include "dmrplayercontroller.h"
#include "mainpageview.h"
#include "mainplayerview.h"
#include "mainwindowview.h"
#include "mediagridview.h"
#include "previewhost.h"
#include "setting.h"
#include "ui_mainpageview.h"
#include "ui_mainplayerview.h"
#include "uistringtable.h"
#include "utilities.h"
#include "wmphost.h"

#include "docfixtures.h"
#include "gmediarenderpeer.h"
#include "netns.h"
#include "projectorsim.h"
#include "projectorsimreplies.h"
#include "shelltestenv.h"
#include "windowlan.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QFileDialog>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QProcess>
#include <QScopeGuard>
#include <QScreen>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>

#include <sys/inotify.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <map>

using velto::test::GmediarenderPeer;
using velto::test::ProjectorSim;

namespace
{

using namespace windowlan;

const bool kInLan = velto::test::EnterTestLan(3);
constexpr int kWaitMs = 30000;

TEST(PlayerProjectingEndToEnd, PhotoDocumentsVideoAndMusicOnGmediarenderAndASimulatedProjector)
{
    ASSERT_TRUE(kInLan);
    if (!run(QStringLiteral("gmediarender"), {QStringLiteral("--help")}))
        GTEST_SKIP() << "gmediarender is not installed";
    velto::test::DocFixtures docs;
    QString why;
    if (!velto::test::EnsureDocFixtures(&docs, &why))
        GTEST_SKIP() << why.toStdString();
    shelltest::enterProgram();

    QTemporaryDir dir;
    const QString photo = dir.filePath(QStringLiteral("Harbour.jpg"));
    const QString video = dir.filePath(QStringLiteral("Clip.mp4"));
    const QString music = dir.filePath(QStringLiteral("Tone.mp3"));
    {
        QImage picture(2400, 1500, QImage::Format_RGB32);
        QPainter p(&picture);
        QLinearGradient sky(0, 0, 2400, 1500);
        sky.setColorAt(0, QColor(70, 120, 190));
        sky.setColorAt(1, QColor(240, 210, 150));
        p.fillRect(picture.rect(), sky);
        p.fillRect(300, 900, 1800, 400, QColor(40, 70, 110));
        p.end();
        ASSERT_TRUE(picture.save(photo));
    }
    const QString ffmpeg = QStringLiteral("ffmpeg");
    ASSERT_TRUE(run(ffmpeg, {QStringLiteral("-loglevel"), QStringLiteral("error"), QStringLiteral("-y"),
                             QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                             QStringLiteral("testsrc=size=320x240:rate=25:duration=12"),
                             QStringLiteral("-c:v"), QStringLiteral("libx264"), QStringLiteral("-pix_fmt"),
                             QStringLiteral("yuv420p"), video}));
    ASSERT_TRUE(run(ffmpeg, {QStringLiteral("-loglevel"), QStringLiteral("error"), QStringLiteral("-y"),
                             QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                             QStringLiteral("sine=frequency=440:sample_rate=22050:duration=8"),
                             QStringLiteral("-c:a"), QStringLiteral("libmp3lame"), music}));

    GmediarenderPeer renderer;
    ASSERT_TRUE(renderer.Start(2, Udn(2), "Renderer",
                               dir.filePath(QStringLiteral("gmediarender.log")).toStdString()));
    // A red run shows what the renderer did, and whether it was still there.
    const auto rendererLog = qScopeGuard([&] {
        if (!::testing::Test::HasFailure())
            return;
        const std::string log = renderer.Log();
        std::cerr << "gmediarender " << (renderer.Running() ? "still runs" : "has ended")
                  << "; the end of its log:\n"
                  << log.substr(log.size() > 12000 ? log.size() - 12000 : 0) << '\n';
    });
    ProjectorSim sim;
    const QString fetched = dir.filePath(QStringLiteral("fetched"));
    ASSERT_TRUE(QDir().mkpath(fetched));
    ASSERT_TRUE(sim.Start(3, Udn(3), {"--name", "Hall", "--fetch-dir", fetched.toStdString()},
                          dir.filePath(QStringLiteral("sim.log")).toStdString()));
    auto simFetches = [&] { return velto::test::FinishedFetches(sim); };
    auto simCount = [&](const char *action) {
        int n = 0;
        for (const auto &r : velto::test::ReceivedRequests(sim))
            n += r.toObject().value(QStringLiteral("action")).toString() == QLatin1String(action);
        return n;
    };

    AppModule module;
    ASSERT_TRUE(module.init());
    module.setDisplayMode(0);
    module.setScreenIndex(0);
    MainWindowView window; // starts the agent
    window.move(0, 0);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    auto *library = qobject_cast<MainPageView *>(window.libraryPage());
    MainPlayerView *player = window.playerView();
    ASSERT_TRUE(library && player);
    Ui::MainPlayerView *ui = player->form();
    QPushButton *project = window.findChild<QPushButton *>(QStringLiteral("projectBtn"));
    ASSERT_NE(project, nullptr);
    DMRPlayerController *facade = DMRPlayerController::instance();
    facade->setIntervals(500, 600);
    const QString captures = tempFolderPath() + QStringLiteral("velto_temp_document/");
    FolderOpens opens(captures);

    shelltest::onceModal<QFileDialog>([&](QFileDialog *dialog) {
        dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"))
            ->setText(QStringLiteral("\"%1\" \"%2\" \"%3\" \"%4\" \"%5\"")
                          .arg(photo, video, music, docs.pdf, docs.pptx));
        static_cast<QDialog *>(dialog)->accept();
    });
    library->form()->importBtn->click();
    MediaGridView *all = library->gridView(0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return all->count() == 5; }, kWaitMs)) << all->count();

    // Binds a projector with a click on its row in the panel.
    Setting *panel = window.settingDialog();
    auto bind = [&](const std::string &udn) {
        ASSERT_TRUE(clickProjectorRow(panel, udn, kWaitMs));
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                return facade->onDMRReady() &&
                       facade->rendererAddress() ==
                           QString::fromStdString(velto::test::TestLanAddress(udn == Udn(2) ? 2 : 3));
            },
            kWaitMs));
        panel->hide();
    };
    auto open = [&](const QString &path) {
        window.stackedWidget()->setCurrentWidget(library);
        QCoreApplication::processEvents();
        BaseMediaItem *item = itemOf(all, path);
        ASSERT_NE(item, nullptr) << path.toStdString();
        QTest::mouseDClick(all, Qt::LeftButton, Qt::NoModifier, item->rect().center());
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return window.stackedWidget()->currentWidget() == player; }, kWaitMs));
    };
    const QString artifacts = QStringLiteral(VELTO_BINARY_DIR "/artifacts");
    QDir().mkpath(artifacts);
    auto shoot = [&](const char *name) {
        QTest::qWait(400);
        const QImage shot = window.screen()->grabWindow(window.winId()).toImage();
        EXPECT_TRUE(shot.save(artifacts + QStringLiteral("/projecting_%1.png").arg(QLatin1String(name))));
    };

    for (const bool simulated : {false, true}) {
        SCOPED_TRACE(simulated ? "simulated projector with a moderator" : "gmediarender");
        if (simulated) {
            // Another PC rules the projector and lets this one push.
            ASSERT_TRUE(ProjectorSim::Ok(
                sim.Command(R"({"op": "configure", "moderator": "another-pc", "push_allowed": 1})")));
        }
        bind(simulated ? Udn(3) : Udn(2));
        if (HasFatalFailure())
            return;
        if (simulated) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return facade->hasModerator(); }, kWaitMs));
        }

        // The photo, a PDF and a presentation: the newest capture is what
        // the projector fetches.
        for (const QString &path : {photo, docs.pdf, docs.pptx}) {
            SCOPED_TRACE(path.toStdString());
            const int fetchesBefore = simulated ? int(simFetches().size()) : 0;
            // A document is ready when the host says so: the page's focus
            // timer runs from that report.
            QSignalSpy ready(const_cast<QTimer *>(&player->docClickTimer()), &QTimer::timeout);
            open(path);
            if (HasFatalFailure())
                return;
            if (qobject_cast<PreviewHost *>(player->host())) {
                ASSERT_TRUE(QTest::qWaitFor([&] { return ready.count() >= 1; }, 120000));
            }
            ASSERT_TRUE(project->isEnabled());
            const QString previous = player->lastCaptureFile();
            project->click();
            ASSERT_TRUE(player->sharing());
            ASSERT_TRUE(QTest::qWaitFor(
                [&] { return !player->lastPushedMd5().isEmpty() && player->lastCaptureFile() != previous; },
                kWaitMs));
            const QString newest = player->captureFiles().last();
            EXPECT_EQ(player->lastCaptureFile(), newest);
            EXPECT_TRUE(run(QStringLiteral("pngcheck"), {QStringLiteral("-q"), newest}));
            if (simulated) {
                ASSERT_TRUE(
                    QTest::qWaitFor([&] { return int(simFetches().size()) > fetchesBefore; }, kWaitMs));
                EXPECT_EQ(velto::test::NewestFetchDigest(sim), Md5Of(newest));
            } else {
                EXPECT_TRUE(QTest::qWaitFor([&] { return opens.opens(newest) >= 2; }, kWaitMs))
                    << "not fetched";
                // The file server's URL names the file by its path in hex,
                // then its suffix.
                const QByteArray named = newest.chopped(4).toUtf8().toHex() + ".png";
                EXPECT_TRUE(QTest::qWaitFor(
                    [&] { return renderer.Log().find(named.toStdString()) != std::string::npos; }, kWaitMs));
            }
            if (path == photo)
                shoot(simulated ? "photo_simulated" : "photo");
            else if (path == docs.pdf)
                shoot(simulated ? "document_simulated" : "document");
            project->click();
            EXPECT_FALSE(player->sharing());
            ui->backBtn->click();
        }

        // Video and music: fetched, playing there, paused, one stop at the
        // end, then playing here again.
        for (const QString &path : {video, music}) {
            SCOPED_TRACE(path.toStdString());
            const int fetchesBefore = simulated ? int(simFetches().size()) : 0;
            open(path);
            if (HasFatalFailure())
                return;
            ASSERT_TRUE(QTest::qWaitFor([&] { return player->localPosition() >= 1; }, kWaitMs));
            ASSERT_TRUE(project->isEnabled());
            QSignalSpy stops(player, &MainPlayerView::sigStop);
            // gmediarender's pipeline, on a loaded machine, now and then
            // fails a stream as it starts (a pad left unlinked) and then
            // answers every Play with "Playing failed", as its log says. The
            // page then tells the presenter and plays here again, as for any
            // projector that will not play, and the presenter presses
            // Project once more: a new push builds a new stream there.
            for (int presses = 1;; ++presses) {
                const size_t logBefore = renderer.Log().size();
                project->click();
                ASSERT_TRUE(player->sharing());
                EXPECT_EQ(player->host(), nullptr);
                ASSERT_NE(player->coverLabel(), nullptr);
                EXPECT_TRUE(player->coverLabel()->isVisible());
                ASSERT_TRUE(QTest::qWaitFor(
                    [&] { return player->rendererState() == 3 || !player->sharing(); }, kWaitMs));
                if (player->sharing())
                    break;
                ASSERT_FALSE(simulated) << "the simulated projector refused nothing";
                ASSERT_LT(presses, 3) << "gmediarender refused every push";
                ASSERT_NE(renderer.Log().find("Playing failed", logBefore), std::string::npos)
                    << "the page stopped sharing, yet the renderer refused no Play";
                std::cerr << "gmediarender refused push " << presses << "; Project is pressed again\n";
                QMessageBox *box = nullptr;
                ASSERT_TRUE(QTest::qWaitFor(
                    [&] { return (box = window.findChild<QMessageBox *>(QStringLiteral("playErrorBox"))); },
                    kWaitMs))
                    << "the presenter was not told";
                box->accept();
                ASSERT_TRUE(QTest::qWaitFor([&] { return player->host() != nullptr; }, kWaitMs));
                ASSERT_TRUE(project->isEnabled());
                stops.clear();
            }
            if (simulated) {
                ASSERT_TRUE(
                    QTest::qWaitFor([&] { return int(simFetches().size()) > fetchesBefore; }, kWaitMs));
                EXPECT_EQ(velto::test::NewestFetchDigest(sim), Md5Of(path));
                // The simulator's clock: 3 s, then 4 s.
                sim.Command(
                    R"({"op": "answer", "action": "GetPositionInfo", "out": {"RelTime": "00:00:03"}})");
                ASSERT_TRUE(QTest::qWaitFor([&] { return player->rendererPosition() == 3; }, kWaitMs));
                sim.Command(
                    R"({"op": "answer", "action": "GetPositionInfo", "out": {"RelTime": "00:00:04"}})");
                ASSERT_TRUE(QTest::qWaitFor([&] { return player->rendererPosition() == 4; }, kWaitMs));
            } else {
                ASSERT_TRUE(QTest::qWaitFor([&] { return player->rendererPosition() >= 1; }, kWaitMs));
                const int first = player->rendererPosition();
                ASSERT_TRUE(QTest::qWaitFor([&] { return player->rendererPosition() > first; }, kWaitMs));
            }
            if (path == video)
                shoot(simulated ? "video_simulated" : "video");
            // Pause, 500 ms after the click.
            const int pauses = simulated ? simCount("Pause") : 0;
            ui->playpauseBtn->click();
            EXPECT_FALSE(ui->playpauseBtn->isChecked());
            if (simulated)
                ASSERT_TRUE(QTest::qWaitFor([&] { return simCount("Pause") == pauses + 1; }, kWaitMs));
            else
                ASSERT_TRUE(QTest::qWaitFor([&] { return player->rendererState() == 2; }, kWaitMs));
            if (!simulated) {
                // Play on to the end: one stop.
                ui->playpauseBtn->click();
                ASSERT_TRUE(QTest::qWaitFor([&] { return player->rendererState() == 3; }, kWaitMs));
                ASSERT_TRUE(QTest::qWaitFor([&] { return stops.count() >= 1; }, kWaitMs));
                QTest::qWait(1500);
                EXPECT_EQ(stops.count(), 1);
                EXPECT_TRUE(player->sharing());
            }
            // Project off: playing here again.
            project->click();
            EXPECT_FALSE(player->sharing());
            EXPECT_NE(qobject_cast<WMPHost *>(player->host()), nullptr);
            EXPECT_TRUE(QTest::qWaitFor([&] { return ui->playpauseBtn->isChecked(); }, kWaitMs));
            const int here = player->localPosition();
            EXPECT_TRUE(QTest::qWaitFor([&] { return player->localPosition() > here; }, kWaitMs));
            ui->backBtn->click();
        }
    }

    facade->unbindRenderer(facade->boundRenderer(), false);
    sim.Stop();
    renderer.Stop();
    releaseStringTable();
}

} // namespace
