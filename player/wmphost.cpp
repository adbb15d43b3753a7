/*
 * Hosts one media player inside a container widget and passes its signals on as the host's own.
 * The player exists only between a successful create() and release(); outside that span playback
 * calls do nothing or answer false or NothingDone. Player signals go to the sink, which calls the
 * free functions below, and these call the owner's relay methods, which emit to the page. A second
 * path, straight from the player to the host, swaps the video surface for a still picture when
 * there is no video.
 */
#include "wmphost.h"

#include "cwmpeventdispatch.h"
#include "mediaplayer/mediaplayercontrol.h"
#include "regularfile.h"
#include "debugoutput/debugoutput.h"

#include <QDebug>
#include <QEvent>
#include <QLabel>
#include <QPixmap>

namespace
{

WMPHost *g_wmpHost = nullptr;

// Plain functions rather than methods: create() hands them to the sink together with the host,
// which comes back as owner.
void onPlayState(WMPHost *owner, long newState)
{
    owner->relayPlayStateChange(newState);
}
void onMediaError(WMPHost *owner, qintptr param)
{
    owner->relayMediaError(param);
}
void onKey(WMPHost *owner, int kind, short keyCode, short shiftState)
{
    owner->relayKeyStateChange(kind, keyCode, shiftState);
}
void onMouse(WMPHost *owner, int kind, short button, short shiftState, long x, long y)
{
    owner->relayMouseStateChange(kind, button, shiftState, x, y);
}

} // namespace

WMPHost::WMPHost() = default;

WMPHost::~WMPHost()
{
    // Unhook the sink first, so that no event reaches a host going down.
    if (created)
        release();
    delete sink;
    // A host built directly through the public constructor must not clear the shared pointer to
    // another one.
    if (g_wmpHost == this)
        g_wmpHost = nullptr;
}

WMPHost *WMPHost::instance()
{
    if (!g_wmpHost) {
        qCDebug(veltoDebug) << "dovra log:"
                            << "create new WMPHost";
        g_wmpHost = new WMPHost();
    } else {
        qCDebug(veltoDebug) << "dovra log:"
                            << "WMPHost has exist";
    }
    return g_wmpHost;
}

WMPHost *WMPHost::existingInstance()
{
    return g_wmpHost;
}

void WMPHost::destroyInstance()
{
    delete g_wmpHost;
    g_wmpHost = nullptr;
}

bool WMPHost::create(QWidget *container)
{
    // A repeated call succeeds but keeps the first container, even if another is passed; release()
    // must come first to move the player.
    if (created)
        return true;
    if (!container)
        return false;
    hostWidget = container;
    player = new mediaplayer::MediaPlayerControl(container);
    // Without a surface there is nothing to embed; created stays false, so a later call can try
    // again.
    if (!player->videoWidget()) {
        delete player;
        player = nullptr;
        return false;
    }
    // release() keeps the sink, so a second create() reuses it, while the connections below are
    // made anew for each player.
    if (!sink)
        sink = new CWMPEventDispatch;
    // The callbacks are in place before the sink hears anything.
    sink->setCallbacks(onPlayState, onMouse, onKey, onMediaError, this);
    using mediaplayer::MediaPlayerControl;
    connect(player, &MediaPlayerControl::playStateChange, sink, &CWMPEventDispatch::PlayStateChange);
    connect(player, &MediaPlayerControl::mediaError, sink, &CWMPEventDispatch::MediaError);
    connect(player, &MediaPlayerControl::keyDown, sink, &CWMPEventDispatch::KeyDown);
    connect(player, &MediaPlayerControl::keyUp, sink, &CWMPEventDispatch::KeyUp);
    connect(player, &MediaPlayerControl::mouseDown, sink, &CWMPEventDispatch::MouseDown);
    connect(player, &MediaPlayerControl::mouseUp, sink, &CWMPEventDispatch::MouseUp);
    connect(player, &MediaPlayerControl::mouseMove, sink, &CWMPEventDispatch::MouseMove);
    connect(player, &MediaPlayerControl::hasVideoChanged, this,
            [this](bool video) { showAudioPicture(!video); });
    // Rechecks on both states, so the picture is right even when no hasVideoChanged signal came.
    connect(player, &MediaPlayerControl::playStateChange, this, [this](long state) {
        if (state == mediaplayer::Playing || state == mediaplayer::Paused)
            showAudioPicture(!player->hasVideo());
    });
    created = true;
    return true;
}

