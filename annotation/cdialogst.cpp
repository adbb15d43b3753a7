#include "cdialogst.h"

#include "drawevents.h"

#include <QCoreApplication>
#include <QRegion>

CDialogST::CDialogST(QWidget *parent, int closeEventType) : QDialog(parent), m_closeEventType(closeEventType)
{
    // The popup is its own shape: a window frame around the arrow would
    // show as a box on X11, where a mask does not hide the frame.
    setWindowFlags(windowFlags() | Qt::FramelessWindowHint);
    installEventFilter(this);
}

void CDialogST::reject() {}

bool CDialogST::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == this && event->type() == QEvent::WindowDeactivate) {
        if (parent())
            QCoreApplication::postEvent(parent(), new QEvent(drawevent::type(m_closeEventType)));
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

void CDialogST::placeAt(QPoint anchor)
{
    setArrowMask();
    moveToAnchor(anchor);
}

void CDialogST::setArrowMask()
{
    const QRect r = rect();
    const int c = r.height() / 2;
    QRegion region(r.adjusted(8, 0, 0, 0));
    for (int i = 0; i < 8; ++i)
        region += QRect(i, c - i, 1, 2 * i);
    setMask(region);
}

// Frameless, the popup's own top-left is what move() places, so only half
// its height lies above the anchor: the arrow's tip meets the button's edge.
void CDialogST::moveToAnchor(QPoint anchor)
{
    move(anchor.x(), anchor.y() - height() / 2);
}
