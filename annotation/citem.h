#pragma once
// The shape items of the annotation canvas. Each item keeps its geometry
// twice: raw (unzoomed canvas coordinates, fixed when a point is added) and
// scaled by the canvas zoom (recomputed by setZoom). Its style is copied from
// the current tool settings at construction and never changes afterwards.

#include <QPixmap>
#include <QPoint>

#include <cstdint>
#include <memory>
#include <vector>

class QPainter;

// v scaled by z: the product in double precision, plus 0.5, truncated toward
// zero (so -2.5 becomes -2, not -3).
int scaleCoordinate(int v, float z);
QPoint scalePoint(QPoint p, float z);

class CItem
{
public:
    enum Type { Eraser = 0, PenOrBrush = 1, Rectangle = 3, Ellipse = 4, Line = 5, Curve = 6 };

    virtual ~CItem();
    virtual void draw(QPainter *painter) = 0;
    virtual void setZoom(float zoom);

    float zoom() const { return m_zoom; }
    int scaledWidth() const { return m_scaledWidth; }
    int width() const { return m_width; }
    uint32_t colour() const { return m_colour; }
    int type() const { return m_type; }

    // A picture of the whole canvas taken right after this item was
    // finished; the item owns it.
    QPixmap *snapshot() const { return m_snapshot; }
    void setSnapshot(QPixmap *picture);
    void deleteSnapshot() { setSnapshot(nullptr); }

    CItem(const CItem &) = delete;
    CItem &operator=(const CItem &) = delete;

protected:
    CItem(int type, int width, uint32_t colour, float zoom);
    // A solid pen of the item's opaque colour and scaled width; no fill.
    void preparePainter(QPainter *painter, Qt::PenJoinStyle join, qreal opacity) const;

    float m_zoom;
    int m_scaledWidth;
    int m_width;
    uint32_t m_colour;
    int m_type;
    QPixmap *m_snapshot = nullptr;
};

// Freehand strokes: points kept in two arrays grown in blocks of 20, so a
// long stroke reallocates once per 20 points.
class CPointStroke : public CItem
{
public:
    ~CPointStroke() override;
    // Drops a point equal to the last one.
    void addPoint(QPoint raw);
    void setZoom(float zoom) override;

    int count() const { return m_count; }
    int capacity() const { return m_capacity; }
    QPoint rawPoint(int i) const { return m_raw[i]; }
    QPoint scaledPoint(int i) const { return m_scaled[i]; }

protected:
    CPointStroke(int type, int width, uint32_t colour, float zoom);
    void drawPolyline(QPainter *painter, qreal opacity) const;

private:
    bool grow(int capacity);

    std::unique_ptr<QPoint[]> m_raw;
    std::unique_ptr<QPoint[]> m_scaled;
    int m_count = 0;
    int m_capacity = 0;
};

class CPen : public CPointStroke
{
public:
    explicit CPen(float zoom);
    void draw(QPainter *painter) override;
};

class CBrush : public CPointStroke
{
public:
    explicit CBrush(float zoom);
    void draw(QPainter *painter) override;
    float opacity() const { return m_opacity; }

private:
    float m_opacity;
};

class CCurve : public CPointStroke
{
public:
    explicit CCurve(float zoom);
    void draw(QPainter *painter) override;
};

// Line, rectangle and ellipse: a start and an end point.
class CTwoPointShape : public CItem
{
public:
    void setStartPoint(QPoint raw);
    void setEndPoint(QPoint raw);
    void setZoom(float zoom) override;

    QPoint rawStart() const { return m_rawStart; }
    QPoint rawEnd() const { return m_rawEnd; }
    QPoint scaledStart() const { return m_scaledStart; }
    QPoint scaledEnd() const { return m_scaledEnd; }

protected:
    using CItem::CItem;

    QPoint m_rawStart;
    QPoint m_rawEnd;
    QPoint m_scaledStart;
    QPoint m_scaledEnd;
};

class CLine : public CTwoPointShape
{
public:
    explicit CLine(float zoom);
    void draw(QPainter *painter) override;
};

class CRectangle : public CTwoPointShape
{
public:
    explicit CRectangle(float zoom);
    void draw(QPainter *painter) override;
    // The outline as given to the painter; never narrower or lower than 1.
    QRect outline() const;
};

class CEllipse : public CTwoPointShape
{
public:
    explicit CEllipse(float zoom);
    void draw(QPainter *painter) override;
    QPoint centre() const;
    int radiusX() const;
    int radiusY() const;
};

// Paints the canvas background back in place: circles filled with the
// background picture along the stroke. Keeps every point it is given.
class CEraser : public CItem
{
public:
    // background: the canvas's zoomed background, kept alive by the canvas.
    CEraser(const QPixmap *background, float zoom);
    void addPoint(QPoint raw);
    void draw(QPainter *painter) override;
    void setZoom(float zoom) override;

    int count() const { return static_cast<int>(m_raw.size()); }
    // Distance between circle centres for a scaled width: width / 5, at least 1.
    static int stepFor(int scaledWidth);

private:
    std::vector<QPoint> m_raw;
    std::vector<QPoint> m_scaled;
    const QPixmap *m_background;
};
