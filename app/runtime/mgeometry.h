// Rectangles, points and sizes of the runtime. Right and bottom are
// exclusive. Arithmetic is done in 64 bits so that extreme coordinates do
// not overflow.
#ifndef VELTO_RUNTIME_MGEOMETRY_H
#define VELTO_RUNTIME_MGEOMETRY_H

#include "runtime/mtypes.h"

M_EXTERN_C_BEGIN

typedef struct MRect {
    int32_t left;
    int32_t top;
    int32_t right;
    int32_t bottom;
} MRect;

typedef struct MPoint {
    int32_t x;
    int32_t y;
} MPoint;

typedef struct MSize {
    int32_t width;
    int32_t height;
} MSize;

// A null record gives null (or 0, or the value named).
MPoint *MPointSet(MPoint *point, int32_t x, int32_t y);
MPoint *MPointOffset(MPoint *point, int32_t dx, int32_t dy);
int32_t MPointEquals(const MPoint *point, int32_t x, int32_t y);

MRect *MRectSet(MRect *rect, int32_t left, int32_t top, int32_t right, int32_t bottom);
MRect *MRectOffset(MRect *rect, int32_t dx, int32_t dy);
MRect *MRectInflate(MRect *rect, int32_t dl, int32_t dt, int32_t dr, int32_t db);
MRect *MRectNormalize(MRect *rect);
MRect *MRectSetEmpty(MRect *rect);
int32_t MRectContainsPoint(const MRect *rect, int32_t x, int32_t y);
int32_t MRectIsEmpty(const MRect *rect); // 1 also for null
int32_t MRectIsNull(const MRect *rect);  // 0 for null
int32_t MRectWidth(const MRect *rect);
int32_t MRectHeight(const MRect *rect);
MSize MRectSize(const MRect *rect);
MPoint MRectTopLeft(const MRect *rect);     // {-1, -1} for null
MPoint MRectBottomRight(const MRect *rect); // {-1, -1} for null
MPoint MRectCenter(const MRect *rect);      // {-1, -1} for null
// 1 when the result is not empty; else the result is zeroed and 0.
int32_t MRectIntersect(MRect *out, const MRect *a, const MRect *b);
int32_t MRectUnion(MRect *out, const MRect *a, const MRect *b);
// rect gives the content size and receives the content placed in bounds:
// centred at its own size when it fits, else scaled down keeping its aspect.
// scale (may be null) receives the scale in per mille. 2 for a null or empty
// rectangle, else 0.
MResult MRectFitInside(const MRect *bounds, MRect *rect, int32_t *scale);

M_EXTERN_C_END

#endif // VELTO_RUNTIME_MGEOMETRY_H
