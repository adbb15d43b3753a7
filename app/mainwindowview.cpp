/*
 * Builds the frameless main window: a title bar and a category bar above a stack holding the
 * library, player and web pages. The constructor creates the form, init() adds texts, pages and
 * dialogs and connects them through the signal table. Category clicks stop sharing, announce the
 * new category and switch the stack, with m_currentCategory remembering where the user is.
 * nativeEventHandler() passes window messages to the gesture client and the player page and then
 * provides the double-click and edge resizing that a system frame would normally give.
 */
#include "mainwindowview.h"

#include "mainbrowserview.h"
#include "setting.h"
#include "remote.h"
#include "gesturekeyclient.h"

#include "about.h"
#include "appglobals.h"
#include "utilities.h"
#include "appmodule.h"
#include "mainpageview.h"
#include "dmrplayercontroller.h"
#include "mainplayerview.h"
#include "mousemessagesource.h"
#include "qmoveobject.h"
#include "signaltable.h"
#include "ui_mainwindowview.h"
#include "uistringtable.h"

#include <QApplication>
#include <QGuiApplication>
#include <QMessageBox>
#include <QScreen>
#include <QSpacerItem>
#include <QStackedWidget>
#include <QWindow>

namespace
{

// The object name is what the selectors in windowStyleSheet() match, so renaming a button here
// without changing the sheet loses its pictures. NoFocus keeps a click from taking the keyboard
// focus.
QPushButton *titleButton(QWidget *parent, const char *name, int w, int h)
{
    auto *button = new QPushButton(parent);
    button->setObjectName(QLatin1String(name));
    button->setFixedSize(w, h);
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}

QPushButton *categoryButton(QWidget *parent, const char *name, int width)
{
    auto *button = new QPushButton(parent);
    button->setObjectName(QLatin1String(name));
    // 59 is also the fixed height of the tab bar, so the buttons fill it from top to bottom.
    button->setFixedSize(width, 59);
    button->setCheckable(true);
    button->setFocusPolicy(Qt::NoFocus);
    button->setFont(uiFont(18, false));
    return button;
}

// Writes image names with "@" as a short form of the resource folder and expands them all at the
// end. The sheet may therefore use "@" for nothing else.
QString windowStyleSheet()
{
    // Images of one control share a stem: _n normal, _h hover, _p pressed.
    QString css = QStringLiteral("#titleLabel{color:rgb(77,99,130);}"
                                 "#centralWidget{border-image:url(@main_window_bg.png) 185 46 65 46;"
                                 " border-width:185px 46px 65px 46px;}"
                                 "#minBtn{border-image:url(@mini_n.png);}"
                                 "#minBtn:hover{border-image:url(@mini_h.png);}"
                                 "#minBtn:pressed{border-image:url(@mini_p.png);}"
                                 "#fullBtn{border-image:url(@large_n.png);}"
                                 "#fullBtn:hover{border-image:url(@large_h.png);}"
                                 "#fullBtn:pressed{border-image:url(@large_p.png);}"
                                 "#fullBtn:checked{border-image:url(@small_n.png);}"
                                 "#fullBtn:checked:hover{border-image:url(@small_h.png);}"
                                 "#fullBtn:checked:pressed{border-image:url(@small_p.png);}"
                                 "#exitBtn{border-image:url(@close_n.png);}"
                                 "#exitBtn:hover{border-image:url(@close_h.png);}"
                                 "#exitBtn:pressed{border-image:url(@close_p.png);}"
                                 "#settingBtn{border-image:url(@setting_n.png);}"
                                 "#settingBtn:hover{border-image:url(@setting_h.png);}"
                                 "#settingBtn:pressed{border-image:url(@setting_p.png);}"
                                 "#remoteBtn{border-image:url(@remote_n.png);}"
                                 "#remoteBtn:hover{border-image:url(@remote_h.png);}"
                                 "#remoteBtn:pressed{border-image:url(@remote_p.png);}"
                                 "#aboutBtn{border-image:url(@about_n.png);}"
                                 "#aboutBtn:hover{border-image:url(@about_h.png);}"
                                 "#aboutBtn:pressed{border-image:url(@about_p.png);}"
                                 "#lineLabel{background-image:url(@line.png);}"
                                 "#tabBar{border-image:url(@tabbar_bg.png);}");
    // Each row pairs a button's object name with the stem of its pictures; the two differ for
    // documentBtn, whose files start with "doc".
    static const char *const stems[][2] = {{"allBtn", "all"},      {"photoBtn", "photo"},
                                           {"videoBtn", "video"},  {"musicBtn", "music"},
                                           {"documentBtn", "doc"}, {"webBtn", "web"}};
    for (const auto &stem : stems) {
        const QString id = QLatin1Char('#') + QLatin1String(stem[0]);
        const QString s = QLatin1String(stem[1]);
        css += id + QStringLiteral("{color:white;background:transparent;border:none;}");
        css += id + QStringLiteral(":hover{border-image:url(@") + s + QStringLiteral("_p.png);}");
        css += id + QStringLiteral(":pressed{border-image:url(@") + s + QStringLiteral("_p.png);}");
        // This rule has the same weight as the hover and pressed rules, so coming last makes it
        // win: the checked category keeps its picture under the mouse.
        css += id + QStringLiteral(":checked{border-image:url(@") + s + QStringLiteral("_check_n.png);}");
    }
    css +=
        QStringLiteral("#projectBtn{color:rgb(255,255,255);border-image:url(@reply_n.png);}"
                       "#projectBtn:hover{color:rgb(141,240,255);border-image:url(@reply_h.png);}"
                       "#projectBtn:pressed{color:rgb(60,230,255);border-image:url(@reply_p.png);}"
                       "#projectBtn:disabled{color:grey;border-image:url(@reply_dis.png);}"
                       "#projectBtn:checked{color:rgb(255,255,255);border-image:url(@reply_on_n.png);}"
                       "#projectBtn:checked:hover{color:rgb(141,240,255);border-image:url(@reply_on_h.png);}"
                       "#projectBtn:checked:pressed{color:rgb(60,230,255);border-image:url(@reply_on_p.png);}"
                       "#projectBtn:checked:disabled{color:grey;border-image:url(@reply_on_dis.png);}"
                       "#drawBtn{color:rgb(255,255,255);border-image:url(@edit_n.png);}"
                       "#drawBtn:hover{color:rgb(141,240,255);border-image:url(@edit_h.png);}"
                       "#drawBtn:pressed{color:rgb(60,230,255);border-image:url(@edit_p.png);}"
                       "#drawBtn:disabled{color:grey;border-image:url(@edit_dis.png);}");
    // "url(@mini_n.png)" becomes "url(:/PC_MainWindow/images/PC_MainWindow/mini_n.png)". The
    // replacement has to follow the last piece appended.
    css.replace(QLatin1Char('@'), QStringLiteral(":/PC_MainWindow/images/PC_MainWindow/"));
    return css;
}

} // namespace

