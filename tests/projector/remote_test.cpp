// The Remote dialog in the main window, against the simulated projector in
// the test LAN: the way to it through the projector panel when no projector
// is bound, what the volume controls send, and its fonts on a dense screen.
#include "cnetctrl.h"
#include "mainwindowview.h"
#include "remote.h"
#include "setting.h"
#include "ui_mainwindowview.h"
#include "uistringtable.h"

#include "appglobals.h"
#include "remotelan.h"

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTimer>
#include <QWheelEvent>

#include <functional>

namespace
{

// Set before main runs the first test. When it is false the suite builds no world, and SetUp fails
// each test.
const bool kInLan = velto::test::EnterTestLan(2);

QString Hex(const uint8_t *frame)
{
    // The explicit length keeps zero bytes inside a frame from ending the text early. The caller
    // must pass at least 13 readable bytes; the 26 lowercase digits compare directly with the
    // entries of world->Frames().
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(frame), 13).toHex());
}

// Where the slider's handle sits for a value.
QPoint HandleCentre(QSlider *slider, int value)
{
    // Filled by hand because QSlider::initStyleOption is protected. The slider does not move: the
    // style computes the handle as if it stood at value, in the slider's own coordinates, which
    // the QTest mouse calls expect.
    QStyleOptionSlider opt;
    opt.initFrom(slider);
    opt.orientation = slider->orientation();
    opt.minimum = slider->minimum();
    opt.maximum = slider->maximum();
    opt.sliderPosition = value;
    opt.sliderValue = value;
    opt.singleStep = slider->singleStep();
    opt.pageStep = slider->pageStep();
    opt.upsideDown = slider->invertedAppearance();
    opt.subControls = QStyle::SC_All;
    return slider->style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderHandle, slider).center();
}

// The world and the window are built once for the suite, so a projector bound by one test stays
// bound in the next. The test that needs an unbound facade must run before any call of
// PickProjector.
class RemoteTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        if (!kInLan)
            return;
        world = new remotelan::World;
        started = world->Start("velto-remote", false);
        qputenv("LANGUAGE", "en_US");
        loadStringTable(QStringLiteral("AppRes.xml"), shelltest::programFolder());
        if (started) {
            window = new MainWindowView; // starts the agent
            window->show();
        }
    }
    static void TearDownTestSuite()
    {
        releaseStringTable();
        // The window goes while the hub still exists; Stop then unbinds the facade and destroys
        // the hub.
        delete window;
        window = nullptr;
        if (world)
            world->Stop();
        delete world;
        world = nullptr;
    }
    void SetUp() override
    {
        // Must come first: outside the LAN world is null, and the next check reads world->failure
        // when it fails.
        ASSERT_TRUE(kInLan);
        ASSERT_TRUE(started) << world->failure;
        ASSERT_TRUE(world->Script());
    }
    // Picks the simulator in the projector panel's list.
    static bool PickProjector()
    {
        Setting *panel = window->settingDialog();
        if (!QTest::qWaitFor([&] { return panel->listWidget->count() >= 1; }, 30000))
            return false;
        // The slot is called directly, so the panel need not be visible. The binding must be
        // complete when it returns, because the next line does not wait.
        panel->onClickListWidget(panel->listWidget->model()->index(0, 0));
        return world->facade->onDMRReady();
    }
    // Runs body while the Remote dialog shows (modally), then closes it.
    static void WhileRemoteShows(const std::function<void(Remote *)> &body)
    {
        Remote *remote = window->remoteDialog();
        // Queued before onShow, which blocks until the dialog closes, so body runs inside the
        // dialog's event loop. A failed ASSERT leaves only body, and the click below still ends
        // that loop.
        QTimer::singleShot(0, remote, [=] {
            body(remote);
            remote->Btn_Close->click();
        });
        remote->onShow();
    }

    static inline remotelan::World *world = nullptr;
    static inline MainWindowView *window = nullptr;
    static inline bool started = false;
};

