// The player page's projecting: starting and stopping, the projector's
// permission, video and music pushed as files with the cover shown
// meanwhile, photos and document pages pushed as captures when they change,
// the projector's reports, errors and loss, and the projector's gestures.

#include "mainplayerview.h"

#include "appglobals.h"
#include "appmodule.h"
#include "capturewriter.h"
#include "dmrplayercontroller.h"
#include "imageviewerhost.h"
#include "metadatareaders.h"
#include "playlist.h"
#include "previewhost.h"
#include "projectingerrors.h"
#include "reconnectnotice.h"
#include "resourcescacheimpl.h"
#include "ui_mainplayerview.h"
#include "uistringtable.h"
#include "utilities.h"
#include "wmphost.h"
#include "debugoutput/debugoutput.h"

#include <QDebug>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>

namespace
{

// These numbers are shared beyond this unit: docPageUp and docPageDown compare MediaInfo::type()
// with kDocument, and the header builds m_captureRecord with the same 5. Renumbering one side
// alone would break paging.
constexpr int kMusic = 2;
constexpr int kVideo = 3;
constexpr int kPhoto = 4;
constexpr int kDocument = 5;
constexpr int kPushTickIntervalMs = 1000;
constexpr int kPositionIntervalMs = 500;

// Splits the page's two ways of projecting: these kinds are opened on the projector as files and
// give up their local host, while photos and documents keep their host and go out as captures of
// it.
bool isMedia(int kind)
{
    return kind == kVideo || kind == kMusic;
}

} // namespace

QStringList MainPlayerView::captureFiles() const
{
    return m_captureWriter ? m_captureWriter->files() : QStringList();
}

// Judged by the path's ending alone, whatever m_kind says. Both endings are needed, since a name
// ending in .pptx does not end in .ppt.
bool MainPlayerView::isPowerPoint() const
{
    return m_curPath.endsWith(QStringLiteral(".ppt"), Qt::CaseInsensitive) ||
           m_curPath.endsWith(QStringLiteral(".pptx"), Qt::CaseInsensitive);
}

bool MainPlayerView::isWord() const
{
    return m_curPath.endsWith(QStringLiteral(".doc"), Qt::CaseInsensitive) ||
           m_curPath.endsWith(QStringLiteral(".docx"), Qt::CaseInsensitive);
}

bool MainPlayerView::isText() const
{
    return m_curPath.endsWith(QStringLiteral(".txt"), Qt::CaseInsensitive);
}

// ---- connections -----------------------------------------------------------

void MainPlayerView::connectProjector()
{
    // m_player must exist by now, as it is used unchecked. These connections are not unique ones,
    // so a second call would run each slot twice per signal. The start, progress and state reports
    // are connected later, when projecting first starts.
    DMRPlayerController *p = m_player;
    connect(p, &DMRPlayerController::sigStopErr, this, &MainPlayerView::onStopErr);
    connect(p, &DMRPlayerController::sigShareAllowed, this, &MainPlayerView::onShareAllowed);
    connect(p, &DMRPlayerController::sigDMCOccupied, this, &MainPlayerView::onDMCOccupied);
    connect(p, &DMRPlayerController::sigDmrErr, this, &MainPlayerView::onDmrErr);
    connect(p, &DMRPlayerController::sigCurDMRLost, this, &MainPlayerView::onDMRLost);
    connect(p, &DMRPlayerController::sigGesture, this, &MainPlayerView::onGesture);
    connect(p, &DMRPlayerController::sigSetUriErr, this, &MainPlayerView::onSetUriErr);
    connect(p, &DMRPlayerController::sigNotifyRet, this, &MainPlayerView::onNotifyRet);
    connect(p, &DMRPlayerController::sigProjectorBack, this, &MainPlayerView::onProjectorBack);
    new ReconnectNotice(ui->playerWidget);
}

