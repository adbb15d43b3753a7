// Leaving the program from the Web tab, under Xvfb in the test LAN, driven
// through the main window's widgets: a page is projected to the simulated
// projector and has opened a window of its own when Exit is clicked. The
// projector is told to stop the page's picture as this PC leaves (one that
// does not know the quit notice would keep the last picture, whose address
// dies with the program), and the program ends although the page's window
// was open.
//
// Hosts: 1 this program (it serves the page too), 2 the simulated projector.
#include "appmodule.h"
#include "browser/browserview.h"
#include "dmrplayercontroller.h"
#include "mainbrowserview.h"
#include "mainwindowview.h"
#include "setting.h"
#include "ui_mainbrowserview.h"
#include "ui_mainwindowview.h"
#include "uistringtable.h"

#include "netns.h"
#include "pageserver.h"
#include "projectorsim.h"
#include "projectorsimreplies.h"
#include "shelltestenv.h"
#include "windowlan.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonObject>
#include <QPointer>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>

using velto::test::ProjectorSim;

namespace
{

using namespace windowlan;

const bool kInLan = velto::test::EnterTestLan(2);
constexpr int kWaitMs = 30000;

TEST(WebExit, StopsTheProjectedPageBeforeTheQuitNoticeAndEndsDespiteThePagesWindow)
{
    ASSERT_TRUE(kInLan);
    shelltest::enterProgram();

    QTemporaryDir dir;
    ProjectorSim sim;
    const QString fetched = dir.filePath(QStringLiteral("fetched"));
    ASSERT_TRUE(QDir().mkpath(fetched));
    ASSERT_TRUE(sim.Start(2, Udn(2), {"--name", "Hall", "--fetch-dir", fetched.toStdString()},
                          dir.filePath(QStringLiteral("sim.log")).toStdString()));
    auto fetches = [&] { return int(velto::test::FinishedFetches(sim).size()); };
    // Whether an action (and, for the projector's own commands, a text) came.
    auto received = [&](const char *action, const char *command) {
        for (const auto &r : velto::test::ReceivedRequests(sim)) {
            const QJsonObject o = r.toObject();
            if (o.value(QStringLiteral("action")).toString() != QLatin1String(action))
                continue;
            if (!command)
                return true;
            for (const auto &a : o.value(QStringLiteral("args")).toArray())
                if (a.toArray().at(1).toString().startsWith(QLatin1String(command)))
                    return true;
        }
        return false;
    };

    const QString host = QString::fromStdString(velto::test::TestLanAddress(1));
    velto::test::PageServer server{QHostAddress(host)};
    server.setPage("/opener",
                   "<html><body style='margin:0;background:#2c5d8f'>"
                   "<a id=x href=\"javascript:void(window.open('about:blank'))\">open</a></body></html>");

    AppModule module;
    ASSERT_TRUE(module.init());
    module.setDisplayMode(0);
    module.setScreenIndex(0);
    auto window = std::make_unique<MainWindowView>();
    window->move(0, 0);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    auto *page = qobject_cast<MainBrowserView *>(window->webPage());
    ASSERT_NE(page, nullptr);
    DMRPlayerController *facade = DMRPlayerController::instance();
    facade->setIntervals(500, 600);

    QTest::mouseClick(window->form()->webBtn, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->browserView() != nullptr; }, kWaitMs));
    browser::BrowserView *view = page->browserView();
    QSignalSpy loaded(view, &QWebEngineView::loadFinished);
    page->onNavigate(server.url(QStringLiteral("/opener")));
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return !loaded.isEmpty() && view->url().path() == "/opener"; }, kWaitMs));

    Setting *panel = window->settingDialog();
    ASSERT_TRUE(clickProjectorRow(panel, Udn(2), kWaitMs));
    ASSERT_TRUE(QTest::qWaitFor([&] { return facade->onDMRReady(); }, kWaitMs));
    panel->hide();
    QPushButton *project = window->findChild<QPushButton *>(QStringLiteral("projectBtn"));
    ASSERT_NE(project, nullptr);
    QTest::mouseClick(project, Qt::LeftButton);
    ASSERT_TRUE(page->isSharing());
    ASSERT_TRUE(QTest::qWaitFor([&] { return fetches() >= 1; }, kWaitMs));

    // The page opens a window of its own.
    QSignalSpy opened(view, &browser::BrowserView::windowOpened);
    view->page()->runJavaScript(
        QStringLiteral("var x = document.getElementById('x'); x.focus(); x.click();"));
    ASSERT_TRUE(opened.wait(kWaitMs));
    QPointer<browser::BrowserView> pageWindow = opened.first().first().value<browser::BrowserView *>();
    ASSERT_TRUE(pageWindow);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(pageWindow.data()));

    // Exit, clicked inside the event loop that the program runs, which must
    // then end by itself; no picture is on its way to the projector then.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !page->shareTimerRunning(); }, kWaitMs));
    ASSERT_TRUE(ProjectorSim::Ok(sim.Command(R"({"op": "reset_log"})")));
    QPushButton *exit = window->form()->exitBtn;
    QTimer::singleShot(0, exit, [exit] { QTest::mouseClick(exit, Qt::LeftButton); });
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(2); });
    guard.start(20000);
    EXPECT_EQ(QCoreApplication::exec(), 0) << "the program went on after Exit";
    guard.stop();
    EXPECT_FALSE(page->isSharing());

    // The projector stops showing the page. (It hears the quit notice too,
    // but on another connection of the stack's, so the two may come in
    // either order.)
    EXPECT_TRUE(QTest::qWaitFor([&] { return received("Stop", nullptr); }, kWaitMs))
        << "the projected page was never stopped";
    EXPECT_TRUE(QTest::qWaitFor([&] { return received("X_VroCommand", "VRO_DMC_QUIT"); }, kWaitMs));

    // The page's window goes with the program's.
    window.reset();
    EXPECT_FALSE(pageWindow);

    facade->unbindRenderer(facade->boundRenderer(), false);
    sim.Stop();
    releaseStringTable();
}

} // namespace
