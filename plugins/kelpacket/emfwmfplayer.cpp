/*
 * Draws a parsed metafile on a QImage through a QPainter. Play makes a player for one picture and
 * one target, and the drawing methods then work from state_, which holds the pen, brush, font,
 * mapping, clip and current position. Coordinates come in as logical units and Full() maps them to
 * output pixels. Outside a path a shape is painted at once, after ApplyPainterState has loaded the
 * painter from state_; inside one it is collected in path_, already mapped, in the form that
 * StorePath paints. SaveDC and RestoreDC copy state_ as a whole, while DecodeDib needs no state
 * and yields images of the kind Blit draws.
 */
#include "emfwmfplayer.h"

#include <QFontMetricsF>
#include <QGuiApplication>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>

#include "plugcommon.h"

namespace
{

using kel::le16;
using kel::le32;

constexpr double kPi = 3.14159265358979323846;

// Angle of a point seen from the centre of r, in Qt's degrees (counter-clockwise
// on screen, y down).
double AngleOn(const QRectF &r, QPointF p)
{
    const QPointF c = r.center();
    // Ellipse-normalised so that the radial through p hits the ellipse where GDI does.
    const double dx = (p.x() - c.x()) / std::max(r.width() / 2, 1e-9);
    // The lower bound keeps a flat box from dividing by zero.
    const double dy = (p.y() - c.y()) / std::max(r.height() / 2, 1e-9);
    // With y down atan2 grows clockwise, hence the minus: a point straight above the centre has dy
    // < 0, atan2 gives -90 and the result is 90 degrees.
    return -std::atan2(dy, dx) * 180.0 / kPi;
}

} // namespace

// Fixes what depends on the picture and target alone. An enhanced metafile gets deviceToOutput_,
// which does not change with the mapping records; a Windows metafile gets its first window, from
// which PageTransform scales straight to the target.
EmfWmfPlayer::EmfWmfPlayer(const EmfWmfPicture &picture, QImage &target) : picture_(picture), target_(target)
{
    // Qt's fonts need the GUI application; without one text is drawn from
    // the glyph outlines of the font files themselves.
    qtFonts_ = qobject_cast<QGuiApplication *>(QCoreApplication::instance()) != nullptr;
    const double outW = target.width();
    const double outH = target.height();
    if (picture.enhanced) {
        // Reference-device pixels to 0.01 mm, then the frame onto the target.
        const double mmPerPxX = picture.deviceWidthPx > 0
                                    ? 100.0 * picture.deviceWidthMm / picture.deviceWidthPx
                                    : 100.0 * 25.4 / 96.0;
        const double mmPerPxY = picture.deviceHeightPx > 0
                                    ? 100.0 * picture.deviceHeightMm / picture.deviceHeightPx
                                    : 100.0 * 25.4 / 96.0;
        // An empty frame counts as one unit, as the scale below divides by it.
        const double fw = std::max<double>(picture.frameRight - picture.frameLeft, 1);
        const double fh = std::max<double>(picture.frameBottom - picture.frameTop, 1);
        // The leftmost factor acts first. At 96 DPI a device pixel is 26.458 units of 0.01 mm, so
        // with a frame from 0 to 10000 on a target 377 pixels wide, device pixel 189 becomes
        // 5000.6 and then output pixel 188.5.
        deviceToOutput_ = QTransform::fromScale(mmPerPxX, mmPerPxY) *
                          QTransform::fromTranslate(-picture.frameLeft, -picture.frameTop) *
                          QTransform::fromScale(outW / fw, outH / fh);
    } else {
        state_.windowOrg = QPointF(picture.windowLeft, picture.windowTop);
        state_.windowExt = QPointF(picture.windowWidth ? picture.windowWidth : 1,
                                   picture.windowHeight ? picture.windowHeight : 1);
    }
    // A Windows metafile states its number of objects in the header, so the table has its full
    // size from the start; for an enhanced one it starts empty.
    objects_.resize(picture.enhanced ? 0 : picture.objectCount);
}

void EmfWmfPlayer::Play(const EmfWmfPicture &picture, QImage &target)
{
    EmfWmfPlayer player(picture, target);
    if (!player.painter_.begin(&target))
        return;
    // Without antialiasing an edge pixel is painted whole or not at all, so the coverage that
    // Render in emfwmf.cpp derives from two renderings gets no partly covered rims.
    player.painter_.setRenderHint(QPainter::Antialiasing, false);
    player.painter_.setRenderHint(QPainter::TextAntialiasing, false);
    if (picture.enhanced)
        player.PlayEnhanced();
    else
        player.PlayWindows();
    player.painter_.end();
}

