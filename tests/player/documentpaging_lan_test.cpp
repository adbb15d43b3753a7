// The user pages a projected document from the PC, under Xvfb in the test
// LAN, by real pointer and key input on the X server (xdotool): a click into
// the shown page, then Page Down/Up, the arrow keys, Space and the wheel turn
// the page of a PDF (shown on the GUI thread) and of a Word document (made a
// PDF by LibreOffice and shown by the worker); the page keeps the keyboard
// across the pushes, and the next tick sends the shown page to the simulated
// projector. A text document scrolls a screen on Page Down. Screenshots of
// the turned pages go to artifacts/.
//
// Hosts: 1 this program, 2 the simulated projector.
#include "appmodule.h"
#include "dmrplayercontroller.h"
#include "mainplayerview.h"
#include "mainwindowview.h"
#include "previewhost.h"
#include "preview/pageview.h"
#include "setting.h"
#include "ui_mainplayerview.h"
#include "uistringtable.h"

#include "docfixtures.h"
#include "fakeplaylistview.h"
#include "netns.h"
#include "projectorsim.h"
#include "projectorsimreplies.h"
#include "shelltestenv.h"
#include "windowlan.h"
#include "xdopointer.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QJsonArray>
#include <QJsonObject>
#include <QPlainTextEdit>
#include <QScreen>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <vector>

using velto::test::ProjectorSim;

