#pragma once
// The player page: one photo, video, music item or document of the library at a
// time, with a play list of its kind down the left side, the item in the
// large area through its content host, its name above and the controls below.

#include "mediainfo.h"
#include "nativemessage/nativemessage.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <memory>

class DMRPlayerController;
class MediaInfo;
class PlayList;
class PlayListItem;
class PlayListView;
class PlayerHost;
class QLabel;
class QStackedWidget;
class CaptureWriter;

namespace Ui
{
class MainPlayerView;
}

class ProjectingErrors;

class MainPlayerView : public QWidget
{
    Q_OBJECT
public:
    explicit MainPlayerView(QWidget *parent = nullptr);
    ~MainPlayerView() override;

    void nativeMessage(const nativemsg::NativeMessage *message, qintptr *result);
    DMRPlayerController *dmrPlayerController() const { return m_player; }

    void initView();
    PlayListView *viewForMedia(MediaInfo *record, bool grid) const;
    void scrollToMedia(MediaInfo *record);
    void ensureCurrentVisible(MediaInfo *record);
    void setDuration(int seconds);
    void updateVolumeIcon(int volume);
    void scaleFonts();

    // Scroll target of an item at index in a grid of count items and the
    // given height: the grid's rule of scrollToMedia, open to the tests.
    static int gridScrollTarget(int index, int count, int viewHeight);
    // The volume icon's level for a volume.
    static int volumeLevel(int volume);

    // Observation for tests and the main window.
    Ui::MainPlayerView *form() const { return ui; }
    PlayerHost *host() const { return m_host; }
    int kind() const { return m_kind; }
    int playPage() const { return m_playPage; }
    PlayList *playList() const { return m_playList; }
    PlayListItem *currentItem() const { return m_curItem; }
    QStackedWidget *playListStack() const { return m_playListStack; }
    bool openBusy() const { return m_openBusy; }
    bool docLoading() const { return m_docLoading; }
    int positionTimerId() const { return m_posTimerId; }
    int localPosition() const { return m_localPos; }
    int duration() const { return m_duration; }
    const QTimer &docClickTimer() const { return m_docClickTimer; }
    const QTimer &playErrTimer() const { return m_playErrTimer; }

    // Projecting, observed by the tests.
    bool sharing() const { return m_sharing; }
    bool sharePending() const { return m_sharePending; }
    int rendererState() const { return m_rendererState; }
    int rendererPosition() const { return m_rendererPos; }
    bool rendererStopped() const { return m_rendererStopped; }
    int shareMode() const { return m_shareMode; }
    int shareScreen() const { return m_shareScreen; }
    QString lastPushedMd5() const { return m_lastPushedMd5; }
    QString lastCaptureFile() const { return m_lastCaptureFile; }
    QStringList captureFiles() const;
    QLabel *coverLabel() const { return m_thumbLabel; }
    int pushTickTimerId() const { return m_pushTickTimerId; }
    const QTimer &photoPushTimer() const { return m_photoPushTimer; }
    bool drawingOpen() const { return m_drawingOpen; }
    CaptureWriter *captureWriter() const { return m_captureWriter.get(); }

signals:
    void sigViewStyleChange(int style);
    void sigViewStackChange(int index);
    void sigTabChange(int tab);
    void sigBackTo();
    void sigImportFiles();
    void sigShareStateChange(int state);
    void sigSetDrawBtnState(int state);
    void sigSetProjectBtn(int state);
    void sigVideoState(int state);
    void sigSetProjectBtnCheck(int check);
    void projectBtnclicked();
    void sigShowSetting();
    void sigGestureOn();
    void sigGestureOff();
    void sigCloseUnexpected();
    void sigStop();

public slots:
    void onMediaAdded(MediaInfo *record, int index);
    void onMediaAdded(MediaInfo *record);
    void onMediaRemoved(QList<MediaInfo *> records);
    void onMediaModified(MediaInfo *record);
    void onPlay(PlayListItem *item);
    void onGridBtnClicked();
    void onListBtnClicked();
    void onBackTo();
    void onBackToOther();
    void onOutViewStyleChange(int style);
    void onPlayPageChange(int page);
    void onItemDblClicked(PlayListItem *item);
    void onUpdatePreNextState();
    void onPrevTrack();
    void onNextTrack();
    void onPlayCurItem(PlayListItem *item);
    void onImageZoomIn();
    void onImageZoomOut();
    void onDrawing();
    void onPlayPause();
    void onVolumeMute();
    void onPlayStateChange(long state);
    void onWMPPlayErr(qintptr param);
    void onVolumeChanged(int volume);
    void onVolumeChangedFromDmr(int volume);
    void onMuteChangedFromDMR(bool mute);
    void onSeekFinish();
    void onRemote();
    void onShowPlayErrMsg();

