/*
 * Wraps Linux clocks, the C library's random source and the interface table behind small
 * status-returning calls. The address functions share one path: getifaddrs takes a snapshot,
 * entries that are down or carry no IPv4 address are passed over, the result is copied out, and
 * the snapshot is freed before returning. The list handed to a caller is a separate block from the
 * runtime's default memory context, so it must go back through MFreeLocalIpAddrs.
 */
#include "platform_dependence/posix/mos.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>

#include "runtime/mmemory.h"
#include "runtime/mplatform.h"

uint32_t MGetTickCount()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const uint64_t ms =
        static_cast<uint64_t>(now.tv_sec) * 1000u + static_cast<uint64_t>(now.tv_nsec) / 1000000u;
    // The cut to 32 bits wraps after about 49.7 days, so compare ticks by unsigned subtraction:
    // from 0xFFFFFFF0 to 0x10 gives 0x20, that is 32 ms.
    return static_cast<uint32_t>(ms);
}

uint32_t MGetTick()
{
    return MGetTickCount();
}

int64_t MGetTime()
{
    return static_cast<int64_t>(std::time(nullptr));
}

uint64_t MGetCurrentThreadId()
{
    // The kernel's id is what system tools show; it is cached per thread since
    // every log line asks for it.
    thread_local const uint64_t id = static_cast<uint64_t>(::syscall(SYS_gettid));
    return id;
}

void MSrand(uint32_t seed)
{
    std::srand(seed);
}

int32_t MRand()
{
    return static_cast<int32_t>(std::rand());
}

int32_t MGetLocalIpAddrs(MLocalIpAddr **list, int32_t *count)
{
    if (list == nullptr || count == nullptr)
        return 2;
    *list = nullptr;
    *count = 0;
    ifaddrs *table = nullptr;
    if (::getifaddrs(&table) != 0)
        return 0;

    // An interface without an address has a null ifa_addr, so that test must come before the
    // family is read.
    auto wanted = [](const ifaddrs *entry) {
        return entry->ifa_addr != nullptr && entry->ifa_addr->sa_family == AF_INET &&
               (entry->ifa_flags & IFF_UP) != 0;
    };
    int32_t n = 0;
    for (const ifaddrs *entry = table; entry != nullptr; entry = entry->ifa_next) {
        if (wanted(entry))
            ++n;
    }
    if (n == 0) {
        ::freeifaddrs(table);
        return 0;
    }
    auto *entries = static_cast<MLocalIpAddr *>(
        MMemAlloc(M_DEFAULT_MEMORY_CONTEXT, sizeof(MLocalIpAddr) * static_cast<size_t>(n)));
    if (entries == nullptr) {
        ::freeifaddrs(table);
        return 1;
    }
    MMemSet(entries, 0, sizeof(MLocalIpAddr) * static_cast<size_t>(n));
    int32_t i = 0;
    // Both passes apply the same test to the same snapshot, so i ends at n; the bound keeps writes
    // inside the block.
    for (const ifaddrs *entry = table; entry != nullptr && i < n; entry = entry->ifa_next) {
        if (!wanted(entry))
            continue;
        const auto *address = reinterpret_cast<const sockaddr_in *>(entry->ifa_addr);
        if (::inet_ntop(AF_INET, &address->sin_addr, entries[i].text, sizeof(entries[i].text)) == nullptr) {
            // A failed conversion still uses up its slot, as empty text.
            entries[i].text[0] = '\0';
        }
        ++i;
    }
    ::freeifaddrs(table);
    *list = entries;
    *count = i;
    return 0;
}

int32_t MFreeLocalIpAddrs(MLocalIpAddr *list)
{
    if (list != nullptr)
        MMemFree(M_DEFAULT_MEMORY_CONTEXT, list);
    return 0;
}

int32_t MGetLocalIpv4Netmask(const char *address, uint32_t *mask)
{
    uint32_t index = 0;
    // The index is a throwaway, needed because the full lookup refuses a null pointer.
    return mask == nullptr ? 2 : MGetLocalIpv4Interface(address, &index, mask);
}

int32_t MGetLocalIpv4Interface(const char *address, uint32_t *index, uint32_t *mask)
{
    in_addr wanted{};
    if (address == nullptr || index == nullptr || mask == nullptr ||
        ::inet_pton(AF_INET, address, &wanted) != 1)
        return 2;
    ifaddrs *table = nullptr;
    if (::getifaddrs(&table) != 0)
        return 1;
    int32_t rc = 1;
    for (const ifaddrs *entry = table; entry != nullptr; entry = entry->ifa_next) {
        if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET ||
            entry->ifa_netmask == nullptr || (entry->ifa_flags & IFF_UP) == 0) {
            continue;
        }
        // Both sides are in network byte order, so they compare without conversion.
        if (reinterpret_cast<const sockaddr_in *>(entry->ifa_addr)->sin_addr.s_addr != wanted.s_addr)
            continue;
        // An address given a label ("br0:avahi") is listed under the label,
        // which the system resolves to its interface.
        const unsigned found = entry->ifa_name != nullptr ? ::if_nametoindex(entry->ifa_name) : 0;
        // The first match ends the search even if its name resolves to no interface; rc is then
        // still 1 and the outputs are untouched.
        if (found == 0)
            break;
        *index = found;
        *mask = ntohl(reinterpret_cast<const sockaddr_in *>(entry->ifa_netmask)->sin_addr.s_addr);
        rc = 0;
        break;
    }
    ::freeifaddrs(table);
    return rc;
}
