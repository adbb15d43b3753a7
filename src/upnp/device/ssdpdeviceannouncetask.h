// Multicasts the NOTIFY sets (ssdp:alive, ssdp:byebye) of a hosted device
// and sends the device's answers to searches. Runs on the timer thread under
// the global stack lock.
//
// Each NOTIFY set goes out once per network of the PC: through every working
// address (upnp/ssdp/ssdpdatagram.h, MulticastAddresses; the device's own
// address when there is none), its LOCATION naming that address, so that a
// peer is told an address it can reach.
//
// Cadence: the first run sends a byebye set (peers drop what they kept of an
// earlier run of ours), the second the first alive set, and after that an
// alive set whenever the interval has passed, in whole seconds of calendar
// time.
#ifndef UPNP_DEVICE_SSDPDEVICEANNOUNCETASK_H
#define UPNP_DEVICE_SSDPDEVICEANNOUNCETASK_H

#include <cstdint>

#include "baseutility/utask.h"
#include "platform_dependence/posix/msocket.h"
#include "upnp/ssdp/ssdpsender.h"

class DeviceInst;
class UHttpMessage;
class UHttpRequest;
class UMemoryStream;

class SsdpDeviceAnnounceTask : public UTask, public SsdpSender
{
public:
    SsdpDeviceAnnounceTask(DeviceInst *device, uint32_t interval, uint16_t port);
    // Sends a last byebye set when the socket is open.
    ~SsdpDeviceAnnounceTask() override;
    SsdpDeviceAnnounceTask(const SsdpDeviceAnnounceTask &) = delete;
    SsdpDeviceAnnounceTask &operator=(const SsdpDeviceAnnounceTask &) = delete;

    int32_t DoInit() override;
    int32_t DoRun() override;
    // Says byebye, then stops like any task.
    int32_t Cancel() override;

    int32_t SendSsdp(const char *address, uint16_t port, UHttpMessage *message, const char *usn,
                     const char *st, int32_t notify) override;
    int32_t SendSsdp(UHttpRequest *message, const char *usn, const char *nt, int32_t notify,
                     const char *through) override;
    int32_t SetSsdpHeaders(UHttpMessage *message, const char *usn, const char *ntOrSt,
                           int32_t notify) override;

    // One whole notify set (byebye 1 or alive 0), twice in a row, through
    // each address the device multicasts through.
    int32_t SendNotifySet(int32_t byebye, uint16_t port);
    // The same through one local address only (null: the system's choice,
    // and the device's description URL as it is).
    int32_t SendNotifySetThrough(const char *localAddress, int32_t byebye, uint16_t port);
    // One request to the host and port of its URL, through the interface of
    // the local address `through` when given.
    int32_t Write(UHttpRequest *request, const char *through = nullptr);
    // One message to a searcher.
    int32_t Write(const char *address, uint16_t port, UHttpMessage *message);

    uint64_t GetElapsed() const { return elapsed; }
    uint32_t GetInterval() const { return interval; }
    uint16_t GetPort() const { return port; }

protected:
    // The last step of every send; a test replaces it to see the datagrams.
    // through: the local address whose interface a multicast leaves by, or
    // null.
    virtual int32_t SendBytes(const UMemoryStream &bytes, const char *host, uint16_t port,
                              const char *through);

private:
    MSocket *socket = nullptr;
    DeviceInst *device;
    uint32_t interval;
    int32_t firstRun = 1;
    uint16_t port;
    uint64_t elapsed = 0;
    uint64_t sentAt = 0;
};

#endif
