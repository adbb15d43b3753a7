#include "dmrcontrollerimpl.h"

#include "appmodule.h"
#include "mediainfo.h"
#include "peertext.h"
#include "recordcopies.h"
#include "stackcall.h"
#include "vendorcommand.h"
#include "volumestate.h"

#include "runtime/mmemory.h"
#include "debugoutput/debugoutput.h"

#include <QDebug>

#include <cstdio>
#include <cstring>
#include <limits>

namespace
{

constexpr char kChannel[] = "Master";
constexpr char kSpeed[] = "1";
constexpr size_t kUrlBufferSize = 2600;
constexpr size_t kObjectIdBufferSize = 520;
constexpr size_t kResolutionBufferSize = 260;
// The result an action gets when its bound passed without an answer.
constexpr int kLostAnswer = std::numeric_limits<int>::min();

// The URL up to the ":" that follows "//": scheme and host, without the port.
QString urlPrefix(const QString &url)
{
    const int slashes = url.indexOf(QStringLiteral("//"));
    const int colon = url.indexOf(QLatin1Char(':'), slashes < 0 ? 0 : slashes + 2);
    return colon < 0 ? url : url.left(colon);
}

QString hubUuid()
{
    AppModule *hub = AppModule::instance();
    return hub ? hub->uuid() : QString();
}

// A heap text of exactly `size` bytes holding `text` (cut never: the caller
// checked that it fits).
char *bufferWith(const QByteArray &text, size_t size)
{
    auto *buffer = static_cast<char *>(MMemAlloc(nullptr, size));
    if (!buffer)
        return nullptr;
    std::memset(buffer, 0, size);
    std::memcpy(buffer, text.constData(), static_cast<size_t>(text.size()));
    return buffer;
}

} // namespace

DMRControllerImpl::DMRControllerImpl(QObject *parent, const YRGUPNP_MediaRenderDesc *renderer,
                                     UpnpComponent *component, VolumeState *volumeState, int32_t cookie)
    : DMRController(parent), m_udn(renderer && renderer->szUDN ? QByteArray(renderer->szUDN) : QByteArray()),
      m_cookie(cookie), m_component(component), m_volumeState(volumeState)
{
    m_urlCheckTimer.setSingleShot(true);
    m_urlCheckTimer.setInterval(1000);
    connect(&m_urlCheckTimer, &QTimer::timeout, this, &DMRControllerImpl::checkCurrentUrl);
    for (QTimer *bound : {&m_stopBound, &m_setUriBound, &m_playBound, &m_playRetryTimer, &m_seekBound,
                          &m_pauseBound, &m_commandBound, &m_pollBound, &m_renderCheckBound})
        bound->setSingleShot(true);
    m_fetchCheck.setSingleShot(true);
    setWaits(kActionBoundMs, kPlayRetryMs);
    connect(&m_fetchCheck, &QTimer::timeout, this, &DMRControllerImpl::checkFetched);
    connect(&m_stopBound, &QTimer::timeout, this, &DMRControllerImpl::stopLost);
    connect(&m_setUriBound, &QTimer::timeout, this, &DMRControllerImpl::setUriLost);
    connect(&m_playBound, &QTimer::timeout, this, &DMRControllerImpl::playLost);
    connect(&m_playRetryTimer, &QTimer::timeout, this, &DMRControllerImpl::sendPushPlay);
    connect(&m_seekBound, &QTimer::timeout, this, &DMRControllerImpl::seekLost);
    connect(&m_pauseBound, &QTimer::timeout, this, &DMRControllerImpl::pauseLost);
    connect(&m_commandBound, &QTimer::timeout, this, &DMRControllerImpl::commandsLost);
    connect(&m_pollBound, &QTimer::timeout, this, &DMRControllerImpl::pollsLost);
    connect(&m_renderCheckBound, &QTimer::timeout, this, &DMRControllerImpl::renderCheckLost);
}

void DMRControllerImpl::setWaits(int actionBoundMs, int playRetryMs, int fetchCheckMs)
{
    for (QTimer *bound : {&m_stopBound, &m_setUriBound, &m_playBound, &m_seekBound, &m_pauseBound,
                          &m_commandBound, &m_pollBound, &m_renderCheckBound})
        bound->setInterval(actionBoundMs);
    m_playRetryTimer.setInterval(playRetryMs);
    m_fetchCheck.setInterval(fetchCheckMs);
}

DMRControllerImpl::~DMRControllerImpl()
{
    stopTimers();
}

int DMRControllerImpl::targetPosition() const
{
    if (m_useGivenPosition != 0)
        return m_givenPosition;
    AppModule *hub = AppModule::instance();
    return hub ? hub->screenIndex() : 0;
}

// What the projector shows stays where it was pushed, whichever controller
// pushed it, and a Stop, a failed push or a page done sharing does not move
// it: Play, Pause, Seek, Stop, the volume, the clear screen and every poll
// and probe go to the push road's position while it has one, else to where
// the last push went, else (nothing was ever pushed) to the first screen
// position, which every projector has. A projector answers a position it
// does not have with a fault, and those answers would say nothing about
// what it shows.
int DMRControllerImpl::screenPosition() const
{
    if (m_instance != -1)
        return m_instance;
    return m_shownAt != -1 ? m_shownAt : 0;
}

void DMRControllerImpl::stopTimers()
{
    delete m_progressTimer;
    m_progressTimer = nullptr;
    delete m_renderCheckTimer;
    m_renderCheckTimer = nullptr;
    m_urlCheckTimer.stop();
    m_playRetryTimer.stop();
    cancelFetchCheck();
}

