// What the hosted device's test-LAN suites share: the device started on host
// 1 under the stack lock, and the peers' logs read back.
#ifndef VELTO_TESTS_UPNP_DEVICE_HOSTEDLAN_H
#define VELTO_TESTS_UPNP_DEVICE_HOSTEDLAN_H

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "hostedtestdevice.h"
#include "netns.h"

namespace hostedtest
{

inline std::string ReadFile(const std::filesystem::path &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

inline int Count(const std::string &text, const std::string &what)
{
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

struct Running {
    TestDevice device;
    uint16_t port = 0;

    Running()
    {
        DlanAutoMutex guard(&g_pStackLock);
        EXPECT_EQ(device.Start(velto::test::TestLanAddress(1).c_str(), 0, 1, 1900), 0);
        port = device.GetHttpPort();
    }
    ~Running() { Stop(); }
    void Stop()
    {
        DlanAutoMutex guard(&g_pStackLock);
        device.Stop();
    }
    std::string Base() const
    {
        return "http://" + velto::test::TestLanAddress(1) + ":" + std::to_string(port);
    }
    // The description URL as a peer of host k's network must be told it.
    std::string LocationFor(int host) const
    {
        return "http://" + velto::test::TestLanProgramAddress(host) + ":" + std::to_string(port) +
               "/desc.xml";
    }
};

} // namespace hostedtest

#endif
