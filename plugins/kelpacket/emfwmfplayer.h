// Our stand-in for GDI metafile playback: a device context over QPainter that
// plays the records of enhanced metafiles (EMF) and Windows metafiles (WMF)
// that office documents and clip art use, and skips the others.
#pragma once

#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QRegion>
#include <QTransform>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "outlinefont.h"

// Output-space rectangle of a clip record. A metafile can carry coordinates
// far outside the int range once scaled; they are cut to a range QRect can
// hold (anything beyond is off the picture anyway), and a rectangle that is
// not finite clips nothing in.
QRect ToClipRect(const QRectF &r);

// One parsed metafile, ready to play.
struct EmfWmfPicture {
    bool enhanced = false;
    std::vector<uint8_t> data; // EMF: whole file; WMF: from its 18-byte header on

    // EMF header: frame in 0.01 mm, the reference device in pixels and mm.
    int32_t frameLeft = 0, frameTop = 0, frameRight = 0, frameBottom = 0;
    int32_t deviceWidthPx = 0, deviceHeightPx = 0, deviceWidthMm = 0, deviceHeightMm = 0;

    // WMF: the logical window that fills the output (placeable bounding box,
    // else the metafile's own window origin and extent).
    bool placeable = false;
    int32_t windowLeft = 0, windowTop = 0, windowWidth = 0, windowHeight = 0;
    int32_t unitsPerInch = 0;
    uint16_t objectCount = 0;
};

class EmfWmfPlayer
{
public:
    // Plays the picture so that its frame (EMF) or window (WMF) fills the
    // whole target image. The target is drawn over as it is.
    static void Play(const EmfWmfPicture &picture, QImage &target);

private:
    struct Pen {
        int style = 0; // PS_* with end cap and join bits
        double width = 0;
        QColor colour = Qt::black;
    };
    struct Brush {
        int style = 0; // BS_SOLID 0, BS_NULL 1, BS_HATCHED 2, BS_PATTERN 3/5
        QColor colour = Qt::white;
        int hatch = 0;
        QImage pattern;
    };
    struct Font {
        int height = 0, width = 0, escapement = 0, weight = 400;
        bool italic = false, underline = false, strikeOut = false;
        QString face;
    };
    struct Object {
        enum Kind { None, PenObj, BrushObj, FontObj, Other } kind = None;
        Pen pen;
        Brush brush;
        Font font;
    };
    struct State {
        Pen pen;
        Brush brush;
        Font font;
        QColor textColour = Qt::black;
        QColor backColour = Qt::white;
        int backMode = 2; // OPAQUE
        int textAlign = 0;
        int fillMode = 1; // ALTERNATE
        int rop2 = 13;    // R2_COPYPEN
        int mapMode = 1;  // MM_TEXT
        bool clockwise = false;
        QPointF windowOrg{0, 0}, windowExt{1, 1}, viewportOrg{0, 0}, viewportExt{1, 1};
        QTransform world;
        QPointF position{0, 0};
        std::optional<QRegion> clip; // in output pixels
    };

    EmfWmfPlayer(const EmfWmfPicture &picture, QImage &target);
    void PlayEnhanced();
    void PlayWindows();
    void PlayEnhancedRecord(uint32_t type, const uint8_t *r, uint32_t size);
    void PlayWindowsRecord(uint16_t function, const uint8_t *r, uint32_t size);

    QTransform PageTransform() const;
    QTransform Full() const { return state_.world * PageTransform() * deviceToOutput_; }
    void ApplyPainterState();
    QPen MakePen() const;
    QBrush MakeBrush(const Brush &b) const;
    bool RopSkips() const { return state_.rop2 == 11; } // R2_NOP

    // Drawing in logical units; inside BeginPath they add to the path instead.
    void DrawShape(const QPainterPath &path, bool fill, bool stroke);
    void MoveTo(QPointF p);
    void LineTo(QPointF p);
    void Polyline(const std::vector<QPointF> &pts, bool fromCurrent);
    void PolyBezier(const std::vector<QPointF> &pts, bool fromCurrent);
    void Polygons(const std::vector<std::vector<QPointF>> &polys);
    void Rectangle(QRectF r);
    void RoundRect(QRectF r, QSizeF corner);
    void Ellipse(QRectF r);
    void ArcShape(QRectF r, QPointF start, QPointF end, int kind); // 0 arc, 1 chord, 2 pie, 3 arc-to
    void SetPixel(QPointF p, QColor c);
    void Text(QPointF p, const QString &text, int options, const QRectF &rect, const std::vector<int32_t> &dx,
              bool useRect);
    void Blit(QRectF dest, const QImage &image, QRectF source, uint32_t rop);
    void PatternBlit(QRectF dest, uint32_t rop);
    void ClipRect(QRectF r, bool exclude);
    void ClipRegion(const QRegion &region, int mode);
    void SaveDC();
    void RestoreDC(int relative);
    void SelectObject(uint32_t index);
    void SelectStock(uint32_t stock);
    void StorePath(const QPainterPath &path, bool fill, bool stroke);

    static QImage DecodeDib(const uint8_t *bmi, uint32_t bmiSize, const uint8_t *bits, uint32_t bitsSize);

    const EmfWmfPicture &picture_;
    QImage &target_;
    QPainter painter_;
    QTransform deviceToOutput_;
    State state_;
    std::vector<State> saved_;
    std::vector<Object> objects_;
    bool inPath_ = false;
    QPainterPath path_;
    QPainterPath lastPath_;
    bool qtFonts_ = false;
    struct OutlineKey {
        QString family;
        int pixelSize = 0, weight = 0;
        bool italic = false;
        bool operator==(const OutlineKey &) const = default;
    };
    OutlineKey outlineKey_;
    std::unique_ptr<OutlineFont> outlineFont_;
};