void DMRControllerImpl::cancelFetchCheck()
{
    m_fetchCheck.stop();
    m_checkedItem = Pending();
    m_fetchCounted = false;
    m_repushing = false;
}

std::optional<uint32_t> DMRControllerImpl::fetchCount(const QString &path) const
{
    const QByteArray local = path.toUtf8();
    uint32_t count = 0;
    if (callStack(m_component, &UpnpFuncTable::DOZUZA_MSGetFetchCount, local.constData(), &count) != 0)
        return std::nullopt;
    return count;
}

void DMRControllerImpl::checkFetched()
{
    if (!m_checkedItem.valid || !m_fetchCounted)
        return;
    const std::optional<uint32_t> now = fetchCount(m_checkedItem.path);
    if (!now || *now != m_fetchesBefore) {
        cancelFetchCheck();
        return;
    }
    // Something else is on its way to the renderer: this picture is no
    // longer what it should show.
    if (m_stopPending || m_pending.valid || actionInFlight()) {
        cancelFetchCheck();
        return;
    }
    if (!m_repushing) {
        qCDebug(veltoDebug) << "dovra log:"
                            << "pushed picture not fetched, pushed once more";
        m_pending = m_checkedItem;
        m_repushing = true;
        pushPendingItem();
        return;
    }
    qCDebug(veltoDebug) << "dovra log:"
                        << "pushed picture not fetched again, push failed";
    cancelFetchCheck();
    emit sigStartPlay(false, true);
}

void DMRControllerImpl::sendStop(const char *logTag, int instance)
{
    m_lostPlayOn.reset();
    ++m_stopCount;
    m_stopBound.start();
    m_staleRenderChecks = m_renderChecksOut;
    qCDebug(veltoDebug) << "dovra log:" << logTag;
    const int32_t result =
        callStack(m_component, &UpnpFuncTable::DOZUZA_MrcpStop, m_udn.constData(),
                  static_cast<uint32_t>(instance), m_cookie, static_cast<uint32_t *>(nullptr));
    // A Stop the stack refuses at once gets no result later: without this the
    // push would wait for it for ever. The projector was never asked, so
    // this is no sign of it being away.
    if (result != 0)
        stopReturned(result, false);
}

void DMRControllerImpl::sendDeferredStop()
{
    const int instance = *m_deferredStop;
    m_deferredStop.reset();
    sendStop("mylog MrcpStop try", instance != -1 ? instance : screenPosition());
}

bool DMRControllerImpl::open(MediaInfo *media, bool slideshow, int useGivenPosition, int position)
{
    qCDebug(veltoDebug) << "dovra log:"
                        << "mylog DMRControllerImpl::open 0";
    m_opened = true;
    m_slideshow = slideshow;
    m_useGivenPosition = useGivenPosition;
    m_givenPosition = position;
    if (!media)
        return false;
    if (media->source() == 2) {
        qCDebug(veltoDebug) << "dovra log:"
                            << "unimplemented action: play DLNA media to DMR.";
        return false;
    }
    if (media->source() != LocalMediaSource) {
        qCDebug(veltoDebug) << "dovra log:"
                            << "unknown media type.";
        return false;
    }

    cancelFetchCheck();
    bool sendStopNow = false;
    if (!m_pending.valid) {
        stopTimers();
        if (!m_stopPending) {
            m_stopPending = true;
            m_playStarted = false;
            if (m_instance == -1)
                m_instance = targetPosition();
            if (!actionInFlight() || m_leaving)
                sendStopNow = true;
            else
                m_deferredStop = m_instance;
        }
    }
    // The item is recorded before the Stop goes out, so that a Stop refused
    // at once drops this push with its error instead of leaving it queued.
    m_pending.valid = true;
    m_pending.source = media->source();
    m_pending.type = media->type();
    m_pending.path = media->path();
    m_pending.displayName = media->displayName();
    m_pending.width = media->width();
    m_pending.height = media->height();
    m_pending.orientation = media->orientation();
    m_pending.size = media->size();
    m_isAv = m_pending.type == VideoMedia || m_pending.type == MusicMedia;
    if (sendStopNow)
        sendStop("mylog YRGUPNP_MrcpStop 01", m_instance);
    return true;
}

void DMRControllerImpl::setUri(int stopResult)
{
    stopReturned(stopResult, true);
}

void DMRControllerImpl::stopReturned(int stopResult, bool asked)
{
    // Nothing outstanding: the answer of a Stop already counted as lost.
    if (m_stopCount == 0)
        return;
    if (--m_stopCount == 0)
        m_stopBound.stop();
    stopAnswered(stopResult, asked);
    if (!asked || isAwayResult(stopResult))
        return;
    // The last Stop sent is answered, and none waits to follow it: what
    // the user stopped (or the push whose Stop served it) is stopped.
    if (m_stopCount == 0 && !m_deferredStop)
        emit sigCommandAnswered(Command::Stop);
    heard();
}

void DMRControllerImpl::stopLost()
{
    qCDebug(veltoDebug) << "dovra log:"
                        << "Stop unanswered, counted as lost";
    m_stopCount = 0;
    // A push goes on after it; a Stop alone lost with a projector that
    // answers nothing else is the projector dropping.
    const bool pushing = m_pending.valid;
    stopAnswered(kLostAnswer, true);
    if (!pushing && !heardLately())
        emit sigProjectorSilent();
}

