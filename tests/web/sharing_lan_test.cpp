// The web page projected to the simulated projector of the test LAN (host 2),
// with the pages served on this host: the first picture after the wait, an
// unchanged page sent once, the ten kept files and the one the projector
// shows, the moderator's answers, a screen change, another tab, the
// projector's errors, a projector chosen from the panel, takeover and loss,
// gestures from the projector's gesture channel, popups and the annotation
// window over the page.
//
// Hosts: 1 this program, 2 the simulated projector.

#include "browser/browserview.h"
#include "cdrawwidget.h"
#include "drawing.h"
#include "favoritedialog.h"
#include "gesturekeyclient.h"
#include "historydialog.h"
#include "mainbrowserview.h"
#include "nativemessage/nativemessage.h"
#include "ui_mainbrowserview.h"
#include "uistringtable.h"
#include "websettingdialog.h"

#include "filedigest.h"
#include "boundprojector.h"
#include "netns.h"
#include "pageserver.h"
#include "shelltestenv.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>

#include <functional>
#include <memory>

namespace
{

const bool kInLan = velto::test::EnterTestLan(2);
using projtest::kWaitMs;
// The share timer is a coarse timer, which may fire up to 5 % early.
constexpr qint64 kShareDelayLeast = MainBrowserView::kShareDelayMs * 95 / 100;

using velto::test::Md5Of;

// Hands the socket notifications of the gesture channel to the client, as
// the main window's native handler does.
class GestureRelay : public QObject
{
public:
    bool event(QEvent *e) override
    {
        if (e->type() != nativemsg::NativeMessageEvent::eventType())
            return QObject::event(e);
        const nativemsg::NativeMessage &msg = static_cast<nativemsg::NativeMessageEvent *>(e)->message();
        client.onSocketEvent(msg.lParam, asyncsock::Socket(msg.wParam), msg.message);
        return true;
    }
    GestureKeyClient client;
};

class WebSharingTest : public projtest::SimulatorFixture
{
protected:
    static void SetUpTestSuite() { shelltest::enterProgram(); }

    void SetUp() override
    {
        bindSimulator(kInLan);
        if (HasFatalFailure())
            return;
        server = std::make_unique<velto::test::PageServer>(QHostAddress(localIPv4Addresses().value(0)));
        server->setPage("/red", "<html><body style='margin:0;background:#ff0000'>red</body></html>");
        server->setPage("/blue", "<html><body style='margin:0;background:#0000ff'>blue</body></html>");
        server->setPage("/long", "<html><body style='margin:0'>"
                                 "<div style='height:1500px;background:#ff0000'></div>"
                                 "<div style='height:1500px;background:#00ff00'></div>"
                                 "<div style='height:3000px;background:#0000ff'></div></body></html>");
        page = std::make_unique<MainBrowserView>(nullptr);
        page->resize(800, 500);
        // The main window answers the page's request for a click on the
        // Project button with that click.
        QObject::connect(page.get(), &MainBrowserView::projectBtnclicked, page.get(),
                         &MainBrowserView::onStartorStopShare);
        page->show();
        ASSERT_TRUE(go(QStringLiteral("/red")));
    }

    void TearDown() override
    {
        page.reset();
        SimulatorFixture::TearDown();
    }

    // Loads path of the page server and waits for the page to complete.
    bool go(const QString &path)
    {
        QSignalSpy done(page->browserView(), &browser::BrowserView::documentComplete);
        page->onNavigate(server->url(path));
        return QTest::qWaitFor([&] { return page->browserView()->url().path() == path && !done.isEmpty(); },
                               kWaitMs);
    }

    QVariant script(const QString &code)
    {
        QVariant result;
        bool answered = false;
        page->browserView()->page()->runJavaScript(code, [&](const QVariant &value) {
            result = value;
            answered = true;
        });
        (void)QTest::qWaitFor([&] { return answered; }, kWaitMs);
        return result;
    }
    int scrollY() { return script(QStringLiteral("window.scrollY")).toInt(); }

    // Starts projecting and waits for the first picture on the projector.
    void shareFirst()
    {
        page->onStartorStopShare();
        ASSERT_TRUE(page->isSharing());
        ASSERT_TRUE(QTest::qWaitFor([&] { return fetchCount() == 1; }, kWaitMs));
    }

