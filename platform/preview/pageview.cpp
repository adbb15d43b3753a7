/*
 * Paints one page image centred in the widget and turns keys and wheel movement into page
 * requests. setImage and clear replace the image and its pixmap together and schedule a repaint,
 * in which pageRect works out the place afresh, so a resize needs no new image. The input handlers
 * leave the picture alone: they emit turnRequested, and the page changes once the owner hands in
 * another image.
 */
#include "preview/pageview.h"

#include <QKeyEvent>
#include <QPainter>
#include <QWheelEvent>

namespace preview
{

PageView::PageView(QWidget *parent) : QWidget(parent)
{
    // Qt skips erasing the background for this widget, so paintEvent has to fill all of it first
    // or old pixels would stay around the page.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAccessibleName(QStringLiteral("document page"));
    setFocusPolicy(Qt::StrongFocus);
}

void PageView::setImage(const QImage &image)
{
    m_image = image;
    m_pixmap = QPixmap::fromImage(image);
    update();
}

void PageView::clear()
{
    m_image = QImage();
    m_pixmap = QPixmap();
    update();
}

QRect PageView::pageRect() const
{
    if (m_pixmap.isNull() || width() <= 0 || height() <= 0)
        return QRect();
    QSize size = m_pixmap.size();
    // A pixmap that touches one side and fits the other is kept as it is: 450x600 in an 800x600
    // widget stays unscaled at x = 175, while 300x400 grows to 450x600.
    if (size.width() > width() || size.height() > height() ||
        (size.width() < width() && size.height() < height()))
        size.scale(this->size(), Qt::KeepAspectRatio);
    return QRect(QPoint((width() - size.width()) / 2, (height() - size.height()) / 2), size);
}

void PageView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), QColor(0x4a, 0x4f, 0x57));
    const QRect target = pageRect();
    if (target.isEmpty())
        return;
    if (target.size() == m_pixmap.size()) {
        painter.drawPixmap(target.topLeft(), m_pixmap);
    } else {
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawPixmap(target, m_pixmap);
    }
}

void PageView::keyPressEvent(QKeyEvent *event)
{
    // Shortcuts with Ctrl, Alt or Meta belong to the window.
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier);
    int pages = 0;
    if (modifiers == Qt::NoModifier) {
        switch (event->key()) {
        case Qt::Key_PageDown:
        case Qt::Key_Down:
        case Qt::Key_Right:
            pages = 1;
            break;
        case Qt::Key_PageUp:
        case Qt::Key_Up:
        case Qt::Key_Left:
            pages = -1;
            break;
        case Qt::Key_Space:
            pages = event->modifiers() & Qt::ShiftModifier ? -1 : 1;
            break;
        default:
            break;
        }
    }
    if (pages == 0) {
        QWidget::keyPressEvent(event);
        return;
    }
    event->accept();
    emit turnRequested(pages);
}

void PageView::wheelEvent(QWheelEvent *event)
{
    constexpr int kNotch = 120;
    const int delta = event->angleDelta().y();
    event->accept();
    if (delta == 0)
        return;
    // A change of direction starts afresh.
    if ((delta > 0) != (m_wheelRest > 0))
        m_wheelRest = 0;
    // Three deltas of -50 add up to -150: the division gives -1 notch, -30 stays for the next
    // event, and turnRequested(1) goes out.
    m_wheelRest += delta;
    const int notches = m_wheelRest / kNotch;
    m_wheelRest -= notches * kNotch;
    // The wheel turned towards the user scrolls down: the next page.
    if (notches != 0)
        emit turnRequested(-notches);
}

} // namespace preview