TEST_F(RemoteTest, WithoutAProjectorTheRemoteButtonLeadsThroughThePanel)
{
    ASSERT_FALSE(world->facade->onDMRReady());
    QSignalSpy tried(window->remoteDialog(), &Remote::sigTryOpenRemote);
    bool panelShown = false, remoteShown = false, flagWhileOpen = false;
    qint64 sinceClose = -1;
    QElapsedTimer closed;
    QTimer watch;
    watch.setInterval(5);
    // While a modal dialog runs its own loop the test's next lines wait, but this timer still
    // fires and plays the user. Each flag is set before its branch acts, so each dialog is handled
    // once.
    QObject::connect(&watch, &QTimer::timeout, [&] {
        QWidget *modal = QApplication::activeModalWidget();
        if (auto *panel = qobject_cast<Setting *>(modal); panel && !panelShown) {
            panelShown = true;
            EXPECT_FALSE(window->remoteDialog()->isVisible());
            EXPECT_TRUE(PickProjector());
            // Started before the panel closes, so the whole delay is measured. If no panel
            // appeared, sinceClose stays -1 and fails the check below.
            closed.start();
            panel->onClose();
        } else if (auto *remote = qobject_cast<Remote *>(modal); remote && !remoteShown) {
            remoteShown = true;
            sinceClose = closed.isValid() ? closed.elapsed() : -1;
            flagWhileOpen = RemoteDialogOpen;
            EXPECT_NE(remote->channel(), nullptr);
            remote->Btn_Close->click();
        }
    });
    watch.start();
    window->form()->remoteBtn->click();
    EXPECT_EQ(tried.count(), 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return remoteShown; }, 30000));
    EXPECT_TRUE(panelShown);
    EXPECT_TRUE(flagWhileOpen);
    // The window waits its 10 ms timer before pressing the button again.
    EXPECT_GE(sinceClose, 9);
    EXPECT_FALSE(RemoteDialogOpen);
    EXPECT_EQ(window->remoteDialog()->channel(), nullptr);
}

