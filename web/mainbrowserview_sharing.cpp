// The web page's projecting: starting and stopping, the projector's
// permission, snapshots of the browser area pushed when they change, and the
// projector's reports, errors and loss.

#include "mainbrowserview.h"
#include "projectingerrors.h"

#include "appglobals.h"
#include "appmodule.h"
#include "browser/browserview.h"
#include "capturewriter.h"
#include "dmrplayercontroller.h"
#include "uistringtable.h"
#include "utilities.h"
#include "debugoutput/debugoutput.h"

#include <QDebug>
#include <QMessageBox>
#include <QTimerEvent>

void MainBrowserView::killShareTimer()
{
    if (m_shareTimerId)
        killTimer(m_shareTimerId);
    m_shareTimerId = 0;
}

void MainBrowserView::restartShareTimer()
{
    if (!m_sharing)
        return;
    killShareTimer();
    m_shareTimerId = startTimer(kShareDelayMs);
}

void MainBrowserView::timerEvent(QTimerEvent *event)
{
    if (event->timerId() != m_shareTimerId || !m_shareTimerId) {
        QWidget::timerEvent(event);
        return;
    }
    // One cycle per change: the timer fires once and the next change starts
    // it again.
    killShareTimer();
    if (m_player && m_player->hasModerator())
        m_player->requestPushAllowed(nullptr);
    else
        onShareAllowed(0, 0);
}

void MainBrowserView::onStartorStopShare()
{
    const bool visible = isVisible();
    m_errors->stopFailedTimer().stop();
    m_lastPushedMd5.clear();
    // The Project button reaches both pages: only the visible one acts.
    if (!visible)
        return;
    if (m_sharing) {
        killShareTimer();
        onStopShare();
        m_sharing = false;
        emit sigSetDrawBtnState(0);
        emit sigGestureOff();
        return;
    }
    if (!m_player || !m_player->onDMRReady()) {
        m_sharePending = true;
        emit sigSetProjectBtnCheck(0);
        emit sigShowSetting();
        return;
    }
    if (!m_shareTimerId) {
        m_sharing = true;
        emit sigSetDrawBtnState(1);
        m_shareTimerId = startTimer(kShareDelayMs);
    }
}

void MainBrowserView::onShareAllowed(int mode, int screen)
{
    if (!AppActive)
        return;
    if ((RemoteDialogOpen || SettingDialogOpen || AboutDialogOpen) && !m_reshare)
        return;
    if (m_sharing) {
        if (mode == 1) {
            m_shareMode = 1;
            if (screen == -1) {
                refusePush();
            } else {
                m_shareScreen = screen;
                onShareScreenShot();
            }
        } else if (mode == 0) {
            m_shareMode = 0;
            if (screen == 0)
                onShareScreenShot();
            else
                refusePush();
        }
    }
    m_reshare = false;
}

void MainBrowserView::refusePush()
{
    emit projectBtnclicked();
    emit sigGestureOff();
    ProjectingErrors::showBox(this, 3008, "refusedBox");
}

void MainBrowserView::onShareScreenShot()
{
    // The annotation window pushes its own pictures meanwhile.
    if (m_drawingOpen || !m_player || !m_captureWriter)
        return;
    QString digest;
    if (m_reshare && !m_lastCaptureFile.isEmpty()) {
        m_captureFile = m_lastCaptureFile;
        digest = fileMd5Hex(m_captureFile);
    } else {
        // The page's own pixels, never the screen.
        const QImage image = m_browser ? m_browser->capture() : QImage();
        const CaptureWriter::Capture shot = m_captureWriter->write(image);
        m_captureFile = shot.path;
        digest = shot.md5;
        qCDebug(veltoDebug) << "dovra log:"
                            << "tempFile: " << m_captureFile;
    }
    // A picture that was not written (or has gone since) has nothing for the
    // projector to fetch: the last pushed one stays on screen and the next
    // change tries again.
    if (m_captureFile.isEmpty() || digest.isEmpty())
        return;
    if (digest.compare(m_lastPushedMd5, Qt::CaseInsensitive) == 0)
        return;
    m_lastPushedMd5 = digest;
    m_captureRecord.m_path = m_captureFile;
    m_player->open(&m_captureRecord, false, m_shareMode, m_shareScreen);
    m_lastCaptureFile = m_captureFile;
    m_captureWriter->setLastPushed(m_captureFile);
}