    // Projecting.
    void onStartorStopShare();
    void onStopShare();
    void onStopShareEx();
    void onDmcErrHappened();
    void onShareAllowed(int mode, int screen);
    void onShareVideo();
    void onPullBack();
    void onShareScreenShot();
    void onPushPhoto();
    void onPhotoViewChange();
    void onPopDialogClose(bool reshare);
    void onScreenChange(bool reshare);
    void onDisplayChange();
    void onDMRStartPlay(bool ok, bool showError);
    void onDMRStateChanged(int state);
    void onDMRMediaProgress(qint32 seconds);
    void onStop();
    void onNotifyRet(QString id);
    void onWifiBroken();
    void onStopErr(int code);
    void onDmrErr(QString text, int code);
    void onSetUriErr();
    void onDMRLost(bool showMessage);
    void onDMCOccupied(QString id);
    void onProjectorBack();
    void onShowDmrLostMsg();
    void onShowSetUriErrMsg();
    void onShowStopErrMsg();
    void onShowDmrPlayerErr();
    void onQuitApp();

    // Projector gestures and document paging.
    void onMouseClickToDocPreview();
    void onPPTpageUp();
    void onPPTpageDown();
    void onGesture(int value);
    void onGestureUp();
    void onGestureDown();
    void onGestureLeft();
    void onGestureRight();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void timerEvent(QTimerEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    PlayListView *shownView(int kind) const;
    void restartPositionTimer();
    void stopTimer(int &id);
    void openLocalMedia(MediaInfo *record);
    int readDuration(MediaInfo *record) const;
    void leavePage(bool toLibrary);
    void stepTo(PlayListItem *item);
    void openDocumentItem(PlayListItem *item, MediaInfo *record);

    // Projecting.
    void connectProjector();
    void connectProjectingTimers();
    void requestPush();
    bool mediaFitsDisplayMode();
    void showCoverLabel();
    void refusePush();
    void endProjectingUnexpectedly();
    bool isPowerPoint() const;
    bool isWord() const;
    bool isText() const;
    void docPageUp();
    void docPageDown();
    void focusDocumentPreview();
    void pageDocument(bool forward);

    bool m_openBusy = false;
    bool m_docLoading = false;
    Ui::MainPlayerView *ui = nullptr;
    QLabel *m_thumbLabel = nullptr;
    int m_kind = 0;
    QStackedWidget *m_playListStack = nullptr;
    PlayListView *m_photoList = nullptr;
    PlayListView *m_photoGrid = nullptr;
    PlayListView *m_videoList = nullptr;
    PlayListView *m_videoGrid = nullptr;
    PlayListView *m_musicList = nullptr;
    PlayListView *m_musicGrid = nullptr;
    PlayListView *m_docList = nullptr;
    PlayListView *m_docGrid = nullptr;
    int m_playPage = 0;
    PlayerHost *m_host = nullptr;
    DMRPlayerController *m_player = nullptr;
    PlayList *m_playList = nullptr;
    PlayListItem *m_curItem = nullptr;
    int m_posTimerId = 0;
    int m_pushTickTimerId = 0;
    int m_remoteToggleTimerId = 0;
    int m_remoteToggleAction = -1;
    QTimer m_photoPushTimer;
    LocalMediaInfo m_captureRecord{5};
    QString m_captureFile;
    QString m_lastCaptureFile;
    bool m_reshare = false;
    QString m_tempDirName;
    bool m_sharing = false;
    bool m_drawingOpen = false;
    bool m_sharePending = false;
    bool m_sliderPressed = false;
    int m_sliderPressValue = 0;
    int m_shareMode = 0;
    int m_shareScreen = 0;
    bool m_rendererStopped = true;
    int m_rendererState = 0;
    QString m_curPath;
    QString m_lastPushedMd5;
    QTimer m_docClickTimer;
    int m_rendererPos = 0;
    int m_localPos = 0;
    // Where a film or song pushed again after the projector came back goes
    // on; 0 when it starts as pushed.
    int m_resumeAt = 0;
    // The user's last word on the film or song projected was Pause: a
    // projector back after a drop keeps it paused where it is (the facade
    // sends a Pause asked for meanwhile) rather than being pushed to again.
    bool m_pauseAsked = false;
    QTimer m_playErrTimer;
    ProjectingErrors *m_errors = nullptr;
    int m_duration = 0;
    // The eight views in play-list page order, and their owner objects.
    QList<PlayListView *> m_views;
    // Writes, digests and keeps the pictures that go to the projector.
    std::unique_ptr<CaptureWriter> m_captureWriter;
    // sigStop went out for the item on the projector: its last second may be
    // reported more than once.
    bool m_stopSent = false;
};