void MainPlayerView::connectProjectingTimers()
{
    connect(this, &MainPlayerView::sigStop, this, &MainPlayerView::onStop);
    connect(&m_photoPushTimer, &QTimer::timeout, this, &MainPlayerView::onPushPhoto);
    connect(&m_docClickTimer, &QTimer::timeout, this, &MainPlayerView::onMouseClickToDocPreview);
    // The error slots and onStartorStopShare use m_errors without a null check, so this has to run
    // before a projector signal or the Project button can reach them.
    m_errors = new ProjectingErrors(this);
    connect(&m_errors->lostTimer(), &QTimer::timeout, this, &MainPlayerView::onShowDmrLostMsg);
    connect(&m_errors->uriRefusedTimer(), &QTimer::timeout, this, &MainPlayerView::onShowSetUriErrMsg);
    connect(&m_errors->stopFailedTimer(), &QTimer::timeout, this, &MainPlayerView::onShowStopErrMsg);
    connect(&m_errors->projectorNoticeTimer(), &QTimer::timeout, this, &MainPlayerView::onShowDmrPlayerErr);
}

// ---- start and stop --------------------------------------------------------

void MainPlayerView::requestPush()
{
    // With a moderator the answer comes back through sigShareAllowed. Without one, onShareAllowed
    // runs inside this call with mode 0 and screen 0, the pair it accepts, so callers must have
    // their state ready before asking.
    if (m_player && m_player->hasModerator()) {
        m_player->requestPushAllowed(nullptr);
        return;
    }
    onShareAllowed(0, 0);
}

// A toggle: m_sharing decides whether this stops or starts. A start without a ready projector is
// kept as a wish in m_sharePending, which onPopDialogClose takes up.
void MainPlayerView::onStartorStopShare()
{
    qCDebug(veltoDebug) << "dovra log:"
                        << "mylog onStartorStopShare()";
    m_errors->stopFailedTimer().stop();
    // The Project button reaches both pages: only the visible one acts.
    if (!isVisible())
        return;
    // Forgetting the last digest lets the first capture of a new start go out even when the
    // picture equals the last one pushed.
    m_lastPushedMd5.clear();
    m_rendererStopped = true;
    if (m_sharing) {
        m_photoPushTimer.stop();
        stopTimer(m_pushTickTimerId);
        // Must come before m_sharing is cleared: onStopShare clears and stops the projector only
        // while the flag is still set. The flag and timers are also handled here because
        // onStopShare returns early without a player.
        onStopShare();
        m_sharing = false;
        emit sigSetDrawBtnState(0);
        emit sigGestureOff();
        onPullBack();
        return;
    }
    qCDebug(veltoDebug) << "dovra log:"
                        << "mylog onStartorStopShare m_sharing == false";
    if (!m_player || !m_player->onDMRReady()) {
        m_sharePending = true;
        emit sigSetProjectBtnCheck(0);
        emit sigShowSetting();
        return;
    }
    m_sharing = true;
    // Unique, because each start passes here with the same controller; plain connections would
    // pile up and handle one report several times.
    connect(m_player, &DMRPlayerController::sigDMRStartPlay, this, &MainPlayerView::onDMRStartPlay,
            Qt::UniqueConnection);
    if (isMedia(m_kind)) {
        // The local player is let go before the push is asked for, since requestPush may open the
        // item on the projector at once. onPullBack fetches the host again when projecting ends.
        if (m_host)
            m_host->release();
        m_host = nullptr;
        requestPush();
        connect(m_player, &DMRPlayerController::sigDMRMediaProgress, this,
                &MainPlayerView::onDMRMediaProgress, Qt::UniqueConnection);
        connect(m_player, &DMRPlayerController::sigDMRStateChanged, this, &MainPlayerView::onDMRStateChanged,
                Qt::UniqueConnection);
        showCoverLabel();
        // A child created under a widget that is already visible stays hidden until it is shown
        // explicitly.
        if (m_thumbLabel)
            m_thumbLabel->show();
        return;
    }
    if (m_kind == kPhoto || m_kind == kDocument) {
        // Starting a second timer would overwrite the id of the first, which stopTimer could then
        // no longer reach.
        if (!m_pushTickTimerId)
            m_pushTickTimerId = startTimer(kPushTickIntervalMs);
        if (m_kind == kPhoto)
            m_photoPushTimer.start();
        else if (!isPowerPoint())
            onMouseClickToDocPreview();
        emit sigSetDrawBtnState(1);
    }
}