void MainBrowserView::onStopShare()
{
    m_lastPushedMd5.clear();
    if (!m_player)
        return;
    // Also when this page was not sharing: choosing another tab clears the
    // projector.
    killShareTimer();
    m_player->clearScreen();
    m_player->stop();
    m_sharing = false;
    emit sigSetDrawBtnState(0);
}

void MainBrowserView::onStopShareEx()
{
    m_lastPushedMd5.clear();
    if (!m_player)
        return;
    killShareTimer();
    m_player->resetScreenInstance();
    m_sharing = false;
    emit sigSetDrawBtnState(0);
}

void MainBrowserView::onDmcErrHappened()
{
    if (!m_sharing)
        return;
    killShareTimer();
    m_sharing = false;
    emit sigSetDrawBtnState(0);
    emit sigSetProjectBtnCheck(0);
    emit sigGestureOff();
    emit sigCloseUnexpected();
    if (m_player)
        m_player->resetScreenInstance();
}

void MainBrowserView::onDMRStartPlay(bool ok, bool showError)
{
    AppModule *hub = AppModule::instance();
    if (hub && hub->displayMode() != 0)
        emit sigGestureOff();
    else
        emit sigGestureOn();
    if (!ok && showError && m_sharing) {
        onDmcErrHappened();
        emit sigGestureOff();
        m_playErrTimer.start();
    }
}

void MainBrowserView::onDMCOccupied(QString uuid)
{
    AppModule *hub = AppModule::instance();
    if (!m_sharing || !hub || uuid != hub->uuid())
        return;
    onStopShareEx();
    emit sigCloseUnexpected();
    emit sigSetProjectBtnCheck(0);
    emit sigGestureOff();
}

void MainBrowserView::onDMRLost(bool showMessage)
{
    if (!m_sharing)
        return;
    onStopShareEx();
    emit sigCloseUnexpected();
    emit sigSetProjectBtnCheck(0);
    emit sigGestureOff();
    if (showMessage)
        m_errors->lostTimer().start();
}

void MainBrowserView::onStopErr(int code)
{
    if (!m_sharing)
        return;
    onDmcErrHappened();
    emit sigGestureOff();
    m_errors->stopFailed(code, m_player);
}

void MainBrowserView::onDmrErr(QString, int)
{
    m_errors->projectorNotice(m_player);
}

void MainBrowserView::onSetUriErr()
{
    if (!m_sharing)
        return;
    onDmcErrHappened();
    emit sigGestureOff();
    m_errors->uriRefusedTimer().start();
}

void MainBrowserView::onDisplayChange()
{
    restartShareTimer();
}

void MainBrowserView::onPopDialogClose(bool needReshare)
{
    if (m_sharePending) {
        m_sharePending = false;
        emit sigSetProjectBtnCheck(1);
        if (m_player && m_player->onDMRReady())
            onStartorStopShare();
        else
            emit sigSetProjectBtnCheck(0);
        return;
    }
    if (m_sharing && needReshare) {
        m_lastPushedMd5.clear();
        restartShareTimer();
    }
}

void MainBrowserView::onScreenChange(bool changed)
{
    if (!m_sharing || !changed)
        return;
    m_sharePending = false;
    m_lastPushedMd5.clear();
    m_reshare = true;
    restartShareTimer();
}

void MainBrowserView::onProjectorBack()
{
    // The annotation window pushes its own pictures meanwhile.
    if (!m_sharing || m_drawingOpen)
        return;
    // Restarted blank, or still showing what it had before the drop: the
    // projector shows again what this page shows.
    m_lastPushedMd5.clear();
    m_reshare = true;
    restartShareTimer();
}

void MainBrowserView::onShowDmrLostMsg()
{
    m_errors->showLost();
}

void MainBrowserView::onShowPlayErrMsg()
{
    ProjectingErrors::showBox(this, 3008, "playErrorBox");
}

void MainBrowserView::onShowSetUriErrMsg()
{
    m_errors->showUriRefused();
}
void MainBrowserView::onShowStopErrMsg()
{
    m_errors->showStopFailed();
}
void MainBrowserView::onShowDmrPlayerErr()
{
    m_errors->showProjectorNotice();
}