    std::unique_ptr<velto::test::PageServer> server;
    std::unique_ptr<MainBrowserView> page;
};

TEST_F(WebSharingTest, FirstSnapshotAfterTheWaitAndAnUnchangedPageOnce)
{
    QElapsedTimer clock;
    clock.start();
    page->onStartorStopShare();
    ASSERT_TRUE(page->isSharing());
    EXPECT_EQ(fetchCount(), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return fetchCount() == 1; }, kWaitMs));
    EXPECT_GE(clock.elapsed(), kShareDelayLeast);
    ASSERT_EQ(page->captureFiles().size(), 1);
    EXPECT_EQ(fileMd5Hex(page->captureFiles().first()), page->lastPushedMd5());
    EXPECT_EQ(lastFetchMd5(), page->lastPushedMd5());
    const QJsonObject first = fetches().first().toObject();
    EXPECT_EQ(first.value(QStringLiteral("type")).toString(), QStringLiteral("image/png"));
    // A second cycle over the same pixels writes a file but sends nothing.
    page->onDisplayChange();
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->captureFiles().size() == 2; }, kWaitMs));
    QTest::qWait(500);
    EXPECT_EQ(fetchCount(), 1);
    EXPECT_EQ(count("SetAVTransportURI"), 1);
    // Another page is another picture.
    ASSERT_TRUE(go(QStringLiteral("/blue")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return fetchCount() == 2; }, kWaitMs));
    EXPECT_NE(lastFetchMd5(), first.value(QStringLiteral("md5")).toString());
    EXPECT_EQ(lastFetchMd5(), Md5Of(page->captureFiles().last()));
}

TEST_F(WebSharingTest, TenFilesStayAndGoWithThePageAndLeftoversGoAtTheNextStart)
{
    // The page may still be painting after it reported loaded (on a busy
    // machine it does); a picture that changes between the cycles is pushed
    // again, rightly. The cycles start from a page that has settled, so that
    // only the first one pushes.
    browser::BrowserView *view = page->browserView();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const QImage before = view->capture();
            QTest::qWait(300);
            return !before.isNull() && before == view->capture();
        },
        kWaitMs));
    // Cycles run one after the other, without the share timer.
    QStringList written;
    for (int i = 0; i < 12; ++i) {
        page->onShareScreenShot();
        written << page->captureFiles().last();
        // Names are milliseconds: one cycle per millisecond at most.
        QTest::qWait(2);
    }
    const QStringList kept = page->captureFiles();
    ASSERT_EQ(kept.size(), 10);
    EXPECT_EQ(kept, written.mid(2));
    // The first picture went to the projector and the page did not change
    // since: the projector may fetch it again, so it stays besides the ten.
    EXPECT_EQ(Md5Of(written.at(0)), page->lastPushedMd5());
    EXPECT_TRUE(QFile::exists(written.at(0)));
    EXPECT_FALSE(QFile::exists(written.at(1)));
    const QString folder = page->captureFolder();
    EXPECT_EQ(QDir(folder).entryList(QDir::Files).size(), 11);

    page.reset();
    for (const QString &file : written)
        EXPECT_FALSE(QFile::exists(file)) << file.toStdString();
    EXPECT_TRUE(QDir(folder).exists());

    // What an earlier run left behind goes when the next page is built:
    // files in subfolders too, a link but never the file it points at.
    const QString outside = dir.filePath(QStringLiteral("keep.png"));
    {
        QFile f(outside);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("not ours");
    }
    ASSERT_TRUE(QDir(folder).mkpath(QStringLiteral("sub")));
    for (const QString &name : {QStringLiteral("1.png"), QStringLiteral("sub/2.png")}) {
        QFile f(folder + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    ASSERT_TRUE(QFile::link(outside, folder + QStringLiteral("link.png")));
    page = std::make_unique<MainBrowserView>(nullptr);
    EXPECT_TRUE(QDir(folder).exists());
    EXPECT_TRUE(QDir(folder).entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot).isEmpty());
    EXPECT_FALSE(QFile::exists(folder + QStringLiteral("sub/2.png")));
    EXPECT_TRUE(QFile::exists(outside));
}

