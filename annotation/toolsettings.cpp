/*
 * Holds the one definition of each tool setting. The initial values stand here and again in
 * resetToolSettings(), so change both together.
 */
#include "toolsettings.h"

uint32_t drawColor = 0x00FE0000;
int penWidth = 7;
int eraserWidth = 7;
int brushWidth = 15;
float brushOpacity = 0.51f;
int rectWidth = 7;
int ellipseWidth = 7;
int lineWidth = 7;
int curveWidth = 15;
int lastShape = 1;
int lastZoomMode = 0;

void resetToolSettings()
{
    drawColor = 0x00FE0000;
    penWidth = 7;
    eraserWidth = 7;
    brushWidth = 15;
    brushOpacity = 0.51f;
    rectWidth = 7;
    ellipseWidth = 7;
    lineWidth = 7;
    curveWidth = 15;
    lastShape = 1;
    lastZoomMode = 0;
}
