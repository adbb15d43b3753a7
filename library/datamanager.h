#pragma once
// The media library as the rest of the program sees it: the media lists by
// kind, the media signals and the import requests.

#include "mediainfo.h"

#include <QList>
#include <QObject>
#include <QStringList>

class LocalDataManager;

class DataManager : public QObject
{
    Q_OBJECT
public:
    DataManager();
    ~DataManager() override;

    // Creates the local library, empties the media table of earlier runs and
    // sets the suffixes that are imported. True, also when done already.
    bool init();

    // A copy of the list of that kind (1 all, 2 music, 3 video, 4 photo,
    // 5 document) for source 1; empty otherwise. The records stay the
    // library's.
    QList<MediaInfo *> mediaList(int source, int kind) const;

    // Null until init().
    LocalDataManager *localDataManager() const { return m_localDataManager; }

signals:
    void mediaChanged(const QList<MediaInfo *> &records);
    void mediaAddedForAllList(MediaInfo *record, int position);
    void mediaAdded(MediaInfo *record, int position);
    void mediaRemoved(const QList<MediaInfo *> &records);
    void mediaUpdated(MediaInfo *record);

public slots:
    // Hands the paths to the services hub and scans them.
    void onScanImportFiles(const QStringList &paths);

private:
    LocalDataManager *m_localDataManager = nullptr;
    QStringList m_photoSuffixes;
    QStringList m_videoSuffixes;
    QStringList m_musicSuffixes;
    QStringList m_documentSuffixes;
};