// Worked out afresh on each call, so a changed window, viewport or map mode holds for whatever is
// drawn next. For a Windows metafile the result is in target pixels and the map mode and viewport
// play no part. For an enhanced one it is in pixels of the reference device, which deviceToOutput_
// takes on to the target.
QTransform EmfWmfPlayer::PageTransform() const
{
    const State &s = state_;
    if (!picture_.enhanced) {
        // A Windows metafile's window fills the whole target.
        const double sx = target_.width() / (s.windowExt.x() ? s.windowExt.x() : 1.0);
        const double sy = target_.height() / (s.windowExt.y() ? s.windowExt.y() : 1.0);
        QPointF origin(0, 0);
        if (sx < 0)
            origin.setX(target_.width());
        if (sy < 0)
            origin.setY(target_.height());
        return QTransform::fromTranslate(-s.windowOrg.x(), -s.windowOrg.y()) * QTransform::fromScale(sx, sy) *
               QTransform::fromTranslate(origin.x(), origin.y());
    }
    double sx = 1, sy = 1;
    const double pxPerMmX =
        picture_.deviceWidthMm > 0 ? double(picture_.deviceWidthPx) / picture_.deviceWidthMm : 96 / 25.4;
    const double pxPerMmY =
        picture_.deviceHeightMm > 0 ? double(picture_.deviceHeightPx) / picture_.deviceHeightMm : 96 / 25.4;
    // Stays 0 for MM_TEXT and for modes 7 and 8, which tells them from the modes of fixed physical
    // size further down.
    double unitsPerMm = 0;
    switch (s.mapMode) {
    case 2:
        unitsPerMm = 10;
        break; // MM_LOMETRIC
    case 3:
        unitsPerMm = 100;
        break; // MM_HIMETRIC
    case 4:
        unitsPerMm = 100 / 25.4;
        break; // MM_LOENGLISH
    case 5:
        unitsPerMm = 1000 / 25.4;
        break; // MM_HIENGLISH
    case 6:
        unitsPerMm = 1440 / 25.4;
        break; // MM_TWIPS
    case 7:    // MM_ISOTROPIC
    case 8: {  // MM_ANISOTROPIC
        sx = s.viewportExt.x() / (s.windowExt.x() ? s.windowExt.x() : 1.0);
        sy = s.viewportExt.y() / (s.windowExt.y() ? s.windowExt.y() : 1.0);
        if (s.mapMode == 7) {
            // The smaller scale serves both axes and each keeps its own direction: 2 and -0.5
            // become 0.5 and -0.5.
            const double m = std::min(std::fabs(sx), std::fabs(sy));
            sx = std::copysign(m, sx);
            sy = std::copysign(m, sy);
        }
        break;
    }
    default:
        break; // MM_TEXT
    }
    // In these modes y grows upwards, hence the minus. In MM_LOMETRIC at 96 DPI, 3.78 pixels per
    // mm over 10 units per mm is 0.378 pixels a unit, so 100 units, or 10 mm, cover 37.8 pixels.
    if (unitsPerMm > 0) {
        sx = pxPerMmX / unitsPerMm;
        sy = -pxPerMmY / unitsPerMm;
    }
    return QTransform::fromTranslate(-s.windowOrg.x(), -s.windowOrg.y()) * QTransform::fromScale(sx, sy) *
           QTransform::fromTranslate(s.viewportOrg.x(), s.viewportOrg.y());
}

// Run before drawing because the methods here leave the painter with transforms, clips and
// composition modes of their own. Whatever a method wants to differ, it changes after this call.
void EmfWmfPlayer::ApplyPainterState()
{
    // The clip is kept in output pixels, but QPainter reads a clip region in its current
    // coordinates. The transform therefore has to be off until the clip is set.
    painter_.resetTransform();
    if (state_.clip)
        painter_.setClipRegion(*state_.clip);
    else
        painter_.setClipping(false);
    painter_.setTransform(Full());
    QPainter::CompositionMode mode = QPainter::CompositionMode_SourceOver;
    // Modes without a case are painted as an ordinary copy.
    switch (state_.rop2) {
    case 7:
        mode = QPainter::RasterOp_SourceXorDestination;
        break; // R2_XORPEN
    case 9:
        mode = QPainter::RasterOp_NotSourceXorDestination;
        break; // R2_NOTXORPEN
    case 6:
        mode = QPainter::RasterOp_NotDestination;
        break; // R2_NOT
    case 4:
        mode = QPainter::RasterOp_NotSource;
        break; // R2_NOTCOPYPEN
    default:
        break;
    }
    painter_.setCompositionMode(mode);
    painter_.setBackground(state_.backColour);
    painter_.setBackgroundMode(state_.backMode == 2 ? Qt::OpaqueMode : Qt::TransparentMode);
}

