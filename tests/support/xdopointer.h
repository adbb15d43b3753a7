#pragma once
// Where the suites' real pointer input (xdotool) puts the pointer.
//
// "mousemove --sync" waits until the pointer has left the place it was at,
// and when that place is the target already, gives up only after some 15
// seconds: as when a program clicks where the one before it did, the X
// server keeping the pointer where a program that ended left it. So the
// pointer first goes a pixel aside, and the move that waits always moves.

#include <QPoint>
#include <QString>
#include <QStringList>

namespace velto::test
{

// xdotool's arguments that bring the pointer to `global` (screen
// coordinates) and return once it is there.
inline QStringList PointerTo(QPoint global)
{
    const int aside = global.x() > 0 ? global.x() - 1 : global.x() + 1;
    return {QStringLiteral("mousemove"), QString::number(aside),   QString::number(global.y()),
            QStringLiteral("mousemove"), QStringLiteral("--sync"), QString::number(global.x()),
            QString::number(global.y())};
}

// The same, then a click of the left button there.
inline QStringList ClickAt(QPoint global)
{
    return PointerTo(global) + QStringList{QStringLiteral("click"), QStringLiteral("1")};
}

} // namespace velto::test
