// DeviceData: one UPnP device as its description states it, plus where the
// description came from, how long the device's announcement keeps it alive
// and the local addresses through which it answers. The control point makes
// one per remote root device; a hosted device derives from it.
#ifndef UPNP_DESCRIPTION_DEVICE_H
#define UPNP_DESCRIPTION_DEVICE_H

#include <cstdint>

#include "baseutility/upnpbase.h"
#include "baseutility/uptrarray.h"
#include "baseutility/uri.h"
#include "baseutility/ustring.h"
#include "baseutility/utaskmanager.h"

class Service;
class UMemoryStream;
class UXmlElementNode;

class DeviceData : public CTaskKeeper, public virtual CUPnpBase
{
public:
    static DeviceData *New(const UUrl *descriptionUrl, const char *udn, int64_t leaseMs,
                           const char *deviceType, const char *friendlyName);
    DeviceData() = default;
    ~DeviceData() override;
    DeviceData(const DeviceData &) = delete;
    DeviceData &operator=(const DeviceData &) = delete;
    int32_t Construct(const UUrl *descriptionUrl, const char *udn, int64_t leaseMs, const char *deviceType,
                      const char *friendlyName);

    virtual int32_t GetDescriptionUrl(UString &text, const char *localAddress) const;
    virtual int32_t GetURLBase(UUrl &url) const;
    virtual int32_t GetDescription(UXmlElementNode *parent, UXmlElementNode **deviceElement) const;
    virtual int32_t GetDescription(UString &text) const;

    // announcedUdn (without "uuid:"), when given, is the UDN the device was
    // announced with: a description of another device (its root UDN differs,
    // case ignored) is refused with -10200 and the record keeps its UDN.
    int32_t SetDescription(UMemoryStream *stream, const char *announcedUdn = nullptr);
    int32_t SetDescriptionFromXML(const UXmlElementNode *deviceElement);
    int32_t EnumerateEmBeddedDevice(const UXmlElementNode *deviceElement);
    int32_t AddDevice(DeviceData *device);
    int32_t AddService(Service *service);
    int32_t FindServiceByType(const char *typePrefix, Service **service) const;
    int32_t FindServiceByControlURI(const char *path, Service **service) const;
    int32_t FindServiceByEventSubURI(const char *path, Service **service) const;
    // The service of the list whose control (or event) URL, taken against
    // its device's URL base, is the path, compared without case.
    int32_t FindServiceInList(const UPtrArray &list, const char *path, bool control, Service **service) const;
    DeviceData *FindEmbeddedDevice(const char *udn) const;
    int32_t SetLease(int64_t ms);
    int64_t GetLease() const { return lease; }
    int64_t GetLeaseStart() const { return leaseStart; }
    int32_t SetURLBase(const UUrl &url);
    int32_t SetURLBaseText(const char *text) { return urlBaseText.Construct(text); }
    int32_t SetLocalIPAddr(const char *address);
    int32_t GetLocalIPAddr(UString &text) const;

    const UString &GetUDN() const { return udn; }
    const UString &GetFriendlyName() const { return friendlyName; }
    const UString &GetDeviceType() const { return deviceType; }
    const UString &GetManufacturer() const { return manufacturer; }
    const UString &GetManufacturerURL() const { return manufacturerUrl; }
    const UString &GetModelDescription() const { return modelDescription; }
    const UString &GetModelName() const { return modelName; }
    const UString &GetModelNumber() const { return modelNumber; }
    const UString &GetSerialNumber() const { return serialNumber; }
    const UString &GetDlnaCapabilities() const { return dlnaCapabilities; }
    const UString &GetParentUDN() const { return parentUdn; }
    const UString &GetURLBaseText() const { return urlBaseText; }
    const UString &GetURLBasePath() const { return urlBasePath; }
    const UUrl &GetDescriptionUrlObject() const { return descriptionUrl; }
    const UPtrArray &GetIcons() const { return icons; }
    const UPtrArray &GetServices() const { return services; }
    const UPtrArray &GetEmbeddedDevices() const { return embeddedDevices; }
    const UPtrArray &GetLocalAddresses() const { return localAddresses; }
    int32_t IsEmbedded() const { return embedded; }

protected:
    UString manufacturer;
    UString manufacturerUrl;
    UString modelDescription;
    UString modelName;
    UString modelNumber;
    UString modelUrl;
    UString serialNumber;
    UString presentationUrl;
    UString dlnaCapabilities;
    UPtrArray icons;
    UString parentUdn;
    UString udn;
    UUrl descriptionUrl;
    UString urlBaseText;
    UString urlBasePath;
    UString deviceType;
    UString friendlyName;
    int64_t lease = 0;
    int64_t leaseStart = 0;
    UPtrArray services;
    UPtrArray embeddedDevices;
    int32_t embedded = 0;
    UPtrArray localAddresses;

private:
    int32_t FindServiceByUri(const char *path, bool control, Service **service) const;
    int32_t ReadIcons(const UXmlElementNode *deviceElement);
    int32_t ReadServices(const UXmlElementNode *deviceElement);
};

#endif