// The style word packs several fields: the dash style in the low four bits, then the end cap, the
// join and the pen type. For example 0x11200 is a geometric solid pen with a flat cap and a bevel
// join.
QPen EmfWmfPlayer::MakePen() const
{
    const Pen &p = state_.pen;
    const int style = p.style & 0xF;
    if (style == 5)
        return QPen(Qt::NoPen); // PS_NULL
    const bool geometric = (p.style & 0xF0000) == 0x10000;
    QPen pen(p.colour);
    // A width of 0 or 1 is one device pixel; wider pens scale with the mapping.
    pen.setWidthF(p.width > 1 || (geometric && p.width > 0) ? p.width : 0);
    // A cosmetic pen ignores the painter's transform, which keeps the thin line at one pixel under
    // every scale.
    pen.setCosmetic(pen.widthF() == 0);
    // Dashes apply to the one-pixel pen; a wider one is drawn solid whatever its dash style.
    if (pen.widthF() == 0) {
        switch (style) {
        case 1:
            pen.setStyle(Qt::DashLine);
            break;
        case 2:
            pen.setStyle(Qt::DotLine);
            break;
        case 3:
            pen.setStyle(Qt::DashDotLine);
            break;
        case 4:
            pen.setStyle(Qt::DashDotDotLine);
            break;
        default:
            break;
        }
    }
    switch (p.style & 0xF00) {
    case 0x100:
        pen.setCapStyle(Qt::SquareCap);
        break;
    case 0x200:
        pen.setCapStyle(Qt::FlatCap);
        break;
    default:
        pen.setCapStyle(Qt::RoundCap);
        break;
    }
    switch (p.style & 0xF000) {
    case 0x1000:
        pen.setJoinStyle(Qt::BevelJoin);
        break;
    case 0x2000:
        pen.setJoinStyle(Qt::MiterJoin);
        break;
    default:
        pen.setJoinStyle(Qt::RoundJoin);
        break;
    }
    return pen;
}

// Style 0 is solid, 2 hatched, and 3 and 5 carry a bitmap, with the plain colour in its place when
// that is null. The remaining styles, hollow among them, fill nothing.
QBrush EmfWmfPlayer::MakeBrush(const Brush &b) const
{
    switch (b.style) {
    case 0:
        return QBrush(b.colour);
    case 2: {
        // Indexed by the hatch number of the record, so the order matters. A number outside 0 to 5
        // gives a solid fill.
        static constexpr Qt::BrushStyle kHatches[] = {Qt::HorPattern,   Qt::VerPattern,
                                                      Qt::FDiagPattern, Qt::BDiagPattern,
                                                      Qt::CrossPattern, Qt::DiagCrossPattern};
        return QBrush(b.colour, b.hatch >= 0 && b.hatch < 6 ? kHatches[b.hatch] : Qt::SolidPattern);
    }
    case 3:
    case 5:
        if (!b.pattern.isNull())
            return QBrush(b.pattern);
        return QBrush(b.colour);
    default:
        return QBrush(Qt::NoBrush);
    }
}

// The shared last step of the outline methods, which pass logical coordinates. While a path is
// open the fill and stroke flags are dropped, since a path is filled or stroked as a whole later
// on.
void EmfWmfPlayer::DrawShape(const QPainterPath &shape, bool fill, bool stroke)
{
    if (inPath_) {
        path_.addPath(Full().map(shape));
        return;
    }
    if (RopSkips())
        return;
    ApplyPainterState();
    QPainterPath p = shape;
    // The rule belongs to the path in Qt and not to the painter, so it is set on a copy. Mode 2 is
    // winding; other values count as alternate.
    p.setFillRule(state_.fillMode == 2 ? Qt::WindingFill : Qt::OddEvenFill);
    painter_.setPen(stroke ? MakePen() : QPen(Qt::NoPen));
    painter_.setBrush(fill ? MakeBrush(state_.brush) : QBrush(Qt::NoBrush));
    painter_.drawPath(p);
}

void EmfWmfPlayer::MoveTo(QPointF p)
{
    state_.position = p;
    // Points are mapped as they are added, so a later change of the mapping does not move the part
    // of the path already collected.
    if (inPath_)
        path_.moveTo(Full().map(p));
}

void EmfWmfPlayer::LineTo(QPointF p)
{
    if (inPath_) {
        // QPainterPath would start an empty path at 0, 0, so the current position has to go in
        // before the first line.
        if (path_.elementCount() == 0)
            path_.moveTo(Full().map(state_.position));
        path_.lineTo(Full().map(p));
    } else {
        QPainterPath line(state_.position);
        line.lineTo(p);
        DrawShape(line, false, true);
    }
    state_.position = p;
}

// With fromCurrent the points go through LineTo, which also moves the current position to the last
// of them. Without it the current position stays where it was.
void EmfWmfPlayer::Polyline(const std::vector<QPointF> &pts, bool fromCurrent)
{
    if (pts.empty())
        return;
    if (fromCurrent) {
        for (const QPointF &p : pts)
            LineTo(p);
        return;
    }
    QPainterPath path(pts[0]);
    for (size_t i = 1; i < pts.size(); ++i)
        path.lineTo(pts[i]);
    if (inPath_) {
        path_.addPath(Full().map(path));
    } else {
        DrawShape(path, false, true);
    }
}

