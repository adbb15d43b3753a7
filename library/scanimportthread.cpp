#include "scanimportthread.h"

#include "appmodule.h"
#include "mediainfo.h"
#include "metadatareaders.h"
#include "regularfile.h"
#include "utilities.h"
#include "zepdb.h"

#include <QFileInfo>
#include <QMimeDatabase>
#include <QPixmap>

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

ScanImportThread::ScanImportThread(QObject *parent)
    : QThread(parent), m_wordIcon(iconFrom(":/PC_Project/images/PC_Project/WORD.PNG")),
      m_powerPointIcon(iconFrom(":/PC_Project/images/PC_Project/PPT.PNG")),
      m_excelIcon(iconFrom(":/PC_Project/images/PC_Project/EXCEL.PNG")),
      m_pdfIcon(iconFrom(":/PC_Project/images/PC_Project/PDF.PNG"))
{
}

ScanImportThread::~ScanImportThread()
{
    m_stopRequested = true;
    wait();
}

void ScanImportThread::startScan()
{
    AppModule *hub = AppModule::instance();
    m_files = hub ? hub->importList() : QStringList();
    m_stopRequested = true;
    wait();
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
    QMimeDatabase mimes;
    for (const QString &path : files) {
        if (m_stopRequested)
            break;
        const QString suffix = QLatin1Char('.') + QFileInfo(path).suffix().toLower();
        int type;
        if (m_photoSuffixes.contains(suffix))
            type = PhotoMedia;
        else if (m_videoSuffixes.contains(suffix))
            type = VideoMedia;
        else if (m_musicSuffixes.contains(suffix))
            type = MusicMedia;
        else if (m_documentSuffixes.contains(suffix))
            type = DocumentMedia;
        else
            continue;
        // A FIFO, device or link under a media name is no media file; reading
        // it could block the scan for good.
        if (!RegularFile::isRegular(path))
            continue;

        auto *record = new LocalMediaInfo(type);
        record->m_path = path;

        if (type == PhotoMedia) {
            int width = record->m_width;
            int height = record->m_height;
            record->m_orientation = readPhotoFacts(path, width, height);
            // Orientations 5 to 8 turn the picture by a quarter: its shown
            // width is the stored height.
            const bool turned = record->m_orientation >= 5 && record->m_orientation <= 8;
            record->m_width = turned ? height : width;
            record->m_height = turned ? width : height;
        } else if (type == VideoMedia) {
            readVideoFacts(path, record->m_width, record->m_height, record->m_duration);
            if (record->m_duration == 0 || record->m_width == 0 || record->m_height == 0) {
                delete record;
                continue;
            }
        } else if (type == MusicMedia) {
            readPlayerMusicDuration(path, record->m_duration);
            if (record->m_duration == 0) {
                delete record;
                continue;
            }
        }

        const QFileInfo file(path);
        record->m_lastModified = file.lastModified().toUTC();
        const QDateTime born = file.birthTime();
        record->m_created = born.isValid() ? born.toUTC() : record->m_lastModified;
        record->m_lastModifiedLocal = record->m_lastModified.toLocalTime();
        record->m_size = file.size();
        record->m_typeName = mimes.mimeTypeForFile(path).comment();

        if (type == DocumentMedia) {
            const int kind = documentKind(path);
            if (kind == 4 && record->m_size > kTextLimit) {
                emit sigTXTFileWarning(file.fileName());
                delete record;
                continue;
            }
            switch (kind) {
            case 0:
                record->m_icon = m_wordIcon;
                break;
            case 1:
                record->m_icon = m_excelIcon;
                break;
            case 2:
                record->m_icon = m_powerPointIcon;
                break;
            case 3:
                record->m_icon = m_pdfIcon;
                break;
            default:
                break;
            }
        }

        bool listed = false;
        if (db) {
            QList<MediaInfo *> added, modified, unchanged;
            db->importMedia({record}, added, modified, unchanged, &m_stopRequested);
            listed = added.contains(record);
        }
        // A file imported again in this run, or changed since, is not listed
        // twice; without a database nothing is listed.
        if (listed)
            emit mediaAdded(record);
        else
            delete record;
    }
}
