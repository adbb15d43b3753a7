#pragma once
// The custom event types by which the annotation window, its canvas and its
// popups talk. The numbers are the tool's own and lie in Qt's user range.

#include <QEvent>

namespace drawevent
{

// To the window: a popup lost activation and is to be closed.
constexpr int ShapePopupClosed = 1001;
constexpr int ColorPopupClosed = 1002;
constexpr int WidthPopupClosed = 1003;
constexpr int ZoomPopupClosed = 1004;

// To the canvas.
constexpr int ToolEraser = 1010; // 1010 to 1016: tool = type - 1010
constexpr int ToolPen = 1011;
constexpr int ToolBrush = 1012;
constexpr int ToolRectangle = 1013;
constexpr int ToolEllipse = 1014;
constexpr int ToolLine = 1015;
constexpr int ToolCurve = 1016;
constexpr int Rescale = 1017;
constexpr int Save = 1020;
constexpr int Undo = 1021;
constexpr int Redo = 1022;
constexpr int ToolMove = 1023;
constexpr int ToolZoomIn = 1024;
constexpr int ToolZoomOut = 1025;
constexpr int Clear = 1026;

inline QEvent::Type type(int number)
{
    return static_cast<QEvent::Type>(number);
}

} // namespace drawevent