void EmfWmfPlayer::PolyBezier(const std::vector<QPointF> &pts, bool fromCurrent)
{
    size_t i = 0;
    QPainterPath path(fromCurrent ? state_.position : (pts.empty() ? QPointF() : pts[0]));
    if (!fromCurrent)
        i = 1;
    // A curve takes two control points and an end point, and points that do not fill a group of
    // three are dropped. Of 8 points without fromCurrent, the first is the start, the next 6 make
    // two curves and the last is left out.
    for (; i + 3 <= pts.size(); i += 3)
        path.cubicTo(pts[i], pts[i + 1], pts[i + 2]);
    if (fromCurrent && !pts.empty())
        state_.position = path.currentPosition();
    if (inPath_) {
        if (fromCurrent && path_.elementCount() > 0) {
            // connectPath carries on the open figure, where addPath would begin a new one and
            // split the outline for filling and closing.
            path_.connectPath(Full().map(path));
        } else {
            path_.addPath(Full().map(path));
        }
    } else {
        DrawShape(path, false, true);
    }
}

// The polygons share one path so that the fill rule works across them: in alternate mode a polygon
// inside another cuts a hole, which separate shapes would paint over.
void EmfWmfPlayer::Polygons(const std::vector<std::vector<QPointF>> &polys)
{
    QPainterPath path;
    for (const auto &poly : polys) {
        if (poly.empty())
            continue;
        path.moveTo(poly[0]);
        for (size_t i = 1; i < poly.size(); ++i)
            path.lineTo(poly[i]);
        path.closeSubpath();
    }
    DrawShape(path, true, true);
}

void EmfWmfPlayer::Rectangle(QRectF r)
{
    QPainterPath path;
    path.addRect(r.normalized());
    DrawShape(path, true, true);
}

void EmfWmfPlayer::RoundRect(QRectF r, QSizeF corner)
{
    QPainterPath path;
    // The corner is the full size of its ellipse while Qt takes radii, so 20 by 10 gives radii of
    // 10 and 5.
    path.addRoundedRect(r.normalized(), std::fabs(corner.width()) / 2, std::fabs(corner.height()) / 2);
    DrawShape(path, true, true);
}

void EmfWmfPlayer::Ellipse(QRectF r)
{
    QPainterPath path;
    path.addEllipse(r.normalized());
    DrawShape(path, true, true);
}

// Kind 1 closes the arc with a chord, 2 makes a pie through the centre, and 3 joins the arc to the
// current position and moves that to its end. Other values leave an open arc. Kinds 1 and 2 are
// filled.
void EmfWmfPlayer::ArcShape(QRectF r, QPointF start, QPointF end, int kind)
{
    r = r.normalized();
    // GDI runs counter-clockwise in logical space by default; a y-flipped mapping
    // turns it on screen, which the device-space angles below take care of.
    double a0 = AngleOn(r, start);
    double a1 = AngleOn(r, end);
    // The sweep must run in the direction that is set: from 90 to 0 degrees the difference of -90
    // stays for clockwise and becomes 270 for counter-clockwise. Equal angles give a full turn,
    // not an empty arc.
    double sweep = a1 - a0;
    if (state_.clockwise) {
        if (sweep >= 0)
            sweep -= 360;
    } else if (sweep <= 0) {
        sweep += 360;
    }
    QPainterPath path;
    if (kind == 2) {
        path.moveTo(r.center());
        path.arcTo(r, a0, sweep);
        path.closeSubpath();
    } else if (kind == 3) {
        path.moveTo(state_.position);
        path.arcTo(r, a0, sweep);
        state_.position = path.currentPosition();
    } else {
        // Without this move arcTo would first draw a line from 0, 0 to the start of the arc.
        path.arcMoveTo(r, a0);
        path.arcTo(r, a0, sweep);
        if (kind == 1)
            path.closeSubpath();
    }
    if (inPath_) {
        path_.addPath(Full().map(path));
        return;
    }
    DrawShape(path, kind == 1 || kind == 2, true);
}

void EmfWmfPlayer::SetPixel(QPointF p, QColor c)
{
    if (inPath_)
        return;
    ApplyPainterState();
    // Mapped first and filled with the transform off, so the result is one output pixel at any
    // scale.
    const QPointF d = painter_.transform().map(p);
    painter_.resetTransform();
    painter_.fillRect(QRectF(std::floor(d.x()), std::floor(d.y()), 1, 1), c);
}

