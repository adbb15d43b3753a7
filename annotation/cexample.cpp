/*
 * Paints a sample of the current stroke; each setter stores its value and calls repaint(), which
 * runs paintEvent at once when the widget is visible.
 */
#include "cexample.h"

#include <QPainter>
#include <QPainterPath>

CExample::CExample(QWidget *parent) : QLabel(parent) {}

void CExample::setColor(uint32_t rgb)
{
    m_color = rgb;
    repaint();
}

void CExample::setOpacity(float opacity)
{
    m_opacity = opacity;
    repaint();
}

void CExample::setPenWidth(int width)
{
    m_penWidth = width;
    repaint();
}

void CExample::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRect r = rect();
    const bool white = (m_color & 0x00FFFFFFu) == 0x00FFFFFFu;
    painter.setPen(QPen(Qt::white));
    painter.setBrush(white ? QColor(0xC8, 0xC8, 0xC8) : QColor(Qt::white));
    painter.drawRect(r);
    painter.setPen(QPen(QBrush(QColor::fromRgb(static_cast<QRgb>(m_color | 0xFF000000u))), m_penWidth,
                        Qt::SolidLine, Qt::RoundCap));
    painter.setBrush(Qt::NoBrush);
    // Integer percentages of the size: at 186 x 73 the curve runs from (20, 36) to (165, 36), with
    // control points at the top at x 68 and at the bottom at x 117.
    QPainterPath curve(QPointF(r.width() * 11 / 100, r.height() / 2));
    curve.cubicTo(QPointF(r.width() * 37 / 100, 0), QPointF(r.width() * 63 / 100, r.height()),
                  QPointF(r.width() * 89 / 100, r.height() / 2));
    // Set only after the backdrop is drawn, so that the curve alone turns translucent.
    painter.setOpacity(m_opacity);
    painter.drawPath(curve);
}
