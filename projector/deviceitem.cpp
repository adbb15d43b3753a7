/*
 * Builds the panel's rows: both kinds share one icon, and a participant's row shows its name
 * indented and passed through peertext::shownName(), while dmcName() keeps the name as given.
 */
#include "deviceitem.h"

#include "peertext.h"

#include <QIcon>

namespace
{
QIcon deviceIcon()
{
    return QIcon(QStringLiteral(":/app/UI_resources/app/device.png"));
}
} // namespace

CDeviceItem::CDeviceItem(const QString &text, CBaseDevice *device)
    : QListWidgetItem(deviceIcon(), text, nullptr, 0), m_device(device)
{
}

CDmcDeviceItem::CDmcDeviceItem(const QString &id, const QString &name, int position)
    : QListWidgetItem(deviceIcon(), QStringLiteral("   ") + peertext::shownName(name), nullptr, 0), m_id(id),
      m_name(name), m_position(position)
{
}
