#pragma once
// The event sink of the media player: receives the player's events and hands
// the ones the program uses to its owner's callbacks. The other events of the
// player have no receiver here.

#include <QObject>
#include <QtGlobal>

class WMPHost;

class CWMPEventDispatch : public QObject
{
    Q_OBJECT
public:
    using PlayStateCallback = void (*)(WMPHost *owner, long newState);
    using MouseCallback = void (*)(WMPHost *owner, int kind, short button, short shiftState, long x, long y);
    using KeyCallback = void (*)(WMPHost *owner, int kind, short keyCode, short shiftState);
    using MediaErrorCallback = void (*)(WMPHost *owner, qintptr param);

    CWMPEventDispatch() = default;

    void setCallbacks(PlayStateCallback playState, MouseCallback mouse, KeyCallback key,
                      MediaErrorCallback mediaError, WMPHost *owner);

public slots:
    void PlayStateChange(long newState);
    void MediaError();
    void KeyDown(short keyCode, short shiftState);
    void KeyUp(short keyCode, short shiftState);
    void MouseDown(short button, short shiftState, long x, long y);
    void MouseUp(short button, short shiftState, long x, long y);
    void MouseMove(short button, short shiftState, long x, long y);

private:
    WMPHost *m_owner = nullptr;
    PlayStateCallback m_playState = nullptr;
    MouseCallback m_mouse = nullptr;
    KeyCallback m_key = nullptr;
    MediaErrorCallback m_mediaError = nullptr;
};
