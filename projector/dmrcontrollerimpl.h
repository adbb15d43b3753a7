#pragma once
// The one renderer controller: pushes a local file (Stop, file-server URL
// with the display and presenter modes as query fields, DIDL-Lite item,
// SetAVTransportURI on the instance that stands for the screen position,
// Play), drives playback, polls the renderer and composes the vendor texts.

#include "dmrcontroller.h"

#include "upnphostrecords.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QTimer>

#include <optional>

struct VolumeState;

class DMRControllerImpl : public DMRController
{
    Q_OBJECT
public:
    // The object id that every pushed item's id begins with.
    static constexpr char kObjectIdPrefix[] = "5E3A0C47-9B21-4D6F-8A13-2C7F90B4D1E8";
    // How long any action (the push road's Stop, SetAVTransportURI and Play,
    // a Seek, a Pause, a vendor command, a poll) may go unanswered before it
    // counts as lost and whatever waits for it goes on. The stack itself
    // gives up on an action only after minutes, far longer than a presenter
    // waits for the next picture, for the screen to go dark or for a slider.
    static constexpr int kActionBoundMs = 4000;
    // A Play that the renderer refuses is sent again this many times, this far
    // apart: renderers refuse it while their state still lags the Stop and
    // SetAVTransportURI just before it.
    static constexpr int kPlayRetries = 3;
    static constexpr int kPlayRetryMs = 700;
    // AVTransport's "Transition not available": what a renderer holding no
    // media may answer to a Stop. Before a push, from a renderer not known to
    // be playing, it means there is nothing to stop, not that the push fails.
    static constexpr int kTransitionNotAvailable = 701;
    // Some renderers answer PLAYING for the first picture after they start
    // and never fetch it. A pushed picture that the file server has not
    // served this long after its Play went through is pushed once more, and
    // when that is not fetched either, the push counts as failed. Films and
    // music are not checked: a renderer may buffer them late.
    static constexpr int kFetchCheckMs = 4000;
    // Render-state, position and current-URI polls that fail (or pass the
    // bound unanswered) this many times in a row, with no poll answered in
    // between, mean the projector fell silent. Fewer are a projector that
    // answers some questions badly; its other polls go on answering.
    static constexpr int kFailedPollsForDrop = 4;

    // `cookie` goes with every request of this controller and comes back
    // with its answer; the agent gives each controller its own.
    DMRControllerImpl(QObject *parent, const YRGUPNP_MediaRenderDesc *renderer, UpnpComponent *component,
                      VolumeState *volumeState, int32_t cookie = 0);
    ~DMRControllerImpl() override;

    QByteArray udn() const override { return m_udn; }
    int32_t requestCookie() const override { return m_cookie; }

    bool open(MediaInfo *media, bool slideshow, int useGivenPosition, int position) override;
    bool play() override;
    bool stop() override;
    bool resetInstance() override;
    bool pause() override;
    void seek(int seconds) override;
    bool setMute(bool mute, bool fromRenderer) override;
    bool setVolume(int volume, bool fromRenderer) override;
    void checkRenderState() override;
    void queryPosition() override;
    void setDmcUuid(const char *uuid) override;
    // Tests shorten the waits; the program keeps the constants above.
    void setWaits(int actionBoundMs, int playRetryMs, int fetchCheckMs = kFetchCheckMs);

    void sendDmcNotify(const QString &id, const QString &name, const QString &address) override;
    void requestDmcList() override;
    void setDisplayMode(int mode, const QString &id) override;
    void setScreenMode(int mode) override { m_screenMode = mode; }
    void requestDisplayMode() override;
    void setScreenIndex(const QString &id, const QString &participantId, int position) override;
    void setModerator(int unused, const QString &id, const QString &password) override;
    void stopModerator(const QString &id) override;
    void clearAll(const QString &id) override;
    void requestPushAllowed(const QString &id) override;
    void setPresenter(const QString &id, int mode) override;
    void setPresenterMode(int mode) override { m_presenterMode = mode; }
    bool clearScreenAt(const QString &id, int instance) override;
    bool clearScreen(const QString &id) override;
    void sendDmcQuit(const QString &id) override;

    void onNotifyReply(const QString &moderatorId) override { emit sigNotifyRet(moderatorId); }
    void onDmcListReply(const QStringList &list) override { emit sigGetDMCListRet(list); }
    void onDmcListChanged(const QStringList &list) override { emit sigDMCListChanged(list); }
    void onDisplayModeReply(int mode) override { emit sigGetDisplayModeRet(mode); }
    void onSetModeratorReply(int result, int mode) override { emit sigSetModeRatorRet(result, mode); }
    void onPushAllowedReply(int allowed, int position) override { emit sigShareAllowed(allowed, position); }
    void onDmcOccupied(const QString &id) override { emit sigDMCOccupied(id); }
    void onProjectorError(const QString &text, int code) override { emit sigDmrErr(text, code); }
    void onDisplayChanged(int mode) override { emit sigDisplayChanged(mode); }
    void onPresenterChanged(int mode) override { emit sigPresenterChanged(mode); }

