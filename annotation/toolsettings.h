#pragma once
// The current drawing tool settings: what every new shape item copies at
// construction, changed by the selector popups. Process-wide, GUI thread
// only, never saved, so every start begins with the initial values.

#include <cstdint>

extern uint32_t drawColor; // 0x00RRGGBB; the top byte is ignored (always opaque)
extern int penWidth;
extern int eraserWidth; // always set together with penWidth
extern int brushWidth;
extern float brushOpacity; // 0.0 to 1.0
extern int rectWidth;
extern int ellipseWidth;
extern int lineWidth;
extern int curveWidth;

// What the popups remember between openings.
extern int lastShape;    // 0 rectangle, 1 ellipse, 2 line, 3 curve
extern int lastZoomMode; // 0 zoom in, 1 zoom out

// Puts every value above back to its initial value (for tests).
void resetToolSettings();
