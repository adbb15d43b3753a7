#pragma once
// The generic device list: devices with a process-wide numeric id, a name, a
// UDN and an address, reported through three signals.

#include <QObject>
#include <QString>

class CBaseDeviceManager;

class CBaseDevice
{
public:
    CBaseDevice(CBaseDeviceManager *manager, const QString &name, const QString &udn, const QString &address);
    virtual ~CBaseDevice();
    CBaseDevice(const CBaseDevice &) = delete;
    CBaseDevice &operator=(const CBaseDevice &) = delete;

    virtual void reserved0() = 0;
    virtual void reserved1(int32_t, int32_t) = 0;
    virtual void reserved2(int32_t) {}
    virtual void reserved3(int32_t) {}

    int id() const { return m_id; }
    QString name() const { return m_name; }
    QString udn() const { return m_udn; }
    QString address() const { return m_address; }
    CBaseDeviceManager *manager() const { return m_manager; }
    void setAddress(const QString &address) { m_address = address; }

private:
    CBaseDeviceManager *m_manager;
    QString m_name;
    QString m_udn;
    QString m_address;
    int m_id;
};

class CBaseDeviceManager : public QObject
{
    Q_OBJECT
public:
    CBaseDeviceManager() : QObject(nullptr) {}

signals:
    void deviceAdded(CBaseDevice *device);
    // Before the device is deleted; receivers must not keep the pointer.
    void deviceRemoved(CBaseDevice *device);
    void deviceUpdated(CBaseDevice *device);
};