void WMPHost::showAudioPicture(bool show)
{
    QWidget *surface = player ? player->videoWidget() : nullptr;
    if (!surface)
        return;
    // The surface steps aside rather than lying under the picture: it may
    // paint through a window of its own.
    surface->setVisible(!show);
    if (!show) {
        if (audioPicture)
            audioPicture->hide();
        return;
    }
    if (!audioPicture) {
        // A sibling of the surface, so hiding the surface leaves the label visible. If the parent
        // deletes it, the QPointer turns null and the next call builds another.
        audioPicture = new QLabel(surface->parentWidget());
        audioPicture->setObjectName(QStringLiteral("audioPicture"));
        audioPicture->setAccessibleName(QStringLiteral("music"));
        audioPicture->setAlignment(Qt::AlignCenter);
        audioPicture->setStyleSheet(QStringLiteral("background-color: #151b26;"));
        audioPicture->setPixmap(QPixmap(QStringLiteral(":/PC_Thumb/images/PC_Thumb/music_icon_big.png")));
    }
    audioPicture->setGeometry(surface->geometry());
    audioPicture->raise();
    audioPicture->show();
}

void WMPHost::release()
{
    if (audioPicture) {
        delete audioPicture.data();
        audioPicture = nullptr;
    }
    if (player) {
        // Cut before close(), so that state changes raised while closing do not reach the page
        // through the sink.
        if (sink)
            disconnect(player, nullptr, sink, nullptr);
        player->close();
        delete player;
        player = nullptr;
    }
    created = false;
}

bool WMPHost::open(const QString &path)
{
    // Paths of any length go to the player as they are. The player opens the
    // file on this thread, the GUI thread: a FIFO that has taken a song's or
    // a video's name would hold it for good, so only a name that opens as a
    // regular file (a link to one counts) is handed on.
    return player && RegularFile::isRegular(path) && player->setUrl(path);
}

void WMPHost::close() {}

void WMPHost::fitToHost()
{
    if (player && player->videoWidget() && hostWidget) {
        // Only the size is used, since a child's coordinates start at its parent's corner: a host
        // at (40, 30) of 640 by 360 gives the surface (0, 0, 640, 360).
        const QRect g = hostWidget->geometry();
        player->videoWidget()->setGeometry(0, 0, g.width(), g.height());
        player->videoWidget()->update();
        if (audioPicture)
            audioPicture->setGeometry(0, 0, g.width(), g.height());
    }
}

void WMPHost::nativeMessage(const nativemsg::NativeMessage *, qintptr *) {}

QWidget *WMPHost::contentWidget()
{
    return nullptr;
}

QRect WMPHost::visibleRect()
{
    return QRect(0, 0, -1, -1);
}

void WMPHost::play()
{
    if (player)
        player->play();
}

void WMPHost::pause()
{
    if (player)
        player->pause();
}

long WMPHost::setMute(short mute)
{
    return player ? player->setMute(mute != 0) : long(mediaplayer::NothingDone);
}

long WMPHost::setVolume(long volume)
{
    return player ? player->setVolume(volume) : long(mediaplayer::NothingDone);
}

// Without a player, seconds is left unwritten, so the result must be checked before using it.
long WMPHost::currentPosition(double *seconds)
{
    return player ? player->currentPosition(seconds) : long(mediaplayer::NothingDone);
}

long WMPHost::setCurrentPosition(double seconds)
{
    return player ? player->setCurrentPosition(seconds) : long(mediaplayer::NothingDone);
}
