// The web page's form, navigation, browser events, popups, gestures and the
// annotation window over the browser area.

#include "mainbrowserview.h"
#include "projectingerrors.h"
#include "reconnectnotice.h"

#include "appmodule.h"
#include "browser/browserview.h"
#include "browser/enginecheck.h"
#include "capturewriter.h"
#include "drawing.h"
#include "dmrplayercontroller.h"
#include "favoritedialog.h"
#include "historydialog.h"
#include "htmliteminfo.h"
#include "ui_mainbrowserview.h"
#include "uistringtable.h"
#include "utilities.h"
#include "websettingdialog.h"

#include <QDebug>
#include <QDir>
#include <QEvent>
#include <QLabel>
#include <QUrl>

namespace
{

QString pageStyleSheet()
{
    const QString img = QStringLiteral("border-image: url(:/PC_Web/images/PC_Web/%1);");
    // Gives one button its normal, hover and pressed images: "prev" leads to prev_n.png,
    // prev_h.png and prev_p.png, and to prev_dis.png where a disabled look is wanted. The disabled
    // rule comes last because, among rules of equal weight, the later one wins.
    auto states = [&img](const char *id, const char *base, bool disabled) {
        const QString b = QLatin1String(base);
        QString css = QStringLiteral("#%1 { %2 }\n#%1:hover { %3 }\n#%1:pressed { %4 }\n")
                          .arg(QLatin1String(id), img.arg(b + QStringLiteral("_n.png")),
                               img.arg(b + QStringLiteral("_h.png")), img.arg(b + QStringLiteral("_p.png")));
        if (disabled)
            css += QStringLiteral("#%1:disabled { %2 }\n")
                       .arg(QLatin1String(id), img.arg(b + QStringLiteral("_dis.png")));
        return css;
    };
    QString css =
        QStringLiteral("#topBar { border-image: url(:/PC_Web/images/PC_Web/bar_bg.png) 5 300 5 300; "
                       "border-width: 5px 300px 5px 300px; }\n");
    css += states("prevBtn", "prev", true);
    css += states("nextBtn", "next", true);
    // One button with two faces: the selectors test its value property, which onChangeGoRefresh
    // sets to 0 for go and 1 for refresh.
    css += QStringLiteral(
               "#go_refreshBtn, #go_refreshBtn[value=\"0\"] { %1 }\n"
               "#go_refreshBtn[value=\"0\"]:hover { %2 }\n#go_refreshBtn[value=\"0\"]:pressed { %3 }\n"
               "#go_refreshBtn[value=\"1\"] { %4 }\n#go_refreshBtn[value=\"1\"]:hover { %5 }\n"
               "#go_refreshBtn[value=\"1\"]:pressed { %6 }\n")
               .arg(img.arg(QLatin1String("go_n.png")), img.arg(QLatin1String("go_h.png")),
                    img.arg(QLatin1String("go_p.png")), img.arg(QLatin1String("refresh_n.png")),
                    img.arg(QLatin1String("refresh_h.png")), img.arg(QLatin1String("refresh_p.png")));
    css += QStringLiteral("#lineEdit { border-radius: 2px; padding: 0px 2px 0px 2px; background: #00000000; "
                          "color: #4d6382; }\n");
    css += states("homeBtn", "home", false);
    css += states("favoriteBtn", "bookmark", false);
    css += states("historyBtn", "history", false);
    css += states("settingBtn", "setting", false);
    return css;
}

} // namespace

