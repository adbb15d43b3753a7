#include "netif/netifmonitor.h"

#include <cstring>

#include "netif/mnetiflistener.h"
#include "platform_dependence/posix/msocket.h"

namespace {

bool Ignored(const char *text) { return std::strcmp(text, "127.0.0.1") == 0 || std::strcmp(text, "0.0.0.0") == 0; }

bool Holds(const MLocalIpAddr *list, int32_t count, const char *text)
{
    for (int32_t i = 0; i < count; ++i) {
        if (std::strncmp(list[i].text, text, sizeof list[i].text) == 0)
            return true;
    }
    return false;
}

}  // namespace

NetIfMonitorTask::NetIfMonitorTask() { MBSocketInit(); }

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
    return MGetLocalIpAddrs(&last, &lastCount) == 0 ? 0 : -10200;
}

int32_t NetIfMonitorTask::DoRun()
{
    MLocalIpAddr *now = nullptr;
    int32_t count = 0;
    if (MGetLocalIpAddrs(&now, &count) != 0)
        return 0;
    if (listeners.GetSize() > 0) {
        char text[17];
        for (int32_t i = 0; i < lastCount; ++i) {
            std::memcpy(text, last[i].text, 16);
            text[16] = 0;
            if (Ignored(text) || Holds(now, count, text))
                continue;
            for (int32_t k = 0; k < listeners.GetSize(); ++k)
                static_cast<MNetIfListener *>(listeners.GetAt(k))->OnIfIpRemoved(text);
        }
        for (int32_t i = 0; i < count; ++i) {
            std::memcpy(text, now[i].text, 16);
            text[16] = 0;
            if (Ignored(text) || Holds(last, lastCount, text))
                continue;
            for (int32_t k = 0; k < listeners.GetSize(); ++k)
                static_cast<MNetIfListener *>(listeners.GetAt(k))->OnIfIpAdded(text);
        }
    }
    if (last)
        MFreeLocalIpAddrs(last);
    last = now;
    lastCount = count;
    return 0;
}