// The orderly end: the projector is told to clear its screen and stop. The m_sharing test keeps a
// second call from sending that again.
void MainPlayerView::onStopShare()
{
    m_lastPushedMd5.clear();
    if (!m_player)
        return;
    m_photoPushTimer.stop();
    stopTimer(m_pushTickTimerId);
    if (m_sharing) {
        m_sharing = false;
        m_player->clearScreen();
        m_player->stop();
        emit sigSetDrawBtnState(0);
    }
}

// The end for a projector that is lost or taken: nothing is cleared or stopped on it, only the
// controller's screen instance is reset. Unlike onStopShare it does not ask whether projecting was
// on.
void MainPlayerView::onStopShareEx()
{
    m_lastPushedMd5.clear();
    if (!m_player)
        return;
    m_photoPushTimer.stop();
    stopTimer(m_pushTickTimerId);
    m_sharing = false;
    m_player->resetScreenInstance();
    emit sigSetDrawBtnState(0);
}

void MainPlayerView::onDmcErrHappened()
{
    m_rendererStopped = true;
    if (!m_sharing)
        return;
    m_photoPushTimer.stop();
    stopTimer(m_pushTickTimerId);
    // Cleared before the signals and onPullBack, so that an error reported again meanwhile returns
    // at the test above. Callers that react only while projecting must therefore test m_sharing
    // before they call this.
    m_sharing = false;
    emit sigSetProjectBtnCheck(0);
    emit sigSetDrawBtnState(0);
    emit sigGestureOff();
    emit sigCloseUnexpected();
    if (m_player)
        m_player->resetScreenInstance();
    onPullBack();
}

// ---- permission ------------------------------------------------------------

void MainPlayerView::onShareAllowed(int mode, int screen)
{
    qCDebug(veltoDebug) << "dovra log:"
                        << "mylog onShareAllowed() 0";
    if (!AppActive)
        return;
    qCDebug(veltoDebug) << "dovra log:"
                        << "mylog onShareAllowed() 1";
    // An open dialog holds a push back, except for a push of what was already showing, marked by
    // m_reshare, which goes through regardless.
    if ((RemoteDialogOpen || SettingDialogOpen || AboutDialogOpen) && !m_reshare)
        return;
    qCDebug(veltoDebug) << "dovra log:"
                        << "mylog onShareAllowed() 2";
    if (m_sharing) {
        bool push = false;
        bool refused = false;
        // Mode 1 carries a screen number, with -1 as refusal: (1, 2) stores screen 2 and pushes,
        // (1, -1) is refused and keeps the earlier screen. Mode 0 is granted by screen 0 and
        // refused by any other value. Other modes neither push nor refuse.
        if (mode == 1) {
            m_shareMode = 1;
            if (screen == -1) {
                refused = true;
            } else {
                m_shareScreen = screen;
                push = true;
            }
        } else if (mode == 0) {
            m_shareMode = 0;
            push = screen == 0;
            refused = !push;
        }
        if (push) {
            if (isMedia(m_kind))
                onShareVideo();
            else
                onShareScreenShot();
        } else if (refused) {
            refusePush();
        }
    }
    // The mark serves one answer. An answer turned away by the checks at the top does not get here
    // and leaves it set for the next.
    m_reshare = false;
}

void MainPlayerView::refusePush()
{
    emit projectBtnclicked();
    emit sigGestureOff();
    ProjectingErrors::showBox(this, 3008, "refusedBox");
}

// ---- video and music -------------------------------------------------------

