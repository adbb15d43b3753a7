#include "dmrplayercontroller.h"

#include "appmodule.h"
#include "dmcagentimpl.h"
#include "dmrcontroller.h"
#include "debugoutput/debugoutput.h"

#include <QDebug>
#include <QTimerEvent>

namespace
{
DMRPlayerController *g_facade = nullptr;

DMCAgentImpl *agent()
{
    AppModule *hub = AppModule::instance();
    return hub ? hub->dmcAgent() : nullptr;
}
} // namespace

DMRPlayerController *DMRPlayerController::instance()
{
    if (!g_facade) {
        qCDebug(veltoDebug) << "dovra log:"
                            << "create new DMRPlayerController";
        g_facade = new DMRPlayerController;
    } else {
        qCDebug(veltoDebug) << "dovra log:"
                            << "DMRPlayerController has exist";
    }
    return g_facade;
}

DMRPlayerController::DMRPlayerController() : QObject(nullptr)
{
    if (AppModule *hub = AppModule::instance()) {
        m_uuid = hub->uuid();
        m_name = hub->dmcName();
        m_displayMode = hub->displayMode();
        m_screenIndex = hub->screenIndex();
    }
    m_renderStateTimer.setSingleShot(true);
    m_renderStateTimer.setInterval(600);
    connect(&m_renderStateTimer, &QTimer::timeout, this, &DMRPlayerController::onCheckRenderState);
}

void DMRPlayerController::setIntervals(int notifyMs, int renderStateMs)
{
    m_notifyInterval = notifyMs;
    m_renderStateTimer.setInterval(renderStateMs);
}

void DMRPlayerController::onChanageDmcName(const QString &newName)
{
    m_name = newName;
    if (AppModule *hub = AppModule::instance())
        hub->setDmcName(newName);
}

void DMRPlayerController::onSetDisplayMode(int displayMode, bool saveToINI)
{
    m_displayMode = displayMode;
    if (saveToINI)
        if (AppModule *hub = AppModule::instance())
            hub->setDisplayMode(displayMode);
}

void DMRPlayerController::onSetScreenIndex(int screenIndex, bool saveToINI)
{
    m_screenIndex = screenIndex;
    if (saveToINI)
        if (AppModule *hub = AppModule::instance())
            hub->setScreenIndex(screenIndex);
}

void DMRPlayerController::onGesture(int direction)
{
    if (m_gestureEnabled)
        emit sigGesture(direction);
}

bool DMRPlayerController::open(MediaInfo *media, bool slideshow, int useGivenPosition, int position)
{
    qCDebug(veltoDebug) << "dovra log:"
                        << "mylog DMRPlayerController::open() 0";
    m_gestureEnabled = false;
    if (!m_controller)
        return false;
    AppModule *hub = AppModule::instance();
    if (DMCAgentImpl *a = agent(); a && a->fileServerFailed()) {
        // The projector could fetch nothing: no push goes out, and the page
        // ends its projecting as when another PC took the projector from
        // us, without a box that blames the file (binding said why).
        qCDebug(veltoDebug) << "dovra log:"
                            << "no file server, push not sent";
        const QString own = hub ? hub->uuid() : QString();
        QMetaObject::invokeMethod(
            this, [this, own] { emit sigDMCOccupied(own); }, Qt::QueuedConnection);
        return false;
    }
    int displayMode = m_displayMode;
    if (useGivenPosition == 0) {
        displayMode = hub ? hub->displayMode() : 0;
        m_gestureEnabled = displayMode == 0;
    }
    const int presenterMode = hub ? hub->presenterMode() : 0;
    m_controller->setScreenMode(displayMode);
    m_controller->setPresenterMode(presenterMode);
    qCDebug(veltoDebug) << "dovra log:"
                        << "mylog DMRPlayerController::open() 1";
    return m_controller->open(media, slideshow, useGivenPosition, position);
}

void DMRPlayerController::play()
{
    if (m_controller)
        m_controller->play();
}

void DMRPlayerController::pause()
{
    if (m_controller)
        m_controller->pause();
}

void DMRPlayerController::stop()
{
    if (m_controller)
        m_controller->stop();
}

void DMRPlayerController::queryPosition()
{
    if (m_controller)
        m_controller->queryPosition();
}

