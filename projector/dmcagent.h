#pragma once
// The DLNA controller agent's interface: the program's one owner of the stack.

#include "upnphostrecords.h"

#include <QObject>
#include <QString>

class DeviceFilter;
class DMRController;

struct WifiHotspotInfo {
    int32_t enabled = 0;
    QString name;
    QString key;
};

struct SleepInfo {
    int32_t enabled = 0;
    int32_t value = 0;
};

class DMCAgent : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    ~DMCAgent() override = default;

    virtual bool initialize(DeviceFilter *filter) = 0;
    virtual void unInitialize() = 0;
    virtual DMRController *createController(YRGUPNP_MediaRenderDesc *renderer) = 0;
    virtual void destroyController(DMRController *controller) = 0;
    virtual void setCurrentRenderer(YRGUPNP_MediaRenderDesc *renderer) = 0;
    virtual DMRController *currentController() = 0;

signals:
    // The agent's copy of an accepted renderer; valid until deviceRemoved
    // for it has returned. Both arrive on the GUI thread.
    void deviceAdded(YRGUPNP_MediaRenderDesc *renderer);
    void deviceRemoved(YRGUPNP_MediaRenderDesc *renderer);
    // A listed renderer now answers at the copy's new address; it stays the
    // same renderer, bound or not.
    void deviceMoved(YRGUPNP_MediaRenderDesc *renderer);
    void wifiHotspotInfoAdded(WifiHotspotInfo info);
    void sleepInfoAdded(SleepInfo info);
    void wifiInfoSaved(bool saved);
    void wifiBroken();
};

Q_DECLARE_METATYPE(YRGUPNP_MediaRenderDesc *)
Q_DECLARE_METATYPE(WifiHotspotInfo)
Q_DECLARE_METATYPE(SleepInfo)