// Text is laid out in output pixels. The mapping is reduced to an origin, a baseline direction and
// two scales, and the painter is then moved and turned, so a mapping that flips y does not mirror
// the glyphs.
void EmfWmfPlayer::Text(QPointF p, const QString &text, int options, const QRectF &rect,
                        const std::vector<int32_t> &dx, bool useRect)
{
    if (inPath_ || RopSkips())
        return;
    ApplyPainterState();
    const QTransform full = painter_.transform();
    painter_.resetTransform();
    if (useRect && (options & 2)) { // ETO_OPAQUE
        // Comes before the return for empty text, so a record without characters still paints its
        // box.
        painter_.fillPath(
            [&] {
                QPainterPath r;
                r.addRect(rect.normalized());
                return full.map(r);
            }(),
            state_.backColour);
    }
    if (useRect && (options & 4)) { // ETO_CLIPPED
        QRegion clip(full.mapRect(rect.normalized()).toAlignedRect());
        // Holds for this text alone: state_.clip is untouched and ApplyPainterState sets it again
        // for the next drawing.
        painter_.setClipRegion(state_.clip ? clip.intersected(*state_.clip) : clip);
    }
    if (text.isEmpty())
        return;

    const bool updateCp = state_.textAlign & 1; // TA_UPDATECP
    const QPointF logical = updateCp ? state_.position : p;
    const QPointF origin = full.map(logical);
    // One logical unit along an axis, once mapped, gives the scale by its length and the direction
    // of the text by its angle.
    const QPointF xAxis = full.map(logical + QPointF(1, 0)) - origin;
    const double scaleX = std::hypot(xAxis.x(), xAxis.y());
    const QPointF yAxis = full.map(logical + QPointF(0, 1)) - origin;
    const double scaleY = std::hypot(yAxis.x(), yAxis.y());

    const Font &f = state_.font;
    // A negative height is the character height, a positive one the cell height, of which 85 % is
    // taken, and 0 stands for 16. At a scale of 0.5, -24 gives 12 pixels and 40 gives 17.
    double pixels = f.height < 0 ? -f.height : f.height > 0 ? f.height * 0.85 : 16;
    pixels *= scaleY > 0 ? scaleY : 1;
    const QString family = f.face.isEmpty() ? QStringLiteral("Sans Serif") : f.face;
    const int pixelSize = std::clamp(static_cast<int>(std::lround(pixels)), 1, 4096);
    const int weight = std::clamp(f.weight ? f.weight : 400, 100, 900);
    std::optional<QFont> font;
    std::optional<QFontMetricsF> metrics;
    OutlineFont *outlines = nullptr;
    double ascent = 0, descent = 0;
    if (qtFonts_) {
        font.emplace(family);
        font->setPixelSize(pixelSize);
        font->setWeight(static_cast<QFont::Weight>(weight));
        font->setItalic(f.italic);
        font->setUnderline(f.underline);
        font->setStrikeOut(f.strikeOut);
        painter_.setFont(*font);
        painter_.setPen(state_.textColour);
        metrics.emplace(*font);
        ascent = metrics->ascent();
        descent = metrics->descent();
    } else {
        // Metafiles set one font for many text records: finding a face and
        // opening its file is kept for as long as the font stays the same.
        const OutlineKey key{family, pixelSize, weight, f.italic};
        if (!outlineFont_ || !(outlineKey_ == key)) {
            outlineFont_ = std::make_unique<OutlineFont>(family, pixelSize, weight, f.italic);
            outlineKey_ = key;
        }
        outlines = outlineFont_.get();
        // Without a usable face nothing is drawn and the current position does not move.
        if (!outlines->ok())
            return;
        ascent = outlines->ascent();
        descent = outlines->descent();
    }

    std::vector<double> advances(text.size());
    double total = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar ch = text.at(i);
        // Given spacings are logical units: 10 at a scale of 0.5 is 5 pixels. Characters beyond
        // the end of dx fall back on the width from the font.
        advances[i] = i < static_cast<qsizetype>(dx.size()) ? dx[i] * scaleX
                      : metrics                             ? metrics->horizontalAdvance(ch)
                                                            : outlines->advance(ch.unicode());
        total += advances[i];
    }
    double ox = 0, oy = 0;
    switch (state_.textAlign & 6) {
    case 6:
        ox = -total / 2;
        break; // TA_CENTER
    case 2:
        ox = -total;
        break; // TA_RIGHT
    default:
        break;
    }
    // Drawing starts from the baseline, so oy is the way from the reference point down to it. With
    // an ascent of 12 and a descent of 3, top alignment gives 12 and bottom alignment -3.
    switch (state_.textAlign & 24) {
    case 24:
        break; // TA_BASELINE
    case 8:
        oy = -descent;
        break; // TA_BOTTOM
    default:
        oy = ascent;
        break; // TA_TOP
    }
    // Escapement is in tenths of a degree counter-clockwise while a positive angle turns clockwise
    // in Qt, so it is subtracted: 900 gives -90 and the text runs upwards.
    const double angle = std::atan2(xAxis.y(), xAxis.x()) * 180.0 / kPi - f.escapement / 10.0;
    painter_.translate(origin);
    painter_.rotate(angle);
    if (outlines) {
        QPainterPath glyphs;
        // With the winding rule glyphs that overlap do not cut holes in each other.
        glyphs.setFillRule(Qt::WindingFill);
        double x = ox;
        for (qsizetype i = 0; i < text.size(); ++i) {
            glyphs.addPath(outlines->glyph(text.at(i).unicode()).translated(x, oy));
            x += advances[i];
        }
        painter_.fillPath(glyphs, state_.textColour);
        // The lines are filled on their own: in one path with the glyphs, a
        // contour wound the other way would cut holes where they cross.
        const double thickness = outlines->lineThickness();
        if (f.underline)
            painter_.fillRect(QRectF(ox, oy + outlines->underlinePosition(), total, thickness),
                              state_.textColour);
        if (f.strikeOut)
            painter_.fillRect(QRectF(ox, oy - ascent / 3 - thickness / 2, total, thickness),
                              state_.textColour);
    } else if (dx.empty()) {
        // One call for the whole string lets Qt shape and kern it; given spacings need the
        // characters placed one by one instead.
        painter_.drawText(QPointF(ox, oy), text);
    } else {
        double x = ox;
        for (qsizetype i = 0; i < text.size(); ++i) {
            painter_.drawText(QPointF(x, oy), QString(text.at(i)));
            x += advances[i];
        }
    }
    // The current position is logical, so the width goes back through the scale: 60 pixels at 0.5
    // move it by 120 units.
    if (updateCp)
        state_.position = logical + QPointF(scaleX > 0 ? total / scaleX : 0, 0);
}

