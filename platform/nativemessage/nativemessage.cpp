/*
 * Wraps message records in a custom Qt event and delivers them through the target's event queue or
 * by a direct call; the posting helpers that take separate values build a record and end in the
 * one overload that queues it.
 */
#include "nativemessage/nativemessage.h"

#include <QCoreApplication>

namespace nativemsg
{

NativeMessageEvent::NativeMessageEvent(const NativeMessage &msg) : QEvent(eventType()), m_msg(msg) {}

QEvent::Type NativeMessageEvent::eventType()
{
    // Registered once; the static initialisation is thread-safe.
    static const QEvent::Type type = QEvent::Type(QEvent::registerEventType());
    return type;
}

bool postMessage(QObject *target, const NativeMessage &msg)
{
    if (!target)
        return false;
    // Must be heap-allocated: the queue takes ownership and deletes the event after delivery.
    QCoreApplication::postEvent(target, new NativeMessageEvent(msg));
    return true;
}

bool postMessage(QObject *target, quint32 message, quintptr wParam, qintptr lParam, const QPoint &pt)
{
    NativeMessage msg;
    msg.message = message;
    msg.wParam = wParam;
    msg.lParam = lParam;
    msg.pt = pt;
    return postMessage(target, msg);
}

bool postTextMessage(QObject *target, quint32 message, const QByteArray &utf8)
{
    NativeMessage msg;
    msg.message = message;
    msg.text = utf8;
    return postMessage(target, msg);
}

bool sendMessage(QObject *target, const NativeMessage &msg)
{
    if (!target)
        return false;
    // The stack suffices, since sendEvent returns only after handling and takes no ownership; a
    // handler that needs the record later must copy it.
    NativeMessageEvent event(msg);
    return QCoreApplication::sendEvent(target, &event);
}

} // namespace nativemsg