void MainPlayerView::onShareVideo()
{
    if (!m_player)
        return;
    // 4 is not among the states onDMRStateChanged takes. It stands from the push until a
    // successful start sets 3 or a state report replaces it.
    m_rendererState = 4;
    // A position reached in local play stays on show: with m_localPos at 75 neither the slider nor
    // the time label goes back to zero, as music will be moved on to that second once it has
    // started.
    if (m_localPos < 1)
        ui->Progress_horizontalSlider->setValue(0);
    ui->playpauseBtn->setChecked(false);
    if (m_localPos == 0)
        ui->currentPosition_label->setText(QStringLiteral("00:00"));
    // Both flags belong to a single push: the new item may send its own sigStop, and an earlier
    // Pause no longer keeps onProjectorBack from pushing again.
    m_stopSent = false;
    m_pauseAsked = false;
    if (MediaInfo *record = m_curItem ? m_curItem->mediaInfo() : nullptr)
        m_player->open(record, false, m_shareMode, m_shareScreen);
    stopTimer(m_posTimerId);
    // Locked until the projector answers. onDMRStartPlay frees the play button for both kinds, but
    // the slider for music alone.
    ui->playpauseBtn->setEnabled(false);
    ui->Progress_horizontalSlider->setEnabled(false);
    // Gives onProjectorBack a place to resume from if the projector drops before its first
    // progress report. It also overwrites the projector's last known position, so that has to be
    // saved before a repeated push.
    m_rendererPos = m_localPos;
}

void MainPlayerView::showCoverLabel()
{
    ui->playerWidget->setStyleSheet(
        QStringLiteral("border-image: url(:/PC_Thumb/images/PC_Thumb/player_bg.png);"));
    // onPullBack merely hides the label, so the one from the previous start may still exist and is
    // replaced here.
    delete m_thumbLabel;
    m_thumbLabel = new QLabel(ui->playerWidget);
    m_thumbLabel->setAttribute(Qt::WA_TranslucentBackground);
    m_thumbLabel->setObjectName(QStringLiteral("wtThumb"));
    m_thumbLabel->setAccessibleName(ui->fileNameLabel->text());
    m_thumbLabel->setAlignment(Qt::AlignCenter);
    const QRect g = ui->playerWidget->geometry();
    // Centres a fixed 498 by 438 label: in a 1000 by 600 area its corner is at 251, 81. A smaller
    // area gives negative offsets and cuts the label evenly on both sides.
    m_thumbLabel->setGeometry((g.width() - 498) / 2, (g.height() - 438) / 2, 498, 438);
    AppModule *hub = AppModule::instance();
    ResourcesCacheImpl *cache = hub ? hub->resourceCache() : nullptr;
    if (cache && m_kind == kVideo)
        m_thumbLabel->setPixmap(cache->pixmap(20));
    else if (cache && m_kind == kMusic)
        m_thumbLabel->setPixmap(cache->pixmap(21));
}

void MainPlayerView::onPullBack()
{
    // Music and film gave their host away at the start, so the shared player is taken back and the
    // current item opened in it again. Photos and documents kept theirs and need just the cover
    // hidden.
    if (isMedia(m_kind)) {
        WMPHost *media = WMPHost::instance();
        // The player is a single shared instance and each end of projecting comes through here, so
        // a plain connection would be doubled.
        connect(media, &WMPHost::sigPlayStateChange, this, &MainPlayerView::onPlayStateChange,
                Qt::UniqueConnection);
        m_host = media;
        ui->playerWidget->hide();
        m_host->create(ui->playerWidget);
        ui->playerWidget->show();
        m_host->fitToHost();
        onPlayCurItem(m_curItem);
    }
    if (m_thumbLabel)
        m_thumbLabel->hide();
}

// ---- push triggers for photos and documents --------------------------------

void MainPlayerView::onPushPhoto()
{
    // The moderator test governs the log line alone; the push is requested either way.
    if (!m_player || !m_player->hasModerator())
        qCDebug(veltoDebug) << "dovra log:"
                            << "mylog onPushPhoto()";
    requestPush();
}

void MainPlayerView::onPhotoViewChange()
{
    // Starting a running timer begins its wait anew, so a quick series of zooms or moves leads to
    // one push after the last of them.
    if (m_sharing && m_kind == kPhoto)
        m_photoPushTimer.start();
}

