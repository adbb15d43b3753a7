#pragma once
// The renderer controller: drives one projector through the stack component.
// Commands run on the GUI thread; the stack's results come back to the
// result operations on the GUI thread as well (the agent hands them over by
// queued delivery). The forwarding operations (onNotifyReply ... onPresenterChanged)
// are called on the stack's callback thread under the agent's mutex and only
// emit signals.

#include <QObject>
#include <QString>
#include <QStringList>

#include <cstdint>

class MediaInfo;

class DMRController : public QObject
{
    Q_OBJECT
public:
    explicit DMRController(QObject *parent) : QObject(parent) {}
    ~DMRController() override = default;

    // The user's commands that end what the projector shows, which the
    // facade keeps until the projector answers them (sigCommandAnswered).
    enum class Command { Stop, Pause, ClearScreen };
    Q_ENUM(Command)

    // The UDN of the renderer this controller drives.
    virtual QByteArray udn() const = 0;
    // The cookie of this controller's requests. A controller made later for
    // the same renderer has another, so that the late answer of a request
    // made by one that is gone is told apart from its own.
    virtual int32_t requestCookie() const = 0;

    // Playback.
    virtual bool open(MediaInfo *media, bool slideshow, int useGivenPosition, int position) = 0;
    virtual bool play() = 0;
    // false: nothing was shown that a Stop could end, and none went out.
    virtual bool stop() = 0;
    virtual bool resetInstance() = 0;
    // false: refused at once, and the page heard that it still plays.
    virtual bool pause() = 0;
    virtual void seek(int seconds) = 0;
    virtual bool setMute(bool mute, bool fromRenderer) = 0;
    virtual bool setVolume(int volume, bool fromRenderer) = 0;
    virtual void checkRenderState() = 0;
    virtual void queryPosition() = 0;
    virtual void setDmcUuid(const char *uuid) = 0;

    // Vendor commands.
    virtual void sendDmcNotify(const QString &id, const QString &name, const QString &address) = 0;
    virtual void requestDmcList() = 0;
    virtual void setDisplayMode(int mode, const QString &id) = 0;
    virtual void setScreenMode(int mode) = 0;
    virtual void requestDisplayMode() = 0;
    virtual void setScreenIndex(const QString &id, const QString &participantId, int position) = 0;
    virtual void setModerator(int unused, const QString &id, const QString &password) = 0;
    virtual void stopModerator(const QString &id) = 0;
    virtual void clearAll(const QString &id) = 0;
    virtual void requestPushAllowed(const QString &id) = 0;
    virtual void setPresenter(const QString &id, int mode) = 0;
    virtual void setPresenterMode(int mode) = 0;
    // false: not sent (nothing was stopped there, or the projector takes no
    // vendor commands).
    virtual bool clearScreenAt(const QString &id, int instance) = 0;
    virtual bool clearScreen(const QString &id) = 0;
    virtual void sendDmcQuit(const QString &id) = 0;

    // Forwarding operations of the vendor reply handlers.
    virtual void onNotifyReply(const QString &moderatorId) = 0;
    virtual void onDmcListReply(const QStringList &list) = 0;
    virtual void onDmcListChanged(const QStringList &list) = 0;
    virtual void onDisplayModeReply(int mode) = 0;
    virtual void onSetModeratorReply(int result, int displayMode) = 0;
    virtual void onPushAllowedReply(int allowed, int position) = 0;
    virtual void onDmcOccupied(const QString &id) = 0;
    virtual void onProjectorError(const QString &text, int code) = 0;
    virtual void onDisplayChanged(int mode) = 0;
    virtual void onPresenterChanged(int mode) = 0;

    virtual int usesGivenPosition() const = 0;
    virtual int givenPosition() const = 0;
    virtual void resetInstanceToFirst(int displayMode) = 0;
    // What a controller of the same projector that is gone had shown at
    // that instance is this one's to stop, pause or clear: its next Stop,
    // Pause or clear screen goes there.
    virtual void adoptInstance(int instance) = 0;
    // Whether such a command of this controller is on its way, its answer
    // (or its bound) still to come.
    virtual bool awaitsAnswer(Command command) const = 0;

    // Results of the stack's actions.
    // ok: the result is 0; result: the stack's status as it came.
    virtual void onStartPlay(bool ok, int result) = 0;
    virtual void setUri(int stopResult) = 0;
    // result: 0, the projector's fault, or the stack's own negative code.
    virtual void onPauseResult(int result) = 0;
    virtual void onPositionTime(int seconds) = 0;
    virtual void onDuration(int seconds) = 0;
    virtual void onSeekResult() = 0;
    virtual void onTransportInfo(const QString &transportState) = 0;
    // A render-state poll that brought no state: result is the projector's
    // fault or the stack's own code (no connection, no answer, unreadable).
    virtual void onTransportInfoFailed(int result) = 0;
    virtual void onCurrentUrl(const QString &uri) = 0;
    virtual void onSetUri(bool ok, int result) = 0;
    // The end of a vendor command of this controller: result 0 or the
    // projector's fault when it answered, the stack's own negative code when
    // it never reached the projector or no answer came. answered: the
    // command the answer names (its first field), empty when it names none.
    virtual void onCommandAnswered(int result, const QString &answered)
    {
        (void)result;
        (void)answered;
    }
    // A position or current-URI poll that the projector answered with a
    // fault, or with an answer that could not be read.
    virtual void onPollFault() {}
    // Asks the projector, while it is waited for, whether it answers again.
    virtual void probe() { checkRenderState(); }

signals:
    void actionFinished(int action, int result);
    void durationChanged(qint32 seconds);
    void timeChanged(qint32 seconds);
    void stateChanged(int state);
    void volumeChanged(int volume);
    void muteChanged(bool mute);
    void slideShowToNext();
    void slideShowToPrev();
    void playFinished();
    void exitByOtherDmc();
    void canPush(bool);
    void canScale(bool);
    void currentScale(QString file, double scale);
    void seekFinish();
    void sigSetUriErr();
    void sigSetModeRatorRet(int result, int displayMode);
    void sigGetDisplayModeRet(int mode);
    void sigDisplayChanged(int mode);
    void sigPresenterChanged(int mode);
    void sigGetDMCListRet(QStringList list);
    void sigDMCListChanged(QStringList list);
    void sigNotifyRet(QString moderatorId);
    void sigStartPlay(bool bOk, bool needPopErr);
    // state 0: the poll got no answer, the renderer's state is unknown.
    void sigGetTransportInfo(int state);
    void sigShareAllowed(int allowed, int position);
    void sigDMCOccupied(QString id);
    void sigDmrErr(QString text, int code);
    void sigStopErr(int code);
    // A push failed because the projector did not answer (no connection, no
    // answer within the bound), not because it refused: no error of the
    // push's own, and nothing of it is waited for any more.
    void sigProjectorAway();
    // A command or poll other than a push went unanswered within the bound
    // (or the polls failed a few times in a row): the projector is away, and
    // no push of its own failed.
    void sigProjectorSilent();
    // The projector answered a command or a poll other than a render-state
    // poll (those say so by sigGetTransportInfo): it is there.
    void sigAnswered();
    // The projector answered the last Stop, Pause or clear screen sent, with
    // a fault too: it heard it, and nothing of it is to go again. Emitted
    // before sigAnswered of the same answer.
    void sigCommandAnswered(DMRController::Command command);
};