bool DMRControllerImpl::isAwayResult(int result)
{
    // The stack's own codes are negative (no connection, no answer, an
    // answer it could not read); what the projector answers is a UPnP error
    // code or an HTTP status, both positive.
    return result == kLostAnswer || result < 0;
}

void DMRControllerImpl::stopAnswered(int stopResult, bool asked)
{
    // Before a push, a renderer with nothing to stop, or one that does not
    // answer in time, does not keep the push from going out.
    const bool nothingToStop = stopResult == kTransitionNotAvailable && !m_rendererPlaying;
    const bool goOn = m_pending.valid && (nothingToStop || stopResult == kLostAnswer);
    if (stopResult == 0)
        m_rendererPlaying = false;
    if (stopResult != 0 && !goOn) {
        if (m_pending.valid) {
            if (asked && isAwayResult(stopResult))
                emit sigProjectorAway();
            else
                emit sigStopErr(stopResult);
        }
        m_instance = -1;
        m_stopPending = false;
        m_stoppedOk = false;
        m_pending = Pending();
        if (m_deferredStop && !actionInFlight())
            sendDeferredStop();
        return;
    }
    m_stoppedOk = stopResult == 0;
    const int target = targetPosition();
    if (m_instance != target) {
        if (m_instance != -1)
            clearScreenAt(hubUuid(), m_instance);
        m_instance = target;
        if (m_stopCount == 0)
            sendStop("mylog YRGUPNP_MrcpStop 02", m_instance);
        return;
    }
    m_stopPending = false;
    if (!m_pending.valid) {
        if (m_deferredStop && !actionInFlight())
            sendDeferredStop();
        return;
    }
    pushPendingItem();
}

void DMRControllerImpl::failPush()
{
    m_pending = Pending();
    emit stateChanged(1);
    emit sigSetUriErr();
}

void DMRControllerImpl::pushPendingItem()
{
    const Pending item = m_pending;
    const QByteArray path = item.path.toUtf8();
    const QByteArray query = QByteArray("&") + "&screenMode=" + QByteArray::number(m_screenMode) +
                             "&presenterMode=" + QByteArray::number(m_presenterMode);
    char url[kUrlBufferSize] = {};
    int32_t result =
        callStack(m_component, &UpnpFuncTable::DOZUZA_MSLocalPath2UrlEx, path.constData(), query.constData(),
                  static_cast<uint64_t>(query.size()), url, static_cast<uint64_t>(sizeof url));
    if (result != 0 || url[0] == '\0') {
        qCDebug(veltoDebug) << "dovra log:"
                            << "failed to get url (" << item.path << ")";
        failPush();
        return;
    }
    m_ownUrlPrefix = urlPrefix(QString::fromUtf8(url));

    char *didl = nullptr;
    uint64_t didlLength = 0;
    result = callStack(m_component, &UpnpFuncTable::DOZUZA_GetLocalMediaDidlData, path.constData(), &didl,
                       &didlLength);
    if (result != 0 || !didl) {
        qCDebug(veltoDebug) << "dovra log:"
                            << "no DIDL-Lite for (" << item.path << ")";
        if (didl)
            MMemFree(nullptr, didl);
        failPush();
        return;
    }
    PresentItem *record = nullptr;
    result = callStack(m_component, &UpnpFuncTable::DOZUZA_Pomar5906ExtractMediaItem,
                       static_cast<const char *>(didl), &record);
    QByteArray objectId(kObjectIdPrefix);
    if (item.type != DocumentMedia)
        objectId += item.displayName.toUtf8();
    // The id must fit its buffer with the terminating zero; a longer one is
    // refused rather than cut, so the renderer never sees a half name.
    if (result != 0 || !record || static_cast<size_t>(objectId.size()) >= kObjectIdBufferSize) {
        qCDebug(veltoDebug) << "dovra log:"
                            << "no item for (" << item.path << ")";
        freePresentItem(record);
        MMemFree(nullptr, didl);
        failPush();
        return;
    }
    if (char *id = bufferWith(objectId, kObjectIdBufferSize)) {
        if (record->szObjectId)
            MMemFree(nullptr, record->szObjectId);
        record->szObjectId = id;
    }
    if ((item.type == VideoMedia || item.type == PhotoMedia) && record->pDetails &&
        record->pDetails->nResCount > 0 && record->pDetails->ppRes && record->pDetails->ppRes[0]) {
        PresentResource *res = record->pDetails->ppRes[0];
        const bool turned = item.orientation >= 5 && item.orientation <= 8;
        const QByteArray resolution = QByteArray::number(turned ? item.height : item.width) + "x" +
                                      QByteArray::number(turned ? item.width : item.height);
        if (char *text = bufferWith(resolution, kResolutionBufferSize)) {
            if (res->szResolution)
                MMemFree(nullptr, res->szResolution);
            res->szResolution = text;
        }
        res->nSize = static_cast<uint64_t>(item.size);
        res->nRotation = item.orientation;
    }
    m_pending = Pending();
    if (item.type == PhotoMedia || item.type == DocumentMedia) {
        const std::optional<uint32_t> before = fetchCount(item.path);
        m_checkedItem = item;
        m_fetchCounted = before.has_value();
        m_fetchesBefore = before.value_or(0);
    } else {
        cancelFetchCheck();
    }
    m_shownAt = m_instance;
    if (m_setUriCount == 0) {
        ++m_setUriCount;
        m_setUriBound.start();
        qCDebug(veltoDebug) << "dovra log:"
                            << "mylog MrcpSetURI";
        result =
            callStack(m_component, &UpnpFuncTable::DOZUZA_MrcpSetAVTransportURI_PresentItem,
                      m_udn.constData(), static_cast<uint32_t>(m_instance), static_cast<const char *>(url),
                      static_cast<const PresentItem *>(record), m_cookie, static_cast<uint32_t *>(nullptr));
        if (result == 0)
            qCDebug(veltoDebug) << "dovra log:"
                                << "popen (" << url << ")";
        else
            qCDebug(veltoDebug) << "dovra log:"
                                << "failed to do popen " << url;
    }
    MMemFree(nullptr, didl);
    freePresentItem(record);
    // Refused at once: no result will come, so the failure road runs now.
    if (result != 0)
        onSetUri(false, result);
}