// Songs and videos go out only in the one-way display mode; the four-way
// mode greys Project and ends their share.
bool MainPlayerView::mediaFitsDisplayMode()
{
    // A missing player counts as mode 0. On false the caller must go no further: a running share
    // has been told to stop and a waiting start is dropped.
    const int mode = m_player ? m_player->onGetDisplayMode() : 0;
    emit sigSetProjectBtn(mode == 0 ? 1 : 0);
    if (mode == 0)
        return true;
    if (m_sharing) {
        emit sigSetProjectBtnCheck(0);
        onStartorStopShare();
    }
    m_sharePending = false;
    return false;
}

void MainPlayerView::onPopDialogClose(bool reshare)
{
    if (isMedia(m_kind) && !mediaFitsDisplayMode())
        return;
    if (m_sharePending) {
        m_sharePending = false;
        emit sigSetProjectBtnCheck(1);
        // Readiness is tested before the call because onStartorStopShare would otherwise set
        // m_sharePending again and ask for the settings once more, right after they were closed.
        if (m_player && m_player->onDMRReady())
            onStartorStopShare();
        else
            emit sigSetProjectBtnCheck(0);
        return;
    }
    if (m_sharing && reshare) {
        if (isMedia(m_kind)) {
            requestPush();
        } else if (m_kind == kPhoto) {
            // Without this the unchanged photo would have the digest of the last push and be held
            // back.
            m_lastPushedMd5.clear();
            m_photoPushTimer.start();
        } else if (m_kind == kDocument) {
            m_lastPushedMd5.clear();
        }
    }
}

void MainPlayerView::onScreenChange(bool reshare)
{
    if (isMedia(m_kind) && !mediaFitsDisplayMode())
        return;
    if (m_sharing && reshare) {
        m_sharePending = false;
        if (m_kind == kPhoto) {
            m_lastPushedMd5.clear();
            // Makes onShareScreenShot send the last pushed file again instead of taking a new
            // capture, and lets the answer pass onShareAllowed while a dialog is open.
            // onPopDialogClose does not set it and so takes a fresh picture.
            m_reshare = true;
            m_photoPushTimer.start();
        } else if (m_kind == kDocument) {
            m_lastPushedMd5.clear();
            m_reshare = true;
        }
    }
}

void MainPlayerView::onDisplayChange()
{
    if (!m_sharing)
        return;
    // The digest is kept here, so a photo goes out again only if its capture has changed. Music
    // and film are opened anew.
    if (isMedia(m_kind))
        requestPush();
    else if (m_kind == kPhoto)
        m_photoPushTimer.start();
}

// ---- captures --------------------------------------------------------------

void MainPlayerView::onShareScreenShot()
{
    qCDebug(veltoDebug) << "dovra log:"
                        << "mylog onShareScreenShot() 0";
    // The annotation window pushes its own pictures meanwhile.
    if (m_drawingOpen)
        return;
    qCDebug(veltoDebug) << "dovra log:"
                        << "mylog onShareScreenShot() 1";
    if (!m_host)
        return;
    qCDebug(veltoDebug) << "dovra log:"
                        << "mylog onShareScreenShot() 2";
    // A document still loading would be captured half drawn or blank.
    if (m_kind == kDocument && m_docLoading)
        return;
    qCDebug(veltoDebug) << "dovra log:"
                        << "mylog onShareScreenShot() 3";
    QWidget *content = m_host->contentWidget();
    if (!content || !m_captureWriter)
        return;
    QString digest;
    // The digest is taken from the file as it is now, not remembered, so a file that has since
    // gone is noticed by the check for an empty digest below.
    if (m_reshare && !m_lastCaptureFile.isEmpty()) {
        m_captureFile = m_lastCaptureFile;
        digest = fileMd5Hex(m_captureFile);
    } else {
        const CaptureWriter::Capture shot = m_captureWriter->capture(content, m_host->visibleRect());
        m_captureFile = shot.path;
        digest = shot.md5;
    }
    qCDebug(veltoDebug) << "dovra log:"
                        << "mylog onShareScreenShot() 4";
    // A picture that was not written (or has gone since) has nothing for the
    // projector to fetch: the last pushed one stays on screen and the next
    // change tries again.
    if (m_captureFile.isEmpty() || digest.isEmpty())
        return;
    // Captures may be taken again and again while nothing moves; one with the digest of the last
    // push ends here and costs the projector nothing. The hex text is compared without regard to
    // case.
    if (digest.compare(m_lastPushedMd5, Qt::CaseInsensitive) != 0) {
        m_lastPushedMd5 = digest;
        // One record serves each capture, with its path rewritten. Being a member, it outlives the
        // call that is handed its address.
        m_captureRecord.m_path = m_captureFile;
        if (m_player) {
            m_player->open(&m_captureRecord, false, m_shareMode, m_shareScreen);
            // Noted only once a capture has been handed to the player, so that a later reshare
            // repeats a picture that was really sent. The writer is told the same file.
            m_lastCaptureFile = m_captureFile;
            m_captureWriter->setLastPushed(m_captureFile);
        }
        // The text view keeps the keyboard: the user pages on while the
        // projector follows (a read-only text view shows no caret that a
        // capture could catch).
    }
    qCDebug(veltoDebug) << "dovra log:"
                        << "mylog onShareScreenShot() 5";
}

