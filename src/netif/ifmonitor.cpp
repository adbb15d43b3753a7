/*
 * Connects the periodic address poll to the working-address list. StartPoll registers this object
 * as listener of a new task and gives the task to the task manager; the changes it finds come back
 * through the OnIf hooks, which update the shared list. AddPresentWorkingAddresses fills that list
 * directly, since the poll reports just the differences between readings.
 */
#include "netif/ifmonitor.h"

#include <cstring>
#include <new>

#include "baseutility/upnpresult.h"
#include "netif/netifmonitor.h"
#include "netif/workingipaddrmanager.h"
#include "platform_dependence/posix/mos.h"

YRGUPNPIfMonitor::~YRGUPNPIfMonitor()
{
    // The tasks hold this object as their listener, so they are deleted while it still exists.
    CancelPoll();
    taskManager.DeleteAll();
    pollTask = nullptr;
}

int32_t YRGUPNPIfMonitor::OnIfIpAdded(const char *address)
{
    WorkingIpAddrManager::Instance().Add(address);
    return 0;
}

int32_t YRGUPNPIfMonitor::OnIfIpRemoved(const char *address)
{
    WorkingIpAddrManager::Instance().Remove(address);
    return 0;
}

int32_t YRGUPNPIfMonitor::StartPoll()
{
    auto *task = new (std::nothrow) NetIfMonitorTask();
    if (!task)
        return UPNP_E_GENERAL;
    // Stored as exactly this base pointer, because the task casts the untyped entry back to
    // MNetIfListener.
    if (task->GetListeners().Add(static_cast<MNetIfListener *>(this)) != 0) {
        delete task;
        return UPNP_E_GENERAL;
    }
    pollTask = task;
    if (taskManager.Visit(task, nullptr, kPollPeriodMs) != 0) {
        // A task the manager did not take is ours to delete.
        if (!taskManager.Contains(task))
            delete task;
        pollTask = nullptr;
        return UPNP_E_GENERAL;
    }
    return 0;
}

int32_t YRGUPNPIfMonitor::CancelPoll()
{
    if (pollTask)
        taskManager.CancelTask(pollTask);
    return 0;
}

int32_t AddPresentWorkingAddresses()
{
    MLocalIpAddr *list = nullptr;
    int32_t count = 0;
    if (MGetLocalIpAddrs(&list, &count) != 0)
        return 1;
    // One byte longer than the field, whose text may fill it without a terminator.
    char text[sizeof list[0].text + 1];
    for (int32_t i = 0; i < count; ++i) {
        std::memcpy(text, list[i].text, sizeof list[i].text);
        text[sizeof list[i].text] = 0;
        if (std::strcmp(text, "127.0.0.1") == 0 || std::strcmp(text, "0.0.0.0") == 0)
            continue;
        WorkingIpAddrManager::Instance().Add(text);
    }
    MFreeLocalIpAddrs(list);
    return 0;
}