void DMRControllerImpl::onSetUri(bool ok, int result)
{
    // Nothing outstanding: the answer of a SetAVTransportURI counted as lost.
    if (m_setUriCount == 0)
        return;
    if (--m_setUriCount == 0)
        m_setUriBound.stop();
    setUriAnswered(ok, result);
    if (!isAwayResult(result))
        heard();
}

void DMRControllerImpl::setUriLost()
{
    qCDebug(veltoDebug) << "dovra log:"
                        << "SetAVTransportURI unanswered, counted as lost";
    m_setUriCount = 0;
    setUriAnswered(false, kLostAnswer);
}

void DMRControllerImpl::setUriAnswered(bool ok, int result)
{
    // After the quit notice this PC shows nothing more there; its Stop went.
    if (m_leaving)
        return;
    // A newer push or a stop waited for this answer: its Stop goes now, good
    // answer or not, and the overtaken item is reported no more.
    if (m_deferredStop) {
        sendDeferredStop();
        return;
    }
    if (ok) {
        qCDebug(veltoDebug) << "dovra log:"
                            << "mylog onSetUri ok";
        m_playTarget = m_useGivenPosition != 0 ? givenPosition() : targetPosition();
        m_playRetriesLeft = kPlayRetries;
        sendPushPlay();
        return;
    }
    debugoutput::print("failed to open the media, res = %d\n", result);
    qCDebug(veltoDebug) << "dovra log:"
                        << "mylog onSetUri not ok "
                        << "errCode = " << result;
    cancelFetchCheck();
    if (isAwayResult(result)) {
        emit sigProjectorAway();
        return;
    }
    emit stateChanged(1);
    emit sigSetUriErr();
}

void DMRControllerImpl::sendPushPlay()
{
    qCDebug(veltoDebug) << "dovra log:"
                        << "mylog MrcpPlay";
    m_staleRenderChecks = m_renderChecksOut;
    const int32_t played =
        callStack(m_component, &UpnpFuncTable::DOZUZA_MrcpPlay, m_udn.constData(),
                  static_cast<uint32_t>(m_playTarget), kSpeed, m_cookie, static_cast<uint32_t *>(nullptr));
    debugoutput::print(played == 0 ? "succeeded to play\n" : "failed to play\n");
    if (played == 0) {
        ++m_playCount;
        m_playBound.start();
    } else {
        // The stack refused to send it: another try would meet the same.
        playAnswered(false, false, played);
    }
}

void DMRControllerImpl::onStartPlay(bool ok, int result)
{
    // Nothing outstanding: the answer of a Play counted as lost.
    if (m_playCount == 0)
        return;
    if (--m_playCount == 0)
        m_playBound.stop();
    playAnswered(ok, true, result);
    if (!isAwayResult(result))
        heard();
}

void DMRControllerImpl::playLost()
{
    qCDebug(veltoDebug) << "dovra log:"
                        << "Play unanswered, counted as lost";
    m_playCount = 0;
    m_lostPlayOn = m_playTarget;
    playAnswered(false, false, kLostAnswer);
}

void DMRControllerImpl::playAnswered(bool ok, bool mayRetry, int result)
{
    if (m_leaving)
        return;
    // A newer push or a stop waited for this answer: its Stop goes now, and
    // the overtaken Play is reported no more than a Play never sent.
    if (m_deferredStop && !actionInFlight()) {
        sendDeferredStop();
        return;
    }
    if (!ok && isAwayResult(result)) {
        // Not the projector's refusal: it did not answer. The push is asked
        // again once it answers, and nothing is said to be wrong with it.
        m_playRetriesLeft = 0;
        cancelFetchCheck();
        if (m_setUriCount == 0 && m_stopCount == 0)
            emit sigProjectorAway();
        return;
    }
    if (!ok && mayRetry && m_playRetriesLeft > 0 && !actionInFlight()) {
        --m_playRetriesLeft;
        m_playRetryTimer.start();
        return;
    }
    m_playRetriesLeft = 0;
    const bool needPopErr = !ok && m_setUriCount == 0 && m_stopCount == 0;
    if (needPopErr)
        qCDebug(veltoDebug) << "dovra log:"
                            << "mylog needPoPPlayErr true";
    if (ok)
        m_rendererPlaying = true;
    if (ok && m_checkedItem.valid && m_fetchCounted) {
        m_fetchCheck.start();
        // The page learnt of this picture's start with its first push.
        if (m_repushing)
            return;
    } else if (!ok) {
        cancelFetchCheck();
    }
    emit sigStartPlay(ok, needPopErr);
    qCDebug(veltoDebug) << "dovra log:" << (ok ? "mylog onStartPlay ok" : "mylog onStartPlay not ok");
    m_playStarted = true;
    if (ok)
        emit stateChanged(3);
    m_lastTime = 0;
    if (m_isAv) {
        const uint32_t instance = static_cast<uint32_t>(screenPosition());
        callStack(m_component, &UpnpFuncTable::DOZUZA_MrcpGetVolume, m_udn.constData(), instance, kChannel,
                  m_cookie, static_cast<uint32_t *>(nullptr));
        callStack(m_component, &UpnpFuncTable::DOZUZA_MrcpGetMute, m_udn.constData(), instance, kChannel,
                  m_cookie, static_cast<uint32_t *>(nullptr));
        emit stateChanged(ok ? 3 : 2);
        if (ok) {
            m_lastTime = 0;
            delete m_progressTimer;
            m_progressTimer = new QTimer(this);
            m_progressTimer->setInterval(1000);
            connect(m_progressTimer, &QTimer::timeout, this, &DMRControllerImpl::getVideoProgress);
            m_progressTimer->start();
            delete m_renderCheckTimer;
            m_renderCheckTimer = new QTimer(this);
            m_renderCheckTimer->setSingleShot(true);
            m_renderCheckTimer->setInterval(600);
            connect(m_renderCheckTimer, &QTimer::timeout, this, &DMRControllerImpl::checkRenderState);
            m_renderCheckTimer->start();
        }
    }
    m_urlCheckTimer.start();
}

