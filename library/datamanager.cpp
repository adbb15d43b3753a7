/*
 * Puts one LocalDataManager, created by init() and owned through a raw pointer, behind the
 * program's media interface. Its signals are re-emitted as this object's own, while list and
 * import requests go down to it. Before init(), lists are empty and an import only reaches the
 * hub.
 */
#include "datamanager.h"

#include "appmodule.h"
#include "localdatamanager.h"
#include "mediainfo.h"

DataManager::DataManager() = default;

DataManager::~DataManager()
{
    // Records handed out by mediaList() stay the library's, so callers must not count on them past
    // this point.
    delete m_localDataManager;
    m_localDataManager = nullptr;
}

bool DataManager::init()
{
    // A repeat call must not purge again or leak the existing library.
    if (m_localDataManager)
        return true;
    m_localDataManager = new LocalDataManager;
    m_localDataManager->purgeDatabase();

    // Connected after the purge, so signals emitted during it are not passed on.
    connect(m_localDataManager, &LocalDataManager::mediaAddedForAllList, this,
            &DataManager::mediaAddedForAllList);
    connect(m_localDataManager, &LocalDataManager::mediaAdded, this, &DataManager::mediaAdded);
    connect(m_localDataManager, &LocalDataManager::mediaModified, this, &DataManager::mediaUpdated);
    connect(m_localDataManager, &LocalDataManager::mediaDeleted, this, &DataManager::mediaRemoved);

    m_photoSuffixes = {QStringLiteral(".jpg"), QStringLiteral(".bmp"), QStringLiteral(".jpeg"),
                       QStringLiteral(".png"), QStringLiteral(".gif")};
    m_videoSuffixes = {QStringLiteral(".mp4")};
    m_musicSuffixes = {QStringLiteral(".mp3")};
    m_documentSuffixes = {QStringLiteral(".pdf"),  QStringLiteral(".xls"), QStringLiteral(".xlsx"),
                          QStringLiteral(".docx"), QStringLiteral(".doc"), QStringLiteral(".ppt"),
                          QStringLiteral(".pptx"), QStringLiteral(".txt")};
    m_localDataManager->setPhotoSuffixes(m_photoSuffixes);
    m_localDataManager->setVideoSuffixes(m_videoSuffixes);
    m_localDataManager->setMusicSuffixes(m_musicSuffixes);
    m_localDataManager->setDocumentSuffixes(m_documentSuffixes);
    return true;
}

QList<MediaInfo *> DataManager::mediaList(int source, int kind) const
{
    if (source != LocalMediaSource || !m_localDataManager)
        return {};
    return m_localDataManager->mediaList(kind);
}

void DataManager::onScanImportFiles(const QStringList &paths)
{
    // startScan() takes no paths, so the hub gets them first; without a hub the scan still starts.
    if (AppModule *hub = AppModule::instance())
        hub->setImportList(paths);
    if (m_localDataManager)
        m_localDataManager->startScan();
}
