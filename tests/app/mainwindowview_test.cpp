/*
 * Drives a live main window with clicks, mouse messages and direct slot calls, and checks its
 * geometry, pages, dialog flags and signals. The fixture gives each test a fresh module and
 * window, while the application object and the string table serve the whole suite. Language, DPI
 * and the two dialog flags are globals, so they are put back after each test. Native messages
 * carry global points to the edge and title bar logic; Qt events exercise dragging and the route
 * into that same edge logic. Several dialogs run modally inside the call that opens them, so
 * whatever closes them has to be armed before that call.
 */
#include "about.h"
#include "drawing.h"
#include "favoritedialog.h"
#include "historydialog.h"
#include "inputdialog.h"
#include "logindialog.h"
#include "messagedialog.h"
#include "participant.h"
#include "passworddialog.h"
#include "appglobals.h"
#include "appmodule.h"
#include "dmrplayercontroller.h"
#include "mainpageview.h"
#include "mediagridview.h"
#include "mainwindowview.h"
#include "qmoveobject.h"
#include "qnopageslider.h"
#include "remote.h"
#include "setting.h"
#include "signaltable.h"
#include "ui_mainwindowview.h"
#include "uistringtable.h"
#include "websettingdialog.h"

#include "netns.h"
#include "shelltestenv.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QMouseEvent>
#include <QScreen>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTest>
#include <QTimer>
#include <QWindow>

namespace
{

// The hub starts the stack: its ports and traffic stay in a network of
// this program's own.
const bool kPrivateNetwork = velto::test::EnterPrivateNetwork();

class MainWindowTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // The tests compare widget texts with uiString(), so the table is loaded once here, before
        // any window is built, and released only after the last test.
        shelltest::app();
        qputenv("LANGUAGE", "en_US");
        loadStringTable(QStringLiteral("AppRes.xml"), shelltest::programFolder());
    }
    static void TearDownTestSuite() { releaseStringTable(); }

    void SetUp() override
    {
        module = std::make_unique<AppModule>();
        // A failed init ends SetUp and googletest skips the test body, but TearDown still runs;
        // resetting the window pointer, still null then, does nothing.
        ASSERT_TRUE(module->init());
        window = std::make_unique<MainWindowView>();
        // Leaves room above and to the left of the window: the top edge test drags 50 pixels
        // upwards, from y = 100 to y = 50.
        window->move(100, 100);
        window->show();
        QCoreApplication::processEvents();
        ui = window->form();
    }
    void TearDown() override
    {
        // The reverse of SetUp's order, so the window never outlives the module it was built
        // under.
        window.reset();
        module.reset();
        // These globals would carry over into the next test: the language test, for one, ends with
        // UiLanguage at 1.
        UiLanguage = 0;
        ScreenDpi = 96;
        SettingDialogOpen = AboutDialogOpen = false;
    }

    // The projector panel runs modally: its close button ends it as soon as
    // it shows.
    void closePanelOnceShown()
    {
        Setting *panel = window->settingDialog();
        // The panel is the timer's parent and the connection's context, so a panel that is
        // destroyed without ever showing takes both with it.
        auto *poll = new QTimer(panel);
        QObject::connect(poll, &QTimer::timeout, panel, [panel, poll] {
            if (!panel->isVisible())
                return;
            // The lambda runs inside the timer's own signal, so the timer may only be deleted
            // later, from the event loop. It also makes the closer good for a single opening: a
            // test that opens the panel twice has to arm it twice.
            poll->deleteLater();
            panel->TBtn_Close->click();
        });
        poll->start(10);
    }

    // The Remote dialog runs modally too: closed by its button once it shows.
    void closeRemoteOnceShown()
    {
        Remote *remote = window->remoteDialog();
        // Works like the panel's closer: ticks that come before the dialog is visible do nothing,
        // and the first one after that presses the button from within the dialog's own event loop.
        auto *poll = new QTimer(remote);
        QObject::connect(poll, &QTimer::timeout, remote, [remote, poll] {
            if (!remote->isVisible())
                return;
            poll->deleteLater();
            remote->Btn_Close->click();
        });
        poll->start(10);
    }

    // Hands the message straight to the application's native message path. The real pointer does
    // not move, so the point must be given in global coordinates, whatever widget it is meant for.
    void send(quint32 message, const QPoint &global)
    {
        nativemsg::NativeMessage msg;
        msg.message = message;
        msg.pt = global;
        nativemsg::sendMessage(shelltest::app(), msg);
    }

    // Declared before the window because members are destroyed in reverse order: the window goes
    // first here too.
    std::unique_ptr<AppModule> module;
    std::unique_ptr<MainWindowView> window;
    // Borrowed from the window, whose widgets it names. A test that replaces the window must fetch
    // it again before using it.
    Ui::MainWindowView *ui = nullptr;
};

