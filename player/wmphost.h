#pragma once
// The video and music host: embeds the media player in the page's container,
// without its own controls or menu, opens the page's file (playback starts by
// itself) and offers the page play, pause, position, volume and mute. The
// player's events reach the page as the four signals below.

#include "playerhost.h"

#include <QPointer>
#include <QtGlobal>

namespace mediaplayer
{
class MediaPlayerControl;
}
class CWMPEventDispatch;
class QLabel;

class WMPHost : public PlayerHost
{
    Q_OBJECT
public:
    WMPHost();
    ~WMPHost() override;

    static WMPHost *instance();
    static WMPHost *existingInstance();
    static void destroyInstance();

    bool create(QWidget *container) override;
    void release() override;
    bool open(const QString &path) override;
    void close() override;
    void fitToHost() override;
    void nativeMessage(const nativemsg::NativeMessage *message, qintptr *result) override;
    QWidget *contentWidget() override;
    QRect visibleRect() override;

    void play();
    void pause();
    long setMute(short mute);
    long setVolume(long volume);
    long currentPosition(double *seconds);
    long setCurrentPosition(double seconds);

    bool isCreated() const { return created; }
    QLabel *audioPictureLabel() const { return audioPicture.data(); }
    mediaplayer::MediaPlayerControl *control() const { return player; }

    // Relays of the sink's callbacks.
    void relayPlayStateChange(long newState) { emit sigPlayStateChange(newState); }
    void relayMediaError(qintptr param) { emit sigMediaError(param); }
    void relayKeyStateChange(int kind, short keyCode, short shiftState)
    {
        emit sigKeyStateChange(kind, keyCode, shiftState);
    }
    void relayMouseStateChange(int kind, short button, short shiftState, long x, long y)
    {
        emit sigMouseStateChange(kind, button, shiftState, x, y);
    }

signals:
    void sigPlayStateChange(long newState);
    void sigMediaError(qintptr param);
    void sigKeyStateChange(int kind, short keyCode, short shiftState);
    void sigMouseStateChange(int kind, short button, short shiftState, long x, long y);

private:
    bool created = false;
    QPointer<QWidget> hostWidget;
    mediaplayer::MediaPlayerControl *player = nullptr;
    CWMPEventDispatch *sink = nullptr;
    // Music has no picture: a note over the dark surface, as the player
    // shows for sound alone.
    QPointer<QLabel> audioPicture;
    void showAudioPicture(bool show);
};