    int usesGivenPosition() const override { return m_useGivenPosition; }
    int givenPosition() const override { return m_givenPosition; }
    void resetInstanceToFirst(int displayMode) override;
    void adoptInstance(int instance) override
    {
        m_instance = instance;
        m_shownAt = instance;
        m_opened = true;
        m_stoppedOk = true;
    }
    bool awaitsAnswer(Command command) const override;

    void onStartPlay(bool ok, int result) override;
    void setUri(int stopResult) override;
    void onPauseResult(int result) override;
    void onPositionTime(int seconds) override;
    void onDuration(int seconds) override
    {
        pollReturned(true);
        emit durationChanged(seconds);
        heard();
    }
    void onSeekResult() override;
    void onTransportInfo(const QString &transportState) override;
    void onTransportInfoFailed(int result) override;
    void onCurrentUrl(const QString &uri) override;
    void onSetUri(bool ok, int result) override;
    void onCommandAnswered(int result, const QString &answered) override;
    void onPollFault() override;
    void probe() override;

    // The render state code of a CurrentTransportState text: 1 no media or
    // unknown, 2 playing, 3 paused, 4 stopped, 5 recording, 6 transitioning.
    static int renderStateCode(const QString &state);
    // Whether a failed Stop, SetAVTransportURI or Play result means that the
    // projector did not answer (no connection, no answer within the bound)
    // rather than that it refused.
    static bool isAwayResult(int result);

    // Observation for tests and diagnostics.
    int instance() const { return m_instance; }
    int screenPosition() const;
    int stopCount() const { return m_stopCount; }
    int setUriCount() const { return m_setUriCount; }
    int playCount() const { return m_playCount; }
    bool stopPending() const { return m_stopPending; }
    bool pushPending() const { return m_pending.valid; }
    bool stopWaiting() const { return m_deferredStop.has_value(); }
    bool fetchCheckRunning() const { return m_fetchCheck.isActive(); }
    bool seeking() const { return m_seeking; }

public slots:
    void getVideoProgress();
    void checkCurrentUrl();

private:
    // What a push needs of its item, taken when open() is called, so that
    // the caller may drop its record meanwhile.
    struct Pending {
        bool valid = false;
        int source = 0;
        int type = 0;
        QString path;
        QString displayName;
        int width = 0;
        int height = 0;
        int orientation = 0;
        int64_t size = 0;
    };

    int targetPosition() const;
    void stopTimers();
    // Sends Stop on the given instance and counts it; an immediate refusal
    // takes the road of a failed Stop result.
    void sendStop(const char *logTag, int instance);
    // A Stop sent while one of these is unanswered could overtake it.
    bool actionInFlight() const { return m_stopCount != 0 || m_setUriCount != 0 || m_playCount != 0; }
    void sendDeferredStop();
    // The road after a Stop, SetAVTransportURI or Play is answered or, with
    // kLostAnswer, after its bound passed without an answer. A failure that
    // means the projector did not answer (isAwayResult) ends the push with
    // sigProjectorAway instead of its error.
    // asked: the projector was sent the Stop (false: the stack refused it).
    void stopReturned(int stopResult, bool asked);
    void stopAnswered(int stopResult, bool asked);
    void setUriAnswered(bool ok, int result);
    void playAnswered(bool ok, bool mayRetry, int result);
    void sendPushPlay();
    void stopLost();
    void setUriLost();
    void playLost();
    void pushPendingItem();
    void failPush();
    // The file server's count of fetches of the file at `path`; empty when
    // the stack cannot tell, and then no check is made.
    std::optional<uint32_t> fetchCount(const QString &path) const;
    void checkFetched();
    void cancelFetchCheck();
    // false: not sent (too long, or refused at once), and no answer comes.
    bool sendCommand(const char *name, const QByteArray &text);
    void sendSeek(int seconds);
    // The seek is over, answered or not; restoreTime: the projector did not
    // move (refused, unanswered), so its next reports are taken again from
    // where they were before the seek.
    void endSeek(bool restoreTime);
    void seekLost();
    void pauseLost();
    // A Pause that did not reach the projector (no answer within the bound,
    // or no connection): alone when the projector answers the rest.
    void pauseFailed();
    void commandsLost();
    // The projector answered something, whatever it said: called once the
    // answer is handled, since what hears of it (a return after a drop)
    // acts on what the answer left, the command it answered forgotten.
    void heard();
    // Whether it answered anything within the last bound.
    bool heardLately() const;
    void pollSent();
    // ok: the poll was answered; false: it failed. The caller says that the
    // projector answered (heard()) once it has handled the answer; a
    // render-state answer says so itself (sigGetTransportInfo).
    void pollReturned(bool ok);
    void pollsLost();
    void renderCheckLost();
    void pollsFailed(int count);