// The destination is not normalised: a negative width or height gives a negative scale and so
// mirrors the image. An empty source is turned away because the scale divides by its size.
void EmfWmfPlayer::Blit(QRectF dest, const QImage &image, QRectF source, uint32_t rop)
{
    if (inPath_ || image.isNull() || source.width() == 0 || source.height() == 0)
        return;
    ApplyPainterState();
    // These replace the mode that ApplyPainterState took from rop2; for other codes that mode
    // stays. A mask drawn with SRCAND and then a picture with SRCPAINT is the usual way to get a
    // transparent bitmap.
    switch (rop) {
    case 0x008800C6:
        painter_.setCompositionMode(QPainter::RasterOp_SourceAndDestination);
        break; // SRCAND
    case 0x00EE0086:
        painter_.setCompositionMode(QPainter::RasterOp_SourceOrDestination);
        break; // SRCPAINT
    case 0x00660046:
        painter_.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
        break; // SRCINVERT
    default:
        break;
    }
    painter_.translate(dest.topLeft());
    painter_.scale(dest.width() / source.width(), dest.height() / source.height());
    painter_.drawImage(QPointF(0, 0), image, source);
}

// Plays the three operations below, which need neither a source nor the old pixels. Other codes
// leave the target as it is.
void EmfWmfPlayer::PatternBlit(QRectF dest, uint32_t rop)
{
    if (inPath_)
        return;
    ApplyPainterState();
    QPainterPath r;
    r.addRect(dest.normalized());
    switch (rop) {
    case 0x00000042:
        painter_.fillPath(r, Qt::black);
        break; // BLACKNESS
    case 0x00FF0062:
        painter_.fillPath(r, Qt::white);
        break; // WHITENESS
    case 0x00F00021:
        painter_.fillPath(r, MakeBrush(state_.brush));
        break; // PATCOPY
    default:
        break;
    }
}

// Makes a rectangle that fits QRect's integers whatever the mapping did to it. Infinite or
// undefined edges give an empty one, and the rest is cut at 536870912 (2 to the 29th) on either
// side before rounding.
QRect ToClipRect(const QRectF &r)
{
    if (!std::isfinite(r.left()) || !std::isfinite(r.top()) || !std::isfinite(r.right()) ||
        !std::isfinite(r.bottom())) {
        return QRect();
    }
    constexpr double kLimit = 1 << 29;
    return r.intersected(QRectF(-kLimit, -kLimit, 2 * kLimit, 2 * kLimit)).toRect();
}

// The area is mapped now and kept in output pixels, so later mapping changes do not move it. Under
// a rotation it becomes the bounding box of the turned rectangle.
void EmfWmfPlayer::ClipRect(QRectF r, bool exclude)
{
    const QRegion area(ToClipRect(Full().mapRect(r.normalized())));
    // No clip means the whole target, which gives an exclusion something to cut from.
    const QRegion current = state_.clip ? *state_.clip : QRegion(target_.rect());
    state_.clip = exclude ? current.subtracted(area) : current.intersected(area);
}

// The region has to be in output pixels already, as it is combined with state_.clip without
// mapping. An unknown mode leaves the clip alone.
void EmfWmfPlayer::ClipRegion(const QRegion &region, int mode)
{
    const QRegion current = state_.clip ? *state_.clip : QRegion(target_.rect());
    switch (mode) {
    case 1:
        state_.clip = current.intersected(region);
        break; // RGN_AND
    case 2:
        state_.clip = current.united(region);
        break; // RGN_OR
    case 3:
        state_.clip = current.xored(region);
        break; // RGN_XOR
    case 4:
        state_.clip = current.subtracted(region);
        break; // RGN_DIFF
    case 5:
        state_.clip = region;
        break; // RGN_COPY
    default:
        break;
    }
}

