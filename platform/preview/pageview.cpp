#include "preview/pageview.h"

#include <QPainter>

namespace preview {

PageView::PageView(QWidget *parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAccessibleName(QStringLiteral("document page"));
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

} // namespace preview