bool DMRControllerImpl::stop()
{
    if (!m_opened)
        return false;
    m_slideshow = false;
    emit stateChanged(1);
    m_pending = Pending();
    stopTimers();
    cancelFetchCheck();
    if (!m_stopPending) {
        m_stopPending = true;
        m_playStarted = false;
        if (!actionInFlight() || m_leaving)
            sendStop("mylog YRGUPNP_MrcpStop 03", screenPosition());
        else
            m_deferredStop = screenPosition();
        m_instance = -1;
    }
    m_opened = false;
    return true;
}

bool DMRControllerImpl::play()
{
    m_staleRenderChecks = m_renderChecksOut;
    m_playRetriesLeft = 0;
    const bool sent = callStack(m_component, &UpnpFuncTable::DOZUZA_MrcpPlay, m_udn.constData(),
                                static_cast<uint32_t>(screenPosition()), kSpeed, m_cookie,
                                static_cast<uint32_t *>(nullptr)) == 0;
    if (sent) {
        ++m_playCount;
        m_playBound.start();
    }
    return sent;
}

bool DMRControllerImpl::pause()
{
    m_staleRenderChecks = m_renderChecksOut;
    const int32_t result =
        callStack(m_component, &UpnpFuncTable::DOZUZA_MrcpPause, m_udn.constData(),
                  static_cast<uint32_t>(screenPosition()), m_cookie, static_cast<uint32_t *>(nullptr));
    if (result != 0) {
        // No answer will come: the page hears at once that it still plays,
        // as from a Pause the projector refused.
        qCDebug(veltoDebug) << "dovra log:"
                            << "Pause refused, res =" << result;
        emit stateChanged(3);
        return false;
    }
    ++m_pausesOut;
    m_pauseBound.start();
    return true;
}

void DMRControllerImpl::pauseLost()
{
    qCDebug(veltoDebug) << "dovra log:"
                        << "Pause unanswered, counted as lost";
    m_pausesOut = 0;
    pauseFailed();
}

void DMRControllerImpl::pauseFailed()
{
    // It answers the rest: the Pause failed, and the page hears that the
    // song still plays.
    if (heardLately()) {
        emit stateChanged(3);
        return;
    }
    emit sigProjectorSilent();
}

bool DMRControllerImpl::resetInstance()
{
    m_instance = -1;
    return true;
}

void DMRControllerImpl::resetInstanceToFirst(int)
{
    if (m_instance != -1)
        m_instance = 0;
}

void DMRControllerImpl::seek(int seconds)
{
    if (!m_seeking)
        m_timeBeforeSeek = m_lastTime;
    m_seeking = true;
    m_lastTime = seconds;
    // The answers of two Seeks cannot be told apart: while one is on its
    // way the newest target waits, replacing any that waited before it.
    if (m_seekOut) {
        m_nextSeek = seconds;
        return;
    }
    sendSeek(seconds);
}

void DMRControllerImpl::sendSeek(int seconds)
{
    char target[32];
    std::snprintf(target, sizeof target, "%02d:%02d:%02d", seconds / 3600, (seconds % 3600) / 60,
                  seconds % 60);
    const int32_t result =
        callStack(m_component, &UpnpFuncTable::DOZUZA_MrcpSeek, m_udn.constData(),
                  static_cast<uint32_t>(screenPosition()), "REL_TIME", static_cast<const char *>(target),
                  m_cookie, static_cast<uint32_t *>(nullptr));
    if (result != 0) {
        // Refused at once (no Seek action, queue full, device gone): no
        // answer will come, and the slider must not wait for one.
        qCDebug(veltoDebug) << "dovra log:"
                            << "Seek refused, res =" << result;
        endSeek(true);
        return;
    }
    m_seekOut = true;
    m_seekBound.start();
}

void DMRControllerImpl::endSeek(bool restoreTime)
{
    m_seekBound.stop();
    m_seekOut = false;
    m_nextSeek.reset();
    if (!m_seeking)
        return;
    m_seeking = false;
    if (restoreTime)
        m_lastTime = m_timeBeforeSeek;
    emit seekFinish();
    // The slider goes back to where the projector last said it plays: its
    // next reports, no later than that, would not move it.
    if (restoreTime)
        emit timeChanged(m_lastTime);
}