// Wires the bar, the player and the popups but makes no browser; that waits for the first
// showEvent, so the slots connected here have to cope with a null m_browser.
MainBrowserView::MainBrowserView(QWidget *parent)
    : QWidget(parent, Qt::WindowFlags()), ui(new Ui::MainBrowserView)
{
    ui->setupUi(this);
    setStyleSheet(pageStyleSheet());
    m_player = DMRPlayerController::instance();

    m_tempDirName = QStringLiteral("velto_temp_web");
    m_captureWriter = std::make_unique<CaptureWriter>(CaptureWriter::freshFolder(m_tempDirName));

    ui->contentWidget->layout()->setSpacing(0);
    ui->contentWidget->layout()->setContentsMargins(0, 0, 0, 0);
    ui->lineEdit->setMaxLength(2047);
    ui->lineEdit->setAccessibleName(QStringLiteral("URL"));
    const std::pair<QPushButton *, int> tips[] = {
        {ui->homeBtn, 9004}, {ui->favoriteBtn, 9002}, {ui->historyBtn, 9003}, {ui->settingBtn, 9004}};
    for (const auto &[button, text] : tips) {
        button->setToolTip(uiString(text));
        button->setAccessibleName(uiString(text));
    }
    ui->prevBtn->setAccessibleName(QStringLiteral("Back"));
    ui->nextBtn->setAccessibleName(QStringLiteral("Forward"));
    ui->go_refreshBtn->setAccessibleName(QStringLiteral("Go"));
    ui->settingBtn->setAccessibleName(uiString(9004) + QStringLiteral(" ") + uiString(2012));
    ui->settingBtn->setToolTip(ui->settingBtn->accessibleName());

    connect(ui->lineEdit, &QLineEdit::returnPressed, this, &MainBrowserView::loadPage);
    // textEdited and not textChanged: it fires only for the user's typing, so the setText calls in
    // refreshEditLine and loadPage do not turn the button back to go.
    connect(ui->lineEdit, &QLineEdit::textEdited, this, &MainBrowserView::onTextEdited);
    connect(ui->go_refreshBtn, &QPushButton::clicked, this, &MainBrowserView::onGOorRefresh);
    connect(ui->prevBtn, &QPushButton::clicked, this, &MainBrowserView::onBackPage);
    connect(ui->nextBtn, &QPushButton::clicked, this, &MainBrowserView::onForwardPage);
    connect(ui->homeBtn, &QPushButton::clicked, this, &MainBrowserView::onHomePageBtnClicked);
    connect(ui->historyBtn, &QPushButton::clicked, this, &MainBrowserView::onHistoryBtnClicked);
    connect(ui->favoriteBtn, &QPushButton::clicked, this, &MainBrowserView::onFavoriteBtnClicked);
    connect(ui->settingBtn, &QPushButton::clicked, this, &MainBrowserView::onWebSettingBtnClicked);

    onChangeGoRefresh(0);
    // The view filters its own events and, further down, those of contentWidget, so that a press
    // or a wheel turn on either reaches eventFilter.
    installEventFilter(this);

    // Without a player the page still browses; it just gets no player signals and no reconnect
    // notice.
    if (DMRPlayerController *p = m_player) {
        connect(p, &DMRPlayerController::sigStopErr, this, &MainBrowserView::onStopErr);
        connect(p, &DMRPlayerController::sigShareAllowed, this, &MainBrowserView::onShareAllowed);
        connect(p, &DMRPlayerController::sigDMCOccupied, this, &MainBrowserView::onDMCOccupied);
        connect(p, &DMRPlayerController::sigCurDMRLost, this, &MainBrowserView::onDMRLost);
        connect(p, &DMRPlayerController::sigDmrErr, this, &MainBrowserView::onDmrErr);
        connect(p, &DMRPlayerController::sigSetUriErr, this, &MainBrowserView::onSetUriErr);
        connect(p, &DMRPlayerController::sigDMRStartPlay, this, &MainBrowserView::onDMRStartPlay);
        connect(p, &DMRPlayerController::sigGesture, this, &MainBrowserView::onGesture);
        connect(p, &DMRPlayerController::sigProjectorBack, this, &MainBrowserView::onProjectorBack);
        new ReconnectNotice(ui->contentWidget);
    }

    // Single shot: a start leads to at most one call of onShowPlayErrMsg, 200 ms later, and
    // starting the timer again within that time begins the wait anew.
    m_playErrTimer.setSingleShot(true);
    m_playErrTimer.setInterval(200);
    connect(&m_playErrTimer, &QTimer::timeout, this, &MainBrowserView::onShowPlayErrMsg);
    m_errors = new ProjectingErrors(this);
    connect(&m_errors->lostTimer(), &QTimer::timeout, this, &MainBrowserView::onShowDmrLostMsg);
    connect(&m_errors->uriRefusedTimer(), &QTimer::timeout, this, &MainBrowserView::onShowSetUriErrMsg);
    connect(&m_errors->stopFailedTimer(), &QTimer::timeout, this, &MainBrowserView::onShowStopErrMsg);
    connect(&m_errors->projectorNoticeTimer(), &QTimer::timeout, this, &MainBrowserView::onShowDmrPlayerErr);

    // Both stay disabled until onCommandStateChange reports that there is somewhere to go.
    ui->prevBtn->setEnabled(false);
    ui->nextBtn->setEnabled(false);
    ui->contentWidget->installEventFilter(this);

    // The popups become children of the page's parent, not of the page itself, so they are not
    // deleted along with the page. With a null parent nobody owns them, and the destructor has to
    // delete them.
    QWidget *owner = parentWidget();
    m_historyDialog = new HistoryDialog(owner);
    m_favoriteDialog = new FavoriteDialog(owner);
    m_webSettingDialog = new WebSettingDialog(owner);
    connect(m_historyDialog, &HtmlPageListDialog::sigNavigate, this, &MainBrowserView::onNavigate);
    connect(this, &MainBrowserView::sigHtmlPageAddToHistory, m_historyDialog,
            &HtmlPageListDialog::onHtmlPageAdded);
    connect(m_historyDialog, &HtmlPageListDialog::sigDialogHide, this, &MainBrowserView::onDialogHide);
    connect(this, &MainBrowserView::sigHtmlPageAddToFavorite, m_favoriteDialog,
            &HtmlPageListDialog::onHtmlPageAdded);
    connect(m_favoriteDialog, &FavoriteDialog::sigAddToFavorite, this, &MainBrowserView::onAddToFavorite);
    connect(m_favoriteDialog, &HtmlPageListDialog::sigNavigate, this, &MainBrowserView::onNavigate);
    connect(m_favoriteDialog, &HtmlPageListDialog::sigDialogHide, this, &MainBrowserView::onDialogHide);
    connect(m_webSettingDialog, &WebSettingDialog::sigUseCurBtnClick, this, &MainBrowserView::onGetCurUrl);
    connect(this, &MainBrowserView::sigGetCurUrlRet, m_webSettingDialog, &WebSettingDialog::onGetCurUrlRet);
    connect(m_webSettingDialog, &WebSettingDialog::sigDialogHide, this, &MainBrowserView::onDialogHide);
}

