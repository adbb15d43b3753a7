// Projector gestures under Xvfb in the test LAN: the simulated projector
// sends page-right and page-left on its gesture channel to the main window,
// and the player page turns the projected document's page (PDF, Word,
// PowerPoint) or steps to the next photo; the new picture reaches the
// projector. Nothing is clicked at a screen point: the cursor stays put.
// Document captures on the way: an unchanged page is not sent again, nothing
// is captured while the host loads, and a text document gives the keyboard
// back to the page after each push.
//
// Hosts: 1 this program, 2 the simulated projector.
#include "appmodule.h"
#include "basedevicemanager.h"
#include "deviceitem.h"
#include "dmrplayercontroller.h"
#include "mainplayerview.h"
#include "mainwindowview.h"
#include "previewhost.h"
#include "setting.h"
#include "ui_mainplayerview.h"
#include "uistringtable.h"
#include "utilities.h"

#include "docfixtures.h"
#include "fakeplaylistview.h"
#include "netns.h"
#include "projectorsim.h"
#include "projectorsimreplies.h"
#include "shelltestenv.h"
#include "windowlan.h"

#include <gtest/gtest.h>

#include <QCursor>
#include <QJsonArray>
#include <QJsonObject>
#include <QPlainTextEdit>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#include <memory>
#include <vector>

using velto::test::ProjectorSim;