void EmfWmfPlayer::SaveDC()
{
    // A metafile that saves without end must not grow memory without bound.
    if (saved_.size() < 1024)
        saved_.push_back(state_);
}

// A negative number counts back from the newest save and a positive one names a level from 1. With
// three saved, -1 restores the third and keeps two, while 1 restores the first and keeps none.
// Zero or a level that does not exist changes nothing.
void EmfWmfPlayer::RestoreDC(int relative)
{
    if (saved_.empty())
        return;
    size_t keep;
    if (relative < 0) {
        // Widened before negating, since the lowest 32-bit value has no positive counterpart.
        const size_t pop = static_cast<size_t>(-static_cast<int64_t>(relative));
        if (pop > saved_.size())
            return;
        keep = saved_.size() - pop;
    } else {
        if (relative == 0 || static_cast<size_t>(relative) > saved_.size())
            return;
        keep = static_cast<size_t>(relative) - 1;
    }
    state_ = saved_[keep];
    saved_.resize(keep);
}

// The top bit marks a stock object, the rest index objects_. The selected object is copied into
// state_, so reusing its slot later does not alter what is selected. An index past the table or an
// empty slot leaves the selection as it was.
void EmfWmfPlayer::SelectObject(uint32_t index)
{
    if (index & 0x80000000u) {
        SelectStock(index & 0x7FFFFFFFu);
        return;
    }
    if (index >= objects_.size())
        return;
    const Object &o = objects_[index];
    switch (o.kind) {
    case Object::PenObj:
        state_.pen = o.pen;
        break;
    case Object::BrushObj:
        state_.brush = o.brush;
        break;
    case Object::FontObj:
        state_.font = o.font;
        break;
    default:
        break;
    }
}

// Numbers 0 to 4 are brushes from white to black (2 is grey 128), 5 the hollow brush, 6 and 7 the
// white and black pens, and 8 the null pen. Of 10 to 17, 15 is a palette and so left out, and the
// others select the default font.
void EmfWmfPlayer::SelectStock(uint32_t stock)
{
    static const int kGreys[] = {255, 192, 128, 64, 0};
    if (stock <= 4) {
        state_.brush = Brush{0, QColor(kGreys[stock], kGreys[stock], kGreys[stock]), 0, {}};
    } else if (stock == 5) {
        state_.brush = Brush{1, Qt::white, 0, {}};
    } else if (stock == 6 || stock == 7) {
        state_.pen = Pen{0, 0, stock == 6 ? Qt::white : Qt::black};
    } else if (stock == 8) {
        state_.pen = Pen{5, 0, Qt::black};
    } else if (stock >= 10 && stock <= 17 && stock != 15) {
        state_.font = Font{};
    }
}

void EmfWmfPlayer::StorePath(const QPainterPath &path, bool fill, bool stroke)
{
    if (RopSkips())
        return;
    // The path is in output pixels already: draw it without the mapping, with
    // the pen's width carried over from logical units.
    painter_.resetTransform();
    if (state_.clip)
        painter_.setClipRegion(*state_.clip);
    else
        painter_.setClipping(false);
    QPen pen = stroke ? MakePen() : QPen(Qt::NoPen);
    if (stroke && !pen.isCosmetic()) {
        // The pen width is still logical, so it takes the geometric mean of both scales: 4 by 1
        // doubles it, and a width of 3 becomes 6. The absolute value is needed because a flipped
        // mapping has a negative determinant.
        const QTransform t = Full();
        pen.setWidthF(pen.widthF() * std::sqrt(std::fabs(t.determinant())));
    }
    QPainterPath p = path;
    p.setFillRule(state_.fillMode == 2 ? Qt::WindingFill : Qt::OddEvenFill);
    painter_.setPen(pen);
    painter_.setBrush(fill ? MakeBrush(state_.brush) : QBrush(Qt::NoBrush));
    painter_.drawPath(p);
}

