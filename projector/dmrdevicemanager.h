/*
 * Pairs each listed projector with the agent's renderer record and looks it up by UDN. The manager
 * follows the agent's add, remove and move signals from construction to destruction, and passes
 * each change on through its own device signals.
 */
#pragma once
// The list of projectors as the agent reports them.

#include "basedevicemanager.h"

#include "upnphostrecords.h"

#include <QMap>

class CDMRDevice : public CBaseDevice
{
public:
    CDMRDevice(CBaseDeviceManager *manager, const QString &name, const QString &udn, const QString &address,
               YRGUPNP_MediaRenderDesc *renderer)
        : CBaseDevice(manager, name, udn, address), m_renderer(renderer)
    {
    }
    void reserved0() override {}
    void reserved1(int32_t, int32_t) override {}
    void reserved2(int32_t) override {}
    void reserved3(int32_t) override {}

    // The agent's copy of the renderer record; valid while the device is listed.
    YRGUPNP_MediaRenderDesc *renderer() const { return m_renderer; }

private:
    // Not owned; its address also tells this record from a later one with the same UDN.
    YRGUPNP_MediaRenderDesc *m_renderer;
};

class CDMRDeviceManager : public CBaseDeviceManager
{
    Q_OBJECT
public:
    CDMRDeviceManager();
    ~CDMRDeviceManager() override;

    int count() const { return static_cast<int>(m_devices.size()); }
    // Null when no projector with this UDN is listed.
    CDMRDevice *device(const QString &udn) const { return m_devices.value(udn, nullptr); }

public slots:
    void onDeviceAdded(YRGUPNP_MediaRenderDesc *renderer);
    void onDeviceRemoved(YRGUPNP_MediaRenderDesc *renderer);
    void onDeviceMoved(YRGUPNP_MediaRenderDesc *renderer);

private:
    // Owns the devices; the key is the UDN.
    QMap<QString, CDMRDevice *> m_devices;
    QMetaObject::Connection m_added;
    QMetaObject::Connection m_removed;
    QMetaObject::Connection m_moved;
};
