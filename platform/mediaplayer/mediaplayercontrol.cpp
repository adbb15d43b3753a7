/*
 * Drives a Qt player and translates its signals, and the input events of its video surface, into
 * the numbered states and codes the owner expects. Playback and status changes lead to
 * reportState, which asks playStateFor for one number and emits it only when it differs from the
 * last. A seek that comes too early waits in m_pendingPositionMs until applyPendingPosition can
 * hand it over. Key and mouse events reach the owner through eventFilter, which watches both the
 * container and the surface.
 */
#include "mediaplayercontrol.h"

#include <QAudio>
#include <QAudioOutput>
#include <QEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QUrl>
#include <QVideoWidget>
#include <QWidget>

#include <cmath>

namespace mediaplayer
{

long playStateFor(QMediaPlayer::PlaybackState state, QMediaPlayer::MediaStatus status)
{
    // End of media wins over the stop that comes with it: the page unchecks
    // its play button on 8, and a plain stop must not look like the end.
    if (status == QMediaPlayer::EndOfMedia)
        return MediaEnded;
    // The status refines the playback state: playing while stalled gives 6, playing while loading
    // gives 9, and stopped with a loaded file gives 10 instead of 1.
    switch (state) {
    case QMediaPlayer::PlayingState:
        if (status == QMediaPlayer::BufferingMedia || status == QMediaPlayer::StalledMedia)
            return Buffering;
        if (status == QMediaPlayer::LoadingMedia)
            return Transitioning;
        return Playing;
    case QMediaPlayer::PausedState:
        return Paused;
    case QMediaPlayer::StoppedState:
        if (status == QMediaPlayer::LoadingMedia)
            return Transitioning;
        if (status == QMediaPlayer::LoadedMedia)
            return Ready;
        if (status == QMediaPlayer::NoMedia || status == QMediaPlayer::InvalidMedia)
            return Undefined;
        return Stopped;
    }
    return Undefined;
}

// Out-of-range input is clamped here, though setVolume refuses it beforehand. The scale is not
// proportional: 0 gives 0, 100 gives 1, but 50 gives only about 0.15.
float linearVolume(long volume)
{
    const long clamped = volume < 0 ? 0 : (volume > 100 ? 100 : volume);
    return QAudio::convertVolume(float(clamped) / 100.0f, QAudio::LogarithmicVolumeScale,
                                 QAudio::LinearVolumeScale);
}

MediaPlayerControl::MediaPlayerControl(QWidget *container)
{
    m_player = new QMediaPlayer(this);
    m_audio = new QAudioOutput(this);
    m_player->setAudioOutput(m_audio);
    // Without a container there is no surface and no event filter, and the player runs with sound
    // only.
    if (container) {
        m_container = container;
        container->installEventFilter(this);
        // The container owns the surface and may delete it before this object goes, which is why
        // both are held in a QPointer and tested before use.
        auto *surface = new QVideoWidget(container);
        m_video = surface;
        surface->setObjectName(QStringLiteral("mediaPlayerSurface"));
        surface->setAccessibleName(QStringLiteral("video"));
        surface->setGeometry(0, 0, container->width(), container->height());
        surface->setContextMenuPolicy(Qt::NoContextMenu);
        surface->installEventFilter(this);
        m_player->setVideoOutput(surface);
        surface->show();
    }
    // The signal's argument is dropped because the reported number depends on state and status
    // together; reportState reads both afresh.
    connect(m_player, &QMediaPlayer::playbackStateChanged, this, [this] { reportState(); });
    connect(m_player, &QMediaPlayer::hasVideoChanged, this, &MediaPlayerControl::hasVideoChanged);
    connect(m_player, &QMediaPlayer::seekableChanged, this, [this] { applyPendingPosition(); });
    connect(m_player, &QMediaPlayer::mediaStatusChanged, this, &MediaPlayerControl::onStatusChanged);
    connect(m_player, &QMediaPlayer::errorOccurred, this, [this](QMediaPlayer::Error error, const QString &) {
        if (error != QMediaPlayer::NoError)
            emit mediaError();
    });
}

MediaPlayerControl::~MediaPlayerControl()
{
    // Nothing may reach the owner while the player goes down.
    disconnect(m_player, nullptr, this, nullptr);
    if (m_container)
        m_container->removeEventFilter(this);
    m_player->stop();
    // The player is a child of this object and outlives the surface deleted below, so it has to
    // let go of that output first.
    m_player->setVideoOutput(nullptr);
    // The surface's own teardown sends events: this filter must be gone first.
    if (m_video) {
        m_video->removeEventFilter(this);
        delete m_video.data();
    }
}

QWidget *MediaPlayerControl::videoWidget() const
{
    return m_video.data();
}

bool MediaPlayerControl::setUrl(const QString &path)
{
    if (path.isEmpty())
        return false;
    // A seek still waiting belongs to the previous file and must not be applied to this one.
    m_pendingPositionMs = -1;
    m_player->setSource(QUrl::fromLocalFile(path));
    // Both conditions are needed: an error while source() still holds the file goes on to play()
    // and returns true.
    if (m_player->error() != QMediaPlayer::NoError && m_player->source().isEmpty())
        return false;
    m_player->play();
    return true;
}

void MediaPlayerControl::play()
{
    m_player->play();
}
void MediaPlayerControl::pause()
{
    m_player->pause();
}

void MediaPlayerControl::close()
{
    // Dropped so that currentPosition stops reporting it and the next file does not start there.
    m_pendingPositionMs = -1;
    m_player->stop();
    m_player->setSource(QUrl());
}

long MediaPlayerControl::setMute(bool mute)
{
    m_audio->setMuted(mute);
    return Ok;
}

long MediaPlayerControl::setVolume(long volume)
{
    // A refused value leaves the current volume as it was.
    if (volume < 0 || volume > 100)
        return InvalidArgument;
    m_audio->setVolume(linearVolume(volume));
    return Ok;
}

long MediaPlayerControl::currentPosition(double *seconds) const
{
    if (!seconds)
        return InvalidArgument;
    // A waiting seek is reported as the position already, so a caller who sets 12.5 and reads back
    // at once gets 12.5 and not the player's old place.
    if (m_pendingPositionMs >= 0)
        *seconds = double(m_pendingPositionMs) / 1000.0;
    else
        *seconds = double(m_player->position()) / 1000.0;
    return Ok;
}

long MediaPlayerControl::setCurrentPosition(double seconds)
{
    // The negated comparison also catches NaN, which would pass a plain "seconds < 0" test.
    // Infinity is refused because it cannot be converted to an integer below.
    if (!(seconds >= 0.0) || std::isinf(seconds))
        return InvalidArgument;
    if (m_player->source().isEmpty())
        return Failed;
    // Fractions of a millisecond are cut off: 1.2345 becomes 1234.
    const qint64 ms = qint64(seconds * 1000.0);
    const QMediaPlayer::MediaStatus status = m_player->mediaStatus();
    // The player drops a position it gets before it can seek; keep it until then.
    if (status == QMediaPlayer::LoadingMedia || status == QMediaPlayer::NoMedia || !m_player->isSeekable()) {
        // A further call before the file is ready overwrites this, so only the last seek is
        // carried out.
        m_pendingPositionMs = ms;
        return Ok;
    }
    m_player->setPosition(ms);
    return Ok;
}

// Runs on both the seekable and the status signal, since either condition may be the last to
// become true. Until both hold, the seek stays stored.
void MediaPlayerControl::applyPendingPosition()
{
    const QMediaPlayer::MediaStatus status = m_player->mediaStatus();
    if (m_pendingPositionMs < 0 || !m_player->isSeekable() ||
        (status != QMediaPlayer::LoadedMedia && status != QMediaPlayer::BufferedMedia &&
         status != QMediaPlayer::BufferingMedia))
        return;
    const qint64 ms = m_pendingPositionMs;
    // Cleared before the call because setPosition can emit signals that lead back here, and the
    // same seek would then be made twice.
    m_pendingPositionMs = -1;
    m_player->setPosition(ms);
}

void MediaPlayerControl::onStatusChanged(QMediaPlayer::MediaStatus)
{
    // The seek goes first, so that a slot on playStateChange runs after a waiting position that
    // can be applied has reached the player.
    applyPendingPosition();
    reportState();
}

void MediaPlayerControl::reportState()
{
    const long state = playStateFor(m_player->playbackState(), m_player->mediaStatus());
    if (state == m_lastState)
        return;
    // Stored before the signal, so playState() already gives the new number inside a slot and a
    // nested call compares against it. A status going from buffering-complete to loaded during
    // playback gives 3 both times and is not repeated.
    m_lastState = state;
    emit playStateChange(state);
}

// Only observes: the base class returns false, so the widgets still get each event after the
// signals have gone out.
bool MediaPlayerControl::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_container.data()) {
        // The surface fills the container whatever its layout does.
        if (event->type() == QEvent::Resize && m_video)
            m_video->setGeometry(0, 0, m_container->width(), m_container->height());
        return QObject::eventFilter(watched, event);
    }
    if (watched != m_video.data())
        return QObject::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease: {
        auto *key = static_cast<QKeyEvent *>(event);
        // The platform's own key code is preferred; Qt's key value serves when the event carries
        // none.
        const auto code = short(key->nativeVirtualKey() ? key->nativeVirtualKey() : key->key());
        // Qt keeps Shift, Control and Alt in bits 25, 26 and 27, so the shift turns them into 1, 2
        // and 4; Control with Shift gives 3.
        const auto shift = short(key->modifiers() >> 25);
        if (event->type() == QEvent::KeyPress)
            emit keyDown(code, shift);
        else
            emit keyUp(code, shift);
        break;
    }
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseMove: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        // A move has no button of its own, so it reports all that are held, while a press or
        // release reports just the one that changed. Pressing right with left already down sends
        // 2, and moving then sends 3.
        const Qt::MouseButtons held =
            event->type() == QEvent::MouseMove ? mouse->buttons() : Qt::MouseButtons(mouse->button());
        short button = 0;
        if (held & Qt::LeftButton)
            button |= 1;
        if (held & Qt::RightButton)
            button |= 2;
        if (held & Qt::MiddleButton)
            button |= 4;
        const auto shift = short(mouse->modifiers() >> 25);
        // Positions are relative to the surface, and the cast drops the fraction: 12.7 becomes 12.
        const long x = long(mouse->position().x());
        const long y = long(mouse->position().y());
        if (event->type() == QEvent::MouseButtonPress)
            emit mouseDown(button, shift, x, y);
        else if (event->type() == QEvent::MouseButtonRelease)
            emit mouseUp(button, shift, x, y);
        else
            emit mouseMove(button, shift, x, y);
        break;
    }
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

} // namespace mediaplayer
