#include "platform_dependence/posix/mos.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstring>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include "runtime/mplatform.h"

namespace
{

TEST(MosClock, TickAndTime)
{
    const uint32_t before = MGetTickCount();
    MSleep(0, 30);
    // The two tick calls are mixed on purpose, so they must share one time base. Unsigned
    // subtraction survives a wrap: 0x0000000E minus 0xFFFFFFF0 gives 30.
    const uint32_t after = MGetTick();
    // Lower bound only: the sleep lasts at least 30 ms.
    EXPECT_GE(static_cast<uint32_t>(after - before), 29u);

    const int64_t now = static_cast<int64_t>(std::time(nullptr));
    const int64_t t = MGetTime();
    EXPECT_LE(std::llabs(t - now), 2);
}

TEST(MosThreads, IdIsTheKernelIdAndDiffersPerThread)
{
    const uint64_t mine = MGetCurrentThreadId();
    EXPECT_EQ(mine, static_cast<uint64_t>(::syscall(SYS_gettid)));
    EXPECT_EQ(MGetCurrentThreadId(), mine);
    uint64_t theirs = 0;
    std::thread other([&] { theirs = MGetCurrentThreadId(); });
    // The join must come before theirs is read, or the two threads would race on it.
    other.join();
    EXPECT_NE(theirs, 0u);
    EXPECT_NE(theirs, mine);
}

TEST(MosRandom, SeededSequenceRepeats)
{
    MSrand(1234);
    std::vector<int32_t> first;
    for (int i = 0; i < 5; ++i)
        first.push_back(MRand());
    MSrand(1234);
    for (int i = 0; i < 5; ++i) {
        const int32_t v = MRand();
        EXPECT_EQ(v, first[static_cast<size_t>(i)]);
        EXPECT_GE(v, 0);
    }
}

TEST(MosLocalIp, ListsUpIpv4AddressesWithLoopback)
{
    MLocalIpAddr *list = nullptr;
    int32_t count = -1;
    ASSERT_EQ(MGetLocalIpAddrs(&list, &count), 0);

    std::vector<std::string> expected;
    ifaddrs *table = nullptr;
    ASSERT_EQ(::getifaddrs(&table), 0);
    for (ifaddrs *e = table; e != nullptr; e = e->ifa_next) {
        // The null check comes first because getifaddrs may list an interface without an address.
        if (e->ifa_addr == nullptr || e->ifa_addr->sa_family != AF_INET || (e->ifa_flags & IFF_UP) == 0)
            continue;
        char text[INET_ADDRSTRLEN];
        inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in *>(e->ifa_addr)->sin_addr, text, sizeof(text));
        expected.emplace_back(text);
    }
    ::freeifaddrs(table);

    ASSERT_EQ(count, static_cast<int32_t>(expected.size()));
    std::vector<std::string> got;
    for (int32_t i = 0; i < count; ++i) {
        const MLocalIpAddr &entry = list[i];
        const size_t len = strnlen(entry.text, sizeof(entry.text));
        // A length equal to the array size would mean no terminator, so the test stops before
        // reading the text as a C string.
        ASSERT_LT(len, sizeof(entry.text));
        for (size_t k = len; k < sizeof(entry.text); ++k)
            EXPECT_EQ(entry.text[k], '\0'); // zero-padded
        in_addr parsed{};
        EXPECT_EQ(inet_pton(AF_INET, entry.text, &parsed), 1) << entry.text;
        got.emplace_back(entry.text);
    }
    // Comparing vectors makes order and duplicates count, so the list must follow the order of
    // getifaddrs.
    EXPECT_EQ(got, expected);
    EXPECT_NE(std::find(got.begin(), got.end(), "127.0.0.1"), got.end());
    EXPECT_EQ(MFreeLocalIpAddrs(list), 0);

    EXPECT_EQ(MGetLocalIpAddrs(nullptr, &count), 2);
    EXPECT_EQ(MGetLocalIpAddrs(&list, nullptr), 2);
    EXPECT_EQ(MFreeLocalIpAddrs(nullptr), 0);
}

TEST(MosLocalIp, NetmaskAndInterfaceOfAnAddressCarriedByAnInterface)
{
    uint32_t mask = 0;
    EXPECT_EQ(MGetLocalIpv4Netmask("127.0.0.1", &mask), 0);
    EXPECT_EQ(mask, 0xff000000u);
    // TEST-NET-3: never carried by an interface of a test machine.
    EXPECT_EQ(MGetLocalIpv4Netmask("203.0.113.77", &mask), 1);
    EXPECT_EQ(MGetLocalIpv4Netmask("not an address", &mask), 2);
    EXPECT_EQ(MGetLocalIpv4Netmask(nullptr, &mask), 2);
    EXPECT_EQ(MGetLocalIpv4Netmask("127.0.0.1", nullptr), 2);

    uint32_t index = 0;
    // Cleared so that the mask left by the calls above cannot satisfy the check below.
    mask = 0;
    EXPECT_EQ(MGetLocalIpv4Interface("127.0.0.1", &index, &mask), 0);
    EXPECT_EQ(index, if_nametoindex("lo"));
    EXPECT_EQ(mask, 0xff000000u);
    EXPECT_EQ(MGetLocalIpv4Interface("203.0.113.77", &index, &mask), 1);
    EXPECT_EQ(MGetLocalIpv4Interface("not an address", &index, &mask), 2);
    EXPECT_EQ(MGetLocalIpv4Interface("127.0.0.1", nullptr, &mask), 2);
    EXPECT_EQ(MGetLocalIpv4Interface("127.0.0.1", &index, nullptr), 2);
}

} // namespace