void DMRControllerImpl::seekLost()
{
    qCDebug(veltoDebug) << "dovra log:"
                        << "Seek unanswered, counted as lost";
    endSeek(true);
    // It answers the rest: the Seek failed, and the slider follows the
    // projector's reports again from where it was.
    if (!heardLately())
        emit sigProjectorSilent();
}

bool DMRControllerImpl::setMute(bool mute, bool fromRenderer)
{
    if (!fromRenderer) {
        const uint32_t instance = static_cast<uint32_t>(screenPosition());
        callStack(m_component, &UpnpFuncTable::DOZUZA_MrcpSetMute, m_udn.constData(), instance, kChannel,
                  int32_t(mute ? 1 : 0), m_cookie, static_cast<uint32_t *>(nullptr));
        const uint32_t volume =
            mute ? 0u : static_cast<uint32_t>(m_volumeState ? m_volumeState->volume.load() : 0);
        callStack(m_component, &UpnpFuncTable::DOZUZA_MrcpSetVolume, m_udn.constData(), instance, kChannel,
                  volume, m_cookie, static_cast<uint32_t *>(nullptr));
    }
    emit muteChanged(mute);
    if (m_volumeState)
        m_volumeState->mute = mute ? 1 : 0;
    return true;
}

bool DMRControllerImpl::setVolume(int volume, bool fromRenderer)
{
    // Muting sets the renderer's volume to 0; the renderer reporting that 0
    // back is the mute, not a new volume, and must not lift it or lose the
    // volume to restore.
    if (fromRenderer && volume == 0 && m_volumeState && m_volumeState->mute.load() != 0)
        return true;
    const int stored = m_volumeState ? m_volumeState->volume.load() : 0;
    if (volume == stored)
        return true;
    if (!fromRenderer)
        callStack(m_component, &UpnpFuncTable::DOZUZA_MrcpSetVolume, m_udn.constData(),
                  static_cast<uint32_t>(screenPosition()), kChannel, static_cast<uint32_t>(volume), m_cookie,
                  static_cast<uint32_t *>(nullptr));
    emit volumeChanged(volume);
    if (m_volumeState)
        m_volumeState->volume = volume;
    setMute(false, fromRenderer);
    return true;
}

void DMRControllerImpl::checkRenderState()
{
    if (callStack(m_component, &UpnpFuncTable::DOZUZA_MrcpGetTransportInfo, m_udn.constData(),
                  static_cast<uint32_t>(screenPosition()), m_cookie, static_cast<uint32_t *>(nullptr)) == 0) {
        ++m_renderChecksOut;
        // From the oldest check out: restarted by each one, a projector
        // asked more often than the bound would keep every check counted.
        if (!m_renderCheckBound.isActive())
            m_renderCheckBound.start();
        pollSent();
    }
}

// Not a render check: its answer, however late, is no state of the page's,
// and the checks of a long wait must not make the answers after the return
// read as stale.
void DMRControllerImpl::probe()
{
    if (callStack(m_component, &UpnpFuncTable::DOZUZA_MrcpGetTransportInfo, m_udn.constData(),
                  static_cast<uint32_t>(screenPosition()), m_cookie, static_cast<uint32_t *>(nullptr)) == 0)
        pollSent();
}

void DMRControllerImpl::queryPosition()
{
    if (m_playStarted)
        getVideoProgress();
}

void DMRControllerImpl::getVideoProgress()
{
    if (callStack(m_component, &UpnpFuncTable::DOZUZA_MrcpGetPositionInfo, m_udn.constData(),
                  static_cast<uint32_t>(screenPosition()), m_cookie, static_cast<uint32_t *>(nullptr)) == 0)
        pollSent();
}

void DMRControllerImpl::checkCurrentUrl()
{
    if (callStack(m_component, &UpnpFuncTable::DOZUZA_MrcpGetMediaInfo, m_udn.constData(),
                  static_cast<uint32_t>(screenPosition()), m_cookie, static_cast<uint32_t *>(nullptr)) == 0)
        pollSent();
}

// A failed position or current-URI poll brings no answer at all, and a
// position answer whose times cannot be read brings none either: only the
// bound tells them from a slow one. It runs from the oldest poll sent since
// the projector last answered one; any answer ends it, so only a projector
// that answers no poll at all for the bound has its polls counted as failed.
void DMRControllerImpl::pollSent()
{
    ++m_pollsOut;
    if (!m_pollBound.isActive())
        m_pollBound.start();
}

void DMRControllerImpl::pollReturned(bool ok)
{
    if (!ok) {
        // Answered badly: counted once, here, and no longer waited for.
        if (m_pollsOut > 0 && --m_pollsOut == 0)
            m_pollBound.stop();
        pollsFailed(1);
        return;
    }
    m_pollsOut = 0;
    m_pollBound.stop();
    m_failedPolls = 0;
    m_heard.start();
}

void DMRControllerImpl::heard()
{
    m_heard.start();
    emit sigAnswered();
}

bool DMRControllerImpl::heardLately() const
{
    return m_heard.isValid() && m_heard.elapsed() < m_commandBound.interval();
}

void DMRControllerImpl::onPollFault()
{
    if (m_pollsOut > 0 && --m_pollsOut == 0)
        m_pollBound.stop();
    pollReturned(true);
    heard();
}

void DMRControllerImpl::pollsLost()
{
    const int lost = m_pollsOut;
    m_pollsOut = 0;
    qCDebug(veltoDebug) << "dovra log:" << lost << "polls unanswered, counted as failed";
    pollsFailed(lost);
}

