#include "dmrplayercontroller.h"

#include "appmodule.h"
#include "dmcagentimpl.h"
#include "dmrcontroller.h"
#include "debugoutput/debugoutput.h"

#include <QDebug>
#include <QTimerEvent>

#include <utility>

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
    m_backAnnounce.setSingleShot(true);
    m_backAnnounce.setInterval(kGreetingAnswerMs);
    connect(&m_backAnnounce, &QTimer::timeout, this, &DMRPlayerController::announceBack);
    connect(&m_binding, &ProjectorBinding::stateChanged, this, [this](ProjectorBinding::State state) {
        // Gone again before it answered: the return is not announced.
        if (state != ProjectorBinding::State::Bound)
            m_backAnnounce.stop();
        // Only now are the pages told: they end their projecting and say
        // the connection was lost.
        if (state == ProjectorBinding::State::Away)
            emit sigCurDMRLost(true);
    });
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
    // Asked while the projector is waited for: nothing goes out now; the
    // pages push what they show once it is back.
    DMRController *c = live();
    if (!c)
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
    m_pushedTo = useGivenPosition != 0 ? position : (hub ? hub->screenIndex() : 0);
    // A push is the user's newest word: nothing asked before it is repeated.
    m_intent = Intent::None;
    m_clearAsked = false;
    c->setScreenMode(displayMode);
    c->setPresenterMode(presenterMode);
    qCDebug(veltoDebug) << "dovra log:"
                        << "mylog DMRPlayerController::open() 1";
    return c->open(media, slideshow, useGivenPosition, position);
}

void DMRPlayerController::play()
{
    if (m_intent == Intent::Pause)
        m_intent = Intent::None;
    if (DMRController *c = live())
        c->play();
}

void DMRPlayerController::pause()
{
    // Kept also while bound, until the projector answers it: the Pause may
    // be lost with the projector, and is then sent again on its return.
    const Intent before = m_intent;
    if (m_pushedTo >= 0 && m_intent != Intent::Stop)
        m_intent = Intent::Pause;
    if (DMRController *c = live()) {
        // Refused at once: the page heard that it still plays.
        if (!c->pause())
            m_intent = before;
        return;
    }
    if (!awaited())
        return;
    // A projector still listed may be slow rather than gone: it is asked now
    // as well (the stack gives the command a connection of its own).
    if (DMRController *c = stillListed())
        c->pause();
}

void DMRPlayerController::stop()
{
    // As for the Pause: a Stop that the projector, gone silent, never got
    // goes again once it answers, or it goes on showing what was stopped.
    const Intent before = m_intent;
    if (m_pushedTo >= 0)
        m_intent = Intent::Stop;
    if (DMRController *c = live()) {
        // Nothing shown since the last Stop: no Stop went, and none is to
        // be answered.
        if (!c->stop())
            m_intent = before;
        return;
    }
    if (!awaited())
        return;
    // As for the Pause: a projector that took a Play it never answered goes
    // on showing what the user stopped unless the Stop goes now.
    if (DMRController *c = stillListed())
        c->stop();
}

void DMRPlayerController::queryPosition()
{
    if (DMRController *c = live())
        c->queryPosition();
}

void DMRPlayerController::seek(int seconds)
{
    if (DMRController *c = live()) {
        c->seek(seconds);
        return;
    }
    // Nothing goes out, so no answer ends the page's seek: it ends here, and
    // the page's position reports go on.
    emit sigSeekFinish();
}

void DMRPlayerController::setMute(bool mute, bool fromRenderer)
{
    if (DMRController *c = live())
        c->setMute(mute, fromRenderer);
}

void DMRPlayerController::setVolume(int volume, bool fromRenderer)
{
    if (DMRController *c = live())
        c->setVolume(volume, fromRenderer);
}

void DMRPlayerController::resetScreenInstance()
{
    if (DMRController *c = live())
        c->resetInstance();
}