namespace
{

using namespace windowlan;

const bool kInLan = velto::test::EnterTestLan(2);
constexpr int kWaitMs = 30000;
// A Word document is converted by LibreOffice first, slow on a busy machine.
constexpr int kOpenWaitMs = 180000;

bool xdo(const QStringList &args)
{
    return run(QStringLiteral("xdotool"), args);
}

// Moves the pointer over the middle of `widget` and clicks there.
bool clickInto(QWidget *widget)
{
    const QPoint g = widget->mapToGlobal(widget->rect().center());
    return xdo(velto::test::ClickAt(g));
}

TEST(DocumentPaging, KeysAndWheelTurnTheProjectedPage)
{
    ASSERT_TRUE(kInLan);
    ASSERT_TRUE(xdo({QStringLiteral("version")})) << "xdotool is not installed";
    velto::test::DocFixtures docs;
    QString why;
    if (!velto::test::EnsureDocFixtures(&docs, &why))
        GTEST_SKIP() << why.toStdString();
    shelltest::enterProgram();

    QTemporaryDir dir;
    ProjectorSim sim;
    ASSERT_TRUE(
        sim.Start(2, Udn(2), {"--name", "Hall"}, dir.filePath(QStringLiteral("sim.log")).toStdString()));
    auto pushes = [&] {
        int n = 0;
        for (const auto &r : velto::test::ReceivedRequests(sim))
            n += r.toObject().value(QStringLiteral("action")).toString() ==
                 QStringLiteral("SetAVTransportURI");
        return n;
    };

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
    auto open = [&](const QString &path) {
        auto record = std::make_unique<LocalMediaInfo>(5);
        record->m_path = path;
        player->onMediaAdded(record.get());
        items.push_back(std::make_unique<LibraryItem>(record.get()));
        records.push_back(std::move(record));
        window.stackedWidget()->setCurrentWidget(player);
        player->onPlay(items.back().get());
    };

    // LibreOffice converts the Word document while the projector is found.
    open(docs.docx);
    DMRPlayerController *facade = DMRPlayerController::instance();
    Setting *panel = window.settingDialog();
    ASSERT_TRUE(clickProjectorRow(panel, Udn(2), kWaitMs));
    ASSERT_TRUE(QTest::qWaitFor([&] { return facade->onDMRReady(); }, kWaitMs));
    panel->hide();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    QPushButton *project = window.findChild<QPushButton *>(QStringLiteral("projectBtn"));
    ASSERT_NE(project, nullptr);
    const QString artifacts = QStringLiteral(VELTO_BINARY_DIR "/artifacts");
    QDir().mkpath(artifacts);

    const struct {
        QString path;
        const char *name;
    } documents[] = {
        {docs.docx, "docx"},
        {docs.pdf, "pdf"},
    };
    for (const auto &document : documents) {
        SCOPED_TRACE(document.name);
        if (document.path != docs.docx)
            open(document.path);
        auto *host = qobject_cast<PreviewHost *>(player->host());
        ASSERT_NE(host, nullptr);
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return host->shownPage() == 0 && !player->docLoading(); }, kOpenWaitMs));
        const int before = pushes();
        ASSERT_TRUE(clickInto(project));
        ASSERT_TRUE(QTest::qWaitFor([&] { return player->sharing(); }, kWaitMs));
        ASSERT_TRUE(QTest::qWaitFor([&] { return pushes() == before + 1; }, kWaitMs));
        const QString first = player->lastPushedMd5();

        // A click into the page gives it the keyboard.
        auto *view = host->contentWidget()->findChild<preview::PageView *>();
        ASSERT_NE(view, nullptr);
        ASSERT_TRUE(clickInto(view));
        ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == view; }, kWaitMs));

        // Page Down turns the page, and the next tick sends it.
        ASSERT_TRUE(xdo({QStringLiteral("key"), QStringLiteral("Next")}));
        ASSERT_TRUE(QTest::qWaitFor([&] { return host->shownPage() == 1; }, kWaitMs));
        ASSERT_TRUE(QTest::qWaitFor([&] { return pushes() == before + 2; }, kWaitMs));
        const QString second = player->lastPushedMd5();
        EXPECT_NE(second, first);
        const QImage shot = window.screen()->grabWindow(window.winId()).toImage();
        EXPECT_TRUE(shot.save(artifacts +
                              QStringLiteral("/documentpaging_%1.png").arg(QLatin1String(document.name))));

        // Every way back and forth. What goes out follows the shown page
        // whichever input turned it: the tick after the last turn sends the
        // first page again.
        const struct {
            QStringList input;
            int page;
        } turns[] = {
            {{QStringLiteral("key"), QStringLiteral("Prior")}, 0},
            {{QStringLiteral("key"), QStringLiteral("Down")}, 1},
            {{QStringLiteral("key"), QStringLiteral("Up")}, 0},
            {{QStringLiteral("key"), QStringLiteral("Right")}, 1},
            {{QStringLiteral("key"), QStringLiteral("Left")}, 0},
            {{QStringLiteral("key"), QStringLiteral("space")}, 1},
            {{QStringLiteral("key"), QStringLiteral("shift+space")}, 0},
            // The wheel, at the pointer over the page: towards the user is on.
            {{QStringLiteral("click"), QStringLiteral("5")}, 1},
            {{QStringLiteral("click"), QStringLiteral("4")}, 0},
        };
        for (const auto &turn : turns) {
            SCOPED_TRACE(turn.input.join(QLatin1Char(' ')).toStdString());
            ASSERT_TRUE(xdo(turn.input));
            ASSERT_TRUE(QTest::qWaitFor([&] { return host->shownPage() == turn.page; }, kWaitMs));
        }
        EXPECT_TRUE(QTest::qWaitFor([&] { return player->lastPushedMd5() == first; }, kWaitMs));
        EXPECT_EQ(QApplication::focusWidget(), view) << "the page keeps the keyboard";
        ASSERT_TRUE(clickInto(project));
        EXPECT_TRUE(QTest::qWaitFor([&] { return !player->sharing(); }, kWaitMs));
        player->onBackToOther();
    }

    // Text, projected: a click into it, then each Page Down scrolls one
    // screen, also after the projector got the first one.
    open(docs.text);
    auto *host = qobject_cast<PreviewHost *>(player->host());
    ASSERT_NE(host, nullptr);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return host->shownTextView() != nullptr && !player->docLoading(); }, kWaitMs));
    QPlainTextEdit *text = host->shownTextView();
    const int before = pushes();
    ASSERT_TRUE(clickInto(project));
    ASSERT_TRUE(QTest::qWaitFor([&] { return player->sharing(); }, kWaitMs));
    ASSERT_TRUE(QTest::qWaitFor([&] { return pushes() == before + 1; }, kWaitMs));
    ASSERT_TRUE(clickInto(text->viewport()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == text; }, kWaitMs));
    QScrollBar *bar = text->verticalScrollBar();
    ASSERT_EQ(bar->value(), 0);
    ASSERT_GE(bar->maximum(), 2 * bar->pageStep()) << "the text is shorter than three screens";
    for (int screen = 1; screen <= 2; ++screen) {
        SCOPED_TRACE(screen);
        ASSERT_TRUE(xdo({QStringLiteral("key"), QStringLiteral("Next")}));
        EXPECT_TRUE(QTest::qWaitFor([&] { return bar->value() == screen * bar->pageStep(); }, kWaitMs))
            << bar->value();
        EXPECT_TRUE(QTest::qWaitFor([&] { return pushes() == before + 1 + screen; }, kWaitMs));
    }
    EXPECT_EQ(QApplication::focusWidget(), text) << "the text keeps the keyboard";
    ASSERT_TRUE(clickInto(project));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !player->sharing(); }, kWaitMs));
    player->onBackToOther();

    facade->unbindRenderer(facade->boundRenderer(), false);
    sim.Stop();
    releaseStringTable();
}

} // namespace