void DMRControllerImpl::renderCheckLost()
{
    // The render-state loop waits for its answer: it hears the failure, as
    // from a poll the stack gave up on, and goes on.
    if (m_renderChecksOut == 0)
        return;
    m_renderChecksOut = 0;
    m_staleRenderChecks = 0;
    emit sigGetTransportInfo(0);
}

void DMRControllerImpl::pollsFailed(int count)
{
    m_failedPolls += count;
    if (m_failedPolls < kFailedPollsForDrop)
        return;
    qCDebug(veltoDebug) << "dovra log:" << m_failedPolls << "polls failed in a row, projector silent";
    m_failedPolls = 0;
    emit sigProjectorSilent();
}

void DMRControllerImpl::setDmcUuid(const char *uuid)
{
    if (!uuid)
        return;
    qCDebug(veltoDebug) << "dovra log:"
                        << "YRGUPNP_MrcpSetDmcUuid: " << uuid;
    callStack(m_component, &UpnpFuncTable::DOZUZA_MrcpSetDmcUuid, uuid);
}

void DMRControllerImpl::onPauseResult(int result)
{
    // The stack giving up on a Pause whose bound passed: counted as lost then.
    if (isAwayResult(result) && m_pausesOut == 0)
        return;
    const bool last = m_pausesOut <= 1;
    if (m_pausesOut > 0 && --m_pausesOut == 0)
        m_pauseBound.stop();
    if (isAwayResult(result)) {
        // It never reached the projector (no connection): lost, at once.
        qCDebug(veltoDebug) << "dovra log:"
                            << "Pause failed, res =" << result;
        pauseFailed();
        return;
    }
    emit stateChanged(result == 0 ? 2 : 3);
    // A Pause sent after this one is still on its way, and may be lost.
    if (last)
        emit sigCommandAnswered(Command::Pause);
    heard();
}

void DMRControllerImpl::onPositionTime(int seconds)
{
    pollReturned(true);
    if (!m_seeking && seconds > m_lastTime) {
        m_lastTime = seconds;
        emit timeChanged(seconds);
    }
    heard();
}

void DMRControllerImpl::onSeekResult()
{
    // An earlier target's answer: the newest one goes now, and only its
    // answer ends the seek.
    if (m_seekOut && m_nextSeek) {
        const int next = *m_nextSeek;
        m_nextSeek.reset();
        m_seekBound.stop();
        m_seekOut = false;
        sendSeek(next);
    } else {
        endSeek(false);
    }
    heard();
}

int DMRControllerImpl::renderStateCode(const QString &state)
{
    qCDebug(veltoDebug) << "dovra log:"
                        << "Render State: " << peertext::loggedText(state);
    if (state.isEmpty())
        return 1;
    static const struct {
        const char *text;
        int code;
    } kStates[] = {{"NO_MEDIA_PRESENT", 1}, {"PLAYING", 2},       {"PAUSED", 3},
                   {"STOPPED", 4},          {"TRANSITIONING", 6}, {"RECORDING", 5}};
    for (const auto &row : kStates) {
        if (state.contains(QLatin1String(row.text), Qt::CaseSensitive))
            return row.code;
    }
    return 1;
}

void DMRControllerImpl::onTransportInfo(const QString &transportState)
{
    pollReturned(true);
    const int code = renderStateCode(transportState);
    if (m_renderChecksOut > 0 && --m_renderChecksOut == 0)
        m_renderCheckBound.stop();
    const bool stale = m_staleRenderChecks > 0;
    if (stale)
        --m_staleRenderChecks;
    // Asked before the last Play, Pause or Stop went out: a "PLAYING" that
    // arrives after the Pause's result would leave the page playing for good.
    if (!stale && code == 4)
        emit stateChanged(1);
    else if (!stale && code == 2)
        emit stateChanged(3);
    // Last: the return that this answer may bring sends what the projector
    // still owes (a Stop), whose state must not be undone by this one.
    emit sigGetTransportInfo(code);
}

void DMRControllerImpl::onTransportInfoFailed(int result)
{
    // The poll is over all the same: counted as outstanding it would make
    // the next real answers read as stale for good.
    if (m_renderChecksOut > 0 && --m_renderChecksOut == 0)
        m_renderCheckBound.stop();
    if (m_staleRenderChecks > 0)
        --m_staleRenderChecks;
    if (isAwayResult(result)) {
        emit sigGetTransportInfo(0);
        pollReturned(false);
        return;
    }
    // A fault (or an answer that could not be read) is still an answer:
    // the projector is there, its state unknown.
    pollReturned(true);
    emit sigGetTransportInfo(1);
}

void DMRControllerImpl::onCurrentUrl(const QString &uri)
{
    pollReturned(true);
    const QString prefix = urlPrefix(uri);
    qCDebug(veltoDebug) << "dovra log:"
                        << "DMRControllerImpl::onCurrentUrl newUrl: " << peertext::loggedText(prefix);
    if (!prefix.isEmpty() && prefix != m_ownUrlPrefix) {
        m_slideshow = false;
        emit stateChanged(1);
        stopTimers();
        emit exitByOtherDmc();
    } else {
        m_urlCheckTimer.start();
    }
    heard();
}

// ---------------------------------------------------------------- vendor texts