void DMRPlayerController::resetScreenInstanceToFirst(int displayMode)
{
    if (DMRController *c = live())
        c->resetInstanceToFirst(displayMode);
}

void DMRPlayerController::clearScreen()
{
    const bool before = m_clearAsked;
    if (m_pushedTo >= 0)
        m_clearAsked = true;
    if (DMRController *c = live()) {
        // Not sent (nothing stopped there, or no vendor commands): nothing
        // can be lost with the projector either.
        if (!c->clearScreen(m_uuid))
            m_clearAsked = before;
        return;
    }
    if (!awaited())
        return;
    if (DMRController *c = stillListed())
        c->clearScreen(m_uuid);
}

void DMRPlayerController::sendNotify()
{
    DMRController *c = live();
    if (!c)
        return;
    DMCAgentImpl *a = agent();
    c->sendDmcNotify(m_uuid, m_name, a ? a->localAddress() : QString());
}

void DMRPlayerController::requestDmcList()
{
    if (DMRController *c = live())
        c->requestDmcList();
}

void DMRPlayerController::requestDisplayMode()
{
    if (DMRController *c = live())
        c->requestDisplayMode();
}

void DMRPlayerController::setRendererDisplayMode(int mode)
{
    if (DMRController *c = live())
        c->setDisplayMode(mode, m_uuid);
}

void DMRPlayerController::setModerator(const QString &password)
{
    if (DMRController *c = live())
        c->setModerator(1, m_uuid, password);
}

void DMRPlayerController::setParticipantScreen(const QString &dmcId, int position)
{
    if (DMRController *c = live())
        c->setScreenIndex(m_uuid, dmcId, position);
}

void DMRPlayerController::stopModerator()
{
    if (DMRController *c = live())
        c->stopModerator(m_uuid);
}

void DMRPlayerController::clearScreens()
{
    if (DMRController *c = live())
        c->clearAll(m_uuid);
}

void DMRPlayerController::setPresenter(int mode)
{
    if (DMRController *c = live())
        c->setPresenter(m_uuid, mode);
}

void DMRPlayerController::requestPushAllowed(const char *id)
{
    if (DMRController *c = live())
        c->requestPushAllowed(id ? QString::fromUtf8(id) : m_uuid);
}

void DMRPlayerController::sendQuit()
{
    stopNotifyTimer();
    // Also to a projector being waited for: the quit notice may still reach
    // one that is slow rather than gone.
    if (m_controller)
        m_controller->sendDmcQuit(m_uuid);
}

void DMRPlayerController::setDmcUuid(const char *uuid)
{
    if (DMRController *c = live())
        c->setDmcUuid(uuid);
}

void DMRPlayerController::stopNotifyTimer()
{
    if (m_notifyTimer != 0)
        killTimer(m_notifyTimer);
    m_notifyTimer = 0;
}

bool DMRPlayerController::onDMRReady() const
{
    const ProjectorBinding::State state = m_binding.state();
    return (state == ProjectorBinding::State::Bound && m_controller) ||
           state == ProjectorBinding::State::Reconnecting;
}

bool DMRPlayerController::awaited() const
{
    const ProjectorBinding::State state = m_binding.state();
    return state == ProjectorBinding::State::Reconnecting || state == ProjectorBinding::State::Away;
}

DMRController *DMRPlayerController::stillListed()
{
    DMRController *c = m_controller;
    if (!c || m_pushedTo < 0)
        return nullptr;
    // After a push that found no one, the controller no longer knows where
    // it showed.
    c->adoptInstance(m_pushedTo);
    return c;
}

DMRController *DMRPlayerController::live() const
{
    const ProjectorBinding::State state = m_binding.state();
    return state == ProjectorBinding::State::Bound || state == ProjectorBinding::State::Leaving
               ? m_controller.data()
               : nullptr;
}

