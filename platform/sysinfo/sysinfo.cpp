/*
 * Answers the platform checks with constants, and takes just the screen DPI and the descriptor
 * limit from the running system.
 */
#include "sysinfo/sysinfo.h"

#include <sys/resource.h>

#include <QGuiApplication>
#include <QScreen>

#include <algorithm>
#include <cmath>

namespace sysinfo
{

bool isSupportedClient()
{
    return true;
}

bool isVistaOr8()
{
    return false;
}

bool isWow64()
{
    return false;
}

int screenDpi()
{
    // The cast gives null both without an application object and for a plain QCoreApplication,
    // neither of which has screens to ask.
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return 96;
    const QScreen *screen = QGuiApplication::primaryScreen();
    if (!screen)
        return 96;
    const int x = int(std::lround(screen->logicalDotsPerInchX()));
    const int y = int(std::lround(screen->logicalDotsPerInchY()));
    const int dpi = std::max(x, y);
    return dpi > 0 ? dpi : 96;
}

bool raiseDescriptorLimit()
{
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return false;
    if (limit.rlim_cur == limit.rlim_max)
        return true;
    // Raising the soft limit up to the hard one needs no privilege.
    limit.rlim_cur = limit.rlim_max;
    return ::setrlimit(RLIMIT_NOFILE, &limit) == 0;
}

} // namespace sysinfo
