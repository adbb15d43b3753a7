// Multicasts the NOTIFY sets (ssdp:alive, ssdp:byebye) of a hosted device
// and sends the device's answers to searches. Runs on the timer thread under
// the global stack lock.
//
// Each NOTIFY set goes out once per network of each card of the PC, through
// the card's first working address in that network (upnp/device/
// notifysetaddresses.h; the device's own address when there is no working
// address), its LOCATION naming that address, so that a peer is told an
// address it can reach, once.
//
// Cadence: the first run sends a byebye set (peers drop what they kept of an
// earlier run of ours), the second the first alive set, and after that an
// alive set whenever the interval has passed, in whole seconds of calendar
// time. Where a pass has several sets (several networks or cards), each run
// sends one of them: every set also reaches the PC's own port-1900 sockets,
// and all the networks of a card reach the peers of its link; sent at once
// they came faster than those sockets are read, and a default receive buffer
// lost what did not fit. The first alive set then follows the pass's byebye
// sets, one run (50 ms) each. The sets of a working address that comes or
// goes wait their turn the same way. Only the last byebye sets, as the task
// ends, go out at once: no run comes after them.
#ifndef UPNP_DEVICE_SSDPDEVICEANNOUNCETASK_H
#define UPNP_DEVICE_SSDPDEVICEANNOUNCETASK_H

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "baseutility/utask.h"
#include "platform_dependence/posix/msocket.h"
#include "upnp/device/notifysetaddresses.h"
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
    // each address chosen for a set, all at once.
    int32_t SendNotifySet(int32_t byebye, uint16_t port);
    // The same through one local address only (null: the system's choice,
    // and the device's description URL as it is).
    int32_t SendNotifySetThrough(const char *localAddress, int32_t byebye, uint16_t port);
    // A working address came (removed null) or went (removed names it): an
    // address newly chosen for a set gets an alive set, and a removed one
    // that leaves its network without a set gets a byebye set, each in its
    // turn among the runs.
    int32_t FollowAddressChange(const char *removed);
    // One request to the host and port of its URL, through the interface of
    // the local address `through` when given.
    int32_t Write(UHttpRequest *request, const char *through = nullptr);
    // One message to a searcher.
    int32_t Write(const char *address, uint16_t port, UHttpMessage *message);

    uint64_t GetElapsed() const { return elapsed; }
    uint32_t GetInterval() const { return interval; }
    uint16_t GetPort() const { return port; }

protected:
    // The addresses with their networks and cards as the system holds them
    // (CardAddressesOf); a test replaces it to give the cards it needs.
    virtual std::vector<CardAddress> CardsOf(const std::vector<std::string> &addresses);
    // The last step of every send; a test replaces it to see the datagrams.
    // through: the local address whose interface a multicast leaves by, or
    // null.
    virtual int32_t SendBytes(const UMemoryStream &bytes, const char *host, uint16_t port,
                              const char *through);

private:
    struct PendingSet {
        std::string through; // empty: the system's choice
        int32_t byebye;
    };
    // Chooses the addresses anew (kept in `chosen`) and gives them, or one
    // empty text when there is no address to choose from: the set then goes
    // where the system's routes take it.
    std::vector<std::string> ChooseAddresses();
    void QueueNotifySets(int32_t byebye);

    MSocket *socket = nullptr;
    DeviceInst *device;
    uint32_t interval;
    int32_t firstRun = 1;
    uint16_t port;
    uint64_t elapsed = 0;
    uint64_t sentAt = 0;
    std::vector<CardAddress> chosen;
    std::deque<PendingSet> pending;
};

#endif
