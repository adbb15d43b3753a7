/*
 * Keeps one CDMRDevice per renderer UDN in step with the agent's signals. An added record is
 * wrapped and stored before deviceAdded goes out, while a removal is announced first and carried
 * out afterwards. Moves and removals act only on a device made from the very record reported.
 */
#include "dmrdevicemanager.h"

#include "appmodule.h"
#include "dmcagentimpl.h"

CDMRDeviceManager::CDMRDeviceManager()
{
    AppModule *hub = AppModule::instance();
    if (DMCAgentImpl *agent = hub ? hub->dmcAgent() : nullptr) {
        m_added = connect(agent, &DMCAgent::deviceAdded, this, &CDMRDeviceManager::onDeviceAdded);
        // Direct, so the device is out of the list before the agent's emit returns and does not
        // outlast its record.
        m_removed = connect(agent, &DMCAgent::deviceRemoved, this, &CDMRDeviceManager::onDeviceRemoved,
                            Qt::DirectConnection);
        m_moved = connect(agent, &DMCAgent::deviceMoved, this, &CDMRDeviceManager::onDeviceMoved,
                          Qt::DirectConnection);
    }
}

CDMRDeviceManager::~CDMRDeviceManager()
{
    // Cut off first, so that no agent signal reaches the list while its devices are being deleted.
    disconnect(m_added);
    disconnect(m_removed);
    disconnect(m_moved);
    qDeleteAll(m_devices);
    m_devices.clear();
}

void CDMRDeviceManager::onDeviceAdded(YRGUPNP_MediaRenderDesc *renderer)
{
    if (!renderer || !renderer->szUDN)
        return;
    const QString udn = QString::fromUtf8(renderer->szUDN);
    // The first record listed under a UDN wins; a second one is ignored, and so is its later
    // removal.
    if (m_devices.contains(udn))
        return;
    auto *device =
        new CDMRDevice(this, QString::fromUtf8(renderer->szFriendlyName ? renderer->szFriendlyName : ""), udn,
                       QString::fromUtf8(renderer->szIpAddr ? renderer->szIpAddr : ""), renderer);
    m_devices.insert(udn, device);
    emit deviceAdded(device);
}

void CDMRDeviceManager::onDeviceRemoved(YRGUPNP_MediaRenderDesc *renderer)
{
    if (!renderer || !renderer->szUDN)
        return;
    const QString udn = QString::fromUtf8(renderer->szUDN);
    CDMRDevice *device = m_devices.value(udn, nullptr);
    // Only the device made from this very record goes: a stale removal of a
    // renderer that was listed again meanwhile leaves the new one alone.
    if (!device || device->renderer() != renderer)
        return;
    // Listeners can still look the device up here, but must drop the pointer before returning: it
    // is deleted right after.
    emit deviceRemoved(device);
    m_devices.remove(udn);
    delete device;
}

void CDMRDeviceManager::onDeviceMoved(YRGUPNP_MediaRenderDesc *renderer)
{
    if (!renderer || !renderer->szUDN)
        return;
    CDMRDevice *device = m_devices.value(QString::fromUtf8(renderer->szUDN), nullptr);
    if (!device || device->renderer() != renderer)
        return;
    device->setAddress(QString::fromUtf8(renderer->szIpAddr ? renderer->szIpAddr : ""));
    emit deviceUpdated(device);
}