TEST_F(WebSharingTest, ModeratorAnswers)
{
    ASSERT_TRUE(subscribed());
    projtest::BoxCloser boxes;
    struct Row {
        const char *answer;
        bool pushed;          // the picture reaches the projector
        bool sharingAfter;    // projecting goes on
        const char *instance; // the AVTransport instance of the push
        QStringList texts;    // boxes shown
    };
    const Row rows[] = {
        {"VRO_PUSH_ALLOWED;0;0", true, true, "0", {}},
        {"VRO_PUSH_ALLOWED;1;2", true, true, "2", {}},
        {"VRO_PUSH_ALLOWED;1;-1", false, false, "", {uiString(3008)}},
        {"VRO_PUSH_ALLOWED;0;5", false, false, "", {uiString(3008)}},
        {"VRO_PUSH_ALLOWED;7;0", false, true, "", {}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.answer);
        if (page->isSharing())
            page->onStartorStopShare();
        facade->resetScreenInstance();
        withModerator(row.answer);
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(simOk(R"({"op": "reset_log"})"));
        boxes.texts.clear();
        page->onStartorStopShare();
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return count("X_VroCommand", QStringLiteral("VRO_PUSH_ALLOWED")) >= 1; }, kWaitMs));
        if (row.pushed) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return fetchCount() == 1; }, kWaitMs));
            EXPECT_EQ(lastArg("SetAVTransportURI", "InstanceID"), QLatin1String(row.instance));
            EXPECT_EQ(lastFetchMd5(), page->lastPushedMd5());
        } else if (!row.texts.isEmpty()) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return !boxes.texts.isEmpty(); }, kWaitMs));
        } else {
            QTest::qWait(1500);
        }
        EXPECT_EQ(page->isSharing(), row.sharingAfter);
        EXPECT_EQ(boxes.texts, row.texts);
        if (!row.pushed) {
            EXPECT_EQ(count("SetAVTransportURI"), 0);
        }
    }

    // While the projector panel is open an answer is lost, and the next
    // change asks again.
    if (page->isSharing())
        page->onStartorStopShare();
    withModerator("VRO_PUSH_ALLOWED;0;0");
    ASSERT_TRUE(simOk(R"({"op": "reset_log"})"));
    SettingDialogOpen = true;
    page->onStartorStopShare();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return count("X_VroCommand", QStringLiteral("VRO_PUSH_ALLOWED")) == 1; }, kWaitMs));
    QTest::qWait(1000);
    SettingDialogOpen = false;
    EXPECT_EQ(count("SetAVTransportURI"), 0);
    EXPECT_FALSE(page->shareTimerRunning());
    page->onDisplayChange();
    ASSERT_TRUE(QTest::qWaitFor([&] { return fetchCount() == 1; }, kWaitMs));
    EXPECT_EQ(count("X_VroCommand", QStringLiteral("VRO_PUSH_ALLOWED")), 2);
}

TEST_F(WebSharingTest, ScreenChangeResendsAndAnotherTabClearsTheProjector)
{
    shareFirst();
    if (HasFatalFailure())
        return;
    const QString firstMd5 = lastFetchMd5();
    const int files = int(page->captureFiles().size());

    // The screen position changed: the last file goes again, no new capture.
    page->onScreenChange(true);
    EXPECT_TRUE(page->shareTimerRunning());
    ASSERT_TRUE(QTest::qWaitFor([&] { return fetchCount() == 2; }, kWaitMs));
    EXPECT_EQ(lastFetchMd5(), firstMd5);
    EXPECT_EQ(int(page->captureFiles().size()), files);
    // The panel asks for a resend: a new capture goes although unchanged.
    page->onPopDialogClose(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return fetchCount() == 3; }, kWaitMs));
    EXPECT_EQ(lastFetchMd5(), firstMd5);
    EXPECT_EQ(int(page->captureFiles().size()), files + 1);

    // Another category tab: projecting stops and the projector is cleared,
    // also when the page was not projecting.
    for (bool sharing : {true, false}) {
        SCOPED_TRACE(sharing ? "sharing" : "not sharing");
        ASSERT_EQ(page->isSharing(), sharing);
        const int clears = count("X_VroCommand", QStringLiteral("VRO_CLEAR_SCREEN"));
        const int stops = count("Stop");
        QSignalSpy draw(page.get(), &MainBrowserView::sigSetDrawBtnState);
        page->onStopShare();
        EXPECT_FALSE(page->isSharing());
        EXPECT_FALSE(page->shareTimerRunning());
        ASSERT_EQ(draw.count(), 1);
        EXPECT_EQ(draw.first().first().toInt(), 0);
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return count("X_VroCommand", QStringLiteral("VRO_CLEAR_SCREEN")) == clears + 1; },
            kWaitMs));
        // Stop reaches the projector only while something is open on it.
        if (sharing) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return count("Stop") >= stops + 1; }, kWaitMs));
        }
    }
}

