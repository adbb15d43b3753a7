// The records that the player plays: EMF records by their EMR_ numbers and
// WMF records by their META_ function numbers. Records not named here are
// skipped. Every parameter is read through a bounds-checked view of its
// record, so a damaged record reads as zeros instead of past its end.
#include "emfwmfplayer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{

// A view of one record that borrows the bytes and does not own them, so it must not outlive the
// picture data it points into. Offsets count from the start of the record, its own type and size
// fields included.
class Rec
{
public:
    Rec(const uint8_t *p, uint32_t n) : p_(p), n_(n) {}
    // Both arguments are 64-bit so that the sum does not wrap: an offset of 0xFFFFFFFF taken from
    // the file plus a length of 4 stays far above n_, where 32-bit arithmetic would give 3 and let
    // the read through.
    bool Has(uint64_t off, uint64_t len) const { return off + len <= n_; }
    uint32_t U32(uint64_t off) const
    {
        // The value is put together byte by byte, lowest first, so neither the alignment of the
        // record nor the byte order of the host matters. The top byte is widened before its shift
        // because shifting it as an int would reach the sign bit.
        return Has(off, 4)
                   ? p_[off] | (p_[off + 1] << 8) | (p_[off + 2] << 16) | (uint32_t(p_[off + 3]) << 24)
                   : 0;
    }
    int32_t I32(uint64_t off) const { return static_cast<int32_t>(U32(off)); }
    uint16_t U16(uint64_t off) const
    {
        return Has(off, 2) ? static_cast<uint16_t>(p_[off] | (p_[off + 1] << 8)) : 0;
    }
    int16_t I16(uint64_t off) const { return static_cast<int16_t>(U16(off)); }
    uint8_t U8(uint64_t off) const { return Has(off, 1) ? p_[off] : 0; }
    // Infinity and NaN become 0 here, so the world transform and the arc angles read through this
    // start from finite numbers.
    float F32(uint64_t off) const
    {
        const uint32_t v = U32(off);
        float f;
        std::memcpy(&f, &v, 4);
        return std::isfinite(f) ? f : 0.0f;
    }
    // Gives a raw pointer for code that reads a block itself, or null when any part of the block
    // lies outside the record. A zero length at the very end passes and yields a pointer that must
    // not be read.
    const uint8_t *At(uint64_t off, uint64_t len) const { return Has(off, len) ? p_ + off : nullptr; }
    uint32_t size() const { return n_; }

private:
    const uint8_t *p_;
    uint32_t n_;
};

// Red sits in the lowest byte: 0x000080FF gives red 255, green 128, blue 0. The top byte is
// dropped, so the result is opaque.
QColor ColourRef(uint32_t v)
{
    return QColor(v & 0xFF, (v >> 8) & 0xFF, (v >> 16) & 0xFF);
}

// Four 32-bit values in the order left, top, right, bottom. They are taken as two corners and not
// sorted, so a mirrored rectangle comes out with a negative width or height.
QRectF RectL(const Rec &r, uint64_t off)
{
    return QRectF(QPointF(r.I32(off), r.I32(off + 4)), QPointF(r.I32(off + 8), r.I32(off + 12)));
}

// WMF parameters come in reverse order: words are counted from the record's
// parameter start at byte 6.
int16_t W(const Rec &r, int word)
{
    // The result is signed, since most parameters are coordinates. Counts, indexes and styles that
    // may use the top bit have to be cast back to uint16_t by the caller. Word 3, for example, is
    // read from bytes 12 and 13.
    return r.I16(6 + 2 * static_cast<uint64_t>(word));
}

// firstWord is the word that holds the bottom edge, as the four edges are stored backwards. With
// firstWord 0 the left edge comes from word 3, at byte 12.
QRectF WmfRect(const Rec &r, int firstWord)
{ // bottom, right, top, left
    return QRectF(QPointF(W(r, firstWord + 3), W(r, firstWord + 2)),
                  QPointF(W(r, firstWord + 1), W(r, firstWord)));
}

// Points are capped so that a record claiming millions of them cannot make
// the player allocate far more than the record holds.
std::vector<QPointF> Points(const Rec &r, uint64_t off, uint32_t count, bool sixteen)
{
    std::vector<QPointF> pts;
    const uint64_t each = sixteen ? 4 : 8;
    // All or nothing: if the claimed count does not fit, the list stays empty, and callers that
    // must know compare its size with the count. Three 16-bit points at offset 28 need a record of
    // at least 40 bytes. The check has to come before reserve().
    if (!r.Has(off, each * count))
        return pts;
    pts.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        const uint64_t o = off + each * i;
        pts.emplace_back(sixteen ? r.I16(o) : r.I32(o), sixteen ? r.I16(o + 2) : r.I32(o + 4));
    }
    return pts;
}

// Copies UTF-16 units one by one, so surrogate pairs survive as two QChars. If the whole run does
// not fit in the record, the result is empty and not a shortened string.
QString Utf16(const Rec &r, uint64_t off, uint32_t chars)
{
    if (!r.Has(off, 2ull * chars))
        return {};
    QString s;
    s.reserve(static_cast<qsizetype>(chars));
    for (uint32_t i = 0; i < chars; ++i)
        s.append(QChar(r.U16(off + 2ull * i)));
    return s;
}

// Each byte becomes one character, read as Latin-1 whatever character set the font names, so the
// text keeps the same length as its spacing array. Zero bytes are kept; callers reading a padded
// name must cut it themselves.
QString Ansi(const Rec &r, uint64_t off, uint32_t chars)
{
    const uint8_t *p = r.At(off, chars);
    return p ? QString::fromLatin1(reinterpret_cast<const char *>(p), static_cast<qsizetype>(chars))
             : QString();
}