namespace
{

using namespace windowlan;

const bool kInLan = velto::test::EnterTestLan(2);
constexpr int kWaitMs = 30000;

TEST(PlayerGestures, PageRightTurnsProjectedDocumentsAndStepsPhotos)
{
    ASSERT_TRUE(kInLan);
    velto::test::DocFixtures docs;
    QString why;
    if (!velto::test::EnsureDocFixtures(&docs, &why))
        GTEST_SKIP() << why.toStdString();
    shelltest::enterProgram();

    QTemporaryDir dir;
    ProjectorSim sim;
    ASSERT_TRUE(
        sim.Start(2, Udn(2), {"--name", "Hall"}, dir.filePath(QStringLiteral("sim.log")).toStdString()));
    auto uris = [&] {
        QStringList out;
        for (const auto &r : velto::test::ReceivedRequests(sim)) {
            const QJsonObject o = r.toObject();
            if (o.value(QStringLiteral("action")).toString() != QStringLiteral("SetAVTransportURI"))
                continue;
            for (const auto &a : o.value(QStringLiteral("args")).toArray())
                if (a.toArray().at(0).toString() == QStringLiteral("CurrentURI"))
                    out << a.toArray().at(1).toString();
        }
        return out;
    };
    auto gesture = [&](const char *key) {
        return ProjectorSim::Ok(
            sim.Command(std::string(R"({"op": "gesture", "text": "GESTURE KEY MESSAGE )") + key + "\"}"));
    };
    auto gesturePeers = [&] {
        return velto::test::ReplyObject(sim, R"({"op": "gesture_peers"})")
            .value(QStringLiteral("peers"))
            .toInt();
    };

    // The page's views point at these: they outlive the window.
    std::vector<std::unique_ptr<LocalMediaInfo>> records;
    std::vector<std::unique_ptr<LibraryItem>> items;
    AppModule module;
    ASSERT_TRUE(module.init());
    module.setDisplayMode(0);
    module.setScreenIndex(0);
    MainWindowView window;
    window.move(0, 0);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    MainPlayerView *player = window.playerView();
    ASSERT_NE(player, nullptr);
    DMRPlayerController *facade = DMRPlayerController::instance();
    Setting *panel = window.settingDialog();
    ASSERT_TRUE(clickProjectorRow(panel, Udn(2), kWaitMs));
    ASSERT_TRUE(QTest::qWaitFor([&] { return facade->onDMRReady(); }, kWaitMs));
    panel->hide();
    QPushButton *project = window.findChild<QPushButton *>(QStringLiteral("projectBtn"));
    ASSERT_NE(project, nullptr);

    auto open = [&](int kind, const QString &path) {
        auto record = std::make_unique<LocalMediaInfo>(kind);
        record->m_path = path;
        player->onMediaAdded(record.get());
        items.push_back(std::make_unique<LibraryItem>(record.get()));
        records.push_back(std::move(record));
        window.stackedWidget()->setCurrentWidget(player);
        player->onPlay(items.back().get());
    };

    // Documents: page right turns the page; the next tick sends page 2.
    const QString documents[] = {docs.pdf, docs.docx, docs.pptx};
    for (const QString &path : documents) {
        SCOPED_TRACE(path.toStdString());
        open(5, path);
        auto *host = qobject_cast<PreviewHost *>(player->host());
        ASSERT_NE(host, nullptr);
        ASSERT_TRUE(QTest::qWaitFor([&] { return host->shownPage() == 0 && !player->docLoading(); }, 120000));
        const int before = int(uris().size());
        project->click();
        ASSERT_TRUE(player->sharing());
        ASSERT_TRUE(QTest::qWaitFor([&] { return int(uris().size()) == before + 1; }, kWaitMs));
        const QString first = player->lastPushedMd5();
        if (path == docs.pdf) {
            // The same page a tick later is written, hashed and not sent.
            const int written = int(player->captureFiles().size());
            ASSERT_TRUE(
                QTest::qWaitFor([&] { return int(player->captureFiles().size()) >= written + 2; }, kWaitMs));
            EXPECT_EQ(int(uris().size()), before + 1);
            // While the host reports loading, the ticks capture nothing.
            nativemsg::NativeMessage loading;
            loading.message = PreviewHost::PreviewMsgLoading;
            qintptr result = 0;
            player->nativeMessage(&loading, &result);
            ASSERT_TRUE(player->docLoading());
            const int held = int(player->captureFiles().size());
            QTest::qWait(2500);
            EXPECT_EQ(int(player->captureFiles().size()), held);
            nativemsg::NativeMessage shown;
            shown.message = PreviewHost::PreviewMsgShown;
            player->nativeMessage(&shown, &result);
            ASSERT_TRUE(QTest::qWaitFor([&] { return int(player->captureFiles().size()) > held; }, kWaitMs));
        }
        ASSERT_TRUE(QTest::qWaitFor([&] { return gesturePeers() >= 1; }, kWaitMs));
        const QPoint cursor = QCursor::pos();
        ASSERT_TRUE(gesture("39"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return host->shownPage() == 1; }, kWaitMs));
        ASSERT_TRUE(QTest::qWaitFor([&] { return int(uris().size()) == before + 2; }, kWaitMs));
        EXPECT_NE(player->lastPushedMd5(), first);
        EXPECT_EQ(player->lastCaptureFile(), player->captureFiles().last());
        // And back.
        ASSERT_TRUE(gesture("37"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return host->shownPage() == 0; }, kWaitMs));
        ASSERT_TRUE(QTest::qWaitFor([&] { return player->lastPushedMd5() == first; }, kWaitMs));
        EXPECT_EQ(QCursor::pos(), cursor);
        project->click();
        EXPECT_FALSE(player->sharing());
        player->onBackToOther();
    }

    // A text document: the keyboard stays with the text across the pushes.
    {
        open(5, docs.text);
        auto *host = qobject_cast<PreviewHost *>(player->host());
        ASSERT_NE(host, nullptr);
        ASSERT_TRUE(QTest::qWaitFor([&] { return host->shownTextView() != nullptr && !player->docLoading(); },
                                    kWaitMs));
        const int before = int(uris().size());
        project->click();
        ASSERT_TRUE(QTest::qWaitFor([&] { return int(uris().size()) == before + 1; }, kWaitMs));
        EXPECT_EQ(window.focusWidget(), static_cast<QWidget *>(host->shownTextView()));
        project->click();
        player->onBackToOther();
    }

    // Photos: page right opens the next one and it goes 600 ms later; at the
    // last photo nothing happens.
    const QString photoA = dir.filePath(QStringLiteral("A.png"));
    const QString photoB = dir.filePath(QStringLiteral("B.png"));
    for (const QString &p : {photoA, photoB}) {
        QImage image(800, 600, QImage::Format_RGB32);
        image.fill(p == photoA ? QColor(200, 60, 60) : QColor(60, 60, 200));
        ASSERT_TRUE(image.save(p));
    }
    open(4, photoA);
    auto photo = std::make_unique<LocalMediaInfo>(4);
    photo->m_path = photoB;
    player->onMediaAdded(photo.get());
    records.push_back(std::move(photo));
    ASSERT_EQ(player->form()->fileNameLabel->text(), QStringLiteral("A"));
    project->click();
    const int before = int(uris().size());
    ASSERT_TRUE(QTest::qWaitFor([&] { return int(uris().size()) == before + 1; }, kWaitMs));
    ASSERT_TRUE(QTest::qWaitFor([&] { return gesturePeers() >= 1; }, kWaitMs));
    ASSERT_TRUE(gesture("39"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return player->form()->fileNameLabel->text() == QStringLiteral("B"); },
                                kWaitMs));
    ASSERT_TRUE(QTest::qWaitFor([&] { return int(uris().size()) == before + 2; }, kWaitMs));
    ASSERT_TRUE(gesture("39"));
    QTest::qWait(1500);
    EXPECT_EQ(player->form()->fileNameLabel->text(), QStringLiteral("B"));
    EXPECT_EQ(int(uris().size()), before + 2);

    // Exit while projecting: the projector is told this PC leaves and its
    // picture is cleared and stopped.
    auto commands = [&](const char *prefix) {
        int n = 0;
        for (const auto &r : velto::test::ReceivedRequests(sim))
            for (const auto &a : r.toObject().value(QStringLiteral("args")).toArray())
                n += a.toArray().at(1).toString().startsWith(QLatin1String(prefix));
        return n;
    };
    const int clears = commands("VRO_CLEAR_SCREEN");
    QPushButton *exit = window.findChild<QPushButton *>(QStringLiteral("exitBtn"));
    ASSERT_NE(exit, nullptr);
    exit->click();
    EXPECT_FALSE(player->sharing());
    EXPECT_TRUE(QTest::qWaitFor([&] { return commands("VRO_DMC_QUIT") >= 1; }, kWaitMs));
    EXPECT_TRUE(QTest::qWaitFor([&] { return commands("VRO_CLEAR_SCREEN") == clears + 1; }, kWaitMs));

    facade->unbindRenderer(facade->boundRenderer(), false);
    sim.Stop();
    releaseStringTable();
}

} // namespace