TEST_F(WebSharingTest, ProjectorErrorsEndProjectingWithTheirBoxes)
{
    ASSERT_TRUE(subscribed());
    projtest::BoxCloser boxes;
    struct Row {
        const char *name;
        std::function<void()> arrange;
        QStringList texts; // boxes shown after projecting ends
        QStringList names;
    };
    const Row rows[] = {
        {"a stop error 801",
         [&] { ASSERT_TRUE(simOk(R"({"op": "fault", "action": "Stop", "code": 801})")); },
         {uiString(3010)},
         {QStringLiteral("stopErrorBox")}},
        {"another stop error",
         [&] { ASSERT_TRUE(simOk(R"({"op": "fault", "action": "Stop", "code": 501})")); },
         {uiString(3008)},
         {QStringLiteral("stopErrorBox")}},
        {"a stop error after a projector error notice shows no box of its own",
         [&] {
             ASSERT_TRUE(notice("VRO_PROJECTOR_ERROR;lamp;5"));
             ASSERT_TRUE(QTest::qWaitFor([&] { return boxes.texts.size() == 1; }, kWaitMs));
             EXPECT_FALSE(facade->m_reportStopErr);
             ASSERT_TRUE(simOk(R"({"op": "fault", "action": "Stop", "code": 501})"));
         },
         {uiString(3026)},
         {QStringLiteral("projectorErrorBox")}},
        {"the projector refuses the URL",
         [&] { ASSERT_TRUE(simOk(R"({"op": "fault", "action": "SetAVTransportURI", "code": 714})")); },
         {uiString(3008)},
         {QStringLiteral("setUriErrorBox")}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        plainProjector();
        if (HasFatalFailure())
            return;
        facade->resetScreenInstance();
        facade->m_reportStopErr = true;
        QTest::qWait(300);
        boxes.texts.clear();
        boxes.names.clear();
        row.arrange();
        if (HasFatalFailure())
            return;
        QSignalSpy closing(page.get(), &MainBrowserView::sigCloseUnexpected);
        QSignalSpy check(page.get(), &MainBrowserView::sigSetProjectBtnCheck);
        page->onStartorStopShare();
        ASSERT_TRUE(page->isSharing());
        ASSERT_TRUE(QTest::qWaitFor([&] { return !page->isSharing(); }, kWaitMs));
        EXPECT_GE(closing.count(), 1);
        ASSERT_GE(check.count(), 1);
        EXPECT_EQ(check.last().first().toInt(), 0);
        ASSERT_TRUE(QTest::qWaitFor([&] { return boxes.texts.size() >= row.texts.size(); }, kWaitMs));
        // The stop error's box waits 2 s; nothing more comes after it.
        QTest::qWait(2600);
        EXPECT_EQ(boxes.texts, row.texts);
        EXPECT_EQ(boxes.names, row.names);
    }
    // The swallowed stop error re-armed the report: the next one shows.
    EXPECT_TRUE(facade->m_reportStopErr);
}

TEST_F(WebSharingTest, NoProjectorOpensThePanelAndATakeoverOrLossEndsProjecting)
{
    ASSERT_TRUE(subscribed());
    projtest::BoxCloser boxes;
    const QString udn = QString::fromStdString(projtest::Udn(2));
    // Project without a projector: the panel is asked for and the button
    // goes back up; a projector chosen there starts projecting when the
    // panel's dialog closes, and the first picture waits for the delay.
    facade->unbindRenderer(facade->boundRenderer(), false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !facade->onDMRReady(); }, kWaitMs));
    QSignalSpy panel(page.get(), &MainBrowserView::sigShowSetting);
    QSignalSpy check(page.get(), &MainBrowserView::sigSetProjectBtnCheck);
    page->onStartorStopShare();
    EXPECT_FALSE(page->isSharing());
    EXPECT_EQ(panel.count(), 1);
    ASSERT_EQ(check.count(), 1);
    EXPECT_EQ(check.first().first().toInt(), 0);
    facade->bindRenderer(devices->device(udn)->renderer());
    QElapsedTimer clock;
    clock.start();
    page->onPopDialogClose(false);
    EXPECT_TRUE(page->isSharing());
    ASSERT_EQ(check.count(), 2);
    EXPECT_EQ(check.last().first().toInt(), 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return fetchCount() == 1; }, kWaitMs));
    EXPECT_GE(clock.elapsed(), kShareDelayLeast);

    // Another controller's takeover leaves projecting on; ours ends it
    // without a box.
    ASSERT_TRUE(notice("VRO_DMC_OCCUPIED;x;another-pc"));
    QTest::qWait(800);
    EXPECT_TRUE(page->isSharing());
    ASSERT_TRUE(notice("VRO_DMC_OCCUPIED;x;" + module->uuid().toStdString()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !page->isSharing(); }, kWaitMs));
    QTest::qWait(800);
    EXPECT_TRUE(boxes.texts.isEmpty());

    // Losing the projector while projecting ends it with text 2019.
    page->onStartorStopShare();
    ASSERT_TRUE(page->isSharing());
    facade->unbindRenderer(facade->boundRenderer(), false);
    // Waited for first, then lost.
    EXPECT_TRUE(page->isSharing());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !page->isSharing(); }, kWaitMs));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !boxes.texts.isEmpty(); }, kWaitMs));
    EXPECT_EQ(boxes.texts, QStringList{uiString(2019)});
    EXPECT_EQ(boxes.names, QStringList{QStringLiteral("lostBox")});
}