TEST_F(MainWindowTest, TitleBarTabBarAndButtons)
{
    EXPECT_EQ(window->objectName(), QLatin1String("MainWindowView"));
    EXPECT_EQ(window->windowTitle(), QLatin1String("Projector Velto"));
    EXPECT_TRUE(window->windowFlags() & Qt::FramelessWindowHint);
    EXPECT_EQ(window->minimumSize(), QSize(1032, 718));
    EXPECT_EQ(ui->titleLabel->text(), QStringLiteral(" ") + uiString(6002));
    EXPECT_EQ(ui->titleBar->height(), 30);
    EXPECT_EQ(ui->tabBar->height(), 59);

    // The widths are those of UiLanguage 0. LanguageLayoutAndDpiScaling finds the document button
    // 150 wide under language 2 and 73 under language 1, against 130 here.
    const struct {
        QPushButton *button;
        int id;
        int width;
    } tabs[] = {{ui->allBtn, 2001, 55},   {ui->photoBtn, 2002, 86},     {ui->videoBtn, 2003, 86},
                {ui->musicBtn, 2004, 86}, {ui->documentBtn, 2005, 130}, {ui->webBtn, 2006, 73}};
    for (const auto &tab : tabs) {
        EXPECT_EQ(tab.button->text(), uiString(tab.id));
        // Two empty strings would pass the comparison above, so the text must also be there.
        EXPECT_FALSE(tab.button->text().isEmpty());
        EXPECT_EQ(tab.button->size(), QSize(tab.width, 59)) << tab.button->objectName().toStdString();
        EXPECT_TRUE(tab.button->isCheckable());
    }
    EXPECT_EQ(ui->remoteBtn->toolTip(), uiString(2011));
    EXPECT_EQ(ui->settingBtn->toolTip(), uiString(2012));
    EXPECT_EQ(ui->aboutBtn->toolTip(), uiString(6001));
    // The leading spaces are part of the button text and their number depends on the language: six
    // on both buttons here, five and two under language 2.
    EXPECT_EQ(ui->drawBtn->text(), QString(6, QLatin1Char(' ')) + uiString(2013));
    EXPECT_EQ(ui->projectBtn->text(), QString(6, QLatin1Char(' ')) + uiString(2023));
    for (QPushButton *b : {ui->remoteBtn, ui->settingBtn, ui->aboutBtn, ui->minBtn, ui->fullBtn, ui->exitBtn})
        EXPECT_EQ(b->focusPolicy(), Qt::NoFocus) << b->objectName().toStdString();

    // Right after start: the library page, All checked, Draw and Project off.
    EXPECT_EQ(window->stackedWidget()->objectName(), QLatin1String("stackedWidget1"));
    EXPECT_EQ(window->stackedWidget()->count(), 3);
    EXPECT_EQ(window->stackedWidget()->currentWidget(), window->libraryPage());
    EXPECT_TRUE(ui->allBtn->isChecked());
    EXPECT_FALSE(ui->drawBtn->isEnabled());
    EXPECT_FALSE(ui->projectBtn->isEnabled());
}

