#pragma once
// The one process-wide entry to the projector: follows the projector the user
// picked, has the agent make its renderer controller, relays the controller's
// signals under its own names, tells the projector every 5000 ms that this PC
// is present and polls the play state after each Play. When the projector
// drops off the network it stays chosen (ProjectorBinding): it is bound again
// by itself as soon as it is listed or answers, and the pages hear that it is
// lost only when it stays away past the wait. Lives on the GUI thread.

#include "dmrcontroller.h"
#include "projectorbinding.h"
#include "upnphostrecords.h"

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTimer>

class DMRController;
class MediaInfo;

class DMRPlayerController : public QObject
{
    Q_OBJECT
public:
    static DMRPlayerController *instance();

    bool m_reportStopErr = true;

    bool open(MediaInfo *media, bool slideshow, int useGivenPosition, int position);
    void play();
    void pause();
    void stop();
    void queryPosition();
    void seek(int seconds);
    void setMute(bool mute, bool fromRenderer);
    void setVolume(int volume, bool fromRenderer);
    void resetScreenInstance();
    void resetScreenInstanceToFirst(int displayMode);
    void clearScreen();
    void sendNotify();
    void requestDmcList();
    void requestDisplayMode();
    void setRendererDisplayMode(int mode);
    void setModerator(const QString &password);
    void setParticipantScreen(const QString &dmcId, int position);
    void stopModerator();
    void clearScreens();
    void setPresenter(int mode);
    void requestPushAllowed(const char *id = nullptr);
    void sendQuit();
    // Exit: the projector is never bound again, and the push road's boxes
    // close and open no more (binding() says Leaving). Commands still go to
    // the bound projector: the quit notice and the Stop follow.
    void leave() { m_binding.leave(); }
    bool hasModerator() const { return m_hasModerator; }
    // The bound projector's address, which follows it when it moves; the
    // last bound one's when none is bound.
    QString rendererAddress() const;
    // Binds the renderer the user chose; the chosen one again when it is
    // listed anew after a drop. Choosing the chosen one binds it anew, with
    // a new controller, whatever state it is in: the user's way to take back
    // a projector that went quiet.
    void bindRenderer(YRGUPNP_MediaRenderDesc *renderer);
    // switching: another projector is being bound, and this one is left for
    // good. Otherwise the bound projector disappeared: it stays chosen and is
    // waited for.
    void unbindRenderer(YRGUPNP_MediaRenderDesc *renderer, bool switching);
    void setDmcUuid(const char *uuid);
    // Where the choice of projector stands (bound, reconnecting, away).
    const ProjectorBinding *binding() const { return &m_binding; }
    // Tests shorten the reconnection's waits.
    void setReconnectWaits(int reconnectMs, int probeMs, int greetingMs = kGreetingAnswerMs,
                           int awayProbeMs = ProjectorBinding::kAwayProbeMs)
    {
        m_binding.setWaits(reconnectMs, probeMs, awayProbeMs);
        m_backAnnounce.setInterval(greetingMs);
    }