TEST_F(RemoteTest, TheVolumeControlsSendOnlyRealChanges)
{
    // An earlier test may have bound the projector already; run alone, this one binds it itself.
    if (!world->facade->onDMRReady()) {
        ASSERT_TRUE(PickProjector());
    }
    enum Action { Drag, DragAndBack, Up, Down, GrooveClick, Wheel };
    const struct {
        const char *name;
        int start;
        Action action;
        int sent; // the level sent, or -1 for nothing
    } rows[] = {
        {"drag 10 to 15", 10, Drag, 15},
        {"drag away and back to 10", 10, DragAndBack, -1},
        {"up at the top", 24, Up, -1},
        {"up below the top", 23, Up, 24},
        {"down at the bottom", 0, Down, -1},
        {"down above the bottom", 1, Down, 0},
        {"click on the groove", 10, GrooveClick, 14},
        {"wheel alone", 10, Wheel, -1},
    };
    WhileRemoteShows([&](Remote *remote) {
        ASSERT_TRUE(QTest::qWaitFor([&] { return remote->channel()->isReady(); }, 15000));
        QSlider *slider = remote->VolumnSlider;
        for (const auto &row : rows) {
            SCOPED_TRACE(row.name);
            slider->setValue(row.start);
            // The simulator's log is cumulative, so this marks where the row's own frames begin.
            // The setValue above must send nothing, or its frame would count as a surplus here.
            const int before = int(world->Frames().size());
            switch (row.action) {
            // One frame is expected for the whole drag, with the level at release.
            case Drag:
                QTest::mousePress(slider, Qt::LeftButton, {}, HandleCentre(slider, 10));
                QTest::mouseMove(slider, HandleCentre(slider, 15));
                QTest::mouseRelease(slider, Qt::LeftButton, {}, HandleCentre(slider, 15));
                EXPECT_EQ(slider->value(), 15);
                break;
            case DragAndBack:
                QTest::mousePress(slider, Qt::LeftButton, {}, HandleCentre(slider, 10));
                QTest::mouseMove(slider, HandleCentre(slider, 18));
                QTest::mouseMove(slider, HandleCentre(slider, 10));
                QTest::mouseRelease(slider, Qt::LeftButton, {}, HandleCentre(slider, 10));
                EXPECT_EQ(slider->value(), 10);
                break;
            case Up:
                remote->Btn_Volume_High->click();
                break;
            case Down:
                remote->Btn_Volume_Low->click();
                break;
            case GrooveClick: {
                // Level 22 lies beyond the handle at 10, so the press hits the groove and moves
                // the slider by a page step of 4, not straight to 22.
                const QPoint far = HandleCentre(slider, 22);
                QTest::mousePress(slider, Qt::LeftButton, {}, far);
                QTest::mouseRelease(slider, Qt::LeftButton, {}, far);
                EXPECT_EQ(slider->value(), 14); // one page step
                break;
            }
            case Wheel: {
                const QPoint at = HandleCentre(slider, 10);
                QWheelEvent wheel(at, slider->mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton,
                                  Qt::NoModifier, Qt::NoScrollPhase, false);
                QApplication::sendEvent(slider, &wheel);
                // Proves that the wheel moved the slider, so the missing frame is not merely an
                // ignored event.
                EXPECT_NE(slider->value(), 10);
                break;
            }
            }
            if (row.sent < 0) {
                // Nothing signals that a frame will not come, so this branch can only pause and
                // count again.
                QTest::qWait(400);
                EXPECT_EQ(world->Frames().size(), before);
            } else {
                ASSERT_TRUE(QTest::qWaitFor([&] { return world->Frames().size() > before; }, 10000));
                // Leaves time for a second frame to arrive. With before at 3, mid(3) must then
                // hold exactly one frame, which catches a duplicate as well as a wrong level.
                QTest::qWait(200);
                EXPECT_EQ(world->Frames().mid(before), QStringList{Hex(CNetCtrl::volumeFrame(row.sent))});
            }
        }
    });
    EXPECT_EQ(window->remoteDialog()->channel(), nullptr);
}

TEST_F(RemoteTest, FontsShrinkOnDenseScreensAndEveryButtonIsNamed)
{
    const int saved = ScreenDpi;
    // The sizes are those at 96 dpi times 96 / dpi, rounded down: 22 * 96 / 144 = 14.67 gives 14,
    // and 9 * 96 / 120 = 7.2 gives 7.
    const struct {
        int dpi;
        int freeze, title, label;
    } rows[] = {{96, 22, 15, 9}, {144, 14, 10, 6}, {120, 17, 12, 7}};
    for (const auto &row : rows) {
        SCOPED_TRACE(row.dpi);
        ScreenDpi = row.dpi;
        Remote remote;
        EXPECT_EQ(remote.Btn_Freeze->font().pointSize(), row.freeze);
        EXPECT_EQ(remote.Btn_Blank->font().pointSize(), row.freeze);
        EXPECT_EQ(remote.WindowTitle->font().pointSize(), row.title);
        EXPECT_EQ(remote.Label_Lan->font().pointSize(), row.label);
        EXPECT_EQ(remote.Label_HDMI_1->font().pointSize(), row.label);
    }
    // The value is global, so later tests need it back; the EXPECT checks above never return early
    // and skip this.
    ScreenDpi = saved;
    Remote remote;
    EXPECT_EQ(remote.size(), QSize(418, 556));
    EXPECT_EQ(remote.VolumnSlider->maximum(), 24);
    for (QAbstractButton *button : remote.findChildren<QAbstractButton *>()) {
        SCOPED_TRACE(button->objectName().toStdString());
        // A button fails only when it has neither visible text nor an accessible name; text of
        // blanks alone counts as none.
        EXPECT_FALSE(button->text().trimmed().isEmpty() && button->accessibleName().isEmpty());
    }
}

} // namespace