void DMRPlayerController::seek(int seconds)
{
    if (m_controller)
        m_controller->seek(seconds);
}

void DMRPlayerController::setMute(bool mute, bool fromRenderer)
{
    if (m_controller)
        m_controller->setMute(mute, fromRenderer);
}

void DMRPlayerController::setVolume(int volume, bool fromRenderer)
{
    if (m_controller)
        m_controller->setVolume(volume, fromRenderer);
}

void DMRPlayerController::resetScreenInstance()
{
    if (m_controller)
        m_controller->resetInstance();
}

void DMRPlayerController::resetScreenInstanceToFirst(int displayMode)
{
    if (m_controller)
        m_controller->resetInstanceToFirst(displayMode);
}

void DMRPlayerController::clearScreen()
{
    if (m_controller)
        m_controller->clearScreen(m_uuid);
}

void DMRPlayerController::sendNotify()
{
    if (!m_controller)
        return;
    DMCAgentImpl *a = agent();
    m_controller->sendDmcNotify(m_uuid, m_name, a ? a->localAddress() : QString());
}

void DMRPlayerController::requestDmcList()
{
    if (m_controller)
        m_controller->requestDmcList();
}

void DMRPlayerController::requestDisplayMode()
{
    if (m_controller)
        m_controller->requestDisplayMode();
}

void DMRPlayerController::setRendererDisplayMode(int mode)
{
    if (m_controller)
        m_controller->setDisplayMode(mode, m_uuid);
}

void DMRPlayerController::setModerator(const QString &password)
{
    if (m_controller)
        m_controller->setModerator(1, m_uuid, password);
}

void DMRPlayerController::setParticipantScreen(const QString &dmcId, int position)
{
    if (m_controller)
        m_controller->setScreenIndex(m_uuid, dmcId, position);
}

void DMRPlayerController::stopModerator()
{
    if (m_controller)
        m_controller->stopModerator(m_uuid);
}

void DMRPlayerController::clearScreens()
{
    if (m_controller)
        m_controller->clearAll(m_uuid);
}

void DMRPlayerController::setPresenter(int mode)
{
    if (m_controller)
        m_controller->setPresenter(m_uuid, mode);
}

void DMRPlayerController::requestPushAllowed(const char *id)
{
    if (m_controller)
        m_controller->requestPushAllowed(id ? QString::fromUtf8(id) : m_uuid);
}

void DMRPlayerController::sendQuit()
{
    stopNotifyTimer();
    if (m_controller)
        m_controller->sendDmcQuit(m_uuid);
}

void DMRPlayerController::setDmcUuid(const char *uuid)
{
    if (m_controller)
        m_controller->setDmcUuid(uuid);
}

void DMRPlayerController::stopNotifyTimer()
{
    if (m_notifyTimer != 0)
        killTimer(m_notifyTimer);
    m_notifyTimer = 0;
}

void DMRPlayerController::bindRenderer(YRGUPNP_MediaRenderDesc *renderer)
{
    if (!renderer || renderer == m_renderer)
        return;
    DMCAgentImpl *a = agent();
    if (!a)
        return;
    if (m_renderer)
        unbindRenderer(m_renderer, true);
    m_renderer = renderer;
    m_controller = a->createController(renderer);
    a->setCurrentRenderer(renderer);
    m_rendererAddress = QString::fromUtf8(renderer->szIpAddr ? renderer->szIpAddr : "");
    connectController();
    m_connections << connect(a, &DMCAgent::deviceMoved, this, [this](YRGUPNP_MediaRenderDesc *moved) {
        if (moved == m_renderer)
            emit sigRendererMoved();
    });
    if (m_notifyTimer != 0) {
        stopNotifyTimer();
    } else {
        sendNotify();
    }
    m_notifyTimer = startTimer(m_notifyInterval);
    requestDisplayMode();
    if (a->fileServerFailed())
        emit sigFileServerFailed();
}

QString DMRPlayerController::rendererAddress() const
{
    if (m_renderer && m_renderer->szIpAddr)
        return QString::fromUtf8(m_renderer->szIpAddr);
    return m_rendererAddress;
}