    QByteArray m_udn;
    int32_t m_cookie = 0;
    UpnpComponent *m_component = nullptr;
    VolumeState *m_volumeState = nullptr;
    Pending m_pending;
    bool m_isAv = false;
    QTimer *m_progressTimer = nullptr;
    bool m_seeking = false;
    // A Seek sent and not answered; the newest target asked for meanwhile,
    // sent once that answer is in (only one Seek is on its way at a time,
    // so the answer that ends the seek is the latest one's).
    bool m_seekOut = false;
    std::optional<int> m_nextSeek;
    int m_timeBeforeSeek = 0;
    QTimer m_seekBound;
    int m_pausesOut = 0;
    QTimer m_pauseBound;
    // The names of the vendor commands sent and not answered, oldest first.
    QList<QByteArray> m_commandsOut;
    QTimer m_commandBound;
    // Running since the projector last answered a poll or a command, with
    // whatever it said. A command lost while it answers the rest is lost
    // alone: a projector that takes some commands (a vendor one, a Seek)
    // and never answers them is not away.
    QElapsedTimer m_heard;
    // Polls sent since the projector last answered one, the bound of the
    // oldest, and the run of failed ones.
    int m_pollsOut = 0;
    QTimer m_pollBound;
    QTimer m_renderCheckBound;
    int m_failedPolls = 0;
    bool m_slideshow = false;
    QTimer *m_renderCheckTimer = nullptr;
    QTimer m_urlCheckTimer;
    QString m_ownUrlPrefix;
    int m_lastTime = 0;
    // Render-state polls sent and not answered yet, and how many of those
    // went before the last Play, Pause or Stop: their answers are older than
    // the command and must not undo its state.
    int m_renderChecksOut = 0;
    int m_staleRenderChecks = 0;
    bool m_stopPending = false;
    // The screen position of the push road: where the next push goes; -1
    // when the next push picks it anew.
    int m_instance = -1;
    // Where the projector may still show what this PC pushed last (this
    // controller or, adopted, an earlier one); -1 when nothing was pushed.
    int m_shownAt = -1;
    int m_useGivenPosition = 0;
    int m_givenPosition = 0;
    bool m_opened = false;
    bool m_playStarted = false;
    int m_screenMode = 0;
    int m_presenterMode = 0;
    bool m_stoppedOk = true;
    int m_stopCount = 0;
    int m_setUriCount = 0;
    // Plays sent and not yet answered. A Stop sent beside one may reach the
    // renderer first; the Play then starts after it, or (on renderers that
    // drop the URI when the last stream drains) fails with no URI set.
    int m_playCount = 0;
    // The instance a Stop waits to reach until the SetAVTransportURI or Play
    // in flight is answered; kept because stop() forgets the current one.
    std::optional<int> m_deferredStop;
    // One bound per kind of action in flight, restarted by each one sent.
    QTimer m_stopBound;
    QTimer m_setUriBound;
    QTimer m_playBound;
    QTimer m_playRetryTimer;
    int m_playTarget = 0;
    int m_playRetriesLeft = 0;
    // The projector was told that this PC leaves: a Stop no longer waits for
    // anything, since nothing follows it that it could overtake.
    bool m_leaving = false;
    // The instance of a Play counted as lost, with no Stop sent since: the
    // renderer may still start it, with nobody left to stop it, once this PC
    // has left; leaving stops it there.
    std::optional<int> m_lostPlayOn;
    // As far as this controller knows, the renderer is playing: a Play went
    // through and no Stop since. A Stop refused then is a real refusal.
    bool m_rendererPlaying = false;
    // The picture last pushed, kept to push it once more when the renderer
    // never fetched it, and the server's fetch count before its push.
    Pending m_checkedItem;
    uint32_t m_fetchesBefore = 0;
    bool m_fetchCounted = false;
    // The picture is being pushed the second time: its Play going through
    // is no news to the page, its not being fetched again is a failure.
    bool m_repushing = false;
    QTimer m_fetchCheck;
};
