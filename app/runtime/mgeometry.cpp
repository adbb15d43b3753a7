// Rectangle and point helpers. Sums and products are formed in 64 bits and
// narrowed at the end, so extreme coordinates wrap instead of overflowing.
#include "runtime/mgeometry.h"

namespace
{

// Keeps the low 32 bits of the value: 2147483648 becomes -2147483648.
int32_t Narrow(int64_t value)
{
    return static_cast<int32_t>(value);
}

// Signed, and negative when the edges are swapped. No 1 is added because right is exclusive.
int64_t Width(const MRect *rect)
{
    return static_cast<int64_t>(rect->right) - rect->left;
}
int64_t Height(const MRect *rect)
{
    return static_cast<int64_t>(rect->bottom) - rect->top;
}

// Swapped edges count as empty too, not just a zero width or height.
bool Empty(const MRect *rect)
{
    return rect->left >= rect->right || rect->top >= rect->bottom;
}

// Accepts null so that the failure paths of MRectIntersect and MRectUnion can call it even when
// out itself is the null argument.
void Zero(MRect *rect)
{
    if (rect != nullptr) {
        *rect = MRect{0, 0, 0, 0};
    }
}

} // namespace

extern "C" {

MPoint *MPointSet(MPoint *point, int32_t x, int32_t y)
{
    if (point != nullptr) {
        point->x = x;
        point->y = y;
    }
    return point;
}

MPoint *MPointOffset(MPoint *point, int32_t dx, int32_t dy)
{
    if (point != nullptr) {
        point->x = Narrow(static_cast<int64_t>(point->x) + dx);
        point->y = Narrow(static_cast<int64_t>(point->y) + dy);
    }
    return point;
}

// A null point equals nothing, not even 0, 0.
int32_t MPointEquals(const MPoint *point, int32_t x, int32_t y)
{
    return point != nullptr && point->x == x && point->y == y ? 1 : 0;
}

MRect *MRectSet(MRect *rect, int32_t left, int32_t top, int32_t right, int32_t bottom)
{
    if (rect != nullptr) {
        *rect = MRect{left, top, right, bottom};
    }
    return rect;
}

// MRectInflate subtracts its left and top amounts, so passing them negated moves both edges the
// same way: with dx 5, left becomes left - (-5) and right becomes right + 5. Negating in 64 bits
// keeps the lowest int32_t from overflowing.
MRect *MRectOffset(MRect *rect, int32_t dx, int32_t dy)
{
    return MRectInflate(rect, Narrow(-static_cast<int64_t>(dx)), Narrow(-static_cast<int64_t>(dy)), dx, dy);
}

// Positive amounts push each edge outwards and negative ones pull it in. Edges may cross when
// shrinking; they are not put back in order here.
MRect *MRectInflate(MRect *rect, int32_t dl, int32_t dt, int32_t dr, int32_t db)
{
    if (rect != nullptr) {
        rect->left = Narrow(static_cast<int64_t>(rect->left) - dl);
        rect->top = Narrow(static_cast<int64_t>(rect->top) - dt);
        rect->right = Narrow(static_cast<int64_t>(rect->right) + dr);
        rect->bottom = Narrow(static_cast<int64_t>(rect->bottom) + db);
    }
    return rect;
}

// Each axis is swapped on its own, so {10, 0, 4, 8} becomes {4, 0, 10, 8}. Equal edges stay, and
// such a rectangle remains empty.
MRect *MRectNormalize(MRect *rect)
{
    if (rect != nullptr) {
        if (rect->left > rect->right) {
            const int32_t t = rect->left;
            rect->left = rect->right;
            rect->right = t;
        }
        if (rect->top > rect->bottom) {
            const int32_t t = rect->top;
            rect->top = rect->bottom;
            rect->bottom = t;
        }
    }
    return rect;
}

MRect *MRectSetEmpty(MRect *rect)
{
    Zero(rect);
    return rect;
}

// An empty or swapped rectangle contains no point, since no x or y can satisfy both bounds.
int32_t MRectContainsPoint(const MRect *rect, int32_t x, int32_t y)
{
    return rect != nullptr && rect->left <= x && x < rect->right && rect->top <= y && y < rect->bottom ? 1
                                                                                                       : 0;
}

int32_t MRectIsEmpty(const MRect *rect)
{
    return rect == nullptr || Empty(rect) ? 1 : 0;
}

// Stricter than MRectIsEmpty: {5, 5, 5, 5} is empty but not null, as all four edges must be 0.
int32_t MRectIsNull(const MRect *rect)
{
    return rect != nullptr && rect->left == 0 && rect->top == 0 && rect->right == 0 && rect->bottom == 0 ? 1
                                                                                                         : 0;
}

// A width beyond int32_t wraps: left -2147483648 with right 2147483647 gives -1.
int32_t MRectWidth(const MRect *rect)
{
    return rect == nullptr ? 0 : Narrow(Width(rect));
}

int32_t MRectHeight(const MRect *rect)
{
    return rect == nullptr ? 0 : Narrow(Height(rect));
}

MSize MRectSize(const MRect *rect)
{
    if (rect == nullptr) {
        return MSize{0, 0};
    }
    return MSize{Narrow(Width(rect)), Narrow(Height(rect))};
}

MPoint MRectTopLeft(const MRect *rect)
{
    return rect == nullptr ? MPoint{-1, -1} : MPoint{rect->left, rect->top};
}

// This corner lies just outside the rectangle, as right and bottom are exclusive.
MPoint MRectBottomRight(const MRect *rect)
{
    return rect == nullptr ? MPoint{-1, -1} : MPoint{rect->right, rect->bottom};
}

// Left -5 with right 0 gives x -3, while left 0 with right 5 gives 2.
MPoint MRectCenter(const MRect *rect)
{
    if (rect == nullptr) {
        return MPoint{-1, -1};
    }
    // Arithmetic shift: halves round towards minus infinity.
    return MPoint{Narrow((static_cast<int64_t>(rect->left) + rect->right) >> 1),
                  Narrow((static_cast<int64_t>(rect->top) + rect->bottom) >> 1)};
}

// The overlap takes the larger left and top and the smaller right and bottom. Rectangles that only
// touch, such as {0, 0, 10, 10} and {10, 0, 20, 10}, give left equal to right and so count as
// empty.
int32_t MRectIntersect(MRect *out, const MRect *a, const MRect *b)
{
    if (out == nullptr || a == nullptr || b == nullptr) {
        Zero(out);
        return 0;
    }
    // Built in a local first, so out may be the same record as a or b.
    const MRect result{a->left > b->left ? a->left : b->left, a->top > b->top ? a->top : b->top,
                       a->right < b->right ? a->right : b->right,
                       a->bottom < b->bottom ? a->bottom : b->bottom};
    if (Empty(&result)) {
        Zero(out);
        return 0;
    }
    *out = result;
    return 1;
}

// Spans the outermost edges of both inputs. An empty input still contributes its edges: {0, 0, 0,
// 0} with {10, 10, 20, 20} gives {0, 0, 20, 20}.
int32_t MRectUnion(MRect *out, const MRect *a, const MRect *b)
{
    if (out == nullptr || a == nullptr || b == nullptr) {
        Zero(out);
        return 0;
    }
    const MRect result{a->left < b->left ? a->left : b->left, a->top < b->top ? a->top : b->top,
                       a->right > b->right ? a->right : b->right,
                       a->bottom > b->bottom ? a->bottom : b->bottom};
    if (Empty(&result)) {
        Zero(out);
        return 0;
    }
    *out = result;
    return 1;
}

MResult MRectFitInside(const MRect *bounds, MRect *rect, int32_t *scale)
{
    // Refusing empty rectangles keeps w and h at 1 or more, so the divisions below cannot divide
    // by zero. On this path rect and scale are left untouched.
    if (bounds == nullptr || rect == nullptr || Empty(bounds) || Empty(rect)) {
        return M_BAD_ARGUMENT;
    }
    const int64_t boundsWidth = Width(bounds);
    const int64_t boundsHeight = Height(bounds);
    const int64_t w = Width(rect);
    const int64_t h = Height(rect);
    int64_t perMille = 1000;
    if (w <= boundsWidth && h <= boundsHeight) {
        // Fits: keep the size, centre it.
        const int64_t left = bounds->left + ((boundsWidth - w) >> 1);
        const int64_t top = bounds->top + ((boundsHeight - h) >> 1);
        *rect = MRect{Narrow(left), Narrow(top), Narrow(left + w), Narrow(top + h)};
    } else {
        // Both ratios are cut to whole per mille, and the smaller one decides so that neither side
        // outgrows bounds. Content of 400 x 100 in {0, 0, 200, 200} gives sx 500 and sy 2000; the
        // height becomes 50 and the result is {0, 75, 200, 125}.
        const int64_t sx = boundsWidth * 1000 / w;
        const int64_t sy = boundsHeight * 1000 / h;
        // Equal ratios take the width branch.
        if (sx > sy) {
            // The height limits: full height, width scaled and centred.
            const int64_t width = sy * w / 1000;
            // The added 1 puts the odd unit of the gap on the left: a gap of 5 splits into 3 and
            // 2. The branch for content that fits splits it into 2 and 3.
            const int64_t left = bounds->left + ((boundsWidth - width + 1) >> 1);
            *rect = MRect{Narrow(left), bounds->top, Narrow(left + width), bounds->bottom};
            perMille = sy;
        } else {
            // The width limits: full width, height scaled and centred.
            const int64_t height = sx * h / 1000;
            const int64_t top = bounds->top + ((boundsHeight - height + 1) >> 1);
            *rect = MRect{bounds->left, Narrow(top), bounds->right, Narrow(top + height)};
            perMille = sx;
        }
    }
    if (scale != nullptr) {
        *scale = Narrow(perMille);
    }
    return M_OK;
}

} // extern "C"
