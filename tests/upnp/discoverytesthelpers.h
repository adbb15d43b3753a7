// Tools of the discovery suites that run in the test LAN: a recording
// control-point listener, message texts, waiting, and the python peer.
#ifndef VELTO_TESTS_UPNP_DISCOVERYTESTHELPERS_H
#define VELTO_TESTS_UPNP_DISCOVERYTESTHELPERS_H

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tempfolder.h"
#include "waitfor.h"
#include "baseutility/uhttpmessage.h"
#include "baseutility/umemorystream.h"
#include "netif/workingipaddrmanager.h"
#include "netns.h"
#include "timer/threadtimer.h"
#include "upnp/controlpoint/controlpoint.h"
#include "upnp/controlpoint/mctrlpointlistener.h"
#include "upnp/description/device.h"
#include "upnp/description/service.h"

namespace discoverytest
{

inline std::string S(const UString &s)
{
    return s.c_str() ? s.c_str() : "";
}

using velto::test::WaitFor;

inline std::string VendorUuid(int n)
{
    char tail[16];
    std::snprintf(tail, sizeof tail, "-%012d", n);
    return std::string(CtrlPoint::kVendorUuidPrefix) + tail;
}

inline std::string ReadData(const std::string &name)
{
    std::ifstream in(std::string(VELTO_SOURCE_DIR) + "/tests/upnp/data/" + name, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

inline std::string PeerScript()
{
    return std::string(VELTO_SOURCE_DIR) + "/tests/upnp/ssdppeer.py";
}

// What the control point told its listener, with the state of each added
// device as it was at that moment.
struct Added {
    std::string udn;
    std::string localAddress;
    int servicesRead = 0;
    int treeServicesRead = 0; // embedded devices included
    std::chrono::steady_clock::time_point at;
};

class RecordingListener : public MCtrlPointListener
{
public:
    int32_t OnDeviceAdded(DeviceData *device) override
    {
        Added a;
        a.udn = S(device->GetUDN());
        UString local;
        if (device->GetLocalIPAddr(local) == 0)
            a.localAddress = S(local);
        for (int i = 0; i < device->GetServices().GetSize(); ++i) {
            if (static_cast<Service *>(device->GetServices().GetAt(i))->GetScpdState() == Service::kScpdRead)
                ++a.servicesRead;
        }
        a.treeServicesRead = CountRead(*device);
        a.at = std::chrono::steady_clock::now();
        std::lock_guard<std::mutex> guard(mutex);
        added.push_back(a);
        return 0;
    }
    static int CountRead(const DeviceData &device)
    {
        int n = 0;
        for (int i = 0; i < device.GetServices().GetSize(); ++i)
            n += static_cast<Service *>(device.GetServices().GetAt(i))->GetScpdState() == Service::kScpdRead;
        for (int i = 0; i < device.GetEmbeddedDevices().GetSize(); ++i)
            n += CountRead(*static_cast<DeviceData *>(device.GetEmbeddedDevices().GetAt(i)));
        return n;
    }
    int32_t OnDeviceRemoved(DeviceData *device) override
    {
        std::lock_guard<std::mutex> guard(mutex);
        removed.push_back(S(device->GetUDN()));
        return 0;
    }
    std::vector<Added> Adds()
    {
        std::lock_guard<std::mutex> guard(mutex);
        return added;
    }
    std::vector<std::string> Removes()
    {
        std::lock_guard<std::mutex> guard(mutex);
        return removed;
    }
    int AddCount(const std::string &udn)
    {
        int n = 0;
        for (const Added &a : Adds())
            n += a.udn == udn;
        return n;
    }
    int RemoveCount(const std::string &udn)
    {
        int n = 0;
        for (const std::string &r : Removes())
            n += r == udn;
        return n;
    }

private:
    std::mutex mutex;
    std::vector<Added> added;
    std::vector<std::string> removed;
};

// A control point started on host 1 with its working address, as the stack's
// interface starts it, and stopped and released at the end.
class StartedCtrlPoint
{
public:
    StartedCtrlPoint()
    {
        cp = new CtrlPoint();
        cp->AddListener(&listener);
        {
            DlanAutoMutex guard(&g_pStackLock);
            WorkingIpAddrManager::Instance().Add(velto::test::TestLanAddress(1).c_str());
        }
        cp->Start(1900);
    }
    ~StartedCtrlPoint()
    {
        cp->Stop();
        cp->Release();
        DlanAutoMutex guard(&g_pStackLock);
        WorkingIpAddrManager::Instance().Clear();
    }
    // Whether a device with this UDN is in the control point's list now.
    bool Lists(const std::string &udn)
    {
        DlanAutoMutex global(&g_pStackLock);
        for (int i = 0; i < cp->GetDeviceList().GetSize(); ++i) {
            if (S(static_cast<DeviceData *>(cp->GetDeviceList().GetAt(i))->GetUDN()) == udn)
                return true;
        }
        return false;
    }
    CtrlPoint *cp;
    RecordingListener listener;
};

// Writes a file for the python peer to serve or send.
inline std::string WriteFile(const std::filesystem::path &path, const std::string &text)
{
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out << text;
    return path.string();
}

inline std::string NotifyText(const std::string &location, const std::string &uuid,
                              const std::string &nts = "ssdp:alive",
                              const std::string &cacheControl = "max-age=1800")
{
    std::string text = "NOTIFY * HTTP/1.1\r\nHOST: 239.255.255.250:1900\r\n";
    if (!cacheControl.empty())
        text += "CACHE-CONTROL: " + cacheControl + "\r\n";
    text += "LOCATION: " + location + "\r\nNT: upnp:rootdevice\r\nNTS: " + nts +
            "\r\nSERVER: test/1.0\r\nUSN: uuid:" + uuid + "::upnp:rootdevice\r\n\r\n";
    return text;
}

// A private folder for one test's files, inside one folder of the test
// program's own that goes with everything in it when the program ends.
inline std::filesystem::path ScratchDir(const std::string &name)
{
    static const TempFolder root("velto-discovery");
    auto dir = std::filesystem::path(root.path()) / name;
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
}

} // namespace discoverytest

#endif