TEST_F(WebSharingTest, GestureKeysScrollByTheAreaAndAPictureFollows)
{
    ASSERT_TRUE(go(QStringLiteral("/long")));
    GestureRelay relay;
    QObject::connect(page.get(), &MainBrowserView::sigGestureOn, &relay,
                     [&] { relay.client.connect(&relay); });
    QObject::connect(page.get(), &MainBrowserView::sigGestureOff, &relay, [&] { relay.client.close(); });
    shareFirst();
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return simReply(R"({"op": "gesture_peers"})").value(QStringLiteral("peers")).toInt() >= 1; },
        kWaitMs));
    const int area = page->form()->contentWidget->height();
    ASSERT_GT(area, 0);
    auto gesture = [&](const char *key) {
        return simOk(std::string(R"({"op": "gesture", "text": "GESTURE KEY MESSAGE )") + key + "\"}");
    };

    struct Row {
        const char *key;
        int scrolled; // window.scrollY afterwards
    };
    const Row rows[] = {{"39", area}, {"39", 2 * area}, {"37", area}};
    for (const Row &row : rows) {
        SCOPED_TRACE(row.key);
        const int before = fetchCount();
        QElapsedTimer clock;
        clock.start();
        ASSERT_TRUE(gesture(row.key));
        ASSERT_TRUE(QTest::qWaitFor([&] { return scrollY() == row.scrolled; }, kWaitMs)) << scrollY();
        EXPECT_TRUE(page->shareTimerRunning());
        ASSERT_TRUE(QTest::qWaitFor([&] { return fetchCount() == before + 1; }, kWaitMs));
        // The picture waited for the share delay after the gesture.
        EXPECT_GE(clock.elapsed(), kShareDelayLeast);
        EXPECT_EQ(lastFetchMd5(), Md5Of(page->captureFiles().last()));
    }
    // Not projecting, a gesture scrolls nothing.
    page->onStartorStopShare();
    page->onGesture(1);
    script(QStringLiteral("1"));
    EXPECT_EQ(scrollY(), area);
    page->onGesture(0);
    script(QStringLiteral("1"));
    EXPECT_EQ(scrollY(), area);
}

