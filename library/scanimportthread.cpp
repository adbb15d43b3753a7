#include "scanimportthread.h"

#include "appmodule.h"
#include "importreadahead.h"
#include "mediainfo.h"
#include "zepdb.h"

#include <QPixmap>

#include <vector>

namespace
{

QIcon iconFrom(const char *resource)
{
    return QIcon(QPixmap(QString::fromLatin1(resource)));
}

ZEPDB *sharedDatabase()
{
    AppModule *hub = AppModule::instance();
    return hub ? hub->database() : nullptr;
}

} // namespace

ScanImportThread::ScanImportThread(QObject *parent) : QThread(parent)
{
    m_kinds.wordIcon = iconFrom(":/PC_Project/images/PC_Project/WORD.PNG");
    m_kinds.powerPointIcon = iconFrom(":/PC_Project/images/PC_Project/PPT.PNG");
    m_kinds.excelIcon = iconFrom(":/PC_Project/images/PC_Project/EXCEL.PNG");
    m_kinds.pdfIcon = iconFrom(":/PC_Project/images/PC_Project/PDF.PNG");
}

ScanImportThread::~ScanImportThread()
{
    m_stopRequested = true;
    wait();
}

void ScanImportThread::startScan(const QStringList &files)
{
    wait();
    m_files = files;
    m_stopRequested = false;
    start(QThread::InheritPriority);
}

void ScanImportThread::run()
{
    // A failed open still counts as one use of the thread's connection.
    ZEPDB *db = sharedDatabase();
    if (db)
        db->open();
    emit scanStart();
    scan(m_files);
    m_files.clear();
    emit scanFinished();
    if (db)
        db->close();
}

void ScanImportThread::scan(const QStringList &files)
{
    ZEPDB *db = sharedDatabase();
    ImportReadAhead readers(files, m_kinds, m_stopRequested, ImportReadAhead::readersForThisMachine());
    std::vector<ExaminedFile> batch;
    while (!m_stopRequested && readers.take(batch, kBatchLimit)) {
        // What the readers have ready goes to the database in one
        // transaction; the commit of a file of its own cost as much as
        // reading a photo's facts.
        QList<MediaInfo *> records;
        for (const ExaminedFile &file : batch) {
            if (file.record)
                records.append(file.record.get());
        }
        QList<MediaInfo *> added, modified, unchanged;
        if (db && !records.isEmpty())
            db->importMedia(records, added, modified, unchanged, &m_stopRequested);
        // The added records keep the batch's order.
        qsizetype nextAdded = 0;
        for (ExaminedFile &file : batch) {
            if (!file.tooLargeText.isEmpty()) {
                if (!m_stopRequested)
                    emit sigTXTFileWarning(file.tooLargeText);
                continue;
            }
            // A file imported again in this run, or changed since, is not
            // listed twice; without a database nothing is listed.
            if (file.record && nextAdded < added.size() && added.at(nextAdded) == file.record.get()) {
                ++nextAdded;
                emit mediaAdded(file.record.release());
            }
        }
        batch.clear();
    }
}
