/*
 * Keeps the library's records in memory: one list of all media that owns them, and four lists by
 * kind that borrow the same pointers. Import requests go out through the scan thread, whose
 * signals bring back new, changed and deleted records. When a scan ends, videos without a play
 * time go to the media-information thread, and its results come back by the same route as changed
 * records. Each change to the lists is followed by signals, so that views can keep in step.
 */
#include "localdatamanager.h"

#include "appmodule.h"
#include "mediainfo.h"
#include "mediainfothread.h"
#include "scanimportthread.h"
#include "uistringtable.h"
#include "zepdb.h"
#include "debugoutput/debugoutput.h"

#include <QCoreApplication>
#include <QDebug>
#include <QMessageBox>

#include <utility>

LocalDataManager::LocalDataManager()
    : m_scanThread(new ScanImportThread), m_mediaInfoThread(new MediaInfoThread)
{
    connect(m_scanThread, &ScanImportThread::scanStart, this, &LocalDataManager::onScanStart);
    connect(m_scanThread, &ScanImportThread::scanFinished, this, &LocalDataManager::onScanFinished);
    connect(m_scanThread, &ScanImportThread::mediaAdded, this, &LocalDataManager::onMediaAdded);
    connect(m_scanThread, &ScanImportThread::mediaModified, this, &LocalDataManager::onMediaModified);
    connect(m_scanThread, &ScanImportThread::mediaDeleted, this, &LocalDataManager::onMediaDeleted);
    connect(m_scanThread, &ScanImportThread::sigTXTFileWarning, this, &LocalDataManager::onTXTFileWarning);
    connect(m_mediaInfoThread, &MediaInfoThread::mediaInfoUpdated, this, &LocalDataManager::onMediaModified);
}

LocalDataManager::~LocalDataManager()
{
    // Both pointers are set to null because the event delivery below may still run onScanFinished
    // and onTXTFileWarning, which test them and return.
    delete m_scanThread;
    m_scanThread = nullptr;
    delete m_mediaInfoThread;
    m_mediaInfoThread = nullptr;
    // Records that the threads reported but that were not delivered yet are
    // ours too; take them in so they are freed with the rest.
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
    // These lists only borrow their records; each record is freed once, through the list of all
    // media.
    m_photoMedia.clear();
    m_videoMedia.clear();
    m_musicMedia.clear();
    m_documentMedia.clear();
    qDeleteAll(m_allMedia);
    m_allMedia.clear();
}

const QList<MediaInfo *> &LocalDataManager::mediaList(int kind) const
{
    switch (kind) {
    case AllMedia:
        return m_allMedia;
    case MusicMedia:
        return m_musicMedia;
    case VideoMedia:
        return m_videoMedia;
    case PhotoMedia:
        return m_photoMedia;
    case DocumentMedia:
        return m_documentMedia;
    // The result is a reference, so an unknown kind needs a member list that outlives the call;
    // nothing is ever added to this one.
    default:
        return m_noMedia;
    }
}

// Null for AllMedia and unknown codes, which callers take as a record that belongs to no list.
QList<MediaInfo *> *LocalDataManager::kindList(int type)
{
    switch (type) {
    case MusicMedia:
        return &m_musicMedia;
    case VideoMedia:
        return &m_videoMedia;
    case PhotoMedia:
        return &m_photoMedia;
    case DocumentMedia:
        return &m_documentMedia;
    default:
        return nullptr;
    }
}

void LocalDataManager::setPhotoSuffixes(const QStringList &suffixes)
{
    m_scanThread->setPhotoSuffixes(suffixes);
}
void LocalDataManager::setVideoSuffixes(const QStringList &suffixes)
{
    m_scanThread->setVideoSuffixes(suffixes);
}
void LocalDataManager::setMusicSuffixes(const QStringList &suffixes)
{
    m_scanThread->setMusicSuffixes(suffixes);
}
void LocalDataManager::setDocumentSuffixes(const QStringList &suffixes)
{
    m_scanThread->setDocumentSuffixes(suffixes);
}

void LocalDataManager::startScan()
{
    // A second import while one runs (two quick picks, a drop on the window)
    // once stopped the running scan and lost what it had not reached yet.
    AppModule *hub = AppModule::instance();
    if (hub)
        m_pendingFiles += hub->importList();
    if (!m_scanning)
        scanPending();
}

void LocalDataManager::scanPending()
{
    if (m_pendingFiles.isEmpty())
        return;
    m_scanning = true;
    // The exchange leaves the pending list empty, so requests made during this scan gather there
    // for the next one.
    m_scanThread->startScan(std::exchange(m_pendingFiles, QStringList()));
}