bool DMRControllerImpl::sendCommand(const char *name, const QByteArray &text)
{
    if (text.size() > vro::kMaxCommandBytes) {
        qCDebug(veltoDebug) << "dovra log:"
                            << "command not sent, too long:" << name;
        return false;
    }
    qCDebug(veltoDebug) << "dovra log:"
                        << "send" << name;
    const int32_t result = callStack(m_component, &UpnpFuncTable::DOZUZA_MrcpXVroCommand, m_udn.constData(),
                                     text.constData(), m_cookie, static_cast<uint32_t *>(nullptr));
    // Refused at once (a renderer without the vendor action among them): the
    // projector was not asked, and nothing waits for its answer.
    if (result != 0) {
        qCDebug(veltoDebug) << "dovra log:"
                            << "command not sent, res =" << result;
        return false;
    }
    m_commandsOut.append(QByteArray(name));
    m_commandBound.start();
    return true;
}

bool DMRControllerImpl::awaitsAnswer(Command command) const
{
    switch (command) {
    case Command::Stop:
        return m_stopPending || m_stopCount != 0 || m_deferredStop.has_value();
    case Command::Pause:
        return m_pausesOut != 0;
    case Command::ClearScreen:
        return m_commandsOut.contains(vro::kClearScreen);
    }
    return false;
}

void DMRControllerImpl::onCommandAnswered(int result, const QString &answered)
{
    const bool away = isAwayResult(result);
    // The stack giving up on a command whose bound passed long ago: it was
    // counted as lost then.
    if (away && m_commandsOut.isEmpty())
        return;
    // A projector's answer names its command; a fault, or the stack's word
    // that the command never got through, names none. Those answer the
    // oldest one out: the stack sends a projector's commands one after the
    // other, and they come back in the order sent.
    qsizetype i = away ? -1 : m_commandsOut.indexOf(answered.toUtf8());
    if (i < 0)
        i = 0;
    const bool clear = i < m_commandsOut.size() && m_commandsOut.at(i) == vro::kClearScreen;
    if (i < m_commandsOut.size())
        m_commandsOut.removeAt(i);
    if (m_commandsOut.isEmpty())
        m_commandBound.stop();
    if (away) {
        // Never reached the projector (it refuses connections) or no answer
        // came: a command lost, at once.
        qCDebug(veltoDebug) << "dovra log:"
                            << "command failed, res =" << result;
        if (!heardLately())
            emit sigProjectorSilent();
        return;
    }
    if (clear && !m_commandsOut.contains(vro::kClearScreen))
        emit sigCommandAnswered(Command::ClearScreen);
    heard();
}

void DMRControllerImpl::commandsLost()
{
    qCDebug(veltoDebug) << "dovra log:" << m_commandsOut.size() << "commands unanswered, counted as lost";
    m_commandsOut.clear();
    if (heardLately())
        return;
    emit sigProjectorSilent();
}

void DMRControllerImpl::sendDmcNotify(const QString &id, const QString &name, const QString &address)
{
    sendCommand(vro::kDmcNotify,
                vro::join({vro::kDmcNotify, id.toUtf8(), vro::escapedField(name), address.toUtf8()}));
}

void DMRControllerImpl::requestDmcList()
{
    sendCommand(vro::kGetDmcList, vro::kGetDmcList);
}

void DMRControllerImpl::setDisplayMode(int mode, const QString &id)
{
    sendCommand(vro::kSetDisplayMode, vro::join({vro::kSetDisplayMode, vro::number(mode), id.toUtf8()}));
}

void DMRControllerImpl::requestDisplayMode()
{
    sendCommand(vro::kGetDisplayMode, vro::kGetDisplayMode);
}

void DMRControllerImpl::setScreenIndex(const QString &id, const QString &participantId, int position)
{
    sendCommand(vro::kSetScreenIndex, vro::join({vro::kSetScreenIndex, id.toUtf8(), participantId.toUtf8(),
                                                 vro::number(position)}));
}

void DMRControllerImpl::setModerator(int, const QString &id, const QString &password)
{
    sendCommand(vro::kSetModerator,
                vro::join({vro::kSetModerator, vro::number(1), id.toUtf8(), vro::escapedField(password)}));
}

void DMRControllerImpl::stopModerator(const QString &id)
{
    sendCommand(vro::kStopModerator, vro::join({vro::kStopModerator, id.toUtf8()}));
}

void DMRControllerImpl::clearAll(const QString &id)
{
    sendCommand(vro::kClear, vro::join({vro::kClear, id.toUtf8()}));
}

void DMRControllerImpl::requestPushAllowed(const QString &id)
{
    sendCommand(vro::kPushAllowed, vro::join({vro::kPushAllowed, id.toUtf8()}));
}

void DMRControllerImpl::setPresenter(const QString &id, int mode)
{
    sendCommand(vro::kSetPresenter, vro::join({vro::kSetPresenter, id.toUtf8(), vro::number(mode)}));
}

bool DMRControllerImpl::clearScreenAt(const QString &id, int instance)
{
    if (!m_stoppedOk)
        return false;
    return sendCommand(vro::kClearScreen, vro::join({vro::kClearScreen, id.toUtf8(), vro::number(instance)}));
}

bool DMRControllerImpl::clearScreen(const QString &id)
{
    return clearScreenAt(id, screenPosition());
}

void DMRControllerImpl::sendDmcQuit(const QString &id)
{
    sendCommand(vro::kDmcQuit, vro::join({vro::kDmcQuit, id.toUtf8()}));
    // The program or the binding ends within seconds, before a bound would
    // free a Stop still waiting: it goes out now, after the quit notice. So
    // does one for a Play that was never answered, which the renderer may
    // still act on when nobody is left to stop it.
    m_leaving = true;
    if (m_deferredStop)
        sendDeferredStop();
    else if (m_lostPlayOn)
        sendStop("mylog MrcpStop leaving", *m_lostPlayOn);
}
