#pragma once
// The worker that examines the picked files one by one, reads their facts,
// stores them in the media database and reports each new record to the GUI
// thread (by queued signals; a reported record belongs to the receiver).

#include "mediainfo.h"

#include <QIcon>
#include <QStringList>
#include <QThread>

#include <atomic>

class ScanImportThread : public QThread
{
    Q_OBJECT
public:
    explicit ScanImportThread(QObject *parent = nullptr);
    // Asks a running scan to stop and waits for it.
    ~ScanImportThread() override;

    // GUI thread, only while no scan runs (startScan waits for that).
    void setPhotoSuffixes(const QStringList &suffixes) { m_photoSuffixes = suffixes; }
    void setVideoSuffixes(const QStringList &suffixes) { m_videoSuffixes = suffixes; }
    void setMusicSuffixes(const QStringList &suffixes) { m_musicSuffixes = suffixes; }
    void setDocumentSuffixes(const QStringList &suffixes) { m_documentSuffixes = suffixes; }

    // Takes the latest import request of the services hub and starts a scan
    // of it, after a scan that still runs has stopped.
    void startScan();
    // The scan stops before its next file; the file under way is dropped.
    void requestStop() { m_stopRequested = true; }

    // The largest text document that is imported.
    static constexpr qint64 kTextLimit = 131072;

signals:
    void scanStart();
    void scanFinished();
    void mediaAdded(MediaInfo *record);
    void mediaModified(MediaInfo *record);
    void mediaDeleted(const QList<quint32> &ids);
    void sigTXTFileWarning(const QString &fileName);

protected:
    void run() override;

private:
    void scan(const QStringList &files);

    QStringList m_files;
    QStringList m_photoSuffixes;
    QStringList m_videoSuffixes;
    QStringList m_musicSuffixes;
    QStringList m_documentSuffixes;
    QIcon m_wordIcon;
    QIcon m_powerPointIcon;
    QIcon m_excelIcon;
    QIcon m_pdfIcon;
    std::atomic<bool> m_stopRequested{false};
};
