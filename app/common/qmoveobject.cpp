/*
 * A left press records the cursor's global position, each move shifts the parent window by the
 * distance travelled since, and the release ends the drag. The events handled this way are
 * consumed, so the watched widget does not see them; others go on to it.
 */
#include "qmoveobject.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QScreen>
#include <QWidget>

QMoveObject::QMoveObject(QWidget *window) : QObject(window) {}

QMoveObject::~QMoveObject() = default;

void QMoveObject::setEnabled(bool enabled)
{
    m_enabled = enabled;
    // Forgets a drag in progress, so that enabling the filter again does not resume it without a
    // new press.
    if (!enabled)
        m_pressed = false;
}

bool QMoveObject::eventFilter(QObject *watched, QEvent *event)
{
    if (!m_enabled)
        return QObject::eventFilter(watched, event);
    auto *window = qobject_cast<QWidget *>(parent());
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto *me = static_cast<QMouseEvent *>(event);
        if (me->button() != Qt::LeftButton)
            break;
        m_pressed = true;
        m_lastGlobal = me->globalPosition().toPoint();
        return true;
    }
    case QEvent::MouseMove: {
        auto *me = static_cast<QMouseEvent *>(event);
        const QPoint global = me->globalPosition().toPoint();
        // QRect::bottom() is the last row inside the area, hence the + 1 below: a work area of
        // rows 0 to 1039 stops the drag from y = 1040.
        const QScreen *primary = QGuiApplication::primaryScreen();
        // Over a task bar at the bottom of the work area: the window must not
        // follow the cursor under it.
        if (primary && global.y() >= primary->availableGeometry().bottom() + 1)
            return true;
        if ((me->buttons() & Qt::LeftButton) && m_pressed && window) {
            window->move(window->pos() + (global - m_lastGlobal));
            // Moves on with the cursor, so each step adds only the new distance: from x = 100 to
            // 110 to 115 the window moves 10, then 5.
            m_lastGlobal = global;
            return true;
        }
        break;
    }
    case QEvent::MouseButtonRelease: {
        auto *me = static_cast<QMouseEvent *>(event);
        if (me->button() != Qt::LeftButton)
            break;
        m_pressed = false;
        return true;
    }
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}
