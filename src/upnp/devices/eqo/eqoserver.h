// The embedded media server as the host switches it on: its identity from
// the host's settings record (or this installation's defaults), the host's
// icons, and the host's approval callback, to which it hands every remote
// Browse and Search when the host has set one.
#ifndef UPNP_DEVICES_EQO_EQOSERVER_H
#define UPNP_DEVICES_EQO_EQOSERVER_H

#include <cstdint>

#include "baseutility/ustring.h"
#include "upnp/serverdelegate.h"
#include "upnp/device/servermaster.h"
#include "upnphostrecords.h"

class EqoServer : public ServerDelegate, public ServerMaster
{
public:
    static constexpr char kDefaultFriendlyName[] = "Nerith Media Server";
    static constexpr char kDefaultManufacturer[] = "Nerith";
    static constexpr char kDefaultModelName[] = "Nerith Mobile DLNA solution";
    static constexpr char kDefaultModelNumber[] = "1.0";
    static constexpr char kMachineIdPath[] = "/etc/machine-id";

    // Null for a null table or settings record, or when Setup fails.
    static EqoServer *Create(const DmsCallbackTable *callbackTable, const DmsSettings *settings,
                             uint16_t port, int32_t flag);
    ~EqoServer() override;

    // Identity, icons and the callback table; 0 or -10200.
    int32_t Setup(const DmsCallbackTable *callbackTable, const DmsSettings *settings);

    int32_t OnBrowseRequest(const BrowseRequest &request, BrowseRequestResp &response) override;

    // This installation's UDN: the vendor prefix, "-" and twelve lower-case
    // hex digits of a hash of the machine id read from idFile, or of the
    // host name when that cannot be read. Every machine gets its own, and
    // the same one at every start.
    static int32_t MachineUdn(const char *idFile, UString &udn);

private:
    EqoServer(const char *udn, uint16_t port, int32_t flag);

    DmsCallbackTable *callbacks = nullptr;
};

#endif
