// The annotation window from the main window, under Xvfb in the test LAN,
// driven through the widgets and, inside the window, by real pointer input
// (xdotool): a photo projected to the simulated projector, Draw pressed, a
// stroke drawn, undone, redone and saved (the file equals a grab of the
// canvas); the projector fetches the drawing as a PNG equal to the newest
// push file. Then the same against gmediarender, which fetches the drawing
// too; what it answers to the Play that follows is checked as well.
//
// Hosts: 1 this program, 2 gmediarender, 3 the simulated projector.
#include "appglobals.h"
#include "appmodule.h"
#include "basedevicemanager.h"
#include "basemediaitem.h"
#include "cdrawwidget.h"
#include "citem.h"
#include "deviceitem.h"
#include "dmrplayercontroller.h"
#include "drawing.h"
#include "mainpageview.h"
#include "mainplayerview.h"
#include "mainwindowview.h"
#include "mediagridview.h"
#include "setting.h"
#include "ui_mainpageview.h"
#include "uistringtable.h"
#include "utilities.h"

#include "gmediarenderpeer.h"
#include "netns.h"
#include "projectorsim.h"
#include "projectorsimreplies.h"
#include "shelltestenv.h"
#include "windowlan.h"
#include "xdopointer.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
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

#include <cstdio>

using velto::test::GmediarenderPeer;
using velto::test::ProjectorSim;