void LocalDataManager::purgeDatabase()
{
    AppModule *hub = AppModule::instance();
    ZEPDB *db = hub ? hub->database() : nullptr;
    if (!db)
        return;
    db->open();
    db->setMediaValid(LocalMediaSource, false);
    QList<int> deleted;
    db->purgeInvalidMedia(LocalMediaSource, deleted);
    db->close();
}

void LocalDataManager::onScanStart() {}

void LocalDataManager::onScanFinished()
{
    if (!m_mediaInfoThread) // a late report while the library is torn down
        return;
    qCDebug(veltoDebug) << "dovra log:"
                        << "Thread: onScanFinished";
    m_mediaInfoThread->restart();
    QList<MediaInfo *> missing;
    for (MediaInfo *record : std::as_const(m_videoMedia)) {
        auto *local = static_cast<LocalMediaInfo *>(record);
        if (local->m_duration <= 0)
            missing.append(record);
    }
    m_mediaInfoThread->enqueue(missing);
    // Cleared before scanPending, which sets it again if files are waiting; the other way round, a
    // running scan would count as ended.
    m_scanning = false;
    scanPending();
}

// Takes ownership of the record; one that is null or of no known kind is dropped. The positions
// sent are the indexes just filled: a third photo is reported at 2 among the photos.
void LocalDataManager::onMediaAdded(MediaInfo *record)
{
    QList<MediaInfo *> *kind = kindList(record ? record->type() : 0);
    if (!kind) {
        delete record;
        return;
    }
    m_allMedia.append(record);
    kind->append(record);
    emit mediaAddedForAllList(record, int(m_allMedia.size() - 1));
    emit mediaAdded(record, int(kind->size() - 1));
}

// The argument is a copy that carries new values and is deleted in every case. The listed record
// with the same path is updated in place, so pointers to it stay good.
void LocalDataManager::onMediaModified(MediaInfo *record)
{
    auto *copy = dynamic_cast<LocalMediaInfo *>(record);
    QList<MediaInfo *> *kind = copy ? kindList(copy->type()) : nullptr;
    if (kind) {
        for (qsizetype i = 0; i < kind->size(); ++i) {
            auto *listed = static_cast<LocalMediaInfo *>(kind->at(i));
            if (listed->m_path != copy->m_path)
                continue;
            listed->m_width = copy->m_width;
            listed->m_height = copy->m_height;
            listed->m_lastModified = copy->m_lastModified;
            listed->m_lastModifiedLocal = copy->m_lastModifiedLocal;
            listed->m_created = copy->m_created;
            listed->m_duration = copy->m_duration;
            // The record goes to the end of its kind's list and is reported as deleted, then added
            // there, though it is not freed. Its place among all media stays.
            kind->move(i, kind->size() - 1);
            emit mediaDeleted({listed});
            emit mediaAdded(listed, int(kind->size() - 1));
            break;
        }
    }
    delete record;
}

void LocalDataManager::onMediaDeleted(const QList<quint32> &ids)
{
    QList<MediaInfo *> gone;
    for (QList<MediaInfo *> *kind : {&m_photoMedia, &m_videoMedia, &m_musicMedia, &m_documentMedia}) {
        // Runs backwards so that taking a record out does not shift those still to be checked:
        // with matches at 1 and 3, 3 goes first and 1 keeps its index.
        for (qsizetype i = kind->size() - 1; i >= 0; --i) {
            auto *local = static_cast<LocalMediaInfo *>(kind->at(i));
            if (ids.contains(quint32(local->m_id)))
                gone.append(kind->takeAt(i));
        }
    }
    if (gone.isEmpty())
        return;
    for (MediaInfo *record : std::as_const(gone))
        m_allMedia.removeAll(record);
    // The records are still alive during this signal and freed right after it, so receivers must
    // let go of the pointers before they return.
    emit mediaDeleted(gone);
    qDeleteAll(gone);
}

void LocalDataManager::onTXTFileWarning(const QString &fileName)
{
    if (!m_scanThread) // a late report while the library is torn down
        return;
    // The name is shown as it is: a name holding "<" is not markup.
    QString text = uiString(1002);
    const qsizetype at = text.indexOf(QLatin1String("%s"));
    if (at >= 0)
        text.replace(at, 2, fileName);
    QMessageBox box(QMessageBox::Information, uiString(3001), text, QMessageBox::Ok);
    box.setTextFormat(Qt::PlainText);
    // Runs an event loop of its own until the user closes the box, so queued reports can be
    // handled meanwhile.
    box.exec();
}
