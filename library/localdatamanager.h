#pragma once
// The records of the local library: one list of all media and one per kind,
// filled from the scan thread's reports during the run. It owns the records
// of the all-media list; views and play lists borrow them.

#include "mediainfo.h"

#include <QList>
#include <QObject>
#include <QStringList>

class MediaInfoThread;
class ScanImportThread;

class LocalDataManager : public QObject
{
    Q_OBJECT
public:
    LocalDataManager();
    ~LocalDataManager() override;

    // 1 all, 2 music, 3 video, 4 photo, 5 document; any other kind an empty list.
    const QList<MediaInfo *> &mediaList(int kind) const;

    void setPhotoSuffixes(const QStringList &suffixes);
    void setVideoSuffixes(const QStringList &suffixes);
    void setMusicSuffixes(const QStringList &suffixes);
    void setDocumentSuffixes(const QStringList &suffixes);

    // Scans the services hub's latest import request. While a scan runs the
    // request waits behind it, with any other that came meanwhile, and is
    // scanned once it has ended: every file asked for is imported, in the
    // order asked.
    void startScan();
    // Empties the media table of earlier runs.
    void purgeDatabase();

    ScanImportThread *scanThread() const { return m_scanThread; }

signals:
    void mediaChanged(const QList<MediaInfo *> &records);
    void mediaAddedForAllList(MediaInfo *record, int position);
    void mediaAdded(MediaInfo *record, int position);
    void mediaModified(MediaInfo *record);
    void mediaDeleted(const QList<MediaInfo *> &records);

public slots:
    void onScanStart();
    void onScanFinished();
    void onMediaAdded(MediaInfo *record);
    void onMediaModified(MediaInfo *record);
    void onMediaDeleted(const QList<quint32> &ids);
    void onTXTFileWarning(const QString &fileName);

private:
    QList<MediaInfo *> *kindList(int type);
    void scanPending();

    QList<MediaInfo *> m_allMedia;
    QList<MediaInfo *> m_photoMedia;
    QList<MediaInfo *> m_videoMedia;
    QList<MediaInfo *> m_musicMedia;
    QList<MediaInfo *> m_documentMedia;
    QList<MediaInfo *> m_noMedia;
    ScanImportThread *m_scanThread;
    MediaInfoThread *m_mediaInfoThread;
    // The files of the requests made while a scan ran, in the order asked.
    QStringList m_pendingFiles;
    // From a scan's start until its scanFinished is taken in here: one
    // report of the end per scan, so a late report of a finished scan cannot
    // start another beside the running one.
    bool m_scanning = false;
};