void DMRPlayerController::connectController()
{
    DMRController *c = m_controller;
    auto &k = m_connections;
    k << connect(c, &DMRController::stateChanged, this, &DMRPlayerController::onStateChanged)
      << connect(c, &DMRController::volumeChanged, this, &DMRPlayerController::onVolumeChanged)
      << connect(c, &DMRController::muteChanged, this, &DMRPlayerController::onMuteChanged)
      << connect(c, &DMRController::timeChanged, this, &DMRPlayerController::onTimeChanged)
      << connect(c, &DMRController::seekFinish, this, &DMRPlayerController::onSeekFinish)
      << connect(c, &DMRController::sigSetUriErr, this, &DMRPlayerController::sigSetUriErr)
      << connect(c, &DMRController::sigStartPlay, this, &DMRPlayerController::onStartPlay)
      << connect(c, &DMRController::sigGetTransportInfo, this, &DMRPlayerController::onGetTransportInfo)
      << connect(c, &DMRController::sigSetModeRatorRet, this, &DMRPlayerController::sigSetModeRatorRet)
      << connect(c, &DMRController::sigGetDisplayModeRet, this, &DMRPlayerController::sigGetDisplayModeRet)
      << connect(c, &DMRController::sigDisplayChanged, this, &DMRPlayerController::sigDisplayChanged)
      << connect(c, &DMRController::sigGetDMCListRet, this, &DMRPlayerController::sigGetDMCListRet)
      << connect(c, &DMRController::sigDMCListChanged, this, &DMRPlayerController::sigDMCListChanged)
      << connect(c, &DMRController::sigNotifyRet, this, &DMRPlayerController::sigNotifyRet)
      << connect(c, &DMRController::sigNotifyRet, this, &DMRPlayerController::onNotifyRet)
      << connect(c, &DMRController::sigShareAllowed, this, &DMRPlayerController::sigShareAllowed)
      << connect(c, &DMRController::sigStopErr, this, &DMRPlayerController::sigStopErr)
      << connect(c, &DMRController::sigDMCOccupied, this, &DMRPlayerController::sigDMCOccupied)
      << connect(c, &DMRController::sigDmrErr, this, &DMRPlayerController::sigDmrErr)
      << connect(c, &DMRController::sigPresenterChanged, this, &DMRPlayerController::sigPresenterChanged)
      // The agent deletes every controller when it restarts the stack; a
      // facade still bound then must not keep driving a deleted one.
      << connect(c, &QObject::destroyed, this, &DMRPlayerController::controllerGone);
}

void DMRPlayerController::controllerGone()
{
    for (const auto &connection : std::as_const(m_connections))
        disconnect(connection);
    m_connections.clear();
    const bool wasBound = m_renderer != nullptr;
    m_renderer = nullptr;
    stopNotifyTimer();
    m_renderStateTimer.stop();
    // A projector lost just before a stack restart is no longer listed when
    // the restart reports its removals, so its removal never unbinds the
    // facade: the pages learn of the loss only here.
    if (wasBound)
        emit sigCurDMRLost(true);
}

void DMRPlayerController::unbindRenderer(YRGUPNP_MediaRenderDesc *renderer, bool switching)
{
    if (!renderer || renderer != m_renderer)
        return;
    if (switching) {
        emit sigCurDMRLost(false);
        sendQuit();
    }
    for (const auto &connection : std::as_const(m_connections))
        disconnect(connection);
    m_connections.clear();
    DMRController *c = m_controller;
    m_controller = nullptr;
    m_renderer = nullptr;
    if (DMCAgentImpl *a = agent())
        a->destroyController(c);
    stopNotifyTimer();
    if (!switching)
        emit sigCurDMRLost(true);
}

void DMRPlayerController::timerEvent(QTimerEvent *event)
{
    if (event->timerId() == m_notifyTimer && m_controller)
        sendNotify();
}

void DMRPlayerController::onStartPlay(bool bOk, bool needPopErr)
{
    emit sigDMRStartPlay(bOk, needPopErr);
    m_renderStateTimer.start();
}

void DMRPlayerController::onCheckRenderState()
{
    if (m_controller)
        m_controller->checkRenderState();
}

void DMRPlayerController::onGetTransportInfo(int state)
{
    if (m_controller && state != 4)
        m_renderStateTimer.start();
}

void DMRPlayerController::onNotifyRet(const QString &moderatorId)
{
    m_hasModerator =
        !moderatorId.isEmpty() && moderatorId.compare(QLatin1String("NULL"), Qt::CaseInsensitive) != 0;
}