// Turns a device-independent bitmap into an RGB32 image, rows top-down. Whatever it cannot read
// gives a null image, which Blit ignores.
QImage EmfWmfPlayer::DecodeDib(const uint8_t *bmi, uint32_t bmiSize, const uint8_t *bits, uint32_t bitsSize)
{
    if (!bmi || bmiSize < 12 || !bits)
        return {};
    const uint32_t headerSize = le32(bmi);
    int64_t width, height;
    int bitCount;
    uint32_t compression = 0, coloursUsed = 0;
    uint32_t paletteEntryBytes = 4;
    // The old core header has 16-bit sizes and palette entries of three bytes, without the fourth
    // filler byte.
    if (headerSize == 12) { // BITMAPCOREHEADER
        width = le16(bmi + 4);
        height = static_cast<int16_t>(le16(bmi + 6));
        bitCount = le16(bmi + 10);
        paletteEntryBytes = 3;
    } else if (headerSize >= 40 && headerSize <= bmiSize) {
        width = static_cast<int32_t>(le32(bmi + 4));
        height = static_cast<int32_t>(le32(bmi + 8));
        bitCount = le16(bmi + 14);
        compression = le32(bmi + 16);
        coloursUsed = le32(bmi + 32);
    } else {
        return {};
    }
    // A negative height marks rows stored from the top. The 64-bit type lets the lowest 32-bit
    // height be negated.
    const bool topDown = height < 0;
    height = height < 0 ? -height : height;
    // The product is capped at 16777216 pixels, so 4096 by 4096 still passes.
    if (width <= 0 || height <= 0 || width > 32767 || height > 32767 || width * height > (int64_t(1) << 24))
        return {};
    if (compression != 0 && compression != 3)
        return {}; // run-length and embedded formats are not played
    if (bitCount != 1 && bitCount != 4 && bitCount != 8 && bitCount != 16 && bitCount != 24 && bitCount != 32)
        return {};

    std::vector<QRgb> palette;
    // The layouts for uncompressed pixels: five bits a channel at 16 bits, eight at 32.
    // Compression 3 brings its own masks and overwrites them.
    uint32_t masks[3] = {0x7C00, 0x03E0, 0x001F};
    if (bitCount == 32) {
        masks[0] = 0xFF0000;
        masks[1] = 0xFF00;
        masks[2] = 0xFF;
    }
    if (bitCount <= 8) {
        uint32_t n = coloursUsed ? std::min<uint32_t>(coloursUsed, 1u << bitCount) : (1u << bitCount);
        const uint64_t avail = (bmiSize - headerSize) / paletteEntryBytes;
        n = static_cast<uint32_t>(std::min<uint64_t>(n, avail));
        // Sized for every value a pixel can take, so one without a stored colour reads black and
        // not past the end. At 4 bits with 10 colours stated but room for 8, entries 8 to 15 stay
        // black.
        palette.resize(1u << bitCount, qRgb(0, 0, 0));
        for (uint32_t i = 0; i < n; ++i) {
            const uint8_t *e = bmi + headerSize + i * paletteEntryBytes;
            palette[i] = qRgb(e[2], e[1], e[0]);
        }
    } else if (compression == 3) {
        if (bmiSize < headerSize + 12 && headerSize < 52)
            return {};
        // Headers of 52 bytes or more hold the masks inside, at byte 40; shorter ones are followed
        // by them.
        const uint8_t *m = headerSize >= 52 ? bmi + 40 : bmi + headerSize;
        masks[0] = le32(m);
        masks[1] = le32(m + 4);
        masks[2] = le32(m + 8);
    }
    // Rows are padded to four bytes: 5 pixels of 24 bits are 120 bits, (120 + 31) / 32 = 4 words,
    // 16 bytes.
    const uint64_t stride = ((static_cast<uint64_t>(width) * bitCount + 31) / 32) * 4;
    if (stride * static_cast<uint64_t>(height) > bitsSize)
        return {};

    // Moves the masked bits down and stretches them to 0..255. With mask 0x03E0 the shift is 5 and
    // the maximum 31, so 0x0200 is 16 and gives 16 * 255 / 31 = 131. An empty mask is answered
    // first because the search for its lowest set bit would not end.
    auto channel = [](uint32_t v, uint32_t mask) -> int {
        if (!mask)
            return 0;
        int shift = 0;
        while (!((mask >> shift) & 1))
            ++shift;
        const uint32_t max = mask >> shift;
        return static_cast<int>(((v & mask) >> shift) * 255 / (max ? max : 1));
    };
    QImage image(static_cast<int>(width), static_cast<int>(height), QImage::Format_RGB32);
    if (image.isNull())
        return {};
    for (int64_t y = 0; y < height; ++y) {
        const uint8_t *row = bits + stride * static_cast<uint64_t>(topDown ? y : height - 1 - y);
        auto *out = reinterpret_cast<QRgb *>(image.scanLine(static_cast<int>(y)));
        for (int64_t x = 0; x < width; ++x) {
            switch (bitCount) {
            case 1:
                // The leftmost pixel is the highest bit: x = 10 reads bit 5 of byte 1. At 4 bits
                // the even pixel is likewise the upper half.
                out[x] = palette[(row[x >> 3] >> (7 - (x & 7))) & 1];
                break;
            case 4:
                out[x] = palette[(row[x >> 1] >> ((x & 1) ? 0 : 4)) & 15];
                break;
            case 8:
                out[x] = palette[row[x]];
                break;
            case 16: {
                const uint32_t v = le16(row + 2 * x);
                out[x] = qRgb(channel(v, masks[0]), channel(v, masks[1]), channel(v, masks[2]));
                break;
            }
            case 24:
                out[x] = qRgb(row[3 * x + 2], row[3 * x + 1], row[3 * x]);
                break;
            default: {
                const uint32_t v = le32(row + 4 * x);
                out[x] = qRgb(channel(v, masks[0]), channel(v, masks[1]), channel(v, masks[2]));
                break;
            }
            }
        }
    }
    return image;
}
