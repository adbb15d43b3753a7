// EqoRenderController: the renderer control point as the host sees it. It
// turns every discovery, event and answer of RenderControllerDelegate into
// flat C records (upnphostrecords.h) and calls one slot of the host's
// RenderCallbackTable with them. The records belong to the stack and live
// only for the call.
#ifndef UPNP_DEVICES_EQO_EQORENDERCONTROLLER_H
#define UPNP_DEVICES_EQO_EQORENDERCONTROLLER_H

#include <cstdint>

#include "upnp/rendercontrollerdelegate.h"
#include "upnphostrecords.h"

class EqoRenderController : public RenderControllerDelegate
{
public:
    // A new controller with a copy of the host's table, or null.
    static EqoRenderController *Create(const RenderCallbackTable *table);
    EqoRenderController() = default;
    ~EqoRenderController() override;
    int32_t Construct(const RenderCallbackTable *table);

    int32_t OnRenderAdded(DeviceData *device) override;
    int32_t OnRenderRemoved(DeviceData *device) override;
    int32_t OnRenderMoved(DeviceData *device) override;
    int32_t OnLastChange(Service *service, UPtrArray *variables) override;
    int32_t OnRenderSubscribed(DeviceData *device, int32_t cms, int32_t avt, int32_t rcs,
                               uint32_t updateId) override;
    int32_t OnGetTransportInfoResponse(int32_t result, Action *action, int32_t cookie,
                                       uint32_t handle) override;
    int32_t OnGetTransportSettingsResponse(int32_t result, Action *action, int32_t cookie,
                                           uint32_t handle) override;
    int32_t OnReservedResponse1(int32_t result, Action *action, int32_t cookie, uint32_t handle) override;
    int32_t OnReservedResponse2(int32_t result, Action *action, int32_t cookie, uint32_t handle) override;
    int32_t OnGetProtocolInfoResponse(int32_t result, Action *action, int32_t cookie,
                                      uint32_t handle) override;
    int32_t OnXVroCommandResponse(int32_t result, Action *action, int32_t cookie, uint32_t handle) override;
    int32_t OnGetMediaInfoResponse(int32_t result, Action *action, int32_t cookie, uint32_t handle) override;
    int32_t OnGetPositionInfoResponse(int32_t result, Action *action, int32_t cookie,
                                      uint32_t handle) override;
    int32_t OnGetCurrentTransportActionsResponse(int32_t result, Action *action, int32_t cookie,
                                                 uint32_t handle) override;
    int32_t OnSetAVTransportURIResponse(int32_t result, Action *action, int32_t cookie,
                                        uint32_t handle) override;
    int32_t OnPlayResponse(int32_t result, Action *action, int32_t cookie, uint32_t handle) override;
    int32_t OnPauseResponse(int32_t result, Action *action, int32_t cookie, uint32_t handle) override;
    int32_t OnStopResponse(int32_t result, Action *action, int32_t cookie, uint32_t handle) override;
    int32_t OnSeekResponse(int32_t result, Action *action, int32_t cookie, uint32_t handle) override;
    int32_t OnNextResponse(int32_t result, Action *action, int32_t cookie, uint32_t handle) override;
    int32_t OnPreviousResponse(int32_t result, Action *action, int32_t cookie, uint32_t handle) override;
    int32_t OnGetVolumeResponse(int32_t result, Action *action, int32_t cookie, uint32_t handle) override;
    int32_t OnSetVolumeResponse(int32_t result, Action *action, int32_t cookie, uint32_t handle) override;
    int32_t OnGetMuteResponse(int32_t result, Action *action, int32_t cookie, uint32_t handle) override;
    int32_t OnSetMuteResponse(int32_t result, Action *action, int32_t cookie, uint32_t handle) override;

    // Fills a zeroed record from a renderer's root device. -10201 for a null
    // argument, -10208 when memory runs out (nothing then stays allocated).
    static int32_t copyDeviceToRenderDesc(DeviceData *device, YRGUPNP_MediaRenderDesc *record);
    // Frees what a record points to (not the record, not
    // szModelDescription, which the stack never fills).
    static void freeRenderDesc(YRGUPNP_MediaRenderDesc *record);
    static void freeEventRecord(UpnpEventRecord *record);
    static int32_t StringToBool(const char *text);
    // Whether a UDN carries the vendor prefix from its first character.
    static bool HasVendorPrefix(const char *udn);

    const RenderCallbackTable *GetTable() const { return m_pMrcpPara; }

private:
    using ResultSlot = YRGUPNP_RenderResultCallback;
    int32_t PlainResult(ResultSlot slot, int32_t result, Action *action, int32_t cookie, uint32_t handle);
    int32_t DeliverEvent(Service *service, UpnpEventRecord *record);

    RenderCallbackTable *m_pMrcpPara = nullptr;
};

#endif
