#pragma once
// The worker that imports the picked files: readers of its own examine the
// files side by side, and this thread, the one writer, stores the records in
// the media database and reports each new one to the GUI thread, in the
// picked order (by queued signals; a reported record belongs to the
// receiver).

#include "importfile.h"
#include "mediainfo.h"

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
    void setPhotoSuffixes(const QStringList &suffixes) { m_kinds.photo = suffixes; }
    void setVideoSuffixes(const QStringList &suffixes) { m_kinds.video = suffixes; }
    void setMusicSuffixes(const QStringList &suffixes) { m_kinds.music = suffixes; }
    void setDocumentSuffixes(const QStringList &suffixes) { m_kinds.document = suffixes; }

    // Starts a scan of the files, after a scan that still runs has ended
    // (its files are left; the caller starts one scan at a time).
    void startScan(const QStringList &files);
    // The scan stops before its next file; the file under way is dropped.
    void requestStop() { m_stopRequested = true; }

    // The largest text document that is imported.
    static constexpr qint64 kTextLimit = kImportTextLimit;
    // The most records stored in one transaction and reported in one go: the
    // GUI thread takes a batch's reports in one turn of its event loop.
    static constexpr size_t kBatchLimit = 256;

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
    ImportKinds m_kinds;
    std::atomic<bool> m_stopRequested{false};
};
