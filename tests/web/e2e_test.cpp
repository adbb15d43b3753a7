// The web page from the main window, under Xvfb in the test LAN, driven
// through its widgets: Web pressed, the address of a page that this host
// serves typed into the URL line without its scheme, Return, and Project
// pressed with gmediarender bound: the renderer fetches the newest capture,
// a PNG, by its path. Then bound to the simulated projector: a page-right
// gesture on its gesture channel scrolls the page by the browser area's
// height, and the capture that follows reaches the projector. A screenshot
// of the window while it projects goes to artifacts/.
//
// Hosts: 1 this program (it serves the page too), 2 gmediarender, 3 the
// simulated projector.
#include "appmodule.h"
#include "basedevicemanager.h"
#include "browser/browserview.h"
#include "deviceitem.h"
#include "dmrplayercontroller.h"
#include "mainbrowserview.h"
#include "mainwindowview.h"
#include "setting.h"
#include "ui_mainbrowserview.h"
#include "ui_mainwindowview.h"
#include "uistringtable.h"
#include "utilities.h"

#include "gmediarenderpeer.h"
#include "netns.h"
#include "pageserver.h"
#include "projectorsim.h"
#include "projectorsimreplies.h"
#include "shelltestenv.h"
#include "windowlan.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QLineEdit>
#include <QProcess>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QWebEnginePage>

#include <sys/inotify.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <memory>

using velto::test::GmediarenderPeer;
using velto::test::ProjectorSim;