namespace
{

using namespace windowlan;

// The test network is entered during static initialisation, before the test creates its Qt
// objects, sockets and child processes, so that they start inside it.
const bool kInLan = velto::test::EnterTestLan(3);
// An upper limit for a single wait. qWaitFor returns as soon as its condition holds, so a passing
// run does not spend this time.
constexpr int kWaitMs = 30000;

// Real pointer input on the X server, as a user's hand gives it.
bool xdo(const QStringList &args)
{
    return run(QStringLiteral("xdotool"), args);
}

// Pointer input works in screen coordinates, so the widget's local point is mapped first. The
// result is an argument list, which lets callers append button commands and run a whole gesture as
// one xdotool call.
QStringList at(QWidget *widget, QPoint local)
{
    return velto::test::PointerTo(widget->mapToGlobal(local));
}

bool click(QWidget *widget)
{
    return xdo(at(widget, widget->rect().center()) +
               QStringList{QStringLiteral("click"), QStringLiteral("1")});
}

// Presses at the first point, moves through the others and releases at the last. Four points give
// one move, the press, three more moves and the release. The list must not be empty, since the
// first point is read unconditionally.
bool drag(QWidget *widget, std::initializer_list<QPoint> points)
{
    QStringList args =
        at(widget, *points.begin()) + QStringList{QStringLiteral("mousedown"), QStringLiteral("1")};
    for (auto p = points.begin() + 1; p != points.end(); ++p)
        args += at(widget, *p);
    args += QStringList{QStringLiteral("mouseup"), QStringLiteral("1")};
    return xdo(args);
}

TEST(AnnotationEndToEnd, DrawingReachesTheSimulatorThenGmediarender)
{
    ASSERT_TRUE(kInLan);
    // A missing gmediarender skips the test, whereas a missing xdotool fails it.
    if (!run(QStringLiteral("gmediarender"), {QStringLiteral("--help")}))
        GTEST_SKIP() << "gmediarender is not installed";
    ASSERT_TRUE(run(QStringLiteral("xdotool"), {QStringLiteral("version")})) << "xdotool is not installed";
    shelltest::enterProgram();

    // Declared before the renderer and the simulator, so it is destroyed after them; both are
    // given log files inside it.
    QTemporaryDir dir;
    const QString photo = dir.filePath(QStringLiteral("Harbour.jpg"));
    {
        QImage picture(1600, 1000, QImage::Format_RGB32);
        QPainter p(&picture);
        QLinearGradient sky(0, 0, 1600, 1000);
        sky.setColorAt(0, QColor(70, 120, 190));
        sky.setColorAt(1, QColor(240, 210, 150));
        p.fillRect(picture.rect(), sky);
        p.fillRect(200, 600, 1200, 300, QColor(40, 70, 110));
        p.end();
        ASSERT_TRUE(picture.save(photo));
    }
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

    AppModule module;
    ASSERT_TRUE(module.init());
    module.setDisplayMode(0);
    module.setScreenIndex(0);
    MainWindowView window;
    window.move(0, 0);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    auto *library = qobject_cast<MainPageView *>(window.libraryPage());
    MainPlayerView *player = window.playerView();
    ASSERT_TRUE(library && player);
    QPushButton *project = window.findChild<QPushButton *>(QStringLiteral("projectBtn"));
    QPushButton *draw = window.findChild<QPushButton *>(QStringLiteral("drawBtn"));
    ASSERT_TRUE(project && draw);
    DMRPlayerController *facade = DMRPlayerController::instance();
    facade->setIntervals(500, 600);

    // The handler has to be in place before the button is pressed, because a modal dialog holds up
    // the click until something closes it.
    shelltest::onceModal<QFileDialog>([&](QFileDialog *dialog) {
        dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"))->setText(photo);
        // QFileDialog makes accept() protected while QDialog has it public, hence the cast. The
        // call is virtual, so the file dialog's own version still runs.
        static_cast<QDialog *>(dialog)->accept();
    });
    library->form()->importBtn->click();
    MediaGridView *all = library->gridView(0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return all->count() == 1; }, kWaitMs));

    Setting *panel = window.settingDialog();
    // Waits for readiness and for the expected address together. On the second use the earlier
    // projector may still count as ready, so readiness alone would prove nothing. An ASSERT in
    // this lambda leaves just the lambda, which is why the callers test HasFatalFailure
    // afterwards.
    auto bind = [&](const std::string &udn, int host) {
        ASSERT_TRUE(clickProjectorRow(panel, udn, kWaitMs));
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                return facade->onDMRReady() &&
                       facade->rendererAddress() == QString::fromStdString(velto::test::TestLanAddress(host));
            },
            kWaitMs));
        panel->hide();
    };
    auto projectPhoto = [&] {
        window.stackedWidget()->setCurrentWidget(library);
        // Lets the page switch take effect before the item's rectangle is used to aim the double
        // click.
        QCoreApplication::processEvents();
        BaseMediaItem *item = itemOf(all, photo);
        ASSERT_NE(item, nullptr);
        QTest::mouseDClick(all, Qt::LeftButton, Qt::NoModifier, item->rect().center());
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return window.stackedWidget()->currentWidget() == player; }, kWaitMs));
        ASSERT_TRUE(QTest::qWaitFor([&] { return project->isEnabled(); }, kWaitMs));
        project->click();
        ASSERT_TRUE(player->sharing());
        EXPECT_TRUE(draw->isEnabled()); // drawing is offered while a photo projects
        ASSERT_TRUE(QTest::qWaitFor([&] { return !player->lastPushedMd5().isEmpty(); }, kWaitMs));
    };
    const QString saved = dir.filePath(QStringLiteral("annotated"));

    // --- the simulated projector --------------------------------------------
    bind(Udn(3), 3);
    if (HasFatalFailure())
        return;
    projectPhoto();
    if (HasFatalFailure())
        return;
    // Equal digests show that the projector holds exactly the bytes the page pushed, not merely
    // that it fetched something.
    ASSERT_TRUE(QTest::qWaitFor([&] { return lastSimMd5() == player->lastPushedMd5(); }, kWaitMs));

    // Set by the handler, so that a window which did not open can be told from one that has
    // already closed.
    bool ran = false;
    shelltest::onceModal<Drawing>([&](Drawing *drawing) {
        ran = true;
        // A failed ASSERT returns from the handler in the middle. The destructor runs on that path
        // too and rejects the dialog, without which its modal loop would go on.
        struct Closer {
            Drawing *d;
            ~Closer() { d->reject(); }
        } closer{drawing};
        EXPECT_TRUE(DrawingDialogOpen);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(drawing));
        CDrawWidget *canvas = drawing->DrawWidget;
        EXPECT_TRUE(canvas->isSharing());
        ASSERT_TRUE(drag(canvas, {{30, 30}, {120, 60}, {200, 140}, {260, 100}}));
        ASSERT_TRUE(QTest::qWaitFor([&] { return canvas->items().size() == 1; }, kWaitMs));
        ASSERT_TRUE(click(drawing->Btn_Undo));
        // The one stroke is undone, so the visible count falls from 1 to 0 and no further step is
        // left for the button. Redo below is the mirror case.
        ASSERT_TRUE(QTest::qWaitFor([&] { return canvas->visibleCount() == 0; }, kWaitMs));
        EXPECT_FALSE(drawing->Btn_Undo->isEnabled());
        ASSERT_TRUE(click(drawing->Btn_Redo));
        ASSERT_TRUE(QTest::qWaitFor([&] { return canvas->visibleCount() == 1; }, kWaitMs));
        EXPECT_FALSE(drawing->Btn_Redo->isEnabled());
        shelltest::onceModal<QFileDialog>([&](QFileDialog *dialog) {
            // The name is given without a suffix; the window is expected to add .png, as the check
            // on the file shows.
            dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"))->setText(saved);
            static_cast<QDialog *>(dialog)->done(QDialog::Accepted);
        });
        ASSERT_TRUE(click(drawing->Btn_Save));
        ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(saved + QStringLiteral(".png")); }, kWaitMs));
        EXPECT_FALSE(drawing->Btn_Save->isChecked());
        const QImage file(saved + QStringLiteral(".png"));
        // Images in different pixel formats compare as unequal, so the grab is converted to the
        // file's format first.
        EXPECT_EQ(file, canvas->grab().toImage().convertToFormat(file.format()));
        // The drawing, as the newest push file, is what the projector has.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                // The list is checked for being empty before last() is called on it. No push may
                // be pending either, or a newer file could replace the one being compared.
                return !canvas->pushPending() && !canvas->pushedFiles().isEmpty() &&
                       lastSimMd5() == Md5Of(canvas->pushedFiles().last());
            },
            kWaitMs));
        // The fetched picture must differ from the plain photo, so the match above cannot have
        // come from the page's earlier push.
        EXPECT_NE(lastSimMd5(), player->lastPushedMd5());
        ASSERT_TRUE(click(drawing->Btn_Close));
    });
    ASSERT_TRUE(click(draw));
    // Both conditions are needed, because drawingOpen() is also false before the window appears.
    // The limit is longer than kWaitMs since it covers the whole handler with its own waits.
    ASSERT_TRUE(QTest::qWaitFor([&] { return ran && !player->drawingOpen(); }, 120000));
    EXPECT_FALSE(DrawingDialogOpen);
    if (HasFatalFailure())
        return;
    // After the window the page sends its own picture again.
    const int before = int(simFetches().size());
    ASSERT_TRUE(QTest::qWaitFor([&] { return int(simFetches().size()) > before; }, kWaitMs));
    EXPECT_EQ(lastSimMd5(), player->lastPushedMd5());
    // Ends this projection, so that projectPhoto can press the same button to start a new one on
    // the other renderer.
    project->click();

    // --- gmediarender ------------------------------------------------------------
    bind(Udn(2), 2);
    if (HasFatalFailure())
        return;
    projectPhoto();
    if (HasFatalFailure())
        return;
    QSignalSpy starts(facade, &DMRPlayerController::sigDMRStartPlay);
    ran = false;
    QString pushed;
    bool sharingAfter = true;
    shelltest::onceModal<Drawing>([&](Drawing *drawing) {
        ran = true;
        // Whatever fails below, the window ends, so the run does not hang.
        struct Closer {
            Drawing *d;
            ~Closer() { d->reject(); }
        } closer{drawing};
        ASSERT_TRUE(QTest::qWaitForWindowExposed(drawing));
        CDrawWidget *canvas = drawing->DrawWidget;
        // Drops the starts recorded so far, such as a late one from the photo, so that those
        // counted below come after this point.
        starts.clear();
        ASSERT_TRUE(drag(canvas, {{200, 200}, {300, 120}, {420, 220}})); // clear of the tool bar
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                // Released, and the push that follows it written (a quick hand
                // gives one push for the window's opening and the stroke).
                return canvas->items().size() == 1 && canvas->items().last()->snapshot() &&
                       !canvas->pushPending() && !canvas->pushedFiles().isEmpty();
            },
            kWaitMs))
            << "items " << canvas->items().size() << " pushed " << canvas->pushedFiles().size() << " sharing "
            << canvas->isSharing() << " visible " << drawing->isVisible() << " starts " << starts.size()
            << " released "
            << (canvas->items().isEmpty() ? false : canvas->items().last()->snapshot() != nullptr)
            << " files " << canvas->pushedFiles().join(QLatin1Char(' ')).toStdString();
        pushed = canvas->pushedFiles().last();
        // The renderer asks the file server for the drawing by its path.
        const QByteArray named = pushed.chopped(4).toUtf8().toHex() + ".png";
        // The served name is the file path without .png, written as the hex of its UTF-8 bytes,
        // with .png put back. For example /tmp/a.png becomes 2f746d702f61.png. Finding that name
        // in the renderer's log shows that it asked for this very drawing.
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return renderer.Log().find(named.toStdString()) != std::string::npos; }, kWaitMs))
            << renderer.Log();
        // Its answer to the Play that follows the drawing's push.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !starts.isEmpty(); }, kWaitMs));
        // Gives the window half a second to react to the answer, so that sharing which stops on a
        // failed Play is seen as stopped.
        QTest::qWait(500);
        sharingAfter = canvas->isSharing();
        ASSERT_TRUE(click(drawing->Btn_Close));
    });
    ASSERT_TRUE(click(draw));
    ASSERT_TRUE(QTest::qWaitFor([&] { return ran && !player->drawingOpen(); }, 120000));
    // Must hold before last() is read below. The signal's first argument tells whether Play
    // succeeded, the second whether an error is to be shown.
    ASSERT_FALSE(starts.isEmpty());
    const bool played = starts.last().at(0).toBool();
    std::printf("gmediarender on Play of the drawing's PNG: ok=%d showError=%d, canvas sharing after: %d\n",
                int(played), int(starts.last().at(1).toBool()), int(sharingAfter));
    EXPECT_TRUE(played) << renderer.Log();
    EXPECT_TRUE(sharingAfter);

    project->click();
    // The renderer is unbound while its process still runs; the two peers are stopped after that.
    facade->unbindRenderer(facade->boundRenderer(), false);
    sim.Stop();
    renderer.Stop();
    releaseStringTable();
}

} // namespace
