#pragma once
// Rows of the projector panel: a projector, and a participant of a shared one.

#include <QListWidgetItem>

class CBaseDevice;

class CDeviceItem : public QListWidgetItem
{
public:
    CDeviceItem(const QString &text, CBaseDevice *device);
    CBaseDevice *device() const { return m_device; }

private:
    CBaseDevice *m_device;
};

class CDmcDeviceItem : public QListWidgetItem
{
public:
    CDmcDeviceItem(const QString &id, const QString &name, int position);
    QString dmcId() const { return m_id; }
    QString dmcName() const { return m_name; }
    int position() const { return m_position; }
    // A pick or a cleared box moves the participant before the next list answer.
    void setPosition(int position) { m_position = position; }

private:
    QString m_id;
    QString m_name;
    int m_position;
};
