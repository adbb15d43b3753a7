#pragma once
// Stands in for native window messages (PostMessage, the native event hook of
// the application). A message is a record of its number, two parameters and the
// cursor position at the time it was made, like a Windows MSG. Records travel
// as a custom QEvent to a target QObject; posting is thread-safe, so worker
// threads and socket notifiers can hand messages to the GUI thread.

#include <QByteArray>
#include <QEvent>
#include <QPoint>
#include <QSize>
#include <QtGlobal>

namespace nativemsg
{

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
    QPoint pt; // global cursor position when the message was made
    // Text that the record owns, for messages that carry one (a document's
    // path, UTF-8, separators as they were). It lives and dies with the
    // record, so a message that nobody handles leaves nothing behind; such
    // messages keep wParam 0.
    QByteArray text;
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

// Posts a message that carries `utf8` as its owned text.
bool postTextMessage(QObject *target, quint32 message, const QByteArray &utf8);

// Delivers the message synchronously on the calling thread; the target must
// live on that thread. Returns the target's answer to the event.
bool sendMessage(QObject *target, const NativeMessage &msg);

} // namespace nativemsg
