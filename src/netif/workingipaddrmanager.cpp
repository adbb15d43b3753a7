/*
 * Keeps the shared list of working addresses as owned strings and passes each real change made by
 * Add or Remove on to the registered listeners. The list is changed first and the listeners told
 * afterwards, so a listener that reads it sees the new state. Listeners are plain pointers that
 * are not deleted here: they must be removed before they are destroyed.
 */
#include "netif/workingipaddrmanager.h"

#include <cstring>

#include "baseutility/logprinter.h"
#include "baseutility/upnpresult.h"
#include "baseutility/ustring.h"
#include "netif/mnetiflistener.h"

WorkingIpAddrManager &WorkingIpAddrManager::Instance()
{
    // Built on first use, which C++ does once even with several threads.
    static WorkingIpAddrManager instance;
    return instance;
}

WorkingIpAddrManager::~WorkingIpAddrManager()
{
    Clear();
}

// An address already present gives 0 and tells nobody.
int32_t WorkingIpAddrManager::Add(const char *address)
{
    if (!address)
        return UPNP_E_GENERAL;
    for (int32_t i = 0; i < addresses.GetSize(); ++i) {
        if (std::strcmp(TextOf(static_cast<UString *>(addresses.GetAt(i))), address) == 0)
            return 0;
    }
    UString *copy = UString::New(address);
    // When the array does not take the string it is still ours to delete; deleting null does
    // nothing.
    if (!copy || addresses.Add(copy) != 0) {
        delete copy;
        return UPNP_E_GENERAL;
    }
    UPNP_LOG_DEBUG("add work ip%s", address);
    for (int32_t i = 0; i < listeners.GetSize(); ++i)
        static_cast<MNetIfListener *>(listeners.GetAt(i))->OnIfIpAdded(address);
    return 0;
}

// Null or an address not in the list is no error and tells nobody.
int32_t WorkingIpAddrManager::Remove(const char *address)
{
    if (!address)
        return 0;
    for (int32_t i = 0; i < addresses.GetSize(); ++i) {
        auto *s = static_cast<UString *>(addresses.GetAt(i));
        if (std::strcmp(TextOf(s), address) != 0)
            continue;
        // The listeners get a copy: the caller's text may be the one freed.
        UString gone;
        gone.Construct(address);
        addresses.RemoveAt(i);
        delete s;
        for (int32_t k = 0; k < listeners.GetSize(); ++k)
            static_cast<MNetIfListener *>(listeners.GetAt(k))->OnIfIpRemoved(TextOf(&gone));
        return 0;
    }
    return 0;
}

// Listeners are not told of the addresses dropped here.
int32_t WorkingIpAddrManager::Clear()
{
    for (int32_t i = addresses.GetSize() - 1; i >= 0; --i)
        delete static_cast<UString *>(addresses.GetAt(i));
    addresses.RemoveAll();
    return 0;
}

// Adding a listener twice registers it once, so one RemoveListener is enough.
int32_t WorkingIpAddrManager::AddListener(MNetIfListener *listener)
{
    if (!listener)
        return UPNP_E_GENERAL;
    for (int32_t i = 0; i < listeners.GetSize(); ++i) {
        if (listeners.GetAt(i) == listener)
            return 0;
    }
    return listeners.Add(listener);
}

// 1 means that the listener was not registered.
int32_t WorkingIpAddrManager::RemoveListener(MNetIfListener *listener)
{
    for (int32_t i = 0; i < listeners.GetSize(); ++i) {
        if (listeners.GetAt(i) == listener) {
            listeners.RemoveAt(i);
            return 0;
        }
    }
    return 1;
}

int32_t WorkingIpAddrManager::ClearListeners()
{
    listeners.RemoveAll();
    return 0;
}
