/*
 * Gives each device its id as it is built, from one counter.
 */
#include "basedevicemanager.h"

#include <QMutex>
#include <QMutexLocker>

namespace
{
QMutex g_idLock;
int g_lastId = 0;

int nextDeviceId()
{
    // Held over the increment and the read, so devices built on different threads never share an
    // id.
    QMutexLocker lock(&g_idLock);
    return ++g_lastId;
}
} // namespace

CBaseDevice::CBaseDevice(CBaseDeviceManager *manager, const QString &name, const QString &udn,
                         const QString &address)
    : m_manager(manager), m_name(name), m_udn(udn), m_address(address), m_id(nextDeviceId())
{
}

CBaseDevice::~CBaseDevice() = default;
