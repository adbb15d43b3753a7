/*
 * Turns the points of a drag into shapes and paints them on a QPainter. Points arrive unzoomed,
 * are kept raw and are scaled again from the raw value on a zoom change; draw() reads only the
 * scaled copy. Freehand strokes end in drawPolyline, lines, rectangles and ellipses work from two
 * end points, and the eraser stamps circles. Each draw() sets opacity, pen and brush itself, so
 * items can follow one another on one painter in any order.
 */
#include "citem.h"

#include "toolsettings.h"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <new>

int scaleCoordinate(int v, float z)
{
    // 7 at zoom 1.5 gives 10.5 + 0.5, so 11.
    return static_cast<int>(static_cast<double>(v) * static_cast<double>(z) + 0.5);
}

QPoint scalePoint(QPoint p, float z)
{
    return QPoint(scaleCoordinate(p.x(), z), scaleCoordinate(p.y(), z));
}

namespace
{

QColor opaque(uint32_t rgb)
{
    return QColor::fromRgb(static_cast<QRgb>(rgb | 0xFF000000u));
}

constexpr int kPointBlock = 20;

// Halves rounded up (-2.5 to -2, 2.5 to 3), as the tool has always rounded
// its ellipses: a drag across an odd number of pixels gives a radius one
// pixel apart by direction. Qt 6's qRound takes negative halves away from
// zero and would change the shapes drawn.
int roundHalfUp(double d)
{
    return static_cast<int>(std::floor(d + 0.5));
}

} // namespace

// --- CItem -------------------------------------------------------------------

CItem::CItem(int type, int width, uint32_t colour, float zoom)
    : m_zoom(zoom), m_scaledWidth(scaleCoordinate(width, zoom)), m_width(width), m_colour(colour),
      m_type(type)
{
}

CItem::~CItem()
{
    delete m_snapshot;
}

void CItem::setZoom(float zoom)
{
    m_zoom = zoom;
    // Scaled from m_width, not from the previous result, so repeated zooming adds up no rounding
    // errors. A result of 0 makes the pen of preparePainter cosmetic, which Qt draws one pixel
    // wide.
    m_scaledWidth = scaleCoordinate(m_width, zoom);
}

void CItem::setSnapshot(QPixmap *picture)
{
    // Handing in the picture already held must not delete it, or m_snapshot would dangle.
    if (picture == m_snapshot)
        return;
    delete m_snapshot;
    m_snapshot = picture;
}

void CItem::preparePainter(QPainter *painter, Qt::PenJoinStyle join, qreal opacity) const
{
    painter->setOpacity(opacity);
    painter->setPen(QPen(QBrush(opaque(m_colour)), m_scaledWidth, Qt::SolidLine, Qt::RoundCap, join));
    painter->setBrush(Qt::NoBrush);
}

// --- point strokes -----------------------------------------------------------

CPointStroke::CPointStroke(int type, int width, uint32_t colour, float zoom)
    : CItem(type, width, colour, zoom)
{
}

CPointStroke::~CPointStroke() = default;

bool CPointStroke::grow(int capacity)
{
    // Both new arrays are allocated before either member changes, so a failure leaves the old
    // points and capacity intact. The two arrays must stay equally long, as m_count indexes both.
    std::unique_ptr<QPoint[]> raw(new (std::nothrow) QPoint[capacity]);
    std::unique_ptr<QPoint[]> scaled(new (std::nothrow) QPoint[capacity]);
    if (!raw || !scaled)
        return false;
    for (int i = 0; i < m_count; ++i) {
        raw[i] = m_raw[i];
        scaled[i] = m_scaled[i];
    }
    m_raw = std::move(raw);
    m_scaled = std::move(scaled);
    m_capacity = capacity;
    return true;
}

void CPointStroke::addPoint(QPoint raw)
{
    if (m_count > 0 && raw == m_raw[m_count - 1])
        return;
    // Count and capacity both start at 0, so the first point allocates 20 slots and the 21st moves
    // to 40.
    if (m_count == m_capacity && !grow(m_capacity + kPointBlock))
        return; // out of memory: the stroke keeps the points it had
    m_raw[m_count] = raw;
    m_scaled[m_count] = scalePoint(raw, m_zoom);
    ++m_count;
}

void CPointStroke::setZoom(float zoom)
{
    CItem::setZoom(zoom);
    // Raw 3 at zoom 0.5 is 2; back at zoom 1 the raw point gives 3 again, where doubling the 2
    // would give 4.
    for (int i = 0; i < m_count; ++i)
        m_scaled[i] = scalePoint(m_raw[i], zoom);
}

void CPointStroke::drawPolyline(QPainter *painter, qreal opacity) const
{
    preparePainter(painter, Qt::RoundJoin, opacity);
    if (m_count > 0)
        painter->drawPolyline(m_scaled.get(), m_count);
}

CPen::CPen(float zoom) : CPointStroke(PenOrBrush, penWidth, drawColor, zoom) {}

void CPen::draw(QPainter *painter)
{
    drawPolyline(painter, 1.0);
}

CBrush::CBrush(float zoom) : CPointStroke(PenOrBrush, brushWidth, drawColor, zoom), m_opacity(brushOpacity) {}

void CBrush::draw(QPainter *painter)
{
    // One call draws the whole stroke at one opacity; separate translucent segments would darken
    // where they overlap.
    drawPolyline(painter, m_opacity);
}

