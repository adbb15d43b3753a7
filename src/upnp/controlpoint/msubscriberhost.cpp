#include "upnp/controlpoint/msubscriberhost.h"

#include "baseutility/usekernelobject.h"
#include "timer/threadtimer.h"

MSubscriberHost::~MSubscriberHost()
{
    // The timer thread renews and answers subscriptions under the global
    // lock; holding it, none of them is running while they go. Deleting one
    // takes it out of the control point's and its service's lists.
    DlanAutoMutex global(&g_pStackLock);
    while (subscribers.GetSize() > 0) {
        const int32_t last = subscribers.GetSize() - 1;
        auto *subscriber = static_cast<EventSubscriber *>(subscribers.GetAt(last));
        subscribers.RemoveAt(last, 1);
        delete subscriber;
    }
}