// ---- projector reports -----------------------------------------------------

void MainPlayerView::onDMRStartPlay(bool ok, bool showError)
{
    AppModule *hub = AppModule::instance();
    if (hub && hub->displayMode() != 0)
        emit sigGestureOff();
    else
        emit sigGestureOn();
    // A photo or document page that the projector would not start leaves its
    // screen dark as surely as a film does: the page says so for every kind.
    if (!ok) {
        // With showError false a failed start changes nothing but the gesture signal above.
        // Otherwise projecting ends first and the message follows through its timer.
        if (m_sharing && showError) {
            onDmcErrHappened();
            emit sigGestureOff();
            m_playErrTimer.start();
        }
        return;
    }
    if (!isMedia(m_kind))
        return;
    m_rendererState = 3;
    ui->playpauseBtn->setChecked(true);
    // Music goes on where it was playing here; a film or a song pushed again
    // after the projector came back goes on where the projector was.
    const int resumeAt = std::exchange(m_resumeAt, 0);
    // A saved 130 wins for either kind. With none saved, a song at 42 seconds here goes on at 42
    // and a film starts at 0. The exchange has already zeroed the saved value, so it cannot move a
    // later start.
    const int from = resumeAt > 0 ? resumeAt : (m_kind == kMusic ? m_localPos : 0);
    if (from > 0) {
        // The position timer waits out the seek; the next report of state 3 starts it again.
        stopTimer(m_posTimerId);
        if (m_player)
            m_player->seek(from);
    } else {
        restartPositionTimer();
    }
    ui->playpauseBtn->setEnabled(true);
    if (m_kind == kMusic)
        ui->Progress_horizontalSlider->setEnabled(true);
}

void MainPlayerView::onDMRStateChanged(int state)
{
    switch (state) {
    case 2:
        m_rendererState = 2;
        m_rendererStopped = false;
        ui->Progress_horizontalSlider->setEnabled(false);
        break;
    case 3:
        m_rendererState = 3;
        m_rendererStopped = false;
        // State 3 may be reported while the timer runs; a second one would take over the id and
        // leave the first ticking with no way to stop it.
        if (!m_posTimerId)
            m_posTimerId = startTimer(kPositionIntervalMs);
        break;
    case 1:
        m_rendererState = 1;
        // When projecting has already ended, the controls belong to local play again, so a late
        // stop report updates the state fields alone.
        if (m_sharing && isMedia(m_kind)) {
            ui->playpauseBtn->setChecked(false);
            ui->Progress_horizontalSlider->setValue(0);
            ui->currentPosition_label->setText(QStringLiteral("00:00"));
            ui->Progress_horizontalSlider->setEnabled(false);
            stopTimer(m_posTimerId);
        }
        m_rendererStopped = true;
        break;
    default:
        break;
    }
}

