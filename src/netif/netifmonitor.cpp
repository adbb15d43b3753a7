/*
 * Detects address changes by comparing two readings of the machine's address list. DoInit takes
 * the baseline; DoRun takes a new reading, reports the differences both ways through TellMissing
 * and keeps it as the next baseline. The task owns the kept list and frees it when it is replaced
 * or the task is destroyed.
 */
#include "netif/netifmonitor.h"

#include <cstring>

#include "baseutility/upnpresult.h"
#include "netif/mnetiflistener.h"
#include "platform_dependence/posix/msocket.h"

namespace
{

bool Ignored(const char *text)
{
    return std::strcmp(text, "127.0.0.1") == 0 || std::strcmp(text, "0.0.0.0") == 0;
}

bool Holds(const MLocalIpAddr *list, int32_t count, const char *text)
{
    for (int32_t i = 0; i < count; ++i) {
        // Compares at most the field's length, as a full field may lack a terminator.
        if (std::strncmp(list[i].text, text, sizeof list[i].text) == 0)
            return true;
    }
    return false;
}

using Hook = int32_t (MNetIfListener::*)(const char *);

// Calls `hook` of every listener for each usable address of `from` that
// `others` does not hold.
void TellMissing(const UPtrArray &listeners, const MLocalIpAddr *from, int32_t fromCount,
                 const MLocalIpAddr *others, int32_t otherCount, Hook hook)
{
    // 16 bytes of field plus a terminator.
    char text[17];
    for (int32_t i = 0; i < fromCount; ++i) {
        std::memcpy(text, from[i].text, 16);
        text[16] = 0;
        if (Ignored(text) || Holds(others, otherCount, text))
            continue;
        for (int32_t k = 0; k < listeners.GetSize(); ++k)
            (static_cast<MNetIfListener *>(listeners.GetAt(k))->*hook)(text);
    }
}

} // namespace

NetIfMonitorTask::NetIfMonitorTask()
{
    MBSocketInit();
}

NetIfMonitorTask::~NetIfMonitorTask()
{
    Stop();
    if (last)
        MFreeLocalIpAddrs(last);
    MBSocketUninit();
}

int32_t NetIfMonitorTask::DoInit()
{
    if (last) {
        MFreeLocalIpAddrs(last);
        last = nullptr;
        lastCount = 0;
    }
    return MGetLocalIpAddrs(&last, &lastCount) == 0 ? 0 : UPNP_E_GENERAL;
}

int32_t NetIfMonitorTask::DoRun()
{
    MLocalIpAddr *now = nullptr;
    int32_t count = 0;
    // A failed reading keeps the old baseline, so the next run still reports what changed
    // meanwhile.
    if (MGetLocalIpAddrs(&now, &count) != 0)
        return 0;
    if (listeners.GetSize() > 0) {
        // With A and B before and B and C now, listeners hear that A went, then that C came.
        TellMissing(listeners, last, lastCount, now, count, &MNetIfListener::OnIfIpRemoved);
        TellMissing(listeners, now, count, last, lastCount, &MNetIfListener::OnIfIpAdded);
    }
    if (last)
        MFreeLocalIpAddrs(last);
    last = now;
    lastCount = count;
    return 0;
}