MainBrowserView::~MainBrowserView()
{
    if (m_captureWriter)
        m_captureWriter->removeAll();
    // Without a parent the popups would outlive the page.
    if (!parentWidget()) {
        delete m_historyDialog;
        delete m_favoriteDialog;
        delete m_webSettingDialog;
    }
    delete ui;
}

// Puts no separator after tempFolderPath(), so that path has to end in one already.
QString MainBrowserView::captureFolder() const
{
    return tempFolderPath() + m_tempDirName + QLatin1Char('/');
}

QStringList MainBrowserView::captureFiles() const
{
    return m_captureWriter ? m_captureWriter->files() : QStringList();
}

// ---- showing ---------------------------------------------------------------

void MainBrowserView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (m_sharing) {
        emit sigSetDrawBtnState(1);
        // Killed before a new one starts: startTimer hands out a new id each time, and a timer
        // whose id was overwritten could no longer be stopped.
        killShareTimer();
        m_shareTimerId = startTimer(kShareDelayMs);
    } else {
        emit sigSetDrawBtnState(0);
    }
    emit sigSetProjectBtn(1);
    // Has to come before loadPage below, which without a browser would only rewrite the URL line.
    if (!m_controlCreated)
        createBrowser();
    // The home page is loaded on the first show only; later shows keep the page the browser is on.
    // An empty home setting falls back to about:blank, which loadPage leaves without a prefix.
    if (m_firstShow) {
        QString home;
        if (AppModule *hub = AppModule::instance())
            home = hub->homePage();
        if (home.isEmpty())
            home = QStringLiteral("about:blank");
        ui->lineEdit->setText(home);
        loadPage();
    }
    m_firstShow = false;
}

