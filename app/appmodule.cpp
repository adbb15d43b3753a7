#include "appmodule.h"

#include "datamanager.h"
#include "dmcagentimpl.h"
#include "filethumbnailcachefetcher.h"
#include "filethumbnailfetcher.h"
#include "mediainfo.h"
#include "resourcescacheimpl.h"
#include "thumbnailmanager.h"
#include "utilities.h"
#include "zepdb.h"
#include "debugoutput/debugoutput.h"

#include <QDebug>

#include <cstring>

#ifndef VELTO_DEVICE_UDN_FRAGMENT
#error "VELTO_DEVICE_UDN_FRAGMENT comes from the build"
#endif

namespace
{
AppModule *g_instance = nullptr;
}

AppModule::AppModule()
{
    // Queued signals of the media library carry row-id lists.
    qRegisterMetaType<QList<quint32>>("QList<quint32>");
    qRegisterMetaType<QList<MediaInfo *>>("QList<MediaInfo*>");
    g_instance = this;

    // Before anything is read or written there: an earlier version left the
    // folder and the database to the umask.
    makeAppDataPrivate();

    // Without a database the program goes on: its users check for null.
    m_database = new ZEPDB;
    if (!m_database->open() || !m_database->createTables()) {
        m_database->close();
        delete m_database;
        m_database = nullptr;
    }

    // The agent is made now and started by the main window (startDmcAgent).
    m_dmcAgent = new DMCAgentImpl;

    m_dataManager = new DataManager;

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
    // The agent goes first: it stops the stack, whose callbacks reach the
    // agent through this hub.
    delete m_dmcAgent;
    m_dmcAgent = nullptr;
    delete m_dataManager;
    m_dataManager = nullptr;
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
    if (m_database) {
        m_database->close();
        delete m_database;
        m_database = nullptr;
    }
    g_instance = nullptr;
}

AppModule *AppModule::instance()
{
    return g_instance;
}

bool AppModule::init()
{
    // Tags are read through the MediaInfo library on the calling thread, so
    // there is no player object to create first.
    if (!m_dataManager->init())
        return false;
    ensureSettingsFile();
    dmcName();
    uuid();
    return true;
}

bool AppModule::startDmcAgent()
{
    return m_dmcAgent && m_dmcAgent->initialize(this);
}

QString AppModule::udnFragment()
{
    return QStringLiteral(VELTO_DEVICE_UDN_FRAGMENT);
}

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
    qCDebug(veltoDebug) << "dovra log:"
                        << "IP: " << current;
    if (current == m_ipAddresses) // same length and the same text at each position
        return;
    qCDebug(veltoDebug) << "dovra log:"
                        << "IP Changed!!!!!!!!!!!!";
    const bool active = !current.isEmpty() && !current.contains(QStringLiteral("127.0.0.1"));
    m_ipAddresses = current;
    emit networkChanged(active);
}