// Region rectangles are in device units, so toOutput is the plain device-to-output transform
// without world or page mapping. The result is in output pixels, like the clip in State. A header
// that does not fit gives an empty region.
QRegion RegionData(const Rec &r, uint64_t off, uint32_t size, const QTransform &toOutput)
{
    // RGNDATAHEADER: dwSize, iType, nCount, nRgnSize, rcBound; then the rectangles.
    QRegion region;
    const uint32_t header = r.U32(off);
    const uint32_t count = r.U32(off + 8);
    if (header < 32 || size < header || !r.Has(off, size))
        return region;
    // The rectangle count is limited to what the data can hold: 64 bytes with a 32-byte header
    // leave room for 2 rectangles, even if the count claims 1000.
    const uint64_t avail = (size - header) / 16;
    for (uint64_t i = 0; i < std::min<uint64_t>(count, avail); ++i) {
        const QRectF rect = RectL(r, off + header + 16 * i);
        region += ToClipRect(toOutput.mapRect(rect.normalized()));
    }
    return region;
}

} // namespace

// Walks the records from the file's first byte, each one giving its own length. The first record
// with an impossible size ends playback, and what was drawn before it stays in the target.
void EmfWmfPlayer::PlayEnhanced()
{
    const std::vector<uint8_t> &d = picture_.data;
    uint64_t pos = 0;
    while (pos + 8 <= d.size()) {
        const Rec head(d.data() + pos, 8);
        const uint32_t type = head.U32(0);
        const uint32_t size = head.U32(4);
        // The minimum of 8 also guarantees progress: a size of 0 would leave pos where it is and
        // loop forever. The last test keeps the whole record inside the data, which the view made
        // for it relies on.
        if (size < 8 || size % 4 != 0 || pos + size > d.size())
            break;
        if (type == 14)
            break; // EMR_EOF
        PlayEnhancedRecord(type, d.data() + pos, size);
        pos += size;
    }
}