namespace
{

using namespace windowlan;

const bool kInLan = velto::test::EnterTestLan(3);
constexpr int kWaitMs = 30000;

// A page several screens tall whose every screen looks different: bands of
// colour, each with its number.
QByteArray longPage()
{
    static const char *colours[] = {"#c0392b", "#2980b9", "#27ae60", "#8e44ad", "#d35400", "#16a085"};
    QByteArray html = "<html><head><title>Bands</title></head><body style='margin:0;font:48px sans-serif'>";
    for (int i = 0; i < 24; ++i)
        html += "<div style='height:300px;color:white;background:" + QByteArray(colours[i % 6]) + "'>Band " +
                QByteArray::number(i) + "</div>";
    return html + "</body></html>";
}

// The page's vertical scroll offset, asked of the page itself.
int scrollY(QWebEnginePage *page)
{
    auto answer = std::make_shared<int>(-1);
    page->runJavaScript(QStringLiteral("window.scrollY"),
                        [answer](const QVariant &y) { *answer = y.toInt(); });
    if (!QTest::qWaitFor([&] { return *answer >= 0; }, kWaitMs))
        return -1;
    return *answer;
}

TEST(WebEndToEnd, TypedPageProjectedToGmediarenderThenScrolledByTheSimulatorsGesture)
{
    ASSERT_TRUE(kInLan);
    if (!run(QStringLiteral("gmediarender"), {QStringLiteral("--help")}))
        GTEST_SKIP() << "gmediarender is not installed";
    shelltest::enterProgram();

    QTemporaryDir dir;
    GmediarenderPeer renderer;
    ASSERT_TRUE(renderer.Start(2, Udn(2), "Renderer",
                               dir.filePath(QStringLiteral("gmediarender.log")).toStdString()));
    ProjectorSim sim;
    const QString fetched = dir.filePath(QStringLiteral("fetched"));
    ASSERT_TRUE(QDir().mkpath(fetched));
    ASSERT_TRUE(sim.Start(3, Udn(3), {"--name", "Hall", "--fetch-dir", fetched.toStdString()},
                          dir.filePath(QStringLiteral("sim.log")).toStdString()));
    auto simFetches = [&] { return velto::test::FinishedFetches(sim); };
    auto lastSimMd5 = [&] { return velto::test::NewestFetchDigest(sim); };
    auto gesturePeers = [&] {
        return velto::test::ReplyObject(sim, R"({"op": "gesture_peers"})")
            .value(QStringLiteral("peers"))
            .toInt();
    };

    // The page, served on this program's own LAN address.
    const QString host = QString::fromStdString(velto::test::TestLanAddress(1));
    velto::test::PageServer server{QHostAddress(host)};
    server.setPage("/bands", longPage());

    AppModule module;
    ASSERT_TRUE(module.init());
    module.setDisplayMode(0);
    module.setScreenIndex(0);
    MainWindowView window; // starts the agent
    window.move(0, 0);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    auto *page = qobject_cast<MainBrowserView *>(window.webPage());
    ASSERT_NE(page, nullptr);
    Ui::MainBrowserView *form = page->form();
    QPushButton *project = window.findChild<QPushButton *>(QStringLiteral("projectBtn"));
    ASSERT_NE(project, nullptr);
    DMRPlayerController *facade = DMRPlayerController::instance();
    facade->setIntervals(500, 600);

    // Web, then the address typed without its scheme.
    QTest::mouseClick(window.form()->webBtn, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.stackedWidget()->currentWidget() == page; }, kWaitMs));
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->browserView() != nullptr; }, kWaitMs));
    browser::BrowserView *view = page->browserView();
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->url() == QUrl(QStringLiteral("about:blank")); }, kWaitMs));
    QSignalSpy loaded(view, &QWebEngineView::loadFinished);
    QTest::mouseClick(form->lineEdit, Qt::LeftButton);
    form->lineEdit->selectAll();
    const QString typed = QStringLiteral("%1:%2/bands").arg(host).arg(QUrl(server.base()).port());
    QTest::keyClicks(form->lineEdit, typed);
    EXPECT_TRUE(page->goMode());
    QTest::keyClick(form->lineEdit, Qt::Key_Return);
    const QString address = QStringLiteral("http://") + typed;
    ASSERT_TRUE(QTest::qWaitFor([&] { return !loaded.isEmpty() && view->url() == QUrl(address); }, kWaitMs));
    EXPECT_TRUE(loaded.last().at(0).toBool());
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return form->lineEdit->text() == address && !page->goMode(); }, kWaitMs));
    EXPECT_EQ(server.requests("/bands"), 1);
    EXPECT_TRUE(project->isEnabled());

    Setting *panel = window.settingDialog();
    auto bind = [&](const std::string &udn, int lanHost) {
        ASSERT_TRUE(clickProjectorRow(panel, udn, kWaitMs));
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                return facade->onDMRReady() &&
                       facade->rendererAddress() ==
                           QString::fromStdString(velto::test::TestLanAddress(lanHost));
            },
            kWaitMs));
        panel->hide();
    };
    const QString captures = page->captureFolder();
    FolderOpens opens(captures);

    // --- gmediarender -----------------------------------------------------------
    bind(Udn(2), 2);
    if (HasFatalFailure())
        return;
    QSignalSpy starts(facade, &DMRPlayerController::sigDMRStartPlay);
    QTest::mouseClick(project, Qt::LeftButton);
    ASSERT_TRUE(page->isSharing());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !page->lastPushedMd5().isEmpty(); }, kWaitMs));
    const QString first = page->captureFiles().last();
    EXPECT_EQ(Md5Of(first), page->lastPushedMd5());
    EXPECT_TRUE(run(QStringLiteral("pngcheck"), {QStringLiteral("-q"), first}));
    EXPECT_EQ(QImage(first).size(), view->size());
    // The renderer asks the file server for that very file: its URL names
    // the file by its path in hex, then its suffix.
    EXPECT_TRUE(QTest::qWaitFor([&] { return opens.opens(first) >= 2; }, kWaitMs)) << "not fetched";
    const QByteArray named = first.chopped(4).toUtf8().toHex() + ".png";
    EXPECT_TRUE(QTest::qWaitFor([&] { return renderer.Log().find(named.toStdString()) != std::string::npos; },
                                kWaitMs))
        << renderer.Log();
    // gmediarender takes the PNG and answers Play with success: sharing goes on.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !starts.isEmpty(); }, kWaitMs));
    QTest::qWait(500);
    std::printf("gmediarender on Play of the page's PNG: ok=%d showError=%d, sharing after: %d\n",
                int(starts.first().at(0).toBool()), int(starts.first().at(1).toBool()),
                int(page->isSharing()));
    EXPECT_TRUE(starts.first().at(0).toBool());
    EXPECT_TRUE(page->isSharing());
    EXPECT_EQ(page->captureFiles().last(), first); // nothing changed, nothing more written
    QTest::mouseClick(project, Qt::LeftButton);
    EXPECT_FALSE(page->isSharing());
    EXPECT_FALSE(page->shareTimerRunning());

    // --- the simulated projector ------------------------------------------------
    bind(Udn(3), 3);
    if (HasFatalFailure())
        return;
    QTest::mouseClick(project, Qt::LeftButton);
    ASSERT_TRUE(page->isSharing());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !simFetches().isEmpty(); }, kWaitMs));
    const QString top = page->captureFiles().last();
    EXPECT_EQ(lastSimMd5(), Md5Of(top));
    EXPECT_EQ(lastSimMd5(), page->lastPushedMd5());
    EXPECT_EQ(scrollY(view->page()), 0);

    // Page right: one browser area further down, and a capture after it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return gesturePeers() >= 1; }, kWaitMs));
    const int fetchesBefore = int(simFetches().size());
    ASSERT_TRUE(ProjectorSim::Ok(sim.Command(R"({"op": "gesture", "text": "GESTURE KEY MESSAGE 39"})")));
    const int area = form->contentWidget->height();
    ASSERT_TRUE(QTest::qWaitFor([&] { return scrollY(view->page()) > 0; }, kWaitMs));
    EXPECT_EQ(scrollY(view->page()), area);
    ASSERT_TRUE(QTest::qWaitFor([&] { return int(simFetches().size()) > fetchesBefore; }, kWaitMs));
    const QString scrolled = page->captureFiles().last();
    EXPECT_NE(scrolled, top);
    EXPECT_EQ(lastSimMd5(), Md5Of(scrolled));
    EXPECT_NE(lastSimMd5(), Md5Of(top));
    EXPECT_EQ(lastSimMd5(), page->lastPushedMd5());
    // The window while it projects, for the eye: Project on, Draw offered.
    EXPECT_TRUE(window.form()->drawBtn->isEnabled());
    const QString artifacts = QStringLiteral(VELTO_BINARY_DIR "/artifacts");
    QDir().mkpath(artifacts);
    EXPECT_TRUE(window.grab().save(artifacts + QStringLiteral("/web_projecting.png")));

    QTest::mouseClick(project, Qt::LeftButton);
    EXPECT_FALSE(page->isSharing());
    facade->unbindRenderer(facade->boundRenderer(), false);
    sim.Stop();
    renderer.Stop();
    releaseStringTable();
}

} // namespace