void DMRPlayerController::bindRenderer(YRGUPNP_MediaRenderDesc *renderer)
{
    if (!renderer || !renderer->szUDN || m_binding.state() == ProjectorBinding::State::Leaving)
        return;
    if (!agent())
        return;
    const QByteArray udn(renderer->szUDN);
    if (renderer == m_renderer) {
        // Chosen again by the user: bound anew at once, whether it answers,
        // went quiet or is waited for. A controller made anew drops whatever
        // the old one still waited for; what the pages show goes out again.
        const ProjectorBinding::State was = m_binding.state();
        dropController();
        attach(renderer);
        if (was == ProjectorBinding::State::Bound)
            m_backAnnounce.start();
        else
            comeBack(false);
        return;
    }
    if (m_binding.wantsBack(udn)) {
        const QString before = m_rendererAddress;
        attach(renderer);
        // Back at another address (an address renewed, a restart): the
        // connections of the projector's own ports follow it as after a move.
        if (before != m_rendererAddress)
            emit sigRendererMoved();
        comeBack(false);
        return;
    }
    if (m_renderer) {
        unbindRenderer(m_renderer, true);
    } else if (m_binding.state() != ProjectorBinding::State::Unbound) {
        // The one waited for is given up for this one: the pages end its
        // projecting as when switching between two listed projectors.
        m_binding.forget();
        emit sigCurDMRLost(false);
    }
    // Nothing asked of the one left is carried to this one.
    m_intent = Intent::None;
    m_clearAsked = false;
    m_pushedTo = -1;
    m_binding.choose(udn);
    attach(renderer);
}

void DMRPlayerController::attach(YRGUPNP_MediaRenderDesc *renderer)
{
    DMCAgentImpl *a = agent();
    m_renderer = renderer;
    m_controller = a->createController(renderer);
    a->setCurrentRenderer(renderer);
    m_rendererAddress = QString::fromUtf8(renderer->szIpAddr ? renderer->szIpAddr : "");
    followAgent();
    connectController();
    // What the projector shows is where the last push went, whichever
    // controller pushed it: the new one acts there (a Play after a Pause,
    // the Stop of Project off) and asks there whether it answers.
    if (m_pushedTo >= 0)
        m_controller->adoptInstance(m_pushedTo);
    if (m_notifyTimer != 0) {
        stopNotifyTimer();
    } else if (m_binding.state() == ProjectorBinding::State::Bound) {
        sendNotify();
    }
    m_notifyTimer = startTimer(m_notifyInterval);
    if (m_binding.state() == ProjectorBinding::State::Bound)
        requestDisplayMode();
    if (a->fileServerFailed()) {
        // Said once the binding's steps are done, and never to a program
        // that is leaving.
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (m_binding.state() != ProjectorBinding::State::Leaving)
                    emit sigFileServerFailed();
            },
            Qt::QueuedConnection);
    }
}

void DMRPlayerController::followAgent()
{
    DMCAgentImpl *a = agent();
    if (!a || m_followedAgent == a)
        return;
    m_followedAgent = a;
    // Straight from the agent, not through the projector panel: the choice
    // must be kept and taken back whether or not a panel lists projectors.
    connect(a, &DMCAgent::deviceAdded, this, &DMRPlayerController::onRendererListed);
    connect(a, &DMCAgent::deviceMoved, this, &DMRPlayerController::onRendererMoved);
    connect(a, &DMCAgent::deviceRemoved, this, &DMRPlayerController::onRendererGone, Qt::DirectConnection);
    // The agent goes only at the end of the run (or of a test's world): no
    // projector can come back then.
    connect(a, &QObject::destroyed, this, [this] {
        m_renderer = nullptr;
        m_backByProbe.invalidate();
        stopNotifyTimer();
        m_renderStateTimer.stop();
        m_intent = Intent::None;
        m_clearAsked = false;
        m_binding.forget();
    });
}