// Parameters start at byte 8, after type and size. Records that set state mostly just store a
// value in state_, which is enough because Full() is worked out anew at each call; the drawing
// methods pick it up from there.
void EmfWmfPlayer::PlayEnhancedRecord(uint32_t type, const uint8_t *data, uint32_t size)
{
    const Rec r(data, size);
    switch (type) {
    case 2:    // EMR_POLYBEZIER
    case 3:    // EMR_POLYGON
    case 4:    // EMR_POLYLINE
    case 5:    // EMR_POLYBEZIERTO
    case 6:    // EMR_POLYLINETO
    case 85:   // EMR_POLYBEZIER16
    case 86:   // EMR_POLYGON16
    case 87:   // EMR_POLYLINE16
    case 88:   // EMR_POLYBEZIERTO16
    case 89: { // EMR_POLYLINETO16
        const bool sixteen = type >= 85;
        // Maps the 16-bit types onto the 32-bit ones so that one chain of tests serves both: 85
        // becomes 2 and 89 becomes 6. The bounding box at bytes 8 to 23 is not used.
        const uint32_t kind = sixteen ? type - 83 : type;
        const auto pts = Points(r, 28, r.U32(24), sixteen);
        if (kind == 2)
            PolyBezier(pts, false);
        else if (kind == 3)
            Polygons({pts});
        else if (kind == 4)
            Polyline(pts, false);
        else if (kind == 5)
            PolyBezier(pts, true);
        else
            Polyline(pts, true);
        break;
    }
    case 7:    // EMR_POLYPOLYLINE
    case 8:    // EMR_POLYPOLYGON
    case 90:   // EMR_POLYPOLYLINE16
    case 91: { // EMR_POLYPOLYGON16
        const bool sixteen = type >= 90;
        const uint32_t polys = r.U32(24);
        const uint32_t total = r.U32(28);
        // A table with one point count per figure comes before the points. With 2 figures it takes
        // bytes 32 to 39 and the points start at 40. The table must fit before its length can be
        // used to find them.
        if (!r.Has(32, 4ull * polys))
            break;
        const auto pts = Points(r, 32 + 4ull * polys, total, sixteen);
        if (pts.size() != total)
            break;
        std::vector<std::vector<QPointF>> groups;
        size_t at = 0;
        for (uint32_t i = 0; i < polys; ++i) {
            const uint32_t n = r.U32(32 + 4ull * i);
            // Compared with what is left, not by adding n to at, so a huge count cannot wrap; at
            // never exceeds the size. A count that is too large ends the split, and the groups
            // made so far are still drawn.
            if (n > pts.size() - at)
                break;
            groups.emplace_back(pts.begin() + static_cast<ptrdiff_t>(at),
                                pts.begin() + static_cast<ptrdiff_t>(at + n));
            at += n;
        }
        if (type == 8 || type == 91) {
            // GDI applies the fill rule across all polygons of one record, which is how inner
            // rings become holes, so they go over in a single call. Polylines have no fill and can
            // be drawn one at a time.
            Polygons(groups);
        } else {
            for (const auto &g : groups)
                Polyline(g, false);
        }
        break;
    }
    case 9:
        state_.windowExt = QPointF(r.I32(8), r.I32(12));
        break; // EMR_SETWINDOWEXTEX
    case 10:
        state_.windowOrg = QPointF(r.I32(8), r.I32(12));
        break; // EMR_SETWINDOWORGEX
    case 11:
        state_.viewportExt = QPointF(r.I32(8), r.I32(12));
        break; // EMR_SETVIEWPORTEXTEX
    case 12:
        state_.viewportOrg = QPointF(r.I32(8), r.I32(12));
        break; // EMR_SETVIEWPORTORGEX
    case 15:
        SetPixel(QPointF(r.I32(8), r.I32(12)), ColourRef(r.U32(16)));
        break; // EMR_SETPIXELV
    case 17:
        state_.mapMode = r.I32(8);
        break; // EMR_SETMAPMODE
    case 18:
        state_.backMode = r.I32(8);
        break; // EMR_SETBKMODE
    case 19:
        state_.fillMode = r.I32(8);
        break; // EMR_SETPOLYFILLMODE
    case 20:
        state_.rop2 = r.I32(8);
        break; // EMR_SETROP2
    case 22:
        state_.textAlign = r.I32(8);
        break; // EMR_SETTEXTALIGN
    case 24:
        state_.textColour = ColourRef(r.U32(8));
        break; // EMR_SETTEXTCOLOR
    case 25:
        state_.backColour = ColourRef(r.U32(8));
        break; // EMR_SETBKCOLOR
    case 26:   // EMR_OFFSETCLIPRGN
        if (state_.clip) {
            // The offset is a distance, not a place. Mapping it and the origin and taking the
            // difference cancels every translation. With a scale of 2 and a shift of 100, the
            // offset (10, 5) maps to (120, 110) less (100, 100), which is (20, 10).
            const QPointF d = Full().map(QPointF(r.I32(8), r.I32(12))) - Full().map(QPointF(0, 0));
            // A clip moved this far never comes back over the picture; keeping
            // it empty keeps Qt's integer rectangles from overflowing.
            constexpr double kLimit = 1 << 28;
            // The test is made on the moved bounding box before the region is touched. An empty
            // region still clips everything away, whereas resetting the optional would remove the
            // clip and show it all.
            const QRectF moved = QRectF(state_.clip->boundingRect()).translated(d);
            if (!std::isfinite(d.x()) || !std::isfinite(d.y()) ||
                !QRectF(-kLimit, -kLimit, 2 * kLimit, 2 * kLimit).contains(moved))
                state_.clip = QRegion();
            else
                state_.clip->translate(d.toPoint());
        }
        break;
    case 27:
        MoveTo(QPointF(r.I32(8), r.I32(12)));
        break; // EMR_MOVETOEX
    case 29:
        ClipRect(RectL(r, 8), true);
        break; // EMR_EXCLUDECLIPRECT
    case 30:
        ClipRect(RectL(r, 8), false);
        break; // EMR_INTERSECTCLIPRECT
    case 31:   // EMR_SCALEVIEWPORTEXTEX
    case 32: { // EMR_SCALEWINDOWEXTEX
        // The divisors follow their multipliers in the record: x at 8 over 12, y at 16 over 20. If
        // either divisor is zero, both extents stay as they are.
        const int32_t xd = r.I32(12), yd = r.I32(20);
        if (!xd || !yd)
            break;
        QPointF &ext = type == 31 ? state_.viewportExt : state_.windowExt;
        // The extents are doubles, so fractions survive: 100 scaled by 2/3 becomes 66.67 and is
        // not cut to 66.
        ext = QPointF(ext.x() * r.I32(8) / xd, ext.y() * r.I32(16) / yd);
        break;
    }
    case 33:
        SaveDC();
        break; // EMR_SAVEDC
    case 34:
        RestoreDC(r.I32(8));
        break; // EMR_RESTOREDC
    case 35:   // EMR_SETWORLDTRANSFORM
    case 36: { // EMR_MODIFYWORLDTRANSFORM
        const QTransform x(r.F32(8), r.F32(12), r.F32(16), r.F32(20), r.F32(24), r.F32(28));
        // The plain set record has no mode field, so it is treated as mode 4, which replaces the
        // matrix. A mode outside 1 to 4 leaves the world transform unchanged.
        const uint32_t mode = type == 35 ? 4 : r.U32(32);
        // In a Qt product the left matrix acts first. With a world scale of 2 and x a shift of 10,
        // mode 2 takes the point 1 to 11 and then 22, while mode 3 takes it to 2 and then 12.
        // Swapping the operands would swap the two modes.
        if (mode == 1)
            state_.world = QTransform();
        else if (mode == 2)
            state_.world = x * state_.world; // MWT_LEFTMULTIPLY
        else if (mode == 3)
            state_.world = state_.world * x; // MWT_RIGHTMULTIPLY
        else if (mode == 4)
            state_.world = x;
        break;
    }
    case 37:
        SelectObject(r.U32(8));
        break; // EMR_SELECTOBJECT
    case 38: { // EMR_CREATEPEN
        const uint32_t index = r.U32(8);
        // An EMF picks its own slot numbers, so the table grows on demand. The cap keeps a damaged
        // index from asking for a huge table. Index 7 in an empty table makes it 8 slots long,
        // with the others left as None. The other create records below follow the same steps.
        if (index >= 65536)
            break;
        if (index >= objects_.size())
            objects_.resize(index + 1);
        // The pen width is a point in the record; its x at byte 16 is taken and its y at 20 is
        // passed over, which puts the colour at 24.
        objects_[index] =
            Object{Object::PenObj, Pen{r.I32(12), double(r.I32(16)), ColourRef(r.U32(24))}, {}, {}};
        break;
    }
    case 95: { // EMR_EXTCREATEPEN
        const uint32_t index = r.U32(8);
        if (index >= 65536)
            break;
        if (index >= objects_.size())
            objects_.resize(index + 1);
        objects_[index] =
            Object{Object::PenObj, Pen{r.I32(28), double(r.U32(32)), ColourRef(r.U32(40))}, {}, {}};
        // A pen whose brush style is null draws nothing, so the line style in the low four bits is
        // replaced by 5, PS_NULL. The cap, join and type bits stay: 0x10200 becomes 0x10205.
        if (r.U32(36) == 1)
            objects_[index].pen.style = (objects_[index].pen.style & ~0xF) | 5; // BS_NULL stroke
        break;
    }
    case 39: { // EMR_CREATEBRUSHINDIRECT
        const uint32_t index = r.U32(8);
        if (index >= 65536)
            break;
        if (index >= objects_.size())
            objects_.resize(index + 1);
        objects_[index] =
            Object{Object::BrushObj, {}, Brush{r.I32(12), ColourRef(r.U32(16)), r.I32(20), {}}, {}};
        break;
    }
    case 93:   // EMR_CREATEMONOBRUSH
    case 94: { // EMR_CREATEDIBPATTERNBRUSHPT
        const uint32_t index = r.U32(8);
        if (index >= 65536)
            break;
        if (index >= objects_.size())
            objects_.resize(index + 1);
        // The bitmap header with its colours and the pixel bits are two separate blocks, each
        // found by an offset from the start of the record, which is how At() counts.
        const uint32_t offBmi = r.U32(16), cbBmi = r.U32(20), offBits = r.U32(24), cbBits = r.U32(28);
        Brush b{5, Qt::black, 0, DecodeDib(r.At(offBmi, cbBmi), cbBmi, r.At(offBits, cbBits), cbBits)};
        objects_[index] = Object{Object::BrushObj, {}, b, {}};
        break;
    }
    case 82: { // EMR_EXTCREATEFONTINDIRECTW
        const uint32_t index = r.U32(8);
        if (index >= 65536)
            break;
        if (index >= objects_.size())
            objects_.resize(index + 1);
        Font f;
        f.height = r.I32(12);
        f.width = r.I32(16);
        f.escapement = r.I32(20);
        f.weight = r.I32(28);
        f.italic = r.U8(32);
        f.underline = r.U8(33);
        f.strikeOut = r.U8(34);
        QString face = Utf16(r, 40, 32);
        // A name without a terminator fills the whole field, and cutting at 32 then leaves it as
        // it is. If the record is too short for the field, the name is already empty.
        face.truncate(face.indexOf(QChar(0)) >= 0 ? face.indexOf(QChar(0)) : 32);
        f.face = face;
        objects_[index] = Object{Object::FontObj, {}, {}, f};
        break;
    }
    case 40: { // EMR_DELETEOBJECT
        const uint32_t index = r.U32(8);
        // Only the slot is cleared. State holds its pen, brush and font by value, so an object
        // that is still selected goes on being used after its slot is gone.
        if (index < objects_.size())
            objects_[index] = Object{};
        break;
    }
    case 41: { // EMR_ANGLEARC
        const QPointF c(r.I32(8), r.I32(12));
        const double radius = r.U32(16);
        const double start = r.F32(20), sweep = r.F32(24);
        QRectF box(c.x() - radius, c.y() - radius, 2 * radius, 2 * radius);
        // The path starts at the current position because arcTo() first draws a line from there to
        // the start of the arc, as this record requires. With centre (0, 0), radius 100, start 0
        // and sweep 90, the arc runs from (100, 0) to (0, -100), which becomes the new position.
        QPainterPath path(state_.position);
        path.arcTo(box, start, sweep);
        state_.position = path.currentPosition();
        DrawShape(path, false, true);
        break;
    }
    case 42:
        Ellipse(RectL(r, 8));
        break; // EMR_ELLIPSE
    case 43:
        Rectangle(RectL(r, 8));
        break; // EMR_RECTANGLE
    case 44:
        RoundRect(RectL(r, 8), QSizeF(r.I32(24), r.I32(28)));
        break; // EMR_ROUNDRECT
    case 45:   // EMR_ARC
    case 46:   // EMR_CHORD
    case 47:   // EMR_PIE
    case 55:   // EMR_ARCTO
        ArcShape(RectL(r, 8), QPointF(r.I32(24), r.I32(28)), QPointF(r.I32(32), r.I32(36)),
                 type == 45   ? 0
                 : type == 46 ? 1
                 : type == 47 ? 2
                              : 3);
        break;
    case 54:
        LineTo(QPointF(r.I32(8), r.I32(12)));
        break; // EMR_LINETO
    case 57:
        state_.clockwise = r.I32(8) == 2;
        break; // EMR_SETARCDIRECTION
    case 59:   // EMR_BEGINPATH
        // path_ grows between begin and end; at the end it is copied to lastPath_, where the fill,
        // stroke and clip records find it. Each of those empties lastPath_, so a finished path can
        // be used once.
        inPath_ = true;
        path_ = QPainterPath();
        break;
    case 60:
        inPath_ = false;
        lastPath_ = path_;
        break; // EMR_ENDPATH
    case 61:
        if (inPath_)
            path_.closeSubpath();
        break; // EMR_CLOSEFIGURE
    case 62:
        StorePath(lastPath_, true, false);
        lastPath_ = {};
        break; // EMR_FILLPATH
    case 63:
        StorePath(lastPath_, true, true);
        lastPath_ = {};
        break; // EMR_STROKEANDFILLPATH
    case 64:
        StorePath(lastPath_, false, true);
        lastPath_ = {};
        break; // EMR_STROKEPATH
    case 65:
        break; // EMR_FLATTENPATH: curves stay curves
    case 67: { // EMR_SELECTCLIPPATH
        // Only the part over the picture matters. Cutting the path to it first
        // keeps the integer polygon in range and Qt's scan conversion small: a
        // flat polygon tens of millions of rows tall made it lose memory.
        QPainterPath p = lastPath_;
        // The fill rule has to be set before the path is cut, since it decides which parts count
        // as inside. The path is already in output pixels here, as it is cut against the target's
        // own rectangle.
        p.setFillRule(state_.fillMode == 2 ? Qt::WindingFill : Qt::OddEvenFill);
        QPainterPath picture;
        // The margin of one pixel puts the edges made by the cut outside the picture.
        picture.addRect(QRectF(target_.rect()).adjusted(-1, -1, 1, 1));
        const Qt::FillRule rule = p.fillRule();
        ClipRegion(QRegion(p.intersected(picture).toFillPolygon().toPolygon(), rule), r.I32(8));
        lastPath_ = {};
        break;
    }
    case 68:
        // Drops both the path being built and a finished one that has not been used yet.
        inPath_ = false;
        path_ = {};
        lastPath_ = {};
        break; // EMR_ABORTPATH
    case 71: { // EMR_FILLRGN
        const QRegion region = RegionData(r, 32, r.U32(24), deviceToOutput_);
        const uint32_t brush = r.U32(28);
        // The record names its own brush by index, which is selected for this fill alone. The
        // brush that was current is put back afterwards, so later shapes do not pick up the
        // region's brush.
        const Brush saved = state_.brush;
        SelectObject(brush);
        ApplyPainterState();
        // The region's rectangles are already in output pixels, so any transform left on the
        // painter would map them a second time. The reset must therefore come after
        // ApplyPainterState().
        painter_.resetTransform();
        for (const QRect &rect : region)
            painter_.fillRect(rect, MakeBrush(state_.brush));
        state_.brush = saved;
        break;
    }
    case 74: { // EMR_PAINTRGN
        // There is no brush index in this record, so the region data begins four bytes earlier
        // than in the fill record, at 28, and the current brush is used.
        const QRegion region = RegionData(r, 28, r.U32(24), deviceToOutput_);
        ApplyPainterState();
        painter_.resetTransform();
        for (const QRect &rect : region)
            painter_.fillRect(rect, MakeBrush(state_.brush));
        break;
    }
    case 75: { // EMR_EXTSELECTCLIPRGN
        const uint32_t cb = r.U32(8);
        const int mode = r.I32(12);
        // Without region data, mode 5, RGN_COPY, removes the clip altogether. Any other mode has
        // nothing to combine with and is ignored.
        if (cb == 0) {
            if (mode == 5)
                state_.clip.reset();
            break;
        }
        ClipRegion(RegionData(r, 16, cb, deviceToOutput_), mode);
        break;
    }
    case 76:    // EMR_BITBLT
    case 77:    // EMR_STRETCHBLT
    case 114: { // EMR_ALPHABLEND
        const QRectF dest(r.I32(24), r.I32(28), r.I32(32), r.I32(36));
        const uint32_t rop = r.U32(40);
        const uint32_t offBmi = r.U32(84), cbBmi = r.U32(88), offBits = r.U32(92), cbBits = r.U32(96);
        // No bitmap header means no source image. The two blits then paint with the brush, while
        // an alpha blend has nothing to draw.
        if (cbBmi == 0) {
            if (type != 114)
                PatternBlit(dest, rop);
            break;
        }
        QImage image = DecodeDib(r.At(offBmi, cbBmi), cbBmi, r.At(offBits, cbBits), cbBits);
        // The plain blit does not scale and has no source size fields; what lies from byte 100 on
        // is not a size there. Its source size is therefore the destination size.
        const double sw = type == 76 ? dest.width() : r.I32(100);
        const double sh = type == 76 ? dest.height() : r.I32(104);
        // Read as one 32-bit value, the blend function has the constant alpha in bits 16 to 23 and
        // the format flags above them. 0x01800000 means alpha 128, an opacity of about 0.5,
        // combined with alpha per pixel.
        if (type == 114) {
            // BLENDFUNCTION sits where the raster operation sits in the others.
            const int constantAlpha = (rop >> 16) & 0xFF;
            if ((rop >> 24) & 1 && !image.isNull()) { // AC_SRC_ALPHA: premultiplied 32-bit source
                const uint8_t *bmi = r.At(offBmi, cbBmi);
                if (bmi && cbBmi >= 40 && (bmi[14] | (bmi[15] << 8)) == 32) {
                    const uint8_t *bits = r.At(offBits, cbBits);
                    const int w = image.width(), h = image.height();
                    // The sign of the height gives the row order: negative means the top row comes
                    // first, otherwise the bottom row does.
                    const int32_t rawHeight = static_cast<int32_t>(bmi[8] | (bmi[9] << 8) | (bmi[10] << 16) |
                                                                   (uint32_t(bmi[11]) << 24));
                    QImage alpha(w, h, QImage::Format_ARGB32_Premultiplied);
                    for (int y = 0; y < h && bits; ++y) {
                        // Rows of 32-bit pixels need no padding, so each takes exactly four bytes
                        // per pixel. In a bottom-up image 3 rows high, output row 0 comes from
                        // stored row 2.
                        const uint8_t *row =
                            bits + static_cast<size_t>(w) * 4 * (rawHeight < 0 ? y : h - 1 - y);
                        auto *out = reinterpret_cast<QRgb *>(alpha.scanLine(y));
                        for (int x = 0; x < w; ++x) {
                            const uint8_t a = row[4 * x + 3];
                            // Bytes are stored blue, green, red, alpha. Qt's premultiplied format
                            // requires that no colour exceeds its alpha, so each is capped: with
                            // alpha 100, a red of 180 becomes 100.
                            out[x] = qRgba(std::min(row[4 * x + 2], a), std::min(row[4 * x + 1], a),
                                           std::min(row[4 * x], a), a);
                        }
                    }
                    image = alpha;
                }
            }
            // The opacity holds for this one blit and is set back to 1 right after, or later
            // records would be drawn faint. The operation passed is SRCCOPY, since the field that
            // would name one held the blend function.
            painter_.setOpacity(constantAlpha / 255.0);
            Blit(dest, image, QRectF(r.I32(44), r.I32(48), sw, sh), 0x00CC0020);
            painter_.setOpacity(1.0);
        } else {
            Blit(dest, image, QRectF(r.I32(44), r.I32(48), sw, sh), rop);
        }
        break;
    }
    case 80: { // EMR_SETDIBITSTODEVICE
        const uint32_t offBmi = r.U32(48), cbBmi = r.U32(52), offBits = r.U32(56), cbBits = r.U32(60);
        const QImage image = DecodeDib(r.At(offBmi, cbBmi), cbBmi, r.At(offBits, cbBits), cbBits);
        const QRectF src(r.I32(32), r.I32(36), r.I32(40), r.I32(44));
        // This record copies without scaling and has no destination size, so the source size is
        // used for both.
        Blit(QRectF(r.I32(24), r.I32(28), src.width(), src.height()), image, src, 0x00CC0020);
        break;
    }
    case 81: { // EMR_STRETCHDIBITS
        const uint32_t offBmi = r.U32(48), cbBmi = r.U32(52), offBits = r.U32(56), cbBits = r.U32(60);
        const QImage image = DecodeDib(r.At(offBmi, cbBmi), cbBmi, r.At(offBits, cbBits), cbBits);
        // The destination is split in the record: its origin is at bytes 24 and 28, but its size
        // comes last, at 72 and 76, after the raster operation.
        Blit(QRectF(r.I32(24), r.I32(28), r.I32(72), r.I32(76)), image,
             QRectF(r.I32(32), r.I32(36), r.I32(40), r.I32(44)), r.U32(68));
        break;
    }
    case 83:   // EMR_EXTTEXTOUTA
    case 84: { // EMR_EXTTEXTOUTW
        // The cap applies to both the string and the spacing array, so the two stay the same
        // length.
        const uint32_t chars = std::min<uint32_t>(r.U32(44), 65536);
        const uint32_t offString = r.U32(48);
        const int options = r.I32(52);
        const uint32_t offDx = r.U32(72);
        const QString text = type == 84 ? Utf16(r, offString, chars) : Ansi(r, offString, chars);
        std::vector<int32_t> dx;
        // An offset of 0 means that the record has no spacing. An array that does not fit is left
        // out as a whole, and the text is passed on without it.
        if (offDx && r.Has(offDx, 4ull * chars)) {
            for (uint32_t i = 0; i < chars; ++i)
                dx.push_back(r.I32(offDx + 4ull * i));
        }
        // The rectangle is a fixed field of the EMF record, so it is passed as present each time,
        // with the options alongside. In the WMF counterpart it depends on the options.
        Text(QPointF(r.I32(36), r.I32(40)), text, options, RectL(r, 56), dx, true);
        break;
    }
    default:
        // EMR_HEADER, comments, palettes, colour management, mapper flags and the
        // rest change nothing that this player draws.
        break;
    }
}