    // Observation for tests.
    DMRController *controller() const { return m_controller; }
    YRGUPNP_MediaRenderDesc *boundRenderer() const { return m_renderer; }
    bool gestureEnabled() const { return m_gestureEnabled; }
    QString dmcName() const { return m_name; }
    bool notifyTimerRunning() const { return m_notifyTimer != 0; }
    bool renderStatePollRunning() const { return m_renderStateTimer.isActive(); }
    // The poll intervals; tests shorten them.
    void setIntervals(int notifyMs, int renderStateMs);

signals:
    void sigDMRMediaProgress(qint32 seconds);
    void sigDMRStateChanged(int state);
    void sigDMRStartPlay(bool bOk, bool needPopErr);
    void sigSetModeRatorRet(int result, int dispalyMode);
    void sigGetDisplayModeRet(int mode);
    void sigDisplayChanged(int mode);
    void sigPresenterChanged(int mode);
    void sigGetDMCListRet(QStringList list);
    void sigDMCListChanged(QStringList list);
    void sigNotifyRet(QString moderatorId);
    void sigShareAllowed(int allowed, int position);
    void sigDMCOccupied(QString id);
    void sigDmrErr(QString text, int code);
    // false: another projector is being bound; true: the bound projector
    // stayed away past the reconnection's wait.
    void sigCurDMRLost(bool lost);
    // The bound projector is back within the wait (listed again or
    // answering): what the pages show is to be pushed again.
    void sigProjectorBack();
    // The bound projector now answers at another address (rendererAddress());
    // it stays bound, and connections of its own ports follow it there.
    void sigRendererMoved();
    // After a binding's steps: the file server could not start (its port is
    // taken), so nothing can be pushed to the projector. Never while leaving.
    void sigFileServerFailed();
    void sigVolumeChangedFromDMR(int volume);
    void sigMuteChangedFromDMR(bool mute);
    void sigSeekFinish();
    void sigStopErr(int code);
    void sigGesture(int direction);
    void sigSetUriErr();

public slots:
    void onChanageDmcName(const QString &newName);
    void onSetDisplayMode(int displayMode, bool saveToINI);
    int onGetDisplayMode() const { return m_displayMode; }
    void onSetScreenIndex(int screenIndex, bool saveToINI);
    int onGetScreenIndex() const { return m_screenIndex; }
    QString onGetDMCUuid() const { return m_uuid; }
    // A projector is bound, or is being waited for within the reconnection's
    // wait: pushes can be asked for (they go out once it is back).
    bool onDMRReady() const;
    void onGesture(int direction);
    void onDMRSelected(YRGUPNP_MediaRenderDesc *renderer) { bindRenderer(renderer); }
    void onDMRRemoved(YRGUPNP_MediaRenderDesc *renderer) { unbindRenderer(renderer, false); }
    void onTimeChanged(qint32 seconds) { emit sigDMRMediaProgress(seconds); }
    void onStateChanged(int state) { emit sigDMRStateChanged(state); }
    void onVolumeChanged(int volume) { emit sigVolumeChangedFromDMR(volume); }
    void onMuteChanged(bool mute) { emit sigMuteChangedFromDMR(mute); }
    void onSeekFinish() { emit sigSeekFinish(); }
    void onStartPlay(bool bOk, bool needPopErr);
    void onCheckRenderState();
    void onGetTransportInfo(int state);
    void onAnswered();
    void onCommandAnswered(DMRController::Command command);
    void onNotifyRet(const QString &moderatorId);

protected:
    void timerEvent(QTimerEvent *event) override;

private:
    DMRPlayerController();
    // The controller while the projector answers; null otherwise, so that no
    // command waits on a projector that is away.
    DMRController *live() const;
    // The steps of a binding: controller, presence notice, display mode.
    void attach(YRGUPNP_MediaRenderDesc *renderer);
    void dropController();
    void connectController();
    void followAgent();
    void stopNotifyTimer();
    void controllerGone();
    void onProjectorAway();
    // A command or the polls went unanswered while bound: a drop, waited for
    // as when the projector left the list.
    void onProjectorSilent();
    void onRendererListed(YRGUPNP_MediaRenderDesc *renderer);
    void onRendererMoved(YRGUPNP_MediaRenderDesc *renderer);
    void onRendererGone(YRGUPNP_MediaRenderDesc *renderer);
    // The chosen projector answers again; byProbe: it was still listed.
    void comeBack(bool byProbe);
    // The pages hear that it is back, once its answer to the presence
    // notice said whether a moderator rules it (or that answer's wait
    // passed).
    void announceBack();
    // Reconnecting or away: what the user asks of the projector now is kept
    // for its return.
    bool awaited() const;
    // While away: the controller of a projector still listed, to be asked
    // at once as well, pointed at what the last push showed; null when the
    // projector left the list or nothing was pushed.
    DMRController *stillListed();
    // The Stop (with its clear screen) or the Pause that the projector has
    // not answered (asked for while it was away, or lost with it as it
    // dropped), sent on its return before anything else.
    void carryOutIntent();

    ProjectorBinding m_binding;
    QPointer<DMRController> m_controller;
    YRGUPNP_MediaRenderDesc *m_renderer = nullptr;
    QString m_uuid;
    QString m_name;
    QString m_rendererAddress;
    int m_notifyTimer = 0;
    int m_notifyInterval = 5000;
    QTimer m_renderStateTimer;
    int m_displayMode = 0;
    int m_screenIndex = 0;
    bool m_hasModerator = false;
    bool m_gestureEnabled = false;
    QList<QMetaObject::Connection> m_connections;
    // The agent whose renderer notices the binding follows.
    QPointer<QObject> m_followedAgent;
    // Back only because it answered a render-state question: a push that
    // then finds it away again is a failure of the push, not another drop,
    // so that a projector that answers everything but pushes never turns the
    // wait into a loop. Running since that return; the push that follows it
    // takes at most three bounded actions.
    QElapsedTimer m_backByProbe;
    static constexpr int kBackByProbeMs = 3 * 4000 + 1000;
    // Running while a projector that came back within the wait has not yet
    // answered the presence notice: the pages' first push asks a moderator
    // only if the projector has one now. A renderer that does not speak the
    // projector's commands never answers; it is pushed to after the wait.
    QTimer m_backAnnounce;
    static constexpr int kGreetingAnswerMs = 1500;
    // The user's latest word on what the projector shows since the last
    // push, until the projector answers it: sent again when the projector
    // comes back (it may have been lost with the projector), never once it
    // was answered. A Stop outweighs a Pause; Play takes a Pause back; a
    // push takes both back.
    enum class Intent { None, Pause, Stop };
    Intent m_intent = Intent::None;
    bool m_clearAsked = false;
    // The screen position of the last push that went out, kept across
    // controllers: every controller made anew (a row clicked, a return, a
    // stack restart) plays, pauses, stops and asks there.
    int m_pushedTo = -1;
};
