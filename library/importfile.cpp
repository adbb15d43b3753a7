#include "importfile.h"

#include "metadatareaders.h"
#include "regularfile.h"
#include "utilities.h"

#include <QFileInfo>
#include <QMimeDatabase>

#include <semaphore>

namespace
{

int kindOf(const QString &path, const ImportKinds &kinds)
{
    const QString suffix = QLatin1Char('.') + QFileInfo(path).suffix().toLower();
    if (kinds.photo.contains(suffix))
        return PhotoMedia;
    if (kinds.video.contains(suffix))
        return VideoMedia;
    if (kinds.music.contains(suffix))
        return MusicMedia;
    if (kinds.document.contains(suffix))
        return DocumentMedia;
    return 0;
}

// The MediaInfo library looks up its field tables under one lock of its own,
// thousands of times for each file it opens: beyond three readers at once in
// it they wait on that lock more than they read, and burn the cores the
// other readers could use on photos and documents.
constexpr int kMediaInfoReaders = 3;

class MediaInfoTurn
{
public:
    MediaInfoTurn() { gate().acquire(); }
    ~MediaInfoTurn() { gate().release(); }
    MediaInfoTurn(const MediaInfoTurn &) = delete;
    MediaInfoTurn &operator=(const MediaInfoTurn &) = delete;

private:
    static std::counting_semaphore<kMediaInfoReaders> &gate()
    {
        static std::counting_semaphore<kMediaInfoReaders> turns(kMediaInfoReaders);
        return turns;
    }
};

// The readers' facts; false when the file is not imported.
bool readFacts(LocalMediaInfo &record)
{
    const QString &path = record.m_path;
    if (record.m_type == PhotoMedia) {
        int width = record.m_width;
        int height = record.m_height;
        record.m_orientation = readPhotoFacts(path, width, height);
        // Orientations 5 to 8 turn the picture by a quarter: its shown width
        // is the stored height.
        const bool turned = record.m_orientation >= 5 && record.m_orientation <= 8;
        record.m_width = turned ? height : width;
        record.m_height = turned ? width : height;
    } else if (record.m_type == VideoMedia) {
        const MediaInfoTurn turn;
        readVideoFacts(path, record.m_width, record.m_height, record.m_duration);
        if (record.m_duration == 0 || record.m_width == 0 || record.m_height == 0)
            return false;
    } else if (record.m_type == MusicMedia) {
        const MediaInfoTurn turn;
        readMusicFacts(path, record.m_duration);
        if (record.m_duration == 0)
            return false;
    }
    return true;
}

QIcon documentIcon(int kind, const ImportKinds &kinds)
{
    switch (kind) {
    case 0:
        return kinds.wordIcon;
    case 1:
        return kinds.excelIcon;
    case 2:
        return kinds.powerPointIcon;
    case 3:
        return kinds.pdfIcon;
    default:
        return QIcon();
    }
}

} // namespace

ExaminedFile examineImportFile(const QString &path, const ImportKinds &kinds)
{
    ExaminedFile out;
    const int type = kindOf(path, kinds);
    if (type == 0 || !RegularFile::isRegular(path))
        return out;
    auto record = std::make_unique<LocalMediaInfo>(type);
    record->m_path = path;
    if (!readFacts(*record))
        return out;

    const QFileInfo file(path);
    record->m_lastModified = file.lastModified().toUTC();
    const QDateTime born = file.birthTime();
    record->m_created = born.isValid() ? born.toUTC() : record->m_lastModified;
    record->m_lastModifiedLocal = record->m_lastModified.toLocalTime();
    record->m_size = file.size();
    record->m_typeName = QMimeDatabase().mimeTypeForFile(path).comment();

    if (type == DocumentMedia) {
        const int kind = documentKind(path);
        if (kind == 4 && record->m_size > kImportTextLimit) {
            out.tooLargeText = file.fileName();
            return out;
        }
        record->m_icon = documentIcon(kind, kinds);
    }
    out.record = std::move(record);
    return out;
}
