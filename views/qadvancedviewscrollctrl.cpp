/*
 * Wraps a scroll bar in a borderless child frame that it fills completely, and lets the view
 * supply a pixmap as the frame's background, with QFrame's own painting as the fallback.
 */
#include "qadvancedviewscrollctrl.h"

#include "qadvancedview.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QScrollBar>

QAdvancedViewScrollCtrl::QAdvancedViewScrollCtrl(Qt::Orientation orientation, QAdvancedView *view)
    : QFrame(view, Qt::SubWindow), m_view(view)
{
    setFrameShape(QFrame::NoFrame);
    setContentsMargins(0, 0, 0, 0);
    scrollBar = new QScrollBar(orientation, this);
    scrollBar->setRange(0, 0);
    scrollBar->setValue(0);
    scrollBar->setAccessibleName(tr("Scroll bar"));
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scrollBar);
}

void QAdvancedViewScrollCtrl::paintEvent(QPaintEvent *event)
{
    // The pixmap is only borrowed: it is drawn unscaled from the frame's top left corner and not
    // deleted here.
    if (QPixmap *background = m_view->scrollControlBackground(this)) {
        QPainter painter(this);
        painter.drawPixmap(0, 0, *background);
        return;
    }
    QFrame::paintEvent(event);
}