// Same walk as for EMF, but a record begins with its size in 16-bit words, followed by a 16-bit
// function number, so the shortest one is 3 words or 6 bytes.
void EmfWmfPlayer::PlayWindows()
{
    const std::vector<uint8_t> &d = picture_.data;
    uint64_t pos = 18; // after the metafile header
    while (pos + 6 <= d.size()) {
        const Rec head(d.data() + pos, 6);
        // The doubling is done in 64 bits, since a large word count would wrap in 32 and look like
        // a small record.
        const uint64_t bytes = 2ull * head.U32(0);
        const uint16_t function = head.U16(4);
        if (bytes < 6 || pos + bytes > d.size())
            break;
        if (function == 0)
            break; // META_EOF
        PlayWindowsRecord(function, d.data() + pos, static_cast<uint32_t>(bytes));
        pos += bytes;
    }
}

void EmfWmfPlayer::PlayWindowsRecord(uint16_t function, const uint8_t *data, uint32_t size)
{
    const Rec r(data, size);
    // A new object takes the lowest free slot of the table.
    auto addObject = [&](const Object &o) {
        // The table does not grow here, so its size must be set before playback; when no slot is
        // free, the object is dropped. WMF records never state a slot number, so later selects
        // work only if this order of filling is kept.
        for (Object &slot : objects_) {
            if (slot.kind == Object::None) {
                slot = o;
                return;
            }
        }
    };
    switch (function) {
    case 0x0201:
        // A colour takes two words with the low word first, so it is read as one 32-bit value and
        // not through W().
        state_.backColour = ColourRef(r.U32(6));
        break; // META_SETBKCOLOR
    case 0x0102:
        state_.backMode = W(r, 0);
        break; // META_SETBKMODE
    case 0x0103:
        state_.mapMode = W(r, 0);
        break; // META_SETMAPMODE
    case 0x0104:
        state_.rop2 = W(r, 0);
        break; // META_SETROP2
    case 0x0106:
        state_.fillMode = W(r, 0);
        break; // META_SETPOLYFILLMODE
    case 0x012E:
        state_.textAlign = W(r, 0);
        break; // META_SETTEXTALIGN
    case 0x0209:
        state_.textColour = ColourRef(r.U32(6));
        break; // META_SETTEXTCOLOR
    case 0x020B:
        // Here as in the other WMF point parameters, y comes before x, so word 1 is the x value.
        state_.windowOrg = QPointF(W(r, 1), W(r, 0));
        break; // META_SETWINDOWORG
    case 0x020C:
        state_.windowExt = QPointF(W(r, 1), W(r, 0));
        break; // META_SETWINDOWEXT
    case 0x020F:
        state_.windowOrg += QPointF(W(r, 1), W(r, 0));
        break;     // META_OFFSETWINDOWORG
    case 0x0410: { // META_SCALEWINDOWEXT
        const int yd = W(r, 0), yn = W(r, 1), xd = W(r, 2), xn = W(r, 3);
        if (xd && yd)
            state_.windowExt = QPointF(state_.windowExt.x() * xn / xd, state_.windowExt.y() * yn / yd);
        break;
    }
    case 0x0213:
        LineTo(QPointF(W(r, 1), W(r, 0)));
        break; // META_LINETO
    case 0x0214:
        MoveTo(QPointF(W(r, 1), W(r, 0)));
        break; // META_MOVETO
    case 0x0415:
        ClipRect(WmfRect(r, 0), true);
        break; // META_EXCLUDECLIPRECT
    case 0x0416:
        ClipRect(WmfRect(r, 0), false);
        break;   // META_INTERSECTCLIPRECT
    case 0x0817: // META_ARC
    case 0x081A: // META_PIE
    case 0x0830: // META_CHORD
        // Words 0 and 1 are the end point, 2 and 3 the start point, and the bounding rectangle
        // follows from word 4, each of them stored backwards.
        ArcShape(WmfRect(r, 4), QPointF(W(r, 3), W(r, 2)), QPointF(W(r, 1), W(r, 0)),
                 function == 0x0817   ? 0
                 : function == 0x0830 ? 1
                                      : 2);
        break;
    case 0x0418:
        Ellipse(WmfRect(r, 0));
        break; // META_ELLIPSE
    case 0x041B:
        Rectangle(WmfRect(r, 0));
        break; // META_RECTANGLE
    case 0x061C:
        RoundRect(WmfRect(r, 2), QSizeF(W(r, 1), W(r, 0)));
        break; // META_ROUNDRECT
    case 0x041F:
        SetPixel(QPointF(W(r, 3), W(r, 2)), ColourRef(r.U32(6)));
        break;   // META_SETPIXEL
    case 0x061D: // META_PATBLT
        PatternBlit(QRectF(W(r, 5), W(r, 4), W(r, 3), W(r, 2)), r.U32(6));
        break;
    case 0x0521: { // META_TEXTOUT
        const uint16_t count = static_cast<uint16_t>(W(r, 0));
        // The string is padded to whole words and the position follows it. Five characters take 3
        // words, so y is word 4, at byte 14, and x is word 5.
        const uint64_t words = (count + 1) / 2;
        const QString text = Ansi(r, 8, count);
        Text(QPointF(W(r, 2 + static_cast<int>(words)), W(r, 1 + static_cast<int>(words))), text, 0, {}, {},
             false);
        break;
    }
    case 0x0A32: { // META_EXTTEXTOUT
        const QPointF at(W(r, 1), W(r, 0));
        const uint16_t count = static_cast<uint16_t>(W(r, 2));
        const int options = static_cast<uint16_t>(W(r, 3));
        uint64_t off = 14;
        QRectF rect;
        // The rectangle is stored only if option 2, ETO_OPAQUE, or 4, ETO_CLIPPED, is set; without
        // it the string starts 8 bytes earlier. Unlike most WMF rectangles it runs left, top,
        // right, bottom.
        const bool hasRect = options & 6;
        if (hasRect) {
            rect = QRectF(QPointF(r.I16(14), r.I16(16)), QPointF(r.I16(18), r.I16(20)));
            off += 8;
        }
        const QString text = Ansi(r, off, count);
        // An odd length has one padding byte before the spacing array. Five characters after a
        // rectangle start at byte 22, so the array starts at 28. If the array is missing or cut
        // short, dx stays empty.
        off += count + (count & 1);
        std::vector<int32_t> dx;
        if (r.Has(off, 2ull * count)) {
            for (uint16_t i = 0; i < count; ++i)
                dx.push_back(r.I16(off + 2ull * i));
        }
        Text(at, text, options, rect, dx, hasRect);
        break;
    }
    case 0x0324:   // META_POLYGON
    case 0x0325: { // META_POLYLINE
        // The count is cast to unsigned, or more than 32767 points would turn negative. The points
        // themselves are stored x first, so the shared reader can be used.
        const auto pts = Points(r, 8, static_cast<uint16_t>(W(r, 0)), true);
        if (function == 0x0324)
            Polygons({pts});
        else
            Polyline(pts, false);
        break;
    }
    case 0x0538: { // META_POLYPOLYGON
        const uint16_t polys = static_cast<uint16_t>(W(r, 0));
        // The table of point counts comes first: with 2 polygons it takes bytes 8 to 11 and the
        // points start at 12.
        uint64_t off = 8 + 2ull * polys;
        std::vector<std::vector<QPointF>> groups;
        for (uint16_t i = 0; i < polys; ++i) {
            const uint16_t n = r.U16(8 + 2ull * i);
            auto pts = Points(r, off, n, true);
            // Once a polygon does not fit, the place of the next one is unknown, so the loop ends
            // and the polygons read so far are drawn.
            if (pts.size() != n)
                break;
            groups.push_back(std::move(pts));
            off += 4ull * n;
        }
        Polygons(groups);
        break;
    }
    case 0x001E:
        SaveDC();
        break; // META_SAVEDC
    case 0x0127:
        RestoreDC(W(r, 0));
        break;     // META_RESTOREDC
    case 0x012D: { // META_SELECTOBJECT
        const uint16_t index = static_cast<uint16_t>(W(r, 0));
        SelectObject(index);
        break;
    }
    case 0x01F0: { // META_DELETEOBJECT
        const uint16_t index = static_cast<uint16_t>(W(r, 0));
        // Clearing the slot makes it free again, and the next object created may take it. This
        // reuse keeps the slot numbers in step with those the metafile expects.
        if (index < objects_.size())
            objects_[index] = Object{};
        break;
    }
    case 0x02FA: // META_CREATEPENINDIRECT
        addObject(Object{Object::PenObj,
                         Pen{static_cast<uint16_t>(W(r, 0)), double(W(r, 1)), ColourRef(r.U32(12))},
                         {},
                         {}});
        break;
    case 0x02FC: // META_CREATEBRUSHINDIRECT
        addObject(Object{Object::BrushObj,
                         {},
                         Brush{static_cast<uint16_t>(W(r, 0)), ColourRef(r.U32(8)), W(r, 3), {}},
                         {}});
        break;
    case 0x0142: { // META_DIBCREATEPATTERNBRUSH
        // The bitmap starts at byte 10, after the record's 6-byte head and two parameter words,
        // and takes up the rest of the record.
        const uint32_t bmiSize = size > 10 ? size - 10 : 0;
        const uint8_t *bmi = r.At(10, bmiSize);
        QImage pattern;
        if (bmi && bmiSize >= 40) {
            const uint32_t header = r.U32(10);
            const int bits = r.U16(10 + 14);
            // The DIB has no stored offset to its pixels, so it must be worked out. A colour count
            // of 0 means a full palette: at 4 bits per pixel that is 16 entries or 64 bytes, so
            // after a 40-byte header the pixels start at byte 104 of the DIB.
            uint32_t colours = r.U32(10 + 32);
            if (bits <= 8 && !colours)
                colours = 1u << bits;
            const uint64_t paletteBytes = bits <= 8 ? 4ull * colours : 0;
            if (header <= bmiSize && header + paletteBytes <= bmiSize)
                pattern =
                    DecodeDib(bmi, static_cast<uint32_t>(header + paletteBytes), bmi + header + paletteBytes,
                              static_cast<uint32_t>(bmiSize - header - paletteBytes));
        }
        // The brush is added even when its bitmap could not be read, because it has to take up its
        // slot for the later ones to get the right numbers.
        addObject(Object{Object::BrushObj, {}, Brush{5, Qt::black, 0, pattern}, {}});
        break;
    }
    case 0x02FB: { // META_CREATEFONTINDIRECT
        Font f;
        f.height = W(r, 0);
        f.width = W(r, 1);
        f.escapement = W(r, 2);
        // Word 3, the orientation, is passed over. The three flags that follow are single bytes.
        f.weight = W(r, 4);
        f.italic = r.U8(16);
        f.underline = r.U8(17);
        f.strikeOut = r.U8(18);
        // The name field may be shorter than 32 bytes. Ansi() returns nothing if the full length
        // does not fit, so the length is first cut to what the record holds.
        QString face = Ansi(r, 24, std::min<uint32_t>(32, size > 24 ? size - 24 : 0));
        const qsizetype nul = face.indexOf(QChar(0));
        if (nul >= 0)
            face.truncate(nul);
        f.face = face;
        addObject(Object{Object::FontObj, {}, {}, f});
        break;
    }
    case 0x00F7: // META_CREATEPALETTE
    case 0x01F9: // META_CREATEPATTERNBRUSH
    case 0x06FF: // META_CREATEREGION
        // These objects are not drawn with, but each still takes a slot. If they were skipped,
        // every object created later could land one slot too low and the wrong pen or brush would
        // be selected.
        addObject(Object{Object::Other, {}, {}, {}});
        break;
    case 0x0940:   // META_DIBBITBLT
    case 0x0B41:   // META_DIBSTRETCHBLT
    case 0x0F43: { // META_STRETCHDIB
        // Word layouts: rop (2 words), [usage], [source size], source origin,
        // destination size, destination origin, then the packed DIB.
        const uint32_t rop = r.U32(6);
        // w is the index of the next unread parameter word and moves on as the fields that this
        // function has are read, so the order of the steps below must match the record layout.
        int w = 2;
        if (function == 0x0F43)
            ++w; // colour usage
        QSizeF srcSize;
        if (function != 0x0940) {
            srcSize = QSizeF(W(r, w + 1), W(r, w));
            w += 2;
        }
        const QPointF srcAt(W(r, w + 1), W(r, w));
        w += 2;
        // Without a bitmap the record is exactly 12 words long and has one unused word after the
        // source origin, so the destination fields sit one word further on than in the normal
        // layout.
        if (function == 0x0940 && size == 24) { // without a bitmap: a pattern blit
            PatternBlit(QRectF(W(r, w + 4), W(r, w + 3), W(r, w + 2), W(r, w + 1)), rop);
            break;
        }
        const QSizeF destSize(W(r, w + 1), W(r, w));
        const QPointF destAt(W(r, w + 3), W(r, w + 2));
        w += 4;
        if (function == 0x0940)
            srcSize = destSize;
        // The DIB starts where the parameters end: at byte 22 for 0x0940, 26 for 0x0B41 and 28 for
        // 0x0F43.
        const uint64_t dibOff = 6 + 2ull * w;
        const uint32_t dibSize = size > dibOff ? static_cast<uint32_t>(size - dibOff) : 0;
        const uint8_t *dib = r.At(dibOff, dibSize);
        if (!dib || dibSize < 40)
            break;
        const Rec bi(dib, dibSize);
        const uint32_t header = bi.U32(0);
        const int bits = bi.U16(14);
        uint32_t colours = bi.U32(32);
        if (bits <= 8 && !colours)
            colours = 1u << bits;
        uint64_t paletteBytes = bits <= 8 ? 4ull * colours : 0;
        // Compression 3, BI_BITFIELDS, puts three 32-bit colour masks after the header in place of
        // a palette, which makes 12 bytes to step over before the pixels.
        if (bi.U32(16) == 3)
            paletteBytes = 12;
        // The sum is 64-bit, so a huge header size or colour count cannot wrap and pass. The
        // subtraction for the pixel size below depends on this check.
        if (header + paletteBytes > dibSize)
            break;
        const QImage image =
            DecodeDib(dib, static_cast<uint32_t>(header + paletteBytes), dib + header + paletteBytes,
                      static_cast<uint32_t>(dibSize - header - paletteBytes));
        Blit(QRectF(destAt, destSize), image, QRectF(srcAt, srcSize), rop);
        break;
    }
    default:
        // Palettes, escapes, regions and the rest are not drawn.
        break;
    }
}
