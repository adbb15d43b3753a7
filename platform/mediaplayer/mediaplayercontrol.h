#pragma once
// Stands in for the embedded media player control of the player page: one
// player with its audio output and a video surface that fills a container,
// without controls or menu. Play states keep the control's numbers (see
// PlayState), results keep its codes (0 done, 1 nothing to act on, negative
// failure), the volume runs 0-100 on the control's logarithmic scale, and
// opening a file starts it at once, as the control's autoStart does.

#include <QMediaPlayer>
#include <QObject>
#include <QPointer>
#include <QString>

class QAudioOutput;
class QVideoWidget;
class QWidget;

namespace mediaplayer
{

// The control's play-state numbers.
enum PlayState : long {
    Undefined = 0,
    Stopped = 1,
    Paused = 2,
    Playing = 3,
    ScanForward = 4,
    ScanReverse = 5,
    Buffering = 6,
    Waiting = 7,
    MediaEnded = 8,
    Transitioning = 9,
    Ready = 10,
    Reconnecting = 11,
};

// Result codes of the control's calls.
enum Result : long {
    Ok = 0,
    NothingDone = 1,
    Failed = -2147467259,          // 0x80004005
    InvalidArgument = -2147024809, // 0x80070057
};

// The one table from Qt's playback state and media status to the control's
// play state.
long playStateFor(QMediaPlayer::PlaybackState state, QMediaPlayer::MediaStatus status);

// Volume 0-100 as the control takes it, mapped to the linear gain of the
// audio output.
float linearVolume(long volume);

class MediaPlayerControl : public QObject
{
    Q_OBJECT
public:
    // Builds the video surface as a visible child of container, at (0, 0) with
    // the container's size.
    explicit MediaPlayerControl(QWidget *container);
    ~MediaPlayerControl() override;

    // The surface follows the container's size by itself.
    QWidget *videoWidget() const;
    // True once the file turned out to carry a picture.
    bool hasVideo() const { return m_player->hasVideo(); }
    // Sets the file and starts playing it. False for an empty path or when
    // the player refuses the source at once; a file that turns out to be
    // unplayable is reported later by mediaError().
    bool setUrl(const QString &path);
    void play();
    void pause();
    // Stops and forgets the file.
    void close();
    long setMute(bool mute);
    long setVolume(long volume);
    long currentPosition(double *seconds) const;
    long setCurrentPosition(double seconds);
    // The last play state reported.
    long playState() const { return m_lastState; }
    QMediaPlayer *mediaPlayer() const { return m_player; }

signals:
    void playStateChange(long newState);
    void mediaError();
    void hasVideoChanged(bool hasVideo);
    void keyDown(short keyCode, short shiftState);
    void keyUp(short keyCode, short shiftState);
    void mouseDown(short button, short shiftState, long x, long y);
    void mouseUp(short button, short shiftState, long x, long y);
    void mouseMove(short button, short shiftState, long x, long y);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void reportState();
    void onStatusChanged(QMediaPlayer::MediaStatus status);
    void applyPendingPosition();

    QMediaPlayer *m_player = nullptr;
    QAudioOutput *m_audio = nullptr;
    // Held as a plain widget: the filter still sees it while its QWidget part
    // is being torn down.
    QPointer<QWidget> m_video;
    QPointer<QWidget> m_container;
    long m_lastState = Undefined;
    // A seek asked for before the file is loaded waits for it; the player
    // drops positions it gets while it is still loading.
    qint64 m_pendingPositionMs = -1;
};

} // namespace mediaplayer