TEST_F(MainWindowTest, CategoryButtons)
{
    // The spies count from here to the end of the test, so each later expectation is a running
    // total, not the effect of the last click alone.
    QSignalSpy stop(window.get(), &MainWindowView::sigStopShare);
    QSignalSpy all(window.get(), &MainWindowView::sigAllBtnClicked);
    QSignalSpy photo(window.get(), &MainWindowView::sigPhotoBtnClicked);
    QSignalSpy web(window.get(), &MainWindowView::sigWebBtnClicked);

    ui->allBtn->click(); // already current: nothing at all
    EXPECT_EQ(stop.count() + all.count(), 0);

    ui->photoBtn->click();
    EXPECT_EQ(stop.count(), 1);
    EXPECT_EQ(photo.count(), 1);
    // Categories follow the order of the tabs, starting with All at 0, so Photo is 1 and Document,
    // further down, is 4.
    EXPECT_EQ(window->currentCategory(), 1);

    ui->webBtn->click();
    EXPECT_EQ(web.count(), 1);
    EXPECT_EQ(window->stackedWidget()->currentWidget(), window->webPage());
    // The web page, shown and not projecting, offers Project but not Draw.
    EXPECT_FALSE(ui->drawBtn->isEnabled());
    EXPECT_TRUE(ui->projectBtn->isEnabled());

    // Asks for Project to be on and checked first, so that the expectations after the click test a
    // change and not the starting state.
    window->onSetProjectBtn(1);
    window->onSetProjectBtnCheck(1);
    ui->allBtn->click(); // leaving Web stops sharing and disables both buttons
    // One stop each for Photo, Web and this click on All: 1 + 1 + 1 = 3. The first click on All,
    // made while it was current, added none.
    EXPECT_EQ(stop.count(), 3);
    EXPECT_EQ(all.count(), 1);
    EXPECT_EQ(window->stackedWidget()->currentWidget(), window->libraryPage());
    EXPECT_FALSE(ui->drawBtn->isEnabled());
    EXPECT_FALSE(ui->projectBtn->isEnabled());
    EXPECT_FALSE(ui->projectBtn->isChecked());

    // The player page steers the tab without any signal.
    const int before = stop.count() + photo.count();
    window->onTabChange(4);
    EXPECT_TRUE(ui->documentBtn->isChecked());
    EXPECT_EQ(window->currentCategory(), 4);
    // There are six tabs, so 7 names none of them: the call is ignored and category 4 stays.
    window->onTabChange(7);
    EXPECT_EQ(window->currentCategory(), 4);
    EXPECT_EQ(stop.count() + photo.count(), before);

    window->onViewStackChange(1);
    EXPECT_EQ(window->stackedWidget()->currentWidget(), window->playerPage());
    // Going back from the player shows the library page and emits the signal of the current
    // category again. That category is still 4, so the document signal is the one expected.
    QSignalSpy document(window.get(), &MainWindowView::sigDocumentBtnClicked);
    window->onBackTo();
    EXPECT_EQ(document.count(), 1);
    EXPECT_EQ(window->stackedWidget()->currentWidget(), window->libraryPage());
}

TEST_F(MainWindowTest, CategoryButtonsSwitchTheLibraryPage)
{
    auto *library = qobject_cast<MainPageView *>(window->libraryPage());
    // The cast gives null if the page is of another type; stopping here keeps the lines below from
    // using a null pointer.
    ASSERT_NE(library, nullptr);
    EXPECT_EQ(library->currentPage(), 0);
    // All comes last because it is current at the start: a click on it then would do nothing, and
    // the row would pass without testing a switch.
    const struct {
        QPushButton *button;
        int page;
    } rows[] = {
        {ui->photoBtn, 1}, {ui->videoBtn, 2}, {ui->musicBtn, 3}, {ui->documentBtn, 4}, {ui->allBtn, 0}};
    for (const auto &row : rows) {
        row.button->click();
        EXPECT_EQ(library->currentPage(), row.page) << row.button->objectName().toStdString();
        // The page number alone could be right while the stack still shows another grid, so the
        // visible widget is compared as well.
        EXPECT_EQ(library->viewStack()->currentWidget(), library->gridView(row.page));
    }

    // The page asks for the player page, and for itself back.
    emit library->sigViewStackChange(1);
    EXPECT_EQ(window->stackedWidget()->currentWidget(), window->playerPage());
    emit library->sigViewStackChange(0);
    EXPECT_EQ(window->stackedWidget()->currentWidget(), window->libraryPage());
}