void MainBrowserView::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // Only the timer stops. m_sharing stays set, and so the next showEvent starts the wait again.
    if (m_sharing)
        killShareTimer();
    emit sigSetProjectBtn(0);
}

void MainBrowserView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The view sits in contentWidget's layout and follows its size.
    if (m_controlCreated)
        restartShareTimer();
}

// Only watches: the base class answers false, so each event still reaches its widget. Events
// inside the web document are reported separately, through onDocumentEvent.
bool MainBrowserView::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::Wheel:
        restartShareTimer();
        break;
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

// ---- the browser -----------------------------------------------------------

void MainBrowserView::createBrowser()
{
    // Set before the engine check, so that creation is tried once whatever the result. Where the
    // engine cannot run, m_browser stays null for good and later shows do not add a second
    // message.
    m_controlCreated = true;
    if (!browser::engineCanRun()) {
        // Without the engine the page stays as it is without a control: its
        // buttons do nothing, and the area says why.
        auto *message = new QLabel(uiString(9009), ui->contentWidget);
        message->setObjectName(QStringLiteral("engineMessage"));
        message->setTextFormat(Qt::PlainText);
        message->setWordWrap(true);
        message->setAlignment(Qt::AlignCenter);
        message->setMargin(40);
        ui->contentWidget->layout()->addWidget(message);
        message->show();
        return;
    }
    m_browser = new browser::BrowserView(ui->contentWidget);
    m_browser->setObjectName(QStringLiteral("browserView"));
    ui->contentWidget->layout()->addWidget(m_browser);
    connect(m_browser, &browser::BrowserView::commandStateChange, this,
            &MainBrowserView::onCommandStateChange);
    connect(m_browser, &browser::BrowserView::navigateComplete, this, &MainBrowserView::onNavigateComplete);
    // The browser reads the answer through a pointer as soon as the signal returns, so the slot
    // has to run inside the emit; a queued call would write it too late.
    connect(m_browser, &browser::BrowserView::newWindow, this, &MainBrowserView::onNewWindow,
            Qt::DirectConnection);
    connect(m_browser, &browser::BrowserView::documentComplete, this, &MainBrowserView::onDocumentComplete);
    connect(m_browser, &browser::BrowserView::documentEvent, this, &MainBrowserView::onDocumentEvent);
}

// Each report concerns one command; commands other than back and forward are ignored.
void MainBrowserView::onCommandStateChange(long command, bool enable)
{
    if (command == browser::NavigateForward)
        ui->nextBtn->setEnabled(enable);
    else if (command == browser::NavigateBack)
        ui->prevBtn->setEnabled(enable);
}

void MainBrowserView::onNavigateComplete(const QString &)
{
    // Always the top-level location, whichever part of the page completed.
    if (m_browser)
        refreshEditLine(m_browser->locationUrl());
    // The line now shows the loaded address, so the button offers a refresh until the user types
    // again.
    onChangeGoRefresh(1);
    restartShareTimer();
}

void MainBrowserView::onNewWindow(const QString &url, int *answer)
{
    *answer = browser::Refuse;
    // The refusal set above stands both without a browser and when the address is loaded in this
    // page instead, so that no second window opens for it.
    if (!m_browser)
        return;
    // Web addresses aimed at new windows load in the page itself. Only the
    // scheme counts: a data: page or one of the program's own resources that
    // merely mentions "http" would otherwise reach the page, which the engine
    // never lets a page open there by itself.
    const QString scheme = QUrl(url).scheme();
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https")) {
        m_browser->navigate(url);
        return;
    }
    *answer = browser::AllowIfJavascriptAnchor;
}

