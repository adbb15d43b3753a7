#pragma once
// The one process-wide entry to the projector: follows the projector the user
// picked, has the agent make its renderer controller, relays the controller's
// signals under its own names, tells the projector every 5000 ms that this PC
// is present and polls the play state after each Play. Lives on the GUI thread.

#include "dmrcontroller.h"
#include "exitstate.h"
#include "upnphostrecords.h"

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
    // Entered by Exit; the push road's boxes ask it (exitState().exiting())
    // and close on its entered().
    ExitState &exitState() { return m_exitState; }
    bool hasModerator() const { return m_hasModerator; }
    // The bound projector's address, which follows it when it moves; the
    // last bound one's when none is bound.
    QString rendererAddress() const;
    void bindRenderer(YRGUPNP_MediaRenderDesc *renderer);
    void unbindRenderer(YRGUPNP_MediaRenderDesc *renderer, bool switching);
    void setDmcUuid(const char *uuid);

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
    void sigCurDMRLost(bool lost);
    // The bound projector now answers at another address (rendererAddress());
    // it stays bound, and connections of its own ports follow it there.
    void sigRendererMoved();
    // At binding: the file server could not start (its port is taken), so
    // nothing can be pushed to the projector.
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
    bool onDMRReady() const { return m_controller != nullptr; }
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
    void onNotifyRet(const QString &moderatorId);

protected:
    void timerEvent(QTimerEvent *event) override;

private:
    DMRPlayerController();
    void connectController();
    void stopNotifyTimer();
    void controllerGone();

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
    ExitState m_exitState;
};