TEST_F(MainWindowTest, EdgeRegionsFromMouseMoves)
{
    const QRect g = window->geometry();
    // R and B lie one past the last pixel, unlike QRect::right() and bottom(). For a window at x =
    // 100 and 1032 wide, R is 1132 and R - 1 is its last column.
    const int L = g.x(), T = g.y(), R = g.x() + g.width(), B = g.y() + g.height();
    // Region numbers: 0 top, 1 bottom, 2 left, 3 right, 4 top left, 5 bottom left, 6 bottom right,
    // 7 top right, 8 none. The three that touch the top edge switch the move filter off, because
    // they overlap the title bar and a press there would otherwise drag the window as well as
    // resize it.
    const struct {
        QPoint cursor;
        int region;
        Qt::CursorShape shape;
        bool dragEnabled;
    } rows[] = {
        {{L + 2, T + 2}, 4, Qt::SizeFDiagCursor, false}, {{R - 1, B - 1}, 6, Qt::SizeFDiagCursor, true},
        {{L + 1, B - 2}, 5, Qt::SizeBDiagCursor, true},  {{R - 2, T + 1}, 7, Qt::SizeBDiagCursor, false},
        {{L + 3, T + 300}, 2, Qt::SizeHorCursor, true},  {{R - 3, T + 300}, 3, Qt::SizeHorCursor, true},
        {{L + 300, T + 4}, 0, Qt::SizeVerCursor, false}, {{L + 300, B - 4}, 1, Qt::SizeVerCursor, true},
        {{L + 300, T + 300}, 8, Qt::ArrowCursor, true},
    };
    for (const auto &row : rows) {
        // From the middle first: edges that leave dragging alone keep it on.
        send(nativemsg::MouseMove, QPoint(L + 300, T + 300));
        // The second move is the one under test. Without the return to the middle, a row with
        // dragging on could inherit the off state of the row before it.
        send(nativemsg::MouseMove, row.cursor);
        EXPECT_EQ(window->resizeRegion(), row.region) << row.cursor.x() << "," << row.cursor.y();
        EXPECT_EQ(window->cursor().shape(), row.shape) << row.region;
        EXPECT_EQ(window->moveFilter()->isEnabled(), row.dragEnabled) << row.region;
    }
}

TEST_F(MainWindowTest, TopEdgeGrowsUpAndStopsAtTheMinimumHeight)
{
    const QRect start = window->geometry();
    // The region is picked by a move without a button, so the cursor has to hover over the edge
    // before the press that starts the resize.
    send(nativemsg::MouseMove, QPoint(start.x() + 400, start.y() + 2));
    ASSERT_EQ(window->resizeRegion(), 0);
    send(nativemsg::LeftButtonDown, QPoint(start.x() + 400, start.y() + 2));
    send(nativemsg::MouseMove, QPoint(start.x() + 400, start.y() - 50));
    EXPECT_EQ(window->geometry().top(), start.y() - 50);
    // Only the top edge may move: the bottom stays put, so the height grows by the 50 pixels
    // dragged.
    EXPECT_EQ(window->geometry().bottom(), start.bottom());
    // Moving down past the minimum height leaves the top edge where it was.
    send(nativemsg::MouseMove, QPoint(start.x() + 400, start.y() + 200));
    // A step that would go below the minimum is dropped whole, not cut to fit. A window that
    // starts 718 high is 768 after the first drag; a top at start + 200 would leave 518, so it
    // stays at 768 and does not shrink to 718.
    EXPECT_EQ(window->geometry().top(), start.y() - 50);
    EXPECT_EQ(window->height(), start.height() + 50);
    // Ends the resize, so that the next move picks a new region and does not go on pulling the top
    // edge.
    send(nativemsg::LeftButtonUp, QPoint(start.x() + 400, start.y() + 200));

    // Bottom-right corner: width and height follow the cursor.
    const QRect g = window->geometry();
    // One pixel beyond the window's last column and row, which still counts as the corner.
    const QPoint corner(g.x() + g.width(), g.y() + g.height());
    send(nativemsg::MouseMove, corner);
    ASSERT_EQ(window->resizeRegion(), 6);
    send(nativemsg::LeftButtonDown, corner);
    send(nativemsg::MouseMove, corner + QPoint(30, 40));
    send(nativemsg::LeftButtonUp, corner + QPoint(30, 40));
    EXPECT_EQ(window->size(), QSize(g.width() + 30, g.height() + 40));
}

