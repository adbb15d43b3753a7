// The stack's own OS functions on Linux, beside the runtime's wrappers for
// critical sections, events, threads and sleeping (runtime/mplatform.h): the
// tick count, calendar time, thread id, the random source and the list of
// local IPv4 addresses. Status values: 0 ok, 1 failed / no memory,
// 2 bad argument.
#ifndef PLATFORM_DEPENDENCE_POSIX_MOS_H
#define PLATFORM_DEPENDENCE_POSIX_MOS_H

#include <cstdint>

// Milliseconds on the monotonic clock, 32-bit and wrapping (two identical
// entry points).
uint32_t MGetTickCount();
uint32_t MGetTick();

// Current calendar time in seconds.
int64_t MGetTime();

// The calling thread's id (the kernel's thread id).
uint64_t MGetCurrentThreadId();

// The C library's srand / rand (0..RAND_MAX); the stack's only random source.
void MSrand(uint32_t seed);
int32_t MRand();

// One entry of the local address list: the dotted text of an IPv4 address,
// zero-padded to 16 bytes.
struct MLocalIpAddr {
    char text[16];
};

// Lists the IPv4 addresses of the interfaces that are up, in the system's
// order, loopback included (callers filter). 0 with *list and *count set
// (*list null and *count 0 when the table cannot be read or is empty);
// 1 when out of memory; 2 for a null argument.
int32_t MGetLocalIpAddrs(MLocalIpAddr **list, int32_t *count);
// Frees a list from MGetLocalIpAddrs; 0.
int32_t MFreeLocalIpAddrs(MLocalIpAddr *list);
// The netmask (host byte order) of the interface that is up and carries the
// IPv4 address (dotted text). 0 with *mask set; 1 when no such interface or
// the table cannot be read; 2 for a null or unreadable argument.
int32_t MGetLocalIpv4Netmask(const char *address, uint32_t *mask);
// The same with the index of that interface (if_nametoindex; an alias's
// label names its interface): 0 with *index and *mask set, 1 and 2 as above.
int32_t MGetLocalIpv4Interface(const char *address, uint32_t *index, uint32_t *mask);

#endif // PLATFORM_DEPENDENCE_POSIX_MOS_H
