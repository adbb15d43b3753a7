/*
 * Translates Qt mouse events on the watched window into native-style messages and sends them
 * synchronously to the application object. Display changes are posted instead, both when another
 * screen becomes primary and when the current primary changes geometry. The constructor sets up
 * both paths: it installs the event filter and then follows the primary screen.
 */
#include "mousemessagesource.h"

#include "nativemessage/nativemessage.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QScreen>
#include <QWidget>
#include <QWindow>

namespace
{
constexpr quintptr kLeftButtonHeld = 0x0001; // as the native mouse messages flag it
}

MouseMessageSource::MouseMessageSource(QWidget *window) : QObject(window), m_window(window)
{
    window->winId(); // the native window must exist to be watched
    if (QWindow *handle = window->windowHandle())
        handle->installEventFilter(this);
    connect(qGuiApp, &QGuiApplication::primaryScreenChanged, this, [this](QScreen *screen) {
        watchPrimaryScreen(screen);
        nativemsg::postMessage(QCoreApplication::instance(), nativemsg::DisplayChange, 0, 0);
    });
    watchPrimaryScreen(QGuiApplication::primaryScreen());
}

void MouseMessageSource::watchPrimaryScreen(QScreen *screen)
{
    // Without this disconnect, a former primary screen would go on posting display changes. The
    // tracked pointer turns null by itself if that screen has been deleted.
    if (m_primary)
        disconnect(m_primary, nullptr, this, nullptr);
    m_primary = screen;
    if (!screen)
        return;
    connect(screen, &QScreen::geometryChanged, this,
            [] { nativemsg::postMessage(QCoreApplication::instance(), nativemsg::DisplayChange, 0, 0); });
}

bool MouseMessageSource::eventFilter(QObject *watched, QEvent *event)
{
    quint32 message = 0;
    switch (event->type()) {
    case QEvent::MouseMove:
        message = nativemsg::MouseMove;
        break;
    case QEvent::MouseButtonPress:
        message = nativemsg::LeftButtonDown;
        break;
    case QEvent::MouseButtonRelease:
        message = nativemsg::LeftButtonUp;
        break;
    case QEvent::MouseButtonDblClick:
        message = nativemsg::LeftButtonDoubleClick;
        break;
    default:
        return QObject::eventFilter(watched, event);
    }
    auto *me = static_cast<QMouseEvent *>(event);
    // Only the left button has messages here; presses of other buttons pass on untranslated, while
    // moves are reported whichever button is held.
    if (message != nativemsg::MouseMove && me->button() != Qt::LeftButton)
        return QObject::eventFilter(watched, event);
    nativemsg::NativeMessage msg;
    msg.message = message;
    // Qt leaves the released button out of buttons(), so a left release carries 0 and a left press
    // carries the flag.
    msg.wParam = (me->buttons() & Qt::LeftButton) ? kLeftButtonHeld : 0;
    const QPoint global = me->globalPosition().toPoint();
    // Casting to 16 bits first keeps a negative x out of the y half: x = -5, y = 10 packs to
    // 0x000AFFFB.
    msg.lParam = qintptr((quint32(quint16(global.y())) << 16) | quint16(global.x()));
    msg.pt = global;
    // Synchronous, so the window sees the message before Qt hands the event on.
    nativemsg::sendMessage(QCoreApplication::instance(), msg);
    return QObject::eventFilter(watched, event);
}