TEST_F(MainWindowTest, QtMouseEventsReachTheEdgeLogic)
{
    const QRect g = window->geometry();
    const QPoint local(g.width() - 2, 300);
    QMouseEvent move(QEvent::MouseMove, local, window->mapToGlobal(local), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    // The event goes to the QWindow, where the platform delivers real mouse input, and not to a
    // widget. Two pixels in from the right and 300 down, away from both corners, must give region
    // 3 without any native message being sent by the test.
    QCoreApplication::sendEvent(window->windowHandle(), &move);
    EXPECT_EQ(window->resizeRegion(), 3);
}

TEST_F(MainWindowTest, MaximiseFillsTheWorkAreaAndRestores)
{
    const QRect normal = window->geometry();
    const QRect area = window->screen()->availableGeometry();
    // Ten pixels down lies inside the 30 pixel title bar and clear of the top edge pixels that the
    // region test probes. The point is global and taken before maximising, so it holds for both
    // double clicks.
    const QPoint onTitle = ui->titleBar->mapToGlobal(QPoint(300, 10));

    // While a dialog is open a double click on the title bar does nothing.
    SettingDialogOpen = true;
    // No dialog is really open: the raised flag alone must be enough to block the double click.
    send(nativemsg::LeftButtonDoubleClick, onTitle);
    EXPECT_FALSE(window->isMaximisedByTitleBar());
    SettingDialogOpen = false;

    send(nativemsg::LeftButtonDoubleClick, onTitle);
    QCoreApplication::processEvents();
    ASSERT_TRUE(window->isMaximisedByTitleBar());
    EXPECT_EQ(window->geometry(), area);
    EXPECT_TRUE(ui->fullBtn->isChecked());
    EXPECT_FALSE(window->moveFilter()->isEnabled());

    // Maximised: the edges do not resize.
    send(nativemsg::MouseMove, QPoint(area.x() + 2, area.y() + 300));
    // If the left edge still resized, it would follow the cursor from 2 to 60 and move in by 58
    // pixels.
    send(nativemsg::LeftButtonDown, QPoint(area.x() + 2, area.y() + 300));
    send(nativemsg::MouseMove, QPoint(area.x() + 60, area.y() + 300));
    send(nativemsg::LeftButtonUp, QPoint(area.x() + 60, area.y() + 300));
    EXPECT_EQ(window->geometry(), area);

    // The double click left this button checked, so one click unchecks it and brings back the
    // geometry saved at the start.
    ui->fullBtn->click();
    QCoreApplication::processEvents();
    EXPECT_FALSE(window->isMaximisedByTitleBar());
    EXPECT_EQ(window->geometry(), normal);
    EXPECT_TRUE(window->moveFilter()->isEnabled());
}

TEST_F(MainWindowTest, AboutShowsTheVersionAndClearsItsFlag)
{
    About *about = window->aboutDialog();
    ASSERT_NE(about, nullptr);
    EXPECT_EQ(about->versionLabel->text(), QStringLiteral("V" VELTO_VERSION_TEXT));
    EXPECT_EQ(about->appNameLabel->text(), uiString(6002));
    EXPECT_EQ(about->titleLabel->text(), uiString(6001));
    EXPECT_EQ(about->CopyrightLabel->text(), uiString(6003));
    EXPECT_EQ(about->size(), QSize(450, 175));

    // The About button reaches the dialog through the wiring; it runs modally.
    bool flagWhileOpen = false;
    // Armed before the click below, because that click returns only once the dialog has ended. The
    // timer fires in the dialog's own event loop, and so the locals captured by reference are
    // still alive. The flag has to be copied there, as it is down again by the time the click
    // returns.
    QTimer::singleShot(50, [&] {
        flagWhileOpen = AboutDialogOpen;
        about->Btn_Close->click();
    });
    ui->aboutBtn->click();
    EXPECT_TRUE(flagWhileOpen);
    EXPECT_FALSE(AboutDialogOpen);
    EXPECT_FALSE(about->isVisible());
}

// Our windows draw their own title bars, so a screen reader would announce
// the window system's title ("Dialog", "Form") unless each is named by the
// title it shows.
TEST_F(MainWindowTest, EachWindowIsAnnouncedByTheTitleItShows)
{
    // These dialogs live on the stack and have the window as parent. They are destroyed when the
    // test ends, before TearDown deletes the window, so the parent never tries to delete them.
    PasswordDialog password(window.get(), 0);
    InputDialog userName(window.get(), InputDialog::UserNameMode);
    LoginDialog login(window.get());
    MessageDialog message(uiString(3001), QStringLiteral("text"), window.get());
    CParticipant participant(1, 0, window.get());
    FavoriteDialog bookmarks(window.get());
    HistoryDialog history(window.get());
    WebSettingDialog homePage(window.get());
    Drawing drawing(nullptr, nullptr, false, window.get());
    const struct {
        const char *name;
        QWidget *window;
        QString title;
    } rows[] = {
        {"About", window->aboutDialog(), uiString(6001)},
        {"projector panel", window->settingDialog(), uiString(2012)},
        {"Remote", window->remoteDialog(), uiString(2011)},
        {"projector password", &password, uiString(3005)},
        {"user name", &userName, uiString(3004)},
        {"moderator log-in", &login, uiString(7001)},
        {"message", &message, uiString(3001)},
        {"participants", &participant, uiString(2018)},
        {"bookmarks", &bookmarks, uiString(9002)},
        {"history", &history, uiString(9003)},
        {"home page", &homePage, uiString(9004)},
        {"drawing", &drawing, uiString(2013)},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_NE(row.window, nullptr);
        // An empty title would match a window that has no name at all, and the row would prove
        // nothing.
        ASSERT_FALSE(row.title.isEmpty());
        // Qt keeps ownership of the interface, so it is not deleted here.
        QAccessibleInterface *announced = QAccessible::queryAccessibleInterface(row.window);
        ASSERT_NE(announced, nullptr);
        EXPECT_EQ(announced->text(QAccessible::Name), row.title);
    }
}

TEST_F(MainWindowTest, UnconnectedSignalTableRows)
{
    // Every row connects: the window, its buttons, About, the projector
    // panel, the Remote dialog, the player facade and the three pages.
    EXPECT_EQ(window->unconnectedRows(), QList<int>());
    // The expectation above does not stop the test, so a failing run still prints the rows in
    // words and not just by number.
    QStringList described;
    for (const SignalRow &row : signalTable())
        if (window->unconnectedRows().contains(row.number))
            described << describeRow(row);
    std::cout << "unconnected rows:\n  " << described.join(QStringLiteral("\n  ")).toStdString() << std::endl;

    // Connected relays do relay; the panel that the first one opens runs
    // modally until its close button.
    QSignalSpy setting(window.get(), &MainWindowView::sigShowSetting);
    QSignalSpy remote(window.get(), &MainWindowView::sigShowRemote);
    closePanelOnceShown();
    ui->settingBtn->click();
    EXPECT_FALSE(window->settingDialog()->isVisible());
    // No projector is bound: the Remote dialog sends the user to the panel.
    closePanelOnceShown();
    // The button's own relay counts once for Remote, and being sent to the panel raises the
    // setting count from 1 to 2.
    ui->remoteBtn->click();
    EXPECT_EQ(setting.count(), 2);
    EXPECT_EQ(remote.count(), 1);
}

TEST_F(MainWindowTest, LanguageLayoutAndDpiScaling)
{
    // The old window goes first and the globals are set before the new one is built, since the new
    // texts, widths and fonts are checked straight after construction.
    window.reset();
    UiLanguage = 2;
    ScreenDpi = 144;
    window = std::make_unique<MainWindowView>();
    ui = window->form();
    EXPECT_EQ(ui->documentBtn->width(), 150);
    EXPECT_EQ(ui->allBtn->width(), 90);
    EXPECT_EQ(ui->musicBtn->width(), 73);
    EXPECT_EQ(ui->drawBtn->text(), QString(5, QLatin1Char(' ')) + uiString(2013));
    EXPECT_EQ(ui->projectBtn->text(), QString(2, QLatin1Char(' ')) + uiString(2023));
    // Point sizes shrink as the DPI grows, which keeps the height in pixels: 12 points at 96 DPI
    // and 8 points at 144 DPI are both 16 pixels.
    EXPECT_EQ(ui->titleLabel->font().pointSize(), 8); // 12 * 96 / 144
    EXPECT_EQ(ui->allBtn->font().pointSize(), 12);    // 18 * 96 / 144
    About *about = window->aboutDialog();
    EXPECT_EQ(about->titleLabel->font().pointSize(), 10);  // 15 * 96 / 144
    EXPECT_EQ(about->versionLabel->font().pointSize(), 7); // 11 * 96 / 144, truncated

    window.reset();
    UiLanguage = 1;
    ScreenDpi = 96;
    window = std::make_unique<MainWindowView>();
    // Fetched again because the previous form went with the window it belonged to.
    ui = window->form();
    EXPECT_EQ(ui->documentBtn->width(), 73);
    EXPECT_EQ(ui->titleLabel->font().pointSize(), 12);
}

TEST_F(MainWindowTest, TitleBarDragsTheWindowUnlessDisabled)
{
    const QPoint start = window->pos();
    const QPoint grip = ui->titleBar->mapToGlobal(QPoint(400, 15));
    const auto mouse = [&](QEvent::Type type, const QPoint &global, Qt::MouseButtons buttons) {
        // The local position is worked out anew for each event, because the title bar moves along
        // with the window during the drag while the global point is what the test controls.
        QMouseEvent event(type, ui->titleBar->mapFromGlobal(global), global, Qt::LeftButton, buttons,
                          Qt::NoModifier);
        QCoreApplication::sendEvent(ui->titleBar, &event);
    };
    mouse(QEvent::MouseButtonPress, grip, Qt::LeftButton);
    mouse(QEvent::MouseMove, grip + QPoint(40, 25), Qt::LeftButton);
    mouse(QEvent::MouseButtonRelease, grip + QPoint(40, 25), Qt::NoButton);
    EXPECT_EQ(window->pos(), start + QPoint(40, 25));

    window->moveFilter()->setEnabled(false);
    // The first drag moved the title bar by (40, 25), so the old grip would no longer be the same
    // spot on it.
    const QPoint grip2 = ui->titleBar->mapToGlobal(QPoint(400, 15));
    mouse(QEvent::MouseButtonPress, grip2, Qt::LeftButton);
    mouse(QEvent::MouseMove, grip2 + QPoint(40, 25), Qt::LeftButton);
    EXPECT_EQ(window->pos(), start + QPoint(40, 25));
}

TEST_F(MainWindowTest, SliderClickJumpsInsteadOfPaging)
{
    QNoPageSlider slider;
    slider.setOrientation(Qt::Horizontal);
    slider.setRange(0, 100);
    slider.setPageStep(10);
    slider.resize(200, 20);
    slider.show();
    QTest::mouseClick(&slider, Qt::LeftButton, Qt::NoModifier, QPoint(150, 10));
    // Position 150 of 200 is about 75 on a range of 0 to 100. The limit of 60 leaves room for the
    // handle's width, which varies with the style.
    EXPECT_GT(slider.value(), 60); // paging would have stopped at 10
}

TEST_F(MainWindowTest, RemoteWithoutProjectorAsksForTheSettingPanel)
{
    QSignalSpy setting(window.get(), &MainWindowView::sigShowSetting);
    // Armed first, because onTryOpenRemote runs the panel modally and would not return without it.
    closePanelOnceShown();
    window->onTryOpenRemote();
    EXPECT_EQ(setting.count(), 1);
    // The panel closes with no projector bound: the Remote dialog stays shut.
    QSignalSpy remote(window.get(), &MainWindowView::sigShowRemote);
    window->onPopDialogClose(true);
    // Longer than the 10 ms after which the Remote dialog would follow, so a count of 0 means that
    // it is not coming and not that it is late.
    QTest::qWait(60);
    EXPECT_EQ(remote.count(), 0);
}

TEST_F(MainWindowTest, RemoteReopensAfterThePanelOnceAProjectorIsBound)
{
    DMRPlayerController *facade = DMRPlayerController::instance();
    // The record is given a writable array, not a literal, and both stay in scope until the unbind
    // at the end of the test.
    char udn[] = "uuid-of-a-listed-projector";
    YRGUPNP_MediaRenderDesc record{};
    record.szUDN = udn;
    facade->bindRenderer(&record);
    ASSERT_TRUE(facade->onDMRReady());
    QSignalSpy remote(window.get(), &MainWindowView::sigShowRemote);
    // Two modal dialogs come up in turn, first the panel and then Remote, and each would hold the
    // test without its own closer.
    closePanelOnceShown();
    closeRemoteOnceShown();
    window->onTryOpenRemote();
    window->onPopDialogClose(true);
    EXPECT_EQ(remote.count(), 0); // 10 ms later, not at once
    // Waiting this way keeps the event loop running, which the delayed opening and the closer's
    // timer both need. It returns as soon as the count is 1, and 2000 ms is only the upper limit.
    EXPECT_TRUE(QTest::qWaitFor([&] { return remote.count() == 1; }, 2000));
    // A second close without a new request opens nothing.
    window->onPopDialogClose(true);
    QTest::qWait(60);
    EXPECT_EQ(remote.count(), 1);
    // Gone: waited for, so Project still works meanwhile.
    facade->unbindRenderer(&record, false);
    EXPECT_EQ(facade->binding()->state(), ProjectorBinding::State::Reconnecting);
    EXPECT_TRUE(facade->onDMRReady());
}

TEST_F(MainWindowTest, ExitButtonEndsTheWindow)
{
    // A bound projector hears that this PC leaves: the presence notices stop.
    DMRPlayerController *facade = DMRPlayerController::instance();
    char udn[] = "uuid-of-a-listed-projector";
    YRGUPNP_MediaRenderDesc record{};
    record.szUDN = udn;
    facade->bindRenderer(&record);
    // The notices have to be running before the exit, or finding them stopped afterwards would
    // show nothing.
    ASSERT_TRUE(facade->notifyTimerRunning());
    QSignalSpy quit(window.get(), &MainWindowView::sigQuitApp);
    ui->exitBtn->click();
    EXPECT_EQ(quit.count(), 1);
    EXPECT_FALSE(facade->notifyTimerRunning());
    facade->unbindRenderer(&record, false);
    EXPECT_FALSE(window->isVisible());
    // Closing: native messages are ignored from now on.
    const QRect g = window->geometry();
    // On an open window this point, one pixel in from the left edge and away from the corners,
    // gives region 2. Staying at 8 shows that the message was dropped.
    send(nativemsg::MouseMove, QPoint(g.x() + 1, g.y() + 300));
    EXPECT_EQ(window->resizeRegion(), 8);
}

} // namespace