void MainBrowserView::onDocumentComplete(const QString &)
{
    if (!m_browser)
        return;
    const QString url = m_browser->locationUrl();
    // The same page completing again (a frame, a reload) is one visit.
    if (url.compare(m_lastHistoryUrl, Qt::CaseInsensitive) == 0)
        return;
    // Remembered before the blank test, so that a blank page separates two visits: A, A is
    // recorded once, but A, about:blank, A is recorded twice.
    m_lastHistoryUrl = url;
    if (url.toLower() == QLatin1String("about:blank"))
        return;
    // The page goes on the heap because the history popup's slot takes it over and deletes it.
    emit sigHtmlPageAddToHistory(new HtmlItemInfo(url, m_browser->documentTitle()));
}

void MainBrowserView::onDocumentEvent(int dispid)
{
    // Input and scrolling inside the document count as activity just like the events that
    // eventFilter sees; other document events leave the timer alone.
    if (dispid == browser::DispidMouseDown || dispid == browser::DispidScroll ||
        dispid == browser::DispidMouseWheel)
        restartShareTimer();
}

// Switches the browser's silent mode off when the text contains the network part of one of this
// machine's IPv4 addresses. It never switches the mode back on, so one match holds for the pages
// that follow.
void MainBrowserView::unsilenceForLocalSubnet(const QString &url)
{
    if (!m_browser)
        return;
    for (const QString &address : localIPv4Addresses()) {
        const QString prefix = address.left(address.lastIndexOf(QLatin1Char('.')));
        if (!prefix.isEmpty() && url.contains(prefix)) {
            m_browser->setSilent(false);
            return;
        }
    }
}

// Takes the address as it is, without the lower-casing and prefixing of loadPage; addresses picked
// in the popups come this way.
void MainBrowserView::onNavigate(const QString &url)
{
    if (m_browser)
        m_browser->navigate(url);
}

// ---- URL line and buttons --------------------------------------------------

void MainBrowserView::onTextEdited(const QString &)
{
    onChangeGoRefresh(0);
}

void MainBrowserView::onChangeGoRefresh(int value)
{
    // Just 0 means go; any other value means refresh. onGOorRefresh acts on this flag, while the
    // style sheet looks at the property, so the two are set together.
    m_goMode = value == 0;
    restyleWidget(ui->go_refreshBtn, "value", QString::number(value));
    ui->go_refreshBtn->setAccessibleName(m_goMode ? QStringLiteral("Go") : QStringLiteral("Refresh"));
}

void MainBrowserView::refreshEditLine(const QString &url)
{
    ui->lineEdit->setText(url);
}

void MainBrowserView::onGOorRefresh()
{
    // In go mode the line may hold typed text that was never loaded, so it is navigated to;
    // otherwise the page on show is loaded again.
    if (m_goMode) {
        loadPage();
        return;
    }
    if (m_browser) {
        unsilenceForLocalSubnet(ui->lineEdit->text());
        m_browser->refresh();
    }
}

void MainBrowserView::loadPage()
{
    // Kept as the page has always done it: the whole text in lower case, and
    // "http://" before anything that is neither http nor https.
    QString url = ui->lineEdit->text().toLower();
    if (url != QLatin1String("about:blank") && !url.startsWith(QLatin1String("http://")) &&
        !url.startsWith(QLatin1String("https://")))
        url.prepend(QStringLiteral("http://"));
    ui->lineEdit->setText(url);
    // Comes before navigate, so that the silent setting already applies while the new page loads.
    unsilenceForLocalSubnet(url);
    if (m_browser)
        m_browser->navigate(url);
}

void MainBrowserView::onBackPage()
{
    if (m_browser)
        m_browser->goBack();
}

void MainBrowserView::onForwardPage()
{
    if (m_browser)
        m_browser->goForward();
}

void MainBrowserView::onHomePageBtnClicked()
{
    QString home;
    if (AppModule *hub = AppModule::instance())
        home = hub->homePage();
    if (home.isEmpty())
        home = QStringLiteral("about:blank");
    // Already at home, whatever the letter case: nothing is loaded again, and so the page keeps
    // its state.
    if (m_browser && m_browser->locationUrl().compare(home, Qt::CaseInsensitive) == 0)
        return;
    onNavigate(home);
}