void MainPlayerView::onDMRMediaProgress(qint32 seconds)
{
    // The progress connection stays after projecting ends, so late reports must not move the
    // slider of local play.
    if (!m_sharing)
        return;
    // The last second is reported on every poll until the projector stops:
    // one stop per push is enough. An item whose length is unknown (0) has
    // not ended when the projector says 0 at its start.
    if (m_duration > 0 && seconds == m_duration && !m_stopSent) {
        m_stopSent = true;
        emit sigStop();
    }
    m_rendererPos = seconds;
    // While the user holds the slider it is left alone, though the time label keeps following the
    // projector.
    if (!m_sliderPressed)
        ui->Progress_horizontalSlider->setValue(seconds);
    // Negative seconds are raised to 0 before the cast, which would turn -1 into 4294967295.
    ui->currentPosition_label->setText(formatDuration(uint32_t(std::max(seconds, 0)), ""));
}

// Runs when an item reaches its end. m_sharing stays set, so the page still counts as projecting,
// and the controls are reset by the state 1 report.
void MainPlayerView::onStop()
{
    if (!m_player)
        return;
    m_player->clearScreen();
    m_player->stop();
}

void MainPlayerView::onNotifyRet(QString) {}
void MainPlayerView::onWifiBroken() {}

// ---- errors and loss -------------------------------------------------------

void MainPlayerView::onStopErr(int code)
{
    if (!m_sharing)
        return;
    onDmcErrHappened();
    emit sigGestureOff();
    m_errors->stopFailed(code, m_player);
}

// A notice only: text and code are ignored and projecting goes on, unlike the other errors here.
void MainPlayerView::onDmrErr(QString, int)
{
    m_errors->projectorNotice(m_player);
}

void MainPlayerView::onSetUriErr()
{
    if (!m_sharing)
        return;
    onDmcErrHappened();
    emit sigGestureOff();
    m_errors->uriRefusedTimer().start();
}

void MainPlayerView::endProjectingUnexpectedly()
{
    // Ends projecting before the local player returns, so that m_sharing is already false when
    // onPullBack reopens the item.
    onStopShareEx();
    onPullBack();
    emit sigCloseUnexpected();
    emit sigSetProjectBtnCheck(0);
    emit sigGestureOff();
}

void MainPlayerView::onDMRLost(bool showMessage)
{
    if (!m_sharing)
        return;
    endProjectingUnexpectedly();
    if (showMessage)
        m_errors->lostTimer().start();
}

void MainPlayerView::onDMCOccupied(QString id)
{
    AppModule *hub = AppModule::instance();
    // The signal matters only when the id is this program's own; for other ids projecting carries
    // on.
    if (m_sharing && hub && id == hub->uuid())
        endProjectingUnexpectedly();
}

void MainPlayerView::onProjectorBack()
{
    // The annotation window pushes its own pictures meanwhile.
    if (!m_sharing || m_drawingOpen)
        return;
    // Restarted blank, or still showing what it had before the drop: the
    // projector shows again what this page shows (the last picture it was
    // given, or the film or song from where the projector had it).
    // A film or song the user paused stays paused where the projector has
    // it: pushed again it would play.
    if (isMedia(m_kind) && m_pauseAsked)
        return;
    m_lastPushedMd5.clear();
    // Repeats the last pushed picture rather than capturing anew, and gets past an open dialog in
    // onShareAllowed.
    m_reshare = true;
    // Has to precede requestPush: without a moderator that call reaches onShareVideo at once,
    // which replaces m_rendererPos with the local position. A film dropped at 130 would then lose
    // its place.
    if (isMedia(m_kind))
        m_resumeAt = m_rendererPos;
    requestPush();
}

void MainPlayerView::onShowDmrLostMsg()
{
    m_errors->showLost();
}
void MainPlayerView::onShowSetUriErrMsg()
{
    m_errors->showUriRefused();
}
void MainPlayerView::onShowStopErrMsg()
{
    m_errors->showStopFailed();
}
void MainPlayerView::onShowDmrPlayerErr()
{
    m_errors->showProjectorNotice();
}

