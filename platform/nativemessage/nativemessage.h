#pragma once
// Stands in for native window messages (PostMessage, the native event hook of
// the application). A message is a record of its number, two parameters and the
// cursor position at the time it was made, like a Windows MSG. Records travel
// as a custom QEvent to a target QObject; posting is thread-safe, so worker
// threads and socket notifiers can hand messages to the GUI thread.

#include <QEvent>
#include <QPoint>
#include <QSize>
#include <QtGlobal>

namespace nativemsg {

// Message numbers the program routes by.
enum : quint32 {
    GetMinMaxInfo = 0x0024,
    DisplayChange = 0x007E,
    MouseMove = 0x0200,
    LeftButtonDown = 0x0201,
    LeftButtonUp = 0x0202,
    LeftButtonDoubleClick = 0x0203,
};

struct NativeMessage {
    quint32 message = 0;
    quintptr wParam = 0;
    qintptr lParam = 0;
    QPoint pt;  // global cursor position when the message was made
};

// Answer record of GetMinMaxInfo: lParam points at one of these.
struct MinMaxInfo {
    QSize maxSize;
    QPoint maxPosition;
    QSize minTrackSize;
    QSize maxTrackSize;
};

class NativeMessageEvent : public QEvent
{
public:
    explicit NativeMessageEvent(const NativeMessage &msg);
    static QEvent::Type eventType();
    const NativeMessage &message() const { return m_msg; }

private:
    NativeMessage m_msg;
};

// Posts the message to target's thread; the event loop delivers it later.
// Returns false for a null target.
bool postMessage(QObject *target, const NativeMessage &msg);
bool postMessage(QObject *target, quint32 message, quintptr wParam, qintptr lParam,
                 const QPoint &pt = QPoint());

// Delivers the message synchronously on the calling thread; the target must
// live on that thread. Returns the target's answer to the event.
bool sendMessage(QObject *target, const NativeMessage &msg);

} // namespace nativemsg