// ---- popups ----------------------------------------------------------------

void MainBrowserView::onFavoriteBtnClicked()
{
    // The timer stops before the popup opens. When the popup hides, its sigDialogHide leads to
    // onDialogHide, which starts a fresh wait.
    if (m_sharing)
        killShareTimer();
    m_favoriteDialog->onShow();
}

void MainBrowserView::onHistoryBtnClicked()
{
    if (m_sharing)
        killShareTimer();
    // Returns only after the popup has been hidden, since its onShow runs a modal loop; by then
    // onDialogHide has already run.
    m_historyDialog->onShow();
}

void MainBrowserView::onWebSettingBtnClicked()
{
    if (m_sharing)
        killShareTimer();
    m_webSettingDialog->onShow();
}

void MainBrowserView::onDialogHide()
{
    // Without sharing there is no wait to resume, and the popup's closing needs no answer.
    if (!m_sharing)
        return;
    killShareTimer();
    m_shareTimerId = startTimer(kShareDelayMs);
}

void MainBrowserView::onAddToFavorite()
{
    if (!m_browser)
        return;
    const QString url = m_browser->locationUrl();
    QString title = m_browser->documentTitle();
    if (url.compare(QLatin1String("about:blank"), Qt::CaseInsensitive) == 0)
        title = QStringLiteral("aboutblank");
    // Ownership passes to the bookmark popup, whose slot deletes the page after storing it.
    emit sigHtmlPageAddToFavorite(new HtmlItemInfo(url, title));
}

void MainBrowserView::onGetCurUrl()
{
    // Without a browser no answer is sent at all, so the setting popup cannot count on getting
    // one.
    if (m_browser)
        emit sigGetCurUrlRet(m_browser->locationUrl());
}

// ---- gestures --------------------------------------------------------------

void MainBrowserView::onGesture(int key)
{
    // While the annotation window is open the page must not scroll away beneath the drawing.
    if (m_drawingOpen)
        return;
    // Key 0 scrolls up; every other key scrolls down.
    if (key == 0)
        onGestureUp();
    else
        onGestureDown();
}

void MainBrowserView::scrollPage(int direction)
{
    // Moves by one full height of the browser area: at a height of 600, direction -1 scrolls by
    // -600 and 1 by 600. An unshared page does not scroll on gestures.
    if (m_sharing && m_browser)
        m_browser->scrollBy(direction * ui->contentWidget->height());
    restartShareTimer();
}

void MainBrowserView::onGestureUp()
{
    scrollPage(-1);
}

void MainBrowserView::onGestureDown()
{
    scrollPage(1);
}

void MainBrowserView::onGestureLeft()
{
    // A sideways gesture moves nothing; it only counts as activity.
    restartShareTimer();
}

void MainBrowserView::onGestureRight()
{
    restartShareTimer();
}

// ---- annotation ------------------------------------------------------------

void MainBrowserView::onDrawing()
{
    if (!isVisible())
        return;
    if (m_sharing)
        killShareTimer();
    // Set for as long as exec blocks, because its event loop still delivers the player's gestures,
    // and onGesture tests this flag.
    m_drawingOpen = true;
    {
        const QRect whole(0, 0, -1, -1);
        Drawing drawing(ui->contentWidget, &whole, m_sharing, nullptr, Qt::WindowFlags());
        // Lets sigCloseUnexpected reach the window while exec is blocking. The inner braces
        // destroy the drawing before the flag is cleared and sharing resumes.
        const QMetaObject::Connection closing =
            connect(this, &MainBrowserView::sigCloseUnexpected, &drawing, &Drawing::onCloseUnexpected);
        drawing.exec();
        disconnect(closing);
    }
    m_drawingOpen = false;
    // Read anew instead of kept from before exec, since sharing can start or stop while the window
    // is open.
    if (m_sharing) {
        // With the last checksum forgotten, the next snapshot has no earlier one to match, even if
        // the page looks the same as before the drawing.
        m_lastPushedMd5.clear();
        killShareTimer();
        m_shareTimerId = startTimer(kShareDelayMs);
    }
}
