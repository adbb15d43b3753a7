#include "appmodule.h"

#include "dmcagentimpl.h"
#include "resourcescacheimpl.h"
#include "utilities.h"

#include <QDebug>

#include <cstring>

#ifndef VELTO_DEVICE_UDN_FRAGMENT
#error "VELTO_DEVICE_UDN_FRAGMENT comes from the build"
#endif

namespace {
AppModule *g_instance = nullptr;
}

AppModule::AppModule()
{
    // Queued signals of the media library carry row-id lists.
    qRegisterMetaType<QList<quint32>>("QList<quint32>");
    g_instance = this;

    // The media database, the data manager, the thumbnail manager with its
    // file cache and fetcher belong to the media library; each is created
    // here once it is part of the build.

    // The agent is made now and started by the main window (startDmcAgent).
    m_dmcAgent = new DMCAgentImpl;

    m_resourceCache = new ResourcesCacheImpl;

    m_ipAddresses = localIPv4Addresses();
    m_pollTimer.setInterval(2000);
    connect(&m_pollTimer, &QTimer::timeout, this, &AppModule::checkNetworkState);
    m_pollTimer.start();
}

AppModule::~AppModule()
{
    m_pollTimer.stop();
    // The agent goes first: it stops the stack, whose callbacks reach the
    // agent through this hub.
    delete m_dmcAgent;
    m_dmcAgent = nullptr;
    delete m_resourceCache;
    m_resourceCache = nullptr;
    m_importList.clear();
    g_instance = nullptr;
}

AppModule *AppModule::instance() { return g_instance; }

bool AppModule::init()
{
    // The tag-reading player object and DataManager::init join here with
    // their subsystems; with neither present there is nothing that can fail.
    ensureSettingsFile();
    dmcName();
    uuid();
    return true;
}

bool AppModule::startDmcAgent()
{
    return m_dmcAgent && m_dmcAgent->initialize(this);
}

QString AppModule::udnFragment() { return QStringLiteral(VELTO_DEVICE_UDN_FRAGMENT); }

bool AppModule::acceptsUdn(const char *udn)
{
    static const QByteArray fragment = QByteArrayLiteral(VELTO_DEVICE_UDN_FRAGMENT);
    return udn && std::strstr(udn, fragment.constData()) != nullptr;
}

bool AppModule::accept(YRGUPNP_MediaRenderDesc *renderer)
{
    if (!renderer)
        return false;
    // The renderer record is a row of pointer-sized words and its first word
    // is the UDN text; read that word as it lies.
    const char *udn = nullptr;
    std::memcpy(&udn, static_cast<const void *>(renderer), sizeof udn);
    return acceptsUdn(udn);
}

void AppModule::checkNetworkState()
{
    const QStringList current = localIPv4Addresses();
    qDebug() << "dovra log:" << "IP: " << current;
    if (current == m_ipAddresses)  // same length and the same text at each position
        return;
    qDebug() << "dovra log:" << "IP Changed!!!!!!!!!!!!";
    const bool active = !current.isEmpty() && !current.contains(QStringLiteral("127.0.0.1"));
    m_ipAddresses = current;
    emit networkChanged(active);
}
