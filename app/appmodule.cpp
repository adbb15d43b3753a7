#include "appmodule.h"

#include "filethumbnailcachefetcher.h"
#include "filethumbnailfetcher.h"
#include "resourcescacheimpl.h"
#include "thumbnailmanager.h"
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

    // The media database, the DLNA agent and the data manager belong to the
    // media library and projector subsystems; each is created here once it is
    // part of the build.

    m_thumbnailManager = new ThumbnailManager;
    m_thumbnailCache = new FileThumbnailCacheFetcher(appDataFolder() + QStringLiteral("/cache"));
    m_thumbnailManager->setPersistentCache(m_thumbnailCache);
    m_thumbnailFetcher = new FileThumbnailFetcher;
    m_thumbnailManager->registerFetcher(CThumbnailInfo::LocalFileSource, m_thumbnailFetcher);

    m_resourceCache = new ResourcesCacheImpl;

    m_ipAddresses = localIPv4Addresses();
    m_pollTimer.setInterval(2000);
    connect(&m_pollTimer, &QTimer::timeout, this, &AppModule::checkNetworkState);
    m_pollTimer.start();
}

AppModule::~AppModule()
{
    m_pollTimer.stop();
    // The manager's worker ends before the cache and the fetcher it uses go.
    delete m_thumbnailManager;
    m_thumbnailManager = nullptr;
    delete m_resourceCache;
    m_resourceCache = nullptr;
    delete m_thumbnailCache;
    m_thumbnailCache = nullptr;
    delete m_thumbnailFetcher;
    m_thumbnailFetcher = nullptr;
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
    // The agent joins with the projector subsystem; until then nothing starts
    // and the answer says so.
    return false;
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