CCurve::CCurve(float zoom) : CPointStroke(Curve, curveWidth, drawColor, zoom) {}

void CCurve::draw(QPainter *painter)
{
    drawPolyline(painter, 1.0);
}

// --- two-point shapes --------------------------------------------------------

void CTwoPointShape::setStartPoint(QPoint raw)
{
    // Both ends start equal, so a draw() before the first setEndPoint sees a shape without extent,
    // not an old end point.
    m_rawStart = m_rawEnd = raw;
    m_scaledStart = m_scaledEnd = scalePoint(raw, m_zoom);
}

void CTwoPointShape::setEndPoint(QPoint raw)
{
    m_rawEnd = raw;
    m_scaledEnd = scalePoint(raw, m_zoom);
}

void CTwoPointShape::setZoom(float zoom)
{
    CItem::setZoom(zoom);
    m_scaledStart = scalePoint(m_rawStart, zoom);
    m_scaledEnd = scalePoint(m_rawEnd, zoom);
}

CLine::CLine(float zoom) : CTwoPointShape(Line, lineWidth, drawColor, zoom) {}

void CLine::draw(QPainter *painter)
{
    preparePainter(painter, Qt::BevelJoin, 1.0);
    painter->drawLine(m_scaledStart, m_scaledEnd);
}

CRectangle::CRectangle(float zoom) : CTwoPointShape(Rectangle, rectWidth, drawColor, zoom) {}

QRect CRectangle::outline() const
{
    // The drag may run in any direction: from (30, 10) to (10, 10) gives left 10, top 10, width 20
    // and a height of 0 raised to 1.
    const int left = std::min(m_scaledStart.x(), m_scaledEnd.x());
    const int top = std::min(m_scaledStart.y(), m_scaledEnd.y());
    const int width = std::abs(m_scaledEnd.x() - m_scaledStart.x());
    const int height = std::abs(m_scaledEnd.y() - m_scaledStart.y());
    return QRect(left, top, width == 0 ? 1 : width, height == 0 ? 1 : height);
}

void CRectangle::draw(QPainter *painter)
{
    preparePainter(painter, Qt::MiterJoin, 1.0);
    painter->drawRect(outline());
}

CEllipse::CEllipse(float zoom) : CTwoPointShape(Ellipse, ellipseWidth, drawColor, zoom) {}

QPoint CEllipse::centre() const
{
    return QPoint(roundHalfUp((m_scaledStart.x() + m_scaledEnd.x()) / 2.0),
                  roundHalfUp((m_scaledStart.y() + m_scaledEnd.y()) / 2.0));
}

int CEllipse::radiusX() const
{
    // Rounded before abs, so the direction counts: x from 10 to 15 gives -2.5, then -2, radius 2;
    // from 15 to 10 it gives radius 3.
    return std::abs(roundHalfUp((m_scaledStart.x() - m_scaledEnd.x()) / 2.0));
}

int CEllipse::radiusY() const
{
    return std::abs(roundHalfUp((m_scaledStart.y() - m_scaledEnd.y()) / 2.0));
}

void CEllipse::draw(QPainter *painter)
{
    preparePainter(painter, Qt::RoundJoin, 1.0);
    painter->drawEllipse(centre(), radiusX(), radiusY());
}

// --- eraser ------------------------------------------------------------------

CEraser::CEraser(const QPixmap *background, float zoom)
    : CItem(Eraser, eraserWidth, 0, zoom), m_background(background)
{
}

void CEraser::addPoint(QPoint raw)
{
    m_raw.push_back(raw);
    m_scaled.push_back(scalePoint(raw, m_zoom));
}

void CEraser::setZoom(float zoom)
{
    CItem::setZoom(zoom);
    for (size_t i = 0; i < m_raw.size(); ++i)
        m_scaled[i] = scalePoint(m_raw[i], zoom);
}

int CEraser::stepFor(int scaledWidth)
{
    return std::max(1, scaledWidth / 5);
}

void CEraser::draw(QPainter *painter)
{
    painter->setOpacity(1.0);
    painter->setPen(Qt::NoPen);
    // A texture brush is anchored at the canvas origin, so every circle shows
    // the background at its own place.
    painter->setBrush(m_background ? QBrush(*m_background) : QBrush(Qt::white));
    const int w = m_scaledWidth;
    const int step = stepFor(w);
    // Each pass covers the segment between two neighbouring points, so a single point paints
    // nothing.
    for (size_t i = 1; i < m_scaled.size(); ++i) {
        const QPoint a = m_scaled[i - 1];
        const QPoint b = m_scaled[i];
        const int dx = a.x() - b.x();
        const int dy = a.y() - b.y();
        const float dist = std::sqrt(static_cast<float>(dx * dx + dy * dy));
        // addPoint keeps repeated points; without this test the divisions by dist below would be
        // by zero.
        if (dist == 0.0f)
            continue;
        for (int t = 0; static_cast<float>(t) <= dist; t += step) {
            // Walks from the newer point b back to a: with a at (0, 0), b at (10, 0) and a step of
            // 4 the centres lie at x 10, 6 and 2. t = 0 falls on b, so a joint is covered even
            // when dist is no multiple of step.
            const int cx = static_cast<int>(b.x() + dx * static_cast<float>(t) / dist + 0.5f);
            const int cy = static_cast<int>(b.y() + dy * static_cast<float>(t) / dist + 0.5f);
            painter->drawEllipse(QRect(cx - w / 2, cy - w / 2, w, w));
        }
    }
}