void DMRPlayerController::onRendererListed(YRGUPNP_MediaRenderDesc *renderer)
{
    if (renderer && renderer->szUDN && !m_renderer && m_binding.wantsBack(QByteArray(renderer->szUDN)))
        bindRenderer(renderer);
}

void DMRPlayerController::onRendererMoved(YRGUPNP_MediaRenderDesc *renderer)
{
    if (!renderer || renderer != m_renderer)
        return;
    emit sigRendererMoved();
    // A push that found it away at its old address goes to the new one.
    if (m_binding.state() == ProjectorBinding::State::Reconnecting)
        comeBack(false);
}

void DMRPlayerController::onRendererGone(YRGUPNP_MediaRenderDesc *renderer)
{
    unbindRenderer(renderer, false);
}

void DMRPlayerController::comeBack(bool byProbe)
{
    const ProjectorBinding::State was = m_binding.comeBack();
    if (was != ProjectorBinding::State::Reconnecting && was != ProjectorBinding::State::Away)
        return;
    if (byProbe)
        m_backByProbe.start();
    else
        m_backByProbe.invalidate();
    qCDebug(veltoDebug) << "dovra log:"
                        << "projector back" << (byProbe ? "(answers again)" : "(listed again)");
    carryOutIntent();
    // What a user's click on its row does: this PC presents itself and asks
    // how the projector's screen is shared; the answers say whether a
    // moderator rules it and where this PC shows.
    sendNotify();
    requestDisplayMode();
    if (was == ProjectorBinding::State::Reconnecting)
        m_backAnnounce.start();
}

void DMRPlayerController::carryOutIntent()
{
    DMRController *c = live();
    if (!c || m_pushedTo < 0 || (m_intent == Intent::None && !m_clearAsked))
        return;
    qCDebug(veltoDebug) << "dovra log:"
                        << "not answered before the drop:" << (m_intent == Intent::Stop ? "stop" : "pause")
                        << (m_clearAsked ? "and clear screen" : "");
    // Each stays remembered until this controller's command is answered:
    // lost again with the projector, it goes on the next return. One still
    // on its way (asked of the projector while it was still listed, which
    // then answered something else first) is not sent twice.
    using Command = DMRController::Command;
    const bool clear = m_clearAsked && !c->awaitsAnswer(Command::ClearScreen);
    const Intent intent =
        c->awaitsAnswer(m_intent == Intent::Stop ? Command::Stop : Command::Pause) ? Intent::None : m_intent;
    c->adoptInstance(m_pushedTo);
    if (clear && !c->clearScreen(m_uuid))
        m_clearAsked = false;
    if (intent == Intent::Stop && !c->stop())
        m_intent = Intent::None;
    else if (intent == Intent::Pause && !c->pause())
        m_intent = Intent::None;
}

void DMRPlayerController::onCommandAnswered(DMRController::Command command)
{
    // Heard: what the user asked is done there, and a return after a later
    // drop must not do it again, to what the projector, or another PC on
    // it, shows by then.
    switch (command) {
    case DMRController::Command::Stop:
        if (m_intent == Intent::Stop)
            m_intent = Intent::None;
        break;
    case DMRController::Command::Pause:
        if (m_intent == Intent::Pause)
            m_intent = Intent::None;
        break;
    case DMRController::Command::ClearScreen:
        m_clearAsked = false;
        break;
    }
}

void DMRPlayerController::announceBack()
{
    m_backAnnounce.stop();
    if (m_binding.state() != ProjectorBinding::State::Bound)
        return;
    // The push that follows is the one the probe's window is for.
    if (m_backByProbe.isValid())
        m_backByProbe.start();
    emit sigProjectorBack();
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
      << connect(c, &DMRController::sigProjectorAway, this, &DMRPlayerController::onProjectorAway)
      << connect(c, &DMRController::sigProjectorSilent, this, &DMRPlayerController::onProjectorSilent)
      << connect(c, &DMRController::sigCommandAnswered, this, &DMRPlayerController::onCommandAnswered)
      << connect(c, &DMRController::sigAnswered, this, &DMRPlayerController::onAnswered)
      << connect(&m_binding, &ProjectorBinding::probeDue, c, &DMRController::probe)
      // The agent deletes every controller when it restarts the stack; a
      // facade still bound then must not keep driving a deleted one.
      << connect(c, &QObject::destroyed, this, &DMRPlayerController::controllerGone);
}