namespace Ui
{

// Stacks three bands in verticalLayout_3: the title bar (30 high), the tab bar (59 high) and
// bottomWidget, which takes the remaining height. The widgets get the window as direct or indirect
// parent, which later destroys them.
void MainWindowView::setupUi(QMainWindow *window)
{
    window->setObjectName(QStringLiteral("MainWindowView"));
    window->resize(1032, 718);
    window->setMinimumSize(1032, 718);
    // Tracking delivers mouse moves while no button is held, which is when the pointer's approach
    // to an edge has to be noticed.
    window->setMouseTracking(true);

    centralWidget = new QWidget(window);
    centralWidget->setObjectName(QStringLiteral("centralWidget"));
    centralWidget->setMouseTracking(true);
    verticalLayout_3 = new QVBoxLayout(centralWidget);
    verticalLayout_3->setObjectName(QStringLiteral("verticalLayout_3"));
    verticalLayout_3->setSpacing(0);
    // Leaves a strip of 4 pixels around the content. The resize band in updateResizeRegion() is
    // slightly wider and reaches into the title bar, so dragging by the title bar has to be
    // switched off at the top edge.
    verticalLayout_3->setContentsMargins(4, 4, 4, 4);

    titleBar = new QFrame(centralWidget);
    titleBar->setObjectName(QStringLiteral("titleBar"));
    titleBar->setFixedHeight(30);
    titleBar->setMouseTracking(true);
    verticalLayout_5 = new QVBoxLayout(titleBar);
    verticalLayout_5->setObjectName(QStringLiteral("verticalLayout_5"));
    verticalLayout_5->setSpacing(0);
    verticalLayout_5->setContentsMargins(0, 0, 0, 0);
    horizontalLayout = new QHBoxLayout();
    horizontalLayout->setObjectName(QStringLiteral("horizontalLayout"));
    horizontalLayout->setSpacing(0);
    horizontalLayout->addItem(new QSpacerItem(13, 20, QSizePolicy::Fixed, QSizePolicy::Minimum));
    logoLabel = new QLabel(titleBar);
    logoLabel->setObjectName(QStringLiteral("logoLabel"));
    logoLabel->setFixedSize(24, 24);
    logoLabel->setStyleSheet(
        QStringLiteral("background-image:url(:/PC_MainWindow/images/PC_MainWindow/logo.png);"));
    horizontalLayout->addWidget(logoLabel);
    horizontalLayout->addItem(new QSpacerItem(1, 20, QSizePolicy::Fixed, QSizePolicy::Minimum));
    titleLabel = new QLabel(titleBar);
    titleLabel->setObjectName(QStringLiteral("titleLabel"));
    titleLabel->setMaximumSize(6000000, 6000000);
    titleLabel->setFont(uiFont(12, true));
    horizontalLayout->addWidget(titleLabel);
    // The expanding spacer takes the spare width and so keeps the buttons after it at the right
    // end of the title bar.
    horizontalLayout->addItem(new QSpacerItem(468, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    remoteBtn = titleButton(titleBar, "remoteBtn", 24, 18);
    horizontalLayout->addWidget(remoteBtn);
    horizontalLayout->addItem(new QSpacerItem(13, 20, QSizePolicy::Fixed, QSizePolicy::Minimum));
    settingBtn = titleButton(titleBar, "settingBtn", 24, 18);
    horizontalLayout->addWidget(settingBtn);
    horizontalLayout->addItem(new QSpacerItem(13, 20, QSizePolicy::Fixed, QSizePolicy::Minimum));
    aboutBtn = titleButton(titleBar, "aboutBtn", 24, 18);
    horizontalLayout->addWidget(aboutBtn);
    horizontalLayout->addItem(new QSpacerItem(13, 20, QSizePolicy::Fixed, QSizePolicy::Minimum));
    lineLabel = new QLabel(titleBar);
    lineLabel->setObjectName(QStringLiteral("lineLabel"));
    lineLabel->setMinimumSize(1, 30);
    lineLabel->setMaximumSize(1, 3000);
    horizontalLayout->addWidget(lineLabel);
    horizontalLayout->addItem(new QSpacerItem(10, 20, QSizePolicy::Fixed, QSizePolicy::Minimum));
    minBtn = titleButton(titleBar, "minBtn", 24, 16);
    horizontalLayout->addWidget(minBtn);
    fullBtn = titleButton(titleBar, "fullBtn", 24, 16);
    fullBtn->setCheckable(true);
    horizontalLayout->addWidget(fullBtn);
    exitBtn = titleButton(titleBar, "exitBtn", 24, 16);
    horizontalLayout->addWidget(exitBtn);
    horizontalLayout->addItem(new QSpacerItem(13, 20, QSizePolicy::Fixed, QSizePolicy::Minimum));
    verticalLayout_5->addLayout(horizontalLayout);
    verticalLayout_3->addWidget(titleBar);

    tabBar = new QFrame(centralWidget);
    tabBar->setObjectName(QStringLiteral("tabBar"));
    tabBar->setFixedHeight(59);
    verticalLayout_4 = new QVBoxLayout(tabBar);
    verticalLayout_4->setObjectName(QStringLiteral("verticalLayout_4"));
    verticalLayout_4->setSpacing(0);
    verticalLayout_4->setContentsMargins(0, 0, 0, 0);
    bar = new QFrame(tabBar);
    bar->setObjectName(QStringLiteral("bar"));
    horizontalLayout_2 = new QHBoxLayout(bar);
    horizontalLayout_2->setObjectName(QStringLiteral("horizontalLayout_2"));
    horizontalLayout_2->setSpacing(0);
    horizontalLayout_2->setContentsMargins(0, 0, 0, 0);
    typeGroup = new QButtonGroup(window);
    typeGroup->setObjectName(QStringLiteral("typeGroup"));
    // Checking one category unchecks the previous one, so code that changes the category only has
    // to check the new button.
    typeGroup->setExclusive(true);
    allBtn = categoryButton(bar, "allBtn", 55);
    photoBtn = categoryButton(bar, "photoBtn", 86);
    videoBtn = categoryButton(bar, "videoBtn", 86);
    musicBtn = categoryButton(bar, "musicBtn", 86);
    documentBtn = categoryButton(bar, "documentBtn", 130);
    webBtn = categoryButton(bar, "webBtn", 73);
    // The order of this list is the order from left to right.
    for (QPushButton *button : {allBtn, photoBtn, videoBtn, musicBtn, documentBtn, webBtn}) {
        typeGroup->addButton(button);
        horizontalLayout_2->addWidget(button);
    }
    allBtn->setChecked(true);
    horizontalLayout_2->addItem(new QSpacerItem(238, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    // Draw and Project stay outside typeGroup, so using them never unchecks a category.
    drawBtn = titleButton(bar, "drawBtn", 71, 28);
    drawBtn->setFlat(false);
    drawBtn->setFont(uiFont(12, true));
    horizontalLayout_2->addWidget(drawBtn);
    horizontalLayout_2->addItem(new QSpacerItem(22, 20, QSizePolicy::Fixed, QSizePolicy::Minimum));
    projectBtn = titleButton(bar, "projectBtn", 87, 28);
    projectBtn->setCheckable(true);
    projectBtn->setChecked(false);
    projectBtn->setFont(uiFont(12, true));
    horizontalLayout_2->addWidget(projectBtn);
    horizontalLayout_2->addItem(new QSpacerItem(27, 20, QSizePolicy::Fixed, QSizePolicy::Minimum));
    verticalLayout_4->addWidget(bar);
    verticalLayout_3->addWidget(tabBar);

    bottomWidget = new QWidget(centralWidget);
    bottomWidget->setObjectName(QStringLiteral("bottomWidget"));
    bottomWidget->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    bottomWidget->setMinimumSize(0, 0);
    verticalLayout_2 = new QVBoxLayout(bottomWidget);
    verticalLayout_2->setObjectName(QStringLiteral("verticalLayout_2"));
    verticalLayout_2->setSpacing(0);
    verticalLayout_2->setContentsMargins(0, 0, 0, 0);
    // Left with an empty layout here; init() puts the page stack into it.
    contentWidget = new QWidget(bottomWidget);
    contentWidget->setObjectName(QStringLiteral("contentWidget"));
    contentWidget->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    contentWidget->setMinimumSize(0, 0);
    verticalLayout = new QVBoxLayout(contentWidget);
    verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
    verticalLayout->setSpacing(0);
    verticalLayout->setContentsMargins(0, 0, 0, 0);
    verticalLayout_2->addWidget(contentWidget);
    verticalLayout_3->addWidget(bottomWidget);

    window->setCentralWidget(centralWidget);
    retranslateUi(window);
}

// Sets built-in English texts as a starting point. init() and applyLanguageLayout() replace the
// captions with those of the string table, so calling this again later would need both of them to
// follow.
void MainWindowView::retranslateUi(QMainWindow *window)
{
    window->setWindowTitle(QCoreApplication::translate("MainWindowView", "Projector Velto"));
    titleLabel->setText(QStringLiteral("  Projector Velto"));
    allBtn->setText(QStringLiteral("All"));
    photoBtn->setText(QStringLiteral("Photo"));
    videoBtn->setText(QStringLiteral("Video"));
    musicBtn->setText(QStringLiteral("Music"));
    documentBtn->setText(QStringLiteral("Document"));
    webBtn->setText(QStringLiteral("Web"));
    drawBtn->setText(QStringLiteral("     Draw"));
    projectBtn->setText(QStringLiteral("      Project"));
}

} // namespace Ui

MainWindowView::MainWindowView(QWidget *parent, Qt::WindowFlags flags)
    : QMainWindow(parent, Qt::Window | Qt::FramelessWindowHint | Qt::WindowSystemMenuHint |
                              Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint),
      ui(new Ui::MainWindowView)
{
    Q_UNUSED(flags); // the window always has the same frameless flags
    m_moveFilter = new QMoveObject(this);
    // Published before the form and pages are built, so code running during their construction can
    // already reach the window.
    g_mainWindow = this;
    ui->setupUi(this);
    setStyleSheet(windowStyleSheet());

    // Has to come before init(), where the signal table asks wiringObject() for this pointer.
    m_playerController = DMRPlayerController::instance();

    // clicked is emitted for a click but not for setChecked(), so the slots can set the state of
    // checkable buttons without triggering themselves.
    connect(ui->fullBtn, &QPushButton::clicked, this, &MainWindowView::onShowMaxOrNormal);
    connect(ui->minBtn, &QPushButton::clicked, this, &MainWindowView::onMinBtnClicked);
    connect(ui->exitBtn, &QPushButton::clicked, this, &MainWindowView::onExitBtnClicked);
    connect(ui->allBtn, &QPushButton::clicked, this, &MainWindowView::onAllBtnClicked);
    connect(ui->photoBtn, &QPushButton::clicked, this, &MainWindowView::onPhotoBtnClicked);
    connect(ui->videoBtn, &QPushButton::clicked, this, &MainWindowView::onVideoBtnClicked);
    connect(ui->musicBtn, &QPushButton::clicked, this, &MainWindowView::onMusicBtnClicked);
    connect(ui->documentBtn, &QPushButton::clicked, this, &MainWindowView::onDocumentBtnClicked);
    connect(ui->webBtn, &QPushButton::clicked, this, &MainWindowView::onWebBtnClicked);
    ui->titleBar->installEventFilter(m_moveFilter);

    init();

    // Placed after init(), so both buttons start disabled whatever happened while the pages were
    // being built. onSetDrawBtnState() and onSetProjectBtn() enable them later.
    ui->drawBtn->setEnabled(false);
    ui->projectBtn->setEnabled(false);
    // Both timers are single-shot and serve to postpone work until control is back in the event
    // loop: a message box should not run inside showEvent(), nor the Remote dialog open while
    // another is closing.
    m_messageTimer.setSingleShot(true);
    m_messageTimer.setInterval(10);
    connect(&m_messageTimer, &QTimer::timeout, this, &MainWindowView::onShowMsg);
    m_remoteTimer.setSingleShot(true);
    m_remoteTimer.setInterval(10);
    connect(&m_remoteTimer, &QTimer::timeout, this, &MainWindowView::onShowRemoteEx);
    applyDpiScaling();
    // Must follow init(): the captions of Draw and Project from the string table are set here, not
    // there.
    applyLanguageLayout();
    ui->titleLabel->setFocus();

    // Created without a parent, so the destructor has to delete it.
    m_gestureClient = new GestureKeyClient;
    // Comes last, when the pages and the gesture client that nativeEventHandler() uses exist.
    m_messageSource = new MouseMessageSource(this);
}

MainWindowView::~MainWindowView()
{
    m_messageTimer.stop();
    m_remoteTimer.stop();
    delete m_gestureClient;
    // Cleared because nativeEventHandler() and the gesture slots test this pointer before use.
    m_gestureClient = nullptr;
    g_mainWindow = nullptr;
    // Frees the structure of pointers; the widgets are children of the window and are destroyed
    // afterwards by the base class.
    delete ui;
}

// Replaces the form's captions, creates the pages and dialogs, wires them and shows the library.
// The string table should be loaded beforehand, since uiString() gives empty texts without it.
void MainWindowView::init()
{
    ui->titleLabel->setText(QStringLiteral(" ") + uiString(6002));
    ui->allBtn->setText(uiString(2001));
    ui->photoBtn->setText(uiString(2002));
    ui->videoBtn->setText(uiString(2003));
    ui->musicBtn->setText(uiString(2004));
    ui->documentBtn->setText(uiString(2005));
    ui->webBtn->setText(uiString(2006));
    ui->remoteBtn->setToolTip(uiString(2011));
    ui->settingBtn->setToolTip(uiString(2012));
    ui->aboutBtn->setToolTip(uiString(6001));

    ui->verticalLayout->setContentsMargins(0, 0, 0, 0);
    ui->verticalLayout->setSpacing(0);
    m_stackedWidget = new QStackedWidget(ui->contentWidget);
    m_stackedWidget->setObjectName(QStringLiteral("stackedWidget1"));
    m_stackedWidget->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    ui->verticalLayout->addWidget(m_stackedWidget);

    m_libraryPage = new MainPageView(this);
    m_playerPage = new MainPlayerView(this);
    m_playerPage->setObjectName(QStringLiteral("playerPage"));
    m_webPage = new MainBrowserView(this);
    m_webPage->setObjectName(QStringLiteral("webPage"));
    m_settingDialog = new Setting(this);
    m_remoteDialog = new Remote(this);
    m_aboutDialog = new About(this);

    // The callback turns a role into an object at the time of the call, so the pages and dialogs
    // above must already exist. Moving one below this line would hand out a pointer that is not
    // set yet.
    m_unconnectedRows = connectSignalTable([this](WiringRole role) { return wiringObject(role); });

    // The stack takes over as parent of the pages. Library and player get positions 0 and 1, the
    // numbers onViewStackChange() receives.
    m_stackedWidget->addWidget(m_libraryPage);
    m_stackedWidget->addWidget(m_playerPage);
    m_stackedWidget->addWidget(m_webPage);
    m_stackedWidget->setCurrentWidget(m_libraryPage);

    // Started once the connections are made and the first page is chosen, so signals raised by the
    // agent find their receivers. Without a hub the window still opens.
    if (AppModule *hub = AppModule::instance())
        hub->startDmcAgent();
}

QWidget *MainWindowView::playerPage() const
{
    return m_playerPage;
}

// Translates the roles of the signal table into this window's objects. The switch has no default,
// so the compiler can warn when a new role is not handled; a value outside the list gives null.
QObject *MainWindowView::wiringObject(WiringRole role) const
{
    switch (role) {
    case WiringRole::MainWindow:
        // The method is const, but a connection needs a modifiable QObject.
        return const_cast<MainWindowView *>(this);
    case WiringRole::SettingButton:
        return ui->settingBtn;
    case WiringRole::RemoteButton:
        return ui->remoteBtn;
    case WiringRole::AboutButton:
        return ui->aboutBtn;
    case WiringRole::ProjectButton:
        return ui->projectBtn;
    case WiringRole::DrawButton:
        return ui->drawBtn;
    case WiringRole::AboutDialog:
        return m_aboutDialog;
    case WiringRole::SettingDialog:
        return m_settingDialog;
    case WiringRole::RemoteDialog:
        return m_remoteDialog;
    case WiringRole::LibraryPage:
        return m_libraryPage;
    case WiringRole::PlayerPage:
        return m_playerPage;
    case WiringRole::WebPage:
        return m_webPage;
    case WiringRole::PlayerFacade:
        return m_playerController;
    }
    return nullptr;
}

// Enlarges the caption fonts on screens above the base resolution. It scales the current size, so
// a second call would enlarge the fonts again; the constructor runs it once. The fixed button
// sizes are not changed.
void MainWindowView::applyDpiScaling()
{
    if (ScreenDpi <= BaseDpi)
        return;
    for (QWidget *w : {static_cast<QWidget *>(ui->titleLabel), static_cast<QWidget *>(ui->allBtn),
                       static_cast<QWidget *>(ui->photoBtn), static_cast<QWidget *>(ui->videoBtn),
                       static_cast<QWidget *>(ui->musicBtn), static_cast<QWidget *>(ui->documentBtn),
                       static_cast<QWidget *>(ui->webBtn), static_cast<QWidget *>(ui->drawBtn),
                       static_cast<QWidget *>(ui->projectBtn)}) {
        QFont font = w->font();
        font.setPointSize(scaledPointSize(font.pointSize()));
        w->setFont(font);
    }
}

// Adapts category widths and button captions to the language. The widths add up to 438 for
// language 1, 566 for language 2 and 516 otherwise, where the sizes from setupUi() stay. Draw,
// Project and their spacers take 207, so at the smallest window, with 1024 pixels inside the
// margins, 251 remain for the expanding spacer even in the widest case.
void MainWindowView::applyLanguageLayout()
{
    QPushButton *const buttons[] = {ui->allBtn,   ui->photoBtn,    ui->videoBtn,
                                    ui->musicBtn, ui->documentBtn, ui->webBtn};
    if (UiLanguage == 1) {
        for (QPushButton *b : buttons)
            b->setFixedSize(73, 59);
        ui->drawBtn->setText(QString(5, QLatin1Char(' ')) + uiString(2013));
        ui->projectBtn->setText(QString(2, QLatin1Char(' ')) + uiString(2023));
    } else if (UiLanguage == 2) {
        // One width per entry of buttons, in the same order.
        const int widths[] = {90, 90, 90, 73, 150, 73};
        for (int i = 0; i < 6; ++i)
            buttons[i]->setFixedSize(widths[i], 59);
        ui->drawBtn->setText(QString(5, QLatin1Char(' ')) + uiString(2013));
        ui->projectBtn->setText(QString(2, QLatin1Char(' ')) + uiString(2023));
    } else {
        // The leading blanks push the caption to the right inside the button; their number differs
        // by language.
        ui->drawBtn->setText(QString(6, QLatin1Char(' ')) + uiString(2013));
        ui->projectBtn->setText(QString(6, QLatin1Char(' ')) + uiString(2023));
    }
}

void MainWindowView::onMinBtnClicked()
{
    showMinimized();
}

// Ends sharing step by step before the window closes. The order matters: the controller leaves
// first, a shared web page is withdrawn next, then the quit notice goes out, and the player page
// stops last.
void MainWindowView::onExitBtnClicked()
{
    // From here on nativeEventHandler() returns before it reaches the player page, so no message
    // is passed to a page that is being shut down.
    m_exiting = true;
    // Whatever a projector still owes an answer for, Exit is final: the
    // push road's boxes close now and none opens from here on.
    if (m_playerController)
        m_playerController->leave();
    // A projected web page is a snapshot whose address dies with the program:
    // a projector that does not know the quit notice would keep showing it.
    if (auto *web = qobject_cast<MainBrowserView *>(m_webPage); web && web->isSharing())
        web->onStopShare();
    // The projector learns that this PC left, then loses its picture.
    if (m_playerController)
        m_playerController->sendQuit();
    if (m_playerPage)
        m_playerPage->onStopShare();
    // Announced while the window is still open, so directly connected receivers run before
    // close().
    emit sigQuitApp();
    close();
}

// Shared by the five library buttons. Categories are numbered 0 all, 1 photo, 2 video, 3 music, 4
// document and 5 web, and onBackTo() and onTabChange() rely on the same numbers. The signal to
// emit is passed as a member pointer. Clicking the category that is already current changes
// nothing, so a running share is not interrupted.
void MainWindowView::switchToLibraryCategory(int category, void (MainWindowView::*signal)())
{
    if (m_currentCategory != category) {
        // Sharing stops before the new category is announced, so the old item's share is ended
        // before the library reacts.
        emit sigStopShare();
        emit(this->*signal)();
        m_stackedWidget->setCurrentWidget(m_libraryPage);
        // What could be projected or drawn on belonged to the page being left, so both buttons go
        // back to their initial state.
        ui->drawBtn->setEnabled(false);
        ui->projectBtn->setChecked(false);
        ui->projectBtn->setEnabled(false);
    }
    m_currentCategory = category;
}

void MainWindowView::onAllBtnClicked()
{
    switchToLibraryCategory(0, &MainWindowView::sigAllBtnClicked);
}
void MainWindowView::onPhotoBtnClicked()
{
    switchToLibraryCategory(1, &MainWindowView::sigPhotoBtnClicked);
}
void MainWindowView::onVideoBtnClicked()
{
    switchToLibraryCategory(2, &MainWindowView::sigVideoBtnClicked);
}
void MainWindowView::onMusicBtnClicked()
{
    switchToLibraryCategory(3, &MainWindowView::sigMusicBtnClicked);
}
void MainWindowView::onDocumentBtnClicked()
{
    switchToLibraryCategory(4, &MainWindowView::sigDocumentBtnClicked);
}

// Follows the pattern of switchToLibraryCategory() with two differences: the web page is shown
// instead of the library, and Draw is available at once. Project stays disabled until
// onSetProjectBtn() enables it.
void MainWindowView::onWebBtnClicked()
{
    if (m_currentCategory != 5) {
        emit sigStopShare();
        ui->drawBtn->setEnabled(true);
        ui->projectBtn->setChecked(false);
        ui->projectBtn->setEnabled(false);
        emit sigWebBtnClicked();
        m_stackedWidget->setCurrentWidget(m_webPage);
    }
    m_currentCategory = 5;
}

// Returns to the library within the current category. It emits the category signal again, because
// a click on the same button would be ignored, and it does not emit sigStopShare. Categories 0 and
// 5 leave the stack as it is.
void MainWindowView::onBackTo()
{
    switch (m_currentCategory) {
    case 1:
        emit sigPhotoBtnClicked();
        break;
    case 2:
        emit sigVideoBtnClicked();
        break;
    case 3:
        emit sigMusicBtnClicked();
        break;
    case 4:
        emit sigDocumentBtnClicked();
        break;
    default:
        return;
    }
    m_stackedWidget->setCurrentWidget(m_libraryPage);
}

// Only the end of sharing is handled: state 0 releases the Project button. setChecked() emits no
// clicked signal, so this does not look like a user request.
void MainWindowView::onShareStateChange(int state)
{
    if (state == 0)
        ui->projectBtn->setChecked(false);
}

// Any index other than 0 or 1 is ignored; the web page is not reachable this way.
void MainWindowView::onViewStackChange(int index)
{
    if (index == 0)
        m_stackedWidget->setCurrentWidget(m_libraryPage);
    else if (index == 1)
        m_stackedWidget->setCurrentWidget(m_playerPage);
}

void MainWindowView::onTabChange(int tab)
{
    // The null entry fills position 0, so a tab number can be used directly as an index. The range
    // check below keeps it from being selected.
    QPushButton *const buttons[] = {nullptr, ui->photoBtn, ui->videoBtn, ui->musicBtn, ui->documentBtn};
    if (tab < 1 || tab > 4)
        return;
    // Category and button are brought in line without emitting a category signal or switching the
    // page. A following click on this same category is then treated as no change.
    m_currentCategory = tab;
    buttons[tab]->setChecked(true);
}

// Toggles between the work area and the remembered normal geometry. It is reached from the button
// and from a double-click on the title bar, so the button's checked state is set explicitly in
// both branches: a double-click has not toggled it.
void MainWindowView::onShowMaxOrNormal()
{
    QScreen *current = screen() ? screen() : QGuiApplication::primaryScreen();
    if (!m_maximised) {
        // A maximised window must not be dragged by its title bar.
        m_moveFilter->setEnabled(false);
        ui->fullBtn->setChecked(true);
        m_maximised = 1;
        m_savedScreenArea = current ? current->availableGeometry() : QRect();
        // Has to be read before showMaximized() changes it; the other branch restores it.
        m_normalGeometry = geometry();
        // Ask the window for its maximised size, as the system would before
        // maximising; by default the work area of the window's screen.
        nativemsg::MinMaxInfo info;
        // Preset because nativeEventHandler() fills in a size only on the primary screen; on
        // another screen this value remains.
        info.maxSize = m_savedScreenArea.size();
        nativemsg::NativeMessage msg;
        msg.message = nativemsg::GetMinMaxInfo;
        // The message carries the address of a local variable, so it is valid only during the
        // direct call below.
        msg.lParam = reinterpret_cast<qintptr>(&info);
        msg.pt = QCursor::pos();
        qintptr result = 0;
        nativeEventHandler(&msg, &result);
        showMaximized();
        // Without a system frame no window manager may size the window: fill
        // the work area ourselves.
        setGeometry(QRect(m_savedScreenArea.topLeft(), info.maxSize));
    } else {
        // The maximised state is left before the geometry is set, so that setGeometry() applies to
        // a normal window.
        showNormal();
        m_moveFilter->setEnabled(true);
        ui->fullBtn->setChecked(false);
        m_maximised = 0;
        QRect normal = m_normalGeometry.isValid() ? m_normalGeometry : normalGeometry();
        const QRect area = current ? current->availableGeometry() : QRect();
        // If the work area changed in the meantime, the window keeps its offset within it. Saved
        // at (100,80) in an area starting at (0,0), it goes to (2020,80) when the area now starts
        // at (1920,0).
        if (area != m_savedScreenArea)
            normal.moveTopLeft(normal.topLeft() - m_savedScreenArea.topLeft() + area.topLeft());
        setGeometry(normal);
    }
}

void MainWindowView::onSetDrawBtnState(int state)
{
    ui->drawBtn->setEnabled(state != 0);
}
void MainWindowView::onSetProjectBtn(int state)
{
    ui->projectBtn->setEnabled(state != 0);
}
void MainWindowView::onSetProjectBtnCheck(int state)
{
    ui->projectBtn->setChecked(state != 0);
}
void MainWindowView::onProjectBtnclicked()
{
    // click() acts like the user: it toggles the button and emits clicked, and it does nothing
    // while the button is disabled.
    ui->projectBtn->click();
}

// Runs from m_messageTimer when the screen is too small. The window is minimised first, because
// exec() blocks here until the box is answered.
void MainWindowView::onShowMsg()
{
    showMinimized();
    // No standard button is requested, so the only one is added below with its caption from the
    // string table.
    QMessageBox box(QMessageBox::Information, uiString(3001), uiString(3023), QMessageBox::NoButton, this);
    box.addButton(uiString(2016), QMessageBox::AcceptRole);
    box.exec();
}

void MainWindowView::onShowRemoteEx()
{
    // Opening through the button uses the same connections as a click by the user.
    ui->remoteBtn->click();
}

void MainWindowView::onGestureOn()
{
    // The window's native messages arrive through the application object.
    if (m_gestureClient)
        m_gestureClient->connect(QCoreApplication::instance());
}

void MainWindowView::onGestureOff()
{
    if (m_gestureClient)
        m_gestureClient->close();
}

// Second half of onTryOpenRemote(): once the settings have closed, the Remote dialog may follow.
// Without a pending request the closing has no effect here.
void MainWindowView::onPopDialogClose(bool)
{
    if (!m_openRemoteAfterSetting)
        return;
    // Cleared before the projector is checked, so one request is used up by one closing even when
    // no projector is bound.
    m_openRemoteAfterSetting = false;
    // Only a bound projector makes the Remote dialog worth opening.
    if (m_playerController && m_playerController->onDMRReady())
        m_remoteTimer.start();
}

void MainWindowView::onTryOpenRemote()
{
    // Set before the click, because directly connected slots run inside click() and the dialog
    // could already be closed when it returns.
    m_openRemoteAfterSetting = true;
    ui->settingBtn->click();
}

// Checks the primary screen at every show. A screen of 1280x720 passes, while 1024x600 is too low
// and starts the timer that leads to onShowMsg().
void MainWindowView::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    const QScreen *primary = QGuiApplication::primaryScreen();
    if (primary && (primary->geometry().width() < 1024 || primary->geometry().height() < 718))
        m_messageTimer.start();
}

// Handles one window message in stages: gesture client, screen messages, player page, then this
// window's own mouse handling. Each early return cuts off the stages behind it, so their order
// decides who still gets a message. True is returned only when the size question was answered;
// otherwise the message stays available to others.
bool MainWindowView::nativeEventHandler(const nativemsg::NativeMessage *msg, qintptr *result)
{
    if (!msg)
        return false;
    // 1. The gesture client sees every message first.
    if (m_gestureClient)
        m_gestureClient->onSocketEvent(msg->lParam, asyncsock::Socket(msg->wParam), msg->message);
    const QScreen *primary = QGuiApplication::primaryScreen();
    switch (msg->message) {
    case nativemsg::GetMinMaxInfo:
        // Answered only on the primary screen and when lParam carries a structure to fill. In
        // other cases the message goes on to the later stages.
        if (primary && screen() == primary && msg->lParam) {
            auto *info = reinterpret_cast<nativemsg::MinMaxInfo *>(msg->lParam);
            info->maxSize = primary->availableGeometry().size();
            if (result)
                *result = 0;
            return true;
        }
        break;
    // Uses the limits of showEvent(), but only minimises the window and shows no message.
    case nativemsg::DisplayChange:
        if (primary && (primary->geometry().width() < 1024 || primary->geometry().height() < 718))
            showMinimized();
        break;
    default:
        break;
    }
    if (m_exiting)
        return false;
    // 5. The player page takes every message, the document host's among
    // them, whatever dialog is open.
    if (m_playerPage)
        m_playerPage->nativeMessage(msg, result);
    // While one of these dialogs is open, the window behind it must not be resized or maximised by
    // the mouse.
    if (RemoteDialogOpen || SettingDialogOpen || DrawingDialogOpen || AboutDialogOpen)
        return false;
    // Tested before the maximised check below, so a double-click can also restore the window. The
    // message position is in screen coordinates and has to be mapped to the title bar.
    if (msg->message == nativemsg::LeftButtonDoubleClick) {
        const QPoint local = ui->titleBar->mapFromGlobal(msg->pt);
        if (ui->titleBar->rect().contains(local))
            onShowMaxOrNormal();
    }
    // Edge resizing applies to the normal state only.
    if (m_maximised)
        return false;
    switch (msg->message) {
    case nativemsg::MouseMove:
        // The region is updated only while no button is held, so it stays fixed during a drag even
        // when the pointer leaves the edge band. Region 8 means no edge, and a press there resizes
        // nothing.
        if (m_mousePressed && m_resizeRegion != 8)
            resizeFromEdge(msg->pt);
        else if (!m_mousePressed)
            updateResizeRegion(msg->pt);
        break;
    case nativemsg::LeftButtonDown:
        m_mousePressed = true;
        break;
    case nativemsg::LeftButtonUp:
        m_mousePressed = false;
        // Restores the arrow after a resize; the next move without a button determines the region
        // again.
        if (m_resizeRegion != 8)
            setCursor(Qt::ArrowCursor);
        break;
    default:
        break;
    }
    return false;
}

// Finds the edge or corner under the pointer and sets region, cursor and title bar dragging to
// suit. Regions are 0 top, 1 bottom, 2 left, 3 right, 4 top left, 5 bottom left, 6 bottom right, 7
// top right and 8 none; resizeFromEdge() uses the same numbers.
void MainWindowView::updateResizeRegion(const QPoint &cursor)
{
    const QRect g = geometry();
    const int L = g.x(), T = g.y(), R = g.x() + g.width(), B = g.y() + g.height();
    const int x = cursor.x(), y = cursor.y();
    // For a window at (100,100) sized 1032x718 the left band is x 100 to 105 and the right band
    // 1127 to 1132. A pointer at (103,102) is in both the left and top bands and gives region 4.
    const bool left = L <= x && x <= L + 5;
    const bool right = R - 5 <= x && x <= R;
    const bool top = T <= y && y <= T + 5;
    const bool bottom = B - 5 <= y && y <= B;
    struct Rule {
        bool match;
        int region;
        Qt::CursorShape shape;
        int moveFilter; // -1 unchanged, 0 disabled, 1 enabled
    };
    // The first match counts, so corners stand before sides; otherwise a corner would be taken for
    // a plain left or right edge. The last row always matches and turns title bar dragging on
    // again once the pointer has left the edges.
    const Rule rules[] = {
        {left && top, 4, Qt::SizeFDiagCursor, 0},
        {right && bottom, 6, Qt::SizeFDiagCursor, -1},
        {left && bottom, 5, Qt::SizeBDiagCursor, -1},
        {right && top, 7, Qt::SizeBDiagCursor, 0},
        {left, 2, Qt::SizeHorCursor, -1},
        {right, 3, Qt::SizeHorCursor, -1},
        {top, 0, Qt::SizeVerCursor, 0},
        {bottom, 1, Qt::SizeVerCursor, -1},
        {true, 8, Qt::ArrowCursor, 1},
    };
    for (const Rule &rule : rules) {
        if (!rule.match)
            continue;
        m_resizeRegion = rule.region;
        setCursor(rule.shape);
        // A press on the top edge lands on the title bar: it must resize, not drag.
        if (rule.moveFilter >= 0)
            m_moveFilter->setEnabled(rule.moveFilter == 1);
        return;
    }
}

// Moves the edges of the current region to the pointer. Each call starts from the present
// geometry, so no position from the time of the press has to be stored.
void MainWindowView::resizeFromEdge(const QPoint &cursor)
{
    const QRect g = geometry();
    int L = g.x(), T = g.y(), R = g.x() + g.width(), B = g.y() + g.height();
    const int x = cursor.x(), y = cursor.y();
    const int region = m_resizeRegion;
    if (region == 0 || region == 4 || region == 7) {
        // Top and left edges move only while the size stays above the minimum. With the right edge
        // at 1132 and a minimum of 1032, x 80 moves the left edge, but x 120 would leave 1012 and
        // is ignored. Without this test the clamping below would push the opposite edge away.
        if (B - y > minimumHeight())
            T = y;
    }
    if (region == 2 || region == 4 || region == 5) {
        if (R - x > minimumWidth())
            L = x;
    }
    // Bottom and right edges follow the pointer unchecked, since clamping the size below holds the
    // opposite edge in place: with the left edge at 100, x 1000 gives 900 and is raised to 1032.
    if (region == 1 || region == 5 || region == 6)
        B = y;
    if (region == 3 || region == 6 || region == 7)
        R = x;
    const int width = std::max(R - L, minimumWidth());
    const int height = std::max(B - T, minimumHeight());
    setGeometry(L, T, width, height);
}
