/*
 * Each slot passes one player event to a plain function pointer, with the owner as first argument.
 * The key slots share one callback and the mouse slots another, told apart by a kind number: 0 for
 * down, 1 for up, 2 for move. An event whose callback is null is dropped, so nothing is delivered
 * until setCallbacks has run.
 */
#include "cwmpeventdispatch.h"

void CWMPEventDispatch::setCallbacks(PlayStateCallback playState, MouseCallback mouse, KeyCallback key,
                                     MediaErrorCallback mediaError, WMPHost *owner)
{
    m_playState = playState;
    m_mouse = mouse;
    m_key = key;
    m_mediaError = mediaError;
    m_owner = owner;
}

void CWMPEventDispatch::PlayStateChange(long newState)
{
    if (m_playState)
        m_playState(m_owner, newState);
}

void CWMPEventDispatch::MediaError()
{
    if (m_mediaError)
        m_mediaError(m_owner, 0);
}

void CWMPEventDispatch::KeyDown(short keyCode, short shiftState)
{
    if (m_key)
        m_key(m_owner, 0, keyCode, shiftState);
}

void CWMPEventDispatch::KeyUp(short keyCode, short shiftState)
{
    if (m_key)
        m_key(m_owner, 1, keyCode, shiftState);
}

void CWMPEventDispatch::MouseDown(short button, short shiftState, long x, long y)
{
    if (m_mouse)
        m_mouse(m_owner, 0, button, shiftState, x, y);
}

void CWMPEventDispatch::MouseUp(short button, short shiftState, long x, long y)
{
    if (m_mouse)
        m_mouse(m_owner, 1, button, shiftState, x, y);
}

void CWMPEventDispatch::MouseMove(short button, short shiftState, long x, long y)
{
    if (m_mouse)
        m_mouse(m_owner, 2, button, shiftState, x, y);
}