TEST_F(WebSharingTest, AnOpenPopupHoldsThePictureUntilItCloses)
{
    shareFirst();
    if (HasFatalFailure())
        return;
    struct Row {
        const char *name;
        std::function<QDialog *()> popup;
        std::function<void()> open;
        bool waitOut; // sit out a whole share delay while it is open
    };
    const Row rows[] = {
        {"bookmarks", [&] { return page->favoriteDialog(); }, [&] { page->onFavoriteBtnClicked(); }, true},
        {"history", [&] { return page->historyDialog(); }, [&] { page->onHistoryBtnClicked(); }, false},
        {"home page", [&] { return page->webSettingDialog(); }, [&] { page->onWebSettingBtnClicked(); },
         false},
    };
    bool blue = false;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // A change is waiting to be sent when the popup opens.
        blue = !blue;
        ASSERT_TRUE(go(blue ? QStringLiteral("/blue") : QStringLiteral("/red")));
        ASSERT_TRUE(page->shareTimerRunning());
        const int before = fetchCount();
        bool ran = false;
        shelltest::onceModal<QDialog>([&](QDialog *dialog) {
            ran = true;
            EXPECT_EQ(dialog, row.popup());
            EXPECT_FALSE(page->shareTimerRunning());
            if (row.waitOut) {
                QTest::qWait(MainBrowserView::kShareDelayMs + 500);
                EXPECT_EQ(fetchCount(), before);
            }
            QMetaObject::invokeMethod(dialog, "onClose");
        });
        row.open();
        ASSERT_TRUE(ran);
        EXPECT_TRUE(page->shareTimerRunning());
        ASSERT_TRUE(QTest::qWaitFor([&] { return fetchCount() == before + 1; }, kWaitMs));
    }

    // Escape closes each popup as its close button does: the page hears of
    // it and the share timer runs again.
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        bool ran = false;
        shelltest::onceModal<QDialog>([&](QDialog *dialog) {
            ran = true;
            EXPECT_FALSE(page->shareTimerRunning());
            QWidget *focus = QApplication::focusWidget();
            QTest::keyClick(focus && focus->window() == dialog ? focus : dialog, Qt::Key_Escape);
        });
        row.open();
        ASSERT_TRUE(ran);
        EXPECT_FALSE(row.popup()->isVisible());
        EXPECT_TRUE(page->shareTimerRunning());
    }
}

TEST_F(WebSharingTest, TheAnnotationWindowOverThePage)
{
    ASSERT_TRUE(go(QStringLiteral("/long")));
    shareFirst();
    if (HasFatalFailure())
        return;
    const QString pageShot = lastFetchMd5();
    QWidget *area = page->form()->contentWidget;
    bool ran = false;
    shelltest::onceModal<Drawing>([&](Drawing *drawing) {
        ran = true;
        // The page's own pictures and gestures rest while the window runs.
        EXPECT_FALSE(page->shareTimerRunning());
        page->onGesture(1);
        EXPECT_FALSE(page->shareTimerRunning());
        // The window starts from the page's pixels, the whole browser area.
        const QImage background = drawing->backgroundPicture().toImage();
        EXPECT_EQ(drawing->backgroundPicture().deviceIndependentSize().toSize(), area->size());
        EXPECT_EQ(background.pixelColor(background.width() / 2, background.height() / 2), QColor(255, 0, 0));
        CDrawWidget *canvas = drawing->DrawWidget;
        EXPECT_TRUE(canvas->isSharing());
        EXPECT_TRUE(QTest::qWaitFor([&] { return fetchCount() == 2; }, kWaitMs));
        EXPECT_EQ(lastFetchMd5(), Md5Of(canvas->pushedFiles().last()));
        drawing->onCloseUnexpected();
    });
    page->onDrawing(); // what the main window's Draw button calls
    ASSERT_TRUE(ran);
    EXPECT_EQ(scrollY(), 0);
    EXPECT_TRUE(page->lastPushedMd5().isEmpty());
    EXPECT_TRUE(page->shareTimerRunning());
    // The page did not change, yet the projector gets it back.
    ASSERT_TRUE(QTest::qWaitFor([&] { return fetchCount() == 3; }, kWaitMs));
    EXPECT_EQ(lastFetchMd5(), pageShot);

    // A projector error while the window runs closes it.
    projtest::BoxCloser boxes;
    bool closed = false;
    shelltest::onceModal<Drawing>([&](Drawing *) {
        QObject::connect(page.get(), &MainBrowserView::sigCloseUnexpected, page.get(),
                         [&] { closed = true; });
        page->onSetUriErr();
    });
    page->onDrawing();
    EXPECT_TRUE(closed);
    EXPECT_FALSE(page->isSharing());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !boxes.texts.isEmpty(); }, kWaitMs));
    EXPECT_EQ(boxes.texts, QStringList{uiString(3008)});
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
    EXPECT_EQ(count("SetAVTransportURI"), 0);
    EXPECT_TRUE(page->isSharing());
    QFile::remove(folder.chopped(1));
}

} // namespace