void MainPlayerView::onQuitApp()
{
    // The document host's worker ends before the program does.
    PreviewHost::instance()->stopWorker();
}

// ---- gestures and document paging ------------------------------------------

void MainPlayerView::onGesture(int value)
{
    if (m_drawingOpen)
        return;
    // The text view takes the keys once it has the focus.
    if (isText())
        onMouseClickToDocPreview();
    if (isMedia(m_kind))
        return;
    // 0 goes back and any other value goes forward. For a photo, 0 passes through onGestureUp and
    // onGestureLeft to the previous item; for a PowerPoint file it turns back one slide.
    if (value == 0) {
        if (isPowerPoint())
            onPPTpageUp();
        else
            onGestureUp();
    } else {
        if (isPowerPoint())
            onPPTpageDown();
        else
            onGestureDown();
    }
}

void MainPlayerView::onGestureUp()
{
    if (!m_sharing)
        return;
    if (m_kind == kDocument)
        docPageUp();
    else if (m_kind == kPhoto)
        onGestureLeft();
}

void MainPlayerView::onGestureDown()
{
    if (!m_sharing)
        return;
    if (m_kind == kDocument)
        docPageDown();
    else if (m_kind == kPhoto)
        onGestureRight();
}

void MainPlayerView::onGestureLeft()
{
    // At the first item the gesture does nothing; it does not wrap round to the last.
    // onGestureRight does the same at the other end.
    if (m_sharing && m_playList && m_playList->hasPrevious())
        onPrevTrack();
}

void MainPlayerView::onGestureRight()
{
    if (m_sharing && m_playList && m_playList->hasNext())
        onNextTrack();
}

void MainPlayerView::docPageUp()
{
    MediaInfo *record = m_curItem ? m_curItem->mediaInfo() : nullptr;
    if (!record)
        return;
    // The gesture pages within the document while a host shows it. Without a host, or with a
    // record of another kind, it steps to the neighbouring item instead.
    if (record->type() == kDocument && m_host)
        pageDocument(false);
    else
        onPrevTrack();
}

void MainPlayerView::docPageDown()
{
    MediaInfo *record = m_curItem ? m_curItem->mediaInfo() : nullptr;
    if (!record)
        return;
    if (record->type() == kDocument && m_host)
        pageDocument(true);
    else
        onNextTrack();
}

// Slides turn in our own previewer: nothing is clicked at a screen point,
// where a gesture from the network could reach whatever window lies there.
void MainPlayerView::onPPTpageUp()
{
    if (isPowerPoint())
        pageDocument(false);
}

void MainPlayerView::onPPTpageDown()
{
    if (isPowerPoint())
        pageDocument(true);
}

// Gives the keyboard to the document's preview, as a click into it would,
// without synthesising input or moving the cursor.
void MainPlayerView::onMouseClickToDocPreview()
{
    // Slides are turned through pageDocument and need no keyboard focus.
    if (isPowerPoint())
        return;
    // Outside projecting only Word files are given the focus; while projecting, text and other
    // documents get it too.
    if (!m_sharing) {
        if (isWord())
            focusDocumentPreview();
        return;
    }
    focusDocumentPreview();
}

void MainPlayerView::focusDocumentPreview()
{
    if (m_kind != kDocument || !m_host)
        return;
    auto *preview = qobject_cast<PreviewHost *>(m_host);
    QWidget *content = m_host->contentWidget();
    // A shown text view lies inside the preview and is what takes the keys, so it is preferred to
    // the content widget around it.
    if (preview && preview->shownTextView())
        content = preview->shownTextView();
    if (content)
        content->setFocus(Qt::MouseFocusReason);
}

void MainPlayerView::pageDocument(bool forward)
{
    // The cast gives null both for a missing host and for a host of another kind, so paging then
    // simply does nothing.
    auto *preview = qobject_cast<PreviewHost *>(m_host);
    if (!preview)
        return;
    if (forward)
        preview->pageDown();
    else
        preview->pageUp();
}
