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

    // Scans the services hub's latest import request; a scan that still runs
    // is asked to stop first, and the new one starts once it has ended.
    void startScan();
    // Empties the media table of earlier runs.
    void purgeDatabase();

    ScanImportThread *scanThread() const { return m_scanThread; }

    // How often a pending scan checks whether the running one has ended.
    static constexpr int kRetryMs = 1000;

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

protected:
    void timerEvent(QTimerEvent *event) override;

private:
    QList<MediaInfo *> *kindList(int type);

    QList<MediaInfo *> m_allMedia;
    QList<MediaInfo *> m_photoMedia;
    QList<MediaInfo *> m_videoMedia;
    QList<MediaInfo *> m_musicMedia;
    QList<MediaInfo *> m_documentMedia;
    QList<MediaInfo *> m_noMedia;
    ScanImportThread *m_scanThread;
    MediaInfoThread *m_mediaInfoThread;
    int m_retryTimerId = -1;
};