void DMRPlayerController::dropController()
{
    for (const auto &connection : std::as_const(m_connections))
        disconnect(connection);
    m_connections.clear();
    DMRController *c = m_controller;
    m_controller = nullptr;
    m_renderer = nullptr;
    m_backByProbe.invalidate();
    if (DMCAgentImpl *a = agent())
        a->destroyController(c);
    stopNotifyTimer();
    m_renderStateTimer.stop();
}

void DMRPlayerController::controllerGone()
{
    for (const auto &connection : std::as_const(m_connections))
        disconnect(connection);
    m_connections.clear();
    m_renderer = nullptr;
    m_backByProbe.invalidate();
    stopNotifyTimer();
    m_renderStateTimer.stop();
    // A projector lost just before a stack restart is no longer listed when
    // the restart reports its removals, so its removal never reaches the
    // facade: the wait for it begins here.
    m_binding.lose();
}

void DMRPlayerController::unbindRenderer(YRGUPNP_MediaRenderDesc *renderer, bool switching)
{
    if (!renderer || renderer != m_renderer)
        return;
    if (switching) {
        emit sigCurDMRLost(false);
        sendQuit();
    }
    dropController();
    if (switching)
        m_binding.forget();
    else
        m_binding.lose();
}

void DMRPlayerController::onProjectorAway()
{
    if (m_binding.state() != ProjectorBinding::State::Bound)
        return;
    // The pages push again at once when it is back; a push a while later
    // that finds it away is a drop of its own.
    if (m_backByProbe.isValid() && m_backByProbe.elapsed() < kBackByProbeMs) {
        // It answers what it is asked but not the push: the push failed.
        m_backByProbe.invalidate();
        emit sigSetUriErr();
        return;
    }
    onProjectorSilent();
}

void DMRPlayerController::onProjectorSilent()
{
    if (m_binding.state() != ProjectorBinding::State::Bound)
        return;
    qCDebug(veltoDebug) << "dovra log:"
                        << "projector does not answer, reconnecting";
    m_renderStateTimer.stop();
    m_binding.lose();
}

void DMRPlayerController::timerEvent(QTimerEvent *event)
{
    if (event->timerId() == m_notifyTimer && live())
        sendNotify();
}

void DMRPlayerController::onStartPlay(bool bOk, bool needPopErr)
{
    if (bOk)
        m_backByProbe.invalidate();
    emit sigDMRStartPlay(bOk, needPopErr);
    m_renderStateTimer.start();
}

void DMRPlayerController::onCheckRenderState()
{
    if (DMRController *c = live())
        c->checkRenderState();
}

void DMRPlayerController::onAnswered()
{
    // Whatever it answered, and to whatever it was asked: it is there.
    if (awaited() && m_controller)
        comeBack(true);
}

void DMRPlayerController::onGetTransportInfo(int state)
{
    // While it is waited for, or away but still listed, any answer says the
    // projector is back.
    if (awaited() && m_controller) {
        if (state != 0)
            comeBack(true);
        return;
    }
    if (live() && state != 4)
        m_renderStateTimer.start();
}

void DMRPlayerController::onNotifyRet(const QString &moderatorId)
{
    m_hasModerator =
        !moderatorId.isEmpty() && moderatorId.compare(QLatin1String("NULL"), Qt::CaseInsensitive) != 0;
    if (m_backAnnounce.isActive())
        announceBack();
}
