/*
 * Joins an embedded browser, three popups and the projection to a player in one widget. The bar's
 * controls call the public slots, which act on the browser; the browser's events come back to the
 * private handlers, which update the bar and pass visited pages on. The slots and event handlers
 * share one timer id and the sharing flag: activity restarts the wait, while hiding the view or
 * opening a popup stops it. The browser exists only after the first show, so code that uses it
 * tests the pointer first.
 */
#pragma once
// The web page: a bar with back, forward, the URL line, go/refresh, home,
// bookmarks, history and the home-page setting over the browser area; the
// page's navigation events feed the history popup and restart the share
// timer, and while the page is projected its snapshots go to the projector
// whenever they change (mainbrowserview_sharing.cpp).

#include "mediainfo.h"

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <memory>

class CaptureWriter;
class DMRPlayerController;
class FavoriteDialog;
class HistoryDialog;
class HtmlItemInfo;
class WebSettingDialog;
namespace browser
{
class BrowserView;
}
namespace Ui
{
class MainBrowserView;
}

class ProjectingErrors;

class MainBrowserView : public QWidget
{
    Q_OBJECT
public:
    explicit MainBrowserView(QWidget *parent);
    ~MainBrowserView() override;

    // Three seconds. Each start of the timer waits the full time again, so the page gets time to
    // settle after a popup, a drawing or a fresh show.
    static constexpr int kShareDelayMs = 3000;

    Ui::MainBrowserView *form() const { return ui; }
    // Null until the first show, and for good where the engine cannot run.
    browser::BrowserView *browserView() const { return m_browser; }
    HistoryDialog *historyDialog() const { return m_historyDialog; }
    FavoriteDialog *favoriteDialog() const { return m_favoriteDialog; }
    WebSettingDialog *webSettingDialog() const { return m_webSettingDialog; }
    bool isSharing() const { return m_sharing; }
    bool goMode() const { return m_goMode; }
    // startTimer never returns 0 for a running timer, so 0 can stand for none.
    bool shareTimerRunning() const { return m_shareTimerId != 0; }
    QStringList captureFiles() const;
    QString captureFolder() const;
    QString lastPushedMd5() const { return m_lastPushedMd5; }

signals:
    void sigSetDrawBtnState(int state);
    void sigSetProjectBtn(int state);
    void sigSetProjectBtnCheck(int state);
    void projectBtnclicked();
    void sigShowSetting();
    void sigGestureOn();
    void sigGestureOff();
    void sigCloseUnexpected();
    // The receiving slot takes ownership and deletes the page. Connect only one such slot to this
    // signal and the next: a second would be handed a deleted object.
    void sigHtmlPageAddToHistory(HtmlItemInfo *page);
    void sigHtmlPageAddToFavorite(HtmlItemInfo *page);
    void sigGetCurUrlRet(QString url);

public slots:
    void loadPage();
    void onGOorRefresh();
    void onBackPage();
    void onForwardPage();
    void onTextEdited(const QString &text);
    void onChangeGoRefresh(int value);
    void onStartorStopShare();
    void onShareScreenShot();
    void onStopShare();
    void onStopShareEx();
    void onDrawing();
    void onShareAllowed(int mode, int screen);
    void onDMCOccupied(QString uuid);
    void onProjectorBack();
    void onDMRLost(bool showMessage);
    void onDisplayChange();
    void onPopDialogClose(bool needReshare);
    void onScreenChange(bool changed);
    void onStopErr(int code);
    void onDmrErr(QString text, int code);
    void onGesture(int key);
    void onGestureUp();
    void onGestureDown();
    void onGestureLeft();
    void onGestureRight();
    void onShowDmrLostMsg();
    void onSetUriErr();
    void onDmcErrHappened();
    void onShowPlayErrMsg();
    void onShowSetUriErrMsg();
    void onDMRStartPlay(bool ok, bool showError);
    void onShowStopErrMsg();
    void onShowDmrPlayerErr();
    void refreshEditLine(const QString &url);
    void onAddToFavorite();
    void onNavigate(const QString &url);
    void onDialogHide();
    void onHomePageBtnClicked();
    void onFavoriteBtnClicked();
    void onHistoryBtnClicked();
    void onWebSettingBtnClicked();
    void onGetCurUrl();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void timerEvent(QTimerEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    // Browser events.
    void createBrowser();
    void onCommandStateChange(long command, bool enable);
    void onNavigateComplete(const QString &url);
    // Has to fill in answer before it returns, so it must be connected directly.
    void onNewWindow(const QString &url, int *answer);
    void onDocumentComplete(const QString &url);
    void onDocumentEvent(int dispid);
    void unsilenceForLocalSubnet(const QString &url);
    void scrollPage(int direction);

    // Sharing.
    void restartShareTimer();
    void killShareTimer();
    void refusePush();

    Ui::MainBrowserView *ui;
    bool m_goMode = true;
    DMRPlayerController *m_player = nullptr;
    // Id of the one share timer, 0 when there is none. Kill the old timer before storing a new id.
    int m_shareTimerId = 0;
    LocalMediaInfo m_captureRecord{5};
    QString m_captureFile;
    QString m_lastCaptureFile;
    bool m_reshare = false;
    QString m_tempDirName;
    std::unique_ptr<CaptureWriter> m_captureWriter;
    bool m_firstShow = true;
    // Stays set while the view is hidden; that is how showEvent knows to resume.
    bool m_sharing = false;
    bool m_drawingOpen = false;
    bool m_sharePending = false;
    int m_shareMode = 0;
    int m_shareScreen = 0;
    QString m_lastPushedMd5;
    QTimer m_playErrTimer;
    ProjectingErrors *m_errors = nullptr;
    // Tells that creation was tried, not that it worked: it can be true while m_browser is null.
    bool m_controlCreated = false;
    // Owned by contentWidget, whose layout it sits in, so the destructor does not delete it.
    browser::BrowserView *m_browser = nullptr;
    // The three popups belong to the view's parent; the destructor deletes them only when there is
    // no parent.
    HistoryDialog *m_historyDialog = nullptr;
    FavoriteDialog *m_favoriteDialog = nullptr;
    WebSettingDialog *m_webSettingDialog = nullptr;
    // Starts as a text that is no page address, so the first completed page counts as a new visit.
    QString m_lastHistoryUrl = QStringLiteral("unknown");
};
