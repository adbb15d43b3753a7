#include "busycursor.h"

#include <QCursor>
#include <QGuiApplication>

namespace
{
int g_depth = 0; // GUI thread only

bool haveGui()
{
    return qobject_cast<QGuiApplication *>(QCoreApplication::instance()) != nullptr;
}
} // namespace

BusyCursor::BusyCursor()
{
    // One override for the whole nest: the cursor from before comes back when
    // the outermost guard goes.
    if (++g_depth == 1 && haveGui())
        QGuiApplication::setOverrideCursor(QCursor(Qt::BusyCursor));
}

BusyCursor::~BusyCursor()
{
    if (--g_depth < 1) {
        g_depth = 0;
        if (haveGui())
            QGuiApplication::restoreOverrideCursor();
    }
}

int BusyCursor::depth()
{
    return g_depth;
}
